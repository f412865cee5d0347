/*
 * Checks the direction helpers, the ramp and the Integrator against values worked out by hand.
 * FakeClock supplies the elapsed times, so no real time passes and each expected velocity can be
 * written as a formula. The ramping tests share kRamped, while tests that need a constant or
 * unusable speed build their own Params.
 */
#include "internal/domain/motion/motion.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace mivo::motion {
namespace {

using std::chrono::milliseconds;

// A hand-driven clock: each Tick advances it and answers the time since the
// previous tick, as the glide loop's timer would.
class FakeClock {
 public:
  Duration Tick(Duration d) {
    now_ += d;
    // Measured from the previous tick, so a negative argument yields a negative elapsed time,
    // which the last test relies on.
    const Duration elapsed = now_ - last_;
    last_ = now_;
    return elapsed;
  }

 private:
  Duration now_{};
  Duration last_{};
};

const Params kRamped = Ramp{milliseconds(100), 4, milliseconds(1000)}.ParamsFor(10);  // 100 -> 400 px/s

TEST(Direction, Combine) {
  EXPECT_EQ(Combine({kLeft, kLeft, kUp}), (Direction{-1, -1}));
  EXPECT_TRUE(Combine({kLeft, kRight}).IsZero());
  EXPECT_TRUE(Combine({}).IsZero());
  EXPECT_EQ(Combine({kDown, kRight, kDown}), (Direction{1, 1}));
  // The x sum of 1e-10 lies below the 1e-9 threshold and becomes exactly 0, which the exact
  // comparison needs.
  const Direction tiny = Combine({Direction{1e-10, 1}, Direction{0, 0}});
  EXPECT_EQ(tiny, (Direction{0, 1}));
}

TEST(Direction, FromDelta) {
  EXPECT_EQ(FromDelta(3, 4), (Direction{0.6, 0.8}));
  EXPECT_EQ(FromDelta(-5, 0), (Direction{-1, 0}));
  EXPECT_TRUE(FromDelta(0, 0).IsZero());
}

TEST(Ramp, ParamsFor) {
  // The start speed is 10 / 0.05 = 200. The multiplier 0.5 is raised to 1, so the maximum is 200
  // as well.
  EXPECT_EQ((Ramp{milliseconds(50), 0.5, Duration::zero()}.ParamsFor(10)), (Params{200, 200, 0}));
  // Without a positive duration there is no ramp: the start speed is already the maximum, 2 * 200
  // = 400.
  EXPECT_EQ((Ramp{milliseconds(50), 2, milliseconds(-1)}.ParamsFor(10)), (Params{400, 400, 0}));
  const Params p = Ramp{milliseconds(100), 4, milliseconds(1000)}.ParamsFor(10);
  EXPECT_DOUBLE_EQ(p.speed, 100);
  EXPECT_DOUBLE_EQ(p.max_speed, 400);
  EXPECT_DOUBLE_EQ(p.acceleration, 300);
}

TEST(Integrator, TapMovesOneStep) {
  Integrator in({{0, 0}, {1920, 1080}}, {100, 100});
  EXPECT_EQ(in.Nudge(kRight, 10), (geom::Point{110, 100}));
  // 110 - 7.07 = 102.93 and 100 - 7.07 = 92.93 round to 103 and 93.
  EXPECT_EQ(in.Nudge(Combine({kUp, kLeft}), 10), (geom::Point{103, 93}));  // 10/sqrt(2) on each axis
  EXPECT_EQ(in.Nudge(Direction{}, 10), (geom::Point{103, 93}));
  EXPECT_EQ(in.Speed(), 0);
  EXPECT_EQ(in.Nudge(kLeft, 1000), (geom::Point{0, 93}));
}

TEST(Integrator, FirstStepFollowsTheRelaxation) {
  FakeClock clock;
  Integrator in({{0, 0}, {1920, 1080}}, {500, 500});
  in.Step(clock.Tick(milliseconds(10)), kRamped, kRight);
  // 10 ms over the 40 ms time constant gives the exponent 0.25.
  const double k = 1 - std::exp(-0.25);
  EXPECT_DOUBLE_EQ(in.Speed(), 100);  // raised to the minimum speed
  EXPECT_DOUBLE_EQ(in.VelocityX(), 100 * k);
  EXPECT_DOUBLE_EQ(in.Moved().dx, 100 * k * 0.01);
  EXPECT_EQ(in.Moved().dy, 0);
}

TEST(Integrator, HeldKeyAcceleratesToTheMaximum) {
  FakeClock clock;
  // The bounds are wide enough that the right edge is not reached, since clamping there would zero
  // the velocity.
  Integrator in({{0, 0}, {100000, 1080}}, {0, 500});
  double last_dx = 0;
  for (int i = 0; i < 200; ++i) {  // two seconds of 10 ms ticks
    in.Step(clock.Tick(milliseconds(10)), kRamped, kRight);
    EXPECT_GE(in.Moved().dx, last_dx);
    last_dx = in.Moved().dx;
  }
  EXPECT_DOUBLE_EQ(in.Speed(), 400);
  EXPECT_NEAR(in.VelocityX(), 400, 1e-6);
  // About 1.5 s of ramp (0.5 s average 250 px/s) plus 1 s at 400, minus the relaxation lag.
  EXPECT_GT(in.Position().x, 600);
  EXPECT_LT(in.Position().x, 700);
  EXPECT_EQ(in.Position().y, 500);
}

TEST(Integrator, DiagonalMovesEquallyAtTheSameSpeed) {
  FakeClock clock;
  Integrator in({{0, 0}, {1920, 1080}}, {500, 500});
  const Params flat{200, 200, 0};
  for (int i = 0; i < 100; ++i) in.Step(clock.Tick(milliseconds(10)), flat, Combine({kRight, kDown}));
  const geom::Point p = in.Position();
  EXPECT_EQ(p.x - 500, p.y - 500);
  EXPECT_NEAR(std::hypot(in.VelocityX(), in.VelocityY()), 200, 1e-6);  // the sum is normalised
  // In one second each axis would cover 141.4 px at full speed; the relaxation costs about 0.04 s
  // of travel, 5.7 px. The tolerance absorbs the discrete ticks and the rounding of the position.
  EXPECT_NEAR(p.x - 500, 200 / std::sqrt(2.0) - 0.04 * 200 / std::sqrt(2.0), 1.5);
}

TEST(Integrator, ClampsAtTheEdgeAndStopsPushing) {
  FakeClock clock;
  Integrator in({{0, 0}, {1920, 1080}}, {1915, 10});
  for (int i = 0; i < 50; ++i) in.Step(clock.Tick(milliseconds(16)), kRamped, kRight);
  // The maximum is exclusive, so the last reachable column is 1919.
  EXPECT_EQ(in.Position(), (geom::Point{1919, 10}));
  EXPECT_EQ(in.VelocityX(), 0);
  // Turning away starts from rest instead of carrying the stored push.
  in.Step(clock.Tick(milliseconds(16)), kRamped, kLeft);
  // The exponent is 16 / 40 = 0.4. The formula holds only if the stored velocity was 0; the scalar
  // speed kept ramping at the edge, hence in.Speed() rather than 100.
  EXPECT_DOUBLE_EQ(in.VelocityX(), -in.Speed() * (1 - std::exp(-0.4)));
  EXPECT_LT(in.Position().x, 1919);

  Integrator top({{0, 0}, {1920, 1080}}, {50, 0});
  // Starting on the top row, the upward part is dropped while the sideways part goes on, so the
  // pointer slides along the edge.
  top.Step(clock.Tick(milliseconds(16)), kRamped, Combine({kUp, kRight}));
  EXPECT_EQ(top.Position().y, 0);
  EXPECT_EQ(top.VelocityY(), 0);
  EXPECT_GT(top.VelocityX(), 0);
}

TEST(Integrator, ZeroDirectionResetsTheGlide) {
  FakeClock clock;
  Integrator in({{0, 0}, {1920, 1080}}, {500, 500});
  for (int i = 0; i < 100; ++i) in.Step(clock.Tick(milliseconds(10)), kRamped, kDown);
  // The first tick sets 100 and the other 99 add 3 each, giving about 397.
  ASSERT_GT(in.Speed(), 300);
  const geom::Point held = in.Position();
  EXPECT_EQ(in.Step(clock.Tick(milliseconds(10)), kRamped, Direction{}), held);
  EXPECT_EQ(in.Speed(), 0);
  EXPECT_EQ(in.VelocityY(), 0);
  EXPECT_EQ(in.Moved().dy, 0);
  in.Step(clock.Tick(milliseconds(10)), kRamped, kDown);
  // The ramp begins again at the minimum instead of resuming near 400.
  EXPECT_DOUBLE_EQ(in.Speed(), 100);
}

TEST(Integrator, NegativeCoordinatesRoundHalvesAwayFromZero) {
  // A monitor left of and above the main one.
  const geom::Rect desktop{{-1920, -1080}, {1920, 1080}};
  Integrator in(desktop, {0, 0});
  in.Nudge(Direction{1, 0}, 10.5);
  in.Nudge(Direction{0, -1}, 10.5);
  // 10.5 and -10.5 both round outward, to 11 and -11.
  EXPECT_EQ(in.Position(), (geom::Point{11, -11}));
  Integrator neg(desktop, {-100, -100});
  neg.Nudge(kLeft, 0.5);
  EXPECT_EQ(neg.Position(), (geom::Point{-101, -100}));
  // The stored x is -100.5, not the rounded -101, so this moves it to -100.01 and the result is
  // -100.
  neg.Nudge(kRight, 0.49);
  EXPECT_EQ(neg.Position(), (geom::Point{-100, -100}));
  neg.Nudge(kLeft, 10000);
  EXPECT_EQ(neg.Position(), (geom::Point{-1920, -100}));
}

TEST(Integrator, EmptyBoundsNeverClamp) {
  Integrator in(geom::Rect{}, {0, 0});
  EXPECT_EQ(in.Nudge(kLeft, 5000), (geom::Point{-5000, 0}));
  FakeClock clock;
  in.Step(clock.Tick(milliseconds(100)), Params{1000, 1000, 0}, kUp);
  EXPECT_LT(in.Position().y, 0);
}

TEST(Integrator, UnusableParamsStopInsteadOfJumping) {
  Integrator in({{0, 0}, {1920, 1080}}, {500, 500});
  // A zero interval makes both speeds infinite, and their difference, infinity minus infinity,
  // makes the acceleration NaN. Step then resets the motion before the position is touched.
  const Params broken = Ramp{Duration::zero(), 2, milliseconds(100)}.ParamsFor(10);
  FakeClock clock;
  in.Step(clock.Tick(milliseconds(10)), broken, kRight);
  in.Step(clock.Tick(milliseconds(10)), broken, kRight);
  EXPECT_EQ(in.Position().y, 500);
  EXPECT_NE(in.Position(), (geom::Point{0, 0}));
  // Negative time is treated as 0, which makes both the relaxation factor and the displacement 0.
  EXPECT_EQ(in.Step(clock.Tick(milliseconds(-10)), Params{100, 100, 0}, kLeft).y, 500);  // negative time: no move
}

}  // namespace
}  // namespace mivo::motion
