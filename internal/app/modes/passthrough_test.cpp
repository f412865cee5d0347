/*
 * Checks which chords the tap is told to keep or intercept and what happens once a chord has gone
 * through. The fixture prepares a configuration, Build creates the handler from it, and the tests
 * then activate modes and fire the fake tap's callback. A manual clock drives the delays, so the
 * refresh time can be checked to the millisecond.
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

class PassthroughTest : public HandlerTest {
 protected:
  // Runs before Build, so a test can still adjust the configuration in its first lines. The
  // bindings mix chords with plain keys to show which list each kind ends up in.
  PassthroughTest() {
    real_hints = true;
    config->general.passthrough_unbounded_keys = true;
    config->hotkeys.bindings = {{"Cmd+Shift+H", {"hints"}}, {"F5", {"grid"}}};
    config->hints.hotkeys = {{"Escape", {"idle"}}, {"Ctrl+R", {"action right_click"}}};
    config->grid.hotkeys = {{"Alt+X", {"idle"}}, {"x", {"idle"}}};
    config->general.passthrough_unbounded_keys_blacklist = {"Cmd+Q"};
    fakes.accessibility->elements = {testing::MakeElement("one", {{100, 100}, {140, 120}})};
  }
  // One scan is expected per hint activation or refresh, which makes this count the sign that a
  // refresh took place.
  std::size_t Scans() { return fakes.accessibility->Count("ClickableElements"); }
};

TEST_F(PassthroughTest, TheTapLearnsWhatTheModeKeeps) {
  Build();
  handler->ActivateMode(Act(ModeId::kHints));
  EXPECT_TRUE(fakes.event_tap->ModifierPassthrough());
  // The order follows how the list is built: blacklist, then the mode's own keys, then the global
  // hotkeys. Plain "Escape" belongs here too.
  EXPECT_EQ(fakes.event_tap->PassthroughKeep(), (Lines{"Cmd+Q", "Ctrl+R", "Escape", "Cmd+Shift+H"}));
  // Sorted by text, so Cmd+Shift+H precedes Ctrl+R, the reverse of their order in the keep list.
  EXPECT_EQ(fakes.event_tap->InterceptedModifierKeys(), (Lines{"Cmd+Shift+H", "Ctrl+R"}));

  handler->ActivateMode(Act(ModeId::kGrid));
  EXPECT_EQ(fakes.event_tap->PassthroughKeep(), (Lines{"Cmd+Q", "Alt+X", "x", "Cmd+Shift+H"}));
  // Plain "x" is missing because it holds no passthrough modifier.
  EXPECT_EQ(fakes.event_tap->InterceptedModifierKeys(), (Lines{"Alt+X", "Cmd+Shift+H"}));

  handler->ExitMode();
  EXPECT_FALSE(fakes.event_tap->ModifierPassthrough());
  EXPECT_TRUE(fakes.event_tap->PassthroughKeep().empty());
  EXPECT_TRUE(fakes.event_tap->InterceptedModifierKeys().empty());
}

// The chords fall at 0 and 100 ms. At 399 ms the first chord's 300 ms are long over, yet no second
// scan has run; the refresh comes at 400 ms.
TEST_F(PassthroughTest, HintsRefreshOnce300MillisecondsAfterTheLastChord) {
  Build();
  handler->ActivateMode(Act(ModeId::kHints));
  ASSERT_EQ(Scans(), 1u);
  fakes.event_tap->PassThrough();
  clock->Advance(100ms);
  fakes.event_tap->PassThrough();
  clock->Advance(299ms);
  EXPECT_EQ(Scans(), 1u);
  clock->Advance(1ms);
  S().tasks.Wait();
  EXPECT_EQ(Scans(), 2u);
  EXPECT_EQ(app_state->CurrentMode(), ModeId::kHints);
  EXPECT_EQ(Logged("Refreshing hints after modifier passthrough"), 1u);
}

TEST_F(PassthroughTest, ExitAfterPassthroughCancels) {
  config->general.should_exit_after_passthrough = true;
  Build();
  handler->ActivateMode(Act(ModeId::kGrid));
  // Takes the activation events out of the way, so the last check sees just the exit.
  Events();
  fakes.event_tap->PassThrough();
  EXPECT_EQ(app_state->CurrentMode(), ModeId::kIdle);
  EXPECT_EQ(Events(), Lines{"mode_exit grid canceled"});
}

// Down and up form a modifier tap that is still pending when the chord arrives. After another 50
// ms no modifier has stuck, and grid mode stays active.
TEST_F(PassthroughTest, OutsideHintsOnlyPendingTapsEnd) {
  Build();
  handler->ActivateMode(Act(ModeId::kGrid));
  config->sticky_modifiers.enabled = true;
  handler->HandleKeyPress("__modifier_cmd_down");
  handler->HandleKeyPress("__modifier_cmd_up");
  fakes.event_tap->PassThrough();
  EXPECT_EQ(Logged("Modifier tap canceled"), 1u);
  clock->Advance(50ms);
  S().tasks.Wait();
  EXPECT_TRUE(handler->StickyModifiers().Empty());
  EXPECT_EQ(app_state->CurrentMode(), ModeId::kGrid);
}

// Passes the current mode with an old session number, so the session check alone can stop the
// call. With exit after passthrough on, a missed check would show as idle mode.
TEST_F(PassthroughTest, ACallbackOfAnEarlierSessionDoesNothing) {
  config->general.should_exit_after_passthrough = true;
  Build();
  handler->ActivateMode(Act(ModeId::kGrid));
  const std::uint64_t old_session = S().mode_session;
  handler->ActivateMode(Act(ModeId::kHints));
  S().handlePassthrough(ModeId::kHints, old_session);
  EXPECT_EQ(app_state->CurrentMode(), ModeId::kHints);
}

TEST_F(PassthroughTest, AnotherApplicationResendsOnlyWhenItsBindingsDiffer) {
  Build();
  handler->ActivateMode(Act(ModeId::kGrid));
  const std::size_t sent = fakes.event_tap->Count("SetModifierPassthrough");
  handler->PublishFocusedApp("com.example.term");
  handler->RefreshPassthroughForFocusedAppChange();
  EXPECT_EQ(fakes.event_tap->Count("SetModifierPassthrough"), sent);  // no per-application bindings

  config::AppConfig entry;
  entry.bundle_id = "com.example.term";
  entry.hotkeys = {{"Cmd+T", {"action middle_click"}}};
  // Works on a copy, so UpdateConfig receives a new object instead of the one already in use being
  // edited.
  auto with_entry = std::make_shared<config::Config>(*config);
  with_entry->app_configs.push_back(entry);
  handler->UpdateConfig(with_entry);
  // Counted after the reload, since UpdateConfig may itself send the lists; the difference of one
  // then belongs to the refresh call.
  const std::size_t after_reload = fakes.event_tap->Count("SetModifierPassthrough");
  handler->RefreshPassthroughForFocusedAppChange();
  EXPECT_EQ(fakes.event_tap->Count("SetModifierPassthrough"), after_reload + 1);
  const Lines keep = fakes.event_tap->PassthroughKeep();
  EXPECT_NE(std::find(keep.begin(), keep.end(), "Cmd+T"), keep.end());
}

}  // namespace
}  // namespace mivo::modes
