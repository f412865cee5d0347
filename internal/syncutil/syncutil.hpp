// Small concurrency helpers shared by the whole daemon.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <limits>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "internal/derrors/derrors.hpp"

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

// What a thread that could not be started (no memory for its stack, the
// process's thread limit reached) is reported as: INTERNAL "failed to start
// a task", the system's text as its cause.
derrors::Error ThreadStartError(const std::exception& cause);

// Starts fn on a new thread (std::thread or std::jthread). A thread that
// cannot be started is an error value, never an exception; fn is then
// destroyed without running.
template <class Thread = std::thread, class F>
derrors::Result<Thread> StartThread(F&& fn) {
  try {
    return Thread(std::forward<F>(fn));
  } catch (const std::exception& e) {
    return derrors::Fail(ThreadStartError(e));
  }
}

// Tracked tasks: every task started through the group is joined by Wait()
// or by the destructor, so no task outlives the objects it uses.
class TaskGroup {
 public:
  TaskGroup() = default;
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;
  ~TaskGroup() { Wait(); }

  // Starts fn on a thread of its own. When no thread can be started the
  // error of ThreadStartError comes back and fn is dropped without running.
  [[nodiscard]] derrors::Status Go(std::function<void()> fn);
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

// Runs tasks first in, first out on at most `workers` tasks of a task group.
// Workers start when work arrives and end when none waits, so an idle queue
// holds no thread. At most `backlog` tasks wait. A task pushed under a key
// whose earlier task still waits takes that task's place in the line (the
// earlier one is dropped unrun): a flood of the same work leaves one waiting
// copy, the newest. An empty key never coalesces.
//
// Push never blocks, so native callbacks may push. Any thread. The
// destructor closes the queue and waits for the tasks that run; the group
// joins their threads.
class TaskQueue {
 public:
  struct Options {
    std::size_t workers = 1;
    std::size_t backlog = std::numeric_limits<std::size_t>::max();
  };
  enum class Pushed { kQueued, kCoalesced };

  TaskQueue(TaskGroup& group, Options options);
  ~TaskQueue();
  TaskQueue(const TaskQueue&) = delete;
  TaskQueue& operator=(const TaskQueue&) = delete;

  // Queues fn. Errors (fn is then dropped): INTERNAL "task queue closed";
  // ACTION_FAILED "too many tasks waiting" when the backlog is full; the
  // error of ThreadStartError when no worker runs and none can be started.
  [[nodiscard]] derrors::Result<Pushed> Push(std::string key, std::function<void()> fn);
  // Drops the tasks that wait and refuses new ones; running ones finish.
  void Close();
  // Blocks until nothing waits or runs. Not from inside a task.
  void Wait();
  std::size_t Waiting() const;

 private:
  struct Item {
    std::string key;
    std::function<void()> fn;
  };
  void Work();

  TaskGroup& group_;
  const Options options_;
  mutable std::mutex mu_;
  std::condition_variable idle_cv_;
  std::deque<Item> waiting_;
  std::size_t workers_ = 0;  // started and not yet ended
  std::size_t busy_ = 0;     // running a task
  bool closed_ = false;
};

// Keeps callbacks that reach an object through a raw pointer from
// outliving it: callbacks hold the gate by shared_ptr and run through it,
// and the object's destructor closes it, which waits for the calls inside to
// leave and turns later ones away. Any thread; Close must not be called from
// inside a call.
class CallGate {
 public:
  // Runs fn unless the gate is closed; whether it ran.
  template <class F>
  bool Run(F&& fn) {
    {
      std::scoped_lock lock(mu_);
      if (closed_) return false;
      ++inside_;
    }
    struct Leave {
      CallGate* gate;
      ~Leave() { gate->leave(); }
    } leave{this};
    std::forward<F>(fn)();
    return true;
  }
  void Close();

 private:
  void leave();

  std::mutex mu_;
  std::condition_variable cv_;
  int inside_ = 0;
  bool closed_ = false;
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
