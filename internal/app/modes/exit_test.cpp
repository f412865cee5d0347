/*
 * Checks what leaving a mode does and in which order, from the calls that the fakes report to one
 * shared recorder, the published events, the log and the handler's state. SetUp builds the
 * handler, and most tests then activate a mode, clear the records of that and exit. Tests that
 * touch inner state or call its lower-case methods directly take S().mu first, since those methods
 * expect the lock; the public handler methods are called without it. Later tests cover the scope
 * and rectangle of a capture and the hiding of the system cursor.
 */
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "internal/app/modes/handler_testing.hpp"

namespace mivo::modes {
namespace {

using namespace std::chrono_literals;
using testing::HandlerTest;
using testing::ModeId;
using EventLines = std::vector<std::string>;

class ExitTest : public HandlerTest {
 protected:
  void SetUp() override { Build(); }

  // The recorder's calls of the operations that the clean-up makes, in order.
  std::vector<std::string> CleanupCalls() const {
    std::vector<std::string> out;
    for (const auto& c : fakes.recorder->Calls()) {
      const std::string line = c.String();
      // Picks lines by a part of their text and leaves all other calls out. The result follows the
      // order of the calls, not of this list.
      for (std::string_view op : {"HideIndicator", "ClearFrame", "PostModifierEvent", "eventtap.Disable",
                                  "ReleaseHeldButtons"}) {
        if (line.find(op) != std::string::npos) out.push_back(line);
      }
    }
    return out;
  }
};

// exitCurrentMode returns at once in idle, before the clean-up and the log line. The log and
// recorder are cleared first so that building the handler leaves no trace in them.
TEST_F(ExitTest, ExitWhileIdleDoesNothing) {
  log->Clear();
  fakes.recorder->Clear();
  handler->ExitMode();
  EXPECT_TRUE(Events().empty());
  EXPECT_TRUE(log->Entries().empty());
  EXPECT_TRUE(fakes.recorder->Calls().empty());
  EXPECT_EQ(S().mode_session, 0u);
}

TEST_F(ExitTest, CleanupRunsInItsFixedOrder) {
  handler->ActivateMode(Act(ModeId::kGrid));
  std::vector<std::string> order;
  {
    // The fields are set by hand under the lock, and the block ends before ExitMode, which has to
    // take the same lock for itself.
    std::scoped_lock lock(S().mu);
    S().held_repeating_key = "j";
    S().held_repeating_cancel = [&] { order.push_back("repeat canceled"); };
    S().hotkey_last_key = "g";
    // Any time other than the default would do; it makes the reset visible below.
    S().hotkey_last_key_time = clock->Now() + std::chrono::seconds(1);
    S().hints_frame_on_screen = true;
    S().modifier_state->Toggle(action::kCmd | action::kShift | action::kCtrl);
  }
  app_state->SetHotkeyRefreshPending(true);
  cursor_state->MarkActionPerformed();
  // The scroll context is reset on leaving any mode, so it is marked active here although the mode
  // is grid.
  S().scroll->context.SetIsActive(true);
  fakes.recorder->Clear();
  // Reading the events also takes them out, so the check after the exit sees nothing from the
  // activation or the toggle.
  Events();

  handler->ExitMode();

  EXPECT_EQ(grid_mode->exits, 1);
  EXPECT_EQ(order, (std::vector<std::string>{"repeat canceled"}));
  // The indicators go first, then the frame. The latched modifiers are let go before the tap is
  // disabled, and the mouse buttons come last. The virtual pointer is hidden as well because the
  // system cursor is visible here.
  EXPECT_EQ(CleanupCalls(),
            (std::vector<std::string>{
                "overlay.HideIndicator(mode)", "overlay.HideIndicator(sticky_modifiers)",
                "overlay.HideIndicator(virtual_pointer)", "overlay.ClearFrame()",
                "eventtap.PostModifierEvent(cmd, false)", "eventtap.PostModifierEvent(shift, false)",
                "eventtap.PostModifierEvent(ctrl, false)", "eventtap.Disable()", "mouse.ReleaseHeldButtons()"}));
  // Sticky modifiers are cleared before setAppMode publishes idle, so their event comes ahead of
  // the mode's exit.
  EXPECT_EQ(Events(), (EventLines{"sticky_modifiers {}", "mode_exit grid canceled"}));
  std::scoped_lock lock(S().mu);
  EXPECT_TRUE(S().held_repeating_key.empty());
  EXPECT_EQ(S().held_repeating_cancel, nullptr);
  EXPECT_TRUE(S().hotkey_last_key.empty());
  EXPECT_EQ(S().hotkey_last_key_time, clock::TimePoint{});
  EXPECT_FALSE(S().hints_frame_on_screen);
  EXPECT_TRUE(S().modifier_state->Current().Empty());
  EXPECT_FALSE(cursor_state->WasActionPerformed());
  EXPECT_FALSE(S().scroll->context.IsActive());
  EXPECT_FALSE(app_state->HotkeyRefreshPending());
  EXPECT_EQ(log->Find("Mode exited").back().FieldText("mode"), "grid");
}

// The first exit clears the pending flag as it starts the refresh, so the second exit finds
// nothing due. Waiting for the tasks makes the count final.
TEST_F(ExitTest, DeferredHotkeyRefreshRunsOnceAfterTheExit) {
  handler->ActivateMode(Act(ModeId::kHints));
  app_state->SetHotkeyRefreshPending(true);
  handler->ExitMode();
  handler->ActivateMode(Act(ModeId::kHints));
  handler->ExitMode();
  S().tasks.Wait();
  EXPECT_EQ(HotkeyRefreshes(), 1);
}

TEST_F(ExitTest, CleanupFailuresAreLoggedAndTheExitGoesOn) {
  handler->ActivateMode(Act(ModeId::kGrid));
  // Set after the activation, so that entering the mode is not affected. Each failing step logs
  // and returns, and setAppMode still runs after the last of them.
  fakes.overlay->FailOn("ClearFrame", derrors::New(derrors::kOverlayFailed, "gone"));
  fakes.event_tap->FailOn("Disable", derrors::New(derrors::kInternal, "stuck"));
  fakes.mouse->FailOn("ReleaseHeldButtons", derrors::New(derrors::kActionFailed, "no"));
  handler->ExitMode();
  EXPECT_EQ(app_state->CurrentMode(), ModeId::kIdle);
  EXPECT_EQ(Logged("Failed to clear overlay"), 1u);
  EXPECT_EQ(Logged("Failed to disable event tap"), 1u);
  EXPECT_EQ(Logged("Failed to release held mouse buttons"), 1u);
  EXPECT_EQ(log->Find("Failed to release held mouse buttons")[0].level, logging::Level::kDebug);
}

TEST_F(ExitTest, AbandonedSwitchReleasesTheKeyboardItKept) {
  handler->ActivateMode(Act(ModeId::kHints));
  // Hints is left with the keyboard capture kept for its successor. Grid then fails to show, so
  // TransitionFinish finds the mode idle with the tap still on and disables it.
  grid_mode->show_result = derrors::Fail(derrors::New(derrors::kOverlayFailed, "x"));
  handler->ActivateMode(Act(ModeId::kGrid));
  EXPECT_EQ(Logged("Mode transition abandoned; releasing the keyboard it kept"), 1u);
  EXPECT_FALSE(fakes.event_tap->IsEnabled());
  // The exit held back during the switch is published once the switch has failed. Grid was never
  // entered, so it has no events.
  EXPECT_EQ(Events(), (EventLines{"mode_enter hints", "mode_exit hints canceled"}));
  EXPECT_FALSE(S().switch_pending);
}

TEST_F(ExitTest, GridCleanupKeepsTheSlotScopeAndSelection) {
  handler->ActivateMode(Act(ModeId::kGrid));
  auto& context = S().grid->context;
  auto slot = context.GridInstance();
  {
    std::scoped_lock lock(S().mu);
    context.SetPendingAction("left_click");
    context.SetOnExit({"x"});
    context.SetRepeat(true);
    context.SetCaptureScope("window");
    context.SetSelectionPoint({5, 6});
    // Called directly to test the clean-up apart from the fake grid mode. Pending action, exit
    // steps and repeat belong to one activation and go; scope, selection point and grid instance
    // must outlive it.
    S().cleanupGridMode();
  }
  EXPECT_FALSE(context.PendingAction().has_value());
  EXPECT_TRUE(context.OnExit().empty());
  EXPECT_FALSE(context.Repeat());
  EXPECT_EQ(context.CaptureScope(), "window");
  EXPECT_EQ(context.SelectionPoint(), std::make_pair(geom::Point{5, 6}, true));
  EXPECT_EQ(context.GridInstance(), slot);
}

TEST_F(ExitTest, HintsCleanupResetsTheSessionAndTheCycle) {
  auto& context = S().hints->context;
  std::scoped_lock lock(S().mu);
  context.SetPendingAction("left_click");
  context.SetSearchActive(true);
  // Any index other than -1, the value for no current hint, shows that the cycle is reset.
  S().cycle_hint_index = 3;
  S().cleanupHintsMode();
  EXPECT_FALSE(context.PendingAction().has_value());
  EXPECT_FALSE(context.SearchActive());
  EXPECT_EQ(S().cycle_hint_index, -1);
}

TEST_F(ExitTest, CaptureScopeResolution) {
  config::GridConfig section;
  section.capture_scope = "screen";
  config::AppConfig editor;
  editor.bundle_id = "com.example.editor";
  editor.capture_scope = "window";
  struct Case {
    std::string what;
    // No value means that the activation gave no scope, and the lookup goes on. An empty string is
    // a given scope and wins over every other source.
    std::optional<std::string> given;
    bool overrides;
    bool focus_fails;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"the activation's scope wins", "window", true, false, "window"},
      {"an empty given scope is a scope", "", true, false, ""},
      {"no overrides: the section's", std::nullopt, false, false, "screen"},
      {"the focused application's override", std::nullopt, true, false, "window"},
      {"focus unknown: the section's", std::nullopt, true, true, "screen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    section.app_configs.clear();
    if (c.overrides) section.app_configs.push_back(editor);
    // A failure set for one case would last into the next, so each starts from a working lookup.
    fakes.accessibility->Heal("FocusedAppBundleID");
    if (c.focus_fails) {
      fakes.accessibility->FailOn("FocusedAppBundleID", derrors::New(derrors::kAccessibilityFailed, "x"));
    }
    modecmd::Activation a = Act(ModeId::kGrid);
    a.capture_scope = c.given;
    std::scoped_lock lock(S().mu);
    EXPECT_EQ(S().resolveCaptureScope("grid", section, a), c.want);
  }
  // Counted over all the cases: a failed lookup gives an empty name, which matches no entry, so
  // the section's screen is used. The cases that need no lookup, or have one that works, log
  // nothing.
  EXPECT_EQ(Logged("Failed to get the focused app for the capture scope"), 1u);
}

TEST_F(ExitTest, CaptureRectangle) {
  const geom::Rect screen{{0, 0}, {1440, 900}};
  struct Case {
    std::string what;
    // Any scope but window returns the screen before the system is asked. A window from 1400,800
    // to 1600,1000 is cut at the screen's edge to 1440,900; one that starts at x 2000 shares
    // nothing with the screen, so the whole screen is used, with no message.
    std::string scope;
    ports::FocusedWindow window;
    bool fails;
    geom::Rect want;
    std::string log;
  };
  const std::vector<Case> cases = {
      {"screen scope", "screen", {{{10, 10}, {20, 20}}, true}, false, screen, ""},
      {"window inside", "window", {{{10, 20}, {300, 400}}, true}, false, {{10, 20}, {300, 400}}, ""},
      {"window clipped", "window", {{{1400, 800}, {1600, 1000}}, true}, false, {{1400, 800}, {1440, 900}}, ""},
      {"window on another screen", "window", {{{2000, 0}, {2500, 400}}, true}, false, screen, ""},
      {"no window", "window", {}, false, screen, "No focused window; using the screen"},
      {"lookup fails", "window", {}, true, screen, "Failed to get the focused window; using the screen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log->Clear();
    fakes.system->focused_window = c.window;
    fakes.system->Heal("FocusedWindowBounds");
    if (c.fails) fakes.system->FailOn("FocusedWindowBounds", derrors::New(derrors::kAccessibilityFailed, "x"));
    std::scoped_lock lock(S().mu);
    EXPECT_EQ(S().captureStart("grid", screen, c.scope), c.want);
    // The whole list of messages is compared, so an empty log means that the case must stay
    // silent.
    EXPECT_EQ(Messages(), c.log.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.log});
  }
}

TEST_F(ExitTest, SystemCursorHideShowAndRehide) {
  // Without a configuration no polling task re-hides behind the test's back.
  handler.reset();
  with_config = false;
  Build();
  EXPECT_TRUE(handler->CursorVisibilitySupported());
  handler->HideSystemCursor();
  // The second call returns early because the cursor is already marked hidden, so the platform is
  // asked once.
  handler->HideSystemCursor();
  EXPECT_TRUE(fakes.system->SystemCursorHidden());
  EXPECT_EQ(fakes.system->Count("HideSystemCursor"), 1u);

  // The first re-hide after a hide runs at once; the next only 500 ms later.
  S().rehideSystemCursor();
  clock->Advance(200ms);
  S().rehideSystemCursor();
  EXPECT_EQ(fakes.system->Count("RehideSystemCursor"), 1u);
  // Now 600 ms after the re-hide that ran. The skipped one at 200 ms did not store its time, so
  // the interval still counts from the first.
  clock->Advance(400ms);
  S().rehideSystemCursor();
  EXPECT_EQ(fakes.system->Count("RehideSystemCursor"), 2u);

  // A re-hide while the main lock is busy skips its turn.
  clock->Advance(1s);
  {
    std::scoped_lock lock(S().mu);
    // The attempt needs another thread: trying a plain mutex that the caller already owns is
    // undefined, and a recursive one would let it in. The interval has passed by now, so the busy
    // lock alone stops the call.
    std::thread([&] { S().rehideSystemCursor(); }).join();
  }
  EXPECT_EQ(fakes.system->Count("RehideSystemCursor"), 2u);

  handler->ShowSystemCursor();
  handler->ShowSystemCursor();
  EXPECT_FALSE(fakes.system->SystemCursorHidden());
  EXPECT_EQ(fakes.system->Count("ShowSystemCursor"), 1u);
  EXPECT_FALSE(fakes.overlay->IndicatorShown(ports::Indicator::kVirtualPointer));
  EXPECT_EQ(fakes.overlay->Draws().back(), "HideIndicator virtual_pointer");
}

// The virtual pointer stands in for the hidden cursor after the mode too: the
// exit leaves it drawn and polling goes on for the idle handler.
TEST_F(ExitTest, HiddenCursorSurvivesTheModeAndKeepsTheVirtualPointer) {
  handler->HideSystemCursor();
  handler->ActivateMode(Act(ModeId::kGrid));
  ASSERT_TRUE(clock->BlockUntilSleepers(1));
  fakes.recorder->Clear();
  handler->ExitMode();
  EXPECT_TRUE(S().system_cursor_hidden);
  // The virtual pointer is left out, unlike in the exit with a visible cursor, where three
  // indicators are hidden.
  EXPECT_EQ(fakes.overlay->Count("HideIndicator"), 2u);  // mode and sticky only
  // The clean-up stopped the mode's polling; this sleeper is the task that exitCurrentMode started
  // for idle afterwards.
  ASSERT_TRUE(clock->BlockUntilSleepers(1));
  fakes.system->SetCursor({300, 200});
  // Drops what was drawn up to now, so that the one draw counted below belongs to the 16 ms tick.
  fakes.recorder->Clear();
  clock->Advance(16ms);
  ASSERT_TRUE(clock->BlockUntilSleepers(1));
  EXPECT_EQ(fakes.overlay->Count("DrawVirtualPointer"), 1u);
  handler->ShowSystemCursor();
}

}  // namespace
}  // namespace mivo::modes
