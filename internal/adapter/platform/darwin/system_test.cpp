#include "internal/adapter/platform/darwin/system.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "internal/adapter/platform/darwin/slots.hpp"
#include "macshim/desktop/file.hpp"
#include "macshim/shimtest/shimtest.hpp"

namespace mivo::platform::darwin {
namespace {

namespace desktop = macshim::desktop;
using macshim::shimtest::Stage;

desktop::State Desktop(const std::function<void(desktop::State&)>& change) {
  desktop::State s = desktop::DefaultDesktop();
  change(s);
  return s;
}

TEST(SystemTest, DarkModeFallsBackToTheUserDefaultBeforeTheApplicationExists) {
  {
    Stage stage;
    EXPECT_FALSE(IsDarkMode());
  }
  {
    Stage stage(Desktop([](desktop::State& s) { s.dark = true; }));
    EXPECT_TRUE(IsDarkMode());  // the user default says "Dark"
    stage.desktop().Write([](desktop::State& s) { s.application_object = true; });
    EXPECT_TRUE(IsDarkMode());
    stage.desktop().SetAppearance(false);
    EXPECT_FALSE(IsDarkMode());
  }
}

TEST(SystemTest, ThemeObserverDeliversThroughTheSlot) {
  Stage stage(Desktop([](desktop::State& s) { s.application_object = true; }));
  std::mutex mu;
  std::vector<bool> seen;
  SetThemeChangeHandler([&](bool dark) {
    std::scoped_lock lock(mu);
    seen.push_back(dark);
  });
  auto settle = [&] {
    stage.Settle();
    WaitForDeliveries();
  };
  StopThemeObserver();  // none yet: nothing happens
  StartThemeObserver();
  StartThemeObserver();  // still one observer
  settle();
  stage.desktop().SetAppearance(true);
  settle();
  stage.desktop().SetAppearance(false);
  settle();
  {
    std::scoped_lock lock(mu);
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
  }
  SetThemeChangeHandler(nullptr);  // a cleared slot reaches nobody
  stage.desktop().SetAppearance(true);
  settle();
  StopThemeObserver();
  SetThemeChangeHandler([&](bool dark) {
    std::scoped_lock lock(mu);
    seen.push_back(dark);
  });
  stage.desktop().SetAppearance(false);  // stopped: nothing crosses
  settle();
  SetThemeChangeHandler(nullptr);
  std::scoped_lock lock(mu);
  EXPECT_EQ(seen.size(), 2u);
}

TEST(SystemTest, ApplicationLookups) {
  Stage stage;
  const long handles = stage.desktop().live_element_handles().load();
  EXPECT_EQ(FocusedApplicationPID().value(), 501);
  EXPECT_EQ(ApplicationNameByPID(501).value(), "Files");
  EXPECT_EQ(ApplicationBundleIDByPID(100).value(), "com.apple.dock");

  // A process that does not run still gets an application element; what
  // cannot be read of it names the lookup and the pid.
  auto name = ApplicationNameByPID(99999);
  ASSERT_FALSE(name);
  EXPECT_EQ(name.error().Text(), "[ACCESSIBILITY_FAILED] failed to get application name for PID 99999");
  auto bundle = ApplicationBundleIDByPID(99999);
  ASSERT_FALSE(bundle);
  EXPECT_EQ(bundle.error().Text(), "[ACCESSIBILITY_FAILED] failed to get bundle ID for PID 99999");

  // A title the platform cannot turn into text is no name.
  stage.desktop().Write([](desktop::State& s) {
    desktop::App* files = s.FindApp(501);
    s.FindNode(files->node)->attributes["AXTitle"] = std::string("Fi\xff" "les");
  });
  auto garbled = ApplicationNameByPID(501);
  ASSERT_FALSE(garbled);
  EXPECT_EQ(garbled.error().Text(), "[ACCESSIBILITY_FAILED] failed to get application name for PID 501");

  stage.desktop().Write([](desktop::State& s) {
    s.frontmost = 0;
    for (auto& a : s.apps) a.policy = desktop::ActivationPolicy::kAccessory;
  });
  auto none = FocusedApplicationPID();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Text(), "[ACCESSIBILITY_FAILED] failed to get focused application");
  // Every element a lookup obtained went back, on the failing paths too.
  EXPECT_EQ(stage.desktop().live_element_handles().load(), handles);
}

}  // namespace
}  // namespace mivo::platform::darwin
