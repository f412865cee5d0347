// The dispatch facilities the recognition entry points wait with: a global
// queue of worker threads for background work and a group whose waiters
// give up at a deadline. Work handed to the queue keeps what it uses alive
// itself (shared references), since a waiter may stop waiting for it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace mivo::vision::native {

using DispatchClock = std::chrono::steady_clock;

// now + timeout_ms, the time-out held to between 0 and a day so that no
// deadline overflows the clock.
DispatchClock::time_point DeadlineAfter(std::int64_t timeout_ms);

// Worker threads that run the work handed in, oldest first. A worker is
// started whenever work waits that no idle worker is left to take, so work
// handed in together runs at once. Workers stay for the queue's life; the
// destructor lets them finish what was handed in and joins them. Nothing
// here throws: when no worker can be started the work waits for a busy
// one, or, with none at all, runs on the caller. Work must not throw; what
// it throws is dropped.
class WorkQueue {
 public:
  WorkQueue() = default;
  WorkQueue(const WorkQueue&) = delete;
  WorkQueue& operator=(const WorkQueue&) = delete;
  ~WorkQueue();

  void Async(std::function<void()> fn) noexcept;
  // Workers waiting for work.
  std::size_t IdleWorkers() const;

 private:
  void Work();

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> work_;
  std::vector<std::thread> workers_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

// Runs fn on a worker of the process-wide queue, which is never destroyed.
void DispatchAsync(std::function<void()> fn) noexcept;

// Counts work in flight; waiters wake once the count is back to zero.
class DispatchGroup {
 public:
  static std::shared_ptr<DispatchGroup> Make() { return std::make_shared<DispatchGroup>(); }
  void Enter();
  void Leave();
  // True when the count reached zero before the deadline.
  bool WaitUntil(DispatchClock::time_point deadline);
  // The same, but false once the cancel flag (when given) is raised: the
  // flag is looked at before the first wait and then at least every 10 ms.
  bool WaitUntil(DispatchClock::time_point deadline, std::int32_t* cancel);
  // Runs fn on the global queue once the count is zero (at once if it is).
  void Notify(std::function<void()> fn);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int count_ = 0;
  std::vector<std::function<void()>> notify_;
};

}  // namespace mivo::vision::native
