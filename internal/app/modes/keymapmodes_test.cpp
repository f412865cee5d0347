/*
 * Drives the handler over fakes to pin down how scroll and the declared modes are entered,
 * switched, refreshed and left. A test adjusts the configuration, calls Build, activates modes
 * through the handler, then compares the application state with what the fakes recorded. Events
 * and Frames hand back what came since their previous call, so a bare call discards setup noise
 * before the step under test. Session state is reached directly through S(), under its lock where
 * a test writes to it or calls a mode object.
 */
#include <string>
#include <variant>
#include <vector>

#include "internal/app/modes/handler_testing.hpp"

namespace mivo::modes {
namespace {

using testing::HandlerTest;
using testing::ModeId;
using Lines = std::vector<std::string>;

// The daemon's mode table over the fakes, with one button for hints mode
// and two declared modes, "resize" (with an indicator) and "launch".
class KeymapModesTest : public HandlerTest {
 protected:
  KeymapModesTest() {
    real_hints = true;
    config->hotkeys.bindings.clear();
    fakes.accessibility->elements = {testing::MakeElement("save", {{100, 100}, {180, 120}})};
    config->modes["resize"].indicator = "R";
    // Subscripting alone inserts the entry, so "launch" is declared with default settings and no
    // indicator.
    config->modes["launch"];
  }

  // Builds an activation carrying the shared kMode id; the name selects the declared mode.
  static modecmd::Activation Custom(std::string name) {
    modecmd::Activation a = Act(ModeId::kMode);
    a.name = std::move(name);
    return a;
  }

  // The names of the frames handed to the overlay since the last call.
  Lines Frames() {
    // Copies the fake's full history but visits only the tail: with two frames already seen and
    // three recorded, just the third is returned.
    Lines out;
    const auto frames = fakes.overlay->Frames();
    for (std::size_t i = frames_seen_; i < frames.size(); ++i) {
      std::visit(
          [&](const auto& f) {
            using F = std::decay_t<decltype(f)>;
            // Custom frames carry their name at run time, so they are told apart as "custom
            // resize" or "custom launch"; the other frame types are named from their static kMode.
            if constexpr (std::is_same_v<F, ports::CustomFrame>) {
              out.push_back("custom " + f.name);
            } else {
              out.push_back(std::string(domain::ModeString(F::kMode)));
            }
          },
          frames[i]);
    }
    frames_seen_ = frames.size();
    return out;
  }

  bool ScrollActive() { return S().scroll->context.IsActive(); }

  // Index of the first overlay frame not yet reported by Frames.
  std::size_t frames_seen_ = 0;
};

// Plants leftovers of a hints session (a held repeat, a pending key, a modifier suppression) and
// checks that switching to scroll clears each one while the event tap stays enabled.
TEST_F(KeymapModesTest, ScrollReplacesHintsWithoutReleasingTheKeyboard) {
  Build();
  handler->ActivateMode(Act(ModeId::kHints));
  ASSERT_EQ(app_state->CurrentMode(), ModeId::kHints);
  bool repeat_stopped = false;
  {
    std::scoped_lock lock(S().mu);
    S().held_repeating_key = "j";
    S().held_repeating_cancel = [&] { repeat_stopped = true; };
    S().hotkey_last_key = "g";
    S().suppressed_modifiers = action::kCmd;
    S().suppressed_until = clock->Now();
  }
  Events();
  Frames();
  // Taken after hints is up, so the later comparison covers the switch alone.
  const std::size_t disables = fakes.event_tap->Count("Disable");

  handler->ActivateMode(Act(ModeId::kScroll));

  EXPECT_EQ(app_state->CurrentMode(), ModeId::kScroll);
  EXPECT_EQ(Events(), (Lines{"mode_exit hints switched", "mode_enter scroll"}));
  // The unchanged count rules out a tap that was disabled and enabled again, which the enabled
  // check alone would miss.
  EXPECT_EQ(fakes.event_tap->Count("Disable"), disables);
  EXPECT_TRUE(fakes.event_tap->IsEnabled());
  EXPECT_EQ(Frames(), Lines{"scroll"});
  EXPECT_TRUE(ScrollActive());
  EXPECT_TRUE(repeat_stopped);
  EXPECT_TRUE(S().held_repeating_key.empty());
  EXPECT_TRUE(S().hotkey_last_key.empty());
  EXPECT_TRUE(S().suppressed_modifiers.Empty());
  EXPECT_FALSE(S().suppressed_until.has_value());
  EXPECT_EQ(S().hints->context.Hints(), nullptr);  // the hints session was cleaned up
  const auto exited = log->Find("Mode exited");
  ASSERT_EQ(exited.size(), 1u);
  EXPECT_EQ(exited[0].FieldText("mode"), "hints");
  EXPECT_EQ(Logged("Scroll mode activated"), 1u);
}

// Re-entering scroll runs the full cleanup, as the "Mode exited" log entry and the second frame
// show, yet no event is published because the mode stays the same. The closing ExitMode contrasts
// the common exit, which does disable the tap.
TEST_F(KeymapModesTest, ScrollOverScrollStaysActiveAndPublishesNothing) {
  Build();
  handler->ActivateMode(Act(ModeId::kScroll));
  EXPECT_EQ(Events(), Lines{"mode_enter scroll"});
  handler->ActivateMode(Act(ModeId::kScroll));
  EXPECT_EQ(app_state->CurrentMode(), ModeId::kScroll);
  EXPECT_TRUE(ScrollActive());
  EXPECT_TRUE(Events().empty());
  EXPECT_EQ(log->Find("Mode exited")[0].FieldText("mode"), "scroll");
  EXPECT_EQ(Frames(), (Lines{"scroll", "scroll"}));

  handler->ExitMode();
  EXPECT_FALSE(ScrollActive());
  EXPECT_FALSE(fakes.event_tap->IsEnabled());
  EXPECT_EQ(Events(), Lines{"mode_exit scroll canceled"});
}

// With secure input on, hints is refused and the handler stays idle, while scroll and then a
// declared mode are entered normally.
TEST_F(KeymapModesTest, SecureInputStopsHintsButNotTheKeymapModes) {
  fakes.system->secure_input = true;
  Build();
  EXPECT_TRUE(handler->ActivateEnabledMode(Act(ModeId::kHints)).refusal.has_value());
  EXPECT_EQ(app_state->CurrentMode(), ModeId::kIdle);
  EXPECT_FALSE(handler->ActivateEnabledMode(Act(ModeId::kScroll)).refusal.has_value());
  EXPECT_EQ(app_state->CurrentMode(), ModeId::kScroll);
  handler->ActivateMode(Custom("launch"));
  EXPECT_EQ(app_state->CurrentMode(), ModeId::kMode);
  EXPECT_FALSE(ScrollActive());
}

// Four presses must give two runs: "j" counts only in scroll and "x" only in "resize", so the same
// key changes meaning with the active mode.
TEST_F(KeymapModesTest, KeysGoThroughTheModesKeymapAndUnboundOnesDoNothing) {
  config->modes["resize"].hotkeys = {{"x", {"action left_click"}}};
  Build();
  handler->ActivateMode(Act(ModeId::kScroll));
  handler->HandleKeyPress("j");
  ASSERT_TRUE(WaitForRuns(1));
  EXPECT_EQ(Runs()[0].steps, Lines{"action scroll_down"});
  // Lets the first run finish before the mode changes underneath it.
  ASSERT_TRUE(WaitForIdleBindings());
  handler->HandleKeyPress("x");  // bound only in "resize"
  handler->ActivateMode(Custom("resize"));
  handler->HandleKeyPress("j");  // bound only in scroll
  handler->HandleKeyPress("x");
  ASSERT_TRUE(WaitForRuns(2));
  // Waits for the bindings to go idle so that a stray run from an unbound key would show in the
  // exact count below.
  ASSERT_TRUE(WaitForIdleBindings());
  const auto runs = Runs();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[1].steps, Lines{"action left_click"});
  // The run sees the shared mode id, not the declared name "resize".
  EXPECT_EQ(runs[1].mode_then, "mode");
}

// Follows "resize" to "launch" to "launch" again: a change of name publishes an exit and an enter
// although the mode id is the same, while repeating the name publishes nothing.
TEST_F(KeymapModesTest, DeclaredModesSwitchByNameAndReenterSilently) {
  Build();
  EXPECT_TRUE(handler->DeclaresMode("resize"));
  // Names match exactly, including case.
  EXPECT_FALSE(handler->DeclaresMode("Resize"));
  EXPECT_FALSE(handler->DeclaresMode("missing"));

  handler->ActivateMode(Custom("resize"));
  EXPECT_EQ(app_state->CustomModeName(), "resize");
  EXPECT_EQ(Frames(), Lines{"custom resize"});
  EXPECT_EQ(Logged("Custom mode activated"), 1u);
  EXPECT_TRUE(S().polling.Running());  // "resize" has an indicator

  handler->ActivateMode(Custom("launch"));
  EXPECT_EQ(Events(), (Lines{"mode_enter resize", "mode_exit resize switched", "mode_enter launch"}));
  EXPECT_EQ(Frames(), Lines{"custom launch"});
  EXPECT_FALSE(S().polling.Running());  // "launch" has none

  handler->ActivateMode(Custom("launch"));
  EXPECT_EQ(app_state->CurrentMode(), ModeId::kMode);
  EXPECT_TRUE(Events().empty());

  modecmd::Activation toggle = Custom("resize");
  toggle.toggle = true;  // names another declared mode: a switch, not an exit
  handler->ActivateMode(toggle);
  EXPECT_EQ(app_state->CustomModeName(), "resize");
  toggle.toggle = true;
  // The toggle now names the mode that is already up, so it exits to idle.
  handler->ActivateMode(toggle);
  EXPECT_EQ(app_state->CurrentMode(), ModeId::kIdle);
}

// A refused activation must leave scroll running, with no event and no new frame, and log a single
// warning with the rejected name.
TEST_F(KeymapModesTest, AnUndeclaredNameChangesNothing) {
  Build();
  handler->ActivateMode(Act(ModeId::kScroll));
  Events();
  Frames();
  handler->ActivateMode(Custom("missing"));
  EXPECT_EQ(app_state->CurrentMode(), ModeId::kScroll);
  EXPECT_TRUE(ScrollActive());
  EXPECT_TRUE(Events().empty());
  EXPECT_TRUE(Frames().empty());
  const auto refused = log->Find("Custom mode activation refused: mode is not declared");
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].FieldText("mode"), "missing");
}

TEST_F(KeymapModesTest, WithoutAConfigurationNoModeIsDeclared) {
  with_config = false;
  Build();
  EXPECT_FALSE(handler->DeclaresMode("resize"));
  handler->ActivateMode(Custom("resize"));
  EXPECT_EQ(app_state->CurrentMode(), ModeId::kIdle);
  // Without a configuration the activation returns before the declaration check, so no refusal is
  // logged.
  EXPECT_EQ(Logged("Custom mode activation refused: mode is not declared"), 0u);
}

TEST_F(KeymapModesTest, AReloadThatDropsTheActiveDeclaredModeLeavesIt) {
  Build();
  handler->ActivateMode(Custom("launch"));
  // Edits a copy, so the handler's current snapshot keeps "launch" until UpdateConfig delivers the
  // new one.
  auto reloaded = std::make_shared<config::Config>(*config);
  reloaded->modes.erase("launch");
  handler->UpdateConfig(reloaded);
  EXPECT_EQ(app_state->CurrentMode(), ModeId::kIdle);
  EXPECT_FALSE(fakes.event_tap->IsEnabled());
}

// Both application entries share a bundle id and differ only in hotkeys, so an entry without
// hotkeys must not count as an override.
TEST_F(KeymapModesTest, PerApplicationHotkeysCountOnlyInTheModesOwnSection) {
  config::AppConfig with_keys;
  with_keys.bundle_id = "com.example.editor";
  with_keys.hotkeys = {{"x", {"action left_click"}}};
  config::AppConfig without_keys;
  without_keys.bundle_id = "com.example.editor";
  config->scroll.app_configs = {with_keys};
  config->modes["launch"].app_configs = {without_keys};
  // One entry with hotkeys is enough, even when it is not the first.
  config->modes["resize"].app_configs = {without_keys, with_keys};
  Build();
  auto overrides = [&] {
    // Mode objects expect the handler's lock to be held by their caller.
    std::scoped_lock lock(S().mu);
    auto* reporter = S().activeModeExtension<HotkeyOverrideReporter>();
    return reporter != nullptr && reporter->HasAppHotkeyOverrides();
  };
  handler->ActivateMode(Act(ModeId::kScroll));
  EXPECT_TRUE(overrides());
  handler->ActivateMode(Custom("launch"));
  EXPECT_FALSE(overrides());
  handler->ActivateMode(Custom("resize"));
  EXPECT_TRUE(overrides());
  // Changes the configuration object the handler already holds; the next query sees it without
  // UpdateConfig.
  config->scroll.app_configs.clear();
  handler->ActivateMode(Act(ModeId::kScroll));
  EXPECT_FALSE(overrides());
}

TEST_F(KeymapModesTest, AMonitorMoveShowsTheModesFrameAgain) {
  Build();
  Lines refreshed;
  for (const auto& activation : {Act(ModeId::kScroll), Custom("launch")}) {
    handler->ActivateMode(activation);
    // Drops the activation's own frame, leaving only the one drawn by the refresh.
    Frames();
    {
      std::scoped_lock lock(S().mu);
      S().currentModeObject()->RefreshForMonitorMove(ctx::Context::Background(), {{1440, 0}, {2880, 900}});
    }
    for (auto& frame : Frames()) refreshed.push_back(frame);
  }
  EXPECT_EQ(refreshed, (Lines{"scroll", "custom launch"}));
  // The second pass entered "launch" over scroll, and refreshing did not alter the mode.
  EXPECT_EQ(app_state->CurrentMode(), ModeId::kMode);
}

// Sets the pending flag by hand while scroll is up, then switches modes: the flag is already down
// when ActivateMode returns, and the refresh itself is counted once the background tasks have
// finished.
TEST_F(KeymapModesTest, TheTransitionRunsADeferredHotkeyRefresh) {
  Build();
  handler->ActivateMode(Act(ModeId::kScroll));
  app_state->SetHotkeyRefreshPending(true);
  handler->ActivateMode(Custom("launch"));
  EXPECT_FALSE(app_state->HotkeyRefreshPending());
  S().tasks.Wait();
  EXPECT_EQ(HotkeyRefreshes(), 1);
}

}  // namespace
}  // namespace mivo::modes
