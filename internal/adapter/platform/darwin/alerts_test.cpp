/*
 * Exercises the alerts, permission requests and notifications against a simulated desktop. A
 * typical test sets up a desktop state, often with a script of button answers, places it in a
 * Stage, calls the functions and then reads the desktop's log and state to see what the user would
 * have seen. The fixtures keep process-wide state apart between tests: the installed logger, the
 * answers given for external commands and the notification set-up.
 */
#include "internal/adapter/platform/darwin/alerts.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "internal/adapter/logger/nativelog.hpp"
#include "internal/adapter/platform/darwin/alerts_native.hpp"
#include "internal/logging/logging.hpp"
#include "macshim/desktop/file.hpp"
#include "macshim/process/process.hpp"
#include "macshim/shimtest/shimtest.hpp"

namespace mivo::platform::darwin {
namespace {

namespace desktop = macshim::desktop;
using macshim::shimtest::Stage;

// Applies the change to the default state before a Stage takes it, so the code under test meets
// the altered desktop from its first call.
desktop::State Desktop(const std::function<void(desktop::State&)>& change = nullptr) {
  desktop::State s = desktop::DefaultDesktop();
  if (change) change(s);
  return s;
}

// Lists the alerts in log order as "message -> answer", which shows both how often an alert came
// up and how each round ended.
std::vector<std::string> AlertsShown(Stage& stage) {
  std::vector<std::string> out;
  for (const auto& e : stage.desktop().Log("alert")) out.push_back(e.Text("message") + " -> " + e.Text("answer"));
  return out;
}

// Installs a capturing logger for the length of one test, so that warnings of the native layer can
// be searched.
class AlertsTest : public ::testing::Test {
 protected:
  AlertsTest() : log_(std::make_shared<logging::Capture>()) { logger::InitializeLogger(log_); }
  ~AlertsTest() override {
    logger::InitializeLogger(nullptr);
    // A scripted command answer is process-wide and would otherwise reach the next test.
    macshim::process::ClearAnswers();
  }
  std::shared_ptr<logging::Capture> log_;
};

TEST_F(AlertsTest, ConfigurationValidationAlert) {
  // One scripted answer is used up by each alert, in order; "close" ends the run without a button.
  Stage stage(Desktop([](desktop::State& s) { s.alert_script = {"OK", "Copy Path", "close"}; }));
  EXPECT_EQ(ShowConfigValidationError("bad key", "/home/u/.config/mivo/config.toml"), 1);
  auto shown = stage.desktop().Log("alert");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].Text("message"), "⚠️ Configuration Validation Failed");
  EXPECT_EQ(shown[0].Text("informative"),
            "Mivo encountered an error while loading your configuration file:\n\nbad key\n\nConfig file: "
            "/home/u/.config/mivo/config.toml");
  EXPECT_EQ(shown[0].Text("style"), "warning");
  EXPECT_EQ(shown[0].Text("icon"), "caution");

  // Without a path, the fallback text is what gets copied.
  EXPECT_EQ(MivoShowConfigValidationErrorAlert(nullptr, nullptr), 2);
  EXPECT_EQ(stage.desktop().Read([](const desktop::State& s) { return s.pasteboard; }), "No config file");
  EXPECT_NE(stage.desktop().Log("alert").back().Text("informative").find("Unknown error"), std::string::npos);
  EXPECT_EQ(ShowConfigValidationError("x", "y"), 0);
  // Each modal run made the application regular and an accessory again.
  EXPECT_EQ(stage.desktop().Read([](const desktop::State& s) { return s.FindApp(s.self_pid)->policy; }),
            desktop::ActivationPolicy::kAccessory);
}

TEST_F(AlertsTest, OnboardingAlertAnswers) {
  Stage stage(Desktop([](desktop::State& s) {
    s.alert_script = {"Create Config", "Use Defaults (No Config)", "Quit", "close"};
  }));
  EXPECT_EQ(ShowConfigOnboardingAlert("/h/.config/mivo/config.toml"), 1);
  EXPECT_EQ(ShowConfigOnboardingAlert("/h/.config/mivo/config.toml"), 2);
  EXPECT_EQ(ShowConfigOnboardingAlert("/h/.config/mivo/config.toml"), 3);
  // Null selects the default path in the text, and the scripted "close" gives 0.
  EXPECT_EQ(MivoShowConfigOnboardingAlert(nullptr), 0);
  const auto last = stage.desktop().Log("alert").back();
  EXPECT_EQ(last.Text("message"), "👋 Welcome to Mivo!");
  EXPECT_EQ(last.Text("informative"),
            "No configuration file found.\n\nA default config will be created at:\n~/.config/mivo/config.toml\n\nYou "
            "can run 'mivo config init' later to recreate it.");
  EXPECT_EQ(last.Text("icon"), "");
}

TEST_F(AlertsTest, AccessibilityAlertRepeatsUntilTrustedOrQuit) {
  {
    Stage stage;  // trusted: nothing shown, no reset
    EXPECT_EQ(MivoShowAccessibilityPermissionStartupAlert(), 1);
    EXPECT_EQ(MivoRequestAccessibilityPermissions(), 1);
    EXPECT_TRUE(stage.desktop().Log("alert").empty());
    EXPECT_TRUE(stage.desktop().Log("command").empty());
    // The message comes from the direct request alone, because the startup alert returned before
    // asking for anything.
    EXPECT_EQ(log_->Find("Accessibility already granted, skipping the permission reset").size(), 1u);
  }
  {
    Stage stage(Desktop([](desktop::State& s) {
      // The process stays untrusted, so claiming the grant and closing the alert both bring it
      // back, and the third answer, Quit, ends the loop with 2.
      s.accessibility_trusted = false;
      s.alert_script = {"Granted, Start Mivo", "close", "Quit"};
    }));
    EXPECT_EQ(MivoShowAccessibilityPermissionStartupAlert(), 2);
    EXPECT_EQ(AlertsShown(stage).size(), 3u);
  }
  {
    Stage stage(Desktop([](desktop::State& s) {
      s.accessibility_trusted = false;
      // The simulated prompt grants at once, so the check after the request succeeds and one
      // scripted answer is enough.
      s.accessibility_prompt_grants = true;
      s.self_bundle_id = "";  // outside a bundle: the fixed identifier
      s.alert_script = {"Request Permission"};
    }));
    EXPECT_EQ(MivoShowAccessibilityPermissionStartupAlert(), 1);
    const auto commands = stage.desktop().Log("command");
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].Text("args"), "reset Accessibility com.zarvane.mivo");
  }
}

TEST_F(AlertsTest, ScreenRecordingAlertAnswers) {
  {
    Stage stage;
    EXPECT_EQ(MivoShowScreenCapturePermissionAlert(), 1);
    EXPECT_TRUE(stage.desktop().Log("alert").empty());
  }
  {
    Stage stage(Desktop([](desktop::State& s) {
      s.screen_capture_granted = false;
      // Closing leads to a second alert, since the permission is still missing; Cancel then gives
      // 2.
      s.alert_script = {"close", "Cancel"};
    }));
    EXPECT_EQ(MivoShowScreenCapturePermissionAlert(), 2);
    EXPECT_EQ(AlertsShown(stage).size(), 2u);
  }
  {
    // Granted in the settings, but not in force before a restart.
    Stage stage(Desktop([](desktop::State& s) {
      s.screen_capture_granted = false;
      // The script covers the first alert; the restart notice has a single button, which the log
      // reports as its answer.
      s.alert_script = {"I've Granted It"};
    }));
    EXPECT_EQ(MivoShowScreenCapturePermissionAlert(), 3);
    EXPECT_EQ(AlertsShown(stage), (std::vector<std::string>{"Screen Recording Permission Needed -> I've Granted It",
                                                             "Mivo Restart Required -> Quit Mivo"}));
  }
  {
    Stage stage(Desktop([](desktop::State& s) {
      s.screen_capture_granted = false;
      s.screen_capture_request_grants = true;
      s.alert_script = {"Request Permission"};
    }));
    // The tool starts but exits with 1, which must be logged as a warning and must not keep the
    // request from being made.
    macshim::process::SetAnswer("tccutil", [](const macshim::process::Command&) {
      macshim::process::Result r;
      r.started = true;
      r.exit_status = 1;
      return r;
    });
    EXPECT_EQ(MivoShowScreenCapturePermissionAlert(), 1);
    const auto warned = log_->Find("tccutil reset of ScreenCapture failed, the permission dialog may not appear");
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_EQ(warned[0].FieldText("detail"), "exit status 1");
    EXPECT_EQ(stage.desktop().Log("command").back().Text("args"), "reset ScreenCapture com.zarvane.mivo");
  }
}

TEST_F(AlertsTest, PermissionChecksNeverPrompt) {
  Stage stage(Desktop([](desktop::State& s) {
    s.accessibility_trusted = false;
    // Both prompts would grant if shown, so an answer of 0 below also shows that the check did not
    // prompt.
    s.accessibility_prompt_grants = true;
    s.screen_capture_granted = false;
    s.screen_capture_request_grants = true;
    s.secure_input = true;
  }));
  EXPECT_EQ(MivoCheckAccessibilityPermissions(), 0);
  EXPECT_EQ(MivoCheckScreenCapturePermissions(), 0);
  EXPECT_EQ(MivoIsSecureInputEnabled(), 1);
  EXPECT_TRUE(stage.desktop().Log("command").empty());
  // The requests come last because they grant the permissions and would change the answers above.
  EXPECT_EQ(MivoRequestScreenCapturePermissions(), 1);
  EXPECT_EQ(MivoRequestAccessibilityPermissions(), 1);
}

// Notifications.

class NotificationsTest : public AlertsTest {
 protected:
  // Authorization is asked once per process, so an answer left by an earlier test would decide
  // this one; the reset runs both before and after.
  NotificationsTest() { MivoResetNotificationsForTesting(); }
  ~NotificationsTest() override { MivoResetNotificationsForTesting(); }

  static std::vector<std::string> Delivered(Stage& stage) {
    // Lets queued deliveries finish; reading sooner could miss a notification still on its way.
    stage.Settle();
    std::vector<std::string> out;
    stage.desktop().Read([&](const desktop::State& s) {
      for (const auto& n : s.notifications) out.push_back(n.title + ": " + n.body);
    });
    return out;
  }
};

TEST_F(NotificationsTest, IdentifierIsTheDigestOfTitleAndBody) {
  // The literal digests fix the identifier's exact form, so a change to the prefix, separator or
  // hash shows here.
  EXPECT_EQ(MivoNotificationIdentifier("Mivo", "hello"),
            "mivo.notification.ef00b931310289a97c3a66d0814d07f93bd3de880fa1cfacf0b46435c5ca2eb1");
  EXPECT_EQ(MivoNotificationIdentifier("", ""),
            "mivo.notification.ffe679bb831c95b67dc17819c63c5090d221aac6f4c7bf530f594ab43d21fa1e");
  // The separator keeps "ab" + "c" apart from "a" + "bc".
  EXPECT_NE(MivoNotificationIdentifier("ab", "c"), MivoNotificationIdentifier("a", "bc"));
}

TEST_F(NotificationsTest, HeldUntilAuthorizedThenPostedInOrder) {
  Stage stage(Desktop([](desktop::State& s) { s.notification_authorization = desktop::Authorization::kPending; }));
  ShowNotification("mivo hints", "Screen recognition is unavailable");
  // Null gives the title "Mivo" and an empty body, listed below as "Mivo: ".
  MivoShowNotification(nullptr, nullptr);
  EXPECT_TRUE(Delivered(stage).empty());
  stage.desktop().AnswerNotificationAuthorization(true);
  EXPECT_EQ(Delivered(stage), (std::vector<std::string>{"mivo hints: Screen recognition is unavailable", "Mivo: "}));
  ShowNotification("mivo hints", "Screen recognition is unavailable");  // the same one replaces it
  ShowNotification("mivo hints", "Another message");
  // The repeated notification has left its first place and now stands after "Mivo: ", so replacing
  // also moves it towards the end.
  EXPECT_EQ(Delivered(stage), (std::vector<std::string>{"Mivo: ", "mivo hints: Screen recognition is unavailable",
                                                        "mivo hints: Another message"}));
  // Four notifications were sent, but the user was asked once.
  EXPECT_EQ(stage.desktop().Log("notification_authorization_request").size(), 1u);
  const auto n = stage.desktop().Read([](const desktop::State& s) { return s.notifications.back(); });
  EXPECT_EQ(n.identifier, MivoNotificationIdentifier("mivo hints", "Another message"));
  EXPECT_TRUE(n.sound);
}

TEST_F(NotificationsTest, RefusedAuthorizationDropsThemAll) {
  Stage stage(Desktop([](desktop::State& s) { s.notification_authorization = desktop::Authorization::kPending; }));
  ShowNotification("Mivo", "one");
  stage.desktop().AnswerNotificationAuthorization(false);
  // Sent after the refusal, while "one" was held before it; neither may arrive.
  ShowNotification("Mivo", "two");
  EXPECT_TRUE(Delivered(stage).empty());
  EXPECT_EQ(log_->Find("Notification authorization denied").size(), 1u);
}

TEST_F(NotificationsTest, BannerAndSoundWhileFrontmost) {
  Stage stage;
  const pid_t self = stage.desktop().Read([](const desktop::State& s) { return s.self_pid; });
  // macOS shows no banner for the frontmost application unless it asks for one, so the process is
  // brought to the front first.
  ASSERT_TRUE(stage.desktop().ActivateApp(self).has_value());
  stage.Settle();
  MivoShowSecureInputNotification();
  // The title holds a colon itself, so Delivered's own ": " is the second one in the expected
  // text.
  ASSERT_EQ(Delivered(stage), (std::vector<std::string>{
                                  "Mivo: Secure Input Detected: Mode activation blocked. A password field or secure "
                                  "input is active."}));
  EXPECT_EQ(stage.desktop().Read([](const desktop::State& s) { return s.notifications[0].presentation; }), 18u);
}

TEST_F(NotificationsTest, OutsideABundleTheyGoToStandardError) {
  Stage stage(Desktop([](desktop::State& s) { s.self_bundle_id = ""; }));
  testing::internal::CaptureStderr();
  MivoShowSecureInputNotification();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Mivo: [Mivo: Secure Input Detected] Mode activation blocked. A password field or secure input is "
            "active.\n");
  EXPECT_TRUE(Delivered(stage).empty());
  EXPECT_TRUE(stage.desktop().Log("notification_authorization_request").empty());
}

}  // namespace
}  // namespace mivo::platform::darwin
