/*
 * Provides the process's current clock in two kinds: a real one, whose timers are served by a
 * thread started on demand, and a fake one, whose time moves only through Advance. Both keep
 * pending timers in a map under their own mutex and take a timer out before calling it with that
 * mutex released, so a callback may call Schedule or Cancel. The current clock sits in one shared
 * slot swapped under a global mutex; a caller that has fetched a clock keeps using that one after
 * a swap.
 */
#include "macshim/dispatch/clock.hpp"

#include <algorithm>
#include <atomic>
#include <map>
#include <thread>
#include <utility>
#include <vector>

#include "macshim/dispatch/startthread.hpp"

namespace macshim::dispatch {
namespace {

using Steady = std::chrono::steady_clock;

struct Entry {
  Duration deadline;
  Duration leeway;
  std::function<void()> fire;
};

class RealClock final : public Clock {
 public:
  RealClock() : origin_(Steady::now()) {}
  // Timers still in the map never fire, but a batch already taken out runs to its end, because
  // join waits for it.
  ~RealClock() override {
    {
      std::scoped_lock lock(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  Duration Now() const override { return Steady::now() - origin_; }
  double WallSeconds() const override {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    return static_cast<double>(us.count()) / 1e6;
  }
  void Pause(Duration d) override {
    if (d > Duration::zero()) std::this_thread::sleep_for(d);
  }
  bool IsFake() const override { return false; }

  TimerId Schedule(Duration deadline, Duration leeway, std::function<void()> fire) override {
    std::unique_lock lock(mu_);
    const TimerId id = ++next_id_;
    timers_.emplace(id, Entry{deadline, std::max(leeway, Duration::zero()), std::move(fire)});
    // A timer thread that cannot be started now is tried again by the next
    // timer; until then the timers wait.
    if (!thread_.joinable()) (void)StartThread(thread_, [this] { Loop(); });
    lock.unlock();
    // The loop may be sleeping towards a later wake time, so it has to work that time out again
    // with the new timer.
    cv_.notify_all();
    return id;
  }
  void Cancel(TimerId id) override {
    std::scoped_lock lock(mu_);
    timers_.erase(id);
  }

  bool WaitUntil(const std::shared_ptr<Waitable>& w, std::unique_lock<std::mutex>& lock, Duration deadline,
                 const std::function<bool()>& pred) override {
    return w->cv.wait_until(lock, origin_ + deadline, pred);
  }

 private:
  void Loop() {
    std::unique_lock lock(mu_);
    while (!stop_) {
      if (timers_.empty()) {
        cv_.wait(lock);
        continue;
      }
      // Wake at the earliest end of any timer's window, then fire every
      // timer whose deadline has passed: that is what leeway buys.
      Duration wake = Duration::max();
      // With deadlines 10 ms (leeway 5) and 12 ms (leeway 0) the windows end at 15 and 12, so the
      // loop wakes at 12 and fires both.
      for (const auto& [id, e] : timers_) wake = std::min(wake, e.deadline + e.leeway);
      if (Now() < wake) {
        cv_.wait_until(lock, origin_ + wake);
        continue;
      }
      const Duration now = Now();
      std::vector<std::pair<Duration, std::function<void()>>> due;
      for (auto it = timers_.begin(); it != timers_.end();) {
        if (it->second.deadline <= now) {
          // From here on Cancel no longer finds the timer, so its callback runs even if it is
          // cancelled before its turn.
          due.emplace_back(it->second.deadline, std::move(it->second.fire));
          it = timers_.erase(it);
        } else {
          ++it;
        }
      }
      // The map iterates by id, so a stable sort keeps equal deadlines in the order they were
      // scheduled.
      std::stable_sort(due.begin(), due.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      lock.unlock();
      for (auto& [deadline, fire] : due) fire();
      lock.lock();
    }
  }

  const Steady::time_point origin_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::map<TimerId, Entry> timers_;
  TimerId next_id_ = 0;
  bool stop_ = false;
  std::thread thread_;
};

class Fake final : public FakeClock {
 public:
  Duration Now() const override { return Duration(now_.load()); }
  double WallSeconds() const override {
    // A fixed day, so that recorded times read the same in every run.
    constexpr double kBase = 1704067200.0;  // 2024-01-01T00:00:00Z
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(Now()).count();
    return kBase + static_cast<double>(us) / 1e6;
  }
  void Pause(Duration d) override {
    if (d > Duration::zero()) Advance(d);
  }
  bool IsFake() const override { return true; }

  // Never fires by itself: a deadline already reached waits for the next Advance, even one of
  // zero.
  TimerId Schedule(Duration deadline, Duration leeway, std::function<void()> fire) override {
    std::scoped_lock lock(mu_);
    const TimerId id = ++next_id_;
    timers_.emplace(id, Entry{deadline, leeway, std::move(fire)});
    return id;
  }
  void Cancel(TimerId id) override {
    std::scoped_lock lock(mu_);
    timers_.erase(id);
  }

  bool WaitUntil(const std::shared_ptr<Waitable>& w, std::unique_lock<std::mutex>& lock, Duration deadline,
                 const std::function<bool()>& pred) override {
    if (pred()) return true;
    TimerId id;
    {
      std::scoped_lock g(mu_);
      id = ++next_id_;
      // Advance sets the final time and collects waiters in one hold of mu_, so a waiter is either
      // collected or sees the new time in the loop below.
      waiters_.emplace(id, std::make_pair(deadline, w));
    }
    while (!pred() && Now() < deadline) w->cv.wait(lock);
    {
      std::scoped_lock g(mu_);
      waiters_.erase(id);
    }
    return pred();
  }

  // Steps from timer to timer, including those that callbacks add on the way: a timer re-armed
  // every 3 ms fires at 3, 6 and 9 during a 10 ms advance from zero, which then ends at 10.
  // Callbacks run with advance_mu_ held, so they must not call Advance or Pause on this clock.
  void Advance(Duration d) override {
    if (d < Duration::zero()) return;
    std::vector<std::shared_ptr<Waitable>> wake;
    {
      std::unique_lock lock(advance_mu_);  // one advance at a time
      const Duration target = Now() + d;
      for (;;) {
        std::function<void()> fire;
        {
          std::scoped_lock g(mu_);
          auto next = timers_.end();
          for (auto it = timers_.begin(); it != timers_.end(); ++it) {
            if (it->second.deadline > target) continue;
            if (next == timers_.end() || it->second.deadline < next->second.deadline) next = it;
          }
          if (next == timers_.end()) break;
          // The callback reads its own deadline as the time; an overdue timer does not turn the
          // clock back.
          if (next->second.deadline > Now()) now_.store(next->second.deadline.count());
          fire = std::move(next->second.fire);
          timers_.erase(next);
        }
        fire();
      }
      std::scoped_lock g(mu_);
      now_.store(target.count());
      for (const auto& [id, waiter] : waiters_) {
        if (waiter.first <= target) wake.push_back(waiter.second);
      }
    }
    for (const auto& w : wake) {
      { std::scoped_lock g(w->mu); }
      w->cv.notify_all();
    }
  }

  std::size_t PendingTimers() const override {
    std::scoped_lock lock(mu_);
    return timers_.size();
  }

 private:
  std::atomic<Duration::rep> now_{0};
  std::mutex advance_mu_;
  mutable std::mutex mu_;
  std::map<TimerId, Entry> timers_;
  std::map<TimerId, std::pair<Duration, std::shared_ptr<Waitable>>> waiters_;
  TimerId next_id_ = 0;
};

std::mutex g_mu;
// Returns the slot itself, so callers hold g_mu while they read or replace it.
std::shared_ptr<Clock>& Current() {
  static std::shared_ptr<Clock> clock = std::make_shared<RealClock>();
  return clock;
}

}  // namespace

std::shared_ptr<Clock> CurrentClock() {
  std::scoped_lock lock(g_mu);
  return Current();
}

std::shared_ptr<FakeClock> UseFakeClock() {
  auto fake = std::make_shared<Fake>();
  // Declared outside the lock so that the replaced clock is released after g_mu: destroying a real
  // clock joins its thread, whose callback may be waiting in CurrentClock.
  std::shared_ptr<Clock> old;
  {
    std::scoped_lock lock(g_mu);
    old = std::exchange(Current(), fake);
  }
  return fake;
}

// The new clock has a new origin, so Now() starts again near zero and earlier deadlines mean
// nothing to it.
void UseRealClock() {
  std::shared_ptr<Clock> old;
  {
    std::scoped_lock lock(g_mu);
    old = std::exchange(Current(), std::make_shared<RealClock>());
  }
}

Duration Now() { return CurrentClock()->Now(); }
void Pause(Duration d) { CurrentClock()->Pause(d); }

}  // namespace macshim::dispatch
