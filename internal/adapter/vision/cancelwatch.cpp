/*
 * A thread sleeps until the context ends or the destructor wakes it, and only the former raises
 * the flag.
 */
#include "internal/adapter/vision/cancelwatch.hpp"

#include <exception>

#include "internal/adapter/vision/vision_native.hpp"

namespace mivo::vision {

CancelWatch::CancelWatch(const ctx::Context& c) : flag_(std::make_unique<std::int32_t>(0)) {
  try {
    watcher_ = std::thread([this, c] {
      std::unique_lock lock(mu_);
      c.WaitUntil(lock, cv_, [this] { return done_; });
      if (!done_) MivoCancelRead(flag_.get());
    });
  } catch (const std::exception&) {
    // No watcher: the flag stays down.
  }
}

CancelWatch::~CancelWatch() {
  {
    std::scoped_lock lock(mu_);
    // Set under the lock, so the watcher cannot miss it between testing done_ and going to sleep.
    done_ = true;
  }
  cv_.notify_all();
  if (watcher_.joinable()) watcher_.join();
}

}  // namespace mivo::vision
