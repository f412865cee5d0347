// The shutdown signals as a readable descriptor, for the daemon's shutdown:
// SIGINT, SIGTERM and SIGHUP (a daemon launched from a terminal is hung up
// when the terminal closes, and then shuts down as for the other two).
// SIGQUIT keeps the system's default action.
//
// Catch installs a process-wide handler that writes each signal to a pipe
// (the only async-signal-safe hand-off). A signal caught before anyone reads
// the pipe stays there: one that arrives while the daemon is still starting
// is answered once it waits for shutdown, one that arrives after that wait
// by the clean-up, which takes it as the forced end. The handler stays
// installed until Release, which only a start that fails (and tests) call:
// a daemon never falls back to the default action while it cleans up, since
// that would end it with its socket files and its children left behind.
// After the clean-up nobody reads the pipe, and a signal then waits there
// while the process ends by itself. Private to the App; any thread.
#pragma once

#include <signal.h>

#include <array>
#include <functional>
#include <memory>
#include <thread>

#include "internal/derrors/derrors.hpp"

namespace mivo::app::signals {

inline constexpr std::array<int, 3> kShutdownSignals = {SIGINT, SIGTERM, SIGHUP};

// Installs the handler; the pipe is made on the first call and kept for the
// life of the process. Signals still waiting from an earlier Catch are
// dropped. Fails (and installs nothing) when the pipe cannot be made.
derrors::Status Catch();
// From here on the shutdown signals take the system's default action;
// signals caught and not yet taken are dropped.
void Release();
// Readable while a caught signal waits to be taken; -1 before Catch.
int Fd();
// Takes one caught signal off the pipe; false when none waited.
bool Take();

// Waits on a task of its own for a caught signal, takes it and runs the
// answer on that task. Destroying the watch ends the wait and returns once
// the task has ended; a signal that comes at that very moment may still be
// answered first.
class Watch {
 public:
  // Fails when the task or its wake-up pipe cannot be made.
  static derrors::Result<std::unique_ptr<Watch>> Start(std::function<void()> answer);
  ~Watch();
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

 private:
  Watch() = default;
  int wake_[2] = {-1, -1};  // closing the write end ends the wait
  std::thread task_;
};

}  // namespace mivo::app::signals
