/*
 * Drives the cursor and scroll animators against a simulated clock and checks the events they
 * post: where, how large, how far apart and how many. The fixtures hand the animators callbacks
 * that record the steps instead of moving a real pointer or wheel, and a stage object advances the
 * clock from the test's thread while the animator's own task posts. Tests therefore start a
 * motion, advance until a given number of steps has arrived, then interrupt it or let it finish.
 * Recorded counts build up over a test, so later expectations include earlier motions unless the
 * record is cleared.
 */
#include "internal/adapter/platform/darwin/animator.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <vector>

#include "macshim/dispatch/clock.hpp"
#include "macshim/shimtest/shimtest.hpp"

namespace mivo::platform::darwin {
namespace {

using std::chrono::milliseconds;

// Reads the shim's clock rather than real time, which is why the tests can compare the gaps
// between steps for exact equality.
double NowMs() { return std::chrono::duration<double, std::milli>(macshim::dispatch::Now()).count(); }

// A pointer that goes where the steps send it, with the time of each step.
class FakePointer {
 public:
  struct Step {
    geom::Point point;
    double at_ms;
    MoveKind kind;
  };

  explicit FakePointer(geom::Point start) : pos_(start) {}

  // The animator's task calls in here and in Post while the test thread reads the records, so
  // access goes through mu_ and the getters return copies.
  geom::Point Position() {
    std::scoped_lock lock(mu_);
    return pos_;
  }
  // Moving pos_ along with the record lets a later motion start where the last posted step left
  // the pointer.
  void Post(geom::Point p, MoveKind kind) {
    std::scoped_lock lock(mu_);
    pos_ = p;
    steps_.push_back({p, NowMs(), kind});
  }
  // Kept apart from steps_, so a test can tell the single move of a Settle from animated steps,
  // and Count does not rise with it.
  void Jump(geom::Point p) {
    std::scoped_lock lock(mu_);
    pos_ = p;
    jumps_.push_back(p);
  }
  std::vector<Step> Steps() {
    std::scoped_lock lock(mu_);
    return steps_;
  }
  std::size_t Count() {
    std::scoped_lock lock(mu_);
    return steps_.size();
  }
  std::vector<geom::Point> Jumps() {
    std::scoped_lock lock(mu_);
    return jumps_;
  }

 private:
  std::mutex mu_;
  geom::Point pos_;
  std::vector<Step> steps_;
  std::vector<geom::Point> jumps_;
};

class CursorAnimatorTest : public ::testing::Test {
 protected:
  explicit CursorAnimatorTest(geom::Point start = {100, 100})
      : pointer_(start),
        animator_([this] { return pointer_.Position(); },
                  [this](geom::Point p, MoveKind kind) { pointer_.Post(p, kind); },
                  [this](geom::Point p) { pointer_.Jump(p); }) {}

  // The defaults of the configuration.
  void MoveTo(geom::Point target) { animator_.AnimateTo(target, 10, MoveKind{}, 200, 0.1); }
  // n counts from the start of the test, not from the latest motion.
  bool RunUntilSteps(std::size_t n) {
    return stage_.AdvanceUntil([&] { return pointer_.Count() >= n; });
  }
  // Yields one gap fewer than there are steps: ten steps give nine gaps.
  static std::vector<double> Gaps(const std::vector<FakePointer::Step>& steps) {
    std::vector<double> gaps;
    for (std::size_t i = 1; i < steps.size(); ++i) gaps.push_back(steps[i].at_ms - steps[i - 1].at_ms);
    return gaps;
  }

  // The order of these members matters: animator_ comes last, so it is destroyed first, and its
  // destructor waits for the task while the pointer and stage that task uses still exist.
  macshim::shimtest::Stage stage_;
  FakePointer pointer_;
  CursorAnimator animator_;
};

TEST_F(CursorAnimatorTest, AMoveIsEvenlySpacedStepsOnAStraightLineEndingOnTheTarget) {
  struct Case {
    int distance;
    std::size_t steps;
    double interval_ms;
  } cases[] = {
      {500, 10, 5},    // 50 ms: 0.1 ms per point
      {2000, 10, 20},  // held at the 200 ms maximum
      {3, 10, 1},      // raised to the 10 ms minimum
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.distance);
    // Each case starts where the previous one ended: x is 100, then 600, then 2600.
    const geom::Point start = pointer_.Position();
    const std::size_t before = pointer_.Count();
    const geom::Point target{start.x + c.distance, start.y};
    MoveTo(target);
    ASSERT_TRUE(RunUntilSteps(before + c.steps));
    // Waiting for the end keeps the next case from replacing a motion still under way, which would
    // change its start and step count.
    ASSERT_TRUE(animator_.Wait(ctx::Context::Background()).has_value());

    auto all = pointer_.Steps();
    const std::vector<FakePointer::Step> steps(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    ASSERT_EQ(steps.size(), c.steps);
    // For the distance 3, integer division gives offsets 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, so several
    // steps repeat a point and the tenth lands on the target.
    for (std::size_t i = 0; i < steps.size(); ++i) {
      // trunc(dx × i ÷ N + start.x)
      EXPECT_EQ(steps[i].point, (geom::Point{start.x + c.distance * static_cast<int>(i + 1) / 10, start.y}));
    }
    EXPECT_EQ(steps.back().point, target);
    EXPECT_EQ(Gaps(steps), std::vector<double>(c.steps - 1, c.interval_ms));
  }
}

TEST_F(CursorAnimatorTest, RelativeMovesAddUpFromThePreviousTarget) {
  const auto free = [](geom::Point p) { return p; };
  animator_.AnimateRelativeBy({40, 0}, free, 10, 50, MoveKind{});
  ASSERT_TRUE(RunUntilSteps(10));
  const auto steps = pointer_.Steps();
  for (std::size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(steps[i].point, (geom::Point{100 + 4 * static_cast<int>(i + 1), 100}));
  }
  EXPECT_EQ(Gaps(steps), std::vector<double>(9, 5));

  // Issued at once, the second starts from the first one's target.
  animator_.AnimateRelativeBy({40, 0}, free, 10, 50, MoveKind{});
  // The targets are 140 + 40 = 180 and then 180 + 40 = 220. Had this request started from the
  // pointer instead, the motion would fall short of 220.
  animator_.AnimateRelativeBy({40, 0}, free, 10, 50, MoveKind{});
  // Waits for a position, not a count, because how many steps the first request posts before it is
  // replaced is not fixed.
  ASSERT_TRUE(stage_.AdvanceUntil([&] { return pointer_.Position() == geom::Point{220, 100}; }));
  ASSERT_TRUE(animator_.Wait(ctx::Context::Background()).has_value());
  EXPECT_EQ(pointer_.Position(), (geom::Point{220, 100}));

  // A clamped target equal to the start moves nothing.
  const std::size_t before = pointer_.Count();
  // The raw target (220, 150) is clamped back to (220, 100), where the pointer already is.
  animator_.AnimateRelativeBy({0, 50}, [](geom::Point p) { return geom::Point{p.x, 100}; }, 10, 50, MoveKind{});
  EXPECT_TRUE(animator_.Wait(ctx::Context::Background()).has_value());
  EXPECT_EQ(pointer_.Count(), before);
}

TEST_F(CursorAnimatorTest, TheLatestRequestTakesOverFromWhereThePointerIs) {
  MoveTo({600, 100});
  ASSERT_TRUE(RunUntilSteps(3));  // at 250
  MoveTo({250, 600});
  ASSERT_TRUE(stage_.AdvanceUntil([&] { return pointer_.Position() == geom::Point{250, 600}; }));
  ASSERT_TRUE(animator_.Wait(ctx::Context::Background()).has_value());
  const auto steps = pointer_.Steps();
  // Three steps of the first motion plus ten of the second; the seven left over from the first are
  // never posted.
  ASSERT_EQ(steps.size(), 13u);
  EXPECT_EQ(steps[2].point, (geom::Point{250, 100}));
  EXPECT_EQ(steps[3].point, (geom::Point{250, 150}));  // a straight line down from there
}

TEST_F(CursorAnimatorTest, StopEndsWhereThePointerIsAndSettleJumpsToTheTarget) {
  MoveTo({600, 100});
  ASSERT_TRUE(RunUntilSteps(2));
  animator_.Stop();
  EXPECT_TRUE(animator_.Wait(ctx::Context::Background()).has_value());
  // Eight steps at 5 ms apart were left, 40 ms in all, so 100 ms is enough for any stray one to
  // show up.
  stage_.Advance(milliseconds(100));
  EXPECT_EQ(pointer_.Count(), 2u);
  EXPECT_EQ(pointer_.Position(), (geom::Point{200, 100}));
  animator_.Settle();  // nothing is under way
  EXPECT_TRUE(pointer_.Jumps().empty());

  MoveTo({200, 700});
  // Two of these three steps belong to the stopped motion, so Settle comes after the first step of
  // the new one, with nine still to go.
  ASSERT_TRUE(RunUntilSteps(3));
  animator_.Settle();
  EXPECT_EQ(pointer_.Jumps(), (std::vector<geom::Point>{{200, 700}}));
  EXPECT_TRUE(animator_.Wait(ctx::Context::Background()).has_value());
  stage_.Advance(milliseconds(100));
  EXPECT_EQ(pointer_.Count(), 3u);
}

TEST_F(CursorAnimatorTest, WaitReturnsOnceTheMotionEndsOrWithTheContextsError) {
  EXPECT_TRUE(animator_.Wait(ctx::Context::Background()).has_value());  // nothing ever started

  MoveTo({600, 100});
  auto [ended, cancel] = ctx::WithCancel(ctx::Context::Background());
  cancel();
  // The context is already cancelled while the motion still has steps left, so Wait has to answer
  // with the error instead of blocking.
  const auto early = animator_.Wait(ended);
  ASSERT_FALSE(early.has_value());
  EXPECT_TRUE(early.error().Is(derrors::ErrCanceled()));

  std::atomic<bool> returned{false};
  // Wait blocks until the motion ends, and the motion needs this thread to advance the clock, so
  // the waiting is done on another thread.
  std::thread waiter([&] {
    EXPECT_TRUE(animator_.Wait(ctx::Context::Background()).has_value());
    returned = true;
  });
  ASSERT_TRUE(RunUntilSteps(10));
  waiter.join();
  EXPECT_TRUE(returned);
  EXPECT_EQ(pointer_.Position(), (geom::Point{600, 100}));
}

TEST_F(CursorAnimatorTest, AMoveToWhereThePointerIsStillPostsEveryStep) {
  // A zero distance gives 0 ms, raised to 10 ms, hence ten steps. An absolute move is not dropped
  // here, unlike a relative one whose clamped target is its start.
  MoveTo({100, 100});
  ASSERT_TRUE(RunUntilSteps(10));
  for (const auto& s : pointer_.Steps()) EXPECT_EQ(s.point, (geom::Point{100, 100}));
}

TEST(StepPlanTest, DurationStepsAndInterval) {
  struct Case {
    double duration;
    std::int64_t steps, fallback;
    StepPlan want;
  } cases[] = {
      {50, 10, 10, {50, 10, 5}},
      {120, 20, 12, {120, 20, 6}},
      {3, 10, 10, {10, 10, 1}},       // raised to 10 ms
      {0, 0, 12, {10, 10, 1}},        // N is at most trunc(D)
      {180, 0, 12, {180, 12, 15}},    // no steps given: the fallback
      {25, 10, 10, {25, 10, 3}},      // 2.5 rounds away from zero
      {10.4, 100, 10, {10.4, 10, 1}},
      {std::nan(""), 10, 10, {10, 10, 1}},
  };
  // The interval follows from the other two values: 120 / 20 is 6, and 10.4 / 10 rounds to 1 after
  // the 100 requested steps are cut to 10. The NaN row expects the minimum duration, so NaN must
  // not get through to the result.
  for (const Case& c : cases) {
    const StepPlan got = PlanSteps(c.duration, c.steps, c.fallback);
    EXPECT_EQ(got.duration, c.want.duration) << c.duration;
    EXPECT_EQ(got.steps, c.want.steps) << c.duration;
    EXPECT_EQ(got.interval_ms, c.want.interval_ms) << c.duration;
  }
}

// --- scroll -------------------------------------------------------------------

class ScrollAnimatorTest : public ::testing::Test {
 protected:
  struct Wheel {
    std::int64_t dx, dy;
    action::Modifiers modifiers;
    double at_ms;
  };

  ScrollAnimatorTest()
      : animator_([] { return geom::Point{10, 20}; },
                  [this](geom::Point, std::int64_t dx, std::int64_t dy, action::Modifiers m) { Post(dx, dy, m); }) {}

  // The defaults of the configuration.
  static ScrollRequest Request(std::int64_t dy, action::Modifiers m = {}) {
    // At 1 ms per pixel, -120 lasts 120 ms in 20 steps 6 ms apart, while -10 lasts 10 ms and so
    // gets only 10 steps. Above 180 pixels the duration stays at 180 ms.
    return ScrollRequest{0, dy, m, 20, 180, 1.0};
  }

  // Runs on the animator's task. The wheel is recorded and announced before the wait, so a test
  // can see a step that is still held inside its post; the wait gives up mu_, leaving the record
  // readable meanwhile.
  void Post(std::int64_t dx, std::int64_t dy, action::Modifiers m) {
    std::unique_lock lock(mu_);
    wheels_.push_back({dx, dy, m, NowMs()});
    cv_.notify_all();
    cv_.wait(lock, [&] { return !hold_; });
  }
  std::vector<Wheel> Wheels() {
    std::scoped_lock lock(mu_);
    return wheels_;
  }
  std::size_t Count() { return Wheels().size(); }
  std::int64_t SumY() {
    std::int64_t sum = 0;
    for (const Wheel& w : Wheels()) sum += w.dy;
    return sum;
  }
  // Holds the next step inside its post until Release.
  void Hold() {
    std::scoped_lock lock(mu_);
    hold_ = true;
  }
  // Does not advance the clock, so it suits a scroll's first wheel.
  void WaitForPosts(std::size_t n) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return wheels_.size() >= n; });
  }
  void Release() {
    {
      std::scoped_lock lock(mu_);
      hold_ = false;
    }
    // Held posts and WaitForPosts share cv_, so all waiters are woken and each checks its own
    // condition again.
    cv_.notify_all();
  }
  // Runs the clock until n wheels were posted, then a while longer to show
  // that no more come.
  void RunUntilWheels(std::size_t n) {
    ASSERT_TRUE(stage_.AdvanceUntil([&] { return Count() >= n; }));
    // 500 ms outlasts the longest scroll of 180 ms, so the animator is also idle afterwards and
    // the next case has no unsent rest to inherit.
    stage_.Advance(milliseconds(500));
    EXPECT_EQ(Count(), n);
  }
  void Clear() {
    std::scoped_lock lock(mu_);
    wheels_.clear();
  }

  macshim::shimtest::Stage stage_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Wheel> wheels_;
  bool hold_ = false;
  // Declared last because its callback uses the mutex, condition and records above: they exist
  // before it is built and outlive it.
  ScrollAnimator animator_;
};

TEST_F(ScrollAnimatorTest, AScrollEasesOutInStepsThatAddUpToItsDistance) {
  animator_.Animate(Request(-120));
  ASSERT_TRUE(stage_.AdvanceUntil([&] { return Count() >= 20; }));
  const auto wheels = Wheels();
  ASSERT_EQ(wheels.size(), 20u);
  EXPECT_EQ(wheels.front().dy, -17);
  // The final step still posts a wheel although its rounded share is 0, so the count stays at 20.
  EXPECT_EQ(wheels.back().dy, 0);
  EXPECT_EQ(SumY(), -120);
  for (std::size_t i = 1; i < wheels.size(); ++i) {
    EXPECT_EQ(wheels[i].at_ms - wheels[i - 1].at_ms, 6) << i;
    EXPECT_LE(std::abs(wheels[i].dy), std::abs(wheels[i - 1].dy)) << i;  // easing out
    EXPECT_EQ(wheels[i].dx, 0);
  }
}

TEST_F(ScrollAnimatorTest, ASecondScrollCarriesTheUnsentRestOnlyWithTheSameModifiers) {
  struct Case {
    action::Modifiers second;
    std::int64_t total;
  } cases[] = {
      {{}, -240},              // -46 sent, then -194 more
      {action::kShift, -166},  // the unsent -74 is dropped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.total);
    Clear();
    animator_.Animate(Request(-120));
    ASSERT_TRUE(stage_.AdvanceUntil([&] { return Count() >= 3; }));
    ASSERT_EQ(SumY(), -46);
    animator_.Animate(Request(-120, c.second));
    // The merged -194 is capped at 180 ms and still takes 20 steps, so both cases end at 23 wheels
    // and only the sums differ.
    RunUntilWheels(23);  // three, then twenty of the second
    EXPECT_EQ(SumY(), c.total);
    EXPECT_EQ(Wheels().back().modifiers, c.second);
  }
}

TEST_F(ScrollAnimatorTest, RequestsWaitingInTheQueueMergeWithTheSameModifiersAndAreReplacedOtherwise) {
  struct Case {
    action::Modifiers third;
    std::int64_t total;
    std::size_t wheels;
  } cases[] = {
      // -17 sent of the first; then its rest (-103) and both waiting ones
      // (-100, -10) in twenty steps.
      {{}, -230, 21},
      // The third replaces the second, and the first's rest is dropped too;
      // -10 takes ten steps.
      {action::kCmd, -27, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.total);
    Clear();
    // Must come before the first Animate, or the task could get past its first step before the
    // other two requests are queued.
    Hold();
    animator_.Animate(Request(-120));
    WaitForPosts(1);  // the task is inside its first step
    animator_.Animate(Request(-100));
    // The task is still blocked in its post, so this request meets the second one in the queue,
    // not a motion already using it.
    animator_.Animate(Request(-10, c.third));
    Release();
    RunUntilWheels(c.wheels);
    EXPECT_EQ(SumY(), c.total);
  }
}

TEST_F(ScrollAnimatorTest, NothingIsPostedForAZeroScrollOrAfterStop) {
  // Had the empty scroll posted anything, a wheel would carry Shift.
  animator_.Animate(Request(0, action::kShift));
  animator_.Animate(Request(-120));
  RunUntilWheels(20);
  for (const Wheel& w : Wheels()) EXPECT_EQ(w.modifiers, action::Modifiers{});

  Clear();
  animator_.Animate(Request(-120));
  ASSERT_TRUE(stage_.AdvanceUntil([&] { return Count() >= 2; }));
  animator_.Stop();
  // Stop alone lets a step being posted go out; after Join the task has ended and the count can be
  // compared.
  animator_.Join();
  stage_.Advance(milliseconds(500));
  EXPECT_EQ(Count(), 2u);

  // The next request starts a new task.
  animator_.Animate(Request(-120));
  // Two wheels from the stopped scroll plus twenty from the new one.
  RunUntilWheels(22);
}

}  // namespace
}  // namespace mivo::platform::darwin
