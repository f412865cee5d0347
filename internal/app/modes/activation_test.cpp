/*
 * Drives the mode handler through activations, toggles, re-runs and exits, and checks the
 * published events, the current mode, the event tap, the log and the stored refusal after them.
 * The fixture builds a handler over fakes before a test body runs; a test then adjusts a fake, the
 * configuration or the application state, and calls the handler. Configuration changes reach the
 * handler through UpdateConfig. Events() hands back what was published since it was last called,
 * so a test that calls it twice sees two separate batches.
 */
#include <functional>
#include <string>
#include <vector>

#include "internal/app/modes/handler_testing.hpp"

namespace mivo::modes {
namespace {

using testing::HandlerTest;
using testing::ModeId;
using EventLines = std::vector<std::string>;

class ActivationTest : public HandlerTest {
 protected:
  // Build has already run when a test body starts. A test that needs other build settings has to
  // reset the handler, change the setting and call Build again, as the test without a tap does.
  void SetUp() override { Build(); }

  // Counts calls instead of asking for the state: a tap switched off and on again within one
  // transition still reports enabled at the end, and the growing count is what gives the gap away.
  std::size_t TapDisables() const { return fakes.event_tap->Count("Disable"); }
};

// The current-mode state machine, one transition per row, each row starting
// where the one before left off. The tap column is its state after the row;
// "kept" rows also require that it was never switched off during the row.
TEST_F(ActivationTest, StateTableHoldsEventForEvent) {
  // The lambdas in the table capture this by reference, so it has to live until the loop over the
  // rows has finished.
  const derrors::Error draw_failed = derrors::New(derrors::kOverlayFailed, "window gone");
  struct Row {
    std::string what;
    // Runs in the loop below, not while the table is being built, so it meets the state the
    // earlier rows left behind.
    std::function<void()> run;
    EventLines events;
    ModeId after;
    bool tap_on;
    // False leaves the matter unchecked; it does not demand that the tap was switched off.
    bool tap_kept = false;
  };
  // Rows cannot be reordered or removed on their own, because the expected events name the mode
  // the previous row ended in. A new row has to start from the `after` of the one above it and
  // leave the state the one below it expects.
  const std::vector<Row> rows = {
      {"idle, activate hints", [&] { handler->ActivateMode(Act(ModeId::kHints)); },
       {"mode_enter hints"}, ModeId::kHints, true},
      {"hints to grid: exit switched, then enter",
       [&] { handler->ActivateMode(Act(ModeId::kGrid)); },
       {"mode_exit hints switched", "mode_enter grid"}, ModeId::kGrid, true, true},
      {"grid again re-runs in place", [&] { handler->ActivateMode(Act(ModeId::kGrid)); },
       {}, ModeId::kGrid, true, true},
      {"grid with --toggle and no cycle leaves",
       [&] {
         // Grid is current here from the row before. With no strategy or scope cycle to step
         // through, the toggle leaves at once.
         auto a = Act(ModeId::kGrid);
         a.toggle = true;
         handler->ActivateMode(a);
       },
       {"mode_exit grid canceled"}, ModeId::kIdle, false},
      {"idle activated while idle does nothing", [&] { handler->ActivateMode(Act(ModeId::kIdle)); },
       {}, ModeId::kIdle, false},
      {"--toggle on a mode that is not current activates it",
       [&] {
         // The row above ended in idle, so there is no hints mode to leave and the toggle has no
         // effect on the outcome.
         auto a = Act(ModeId::kHints);
         a.toggle = true;
         handler->ActivateMode(a);
       },
       {"mode_enter hints"}, ModeId::kHints, true},
      {"hints to grid whose frame fails: abandoned switch, tap released",
       [&] {
         // The failure is set for this one activation and cleared right after it, or the next row
         // could not enter grid. Hints is reported as canceled, not switched, because no mode took
         // its place.
         grid_mode->show_result = derrors::Fail(draw_failed);
         handler->ActivateMode(Act(ModeId::kGrid));
         grid_mode->show_result = {};
       },
       {"mode_exit hints canceled"}, ModeId::kIdle, false},
      {"idle to grid", [&] { handler->ActivateMode(Act(ModeId::kGrid)); },
       {"mode_enter grid"}, ModeId::kGrid, true},
      {"grid, hints refused by validation: grid stays",
       [&] {
         // Secure input stays on after this row: the next one needs the same refusal and clears it
         // at its end.
         fakes.system->secure_input = true;
         handler->ActivateMode(Act(ModeId::kHints));
       },
       {}, ModeId::kGrid, true, true},
      {"grid re-run refused by validation: grid left",
       [&] {
         // The refusal is the same as in the row above, but here the refused mode is the current
         // one, so it is left instead of kept.
         handler->ActivateMode(Act(ModeId::kGrid));
         fakes.system->secure_input = false;
       },
       {"mode_exit grid canceled"}, ModeId::kIdle, false},
      {"idle to the keymap mode scroll", [&] { handler->ActivateMode(Act(ModeId::kScroll)); },
       {"mode_enter scroll"}, ModeId::kScroll, true},
      {"scroll to hints", [&] { handler->ActivateMode(Act(ModeId::kHints)); },
       {"mode_exit scroll switched", "mode_enter hints"}, ModeId::kHints, true, true},
      {"hints to scroll", [&] { handler->ActivateMode(Act(ModeId::kScroll)); },
       {"mode_exit hints switched", "mode_enter scroll"}, ModeId::kScroll, true, true},
      {"scroll again: the same name publishes nothing", [&] { handler->ActivateMode(Act(ModeId::kScroll)); },
       {}, ModeId::kScroll, true, true},
      {"ExitMode", [&] { handler->ExitMode(); }, {"mode_exit scroll canceled"}, ModeId::kIdle, false},
      {"SetModeHints enters without drawing", [&] { handler->SetModeHints(); },
       {"mode_enter hints"}, ModeId::kHints, true},
      {"SetModeIdle", [&] { handler->SetModeIdle(); }, {"mode_exit hints canceled"}, ModeId::kIdle, false},
      {"stopped daemon refuses a mode",
       [&] {
         // Nothing enables the application again, so this row has to stay last.
         app_state->Disable();
         handler->ActivateMode(Act(ModeId::kGrid));
       },
       {}, ModeId::kIdle, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Taken before the row runs, so that switch-offs from earlier rows do not count against this
    // one.
    const std::size_t disables = TapDisables();
    row.run();
    // Has to be read once per row even when no events are expected; otherwise a stray event would
    // turn up in the comparison of a later row.
    EXPECT_EQ(Events(), row.events);
    EXPECT_EQ(app_state->CurrentMode(), row.after);
    EXPECT_EQ(fakes.event_tap->IsEnabled(), row.tap_on);
    if (row.tap_kept) {
      EXPECT_EQ(TapDisables(), disables);
    }
  }
  EXPECT_EQ(S().published_mode, "idle");
}

// The counter moves by one for each mode that is set, a pass through idle included, and stands
// still when a mode is re-run in place.
TEST_F(ActivationTest, SessionCounterGrowsOnEveryEnterAndExit) {
  handler->ActivateMode(Act(ModeId::kHints));
  EXPECT_EQ(S().mode_session, 1u);
  handler->ActivateMode(Act(ModeId::kGrid));  // exit to idle, then enter
  // 1 from entering hints, plus one for idle and one for grid, gives 3.
  EXPECT_EQ(S().mode_session, 3u);
  handler->ActivateMode(Act(ModeId::kGrid));  // a re-run sets no mode
  EXPECT_EQ(S().mode_session, 3u);
  handler->ActivateMode(Act(ModeId::kScroll));
  handler->ActivateMode(Act(ModeId::kScroll));  // nothing published, still counted
  // Grid to scroll adds one and scroll to scroll another: 3 + 2 = 5.
  EXPECT_EQ(S().mode_session, 5u);  // the keymap transition passes no idle
  // One entry per grid activation: false for the fresh entry, true for the second one, made while
  // grid was already current.
  EXPECT_EQ(grid_mode->reruns, (std::vector<bool>{false, true}));
}

TEST_F(ActivationTest, RefusalsAreCodedAndOrdered) {
  struct Case {
    std::string what;
    std::function<void()> arrange;
    ModeId mode;
    std::string_view code;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"stopped daemon", [&] { app_state->Disable(); }, ModeId::kGrid, derrors::kInvalidInput,
       "mivo is stopped"},
      {"secure input first",
       [&] {
         // Two grounds for refusal hold at once, secure input and a disabled grid. The expected
         // code shows which of them is checked first.
         fakes.system->secure_input = true;
         // Changes a copy, because the loop hands the untouched `config` back to the handler
         // before the next case.
         auto c = std::make_shared<config::Config>(*config);
         c->grid.enabled = false;
         handler->UpdateConfig(c);
       },
       ModeId::kGrid, derrors::kSecureInputEnabled,
       "secure input is enabled - a password field may be focused"},
      {"mode switched off", [&] {
         auto c = std::make_shared<config::Config>(*config);
         c->grid.enabled = false;
         handler->UpdateConfig(c);
       },
       ModeId::kGrid, derrors::kInvalidInput, "mode grid is disabled"},
      {"excluded application", [&] {
         auto c = std::make_shared<config::Config>(*config);
         // The entry has surrounding blanks and mixed case and must still match the focused
         // application, so comparison ignores both.
         c->general.excluded_apps = {"  COM.Example.Editor "};
         handler->UpdateConfig(c);
       },
       ModeId::kHints, derrors::kInvalidInput, "focused app is excluded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Undoes what the previous case arranged: application state, secure input and configuration. A
    // case with a new kind of arrangement needs its own reset here.
    app_state->Enable();
    fakes.system->secure_input = false;
    handler->UpdateConfig(config);
    c.arrange();
    handler->ActivateMode(Act(c.mode));
    const auto refusal = S().activation_refusal;
    // Stops the test when there is no refusal, since the next lines dereference it.
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(refusal->Code(), c.code);
    EXPECT_EQ(refusal->Message(), c.message);
    EXPECT_EQ(app_state->CurrentMode(), ModeId::kIdle);
    EXPECT_TRUE(Events().empty());
  }
  EXPECT_EQ(fakes.system->Count("ShowSecureInputNotification"), 1u);
  // Four cases give three of these lines: the stopped daemon logs a message of its own, counted
  // below.
  EXPECT_EQ(Logged("Mode activation refused"), 3u);
  EXPECT_EQ(Logged("Mivo is stopped, ignoring mode activation"), 1u);
}

// Being stopped blocks entering a mode but not leaving one, so a mode open at the time of the stop
// can still be closed, and doing so records no refusal.
TEST_F(ActivationTest, StoppedDaemonStillLeavesTheModeForIdle) {
  handler->ActivateMode(Act(ModeId::kGrid));
  app_state->Disable();
  handler->ActivateMode(Act(ModeId::kIdle));
  EXPECT_EQ(app_state->CurrentMode(), ModeId::kIdle);
  EXPECT_EQ(Events(), (EventLines{"mode_enter grid", "mode_exit grid canceled"}));
  EXPECT_FALSE(S().activation_refusal.has_value());
}

TEST_F(ActivationTest, EnabledModeSwitchIsNotARefusal) {
  // Edits the shared configuration in place; googletest makes a new fixture for each test, so
  // nothing has to be undone.
  config->grid.enabled = false;
  handler->UpdateConfig(config);
  // Drops what was logged up to here, so that the check for an empty log covers the activation
  // alone.
  log->Clear();
  const ActivationResult off = handler->ActivateEnabledMode(Act(ModeId::kGrid));
  EXPECT_FALSE(off.activated);
  EXPECT_FALSE(off.refusal.has_value());
  EXPECT_TRUE(log->Entries().empty());
  EXPECT_TRUE(grid_mode->activations.empty());

  // Scroll has no switch: whatever the configuration says it is activated.
  EXPECT_TRUE(handler->ActivateEnabledMode(Act(ModeId::kScroll)).activated);

  // The menu's entry goes on and is refused by validation.
  handler->ActivateMode(Act(ModeId::kGrid));
  EXPECT_EQ(derrors::Message(S().activation_refusal), "mode grid is disabled");
  EXPECT_EQ(Logged("Mode activation refused"), 1u);
}

TEST_F(ActivationTest, EnabledModeAnswersTheRefusalAndClearsAnOldOne) {
  fakes.system->secure_input = true;
  ActivationResult r = handler->ActivateEnabledMode(Act(ModeId::kHints));
  // `activated` says that the mode's enabled switch let the request through, not that the mode was
  // entered. A refusal by validation comes back next to it, so a caller has to look at both.
  EXPECT_TRUE(r.activated);
  EXPECT_TRUE(derrors::IsCode(r.refusal, derrors::kSecureInputEnabled));
  fakes.system->secure_input = false;
  r = handler->ActivateEnabledMode(Act(ModeId::kHints));
  EXPECT_FALSE(r.refusal.has_value());
  EXPECT_EQ(app_state->CurrentMode(), ModeId::kHints);
}

// Drawing fails after validation has passed, yet the error reaches the caller through the same
// refusal field. The handler ends in idle with the frame cleared once.
TEST_F(ActivationTest, FailedFrameIsTheRefusal) {
  grid_mode->show_result = derrors::Fail(derrors::New(derrors::kOverlayFailed, "no window"));
  const ActivationResult r = handler->ActivateEnabledMode(Act(ModeId::kGrid));
  EXPECT_TRUE(derrors::IsCode(r.refusal, derrors::kOverlayFailed));
  EXPECT_EQ(app_state->CurrentMode(), ModeId::kIdle);
  EXPECT_EQ(fakes.overlay->Count("ClearFrame"), 1u);
}

// When the focused application cannot be determined, the exclusion check lets the mode through
// instead of refusing it.
TEST_F(ActivationTest, FocusedAppFailureIsOnlyAWarning) {
  fakes.accessibility->FailOn("FocusedAppBundleID", derrors::New(derrors::kAccessibilityFailed, "busy"));
  handler->ActivateMode(Act(ModeId::kHints));
  EXPECT_EQ(app_state->CurrentMode(), ModeId::kHints);
  EXPECT_EQ(Logged("Failed to check if app is excluded"), 1u);
}

TEST_F(ActivationTest, UnknownModeOnlyWarns) {
  handler->ActivateMode(Act(ModeId::kVim));  // no vim mode in this table
  // A number cast to the enum takes the same path as a mode without a handler: one warning each,
  // two in all, with no refusal and no event.
  modecmd::Activation beyond = Act(static_cast<ModeId>(12));
  handler->ActivateMode(beyond);
  EXPECT_EQ(Logged("Unknown mode"), 2u);
  EXPECT_FALSE(S().activation_refusal.has_value());
  EXPECT_TRUE(Events().empty());
}

TEST_F(ActivationTest, StrategyCycleAdvancesOnEachRunAndToggleLeavesOnTheLast) {
  auto cycle = [](bool toggle) {
    modecmd::Activation a = Act(ModeId::kHints);
    a.strategy_cycle = {"axtree", "vision", "contour"};
    // The starting value for a fresh entry. A re-run steps on from the strategy the mode currently
    // holds, which is why sending the same activation again still advances.
    a.strategy = "axtree";
    if (toggle) a.toggle = true;
    return a;
  };
  std::vector<std::string> seen;
  // Four runs over three values, so the last one shows the wrap back to the first.
  for (int i = 0; i < 4; ++i) {
    handler->ActivateMode(cycle(false));
    seen.push_back(hints_mode->strategy);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"axtree", "vision", "contour", "axtree"}));
  // The three re-runs publish nothing, leaving the one enter event from the first run.
  EXPECT_EQ(Events(), (EventLines{"mode_enter hints"}));

  handler->ActivateMode(cycle(true));  // axtree -> vision
  handler->ActivateMode(cycle(true));  // vision -> contour
  EXPECT_EQ(hints_mode->strategy, "contour");
  handler->ActivateMode(cycle(true));  // on the last value: leaves
  EXPECT_EQ(app_state->CurrentMode(), ModeId::kIdle);
  EXPECT_EQ(Events(), (EventLines{"mode_exit hints canceled"}));

  // A strategy missing from the cycle selects its first value.
  handler->ActivateMode(Act(ModeId::kHints));
  // Set behind the handler's back to a value outside the cycle, which gives the next run no
  // position to advance from.
  hints_mode->strategy = "segment";
  handler->ActivateMode(cycle(false));
  EXPECT_EQ(hints_mode->strategy, "axtree");
}

TEST_F(ActivationTest, CaptureScopeCycleAdvancesAndTogglesLikeTheStrategy) {
  modecmd::Activation a = Act(ModeId::kGrid);
  a.capture_scope_cycle = {"screen", "window"};
  a.capture_scope = "screen";
  handler->ActivateMode(a);
  handler->ActivateMode(a);
  EXPECT_EQ(grid_mode->scope, "window");
  // The second run left the scope on "window", the last of the two values, so a toggle now leaves
  // instead of wrapping to "screen".
  a.toggle = true;
  handler->ActivateMode(a);
  EXPECT_EQ(app_state->CurrentMode(), ModeId::kIdle);
}

// User modes share the id kMode and differ by name alone, so a toggle that compared ids would
// leave "one" where it has to switch to "two".
TEST_F(ActivationTest, ToggleOfUserModeMatchesTheDeclaredName) {
  config->modes["one"] = {};
  config->modes["two"] = {};
  handler->UpdateConfig(config);
  auto custom = [](std::string name, bool toggle) {
    modecmd::Activation a = Act(ModeId::kMode);
    a.name = std::move(name);
    if (toggle) a.toggle = true;
    return a;
  };
  handler->ActivateMode(custom("one", false));
  handler->ActivateMode(custom("two", true));  // another name: switches
  EXPECT_EQ(app_state->CustomModeName(), "two");
  handler->ActivateMode(custom("two", true));  // the active name: leaves
  EXPECT_EQ(app_state->CurrentMode(), ModeId::kIdle);
  EXPECT_EQ(Events(), (EventLines{"mode_enter one", "mode_exit one switched", "mode_enter two",
                              "mode_exit two canceled"}));
}

TEST_F(ActivationTest, ReRunWithoutOnExitClearsTheSessionsSteps) {
  modecmd::Activation a = Act(ModeId::kHints);
  a.on_exit = std::vector<std::string>{"notify done"};
  handler->ActivateMode(a);
  EXPECT_EQ(hints_mode->exit_steps, (std::vector<std::string>{"notify done"}));
  handler->ActivateMode(Act(ModeId::kHints));
  EXPECT_TRUE(hints_mode->exit_steps.empty());
  // The mode is handed an on_exit that is present even for the re-run without steps, and the old
  // steps are gone afterwards.
  ASSERT_TRUE(hints_mode->activations.back().on_exit.has_value());
}

TEST_F(ActivationTest, ModeBeforeTheTapIsInstalledIsEnteredWithoutTapSwitches) {
  // Drops the handler SetUp built before a second one is built with the tap left out.
  handler.reset();
  with_tap = false;
  Build();
  handler->ActivateMode(Act(ModeId::kGrid));
  handler->ExitMode();
  EXPECT_EQ(fakes.event_tap->Calls().size(), 0u);
  EXPECT_EQ(Events(), (EventLines{"mode_enter grid", "mode_exit grid canceled"}));
  // A missing tap is a normal state and not a failure, so it must not produce this log line.
  EXPECT_EQ(Logged("Failed to enable event tap"), 0u);
}

// An error from the tap does not undo the activation: the mode stays current and the failure shows
// up in the log.
TEST_F(ActivationTest, TapFailureIsLoggedAndTheModeIsEnteredAllTheSame) {
  fakes.event_tap->FailOn("Enable", derrors::New(derrors::kInternal, "no tap"));
  handler->ActivateMode(Act(ModeId::kHints));
  EXPECT_EQ(app_state->CurrentMode(), ModeId::kHints);
  EXPECT_EQ(Logged("Failed to enable event tap"), 1u);
}

TEST_F(ActivationTest, StickyToggleOfTheTapFollowsTheMode) {
  config->sticky_modifiers.enabled = true;
  handler->UpdateConfig(config);
  handler->ActivateMode(Act(ModeId::kGrid));
  EXPECT_TRUE(fakes.event_tap->StickyModifierToggle());
  handler->ExitMode();
  EXPECT_FALSE(fakes.event_tap->StickyModifierToggle());
}

TEST_F(ActivationTest, ActivationLogFieldsNamePendingActionOnlyWhenGiven) {
  modecmd::Activation a = Act(ModeId::kGrid);
  std::vector<std::string> keys;
  for (const auto& f : S().activationLogFields("move_mouse", "screen", a)) keys.push_back(f.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"action", "scope"}));
  a.action = "left_click";
  keys.clear();
  for (const auto& f : S().activationLogFields("move_mouse", "screen", a)) keys.push_back(f.key);
  // Setting the action adds two fields, because the repeat flag is logged together with the
  // pending action and left out without one.
  EXPECT_EQ(keys, (std::vector<std::string>{"action", "scope", "pending_action", "repeat"}));
}

}  // namespace
}  // namespace mivo::modes
