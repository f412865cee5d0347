#include "internal/adapter/platform/darwin/timer_native.hpp"

#include <mutex>
#include <utility>

#include "macshim/dispatch/clock.hpp"

namespace dispatch = macshim::dispatch;

struct MivoStepTimer::State {
  std::mutex mu;
  std::function<void()> fire;
  std::shared_ptr<dispatch::Clock> clock;  // the clock of the pending firing
  dispatch::Clock::TimerId id = 0;
  bool armed = false;
  std::uint64_t arming = 0;  // grows with every Arm and Disarm

  // Under mu.
  void CancelLocked() {
    if (armed) clock->Cancel(id);
    armed = false;
    clock.reset();
    ++arming;
  }
};

MivoStepTimer::MivoStepTimer(std::function<void()> fire) : state_(std::make_shared<State>()) {
  state_->fire = std::move(fire);
}

MivoStepTimer::~MivoStepTimer() { Disarm(); }

void MivoStepTimer::Arm(std::chrono::nanoseconds interval) {
  std::scoped_lock lock(state_->mu);
  state_->CancelLocked();
  const std::uint64_t arming = state_->arming;
  state_->clock = dispatch::CurrentClock();
  state_->armed = true;
  // A firing the clock had already taken out when the timer was disarmed or
  // re-armed finds another arming and does nothing.
  state_->id = state_->clock->Schedule(
      state_->clock->Now() + interval, dispatch::Duration::zero(), [weak = std::weak_ptr<State>(state_), arming] {
        const std::shared_ptr<State> s = weak.lock();
        if (!s) return;
        std::function<void()> fire;
        {
          std::scoped_lock lock(s->mu);
          if (!s->armed || s->arming != arming) return;
          s->armed = false;
          s->clock.reset();
          fire = s->fire;
        }
        fire();
      });
}

void MivoStepTimer::Disarm() {
  std::scoped_lock lock(state_->mu);
  state_->CancelLocked();
}
