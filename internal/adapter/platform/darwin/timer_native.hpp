// A one-shot timer on the platform's clock, for the pointer animators' steps:
// armed for an interval, it calls its function once when the interval has
// passed. Re-arming replaces the pending firing; disarming (or destroying the
// timer) drops it, so a disarmed timer never fires late.
//
// The function runs on the clock's thread (under a test's fake clock, on the
// thread that advances the clock) with no lock of the timer held; it must
// only hand work on. Thread-safe.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

class MivoStepTimer {
 public:
  explicit MivoStepTimer(std::function<void()> fire);
  ~MivoStepTimer();
  MivoStepTimer(const MivoStepTimer&) = delete;
  MivoStepTimer& operator=(const MivoStepTimer&) = delete;

  void Arm(std::chrono::nanoseconds interval);
  void Disarm();

  struct State;  // private to timer_native.cpp

 private:
  std::shared_ptr<State> state_;
};
