// A cancel flag that the native readers poll, raised when a context ends.
// One watcher thread waits for the context; destroying the watch ends the
// watcher first and only then frees the flag, so the flag is never written
// after it is freed. When no watcher can be started the flag is never
// raised, and the native call still ends at its deadline.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "internal/ctx/ctx.hpp"

namespace mivo::vision {

class CancelWatch {
 public:
  explicit CancelWatch(const ctx::Context& c);
  CancelWatch(const CancelWatch&) = delete;
  CancelWatch& operator=(const CancelWatch&) = delete;
  ~CancelWatch();

  std::int32_t* flag() { return flag_.get(); }

 private:
  std::unique_ptr<std::int32_t> flag_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread watcher_;
};

}  // namespace mivo::vision
