// The dispatch facilities the recognition entry points wait with: a global
// queue of worker threads for background work, a gate that bounds how many
// recognitions run at once, and a group whose waiters give up at a
// deadline. Work handed to the queue keeps what it uses alive itself
// (shared references), since a waiter may stop waiting for it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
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
// handed in together runs at once; a worker left idle for the idle time
// ends, so a burst of work leaves no threads behind. The destructor lets
// the workers finish what was handed in and joins them. Nothing here
// throws: when no worker can be started the work waits for a busy one, or,
// with none at all, runs on the caller. Work must not throw; what it throws
// is dropped.
class WorkQueue {
 public:
  static constexpr std::chrono::milliseconds kIdleTime{2000};

  explicit WorkQueue(std::chrono::milliseconds idle_time = kIdleTime) : idle_time_(idle_time) {}
  WorkQueue(const WorkQueue&) = delete;
  WorkQueue& operator=(const WorkQueue&) = delete;
  ~WorkQueue();

  void Async(std::function<void()> fn) noexcept;
  // Workers waiting for work.
  std::size_t IdleWorkers() const;
  // Workers alive, busy or idle.
  std::size_t Workers() const;

 private:
  using Worker = std::list<std::thread>::iterator;
  void Work(Worker self);

  const std::chrono::milliseconds idle_time_;
  mutable std::mutex mu_;
  std::condition_variable cv_;       // work arrived, or the queue stops
  std::condition_variable ended_cv_; // a worker ended
  std::deque<std::function<void()>> work_;
  std::list<std::thread> workers_;
  std::list<std::thread> ended_;  // workers that have ended, joined by the next Async or the destructor
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

// The process-wide queue, which is never destroyed.
WorkQueue& GlobalWorkQueue();
// Runs fn on a worker of the process-wide queue.
void DispatchAsync(std::function<void()> fn) noexcept;

// Recognitions of the process, at most a fixed number at once, whether
// anyone still waits for their answer or not. Work handed in while every
// slot is taken waits its turn, oldest first; work whose request was
// canceled while it waited is dropped without running. So a burst of
// requests that time out leaves at most `limit` recognitions running, and
// those stop soon after their cancel (the engines poll it). A new request
// waits for a slot within its own time limit rather than being refused at
// once: the slots come free within a second or so, and a refusal would
// fail a request that could still have been answered in time.
class RecognitionGate {
 public:
  RecognitionGate(std::size_t limit, WorkQueue& queue) : limit_(limit), queue_(queue) {}
  RecognitionGate(const RecognitionGate&) = delete;
  RecognitionGate& operator=(const RecognitionGate&) = delete;

  // Hands in work: once a slot is held, run(true) runs on a worker of the
  // queue and the slot comes free when it returns; when canceled() holds
  // before that, run(false) runs instead, on whichever thread finds it (it
  // should only let go of what the work held). run is called exactly once
  // and must not throw; canceled is asked under the gate's lock and must be
  // quick.
  void Submit(std::function<bool()> canceled, std::function<void(bool granted)> run) noexcept;
  // Runs fn on the calling thread once a slot is held, after the work handed
  // in before it, and answers true; the slot comes free when fn returns or
  // throws. Answers false without running fn when the deadline passes or
  // the cancel flag (when given; looked at least every 10 ms) is raised
  // before a slot is held: the wait then leaves the line.
  bool Run(const std::function<void()>& fn, DispatchClock::time_point deadline, std::int32_t* cancel);
  // Drops the waiting work whose canceled() holds (callers that cancel a
  // request call it, so that work waiting behind long ones lets go at once).
  void Prune() noexcept;

  std::size_t Running() const;
  std::size_t Waiting() const;

 private:
  struct Entry {
    std::function<bool()> canceled;
    // Called once: true with a slot held (the callee frees it), false when
    // dropped.
    std::function<void(bool granted)> begin;
  };
  // Under the lock: moves the work that may start, and the canceled work
  // at the head of the line, out of the line.
  void TakeLocked(std::vector<Entry>& granted, std::vector<Entry>& dropped);
  void Release() noexcept;
  void Hand(std::vector<Entry>& granted, std::vector<Entry>& dropped) noexcept;

  const std::size_t limit_;
  WorkQueue& queue_;
  mutable std::mutex mu_;
  std::deque<Entry> waiting_;
  std::size_t running_ = 0;
};

// Recognitions that run at once in the process: two, so that an element
// scan's two requests (rectangles and text) run side by side, while each
// spreads its lines over every core the process may use.
inline constexpr std::size_t kMaxRecognitions = 2;
// The process-wide gate over the process-wide queue.
RecognitionGate& Recognitions();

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
