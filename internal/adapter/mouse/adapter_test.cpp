/*
 * Drives the mouse adapter against a simulated desktop and compares the exact event sequences it
 * posts. The fixture puts an adapter on a stage with its own clock; the tests send actions through
 * Do and Scroll, then read the outcome with Take as short texts or with EventLog as records with
 * fields and times. Held buttons and click counts live in process-wide pointer state, so the
 * fixture resets that state around each test. Time moves when a test advances the stage or a click
 * runs its pauses, so click counts and animation steps can be checked to the millisecond.
 */
#include "internal/adapter/mouse/adapter.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <numeric>
#include <string_view>

#include "internal/adapter/platform/darwin/pointer.hpp"
#include "internal/adapter/platform/darwin/slots.hpp"
#include "macshim/desktop/desktop.hpp"
#include "macshim/shimtest/shimtest.hpp"

namespace mivo::mouse {
namespace {

namespace darwin = platform::darwin;
using action::Modifiers;
using action::Type;
using geom::Point;
using macshim::desktop::State;
using std::chrono::milliseconds;
using Events = std::vector<std::string>;

// The pointer starts at (700, 400) on the main screen. The animation tests build on this point:
// the smooth move starts from it and the smooth scroll is posted at it.
constexpr std::string_view kDesktop = R"({
  "screens": [{"name": "Main", "frame": [0, 0, 1440, 900]}, {"name": "Side", "frame": [1440, 0, 1920, 1080]}],
  "pointer": [700, 400]})";

class MouseAdapterTest : public ::testing::Test {
 protected:
  // The stage is built before the body runs, so the adapter meets the simulated desktop from its
  // first call. The reset drops button and click state left by an earlier test in the same
  // process, which could turn a first click into a second one.
  MouseAdapterTest() : stage_(kDesktop) {
    darwin::ResetPointerForTesting();
    log_ = std::make_shared<logging::Capture>();
    adapter_ = NewAdapter(log_);
  }
  // The adapter goes first: its destructor releases held buttons and needs the stage and the
  // pointer state in place. stage_ is the first member, so it is destroyed last.
  ~MouseAdapterTest() override {
    adapter_.reset();
    darwin::SetAnimationSource(nullptr);
    darwin::ResetPointerForTesting();
  }

  derrors::Status Do(Type type, Point p, Modifiers m = {}) {
    return adapter_->PerformActionAtPoint(ctx::Context::Background(), type, p, m);
  }
  derrors::Status Scroll(int dx, int dy, Modifiers m = {}) {
    return adapter_->Scroll(ctx::Context::Background(), dx, dy, m);
  }
  // The events posted since the last call.
  Events Take() {
    // PointerEvents gives the whole history, so the slice starts at seen_, which then moves to the
    // end. Tests also call Take and drop the result, to leave setup events out of the next
    // comparison.
    Events all = stage_.PointerEvents();
    Events fresh(all.begin() + static_cast<std::ptrdiff_t>(seen_), all.end());
    seen_ = all.size();
    return fresh;
  }
  // The whole event history of the test; Take does not shorten it, so indexes count from the first
  // event posted.
  std::vector<macshim::desktop::LogEntry> EventLog() { return stage_.desktop().Log("event"); }
  // Installs animation settings for the whole process, with separate switches for pointer moves
  // and scrolls. The fixture's destructor removes them.
  void Smooth(bool cursor, bool scroll) {
    darwin::SetAnimationSource([cursor, scroll] {
      loader::AnimationSettings s;
      s.cursor = {cursor, 10, 200, 0.1, 50};
      s.scroll = {scroll, 20, 180, 1.0};
      return std::optional(s);
    });
  }
  // A bit set: left is 1 and right is 2, so both held read as 3.
  unsigned PressedButtons() {
    return stage_.desktop().Read([](const State& s) { return s.pressed_buttons; });
  }
  macshim::desktop::Point Pointer() {
    return stage_.desktop().Read([](const State& s) { return s.pointer; });
  }

  macshim::shimtest::Stage stage_;
  std::shared_ptr<logging::Capture> log_;
  std::shared_ptr<Adapter> adapter_;
  // Length of the event history at the last Take, and so the index of the first event not yet
  // returned.
  std::size_t seen_ = 0;
};

// A left click continues the count when it comes less than 500 ms after the previous left click
// and less than 5 points from it. Both limits are exclusive, and the cases below sit on either
// side of them.
TEST_F(MouseAdapterTest, LeftClicksAreCountedByTimeAndDistance) {
  ASSERT_TRUE(Do(Type::kLeftClick, {100, 200}).has_value());
  EXPECT_EQ(Take(), (Events{"mouseMoved 100,200", "leftMouseDown 100,200 click=1", "leftMouseUp 100,200 click=1"}));
  EXPECT_EQ(Pointer(), (macshim::desktop::Point{100, 200}));

  // A click holds its task 68 ms; `after` is the time from the end of the
  // previous action.
  struct Case {
    Type type;
    Point at;
    int after_ms;
    std::int64_t want;  // the click state of the press and release
  } cases[] = {
      {Type::kLeftClick, {100, 200}, 32, 2},   // 100 ms after the first
      {Type::kLeftClick, {102, 203}, 0, 3},    // within 5 points
      {Type::kRightClick, {100, 200}, 0, 1},   // not counted, and resets nothing
      {Type::kLeftClick, {100, 200}, 0, 4},    // 136 ms after the last left click
      {Type::kLeftClick, {105, 200}, 0, 1},    // 5 points away
      {Type::kLeftClick, {105, 200}, 432, 1},  // 500 ms later
      {Type::kLeftClick, {105, 200}, 431, 2},  // 499 ms later
  };
  for (const Case& c : cases) {
    // The 68 ms of the previous click add to this wait: 432 + 68 = 500 ms starts a new count, 431
    // + 68 = 499 ms gives a double click.
    stage_.Advance(milliseconds(c.after_ms));
    ASSERT_TRUE(Do(c.type, c.at).has_value());
    const Events got = Take();
    // Move, press and release; the press is got[1].
    ASSERT_EQ(got.size(), 3u);
    const std::string down = c.type == Type::kLeftClick ? "leftMouseDown" : "rightMouseDown";
    EXPECT_EQ(got[1], down + " " + std::to_string(c.at.x) + "," + std::to_string(c.at.y) +
                          " click=" + std::to_string(c.want));
  }
  // Each click logs a move, a press and a release, so entries 1 and 4 are the first two presses.
  // They lie 68 + 32 = 100 ms apart.
  const auto log = EventLog();
  EXPECT_EQ(log[1].Int("click_state"), 1);  // what an application reads off the record
  EXPECT_EQ(log[4].Int("click_state"), 2);
  EXPECT_EQ(log[4].time_ms - log[1].time_ms, 100);
}

TEST_F(MouseAdapterTest, ADragEndsWithAReleaseAtTheClickPoint) {
  ASSERT_TRUE(Do(Type::kLeftMouseDown, {100, 100}).has_value());
  EXPECT_EQ(PressedButtons(), 1u);
  ASSERT_TRUE(Do(Type::kMoveMouse, {300, 250}).has_value());
  ASSERT_TRUE(Do(Type::kLeftClick, {300, 250}).has_value());
  // The move with the button held becomes a drag, and the click adds a move and a release but no
  // second press.
  EXPECT_EQ(Take(), (Events{"mouseMoved 100,100", "leftMouseDown 100,100 click=1", "leftMouseDragged 300,250",
                            "mouseMoved 300,250", "leftMouseUp 300,250 click=1"}));
  EXPECT_EQ(PressedButtons(), 0u);
  EXPECT_FALSE(darwin::IsMouseButtonDown(action::MouseButton::kLeft));

  // A plain move again, which shows that no drag state is left behind.
  ASSERT_TRUE(Do(Type::kMoveMouse, {310, 250}).has_value());
  EXPECT_EQ(Take(), (Events{"mouseMoved 310,250"}));
}

// The toggle chooses by the held state: the first call finds the middle button up and presses it,
// the second finds it down and releases it.
TEST_F(MouseAdapterTest, TogglesPressThenRelease) {
  ASSERT_TRUE(Do(Type::kMiddleMouseToggle, {5, 6}).has_value());
  ASSERT_TRUE(Do(Type::kMiddleMouseToggle, {5, 6}).has_value());
  EXPECT_EQ(Take(), (Events{"mouseMoved 5,6", "otherMouseDown 5,6 click=1", "mouseMoved 5,6", "otherMouseUp 5,6 click=1"}));
}

TEST_F(MouseAdapterTest, HeldButtonsAreReleasedAtThePointerBeforeScrollsAndOtherClicks) {
  ASSERT_TRUE(Do(Type::kRightMouseDown, {10, 10}, action::kCmd).has_value());
  ASSERT_TRUE(Do(Type::kLeftMouseDown, {20, 20}).has_value());
  EXPECT_EQ(PressedButtons(), 3u);
  Take();
  ASSERT_TRUE(Scroll(0, -30, action::kShift).has_value());
  // Both releases happen where the pointer is now, (20, 20), not where the right button went down.
  // Left comes first although right was pressed first, and the right release does not carry the
  // Cmd of its press.
  EXPECT_EQ(Take(), (Events{"leftMouseUp 20,20 click=1", "rightMouseUp 20,20 click=1",
                            "scrollWheel 20,20 dx=0 dy=-30 +shift"}));

  ASSERT_TRUE(Do(Type::kLeftMouseDown, {20, 20}).has_value());
  Take();
  ASSERT_TRUE(Do(Type::kRightClick, {50, 60}, action::kCmd).has_value());
  // The left button is released at the old position before the pointer moves to (50, 60); in the
  // other order the held button would be dragged there.
  EXPECT_EQ(Take(), (Events{"leftMouseUp 20,20 click=1", "mouseMoved 50,60", "rightMouseDown 50,60 click=1 +cmd",
                            "rightMouseUp 50,60 click=1 +cmd"}));
  EXPECT_EQ(PressedButtons(), 0u);
}

TEST_F(MouseAdapterTest, ButtonEventsCarryExactlyTheRequestedModifiersAndMovesNone) {
  const Modifiers all = action::kCmd | action::kShift | action::kAlt | action::kCtrl;
  struct Case {
    Type type;
    Modifiers modifiers;
    Events want;
  } cases[] = {
      {Type::kLeftClick, action::kCmd | action::kShift,
       {"mouseMoved 1,2", "leftMouseDown 1,2 click=1 +cmd +shift", "leftMouseUp 1,2 click=1 +cmd +shift"}},
      {Type::kMiddleClick, action::kAlt | action::kCtrl,
       {"mouseMoved 1,2", "otherMouseDown 1,2 click=1 +alt +ctrl", "otherMouseUp 1,2 click=1 +alt +ctrl"}},
      {Type::kRightMouseDown, all, {"mouseMoved 1,2", "rightMouseDown 1,2 click=1 +cmd +shift +alt +ctrl"}},
      {Type::kRightMouseUp, action::kCtrl, {"mouseMoved 1,2", "rightMouseUp 1,2 click=1 +ctrl"}},
      {Type::kMoveMouseRelative, all, {"mouseMoved 1,2"}},
  };
  // The cases share one adapter, so their order counts: the right press is followed by its release
  // before the relative move, which would otherwise run with a button held.
  for (const Case& c : cases) {
    stage_.Advance(milliseconds(1000));  // no double clicks
    ASSERT_TRUE(Do(c.type, {1, 2}, c.modifiers).has_value());
    EXPECT_EQ(Take(), c.want) << action::String(c.type);
  }
  // The first entry belongs to the first case, the left click with Cmd and Shift.
  const auto entries = log_->Entries();
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.front().logger, "mouse");
  EXPECT_EQ(entries.front().message, "Performing action at point");
  EXPECT_EQ(entries.front().FieldText("action"), "left_click");
  EXPECT_EQ(entries.front().FieldText("modifiers"), "Cmd+Shift");
}

TEST_F(MouseAdapterTest, ScrollAndUnknownTypesAreRefusedAndPostNothing) {
  const auto scroll = Do(Type::kScroll, {1, 2});
  ASSERT_FALSE(scroll.has_value());
  EXPECT_EQ(scroll.error().Text(),
            "[ACTION_FAILED] failed to perform action at point: [INVALID_INPUT] scroll actions should use Scroll "
            "method: scroll");
  // 99 is not a named action type; it has to come back as an error, not fall through to some
  // operation.
  const auto unknown = Do(static_cast<Type>(99), {1, 2});
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().Text(),
            "[ACTION_FAILED] failed to perform action at point: [INVALID_INPUT] unsupported action type: unknown");
  EXPECT_TRUE(Take().empty());
}

TEST_F(MouseAdapterTest, AnEndedContextStopsActionsAndReleasesButNotScrolls) {
  ASSERT_TRUE(Do(Type::kLeftMouseDown, {10, 10}).has_value());
  Take();
  auto [ended, cancel] = ctx::WithCancel(ctx::Context::Background());
  cancel();
  for (const auto& s : {adapter_->PerformActionAtPoint(ended, Type::kLeftClick, {1, 1}, {}),
                        adapter_->ReleaseHeldButtons(ended)}) {
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error().Text(), "[CONTEXT_CANCELED] operation canceled: context canceled");
  }
  // The refused calls also leave the left button held, which gives the scroll below something to
  // release.
  EXPECT_TRUE(Take().empty());
  EXPECT_TRUE(darwin::IsMouseButtonDown(action::MouseButton::kLeft));

  // A scroll with zero deltas still posts its wheel event. Afterwards nothing is held, so the
  // release succeeds without posting.
  ASSERT_TRUE(adapter_->Scroll(ended, 0, 0, {}).has_value());
  EXPECT_EQ(Take(), (Events{"leftMouseUp 10,10 click=1", "scrollWheel 10,10 dx=0 dy=0"}));
  ASSERT_TRUE(adapter_->ReleaseHeldButtons(ctx::Context::Background()).has_value());
  EXPECT_TRUE(Take().empty());
}

TEST_F(MouseAdapterTest, EventsThatCannotBeMadeFailWithTheOperationAndThePoint) {
  stage_.desktop().Write([](State& s) { s.fail_events = true; });
  const auto click = Do(Type::kLeftClick, {10, 20});
  ASSERT_FALSE(click.has_value());
  EXPECT_EQ(click.error().Text(),
            "[ACTION_FAILED] failed to perform action at point: [ACTION_FAILED] failed to perform action: "
            "[ACTION_FAILED] failed to perform left-click at position (10, 20)");

  const auto down = Do(Type::kRightMouseDown, {10, 20});
  ASSERT_FALSE(down.has_value());
  // Two Cause steps pass the two general wrappers and reach the error that names the operation and
  // the point.
  EXPECT_EQ(derrors::Message(down.error().Cause()->Cause()), "failed to perform right-mouse-down at position (10, 20)");
  EXPECT_FALSE(darwin::IsMouseButtonDown(action::MouseButton::kRight));  // a failed press holds nothing

  const auto scroll = Scroll(3, -5);
  ASSERT_FALSE(scroll.has_value());
  EXPECT_EQ(scroll.error().Text(),
            "[ACTION_FAILED] failed to scroll: [ACTION_FAILED] failed to scroll at cursor with delta (3, -5)");
  EXPECT_TRUE(Take().empty());

  // A release that fails leaves the button held.
  stage_.desktop().Write([](State& s) { s.fail_events = false; });
  ASSERT_TRUE(Do(Type::kLeftMouseDown, {10, 20}).has_value());
  stage_.desktop().Write([](State& s) { s.fail_events = true; });
  const auto up = Do(Type::kLeftMouseUp, {10, 20});
  ASSERT_FALSE(up.has_value());
  EXPECT_EQ(derrors::Message(up.error().Cause()->Cause()), "failed to perform left-mouse-up at position (10, 20)");
  EXPECT_TRUE(darwin::IsMouseButtonDown(action::MouseButton::kLeft));
  // Events work again before teardown, so the adapter's destructor can post the release of the
  // left button that is still held.
  stage_.desktop().Write([](State& s) { s.fail_events = false; });
}

TEST_F(MouseAdapterTest, TearingTheAdapterDownReleasesHeldButtons) {
  ASSERT_TRUE(Do(Type::kLeftMouseDown, {10, 10}).has_value());
  ASSERT_TRUE(Do(Type::kMiddleMouseDown, {30, 40}).has_value());
  Take();
  adapter_.reset();
  // Both buttons come up at (30, 40), where the last press left the pointer. Take still works
  // because it reads the stage, not the adapter.
  EXPECT_EQ(Take(), (Events{"leftMouseUp 30,40 click=1", "otherMouseUp 30,40 click=1"}));
  EXPECT_EQ(PressedButtons(), 0u);
}

TEST_F(MouseAdapterTest, SmoothMovesAreTrainsOfEventsFiveMillisecondsApart) {
  Smooth(true, false);
  const auto before = stage_.clock().Now();
  // The call only starts the train. The way from x = 700 to 1200 is split into ten equal steps of
  // 50, so the events land on 750, 800 and so on up to 1200.
  ASSERT_TRUE(Do(Type::kMoveMouse, {1200, 400}).has_value());
  EXPECT_EQ(stage_.clock().Now(), before);  // answered at once
  ASSERT_TRUE(stage_.AdvanceUntil([&] { return EventLog().size() == 10; }));
  EXPECT_EQ(Pointer(), (macshim::desktop::Point{1200, 400}));
  const auto log = EventLog();
  ASSERT_EQ(log.size(), 10u);
  for (std::size_t i = 0; i < log.size(); ++i) {
    EXPECT_EQ(log[i].Text("type"), "mouseMoved");
    EXPECT_EQ(log[i].event->location.x, 750 + 50 * static_cast<double>(i));
    if (i > 0) {
      EXPECT_EQ(log[i].time_ms - log[i - 1].time_ms, 5);
    }
  }
  // The first train has to be over before the press, or its events could mix with those of the
  // drag.
  ASSERT_TRUE(darwin::WaitForCursorIdle(ctx::Context::Background()).has_value());

  // While a button is held the train is a drag.
  ASSERT_TRUE(Do(Type::kLeftMouseDown, {1200, 400}).has_value());
  Take();
  ASSERT_TRUE(Do(Type::kMoveMouse, {1200, 450}).has_value());
  // seen_ still marks the end of the press, so this waits for ten new events. 50 points in ten
  // steps give 5 each, the first at y = 405.
  ASSERT_TRUE(stage_.AdvanceUntil([&] { return stage_.PointerEvents().size() == seen_ + 10; }));
  const Events drag = Take();
  ASSERT_EQ(drag.size(), 10u);
  EXPECT_EQ(drag.front(), "leftMouseDragged 1200,405");
  EXPECT_EQ(drag.back(), "leftMouseDragged 1200,450");
}

// An even split of -120 over twenty events would be -6 each. Here the first is -17 and the last 0,
// and the whole-number steps must still add up to exactly -120.
TEST_F(MouseAdapterTest, SmoothScrollsEaseOutAtThePointer) {
  Smooth(false, true);
  ASSERT_TRUE(Scroll(0, -120).has_value());
  ASSERT_TRUE(stage_.AdvanceUntil([&] { return EventLog().size() >= 20; }));
  const auto log = EventLog();
  ASSERT_EQ(log.size(), 20u);
  EXPECT_EQ(Take().front(), "scrollWheel 700,400 dx=0 dy=-17");
  std::int64_t sum = 0;
  for (std::size_t i = 0; i < log.size(); ++i) {
    sum += log[i].Int("dy");
    if (i > 0) {
      EXPECT_EQ(log[i].time_ms - log[i - 1].time_ms, 6);
    }
  }
  EXPECT_EQ(sum, -120);
  EXPECT_EQ(log.back().Int("dy"), 0);

  // Off again: one wheel event, even an empty one.
  Smooth(false, false);
  ASSERT_TRUE(Scroll(0, 0).has_value());
  EXPECT_EQ(Take(), (Events{"scrollWheel 700,400 dx=0 dy=0"}));
}

}  // namespace
}  // namespace mivo::mouse
