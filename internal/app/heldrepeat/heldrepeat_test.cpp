#include "internal/app/heldrepeat/heldrepeat.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace mivo::heldrepeat {
namespace {

using std::chrono::milliseconds;

// Runs a held binding on a fake clock, advancing 10 ms at a time until
// `release_at`, then cancels (the key-up) and answers when fn ran, in
// milliseconds after the press.
std::vector<std::int64_t> HoldFor(std::int64_t delay_ms, std::int64_t interval_ms,
                                  std::int64_t release_at) {
  auto clock = std::make_shared<clock::Fake>();
  const clock::TimePoint pressed = clock->Now();
  config::HeldRepeatConfig settings;
  settings.enabled = true;
  settings.initial_delay = delay_ms;
  settings.interval = interval_ms;
  auto [held, release] = ctx::WithCancel(ctx::Context::Background());
  std::mutex mu;
  std::vector<std::int64_t> calls;
  std::thread task([&, held = held] {
    Run(held, {"action scroll_down"}, [&](const Steps& steps) {
      EXPECT_EQ(steps, Steps{"action scroll_down"});
      std::scoped_lock lock(mu);
      calls.push_back(std::chrono::duration_cast<milliseconds>(clock->Now() - pressed).count());
    }, settings, clock);
  });
  for (std::int64_t t = 0; t < release_at; t += 10) {
    EXPECT_TRUE(clock->BlockUntilSleepers(1));
    clock->Advance(milliseconds(10));
  }
  EXPECT_TRUE(clock->BlockUntilSleepers(1));  // the last tick was handled
  release();
  task.join();
  return calls;
}

TEST(HeldRepeat, RepeatsAfterTheDelayEveryIntervalUntilReleased) {
  EXPECT_EQ(HoldFor(300, 50, 420), (std::vector<std::int64_t>{350, 400}));
  EXPECT_EQ(HoldFor(0, 50, 160), (std::vector<std::int64_t>{50, 100, 150}));
}

TEST(HeldRepeat, AReleaseBeforeTheDelayRepeatsNothing) {
  EXPECT_TRUE(HoldFor(300, 50, 290).empty());
  EXPECT_TRUE(HoldFor(300, 50, 340).empty());
}

TEST(HeldRepeat, SettingsOutOfRangeNeitherSpinNorOverflow) {
  // A zero interval repeats every millisecond at most, not in a busy loop;
  // a negative delay is none.
  EXPECT_EQ(HoldFor(-5, 0, 20).size(), 2u);  // the fake clock moves 10 ms a step
  EXPECT_TRUE(HoldFor(std::numeric_limits<std::int64_t>::max(), 50, 30).empty());
}

TEST(HeldRepeat, AnEndedContextReturnsAtOnce) {
  auto [c, cancel] = ctx::WithCancel(ctx::Context::Background());
  cancel();
  int calls = 0;
  heldrepeat::Run(c, {}, [&](const Steps&) { ++calls; }, config::HeldRepeatConfig{}, std::make_shared<clock::Fake>());
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace mivo::heldrepeat
