// The time source of code that waits: tickers, delays and time stamps read
// through a Clock, so that the daemon runs on the steady clock and tests run
// on a Fake one they advance by hand (no test sleeps in real time).
//
// Every Clock is safe for concurrent use. A Ticker belongs to the one task
// that waits on it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>

#include "internal/ctx/ctx.hpp"

namespace mivo::clock {

using Duration = std::chrono::nanoseconds;
using TimePoint = std::chrono::steady_clock::time_point;

// t + d, saturated at the ends of time (durations may come from settings).
TimePoint After(TimePoint t, Duration d);

class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimePoint Now() const = 0;
  // Blocks until the clock reads `deadline` or later, or the context ends.
  // True when the time came; false when the context ended first (also when
  // it had ended before the call).
  virtual bool SleepUntil(const ctx::Context& c, TimePoint deadline) = 0;
  bool Sleep(const ctx::Context& c, Duration d) { return SleepUntil(c, After(Now(), d)); }
};
using ClockPtr = std::shared_ptr<Clock>;

// The process's steady clock.
ClockPtr Real();
// The clock itself, or Real() when none was given.
ClockPtr OrReal(ClockPtr clock);

// Ticks every interval from the moment it is made. A reader that falls
// behind gets one tick at once and then the schedule again: missed ticks are
// dropped, never delivered in a burst.
class Ticker {
 public:
  // An interval below one nanosecond counts as one.
  Ticker(ClockPtr clock, Duration interval);
  // Waits for the next tick; false when the context ended first.
  bool Wait(const ctx::Context& c);

 private:
  ClockPtr clock_;
  Duration interval_;
  TimePoint next_;
};

// A clock that stands still until a test advances it. Sleepers wake when an
// Advance reaches their deadline (or their context ends); a test waits with
// BlockUntilSleepers for a task to reach its next wait before advancing
// again, so every step is deterministic.
class Fake : public Clock {
 public:
  // Starts at an arbitrary fixed time well after the epoch.
  Fake();

  TimePoint Now() const override;
  bool SleepUntil(const ctx::Context& c, TimePoint deadline) override;

  // Moves the time forward and wakes every sleeper whose deadline has come.
  // The woken sleepers are no longer counted when this returns.
  void Advance(Duration d);
  // Waits (in real time, at most `limit`) until at least n sleepers wait;
  // false when the limit passed first.
  bool BlockUntilSleepers(std::size_t n,
                          std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
  std::size_t Sleepers() const;

 private:
  struct Sleeper {
    TimePoint deadline;
    bool woken = false;
  };

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  TimePoint now_;
  std::list<Sleeper*> sleepers_;
};

}  // namespace mivo::clock
