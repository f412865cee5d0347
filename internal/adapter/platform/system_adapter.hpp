// The system port on macOS: screens, the pointer, the focused application
// and window, permissions, alerts and notifications, the appearance, secure
// input, per-user directories and the platform's capabilities, each
// forwarded to the platform package or the native layer. The same value
// offers the relative, instant and settling cursor moves and the system
// cursor's hiding.
//
// Stateless and safe from any task; it takes no locks. Alerts block the
// caller until the user answers (see darwin/alerts_native.hpp), so they must
// not be asked for from a thread the main thread waits for. Screens, bounds,
// the pointer, moves, alerts and notifications report no errors: absence
// is a zero rectangle, an empty list or found = false.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "internal/ports/ports.hpp"

namespace mivo::platform {

class SystemAdapter : public ports::SystemPort,
                      public ports::RelativeCursorMover,
                      public ports::InstantCursorMover,
                      public ports::CursorSettler,
                      public ports::SystemCursorHider {
 public:
  // ACCESSIBILITY_FAILED "failed to get focused application" and the like.
  ports::Result<std::string> ApplicationBundleIDByPID(const ctx::Context& c, int pid) override;
  ports::Result<std::string> ApplicationNameByPID(const ctx::Context& c, int pid) override;
  ports::PlatformCapabilities Capabilities() override;
  ports::Status CheckPermissions(const ctx::Context& c) override;
  bool CheckScreenCapturePermission(const ctx::Context& c) override;
  // The home directory's Library/Application Support/mivo; nothing is made.
  ports::Result<std::string> ConfigDir() override;
  ports::Result<geom::Point> CursorPosition(const ctx::Context& c) override;
  ports::Result<int> FocusedApplicationPID(const ctx::Context& c) override;
  ports::Result<ports::FocusedWindow> FocusedWindowBounds(const ctx::Context& c) override;
  ports::Status Health(const ctx::Context& c) override;
  bool IsDarkMode() override;
  bool IsSecureInputEnabled() override;
  // The home directory's Library/Logs/mivo.
  ports::Result<std::string> LogDir() override;
  ports::Status MoveCursorToPoint(const ctx::Context& c, geom::Point point, bool instant) override;
  std::string PlatformLabel() override;
  ports::ScreenCaptureConsent RequestScreenCapturePermission(const ctx::Context& c) override;
  ports::Result<geom::Rect> ScreenBounds(const ctx::Context& c) override;
  // Always 1: every coordinate of the system is in points.
  ports::Result<double> ScreenScale(const ctx::Context& c, geom::Rect rect) override;
  ports::Result<std::vector<ports::Screen>> Screens(const ctx::Context& c) override;
  // The alert's answer is dropped; always succeeds.
  ports::Status ShowAlert(const ctx::Context& c, const std::string& message, const std::string& path) override;
  ports::Status ShowNotification(const ctx::Context& c, const std::string& title, const std::string& message) override;
  void ShowSecureInputNotification() override;
  ports::Result<std::string> UserDataDir() override;
  // The context's error when it ended before the motion did.
  ports::Status WaitForCursorIdle(const ctx::Context& c) override;

  ports::Result<bool> MoveCursorBy(const ctx::Context& c, geom::Point delta) override;
  ports::Status MoveCursorInstantly(const ctx::Context& c, geom::Point point) override;
  ports::Status SettleCursor(const ctx::Context& c) override;
  void HideSystemCursor() override;
  void RehideSystemCursor() override;
  void ShowSystemCursor() override;
};

std::shared_ptr<SystemAdapter> NewSystemAdapter();

}  // namespace mivo::platform
