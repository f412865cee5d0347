// Small concurrency helpers shared by the whole daemon.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace mivo::syncutil {

// A mutex that knows which thread holds it, so code that must run under a
// caller's lock can check that it does (try_lock on a std::mutex the caller
// already owns is undefined behaviour; this answers the question safely).
// Meets the Lockable requirements: use it with std::scoped_lock.
class OwnedMutex {
 public:
  void lock();
  bool try_lock();
  void unlock();
  // Whether the calling thread holds the mutex.
  bool HeldByCurrentThread() const;

 private:
  std::mutex mu_;
  std::atomic<std::thread::id> owner_{};
};

// Tracked tasks: every task started through the group is joined by Wait()
// or by the destructor, so no task outlives the objects it uses.
class TaskGroup {
 public:
  TaskGroup() = default;
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;
  ~TaskGroup() { Wait(); }

  // Starts fn on a thread of its own.
  void Go(std::function<void()> fn);
  // Blocks until every task started so far has finished. Must not be called
  // from inside one of the group's tasks.
  void Wait();
  // Tasks started and not yet finished.
  std::size_t Running() const;

 private:
  void ReapFinished(std::unique_lock<std::mutex>& lock);

  mutable std::mutex mu_;
  std::condition_variable cv_;
  struct Task {
    std::thread thread;
    bool finished = false;
  };
  std::list<Task> tasks_;
  std::size_t running_ = 0;
};

// A one-shot signal: Fire() once, Wait() until fired.
class Signal {
 public:
  void Fire();
  bool Fired() const;
  void Wait() const;
  template <class Rep, class Period>
  bool WaitFor(std::chrono::duration<Rep, Period> timeout) const {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [&] { return fired_; });
  }

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  bool fired_ = false;
};

}  // namespace mivo::syncutil
