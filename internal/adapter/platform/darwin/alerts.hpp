// The alerts and notifications the daemon asks for, over the native ones
// (alerts_native.hpp, which says how they run and what they answer). The
// launcher calls the configuration alerts directly; the system adapter
// offers them as SystemPort operations.
#pragma once

#include <string>

namespace mivo::platform::darwin {

// 1 "OK", 2 "Copy Path", 0 otherwise. Blocks until the user answers.
int ShowConfigValidationError(const std::string& message, const std::string& config_path);
// 1 "Create Config", 2 "Use Defaults (No Config)", 3 "Quit", 0 otherwise.
int ShowConfigOnboardingAlert(const std::string& default_path);
// Whether the process is trusted for Accessibility; never prompts.
bool CheckAccessibilityPermissions();
// 1 once trusted (at once when it already is), 2 for "Quit".
int ShowAccessibilityPermissionStartupAlert();
void ShowNotification(const std::string& title, const std::string& body);

}  // namespace mivo::platform::darwin
