/*
 * Drives a Binder against a fake hotkey port: a test fills the config, calls Build, refreshes for
 * an application, then presses and releases keys by name. What got registered is read back from
 * the fake and from the published list. A press goes from the fake into the Binder, asks FakeModes
 * for an override and ends in the fixture's run_action_sequence, which records key and steps under
 * mu. Runs happen on worker threads, so a test calls WaitRuns or Binder::Wait before it checks
 * them. The functions that walk steps and parse modifiers are tested without a Binder.
 */
#include "internal/app/keybinding/keybinding.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>

#include "internal/ports/portstest/portstest.hpp"
#include "internal/syncutil/nothreads_testing.hpp"

namespace mivo::keybinding {
namespace {

struct FakeState : EnabledState {
  std::atomic<bool> enabled{true};
  std::atomic<bool> registered{false};
  bool HotkeysRegistered() const override { return registered; }
  bool IsEnabled() const override { return enabled; }
  void SetHotkeysRegistered(bool r) override { registered = r; }
};

struct FakeModes : ModeBindings {
  std::mutex mu;
  std::map<std::string, std::vector<std::string>> overrides;
  std::vector<int> suppressed;
  // When set, a press waits here, as it does for a mode handler that is
  // busy activating a mode.
  syncutil::Signal* hold = nullptr;
  syncutil::Signal entered;
  std::optional<std::vector<std::string>> ModeHotkeyOverride(const std::string& key) override {
    // The wait comes before mu is taken, so a held press does not block other users of the lock.
    // Firing entered first tells the test that the press is now inside the binder.
    if (hold != nullptr) {
      entered.Fire();
      hold->Wait();
    }
    std::scoped_lock lock(mu);
    auto it = overrides.find(key);
    if (it == overrides.end()) return std::nullopt;
    return it->second;
  }
  void SuppressModifiersForHotkey(action::Modifiers m) override {
    std::scoped_lock lock(mu);
    suppressed.push_back(m.bits);
  }
};

struct FakeFocus : FocusedApp {
  std::mutex mu;
  std::string bundle_id = "com.example.files";
  derrors::Result<std::string> FocusedAppBundleID(const ctx::Context&) override {
    std::scoped_lock lock(mu);
    return bundle_id;
  }
};

class BinderTest : public ::testing::Test {
 protected:
  BinderTest() {
    cfg->hotkeys.bindings = {{"Cmd+Shift+Space", {"hints"}}, {"Cmd+Shift+G", {"grid"}}};
  }
  // The callbacks given to the binder capture this, so it is unregistered and dropped while the
  // fixture's members still exist. A test that already reset the binder skips this.
  ~BinderTest() override {
    if (binder) {
      binder->Unregister();
      binder.reset();
    }
  }

  // Kept out of the constructor so that a test can edit cfg before the binder exists.
  void Build() {
    Deps deps;
    deps.hotkeys = hotkeys;
    deps.modes = modes;
    deps.app_state = state;
    deps.focused_app = focus;
    // Hands out the same Config object on every call, so a test's later edit of cfg, such as
    // turning held_repeat off, is seen at the binder's next read. The lock covers the pointer, not
    // the fields behind it.
    deps.config = [this] {
      std::scoped_lock lock(mu);
      return std::shared_ptr<const config::Config>(cfg);
    };
    deps.run_action_sequence = [this](const std::string& source, const std::vector<std::string>& steps) {
      if (gate != nullptr) {  // as runs waiting for the mode handler while a mode activates
        const int now = ++inside;
        // Raises peak to now without a lock. A failed exchange reloads seen: with now at 3 and
        // another thread just storing 2, the loop sees 3 > 2 and tries again; had the other stored
        // 4, it would stop.
        for (int seen = peak.load(); now > seen && !peak.compare_exchange_weak(seen, now);) {
        }
        // Waits before taking mu, so blocked runs do not stall RunCount. A run is therefore
        // recorded once the gate has let it through, not when it starts.
        gate->Wait();
        --inside;
      }
      std::scoped_lock lock(mu);
      runs.push_back({source, steps});
      cv.notify_all();
    };
    deps.publish_registered = [this](const std::vector<std::string>& keys) {
      std::scoped_lock lock(mu);
      published = keys;
    };
    deps.logger = log;
    deps.clock = clock;
    binder = std::make_unique<Binder>(std::move(deps));
  }

  // Returns true at once when n runs are already recorded, and false after ten seconds of real
  // time, whatever the fake clock says.
  bool WaitRuns(std::size_t n) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(10), [&] { return runs.size() >= n; });
  }
  std::size_t RunCount() {
    std::scoped_lock lock(mu);
    return runs.size();
  }
  // Sorted so that expectations do not depend on the order in which the fake lists its keys.
  std::vector<std::string> Registered() {
    auto keys = hotkeys->Registered();
    std::sort(keys.begin(), keys.end());
    return keys;
  }

  // Until the runs hold every worker.
  void AwaitInside(int n) {
    while (inside.load() < n) std::this_thread::yield();
  }
  // How many runs each key had.
  std::map<std::string, int> RunsByKey() {
    std::scoped_lock lock(mu);
    std::map<std::string, int> out;
    for (const auto& [key, steps] : runs) ++out[key];
    return out;
  }

  // A plain pointer that the workers read, so change it only while no run is under way.
  syncutil::Signal* gate = nullptr;
  std::atomic<int> inside{0};
  std::atomic<int> peak{0};
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::pair<std::string, std::vector<std::string>>> runs;
  std::vector<std::string> published;
  std::shared_ptr<config::Config> cfg = std::make_shared<config::Config>(config::NewDefaultConfig());
  std::shared_ptr<portstest::FakeHotkeys> hotkeys = std::make_shared<portstest::FakeHotkeys>();
  std::shared_ptr<FakeModes> modes = std::make_shared<FakeModes>();
  std::shared_ptr<FakeState> state = std::make_shared<FakeState>();
  std::shared_ptr<FakeFocus> focus = std::make_shared<FakeFocus>();
  std::shared_ptr<logging::Capture> log = std::make_shared<logging::Capture>();
  std::shared_ptr<clock::Fake> clock = std::make_shared<clock::Fake>();
  // Declared last and so destroyed first, before the members that its callbacks use.
  std::unique_ptr<Binder> binder;
};

TEST_F(BinderTest, RegistersWhatItMayAndPublishesIt) {
  // Of four bindings one survives: the grid key falls to the disabled mode, the blank key has no
  // name and Cmd+E has no steps.
  cfg->grid.enabled = false;
  cfg->hotkeys.bindings["   "] = {"hints"};
  cfg->hotkeys.bindings["Cmd+E"] = {};
  Build();
  binder->RefreshFor("");
  EXPECT_TRUE(state->registered);
  EXPECT_EQ(Registered(), std::vector<std::string>{"Cmd+Shift+Space"});
  EXPECT_EQ(published, std::vector<std::string>{"Cmd+Shift+Space"});

  // A refused registration is logged and skipped.
  hotkeys->FailOn("RegisterWithRelease", derrors::New(derrors::kHotkeyRegisterFailed, "no tap"));
  // A forced refresh is needed here, because a plain one can leave standing registrations
  // untouched.
  binder->ForceRefresh();
  EXPECT_TRUE(published.empty());
  EXPECT_EQ(log->Find("Failed to register hotkey binding").size(), 1u);
  hotkeys->Heal("RegisterWithRelease");

  // Empty table: nothing registered, an empty list published.
  cfg->hotkeys.bindings.clear();
  binder->ForceRefresh();
  EXPECT_TRUE(hotkeys->Registered().empty());
  EXPECT_TRUE(published.empty());
}

TEST_F(BinderTest, FollowsTheEnabledFlagAndExcludedApplications) {
  // Spelled with a capital E, while the refresh below passes lower case: exclusion must ignore
  // case.
  cfg->general.excluded_apps = {"com.Example.Secret"};
  Build();
  binder->RefreshFor("com.example.files");
  ASSERT_EQ(Registered().size(), 2u);

  binder->RefreshFor("com.example.secret");
  EXPECT_FALSE(state->registered);
  EXPECT_TRUE(hotkeys->Registered().empty());
  binder->RefreshFor("com.example.files");
  EXPECT_EQ(Registered().size(), 2u);

  state->enabled = false;
  binder->RefreshFor("");
  EXPECT_TRUE(hotkeys->Registered().empty());
  state->enabled = true;
  binder->RefreshFor("");
  EXPECT_EQ(Registered().size(), 2u);

  // A failed reload restores; a layout change re-registers.
  binder->Unregister();
  binder->Restore();
  EXPECT_EQ(Registered().size(), 2u);
  binder->Reregister();
  EXPECT_EQ(Registered().size(), 2u);
}

TEST_F(BinderTest, PerApplicationTablesReRegisterOnlyWhenSomeExist) {
  Build();
  binder->RefreshFor("com.example.files");
  // Baseline for the next refresh: with no per-application table, a change of application must not
  // register anything again.
  const std::size_t registrations = hotkeys->Count("RegisterWithRelease");
  binder->RefreshFor("com.example.editor");
  EXPECT_EQ(hotkeys->Count("RegisterWithRelease"), registrations);

  config::AppConfig app;
  app.bundle_id = "com.example.editor";
  // The application's table is laid over the global one: G is disabled and E is added, so Space
  // and G become E and Space.
  app.hotkeys = config::HotkeyMap{{"Cmd+Shift+G", {"__disabled__"}}, {"Cmd+Shift+E", {"scroll"}}};
  cfg->app_configs.push_back(app);
  binder->RefreshFor("com.example.files");
  binder->RefreshFor("com.example.editor");
  EXPECT_EQ(Registered(), (std::vector<std::string>{"Cmd+Shift+E", "Cmd+Shift+Space"}));
}

TEST_F(BinderTest, PressRunsTheModeOverrideAndSuppressesModifiersOfModeSwitches) {
  cfg->hotkeys.bindings["Cmd+K"] = {"action left_click"};
  Build();
  binder->RefreshFor("");
  modes->overrides["Cmd+K"] = {"action right_click"};
  ASSERT_EQ(hotkeys->Press("Cmd+Shift+Space"), 1);
  ASSERT_EQ(hotkeys->Press("Cmd+K"), 1);
  ASSERT_TRUE(WaitRuns(2));
  binder->Wait();
  // The two runs may finish in either order, so they are compared by key. After Wait no run is
  // left to write to runs, which is why it is read without mu.
  std::map<std::string, std::vector<std::string>> by_key(runs.begin(), runs.end());
  EXPECT_EQ(by_key["Cmd+Shift+Space"], std::vector<std::string>{"hints"});
  EXPECT_EQ(by_key["Cmd+K"], std::vector<std::string>{"action right_click"});
  // One entry, from the press that switches to hints; the click on Cmd+K does not switch modes and
  // suppresses nothing.
  EXPECT_EQ(modes->suppressed, std::vector<int>{action::kCmd.bits | action::kShift.bits});
}

TEST_F(BinderTest, HeldRepeatableActionRepeatsUntilRelease) {
  cfg->hotkeys.bindings = {{"Cmd+J", {"action scroll_down"}}, {"Cmd+L", {"action left_click"}}};
  cfg->held_repeat.enabled = true;
  cfg->held_repeat.initial_delay = 300;
  cfg->held_repeat.interval = 50;
  Build();
  binder->RefreshFor("");
  hotkeys->Press("Cmd+J");
  ASSERT_TRUE(WaitRuns(1));
  // The clock may move only once the repeat is asleep on it, or the advance could pass before the
  // sleep begins.
  ASSERT_TRUE(clock->BlockUntilSleepers(1));
  clock->Advance(std::chrono::milliseconds(300));
  ASSERT_TRUE(clock->BlockUntilSleepers(1));
  // The initial delay by itself gives no run. The repeats come one interval later: run 1 at the
  // press, run 2 at 350 ms, run 3 at 400 ms.
  EXPECT_EQ(RunCount(), 1u);
  clock->Advance(std::chrono::milliseconds(50));
  ASSERT_TRUE(WaitRuns(2));
  ASSERT_TRUE(clock->BlockUntilSleepers(1));
  clock->Advance(std::chrono::milliseconds(50));
  ASSERT_TRUE(WaitRuns(3));
  hotkeys->Release("Cmd+J");
  binder->Wait();
  EXPECT_EQ(RunCount(), 3u);

  // A binding that is not repeatable runs once however long it is held.
  hotkeys->Press("Cmd+L");
  binder->Wait();
  EXPECT_EQ(RunCount(), 4u);
  // With held repeat off, a repeatable one runs once too.
  cfg->held_repeat.enabled = false;
  hotkeys->Press("Cmd+J");
  binder->Wait();
  EXPECT_EQ(RunCount(), 5u);
}

// A flood of presses while every run waits holds kRunWorkers threads: each
// key keeps one press waiting, the newest, and the backlog's limit drops
// what is beyond it.
TEST_F(BinderTest, AFloodOfPressesWhileTheRunsWaitHoldsTheWorkersAndKeepsOnePressPerKey) {
  cfg->hotkeys.bindings.clear();
  // 26 letters with two modifiers give the 52 keys checked below.
  for (char c = 'A'; c <= 'Z'; ++c) {
    cfg->hotkeys.bindings[std::string("Cmd+") + c] = {"action left_click"};
    cfg->hotkeys.bindings[std::string("Alt+") + c] = {"action left_click"};
  }
  Build();
  binder->RefreshFor("");
  const std::vector<std::string> keys = Registered();
  ASSERT_EQ(keys.size(), 52u);
  syncutil::Signal open;
  gate = &open;
  // Two keys take the four workers, one press at a time.
  for (int i = 0; i < static_cast<int>(kRunWorkers); ++i) {
    ASSERT_EQ(hotkeys->Press(keys[i % 2]), 1);
    // Each press must hold a worker before the next one goes out; otherwise a second press of the
    // same key could replace the first in the backlog.
    AwaitInside(i + 1);
  }
  // A thousand presses leave just two waiting, one for each key, since a newer press takes the
  // place of the older.
  for (int i = 0; i < 500; ++i) {
    hotkeys->Press(keys[0]);
    hotkeys->Press(keys[1]);
  }
  // Every other key once: the backlog holds kRunBacklog, two taken already.
  for (std::size_t k = 2; k < keys.size(); ++k) hotkeys->Press(keys[k]);
  // 50 keys compete for kRunBacklog - 2 places, so 50 - (kRunBacklog - 2) are dropped, which is 52
  // - kRunBacklog.
  const std::size_t dropped = keys.size() - kRunBacklog;
  EXPECT_EQ(log->Find("Hotkey press dropped").size(), dropped);
  EXPECT_EQ(log->Find("Hotkey press dropped")[0].FieldText("error"), "[ACTION_FAILED] too many tasks waiting");
  open.Fire();
  binder->Wait();
  EXPECT_EQ(peak.load(), static_cast<int>(kRunWorkers));
  auto by_key = RunsByKey();
  // Two runs held workers and one press waited.
  EXPECT_EQ(by_key[keys[0]], 3);
  EXPECT_EQ(by_key[keys[1]], 3);
  // Three runs for each of the first two keys, plus one for every other key that found a place.
  EXPECT_EQ(RunCount(), 6 + kRunBacklog - 2);
  gate = nullptr;
  // Once the workers are free a press runs at once again.
  hotkeys->Press(keys.back());
  binder->Wait();
  // This key came last in the flood and was dropped then, so its single run is the new press.
  EXPECT_EQ(RunsByKey()[keys.back()], 1);
}

TEST_F(BinderTest, APressWithoutAWorkerIsDroppedAndLogged) {
  Build();
  binder->RefreshFor("");
  {
    syncutil::NoNewThreads none;
    // Press still answers 1: it counts the delivery to the binder, not whether a run followed.
    ASSERT_EQ(hotkeys->Press("Cmd+Shift+Space"), 1);
  }
  binder->Wait();
  EXPECT_EQ(RunCount(), 0u);
  const auto dropped = log->Find("Hotkey press dropped");
  ASSERT_EQ(dropped.size(), 1u);
  EXPECT_EQ(dropped[0].FieldText("key"), "Cmd+Shift+Space");
  EXPECT_NE(dropped[0].FieldText("error").find("failed to start a task"), std::string::npos);
  ASSERT_EQ(hotkeys->Press("Cmd+Shift+Space"), 1);
  ASSERT_TRUE(WaitRuns(1));
}

TEST(StepWalkTest, ModeSwitchesAndDisabledModes) {
  config::Config cfg = config::NewDefaultConfig();
  // The grid step is reached only by opening the macro, and grid stays enabled, so this case
  // switches without naming a disabled mode.
  cfg.macros["open_grid"] = {"action move_mouse --x=$1", "grid"};
  cfg.hints.enabled = false;
  struct Case {
    std::vector<std::string> steps;
    bool switches;
    bool disabled;
  };
  // Six macros deep: the innermost call sits at depth 5 and is not opened.
  cfg.macros["m0"] = {"vim"};
  // Each macro calls the one before it. From m4 the vim step in m0 is reached, with m0 called at
  // depth 4; from m5 that call moves to depth 5 and the walk reports no switch.
  for (int i = 1; i <= 5; ++i) cfg.macros["m" + std::to_string(i)] = {"macro m" + std::to_string(i - 1)};
  const std::string deep = "macro m5";
  // Puts grid in position 257, where the walk is expected to have stopped looking.
  std::vector<std::string> long_list(256, "action left_click");
  long_list.push_back("grid");
  const std::vector<Case> cases = {
      {{"run \"hints\" \"action left_click\""}, true, true},
      {{"macro open_grid 1"}, true, false},
      {{"macro missing"}, false, false},
      {{"action left_click", "  "}, false, false},
      {{"idle"}, false, false},
      {{"vim"}, true, false},
      {{"macro m4"}, true, false},
      {{deep}, false, false},
      {long_list, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ActionsContainModeSwitch(c.steps, cfg), c.switches) << c.steps.front();
    EXPECT_EQ(ActionsReferenceDisabledMode(c.steps, cfg), c.disabled) << c.steps.front();
  }
}

// A press still being delivered when the binder goes (the delivery looked
// its callback up before the hotkeys were unregistered) keeps the binder
// standing until the press is done.
TEST_F(BinderTest, GoingWaitsForAPressBeingDelivered) {
  Build();
  binder->RefreshFor("");
  syncutil::Signal hold;
  modes->hold = &hold;
  std::thread delivery([&] { hotkeys->Press("Cmd+Shift+Space"); });
  // Without this wait the binder could be gone before the press got inside it.
  modes->entered.Wait();

  std::atomic<bool> gone{false};
  std::thread dropping([&] {
    binder->Unregister();
    binder.reset();
    gone = true;
  });
  // Gives the dropping thread time to go wrong. On a slow machine the check may prove less, but it
  // does not fail falsely, as gone then is still unset.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(gone) << "the binder went while a press was inside it";
  // Must come before the joins: the delivery waits on hold, and the drop waits for the delivery.
  hold.Fire();
  delivery.join();
  dropping.join();
  EXPECT_TRUE(gone);
}

TEST(ModifiersFromKeyTest, Bits) {
  // Cmd and Shift make 3, Ctrl and Alt make 12, so the pairs share no bits; letters and the Space
  // key add none. Case and blanks around the plus do not matter.
  EXPECT_EQ(ModifiersFromKey("Cmd+Shift+H").bits, 3);
  EXPECT_EQ(ModifiersFromKey("ctrl + alt + x").bits, 12);
  EXPECT_EQ(ModifiersFromKey("Space").bits, 0);
}

}  // namespace
}  // namespace mivo::keybinding
