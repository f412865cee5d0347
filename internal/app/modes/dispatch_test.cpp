/*
 * Drives the key handler with key strings and checks where each one ends: as a run of a binding,
 * in the fake grid mode's list of keys, or nowhere. Bindings run on tasks of their own, so the
 * tests wait for a count of runs, or for idle bindings, before they compare. Time passes when a
 * test advances the clock, which makes the 500 ms window and the repeat delays exact. Settings the
 * handler should start with go into config before Enter, which builds the handler and activates a
 * mode. S() gives access to the handler's inner state.
 */
#include <chrono>
#include <latch>
#include <string>
#include <vector>

#include "internal/app/modes/handler_testing.hpp"

namespace mivo::modes {
namespace {

using namespace std::chrono_literals;
using testing::HandlerTest;
using testing::ModeId;
using Keys = std::vector<std::string>;

// Grid mode with a keymap of its own; the fake grid mode records the keys
// that reach it.
class DispatchTest : public HandlerTest {
 protected:
  // Global hotkeys are emptied so that, unless a test adds some, a match comes from the grid
  // keymap. Held repeat is off because a repeating key has its further presses swallowed as the
  // keyboard's own.
  DispatchTest() {
    config->hotkeys.bindings.clear();
    // Since gg is bound and g alone is not, g counts as the start of a sequence. j and l carry the
    // actions that repeat or glide once held repeat is on.
    config->grid.hotkeys = {{"gg", {"action left_click"}}, {"x", {"action right_click"}},
                            {"Escape", {"idle"}},           {"j", {"action scroll_down"}},
                            {"l", {"action move_mouse_relative --dx 10 --dy 0"}}};
    config->held_repeat.enabled = false;
  }

  void Enter(ModeId mode = ModeId::kGrid) {
    Build();
    handler->ActivateMode(Act(mode));
  }

  // The labels of the runs so far.
  Keys Labels() {
    Keys out;
    for (const auto& r : Runs()) out.push_back(r.label);
    return out;
  }

  void Press(const std::string& key) { handler->HandleKeyPress(key); }

  // Binding steps wait until released; the test's end releases them too,
  // so no task waits forever after a failed assertion.
  void HoldBindings() {
    // The lambda holds its own shared pointer to the latch, so a waiting run keeps it alive
    // whatever happens to the fixture. A latch stays open once released, so later runs pass
    // straight through.
    on_sequence = [gate = gate_](const std::vector<std::string>&) { gate->wait(); };
  }
  void ReleaseBindings() {
    // The latch may be counted down once. The check lets the destructor call this again after a
    // test that has already released its runs.
    if (!gate_->try_wait()) gate_->count_down();
  }
  // A derived destructor runs before its members and base are destroyed, so blocked runs are let
  // go before the handler is torn down.
  ~DispatchTest() override { ReleaseBindings(); }

 private:
  std::shared_ptr<std::latch> gate_ = std::make_shared<std::latch>(1);
};

TEST_F(DispatchTest, TwoKeySequencesWithinHalfASecond) {
  Enter();
  // With no binding for g alone, handleHotkey stores it with the current time and reports it
  // handled, so neither a run nor the mode sees it yet.
  Press("g");
  clock->Advance(500ms);  // exactly 500 ms still counts
  Press("g");
  ASSERT_TRUE(WaitForRuns(1));
  EXPECT_EQ(Labels(), Keys{"gg"});
  EXPECT_TRUE(grid_mode->keys.empty());

  // Too late: the first g is lost, the second starts a new sequence.
  Press("g");
  clock->Advance(600ms);
  Press("g");
  EXPECT_TRUE(grid_mode->keys.empty());
  // The slot of the first gg must be free again, or beginSequence would drop the next one.
  ASSERT_TRUE(WaitForIdleBindings());
  Press("g");
  ASSERT_TRUE(WaitForRuns(2));
  EXPECT_EQ(Labels(), (Keys{"gg", "gg"}));

  // A second key that completes nothing is dispatched on its own.
  Press("g");
  // The stored g is joined to Escape, matches no sequence and is forgotten; Escape then matches by
  // itself. Its idle step is merely recorded here, which is why q below still reaches grid mode.
  Press("Escape");
  ASSERT_TRUE(WaitForRuns(3));
  EXPECT_EQ(Labels(), (Keys{"gg", "gg", "Escape"}));
  Press("g");
  Press("q");
  EXPECT_EQ(grid_mode->keys, Keys{"q"});
}

// A single-key lookup comes before the sequence check, so a bound g runs at once and is never
// stored. Three presses give three g runs and no gg.
TEST_F(DispatchTest, AKeyBoundByItselfNeverStartsASequence) {
  config->grid.hotkeys["g"] = {"action middle_click"};
  Enter();
  for (int i = 0; i < 3; ++i) {
    Press("g");
    ASSERT_TRUE(WaitForRuns(i + 1));
    ASSERT_TRUE(WaitForIdleBindings());
  }
  EXPECT_EQ(Labels(), (Keys{"g", "g", "g"}));
}

// The mode's table is asked first and the global one after it. Neither key is in the grid keymap,
// so Cmd+K runs from the global table and plain k falls through to the mode.
TEST_F(DispatchTest, GlobalModifierChordsAreTheFallback) {
  config->hotkeys.bindings = {{"Cmd+K", {"grid"}}, {"k", {"hints"}}};
  Enter();
  Press("Cmd+K");
  Press("k");  // a global key without Cmd, Alt or Ctrl is no fallback
  ASSERT_TRUE(WaitForRuns(1));
  EXPECT_EQ(Labels(), Keys{"Cmd+K"});
  EXPECT_EQ(grid_mode->keys, Keys{"k"});
}

TEST_F(DispatchTest, ChordsWrittenWithBlanksFire) {
  config->grid.hotkeys["Cmd + A"] = {"action left_click"};
  config->grid.hotkeys["Alt + enter "] = {"action right_click"};
  config->grid.hotkeys["Shift +Ctrl+ h"] = {"action middle_click"};
  Enter();
  // Lookup compares normalized forms: blanks, letter case and modifier order do not matter, and
  // Return equals enter. The labels keep the spelling of the config because dispatch passes on the
  // binding's own key.
  for (const char* typed : {"Cmd+A", "Alt+Return", "Ctrl+Shift+H"}) {
    Press(typed);
    ASSERT_TRUE(WaitForIdleBindings()) << typed;
  }
  ASSERT_TRUE(WaitForRuns(3));
  EXPECT_EQ(Labels(), (Keys{"Cmd + A", "Alt + enter ", "Shift +Ctrl+ h"}));
  EXPECT_TRUE(grid_mode->keys.empty());
}

TEST_F(DispatchTest, ABindingStillRunningDropsItsNextPress) {
  HoldBindings();
  Enter();
  Press("x");
  ASSERT_TRUE(WaitForRuns(1));
  // The first run still waits at the gate and holds the slot for x. The press is dropped but
  // counts as handled, so it does not reach the mode either.
  Press("x");
  const auto dropped = log->Find("Dropped a repeat of a binding still running");
  ASSERT_EQ(dropped.size(), 1u);
  EXPECT_EQ(dropped[0].FieldText("mode"), "grid");
  EXPECT_EQ(dropped[0].FieldText("bind_key"), "x");
  EXPECT_TRUE(grid_mode->keys.empty());
  ReleaseBindings();
  ASSERT_TRUE(WaitForIdleBindings());
  Press("x");
  ASSERT_TRUE(WaitForRuns(2));
}

TEST_F(DispatchTest, HeldRepeatRunsUntilTheRelease) {
  config->held_repeat.enabled = true;
  config->held_repeat.initial_delay = 50;
  config->held_repeat.interval = 50;
  Enter();
  Press("j");
  ASSERT_TRUE(WaitForRuns(1));
  // Repeats take the same in-flight slot as the press, so a run still going when the clock moves
  // would make the next repeat drop.
  ASSERT_TRUE(WaitForIdleBindings());
  Press("j");  // the keyboard's own repeat
  // The repeat task must be asleep on the clock before time moves, or the advance could pass
  // before its wait has begun.
  ASSERT_TRUE(clock->BlockUntilSleepers(1));
  clock->Advance(50ms);  // the initial delay
  ASSERT_TRUE(clock->BlockUntilSleepers(1));
  EXPECT_EQ(Runs().size(), 1u);
  // With a delay and an interval of 50 ms, the press runs at 0, nothing at 50, the first repeat at
  // 100 and the second at 150.
  clock->Advance(50ms);  // 100 ms after the press
  ASSERT_TRUE(WaitForRuns(2));
  ASSERT_TRUE(WaitForIdleBindings());
  ASSERT_TRUE(clock->BlockUntilSleepers(1));
  clock->Advance(50ms);
  ASSERT_TRUE(WaitForRuns(3));
  Press("__keyup_j");
  S().tasks.Wait();  // the repeat task ended with the release
  EXPECT_EQ(Runs().size(), 3u);
  EXPECT_TRUE(S().held_repeating_key.empty());
  EXPECT_TRUE(grid_mode->keys.empty());  // neither the repeat nor the release reached the mode
}

// With held repeat disabled, maybeStartHeldRepeat returns before held_repeating_key is set. No
// later j is then taken for an auto-repeat, and no task sleeps on the clock.
TEST_F(DispatchTest, WithoutHeldRepeatEveryPressRunsOnce) {
  Enter();
  for (int i = 0; i < 3; ++i) {
    Press("j");
    ASSERT_TRUE(WaitForRuns(i + 1));
    ASSERT_TRUE(WaitForIdleBindings());
  }
  EXPECT_EQ(clock->Sleepers(), 0u);
  EXPECT_TRUE(S().held_repeating_key.empty());
}

TEST_F(DispatchTest, AFedKeyRunsItsBindingOnceAndLeavesNoRepeat) {
  config->held_repeat.enabled = true;
  HoldBindings();
  Enter();
  handler->HandleFedKeyPress("j");
  ASSERT_TRUE(WaitForRuns(1));
  // The first run is still blocked, so an ordinary press would be dropped here. A repeat left over
  // for j would also make handleKeyPress swallow further presses of j.
  handler->HandleFedKeyPress("j");  // past the in-flight guard
  ASSERT_TRUE(WaitForRuns(2));
  ReleaseBindings();
  S().tasks.Wait();
  EXPECT_TRUE(S().held_repeating_key.empty());
  EXPECT_EQ(Logged("Dropped a repeat of a binding still running"), 0u);
}

TEST_F(DispatchTest, ARelativeMoveBindingGlidesWhileHeld) {
  config->held_repeat.enabled = true;
  with_motion = true;
  Enter();
  // Placed so that its removal shows: startMotion clears the selection point before it starts the
  // glide.
  grid_mode->PlaceSelectionPoint({5, 5});
  Press("l");
  EXPECT_TRUE(motion_controller->Group("modes").IsHeld("l"));
  EXPECT_FALSE(grid_mode->SelectionPoint().has_value());
  Press("l");  // auto-repeat of a gliding key
  Press("__keyup_l");
  EXPECT_FALSE(motion_controller->Group("modes").IsHeld("l"));
  // Any run wrongly started by the press would have finished by now, so an empty list is
  // conclusive.
  S().tasks.Wait();
  EXPECT_TRUE(Runs().empty());  // the glide replaced the step
  EXPECT_TRUE(grid_mode->keys.empty());

  handler->HandleFedKeyPress("l");  // a fed key never glides: the step runs
  ASSERT_TRUE(WaitForRuns(1));
  EXPECT_FALSE(motion_controller->Group("modes").IsHeld("l"));
}

// With Cmd latched, Cmd+Shift+Tab becomes Shift+Tab, which has no binding and goes to the mode,
// while Cmd+x becomes x and finds the grid binding.
TEST_F(DispatchTest, StickyModifiersAreStrippedBeforeTheKeymapAndTheMode) {
  Enter();
  S().modifier_state->Toggle(action::kCmd);
  Press("Cmd+Shift+Tab");
  Press("Cmd+x");
  ASSERT_TRUE(WaitForRuns(1));
  EXPECT_EQ(grid_mode->keys, Keys{"Shift+Tab"});
  EXPECT_EQ(Labels(), Keys{"x"});
}

TEST(StripStickyModifiersTest, DropsOnlyLatchedModifierParts) {
  const action::Modifiers cmd = action::kCmd;
  const action::Modifiers alt_ctrl = action::kAlt | action::kCtrl;
  // The last part is never dropped, so Cmd alone and Shift+Cmd stay whole. Cmd++ splits into Cmd
  // and two empty parts; without Cmd, joining the two empty parts gives +.
  struct Case {
    std::string key;
    action::Modifiers sticky;
    std::string want;
  } cases[] = {
      {"Cmd+Shift+Tab", cmd, "Shift+Tab"}, {"Cmd+Tab", cmd, "Tab"},       {"Cmd", cmd, "Cmd"},
      {"cmd+a", cmd, "a"},                 {"Option+Ctrl+x", alt_ctrl, "x"}, {"Shift+Cmd", cmd, "Shift+Cmd"},
      {"Alt+Cmd+b", cmd, "Alt+b"},         {"a", cmd, "a"},               {"Cmd++", cmd, "+"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StripStickyModifiersFromKey(c.key, c.sticky), c.want) << c.key;
  }
}

TEST_F(DispatchTest, ModeHotkeyOverride) {
  Enter(ModeId::kScroll);
  // Changed while scroll mode is active; the new chord is expected once the mode is activated
  // again, since that settles the keymap anew.
  config->scroll.hotkeys = {{"Cmd+J", {"action scroll_down"}}};
  handler->ExitMode();
  log->Clear();
  EXPECT_FALSE(handler->ModeHotkeyOverride("Cmd+J").has_value());
  EXPECT_EQ(Logged("Keymap settled"), 0u);  // idle answers without settling

  handler->ActivateMode(Act(ModeId::kScroll));
  EXPECT_EQ(handler->ModeHotkeyOverride("cmd+j"), (std::vector<std::string>{"action scroll_down"}));
  EXPECT_FALSE(handler->ModeHotkeyOverride("Cmd+K").has_value());
}

// Slots are built from the mode's published name, which is mode for both user modes. The run begun
// in one therefore holds the slot of a in two as well, even across the switch.
TEST_F(DispatchTest, UserModesShareTheSlotNamedMode) {
  config::CustomModeConfig one;
  one.hotkeys = {{"a", {"action left_click"}}};
  config->modes["one"] = one;
  config->modes["two"] = one;
  HoldBindings();
  Build();
  modecmd::Activation a = Act(ModeId::kMode);
  a.name = "one";
  handler->ActivateMode(a);
  Press("a");
  ASSERT_TRUE(WaitForRuns(1));
  a.name = "two";
  handler->ActivateMode(a);
  Press("a");
  const auto dropped = log->Find("Dropped a repeat of a binding still running");
  ASSERT_EQ(dropped.size(), 1u);
  EXPECT_EQ(dropped[0].FieldText("mode"), "mode");
  ReleaseBindings();
}

// Without an executor handleHotkey gives up before any lookup, so even the bound x goes to
// HandleKey. The release still ends in handleKeyPress and is not passed on.
TEST_F(DispatchTest, WithoutTheExecutorKeysReachTheMode) {
  Build();
  S().execute_action_sequence = nullptr;
  handler->ActivateMode(Act(ModeId::kGrid));
  Press("x");
  Press("__keyup_x");
  EXPECT_EQ(grid_mode->keys, Keys{"x"});
}

// Keymap settling: the tables are recomputed only when what they depend on
// changes.
class KeymapSettlingTest : public DispatchTest {};

TEST_F(KeymapSettlingTest, SettlesOncePerModeAndApplication) {
  Enter();
  log->Clear();
  Press("q");
  Press("w");
  EXPECT_EQ(Logged("Keymap settled"), 0u);  // entering the mode settled already

  handler->PublishFocusedApp("com.example.other");  // applications do not matter here
  Press("e");
  EXPECT_EQ(Logged("Keymap settled"), 0u);

  auto reloaded = std::make_shared<config::Config>(*config);  // equal values, a new snapshot
  handler->UpdateConfig(reloaded);
  // No key was pressed since the update, so the update itself settles the tables; equal values in
  // a new object still count as a change.
  EXPECT_EQ(Logged("Keymap settled"), 1u);
}

TEST_F(KeymapSettlingTest, PerApplicationGlobalChords) {
  config::AppConfig entry;
  entry.bundle_id = "com.example.term";
  entry.hotkeys = {{"Cmd+T", {"action middle_click"}}};
  config->app_configs.push_back(entry);
  Build();
  fakes.accessibility->focused_bundle_id = "com.example.editor";
  handler->ActivateMode(Act(ModeId::kGrid));
  // Nothing published yet: the platform is asked once.
  auto settled = log->Find("Keymap settled");
  ASSERT_EQ(settled.size(), 1u);
  EXPECT_EQ(settled[0].FieldText("asked_the_platform"), "true");
  // The baseline is whatever count entering the mode has reached; what matters is that the next
  // key adds nothing to it.
  const std::size_t asked = fakes.accessibility->Count("FocusedAppBundleID");
  Press("q");
  EXPECT_EQ(log->Find("Keymap settled").size(), 1u);
  EXPECT_EQ(fakes.accessibility->Count("FocusedAppBundleID"), asked);  // the answer is reused
  Press("Cmd+T");
  EXPECT_EQ(grid_mode->keys, (Keys{"q", "Cmd+T"}));  // the editor has no such chord

  // A published change of application makes the cached tables stale. They settle again with the
  // published name, without a question to the platform, and now hold the chord of the term entry.
  handler->PublishFocusedApp("com.example.term");
  Press("Cmd+T");
  ASSERT_TRUE(WaitForRuns(1));
  EXPECT_EQ(Runs()[0].steps, std::vector<std::string>{"action middle_click"});
  settled = log->Find("Keymap settled");
  ASSERT_EQ(settled.size(), 2u);
  EXPECT_EQ(settled[1].FieldText("asked_the_platform"), "false");
  EXPECT_EQ(settled[1].FieldText("global_fallback_count"), "1");
}

}  // namespace
}  // namespace mivo::modes
