/*
 * Drives the adapter against a staged desktop and reads back both its results and what changed on
 * that desktop. Each Stage supplies the pointer, permissions and scripted alert answers for its
 * scope. The directory test needs no stage, only a controlled HOME.
 */
#include "internal/adapter/platform/system_adapter.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "internal/adapter/platform/darwin/alerts_native.hpp"
#include "macshim/desktop/file.hpp"
#include "macshim/shimtest/shimtest.hpp"

namespace mivo::platform {
namespace {

namespace desktop = macshim::desktop;
using macshim::shimtest::Stage;

// Starts from the default desktop and applies the change, so a test names only what differs.
desktop::State Desktop(const std::function<void(desktop::State&)>& change) {
  desktop::State s = desktop::DefaultDesktop();
  change(s);
  return s;
}

// Puts HOME back when the scope ends, also when a failed assertion leaves the test early. The
// environment belongs to the whole process, so a changed HOME would otherwise reach later tests.
class HomeGuard {
 public:
  HomeGuard() {
    // Copies the text, because the pointer from getenv may no longer be valid after setenv.
    if (const char* h = std::getenv("HOME")) saved_ = h;
  }
  ~HomeGuard() {
    // No saved value means HOME was unset, which differs from empty: an empty HOME is set back to
    // "".
    if (saved_) {
      ::setenv("HOME", saved_->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
  }

 private:
  std::optional<std::string> saved_;
};

TEST(SystemAdapterTest, PerUserDirectories) {
  HomeGuard guard;
  auto adapter = NewSystemAdapter();
  ::setenv("HOME", "/Users/u", 1);
  EXPECT_EQ(adapter->ConfigDir().value(), "/Users/u/Library/Application Support/mivo");
  EXPECT_EQ(adapter->UserDataDir().value(), "/Users/u/Library/Application Support/mivo");
  EXPECT_EQ(adapter->LogDir().value(), "/Users/u/Library/Logs/mivo");
  // The null pointer stands for an unset HOME. It needs the cast because the list must have one
  // element type.
  for (const char* home : {"", static_cast<const char*>(nullptr)}) {
    home ? ::setenv("HOME", home, 1) : ::unsetenv("HOME");
    EXPECT_FALSE(adapter->ConfigDir());
    EXPECT_FALSE(adapter->UserDataDir());
    EXPECT_FALSE(adapter->LogDir());
  }
}

TEST(SystemAdapterTest, PermissionsAndConsent) {
  const ctx::Context c;
  auto adapter = NewSystemAdapter();
  {
    // Each stage has a block of its own, so the first desktop is gone before the second is set up.
    Stage stage;
    EXPECT_TRUE(adapter->CheckPermissions(c));
    EXPECT_TRUE(adapter->CheckScreenCapturePermission(c));
    EXPECT_EQ(adapter->RequestScreenCapturePermission(c), ports::ScreenCaptureConsent::kGranted);
    // With the permission already held, the consent request must answer without showing an alert.
    EXPECT_TRUE(stage.desktop().Log("alert").empty());
  }
  {
    Stage stage(Desktop([](desktop::State& s) {
      s.accessibility_trusted = false;
      s.screen_capture_granted = false;
      s.alert_script = {"Cancel", "I've Granted It"};
    }));
    auto denied = adapter->CheckPermissions(c);
    ASSERT_FALSE(denied);
    EXPECT_EQ(denied.error().Text(),
              "[ACCESSIBILITY_DENIED] accessibility permissions not granted - please enable in System Preferences > "
              "Privacy & Security > Accessibility");
    EXPECT_FALSE(adapter->CheckScreenCapturePermission(c));
    EXPECT_EQ(adapter->RequestScreenCapturePermission(c), ports::ScreenCaptureConsent::kNotGranted);
    EXPECT_EQ(adapter->RequestScreenCapturePermission(c), ports::ScreenCaptureConsent::kQuit);
  }
}

TEST(SystemAdapterTest, ScreensPointerAlertsAndNotifications) {
  Stage stage(Desktop([](desktop::State& s) {
    // Fractions show that positions are cut to whole points, not rounded: 10.9 must give 10, where
    // rounding would give 11.
    s.pointer = {10.9, 20.5};
    s.alert_script = {"Copy Path"};
  }));
  MivoResetNotificationsForTesting();
  const ctx::Context c;
  auto adapter = NewSystemAdapter();
  EXPECT_EQ(adapter->CursorPosition(c).value(), (geom::Point{10, 20}));
  EXPECT_EQ(adapter->ScreenBounds(c).value(), (geom::Rect{{0, 0}, {1512, 982}}));
  ASSERT_EQ(adapter->Screens(c).value().size(), 1u);
  EXPECT_EQ(adapter->ScreenScale(c, geom::Rect{{0, 0}, {1512, 982}}).value(), 1.0);  // points, on a scale-2 screen
  EXPECT_EQ(adapter->PlatformLabel(), "darwin");
  EXPECT_EQ(adapter->Capabilities().platform, "darwin");
  EXPECT_TRUE(adapter->Health(c));
  EXPECT_FALSE(adapter->IsDarkMode());
  EXPECT_FALSE(adapter->IsSecureInputEnabled());
  EXPECT_EQ(adapter->FocusedApplicationPID(c).value(), 501);
  EXPECT_EQ(adapter->ApplicationNameByPID(c, 501).value(), "Files");
  EXPECT_EQ(adapter->ApplicationBundleIDByPID(c, 501).value(), "com.example.files");

  EXPECT_TRUE(adapter->ShowAlert(c, "bad", "/x.toml"));  // whatever the answer
  EXPECT_EQ(stage.desktop().Log("alert").size(), 1u);
  EXPECT_TRUE(adapter->ShowNotification(c, "Mivo", "Paused"));
  // The desktop is read only after Settle, so that work still under way has taken effect.
  stage.Settle();
  EXPECT_EQ(stage.desktop().Read([](const desktop::State& s) { return s.notifications.size(); }), 1u);
  MivoResetNotificationsForTesting();

  // Starts from the plain port, as a caller would hold it, and checks that the other cursor
  // interfaces can be reached from there.
  std::shared_ptr<ports::SystemPort> port = adapter;
  auto hider = std::dynamic_pointer_cast<ports::SystemCursorHider>(port);
  // Must stop the test when the cast fails, since the pointer is used below.
  ASSERT_TRUE(hider);
  EXPECT_TRUE(std::dynamic_pointer_cast<ports::RelativeCursorMover>(port));
  EXPECT_TRUE(std::dynamic_pointer_cast<ports::InstantCursorMover>(port));
  EXPECT_TRUE(std::dynamic_pointer_cast<ports::CursorSettler>(port));
  hider->HideSystemCursor();
  stage.Settle();
  EXPECT_TRUE(stage.desktop().Read([](const desktop::State& s) { return s.cursor_hidden; }));
  // Rehiding a hidden cursor must keep it hidden and not add a second level: the single show below
  // has to bring it back.
  hider->RehideSystemCursor();
  stage.Settle();
  EXPECT_TRUE(stage.desktop().Read([](const desktop::State& s) { return s.cursor_hidden; }));
  hider->ShowSystemCursor();
  stage.Settle();
  EXPECT_FALSE(stage.desktop().Read([](const desktop::State& s) { return s.cursor_hidden; }));

  ASSERT_TRUE(std::dynamic_pointer_cast<ports::InstantCursorMover>(port)->MoveCursorInstantly(c, {300, 200}));
  stage.Settle();
  EXPECT_EQ(adapter->CursorPosition(c).value(), (geom::Point{300, 200}));
  // The target differs from the earlier {300, 200}, so the last check cannot pass on the result of
  // the previous move.
  ASSERT_TRUE(adapter->MoveCursorToPoint(c, {40, 50}, true));
  EXPECT_TRUE(adapter->WaitForCursorIdle(c));
  stage.Settle();
  EXPECT_EQ(adapter->CursorPosition(c).value(), (geom::Point{40, 50}));
}

}  // namespace
}  // namespace mivo::platform
