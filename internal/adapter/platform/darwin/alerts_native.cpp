/*
 * Shows the modal alerts and asks macOS for the permissions behind them, returning small integer
 * codes through a C interface. Each alert function builds its texts, moves to the main thread
 * through OnMainAndWait, and lets Present run the dialog and turn the system's response into a
 * button index, which it then maps to its own codes. The two permission alerts loop, checking the
 * permission again, until it is in force or an answer ends the loop. A permission request first
 * clears the stored decision with tccutil, then asks.
 */
#include "internal/adapter/platform/darwin/alerts_native.hpp"

#include <functional>
#include <string>
#include <vector>

#include "internal/adapter/logger/nativelog.hpp"
#include "macshim/appkit/appkit.hpp"
#include "macshim/ax/ax.hpp"
#include "macshim/dispatch/dispatch.hpp"
#include "macshim/graphics/graphics.hpp"
#include "macshim/keyboard/keyboard.hpp"
#include "macshim/process/process.hpp"

namespace appkit = macshim::appkit;
namespace dispatch = macshim::dispatch;

namespace {

constexpr int kLogDebug = 0;
constexpr int kLogWarn = 2;
// Used when the process has no bundle identifier; tccutil without one would reset the service for
// every application.
constexpr const char* kFallbackBundleId = "com.zarvane.mivo";

// The alert body runs on the main thread; another thread waits for it.
int OnMainAndWait(const std::function<int()>& body) {
  // A synchronous hand-over from the main thread to its own queue would deadlock, so the body runs
  // directly there.
  if (dispatch::IsMainThread()) return body();
  int answer = 0;
  dispatch::MainQueue()->Sync([&] { answer = body(); });
  return answer;
}

// Shows one alert modally, in front of every other application, and answers
// the button's index from 0, or -1 when the run ended without a button.
int Present(std::string message, std::string informative, std::string style, std::vector<std::string> buttons,
            bool caution) {
  macshim::desktop::Alert alert{std::move(message), std::move(informative), std::move(style), std::move(buttons),
                                caution ? "caution" : ""};
  // The application has to be regular before it is activated, or the alert could not take focus;
  // the accessory policy comes back after the modal run has ended.
  appkit::SetActivationPolicy(appkit::ActivationPolicy::kRegular);
  appkit::ActivateIgnoringOtherApps();
  const int response = appkit::RunModalAlert(alert);
  appkit::SetActivationPolicy(appkit::ActivationPolicy::kAccessory);
  // The first button gives 0 and the second 1; a lower response, from a run that ended otherwise,
  // gives -1.
  return response >= appkit::kFirstButtonReturn ? response - appkit::kFirstButtonReturn : -1;
}

std::string OrDefault(const char* s, const char* fallback) { return s ? std::string(s) : std::string(fallback); }

// Runs the system's tool that forgets the stored decision for the service,
// so that the request below asks the user again. Failures are logged only.
void ResetStoredDecision(const std::string& service) {
  std::string bundle_id = appkit::MainBundleIdentifier();
  if (bundle_id.empty()) bundle_id = kFallbackBundleId;
  const macshim::process::Result r =
      macshim::process::Run(macshim::process::Command{"/usr/bin/tccutil", {"reset", service, bundle_id}});
  if (!r.started) {
    const std::string message = "Failed to reset the " + service + " permission decision";
    mivoNativeLog(kLogWarn, message.c_str(), r.error.c_str());
  } else if (r.exit_status != 0) {
    const std::string message = "tccutil reset of " + service + " failed, the permission dialog may not appear";
    const std::string detail = "exit status " + std::to_string(r.exit_status);
    mivoNativeLog(kLogWarn, message.c_str(), detail.c_str());
  }
}

}  // namespace

extern "C" {

int MivoShowConfigValidationErrorAlert(const char* message, const char* config_path) {
  const std::string text = OrDefault(message, "Unknown error");
  const std::string path = OrDefault(config_path, "No config file");
  // Capturing by reference works because OnMainAndWait does not return before the body has
  // finished.
  return OnMainAndWait([&] {
    const int button = Present("⚠️ Configuration Validation Failed",
                               "Mivo encountered an error while loading your configuration file:\n\n" + text +
                                   "\n\nConfig file: " + path,
                               "warning", {"OK", "Copy Path"}, true);
    if (button == 0) return 1;
    if (button == 1) {
      // The pasteboard has to be cleared before a new string is written to it.
      appkit::PasteboardClear();
      appkit::PasteboardSetString(path);
      return 2;
    }
    return 0;
  });
}

int MivoShowConfigOnboardingAlert(const char* default_path) {
  const std::string path = OrDefault(default_path, "~/.config/mivo/config.toml");
  return OnMainAndWait([&] {
    const int button = Present("👋 Welcome to Mivo!",
                               "No configuration file found.\n\nA default config will be created at:\n" + path +
                                   "\n\nYou can run 'mivo config init' later to recreate it.",
                               "informational", {"Create Config", "Use Defaults (No Config)", "Quit"}, false);
    // Indexes 0 to 2 become answers 1 to 3, and -1 from a run without a button becomes 0.
    return button >= 0 && button <= 2 ? button + 1 : 0;
  });
}

int MivoShowAccessibilityPermissionStartupAlert() {
  if (MivoCheckAccessibilityPermissions()) return 1;
  return OnMainAndWait([] {
    for (;;) {
      const int button = Present(
          "Accessibility Permission Needed",
          "Mivo needs Accessibility permission to work. Click Request Permission to open the macOS permission flow, "
          "grant access in System Settings, then return here and click Granted, Start Mivo.",
          "warning", {"Request Permission", "Granted, Start Mivo", "Quit"}, true);
      if (button == 2) return 2;
      if (button == 0) MivoRequestAccessibilityPermissions();
      // Reached after every answer but Quit, so a grant made meanwhile in System Settings counts
      // even if the alert was just closed; without a grant the alert comes up again.
      if (MivoCheckAccessibilityPermissions()) return 1;
    }
  });
}

int MivoShowScreenCapturePermissionAlert() {
  if (MivoCheckScreenCapturePermissions()) return 1;
  return OnMainAndWait([] {
    for (;;) {
      const int button = Present(
          "Screen Recording Permission Needed",
          "Mivo needs Screen Recording permission to capture the screen for text recognition.\n\nClick 'Request "
          "Permission' to open System Settings, enable Mivo, then return here and click 'I've Granted It'.\n\nNote: "
          "macOS requires restarting Mivo after granting screen recording permission for it to take effect.",
          "warning", {"Request Permission", "I've Granted It", "Cancel"}, true);
      if (button == 2) return 2;
      if (button == 1) {
        // The user's word is checked against the system: a grant already in force gives 1,
        // otherwise the notice is shown and 3 tells the caller to end the process, whichever way
        // the notice was closed.
        if (MivoCheckScreenCapturePermissions()) return 1;
        Present("Mivo Restart Required",
                "macOS requires restarting Mivo for Screen Recording permissions to take effect.\n\nMivo will now "
                "quit. Please relaunch the application.",
                "informational", {"Quit Mivo"}, false);
        return 3;
      }
      if (button == 0) MivoRequestScreenCapturePermissions();
      if (MivoCheckScreenCapturePermissions()) return 1;
    }
  });
}

int MivoCheckAccessibilityPermissions() { return macshim::ax::IsProcessTrusted() ? 1 : 0; }

int MivoRequestAccessibilityPermissions() {
  // Resetting now would throw away the grant the process already has.
  if (macshim::ax::IsProcessTrusted()) {
    mivoNativeLog(kLogDebug, "Accessibility already granted, skipping the permission reset", nullptr);
    return 1;
  }
  ResetStoredDecision("Accessibility");
  return macshim::ax::IsProcessTrustedWithOptions(true) ? 1 : 0;
}

int MivoCheckScreenCapturePermissions() { return macshim::graphics::PreflightScreenCaptureAccess() ? 1 : 0; }

int MivoRequestScreenCapturePermissions() {
  // Drops any stored decision without looking at it first, so call this when a check has failed,
  // as the alert above does.
  ResetStoredDecision("ScreenCapture");
  return macshim::graphics::RequestScreenCaptureAccess() ? 1 : 0;
}

int MivoIsSecureInputEnabled() { return macshim::keyboard::IsSecureEventInputEnabled() ? 1 : 0; }

void MivoShowSecureInputNotification() {
  MivoShowNotification("Mivo: Secure Input Detected",
                       "Mode activation blocked. A password field or secure input is active.");
}

}  // extern "C"
