// The stand-in's one clock. Every time the stand-in reads, every timer it
// fires and every bounded wait it makes goes through the current clock: the
// real one by default, a fake one in tests. A fake clock stands still until a
// test advances it; advancing fires the timers that came due, in deadline
// order, and wakes the waits whose deadline passed. A pause on the fake clock
// (the native layer's short run-loop pauses between posted events) advances
// it by the pause instead of sleeping, so tests never wait for real time.
//
// Thread-safe. Timer callbacks given to Schedule run on the clock's own
// thread (real) or on the thread that advances (fake) and must only hand
// work on (the queues of dispatch.hpp do that).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace macshim::dispatch {

using Duration = std::chrono::nanoseconds;

// What a bounded wait sleeps on: a mutex and its condition variable, shared
// so that a fake clock can wake a waiter that is about to leave.
struct Waitable {
  std::mutex mu;
  std::condition_variable cv;
};

class Clock {
 public:
  using TimerId = std::uint64_t;

  virtual ~Clock() = default;

  // Monotonic time since the clock's origin.
  virtual Duration Now() const = 0;
  // Seconds since the Unix epoch, with microseconds (the time of day).
  virtual double WallSeconds() const = 0;
  // Blocks the caller for d (real) or advances the clock by d (fake).
  virtual void Pause(Duration d) = 0;
  virtual bool IsFake() const = 0;

  // Calls fire once, no earlier than deadline (a Now() value) and, on the
  // real clock, no later than deadline + leeway when the machine keeps up:
  // timers whose windows overlap fire together. The fake clock fires at the
  // deadline exactly.
  virtual TimerId Schedule(Duration deadline, Duration leeway, std::function<void()> fire) = 0;
  // Forgets a timer that has not fired; a timer that fired is unknown.
  virtual void Cancel(TimerId id) = 0;

  // Waits on w->cv (lock holds w->mu) until pred() holds or Now() reaches
  // deadline. Returns pred().
  virtual bool WaitUntil(const std::shared_ptr<Waitable>& w, std::unique_lock<std::mutex>& lock,
                         Duration deadline, const std::function<bool()>& pred) = 0;
};

// The fake clock's driving side.
class FakeClock : public Clock {
 public:
  // Moves the clock forward by d, firing due timers on the way.
  virtual void Advance(Duration d) = 0;
  // The number of timers waiting to fire.
  virtual std::size_t PendingTimers() const = 0;
};

// The current clock (the real one until a fake one is installed).
std::shared_ptr<Clock> CurrentClock();
// Installs a new fake clock, standing at zero, and returns it. Timers of the
// clock it replaces never fire.
std::shared_ptr<FakeClock> UseFakeClock();
// Installs a new real clock.
void UseRealClock();

// Shorthands over the current clock.
Duration Now();
void Pause(Duration d);

}  // namespace macshim::dispatch
