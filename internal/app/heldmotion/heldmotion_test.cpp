// Every test drives the glide on a fake clock: a tick happens only when the
// test advances the clock, after the glide task waits for it.
#include "internal/app/heldmotion/heldmotion.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "internal/ports/portstest/portstest.hpp"

namespace mivo::heldmotion {
namespace {

using std::chrono::milliseconds;

struct Fixture {
  portstest::Fakes fakes;
  std::shared_ptr<clock::Fake> clock = std::make_shared<clock::Fake>();
  motion::Ramp ramp{.interval = milliseconds(50), .multiplier = 1, .duration = {}};
  std::shared_ptr<logging::Capture> log = std::make_shared<logging::Capture>();
  std::shared_ptr<Controller> controller;
  Group modes, hotkeys;

  Fixture() {
    fakes.system->SetCursor({100, 100});
    controller = New(ctx::Context(), fakes.system, [this] { return ramp; }, log, clock);
    modes = controller->Group("modes");
    hotkeys = controller->Group("hotkeys");
  }
  // Lets the glide handle n ticks of `each`.
  void Tick(int n = 1, clock::Duration each = milliseconds(10)) {
    for (int i = 0; i < n; ++i) {
      ASSERT_TRUE(clock->BlockUntilSleepers(1));
      clock->Advance(each);
    }
  }
  // The cursor once the glide handled the last tick.
  geom::Point Cursor() {
    EXPECT_TRUE(clock->BlockUntilSleepers(1));
    return fakes.system->Cursor();
  }
  // With nothing held: a tick for the waiting tap (when there is one), one
  // to end.
  geom::Point Finish(bool tap) {
    Tick(tap ? 2 : 1);
    controller->WaitIdle();
    EXPECT_FALSE(controller->Running());
    return fakes.system->Cursor();
  }
};

TEST(HeldMotion, ATapCompletesExactlyOneStep) {
  Fixture f;
  f.modes.Press("l", motion::kRight, 10);
  f.Tick();
  EXPECT_EQ(f.Cursor(), geom::Point(100, 100));  // under half a point so far
  EXPECT_TRUE(f.modes.Release("l"));
  EXPECT_EQ(f.Finish(true), geom::Point(110, 100));
  // Every move skipped the smooth-cursor animation.
  EXPECT_EQ(f.fakes.system->Count("MoveCursorToPoint"), 0u);
  EXPECT_GE(f.fakes.system->Count("MoveCursorInstantly"), 1u);
}

TEST(HeldMotion, AReleaseAfterSomeTravelStillEndsOneStepAway) {
  Fixture f;
  const clock::TimePoint pressed = f.clock->Now();
  f.modes.Press("l", motion::kRight, 10);
  while (f.Cursor().x < 103) f.Tick();
  ASSERT_LT(f.clock->Now() - pressed, 2 * f.ramp.interval + kTapSlack);
  EXPECT_TRUE(f.modes.Release("l"));
  EXPECT_EQ(f.Finish(true), geom::Point(110, 100));
}

TEST(HeldMotion, AReleaseAfterTheTapDeadlineStopsWhereItIs) {
  Fixture f;
  f.ramp.interval = std::chrono::seconds(10);  // one point per second
  f.modes.Press("l", motion::kRight, 10);
  f.Tick(21, std::chrono::seconds(1));  // 21 s, past 2 x 10 s + 80 ms; each tick counts 40 ms
  const geom::Point before = f.Cursor();
  EXPECT_LE(before.x - 100, 1);
  EXPECT_TRUE(f.modes.Release("l"));
  EXPECT_EQ(f.Finish(false), before);
}

TEST(HeldMotion, ALateTickAdvancesByFortyMillisecondsOnly) {
  Fixture f;
  f.modes.Press("l", motion::kRight, 10);
  f.Tick(1, milliseconds(200));
  // 200 points per second eased in over 40 ms, not 200 ms.
  const double moved = 200 * (1 - std::exp(-1.0)) * 0.040;
  EXPECT_EQ(f.Cursor().x - 100, static_cast<int>(std::lround(moved)));
}

TEST(HeldMotion, HeldDirectionsCombine) {
  Fixture f;
  f.modes.Press("l", motion::kRight, 10);
  f.modes.Press("j", motion::kDown, 10);
  f.Tick(20);
  geom::Point at = f.Cursor();
  EXPECT_GT(at.x, 110);
  EXPECT_EQ(at.x - 100, at.y - 100);  // diagonal

  f.modes.Press("h", motion::kLeft, 10);  // cancels the horizontal part
  f.Tick(20);
  const geom::Point eased = f.Cursor();
  f.Tick(20);
  at = f.Cursor();
  EXPECT_EQ(at.x, eased.x);
  EXPECT_GT(at.y, eased.y);
}

TEST(HeldMotion, OneDirectionUnderTwoKeysIsNoFaster) {
  geom::Point single, twice;
  {
    Fixture f;
    f.modes.Press("l", motion::kRight, 10);
    f.Tick(15);
    single = f.Cursor();
  }
  {
    Fixture f;
    f.modes.Press("l", motion::kRight, 10);
    f.hotkeys.Press("Right", motion::kRight, 10);
    f.Tick(15);
    twice = f.Cursor();
  }
  EXPECT_GT(single.x, 100);
  EXPECT_EQ(single, twice);
}

TEST(HeldMotion, TheRampMultipliesTheSpeedOverItsDuration) {
  auto per_tick_after_a_second = [](motion::Ramp ramp) {
    Fixture f;
    f.fakes.system->screens = {{"Wide", geom::R(0, 0, 100000, 900)}};
    f.ramp = ramp;
    f.modes.Press("l", motion::kRight, 10);
    f.Tick(100);
    const int x = f.Cursor().x;
    f.Tick(10);
    return (f.Cursor().x - x) / 10.0;
  };
  // 10 points per 50 ms is 2 points per 10 ms tick.
  EXPECT_NEAR(per_tick_after_a_second({milliseconds(50), 1, {}}), 2.0, 0.2);
  EXPECT_NEAR(per_tick_after_a_second({milliseconds(50), 4, milliseconds(200)}), 8.0, 0.2);
}

TEST(HeldMotion, StopsOnePointInsideTheRightEdge) {
  Fixture f;
  f.fakes.system->SetCursor({1400, 100});
  f.modes.Press("l", motion::kRight, 100);
  f.Tick(20);
  EXPECT_EQ(f.Cursor(), geom::Point(1439, 100));
}

TEST(HeldMotion, ReleaseAllLeavesTheOtherGroupGliding) {
  Fixture f;
  f.modes.Press("l", motion::kRight, 10);
  f.hotkeys.Press("Down", motion::kDown, 10);
  f.Tick(5);
  f.modes.ReleaseAll();
  EXPECT_FALSE(f.modes.IsHeld("l"));
  EXPECT_FALSE(f.modes.Release("l"));  // no tap either
  EXPECT_TRUE(f.hotkeys.IsHeld("Down"));
  const geom::Point before = f.Cursor();
  f.Tick(20);
  EXPECT_GT(f.Cursor().y, before.y);
  EXPECT_TRUE(f.controller->Running());
}

TEST(HeldMotion, MoveFailuresWarnOnceAndOnlyUnsupportedMovesEndTheGlide) {
  Fixture f;
  f.fakes.system->FailOn("MoveCursorInstantly", derrors::New(derrors::kInternal, "busy"));
  f.modes.Press("l", motion::kRight, 100);
  f.Tick(3);
  f.Cursor();  // the third tick is handled before the failure changes
  EXPECT_TRUE(f.controller->Running());
  EXPECT_EQ(f.log->Find("Held-key glide failed to move the cursor").size(), 1u);

  f.fakes.system->FailOn("MoveCursorInstantly", derrors::New(derrors::kNotSupported, "no moves"));
  f.Tick();
  f.controller->WaitIdle();
  EXPECT_FALSE(f.controller->Running());
  EXPECT_TRUE(f.modes.IsHeld("l"));
  // A new press starts a new glide.
  f.fakes.system->Heal("MoveCursorInstantly");
  f.modes.Press("l", motion::kRight, 100);
  f.Tick(2);
  EXPECT_GT(f.Cursor().x, 100);
}

TEST(HeldMotion, AnUnreadableCursorEndsTheGlideBeforeItStarts) {
  Fixture f;
  f.fakes.system->FailOn("CursorPosition", derrors::New(derrors::kInternal, "no pointer"));
  f.modes.Press("l", motion::kRight, 10);
  f.controller->WaitIdle();
  EXPECT_FALSE(f.controller->Running());
  EXPECT_EQ(f.log->Find("Held-key glide cannot read the cursor position").size(), 1u);
  EXPECT_EQ(f.log->Find("Held-key glide cannot read the cursor position")[0].logger, "heldmotion");
}

TEST(HeldMotion, AnEmptyGroupDoesNothing) {
  const Group none;
  none.Press("l", motion::kRight, 10);
  EXPECT_FALSE(none.IsHeld("l"));
  EXPECT_FALSE(none.Release("l"));
  none.ReleaseAll();
}

}  // namespace
}  // namespace mivo::heldmotion
