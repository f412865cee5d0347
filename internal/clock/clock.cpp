/*
 * Supplies the steady clock and the hand-moved one behind the same interface, and the ticker that
 * runs on either. A ticker leaves the blocking to its clock's SleepUntil and moves its own
 * schedule on through After. In the fake, one mutex guards the time and the list of sleepers:
 * SleepUntil lists a record and blocks, and Advance moves the time, marks the due records and
 * notifies.
 */
#include "internal/clock/clock.hpp"

#include <algorithm>

namespace mivo::clock {
namespace {

class RealClock : public Clock {
 public:
  TimePoint Now() const override { return std::chrono::steady_clock::now(); }

  bool SleepUntil(const ctx::Context& c, TimePoint deadline) override {
    if (c.Done()) return false;
    const TimePoint now = Now();
    if (deadline <= now) return true;
    return !c.WaitFor(deadline - now);
  }
};

}  // namespace

TimePoint After(TimePoint t, Duration d) {
  if (d > Duration::zero() && d > TimePoint::max() - t) return TimePoint::max();
  if (d < Duration::zero() && d < TimePoint::min() - t) return TimePoint::min();
  return t + d;
}

ClockPtr Real() {
  static const ClockPtr real = std::make_shared<RealClock>();
  return real;
}

ClockPtr OrReal(ClockPtr clock) { return clock != nullptr ? std::move(clock) : Real(); }

Ticker::Ticker(ClockPtr clock, Duration interval)
    : clock_(OrReal(std::move(clock))),
      interval_(std::max(interval, Duration(1))),
      next_(After(clock_->Now(), interval_)) {}

bool Ticker::Wait(const ctx::Context& c) {
  if (!clock_->SleepUntil(c, next_)) return false;
  const TimePoint now = clock_->Now();
  next_ = After(next_, interval_);
  // With a 10 ms interval, next_ at 20 and now at 55, (55 - 20) / 10 + 1 = 4 intervals are added,
  // giving 60, the first grid point after now.
  if (next_ <= now) next_ = After(next_, ((now - next_) / interval_ + 1) * interval_);
  return true;
}

Fake::Fake() : now_(TimePoint() + std::chrono::hours(1000)) {}

TimePoint Fake::Now() const {
  std::scoped_lock lock(mu_);
  return now_;
}

bool Fake::SleepUntil(const ctx::Context& c, TimePoint deadline) {
  if (c.Done()) return false;
  std::unique_lock lock(mu_);
  if (deadline <= now_) return true;
  Sleeper self{deadline};
  // The record lives on this thread's stack, so it must leave the list before the return: Advance
  // erases it when due, the code after the wait otherwise.
  sleepers_.push_back(&self);
  cv_.notify_all();  // BlockUntilSleepers
  c.WaitUntil(lock, cv_, [&] { return self.woken; });
  if (!self.woken) sleepers_.remove(&self);
  cv_.notify_all();
  return self.woken;
}

void Fake::Advance(Duration d) {
  {
    std::scoped_lock lock(mu_);
    now_ += std::max(d, Duration::zero());
    for (auto it = sleepers_.begin(); it != sleepers_.end();) {
      if ((*it)->deadline <= now_) {
        (*it)->woken = true;
        it = sleepers_.erase(it);
      } else {
        ++it;
      }
    }
  }
  cv_.notify_all();
}

bool Fake::BlockUntilSleepers(std::size_t n, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, limit, [&] { return sleepers_.size() >= n; });
}

std::size_t Fake::Sleepers() const {
  std::scoped_lock lock(mu_);
  return sleepers_.size();
}

}  // namespace mivo::clock
