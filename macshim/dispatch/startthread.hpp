// Starting a thread for the stand-in's own queues, timers and sockets. Like
// the system's queues, the stand-in never ends the process when no thread
// can be had: the caller keeps its work and tries again later, or refuses.
#pragma once

#include <exception>
#include <functional>
#include <thread>
#include <utility>

namespace macshim::dispatch {

// Starts fn on `thread`; false, leaving `thread` empty and fn unrun, when
// the system has no thread to give.
inline bool StartThread(std::thread& thread, std::function<void()> fn) {
  try {
    thread = std::thread(std::move(fn));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace macshim::dispatch
