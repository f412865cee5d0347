/*
 * Passes C++ strings to the native alert, permission and notification functions and hands their
 * answer codes back unchanged, except for the permission check, which becomes a bool.
 */
#include "internal/adapter/platform/darwin/alerts.hpp"

#include "internal/adapter/platform/darwin/alerts_native.hpp"

namespace mivo::platform::darwin {

// An empty string still arrives as a non-null pointer, so the native texts for null do not apply.
int ShowConfigValidationError(const std::string& message, const std::string& config_path) {
  return MivoShowConfigValidationErrorAlert(message.c_str(), config_path.c_str());
}

int ShowConfigOnboardingAlert(const std::string& default_path) {
  return MivoShowConfigOnboardingAlert(default_path.c_str());
}

bool CheckAccessibilityPermissions() { return MivoCheckAccessibilityPermissions() == 1; }

int ShowAccessibilityPermissionStartupAlert() { return MivoShowAccessibilityPermissionStartupAlert(); }

void ShowNotification(const std::string& title, const std::string& body) {
  MivoShowNotification(title.c_str(), body.c_str());
}

}  // namespace mivo::platform::darwin
