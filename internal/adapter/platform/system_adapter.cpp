/*
 * Answers the system port on macOS by handing each request to the pointer, screen, alert, logger
 * or native functions, and keeps no data between calls. Where the function called gives nothing to
 * report, the method returns an empty status, which means success. Only the wait for the cursor
 * uses its context; the other methods ignore theirs, so cancelling it does not stop them.
 */
#include "internal/adapter/platform/system_adapter.hpp"

#include <cstdlib>

#include "internal/adapter/logger/logger.hpp"
#include "internal/adapter/platform/darwin/alerts.hpp"
#include "internal/adapter/platform/darwin/alerts_native.hpp"
#include "internal/adapter/platform/darwin/pointer.hpp"
#include "internal/adapter/platform/darwin/screens.hpp"
#include "internal/adapter/platform/darwin/system.hpp"
#include "native/overlay/cursor_native.hpp"

namespace mivo::platform {
namespace {

namespace darwin = platform::darwin;

// Reads HOME on each call, so a changed value counts from the next call on.
ports::Result<std::string> ApplicationSupportDir() {
  const char* home = std::getenv("HOME");
  // An empty HOME must fail like a missing one: the steps below would turn it into
  // "/Library/Application Support/mivo", outside any user's home.
  if (home == nullptr || *home == '\0') return derrors::Fail(derrors::Error::Plain("$HOME is not defined"));
  std::string dir = home;
  // Adds the slash only when it is missing, so "/Users/u" and "/Users/u/" give the same directory.
  if (!dir.ends_with('/')) dir += '/';
  return dir + "Library/Application Support/mivo";
}

}  // namespace

ports::Result<std::string> SystemAdapter::ApplicationBundleIDByPID(const ctx::Context&, int pid) {
  return darwin::ApplicationBundleIDByPID(pid);
}

ports::Result<std::string> SystemAdapter::ApplicationNameByPID(const ctx::Context&, int pid) {
  return darwin::ApplicationNameByPID(pid);
}

ports::PlatformCapabilities SystemAdapter::Capabilities() { return ports::DarwinCapabilities(); }

ports::Status SystemAdapter::CheckPermissions(const ctx::Context&) {
  if (MivoCheckAccessibilityPermissions()) return {};
  return derrors::Failf(derrors::kAccessibilityDenied,
                        "accessibility permissions not granted - please enable in System Preferences > Privacy & "
                        "Security > Accessibility");
}

bool SystemAdapter::CheckScreenCapturePermission(const ctx::Context&) {
  return MivoCheckScreenCapturePermissions() != 0;
}

ports::Result<std::string> SystemAdapter::ConfigDir() { return ApplicationSupportDir(); }

ports::Result<geom::Point> SystemAdapter::CursorPosition(const ctx::Context&) { return darwin::CursorPosition(); }

ports::Result<int> SystemAdapter::FocusedApplicationPID(const ctx::Context&) { return darwin::FocusedApplicationPID(); }

ports::Result<ports::FocusedWindow> SystemAdapter::FocusedWindowBounds(const ctx::Context&) {
  return darwin::FocusedWindowBounds();
}

// Succeeds without probing anything, so it says nothing about permissions; CheckPermissions
// reports those.
ports::Status SystemAdapter::Health(const ctx::Context&) { return {}; }

bool SystemAdapter::IsDarkMode() { return darwin::IsDarkMode(); }

bool SystemAdapter::IsSecureInputEnabled() { return MivoIsSecureInputEnabled() != 0; }

ports::Result<std::string> SystemAdapter::LogDir() { return logger::DefaultLogDir(); }

ports::Status SystemAdapter::MoveCursorToPoint(const ctx::Context&, geom::Point point, bool instant) {
  // Success here means only that the move was handed over. A caller that needs the motion finished
  // calls WaitForCursorIdle afterwards.
  darwin::MoveMouse(point, instant);
  return {};
}

std::string SystemAdapter::PlatformLabel() { return "darwin"; }

ports::ScreenCaptureConsent SystemAdapter::RequestScreenCapturePermission(const ctx::Context&) {
  // Only the answers 2 and 3 have a meaning of their own; any other value counts as granted, which
  // covers the case where the permission is already held and no alert is shown.
  switch (MivoShowScreenCapturePermissionAlert()) {
    case 2: return ports::ScreenCaptureConsent::kNotGranted;
    case 3: return ports::ScreenCaptureConsent::kQuit;
    default: return ports::ScreenCaptureConsent::kGranted;
  }
}

ports::Result<geom::Rect> SystemAdapter::ScreenBounds(const ctx::Context&) { return darwin::ActiveScreenBounds(); }

ports::Result<double> SystemAdapter::ScreenScale(const ctx::Context&, geom::Rect) { return 1.0; }

ports::Result<std::vector<ports::Screen>> SystemAdapter::Screens(const ctx::Context&) { return darwin::Screens(); }

ports::Status SystemAdapter::ShowAlert(const ctx::Context&, const std::string& message, const std::string& path) {
  darwin::ShowConfigValidationError(message, path);
  return {};
}

ports::Status SystemAdapter::ShowNotification(const ctx::Context&, const std::string& title,
                                              const std::string& message) {
  darwin::ShowNotification(title, message);
  return {};
}

void SystemAdapter::ShowSecureInputNotification() { MivoShowSecureInputNotification(); }

// The same directory as ConfigDir, so configuration and user data share one folder and their file
// names must not clash.
ports::Result<std::string> SystemAdapter::UserDataDir() { return ApplicationSupportDir(); }

ports::Status SystemAdapter::WaitForCursorIdle(const ctx::Context& c) { return darwin::WaitForCursorIdle(c); }

ports::Result<bool> SystemAdapter::MoveCursorBy(const ctx::Context&, geom::Point delta) {
  return darwin::MoveMouseRelativeSmooth(delta);
}

ports::Status SystemAdapter::MoveCursorInstantly(const ctx::Context&, geom::Point point) {
  // Takes another path through the pointer functions than MoveCursorToPoint with instant set, so a
  // change to one does not reach the other.
  darwin::PostMouseMove(point);
  return {};
}

ports::Status SystemAdapter::SettleCursor(const ctx::Context&) {
  darwin::SettleCursor();
  return {};
}

// Whether the cursor is hidden is not remembered in this class; the caller must ask for it to be
// shown again.
void SystemAdapter::HideSystemCursor() { MivoHideSystemCursor(); }
void SystemAdapter::RehideSystemCursor() { MivoRehideSystemCursor(); }
void SystemAdapter::ShowSystemCursor() { MivoShowSystemCursor(); }

// A caller that holds the result as a SystemPort can reach the other cursor interfaces with
// std::dynamic_pointer_cast.
std::shared_ptr<SystemAdapter> NewSystemAdapter() { return std::make_shared<SystemAdapter>(); }

}  // namespace mivo::platform
