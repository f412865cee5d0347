/*
 * Runs the menu component against a fake daemon, a fake tray and a fake system port. Build creates
 * the component and calls OnReady; a test then changes the state or clicks an item it finds by its
 * present title. The component answers on threads of its own, so results are polled with
 * Eventually instead of being checked right after the action. The daemon's flags live in a real
 * application state, which lets a click and an outside change reach the menu by the same
 * callbacks.
 */
#include "internal/app/components/systray/systray.hpp"

#include <gtest/gtest.h>

#include "internal/app/components/systray/icons.hpp"
#include "internal/domain/state/app_state.hpp"
#include "internal/ports/portstest/portstest.hpp"

namespace mivo::components::systray {
namespace {

// The daemon as a menu test needs it: the real application state for the
// flags and their subscriptions, and counters for the rest.
class FakeApp : public AppInterface {
 public:
  // Public so that a test can change a flag behind the menu's back, as another client of the
  // daemon would; the subscriptions below are held by this same object.
  state::AppState s;
  // Atomic because the component's thread raises them while the test thread polls.
  std::atomic<int> quits{0}, reloads{0};
  // Has no lock: read it only after Component::Wait() has returned.
  std::vector<domain::Mode> activated;
  // Set this before Build, because the menu items are made from it there.
  bool hints = true;
  std::string path;

  void ActivateMode(domain::Mode m) override { activated.push_back(m); }
  bool BisectEnabled() const override { return true; }
  std::string GetConfigPath() const override { return path; }
  bool GridEnabled() const override { return true; }
  bool HintsEnabled() const override { return hints; }
  bool IsEnabled() const override { return s.IsEnabled(); }
  bool IsOverlayHiddenForScreenShare() const override { return s.IsHiddenForScreenShare(); }
  bool IsScrollInverted() const override { return s.IsScrollInverted(); }
  void OffEnabledStateChanged(std::uint64_t id) override { s.OffEnabledStateChanged(id); }
  void OffScreenShareStateChanged(std::uint64_t id) override { s.OffScreenShareStateChanged(id); }
  void OffScrollInvertStateChanged(std::uint64_t id) override { s.OffScrollInvertStateChanged(id); }
  std::uint64_t OnEnabledStateChanged(std::function<void(bool)> fn) override {
    return s.OnEnabledStateChanged(std::move(fn));
  }
  std::uint64_t OnScreenShareStateChanged(std::function<void(bool)> fn) override {
    return s.OnScreenShareStateChanged(std::move(fn));
  }
  std::uint64_t OnScrollInvertStateChanged(std::function<void(bool)> fn) override {
    return s.OnScrollInvertStateChanged(std::move(fn));
  }
  void Quit() override { ++quits; }
  bool RecursiveGridEnabled() const override { return false; }
  derrors::MaybeError ReloadConfig(const ctx::Context&, const std::string&) override {
    ++reloads;
    return std::nullopt;
  }
  void SetEnabled(bool on) override { s.SetEnabled(on); }
  void SetOverlayHiddenForScreenShare(bool h) override { s.SetHiddenForScreenShare(h); }
  void SetScrollInverted(bool i) override { s.SetScrollInverted(i); }
  bool ToggleEnabled() override {
    // The flip and the read are two calls on the state, so the returned value is the one in force
    // after the flip.
    s.ToggleEnabled();
    return s.IsEnabled();
  }
  bool ToggleOverlayHiddenForScreenShare() override { return s.ToggleHiddenForScreenShare(); }
  bool ToggleScrollInvert() override { return s.ToggleScrollInverted(); }
};

// Polls up to 1000 times with 5 ms between, about 5 seconds in all, and returns at the first
// success. The last call after the loop gives the condition one more chance after the final sleep.
bool Eventually(const std::function<bool()>& pred) {
  for (int i = 0; i < 1000; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return pred();
}

class MenuTest : public ::testing::Test {
 protected:
  // Replaces any opener in the given platform, so no test opens a real page; the targets are
  // recorded instead. The list is locked because opening runs on a task of its own.
  void Build(Platform p = {.hides_from_screen_share = true, .version = "v1.64.0"}) {
    p.open = [this](const ctx::Context&, const std::string& target) -> derrors::Status {
      std::scoped_lock lock(mu);
      opened.push_back(target);
      return {};
    };
    component = std::make_unique<Component>(app, tray, system, std::move(p), nullptr);
    component->OnReady();
  }
  // The component is closed and destroyed here, not left to the members' own destruction: mu and
  // opened are declared after it and would go first, while an opening task could still write to
  // them. Waiting for the state's callbacks comes last, before app itself goes.
  ~MenuTest() override {
    if (component) component->Close();
    component.reset();
    app.s.WaitForCallbacks();
  }
  std::vector<std::string> Notifications() {
    std::vector<std::string> out;
    for (const auto& c : system->Calls()) {
      // Argument 1 is the message text; at() throws if a call was recorded with fewer arguments.
      if (c.op == "ShowNotification") out.push_back(c.args.at(1));
    }
    return out;
  }
  std::vector<std::string> Opened() {
    std::scoped_lock lock(mu);
    return opened;
  }

  // Declared first so that it is destroyed last: the component keeps a reference to it.
  FakeApp app;
  std::shared_ptr<portstest::FakeSystray> tray = std::make_shared<portstest::FakeSystray>();
  std::shared_ptr<portstest::FakeSystem> system = std::make_shared<portstest::FakeSystem>();
  std::unique_ptr<Component> component;
  std::mutex mu;
  std::vector<std::string> opened;
};

TEST_F(MenuTest, BuildsTheMenuFromTheDaemonState) {
  app.hints = false;
  Build({.hides_from_screen_share = false, .version = "v1.64.0"});
  EXPECT_EQ(tray->Items().front()->Title(), "Version: v1.64.0");
  auto hints = tray->Find("Hints: Disabled");
  ASSERT_TRUE(hints);
  EXPECT_FALSE(hints->Enabled());
  EXPECT_TRUE(tray->Find("Recursive Grid: Disabled"));
  EXPECT_TRUE(tray->Find("Grid")->Enabled());
  // Both items exist from the start and only their visibility changes. Find also returns hidden
  // items, so a test must check Visible() and not just that the item was found.
  EXPECT_TRUE(tray->Find("Pause Mivo")->Visible());
  EXPECT_FALSE(tray->Find("Resume Mivo")->Visible());
  EXPECT_FALSE(tray->Find("Screen Share: Visible")->Visible());
  EXPECT_EQ(tray->Title(), "");
  EXPECT_TRUE(tray->IconIsTemplate());
  EXPECT_EQ(tray->Icon(), std::vector<std::uint8_t>(kRunningIcon, kRunningIcon + kRunningIconSize));
}

TEST_F(MenuTest, FollowsStateChangesUntilClosed) {
  Build();
  app.s.SetEnabled(false);  // e.g. `mivo stop` through the socket
  // Both items are tested in one condition, since the loop may have changed one of them and not
  // yet the other when a poll looks.
  EXPECT_TRUE(Eventually([&] { return tray->Find("Resume Mivo")->Visible() && !tray->Find("Pause Mivo")->Visible(); }));
  EXPECT_TRUE(Eventually([&] {
    return tray->Icon() == std::vector<std::uint8_t>(kPausedIcon, kPausedIcon + kPausedIconSize);
  }));
  app.s.SetScrollInverted(true);
  EXPECT_TRUE(Eventually([&] { return tray->Find("Scroll Invert: On") != nullptr; }));

  component->Close();
  component->Wait();
  app.s.SetScrollInverted(false);
  // Without this wait the check below could pass merely because the callback had not run yet.
  app.s.WaitForCallbacks();
  // The state is now off, but the title stays at the last value shown before Close.
  EXPECT_TRUE(tray->Find("Scroll Invert: On"));
}

TEST_F(MenuTest, ClicksCallTheDaemon) {
  Build();
  ASSERT_TRUE(tray->Find("Screen Share: Visible")->Click());
  // The item is found by title, so the second click has to wait until the loop has renamed it.
  EXPECT_TRUE(Eventually([&] { return tray->Find("Screen Share: Hidden") != nullptr; }));
  ASSERT_TRUE(tray->Find("Screen Share: Hidden")->Click());
  // Waits for both messages before comparing, as the list may hold only the first one for a while.
  EXPECT_TRUE(Eventually([&] { return Notifications().size() == 2; }));
  EXPECT_EQ(Notifications(), (std::vector<std::string>{"Screen share visibility: hidden",
                                                       "Screen share visibility: visible"}));

  tray->Find("Grid")->Click();
  tray->Find("Reload")->Click();
  tray->Find("Open in Editor")->Click();  // no configuration file: nothing opens
  tray->Find("CLI Docs")->Click();
  // One opened target after two clicks that could open something shows that only the docs page was
  // opened.
  EXPECT_TRUE(Eventually([&] { return app.reloads == 1 && Opened().size() == 1; }));
  // The version given to Build becomes part of the address, so the page matches the running
  // release.
  EXPECT_EQ(Opened().front(), "https://github.com/zarvane/mivo/blob/v1.64.0/docs/reference/cli.md");

  tray->Find("Quit")->Click();
  EXPECT_TRUE(Eventually([&] { return app.quits == 1; }));
  // No Close comes before this, so the wait returns only if the click on Quit has ended the loop.
  // After it the unlocked list of modes can be read.
  component->Wait();
  EXPECT_EQ(app.activated, std::vector<domain::Mode>{domain::Mode::kGrid});
}

}  // namespace
}  // namespace mivo::components::systray
