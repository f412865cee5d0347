/*
 * Drives the indicator polling task one 16 ms period at a time and checks, from the calls the
 * fakes record, what a tick draws, skips or resizes. A test changes the config and the fakes
 * first, then calls Build, starts polling by activating a mode or hiding the system cursor, and
 * calls Tick before reading Drawn or the call counts. Tests that call the start and stop methods
 * of State directly hold `mu` themselves, because those methods assert it.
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

// Polling runs on the fake clock: a tick happens only when the test advances
// 16 ms, and BlockUntilSleepers waits for the task to wait again.
class IndicatorsTest : public HandlerTest {
 protected:
  void SetUp() override { fakes.system->SetCursor({100, 100}); }

  // Advances one period and waits until the task has handled the tick.
  void Tick() {
    // An advance made before the task sleeps on the clock might wake nobody, and the tick would be
    // lost.
    ASSERT_TRUE(clock->BlockUntilSleepers(1));
    // Cleared only once the task sleeps, so calls made by the activation or an earlier tick cannot
    // mix with those of this one.
    fakes.recorder->Clear();
    clock->Advance(16ms);
    // The task sleeps again only after pollIndicatorsOnce has returned, so the recorded calls of
    // this tick are complete here.
    ASSERT_TRUE(clock->BlockUntilSleepers(1));
  }
  // The indicator calls on the overlay since the last tick began.
  std::vector<std::string> Drawn() const {
    std::vector<std::string> out;
    for (const portstest::Call& c : fakes.overlay->Calls()) {
      // Flush and ResizeIndicatorToActiveScreen do not match, so a tick that only resizes gives an
      // empty list.
      if (c.op == "ShowIndicator" || c.op == "HideIndicator" || c.op.starts_with("Draw")) {
        out.push_back(c.String());
      }
    }
    return out;
  }
  bool Polling() {
    // `polling` is written under `mu`, so it is read under it too; call this without holding the
    // lock.
    std::scoped_lock lock(S().mu);
    return S().polling.Running();
  }
};

TEST_F(IndicatorsTest, NothingWantedStartsNoTask) {
  Build();
  handler->ActivateMode(Act(ModeId::kGrid));
  EXPECT_FALSE(Polling());
  // A running task would show up here as one sleeper, waiting in its ticker.
  EXPECT_EQ(clock->Sleepers(), 0u);
}

TEST_F(IndicatorsTest, StickyGlyphsFollowThePointerThenTheSelectionAnchor) {
  config->sticky_modifiers.enabled = true;
  Build();
  handler->ActivateMode(Act(ModeId::kGrid));
  S().modifier_state->Toggle(action::kShift | action::kCmd);
  Tick();
  // The pointer is still at (100, 100) from SetUp. The mode indicator is off for the grid and the
  // system cursor is visible, so both of those indicators are hidden on each drawing tick rather
  // than left alone.
  EXPECT_EQ(Drawn(), (std::vector<std::string>{
                         "overlay.HideIndicator(mode)", "overlay.ShowIndicator(sticky_modifiers)",
                         "overlay.DrawStickyModifiersIndicator(100, 100, \u2318\u21E7)",
                         "overlay.HideIndicator(virtual_pointer)"}));
  EXPECT_EQ(fakes.overlay->Count("Flush"), 1u);

  handler->HandleKeyPress("s:400,300");  // the grid-like mode places its selection
  Tick();
  EXPECT_EQ(fakes.overlay->Count("DrawStickyModifiersIndicator"), 1u);
  const auto calls = fakes.overlay->Calls();
  // The pointer has not moved from (100, 100), so 400 and 300 can only come from the mode's
  // selection anchor. Recorded arguments are strings.
  EXPECT_NE(std::find_if(calls.begin(), calls.end(),
                         [](const portstest::Call& c) {
                           return c.op == "DrawStickyModifiersIndicator" && c.args[0] == "400" && c.args[1] == "300";
                         }),
            calls.end());
}

TEST_F(IndicatorsTest, ModeIndicatorPerMode) {
  config->mode_indicator.grid.enabled = true;
  // Being present in `modes` is not enough for a user mode: its indicator text must be non-empty
  // as well.
  config->modes["plain"] = {};
  config->modes["labelled"] = {.indicator = "L"};
  Build();
  struct Case {
    std::string what;
    modecmd::Activation activation;
    bool shown;
  };
  modecmd::Activation plain = Act(ModeId::kMode);
  plain.name = "plain";
  modecmd::Activation labelled = Act(ModeId::kMode);
  labelled.name = "labelled";
  const std::vector<Case> cases = {
      {"grid switched on", Act(ModeId::kGrid), true},
      {"hints switched off", Act(ModeId::kHints), false},
      {"user mode without indicator text", plain, false},
      {"user mode with indicator text", labelled, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // activateMode is the State method, called without the handler's own locking. Holding `mu`
    // also keeps a polling task from planning a tick between the two checks.
    std::scoped_lock lock(S().mu);
    S().activateMode(c.activation);
    EXPECT_EQ(S().modeIndicatorEnabled(S().currentMode()), c.shown);
    // With sticky modifiers off and the cursor visible, the mode indicator alone decides whether
    // polling is wanted.
    EXPECT_EQ(S().shouldPollCursorOverlays(S().currentMode()), c.shown);
  }
}

TEST_F(IndicatorsTest, ModeIndicatorDrawnAtThePointer) {
  config->mode_indicator.grid.enabled = true;
  Build();
  handler->ActivateMode(Act(ModeId::kGrid));
  // Starting the task resizes once, with one call for each of the three indicator services.
  EXPECT_EQ(fakes.overlay->Count("ResizeIndicatorToActiveScreen"), 3u);
  Tick();
  // No sticky call appears at all: while sticky modifiers are disabled, drawIndicators neither
  // shows nor hides that indicator.
  EXPECT_EQ(Drawn(), (std::vector<std::string>{"overlay.ShowIndicator(mode)", "overlay.DrawModeIndicator(100, 100)",
                                               "overlay.HideIndicator(virtual_pointer)"}));
}

TEST_F(IndicatorsTest, PointerOnAnotherDisplayResizesFirstAndDrawsOnTheNextTick) {
  config->mode_indicator.grid.enabled = true;
  fakes.system->screens = {{"Left", {{0, 0}, {1440, 900}}}, {"Right", {{1440, 0}, {2880, 900}}}};
  Build();
  handler->ActivateMode(Act(ModeId::kGrid));
  ASSERT_TRUE(clock->BlockUntilSleepers(1));
  // x = 2000 is outside the left screen, which ends at 1440, so the next tick asks the system for
  // new bounds and adopts those of the right one.
  fakes.system->SetCursor({2000, 500});
  Tick();
  EXPECT_EQ(fakes.overlay->Count("ResizeIndicatorToActiveScreen"), 3u);
  EXPECT_TRUE(Drawn().empty());
  EXPECT_EQ(fakes.overlay->ActiveScreen(), (geom::Rect{{1440, 0}, {2880, 900}}));
  Tick();
  // The adopted bounds now contain the pointer, so this tick goes straight to drawing.
  EXPECT_EQ(fakes.overlay->Count("ResizeIndicatorToActiveScreen"), 0u);
  EXPECT_EQ(fakes.overlay->Count("DrawModeIndicator"), 1u);
}

TEST_F(IndicatorsTest, BusyLockSkipsTheTick) {
  config->mode_indicator.grid.enabled = true;
  Build();
  handler->ActivateMode(Act(ModeId::kGrid));
  {
    std::scoped_lock lock(S().mu);  // a long operation holds the handler
    // The task's try-lock fails and the tick is dropped. If it waited for `mu` instead, it could
    // not get back to sleep and Tick could not finish.
    Tick();
    EXPECT_TRUE(Drawn().empty());
  }
  Tick();
  EXPECT_EQ(fakes.overlay->Count("DrawModeIndicator"), 1u);
}

TEST_F(IndicatorsTest, PointerFailureSkipsTheTickSilently) {
  config->mode_indicator.grid.enabled = true;
  Build();
  handler->ActivateMode(Act(ModeId::kGrid));
  // The failed query ends the tick before planning, so neither a drawing nor a log entry follows.
  fakes.system->FailOn("CursorPosition", derrors::New(derrors::kAccessibilityFailed, "x"));
  log->Clear();
  Tick();
  EXPECT_TRUE(Drawn().empty());
  EXPECT_TRUE(log->Entries().empty());
}

TEST_F(IndicatorsTest, StartTwiceKeepsOneTaskAndStopTwiceIsHarmless) {
  config->sticky_modifiers.enabled = true;
  Build();
  handler->ActivateMode(Act(ModeId::kGrid));
  ASSERT_TRUE(clock->BlockUntilSleepers(1));
  {
    std::scoped_lock lock(S().mu);
    // Returns at once because `polling` is already running, before anything is resized or a second
    // task is launched.
    S().startIndicatorPolling(ModeId::kGrid);
  }
  EXPECT_EQ(S().tasks.Running(), 1u);
  std::scoped_lock lock(S().mu);
  // Waiting for the task with `mu` held works because the task only try-locks it. The second call
  // finds neither a stop function nor a signal left, so it just hides the indicators again.
  S().stopIndicatorPolling();
  S().stopIndicatorPolling();
  EXPECT_FALSE(S().polling.Running());
  EXPECT_EQ(clock->Sleepers(), 0u);
}

TEST_F(IndicatorsTest, StopLeavesTheVirtualPointerWhileTheCursorIsHidden) {
  Build();
  // No mode is active; the hidden cursor alone is enough to start polling.
  handler->HideSystemCursor();
  Tick();
  EXPECT_EQ(fakes.overlay->Count("DrawVirtualPointer"), 1u);
  EXPECT_EQ(fakes.system->Count("RehideSystemCursor"), 1u);
  fakes.recorder->Clear();
  std::scoped_lock lock(S().mu);
  S().stopIndicatorPolling();
  // The mode and sticky indicators are hidden; the virtual pointer is skipped since it stands in
  // for the hidden cursor.
  EXPECT_EQ(fakes.overlay->Count("HideIndicator"), 2u);
  EXPECT_TRUE(fakes.overlay->IndicatorShown(ports::Indicator::kVirtualPointer));
}

TEST_F(IndicatorsTest, ACursorHiddenAndShownWhileIdleLeavesNoTaskBehind) {
  config->sticky_modifiers.enabled = true;
  Build();
  handler->HideSystemCursor();
  EXPECT_TRUE(Polling());
  // Sticky modifiers are enabled, but while idle they do not keep the task alive.
  handler->ShowSystemCursor();
  EXPECT_FALSE(Polling());
  EXPECT_EQ(clock->Sleepers(), 0u);
  // Inside a mode the sticky indicator still keeps it running.
  handler->ActivateMode(Act(ModeId::kGrid));
  handler->HideSystemCursor();
  handler->ShowSystemCursor();
  EXPECT_TRUE(Polling());
}

TEST_F(IndicatorsTest, MissingIndicatorServicesDrawNothingButStillReadThePointer) {
  config->sticky_modifiers.enabled = true;
  // The three indicator services are left unset on purpose, while the overlay is supplied, so an
  // empty Drawn cannot be put down to a missing overlay.
  HandlerDeps deps;
  deps.ctx = ctx::Context::Background();
  deps.config = config;
  deps.logger = log;
  deps.app_state = app_state;
  deps.cursor_state = cursor_state;
  deps.overlay = fakes.overlay;
  deps.hint_service = services::NewHintService(
      fakes.accessibility, fakes.overlay, fakes.system,
      hint::NewAlphabetGenerator("asdf", hint::LabelDirection::kNormal).value(), log, config->hints, nullptr);
  deps.action_service = services::NewActionService(fakes.accessibility, fakes.mouse, fakes.overlay, fakes.system, log);
  deps.hints = std::make_shared<components::HintsComponent>();
  deps.scroll = std::make_shared<components::ScrollComponent>();
  deps.system = fakes.system;
  deps.events = bus;
  deps.clock = clock;
  handler = std::make_unique<Handler>(std::move(deps), [this](State& s) {
    s.modes.Set(ModeId::kScroll, std::make_unique<testing::KeymapLikeMode>(s, ModeId::kScroll));
  });
  std::vector<std::string> missing;
  for (const auto& e : log->Find("No service for indicator; it will not be drawn")) {
    missing.push_back(e.FieldText("indicator"));
  }
  EXPECT_EQ(missing, (std::vector<std::string>{"mode", "sticky_modifiers", "virtual_pointer"}));
  handler->ActivateMode(Act(ModeId::kScroll));
  // Gives the sticky indicator a glyph to show, so drawing nothing is down to the absent service
  // and not to empty text.
  S().modifier_state->Toggle(action::kAlt);
  Tick();
  EXPECT_EQ(fakes.system->Count("CursorPosition"), 1u);
  EXPECT_TRUE(Drawn().empty());
}

TEST(StickyGlyphsTest, InTheFixedOrder) {
  EXPECT_EQ(StickyGlyphs({}), "");
  EXPECT_EQ(StickyGlyphs(action::kCtrl | action::kAlt | action::kShift | action::kCmd),
            "\u2318\u21E7\u2325\u2303");
  // The glyph order comes from the checks in StickyGlyphs, not from the order in which the
  // modifiers are combined.
  EXPECT_EQ(StickyGlyphs(action::kCtrl | action::kShift), "\u21E7\u2303");
}

}  // namespace
}  // namespace mivo::modes
