/*
 * Exercises modifier latching through the handler's key entry point on a fake clock, so holds and
 * the debounce are timed exactly. The fixture starts a grid mode and feeds it synthetic modifier
 * down and up keys. Tests then move the clock, wait for the timer tasks and compare the latched
 * set, the published events, the posts to the event tap and the keys that reached the mode. Log
 * lines show which branch handled a release. Reading the events drains them, while the recorded
 * posts add up over a test.
 */
#include <chrono>
#include <string>
#include <vector>

#include "internal/app/modes/handler_testing.hpp"

namespace mivo::modes {
namespace {

using namespace std::chrono_literals;
using testing::HandlerTest;
using testing::ModeId;
using Lines = std::vector<std::string>;

// Grid mode with sticky modifiers switched on once it runs (so no indicator
// polling task shares the fake clock with the debounce timers).
class StickyTest : public HandlerTest {
 protected:
  void SetUp() override {
    config->hotkeys.bindings.clear();
    Build();
    handler->ActivateMode(Act(ModeId::kGrid));
    config->sticky_modifiers.enabled = true;
    config->sticky_modifiers.tap_max_duration = 300;
    Events();
    fakes.recorder->Clear();
  }

  void Press(const std::string& key) { handler->HandleKeyPress(key); }
  void Down(const std::string& m) { Press("__modifier_" + m + "_down"); }
  void Up(const std::string& m) { Press("__modifier_" + m + "_up"); }
  // The clock moves between press and release, so held is exactly the duration checked against
  // tap_max_duration. The default of 10 ms is well inside the fixture's 300 ms.
  void Tap(const std::string& m, std::chrono::milliseconds held = 10ms) {
    Down(m);
    clock->Advance(held);
    Up(m);
  }
  // Lets the pending debounce timers fire and finish.
  void Debounce() {
    clock->Advance(50ms);
    S().tasks.Wait();
  }
  // Modifier events the tap was asked to post.
  Lines Posts() {
    Lines out;
    for (const auto& c : fakes.event_tap->Calls()) {
      if (c.op == "PostModifierEvent") out.push_back(c.args[0] + (c.args[1] == "true" ? " down" : " up"));
    }
    return out;
  }
};

TEST_F(StickyTest, TapLatchesAfterTheDebounceAndASecondTapUnlatches) {
  Tap("cmd");
  clock->Advance(49ms);
  EXPECT_TRUE(handler->StickyModifiers().Empty());  // not before 50 ms
  clock->Advance(1ms);
  S().tasks.Wait();
  EXPECT_EQ(handler->StickyModifiers(), action::kCmd);
  EXPECT_EQ(Events(), Lines{"sticky_modifiers {cmd}"});
  EXPECT_EQ(Posts(), Lines{"cmd down"});

  clock->Advance(200ms);
  Tap("cmd");
  Debounce();
  EXPECT_TRUE(handler->StickyModifiers().Empty());
  EXPECT_EQ(Events(), Lines{"sticky_modifiers {}"});
  EXPECT_EQ(Posts(), (Lines{"cmd down", "cmd up"}));
  EXPECT_TRUE(grid_mode->keys.empty());  // modifier events never reach the mode
}

// The chord key has already cleared the pending press, so the release ends in the branch for an
// unmatched release, as the log count confirms.
TEST_F(StickyTest, AModifierUsedInAChordDoesNotToggle) {
  Down("cmd");
  Press("Cmd+c");
  Up("cmd");
  Debounce();
  EXPECT_TRUE(handler->StickyModifiers().Empty());
  EXPECT_EQ(grid_mode->keys, Lines{"Cmd+c"});
  EXPECT_EQ(Logged("Modifier key up ignored (no matching pending down)"), 1u);
}

TEST_F(StickyTest, HoldLimit) {
  // Each case holds shift for 400 ms. A limit of 300 rejects it, 500 allows it, and 0 and -1
  // switch the limit off.
  struct Case {
    std::int64_t max_ms;
    bool toggles;
  } cases[] = {{300, false}, {0, true}, {-1, true}, {500, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.max_ms);
    config->sticky_modifiers.tap_max_duration = c.max_ms;
    log->Clear();
    Tap("shift", 400ms);
    Debounce();
    EXPECT_EQ(handler->StickyModifiers().Has(action::kShift), c.toggles);
    EXPECT_EQ(Logged("Modifier tap rejected (held too long)"), c.toggles ? 0u : 1u);
    // Without this reset, the case for -1 would unlatch the shift latched by the case for 0, and
    // the check would fail.
    S().modifier_state->Reset();
  }
}

// The first release at 10 ms sets a timer for 60 ms. The second press at 30 ms stops it, and the
// release at 40 ms sets one for 90 ms. If both fired, alt would be latched and unlatched again.
TEST_F(StickyTest, TwoQuickTapsToggleOnce) {
  Tap("alt");
  clock->Advance(20ms);
  Tap("alt");  // stops the first tap's timer
  Debounce();
  EXPECT_EQ(handler->StickyModifiers(), action::kAlt);
  EXPECT_EQ(Events(), Lines{"sticky_modifiers {alt}"});
}

TEST_F(StickyTest, AnOrdinaryKeyCancelsAPendingTap) {
  Tap("ctrl");
  // Waits until the debounce timer is sleeping on the fake clock, so the key really arrives while
  // a toggle is pending.
  ASSERT_TRUE(clock->BlockUntilSleepers(1));
  Press("a");
  EXPECT_EQ(Logged("Modifier tap canceled"), 1u);
  Debounce();
  EXPECT_TRUE(handler->StickyModifiers().Empty());
  EXPECT_EQ(grid_mode->keys, Lines{"a"});
}

TEST_F(StickyTest, ModifiersOfAModeOpeningHotkeyAreSuppressed) {
  handler->SuppressModifiersForHotkey(action::kCmd | action::kShift);
  Up("cmd");
  EXPECT_EQ(Logged("Modifier key up ignored (suppressed activation modifier)"), 1u);
  Debounce();
  EXPECT_TRUE(handler->StickyModifiers().Empty());

  // Shift, still suppressed, pressed again: its release is a tap.
  Down("shift");
  Up("shift");
  EXPECT_EQ(Logged("Modifier key up (fresh press while suppressed, treating as tap)"), 1u);
  Debounce();
  EXPECT_EQ(handler->StickyModifiers(), action::kShift);
}

// The alt press gives cmd and shift pending entries of their own. Each of the three releases then
// starts a separate timer under its own bit, and one debounce latches them all.
TEST_F(StickyTest, AnotherModifierReArmsTheSuppressedOnes) {
  handler->SuppressModifiersUntilReleased(action::kCmd | action::kShift);
  clock->Advance(100ms);
  Down("alt");
  EXPECT_EQ(Logged("Suppression cleared by non-chord modifier press, pending keys created"), 1u);
  Up("alt");
  Up("cmd");
  Up("shift");
  Debounce();
  EXPECT_EQ(handler->StickyModifiers(), action::kCmd | action::kShift | action::kAlt);
}

TEST_F(StickyTest, SuppressionLapsesAfterTwoSeconds) {
  handler->SuppressModifiersUntilReleased(action::kCmd);
  clock->Advance(2s);
  Press("a");  // any key ends a lapsed suppression
  Up("cmd");
  EXPECT_EQ(Logged("Modifier key up ignored (no matching pending down)"), 1u);
}

// The posts follow the order of the modifier name table, not the order given to Toggle. The second
// exit has nothing latched, so it must publish no sticky event.
TEST_F(StickyTest, LeavingTheModeReleasesWhatIsLatched) {
  S().modifier_state->Toggle(action::kShift | action::kCmd);
  handler->ExitMode();
  EXPECT_EQ(Posts(), (Lines{"cmd up", "shift up"}));
  const Lines events = Events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0], "sticky_modifiers {}");

  handler->ActivateMode(Act(ModeId::kGrid));
  Events();
  handler->ExitMode();
  for (const std::string& e : Events()) EXPECT_EQ(e.find("sticky_modifiers"), std::string::npos) << e;
}

TEST_F(StickyTest, ALateTimerOfAnEndedSessionDoesNothing) {
  Tap("cmd");
  ASSERT_TRUE(clock->BlockUntilSleepers(1));
  handler->ExitMode();  // a mode change cancels the tap
  Debounce();
  EXPECT_TRUE(handler->StickyModifiers().Empty());
}

// With the feature off, the toggle handler declines the key before parsing it, so the mode
// receives the raw strings.
TEST_F(StickyTest, SwitchedOffModifierEventsReachTheMode) {
  config->sticky_modifiers.enabled = false;
  Down("cmd");
  Up("cmd");
  EXPECT_EQ(grid_mode->keys, (Lines{"__modifier_cmd_down", "__modifier_cmd_up"}));
}

}  // namespace
}  // namespace mivo::modes
