// The dispatch facilities the recognition entry points wait with: a global
// queue of worker threads for background work and a group whose waiters
// give up at a deadline. Work handed to the queue keeps what it uses alive
// itself (shared references), since a waiter may stop waiting for it.
#pragma once

#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace mivo::vision::native {

using DispatchClock = std::chrono::steady_clock;

// now + timeout_ms, the time-out held to between 0 and a day so that no
// deadline overflows the clock.
DispatchClock::time_point DeadlineAfter(std::int64_t timeout_ms);

// Runs fn on a worker of the process-wide queue. Workers are started as
// needed and stay for the life of the process.
void DispatchAsync(std::function<void()> fn);

// Counts work in flight; waiters wake once the count is back to zero.
class DispatchGroup {
 public:
  static std::shared_ptr<DispatchGroup> Make() { return std::make_shared<DispatchGroup>(); }
  void Enter();
  void Leave();
  // True when the count reached zero before the deadline.
  bool WaitUntil(DispatchClock::time_point deadline);
  // Runs fn on the global queue once the count is zero (at once if it is).
  void Notify(std::function<void()> fn);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int count_ = 0;
  std::vector<std::function<void()>> notify_;
};

}  // namespace mivo::vision::native
