// Queues, timers and waits of the stand-in, shaped after the platform's
// dispatch library: a main queue drained by the main loop, serial queues
// with one worker thread each, concurrent global queues, cancellable work
// items, timer sources with leeway, counting semaphores and latches. Every
// delay and bounded wait reads the current clock (clock.hpp), so a test on
// the fake clock decides when timers fire.
//
// The main thread is whichever thread runs MainLoop::Run (or was pinned with
// PinMainThread); a test runs the loop on a thread of its own and stops it.
// Everything here is thread-safe.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "macshim/dispatch/clock.hpp"

namespace macshim::dispatch {

// A block that can be cancelled before it runs (cancelling a running block
// does not stop it).
class WorkItem {
 public:
  explicit WorkItem(std::function<void()> fn);
  void Cancel() { cancelled_->store(true); }
  bool IsCancelled() const { return cancelled_->load(); }
  // Runs the block unless cancelled.
  void Perform() const;

 private:
  std::shared_ptr<std::function<void()>> fn_;
  std::shared_ptr<std::atomic<bool>> cancelled_;
};

class Queue : public std::enable_shared_from_this<Queue> {
 public:
  virtual ~Queue() = default;
  const std::string& label() const { return label_; }

  // Hands fn to the queue and returns at once.
  virtual void Async(std::function<void()> fn) = 0;
  void Async(WorkItem item) {
    Async([item] { item.Perform(); });
  }
  // Runs fn on the queue and waits for it; true once it has run. On the
  // queue itself (and on the main thread for the main queue) it runs fn at
  // once instead of waiting for itself. The main queue is different once
  // its loop has returned and nothing else serves it (MainLoop below): a
  // Sync made then, or still waiting then, returns false at once and fn
  // never runs. Running fn on the calling thread instead would touch what
  // belongs to the main thread from a second one.
  virtual bool Sync(const std::function<void()>& fn);
  // Hands fn to the queue once delay has passed on the current clock.
  void After(Duration delay, std::function<void()> fn);
  void After(Duration delay, WorkItem item) {
    After(delay, [item] { item.Perform(); });
  }
  // Whether the calling thread is running this queue's work.
  virtual bool IsCurrent() const = 0;

 protected:
  explicit Queue(std::string label) : label_(std::move(label)) {}

 private:
  std::string label_;
};

// The main queue: drained in order by the main loop.
const std::shared_ptr<Queue>& MainQueue();
// A new serial queue: blocks run one at a time, in order, on one thread.
std::shared_ptr<Queue> NewSerialQueue(std::string label);
// Quality-of-service classes of the global queues.
enum class Qos { kBackground, kUtility, kDefault, kUserInitiated, kUserInteractive };
// A concurrent global queue (all classes share one small pool of threads).
const std::shared_ptr<Queue>& GlobalQueue(Qos qos = Qos::kDefault);

// A timer source: fires its handler on its queue after a first delay and
// then every interval (one shot when the interval is zero), each firing
// allowed to come up to leeway late.
class Timer : public std::enable_shared_from_this<Timer> {
 public:
  static std::shared_ptr<Timer> Create(std::shared_ptr<Queue> queue, std::function<void()> handler);
  ~Timer();

  // Arms the timer (re-arming replaces the previous schedule).
  void Schedule(Duration first, Duration interval, Duration leeway);
  // Stops it for good; a handler already handed to the queue still runs
  // unless it checks IsCancelled.
  void Cancel();
  bool IsCancelled() const;
  Duration leeway() const;

  struct State;  // private to dispatch.cpp

 private:
  Timer(std::shared_ptr<Queue> queue, std::function<void()> handler);

  std::shared_ptr<State> state_;
};

// A counting semaphore whose bounded waits read the current clock.
class Semaphore {
 public:
  explicit Semaphore(long value = 0);
  void Signal();
  void Wait();
  // False when timeout passed first.
  bool WaitFor(Duration timeout);

 private:
  std::shared_ptr<Waitable> w_;
  long value_;
};

// A gate that opens once and stays open.
class Latch {
 public:
  Latch();
  void Open();
  bool IsOpen() const;
  void Wait();
  bool WaitFor(Duration timeout);

 private:
  std::shared_ptr<Waitable> w_;
  bool open_ = false;
};

// The native main loop: the thread that runs it is the main thread.
//
// The main queue is served while Run, RunUntil, ServeUntil or RunPending
// runs. Before the first Run, work waits for it; once Run has returned, a
// Sync is answered only while one of the others serves the queue (see
// Queue::Sync): after the loop nothing may wait for it for ever.
class MainLoop {
 public:
  // Runs main-queue work on the calling thread until Stop.
  static void Run();
  // Asks Run to return after the block it is running; any thread. Asked
  // before Run starts, the next Run returns at once.
  static void Stop();
  static bool IsRunning();
  // On the main thread: keeps draining the main queue until pred() holds
  // or the loop is stopped (a modal session). Whoever makes pred() true
  // from another thread calls Wake.
  static void RunUntil(const std::function<bool()>& pred);
  // Once the loop has returned (the application's clean-up): serves the
  // main queue on the calling thread, which counts as the main thread
  // meanwhile, until done() holds, whatever stop requests come meanwhile;
  // then runs what was queued by then and returns. Whoever makes done()
  // true from another thread calls Wake.
  static void ServeUntil(const std::function<bool()>& done);
  static void Wake();
  // Runs the main-queue work queued so far on the calling thread, which
  // counts as the main thread meanwhile; for tests without a loop thread.
  // Returns the number of blocks run.
  static std::size_t RunPending();
};

// Pins the calling thread as the main thread (the process's first thread,
// before the loop starts).
void PinMainThread();
bool IsMainThread();

// Blocks until no queue has work queued or running (timers that have not
// fired do not count). The main queue's work counts: call it only while the
// main loop runs, or drain the main queue with RunPending first.
void WaitIdle();

}  // namespace macshim::dispatch
