/*
 * Checks the fake clock, the ticker, the saturating sum and the steady clock without waiting out
 * any of the long delays. The threaded tests put the waiting code on a second thread and follow
 * one order: block until that thread is listed as a sleeper, then advance the time or cancel, then
 * join before reading what the thread wrote.
 */
#include "internal/clock/clock.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace mivo::clock {
namespace {

using std::chrono::milliseconds;

TEST(FakeClock, SleeperWakesOnlyWhenItsDeadlineIsReached) {
  auto clock = std::make_shared<Fake>();
  const TimePoint start = clock->Now();
  std::atomic<int> woke{0};
  std::thread sleeper([&] {
    EXPECT_TRUE(clock->Sleep(ctx::Context::Background(), milliseconds(30)));
    woke = 1;
  });
  ASSERT_TRUE(clock->BlockUntilSleepers(1));
  // One millisecond short of the deadline, the sleeper must still be counted and must not have run
  // on.
  clock->Advance(milliseconds(29));
  EXPECT_EQ(clock->Sleepers(), 1u);
  EXPECT_EQ(woke.load(), 0);
  clock->Advance(milliseconds(1));
  EXPECT_EQ(clock->Sleepers(), 0u);  // counted off before Advance returns
  sleeper.join();
  EXPECT_EQ(woke.load(), 1);
  EXPECT_EQ(clock->Now() - start, milliseconds(30));
}

TEST(FakeClock, EndedContextWakesTheSleeperWithFalse) {
  auto clock = std::make_shared<Fake>();
  auto [c, cancel] = ctx::WithCancel(ctx::Context::Background());
  // Starts as true, so the false expected below can only come from Sleep. The join before the
  // check makes the plain bool enough.
  bool result = true;
  std::thread sleeper([&, c = c] { result = clock->Sleep(c, std::chrono::hours(1)); });
  ASSERT_TRUE(clock->BlockUntilSleepers(1));
  cancel();
  sleeper.join();
  EXPECT_FALSE(result);
  EXPECT_EQ(clock->Sleepers(), 0u);
  // An ended context refuses at once, even for a deadline already passed.
  EXPECT_FALSE(clock->SleepUntil(c, clock->Now()));
}

TEST(FakeClock, DeadlineInThePastReturnsAtOnce) {
  Fake clock;
  EXPECT_TRUE(clock.SleepUntil(ctx::Context::Background(), clock.Now()));
  EXPECT_EQ(clock.Sleepers(), 0u);
}

TEST(Ticker, TicksOnScheduleAndDropsMissedTicks) {
  auto clock = std::make_shared<Fake>();
  const TimePoint start = clock->Now();
  std::vector<TimePoint> ticks;
  std::thread reader([&] {
    // Made before the reader first sleeps, while the time still stands at start, so the first tick
    // is due at start + 10 ms.
    Ticker ticker(clock, milliseconds(10));
    for (int i = 0; i < 4; ++i) {
      if (!ticker.Wait(ctx::Context::Background())) return;
      ticks.push_back(clock->Now());
    }
  });
  // Each Advance happens once the reader waits again.
  for (int step : {10, 45, 5, 10}) {
    // Without this wait an Advance could pass before the reader had listed its next deadline, and
    // the tick times would vary. The steps bring the time to 10, 55, 60 and 70 ms.
    ASSERT_TRUE(clock->BlockUntilSleepers(1));
    clock->Advance(milliseconds(step));
  }
  reader.join();
  ASSERT_EQ(ticks.size(), 4u);
  EXPECT_EQ(ticks[0] - start, milliseconds(10));
  EXPECT_EQ(ticks[1] - start, milliseconds(55));  // 20..50 missed: one tick at once
  EXPECT_EQ(ticks[2] - start, milliseconds(60));  // then back on the 10 ms grid
  EXPECT_EQ(ticks[3] - start, milliseconds(70));
}

TEST(After, SaturatesAtTheEndsOfTime) {
  const TimePoint t = TimePoint::max() - milliseconds(1);
  EXPECT_EQ(After(t, std::chrono::hours(1)), TimePoint::max());
  EXPECT_EQ(After(TimePoint::min() + milliseconds(1), -std::chrono::hours(1)), TimePoint::min());
  EXPECT_EQ(After(TimePoint{}, milliseconds(5)) - TimePoint{}, milliseconds(5));
}

TEST(RealClock, HonoursTheContextAndPastDeadlines) {
  ClockPtr real = Real();
  EXPECT_TRUE(real->SleepUntil(ctx::Context::Background(), real->Now() - milliseconds(1)));
  auto [c, cancel] = ctx::WithCancel(ctx::Context::Background());
  // Cancelled before the call, so the hour's sleep returns at once.
  cancel();
  EXPECT_FALSE(real->Sleep(c, std::chrono::hours(1)));
  EXPECT_EQ(OrReal(nullptr), real);
}

}  // namespace
}  // namespace mivo::clock
