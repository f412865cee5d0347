// The native alerts, permission checks and requests, secure input and user
// notifications.
//
// Alerts run modally on the main thread: called there they run at once;
// called on another thread they are handed to the main queue and the caller
// waits, with no time-out, until the user answers. So an alert must never be
// asked for from a thread the main thread is waiting for. Each alert makes
// the application a regular one for its modal run (so that it can take
// focus) and an accessory again afterwards. Answers are listed per function;
// 0 stands for any way the modal run ended without one of the buttons.
//
// Notifications need the user's authorization, asked once per process on the
// first notification; notifications sent before the answer are held in order
// and posted when it is granted, dropped when it is refused. Equal title and
// body give equal identifiers, so a repeated notification replaces the
// earlier one. A process outside an application bundle writes them to
// standard error instead.
//
// Null strings fall back to the defaults named below; nothing here fails.
// Native layer: calls the stand-in.
#pragma once

#include <string>
#include <string_view>

extern "C" {

// "OK" 1; "Copy Path" 2 (the path, or "No config file", goes on the
// pasteboard). message and path may be null ("Unknown error", "No config
// file").
int MivoShowConfigValidationErrorAlert(const char* message, const char* config_path);
// "Create Config" 1, "Use Defaults (No Config)" 2, "Quit" 3. default_path
// may be null ("~/.config/mivo/config.toml").
int MivoShowConfigOnboardingAlert(const char* default_path);
// 1 once the process is trusted (at once, showing nothing, when it already
// is); 2 for "Quit". Shown again while the process is not trusted.
int MivoShowAccessibilityPermissionStartupAlert();
// 1 once granted (at once when it already is); 2 for "Cancel"; 3 when the
// user says it was granted but it is not in force yet: the restart notice
// was shown, and the caller ends the process.
int MivoShowScreenCapturePermissionAlert();

// 1 trusted, 0 not. Never prompts.
int MivoCheckAccessibilityPermissions();
// Resets the system's stored decision (so that it asks again) and asks with
// the system's prompt; 1 when trusted afterwards. Already trusted: 1 at once.
int MivoRequestAccessibilityPermissions();
int MivoCheckScreenCapturePermissions();
int MivoRequestScreenCapturePermissions();

int MivoIsSecureInputEnabled();
void MivoShowSecureInputNotification();
// title may be null ("Mivo"), body may be null (empty).
void MivoShowNotification(const char* title, const char* body);

// Tests only: forgets the notification set-up and its authorization, as in a
// fresh process. Call it once the notification queue is idle.
void MivoResetNotificationsForTesting();

}  // extern "C"

// "mivo.notification." and the lower-case hexadecimal SHA-256 digest of the
// UTF-8 title, a unit separator (0x1F) and the body.
std::string MivoNotificationIdentifier(std::string_view title, std::string_view body);
