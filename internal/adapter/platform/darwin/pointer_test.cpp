/*
 * Runs the pointer functions against a simulated desktop and compares the events it records, as
 * text, with the expected lists. The stage has its own clock, so pauses are checked as exact sums
 * and motions are driven by advancing time until a given number of events has been posted. Covered
 * are clicks, drags, relative and settled motions, the fallback without a task, magnifier panning
 * and modifier flags.
 */
#include "internal/adapter/platform/darwin/pointer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string_view>

#include "internal/adapter/platform/darwin/screens.hpp"
#include "internal/adapter/platform/darwin/slots.hpp"
#include "internal/syncutil/nothreads_testing.hpp"
#include "macshim/desktop/desktop.hpp"
#include "macshim/shimtest/shimtest.hpp"

namespace mivo::platform::darwin {
namespace {

using action::MouseButton;
using macshim::desktop::State;
using std::chrono::milliseconds;
using Events = std::vector<std::string>;

// The primary screen is magnified twice around its centre.
constexpr std::string_view kDesktop = R"({
  "screens": [{"name": "Main", "frame": [0, 0, 1440, 900], "zoom": {"factor": 2, "center": [720, 450]}},
              {"name": "Side", "frame": [1440, 0, 1920, 1080]}],
  "zoom": {"enabled": true},
  "pointer": [700, 400]})";

// The tracker, animators and click state belong to the process, so they are reset both before and
// after each test. The stage is a member and outlives the destructor's body, which lets the
// animator tasks be joined while the desktop still exists.
class PointerTest : public ::testing::Test {
 protected:
  PointerTest() : stage_(kDesktop) { ResetPointerForTesting(); }
  ~PointerTest() override {
    SetAnimationSource(nullptr);
    ResetPointerForTesting();
  }

  // Returns the events posted since the previous call and moves the mark forward. Posted() ignores
  // that mark and counts from the start of the test.
  Events Take() {
    Events all = stage_.PointerEvents();
    Events fresh(all.begin() + static_cast<std::ptrdiff_t>(seen_), all.end());
    seen_ = all.size();
    return fresh;
  }
  void SmoothCursor() {
    SetAnimationSource([] {
      loader::AnimationSettings s;
      // The 10 is the step count: a complete relative motion posts ten events.
      s.cursor = {true, 10, 200, 0.1, 50};
      return std::optional(s);
    });
  }
  geom::Point Pointer() { return CursorPosition(); }
  std::size_t Posted() { return stage_.PointerEvents().size(); }
  std::int64_t NowMs() {
    return std::chrono::duration_cast<milliseconds>(stage_.clock().Now()).count();
  }

  macshim::shimtest::Stage stage_;
  std::size_t seen_ = 0;
};

TEST_F(PointerTest, AClickCanBringThePointerBack) {
  ASSERT_TRUE(LeftClickAtPoint({100, 200}, true, {}).has_value());
  ASSERT_TRUE(RightClickAtPoint({100, 200}, true, action::kAlt).has_value());
  EXPECT_EQ(Take(), (Events{"mouseMoved 100,200", "leftMouseDown 100,200 click=1", "leftMouseUp 100,200 click=1",
                            "mouseMoved 700,400", "mouseMoved 100,200", "rightMouseDown 100,200 click=1 +alt",
                            "rightMouseUp 100,200 click=1 +alt", "mouseMoved 700,400"}));
  // Each click pauses 10 ms after its move, 8 before the release, 50 after it and 10 after the way
  // back: 78 ms, so 156 for both.
  EXPECT_EQ(NowMs(), 2 * (10 + 8 + 50 + 10));
}

TEST_F(PointerTest, MovesArePlainOrDragsOfTheFirstHeldButton) {
  PostMouseMove({10, 10});
  EXPECT_EQ(NowMs(), 0);  // no pause
  // Middle is pressed before right, yet the drag below is a right one: held buttons are ordered
  // left, right, middle, not by time of press.
  ASSERT_TRUE(MouseDownAtPoint({10, 10}, MouseButton::kMiddle, {}).has_value());
  ASSERT_TRUE(MouseDownAtPoint({10, 10}, MouseButton::kRight, {}).has_value());
  EXPECT_EQ(DragEventType(), (MoveKind{kMivoEventRightMouseDragged, kMivoMouseButtonRight}));
  Take();
  PostMouseMove({20, 20});
  SmoothCursor();
  MoveMouse({30, 30}, true);  // instant: one event and a 10 ms pause
  EXPECT_EQ(Take(), (Events{"rightMouseDragged 20,20", "rightMouseDragged 30,30"}));
  EnsureMouseUp();
  EXPECT_EQ(Take(), (Events{"rightMouseUp 30,30 click=1", "otherMouseUp 30,30 click=1"}));
  EXPECT_EQ(DragEventType(), MoveKind{});
}

TEST_F(PointerTest, RelativeMovesAnimateWithinTheActiveScreen) {
  EXPECT_FALSE(MoveMouseRelativeSmooth({40, 0}));  // no motion settings: the caller moves
  EXPECT_TRUE(Take().empty());

  SmoothCursor();
  ASSERT_TRUE(MoveMouseRelativeSmooth({40, -10}));
  ASSERT_TRUE(stage_.AdvanceUntil([&] { return Posted() == 10; }));
  ASSERT_TRUE(WaitForCursorIdle(ctx::Context::Background()).has_value());
  // From the start at (700, 400), the delta (40, -10) leads to (740, 390).
  EXPECT_EQ(Pointer(), (geom::Point{740, 390}));
  // Held inside the screen under the pointer, one point short of its edges.
  ASSERT_TRUE(MoveMouseRelativeSmooth({5000, 5000}));
  // The count includes the ten events of the first motion, so 20 means the second one is complete.
  // Its raw target (5740, 5390) is cut to the last point of the main screen.
  ASSERT_TRUE(stage_.AdvanceUntil([&] { return Posted() == 20; }));
  EXPECT_EQ(Pointer(), (geom::Point{1439, 899}));
  const Events moves = Take();
  // One tenth of (40, -10) from the start: the steps are evenly spaced.
  EXPECT_EQ(moves[0], "mouseMoved 704,399");
  EXPECT_EQ(moves[19], "mouseMoved 1439,899");
}

// A motion whose task cannot be started is no motion: the pointer moves at
// once, and a relative move is left to the caller.
TEST_F(PointerTest, WithoutATaskForTheMotionThePointerMovesAtOnce) {
  SmoothCursor();
  // In force until the end of the test, so neither of the two moves below can start a task.
  syncutil::NoNewThreads none;
  MoveMouse({300, 300}, false);
  EXPECT_EQ(Take(), (Events{"mouseMoved 300,300"}));
  EXPECT_FALSE(MoveMouseRelativeSmooth({40, 0}));
  EXPECT_TRUE(Take().empty());
}

TEST_F(PointerTest, SettlingJumpsToTheTargetAndClicksStopTheMotion) {
  SmoothCursor();
  MoveMouse({1200, 400}, false);
  // Three of the steps are out, which leaves the motion well short of its target.
  ASSERT_TRUE(stage_.AdvanceUntil([&] { return Posted() == 3; }));
  Take();
  SettleCursor();
  ASSERT_TRUE(WaitForCursorIdle(ctx::Context::Background()).has_value());
  // A single event covers the rest of the way; the skipped steps are not posted.
  EXPECT_EQ(Take(), (Events{"mouseMoved 1200,400"}));

  MoveMouse({700, 400}, false);
  // Three steps and the settling move make four events so far, so six means the second motion is
  // two steps in.
  ASSERT_TRUE(stage_.AdvanceUntil([&] { return Posted() == 6; }));
  Take();
  // The click's own move takes the pointer to the click point; no step of
  // the motion follows.
  ASSERT_TRUE(LeftClickAtPoint({5, 5}, false, {}).has_value());
  // Gives further steps time to appear, had the motion survived the click.
  stage_.Advance(milliseconds(200));
  EXPECT_EQ(Take(), (Events{"mouseMoved 5,5", "leftMouseDown 5,5 click=1", "leftMouseUp 5,5 click=1"}));
  ASSERT_TRUE(WaitForCursorIdle(ctx::Context::Background()).has_value());
}

TEST_F(PointerTest, MouseEventsPanTheMagnifiedViewportButScrollsDoNot) {
  const auto center = [&] {
    return stage_.desktop().Read([](const State& s) { return s.screens.front().zoom_center; });
  };
  ASSERT_TRUE(ScrollAtCursor(0, -5, {}).has_value());
  MoveMouse({1100, 450}, false);
  // At factor 2 the view is 720 by 450 points and spans x from 360 to 1080. The point 1100 lies
  // beyond it, so the centre moves to 748, which puts the right edge at 1108, 8 points past the
  // pointer.
  EXPECT_EQ(center(), (macshim::desktop::Point{748, 450}));
  ASSERT_TRUE(LeftClickAtPoint({1439, 10}, false, {}).has_value());  // 10 + 217
  // Across, 1439 + 8 - 360 would be 1087, but the view must stay on the screen, so the centre
  // stops at 1440 - 360 = 1080.
  EXPECT_EQ(center(), (macshim::desktop::Point{1080, 227}));
  // One pan for the move and one for the click: its press and release fall on a point its own move
  // has already brought into view.
  EXPECT_EQ(stage_.desktop().Log("zoom").size(), 2u);

  // Now outside the view, which spans x from 720 to 1440 and y from 2 to 452, so a mouse event
  // here would pan it.
  stage_.desktop().Write([](State& s) { s.pointer = {0, 890}; });
  ASSERT_TRUE(ScrollAtCursor(0, -5, {}).has_value());
  EXPECT_EQ(center(), (macshim::desktop::Point{1080, 227}));
}

TEST(EventFlagsTest, EachModifierHasItsFlagAndNothingElse) {
  EXPECT_EQ(EventFlags({}), 0u);
  EXPECT_EQ(EventFlags(action::kCmd), kMivoEventFlagMaskCommand);
  EXPECT_EQ(EventFlags(action::kShift | action::kCtrl), kMivoEventFlagMaskShift | kMivoEventFlagMaskControl);
  // Sets bits beyond the four modifiers as well; they must leave no trace in the flags.
  EXPECT_EQ(EventFlags(action::Modifiers{0xFF}), kMivoEventFlagMaskCommand | kMivoEventFlagMaskShift |
                                                     kMivoEventFlagMaskAlternate | kMivoEventFlagMaskControl);
}

}  // namespace
}  // namespace mivo::platform::darwin
