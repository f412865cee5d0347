// The action service: the facade through which the daemon acts on the
// pointer. It performs a named mouse action at a point (and asks the overlay
// to flash the mouse-action mark there), moves the cursor (to a point, by an
// offset, to the centre of the active screen, of a named monitor or of the
// focused window: always clamped, right and bottom edges exclusive, and
// waited for until the cursor is idle), reports where the cursor is (settled
// or merely observed), lists the displays and passes the focused application
// and window through.
//
// Called from many tasks at once; only the mouse-action settings are shared
// state, guarded by their own lock. It keeps no cursor state: positions
// always come from the system port.
#pragma once

#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "internal/app/services/base.hpp"
#include "internal/config/pointer.hpp"
#include "internal/domain/action/action.hpp"
#include "internal/domain/element/element.hpp"
#include "internal/logging/logging.hpp"

namespace mivo::services {

struct Display {
  std::string name;
  geom::Rect bounds;  // global screen points
  double scale = 1;   // backing scale factor
  bool operator==(const Display&) const = default;
};

class ActionService : public BaseService {
 public:
  // The mouse-action settings start as the built-in defaults.
  ActionService(std::shared_ptr<ports::AccessibilityPort> accessibility,
                std::shared_ptr<ports::MousePort> mouse, std::shared_ptr<ports::OverlayPort> overlay,
                std::shared_ptr<ports::SystemPort> system, logging::LoggerPtr logger);

  void UpdateConfig(config::MouseActionConfig config);

  // Parses the action name (INVALID_CONFIG "configuration validate action
  // type failed" when it does not) and performs it through the mouse port
  // (ACTION_FAILED "failed to perform <type> at point action" when that
  // fails); on success flashes the mouse-action mark when configured.
  Status PerformActionAtPoint(const ctx::Context& c, std::string_view action_name,
                              geom::Point point, action::Modifiers modifiers);
  // Settles a running cursor animation, then releases every held button.
  // Nothing without a mouse port.
  Status ReleaseHeldButtons(const ctx::Context& c);

  // Moves that neither clamp nor wait.
  Status MoveCursorToPoint(const ctx::Context& c, geom::Point point);
  Status MoveCursorToElement(const ctx::Context& c, const element::Element& element);
  // Moves without clamping and waits until the cursor is idle.
  Status MoveCursorToPointAndWait(const ctx::Context& c, geom::Point point,
                                  bool bypass_smooth = false);
  // Clamped to the active screen.
  Status MoveMouseTo(const ctx::Context& c, std::int64_t x, std::int64_t y,
                     bool bypass_smooth = false);
  // By an offset: through the system port's relative mover when it takes the
  // move (it animates it), else to the clamped sum with the cursor.
  Status MoveMouseRelative(const ctx::Context& c, std::int64_t dx, std::int64_t dy,
                           bool bypass_smooth = false);
  Status MoveMouseToCenter(const ctx::Context& c, std::int64_t offset_x, std::int64_t offset_y);
  // The first screen whose name equals `name` under Unicode case folding;
  // INVALID_INPUT listing every screen name when none does.
  Status MoveMouseToCenterOfMonitor(const ctx::Context& c, std::string_view name,
                                    std::int64_t offset_x, std::int64_t offset_y);
  // Clamped to the focused window, not to the screen.
  Status MoveMouseToCenterOfWindow(const ctx::Context& c, std::int64_t offset_x,
                                   std::int64_t offset_y);

  // Where an action should act: the cursor once its animation has settled.
  Result<geom::Point> CursorPositionForAction(const ctx::Context& c);
  // Where the cursor is now, a running animation included.
  Result<geom::Point> ObservedCursorPosition(const ctx::Context& c);
  Result<geom::Point> CursorPosition(const ctx::Context& c);
  Result<ports::FocusedWindow> FocusedWindowBounds(const ctx::Context& c);
  Result<geom::Rect> ScreenBounds(const ctx::Context& c);
  Result<std::string> FocusedAppBundleID(const ctx::Context& c);
  // Every display with its scale; a scale the system cannot tell is 1.0.
  Result<std::vector<Display>> Displays(const ctx::Context& c);

  const std::shared_ptr<ports::MousePort>& Mouse() const { return mouse_; }

 private:
  Status MoveMouseWithBounds(const ctx::Context& c, std::int64_t x, std::int64_t y,
                             geom::Rect bounds, bool bypass_smooth,
                             std::vector<logging::Field> extra);
  // The centre of the bounds plus the offsets, clamped to the bounds; the
  // fields lead the offsets in the log line.
  Status MoveToCenterOf(const ctx::Context& c, geom::Rect bounds, std::int64_t offset_x,
                        std::int64_t offset_y, std::vector<logging::Field> fields);
  void DrawMouseActionIndicator(geom::Point point, action::Type type);
  void SettleCursor(const ctx::Context& c);
  Status SyncCursorCache(const ctx::Context& c);
  Result<ports::SystemPort*> RequireSystem() const;

  std::shared_ptr<ports::MousePort> mouse_;
  logging::LoggerPtr logger_;
  mutable std::shared_mutex config_mu_;
  config::MouseActionConfig config_;
};

std::unique_ptr<ActionService> NewActionService(std::shared_ptr<ports::AccessibilityPort> accessibility,
                                                std::shared_ptr<ports::MousePort> mouse,
                                                std::shared_ptr<ports::OverlayPort> overlay,
                                                std::shared_ptr<ports::SystemPort> system,
                                                logging::LoggerPtr logger);

// The grid mode's service: only the overlay, for its health.
class GridService {
 public:
  explicit GridService(std::shared_ptr<ports::OverlayPort> overlay) : overlay_(std::move(overlay)) {}
  // "overlay" only.
  HealthReport Health(const ctx::Context& c) const {
    return {{"overlay", PortHealth(overlay_, c, "overlay")}};
  }

 private:
  std::shared_ptr<ports::OverlayPort> overlay_;
};

// The built-in mouse-action mark colours for an empty setting: the accents
// with alpha 0x30 behind, the accents themselves around.
inline constexpr std::string_view kMouseActionBackgroundLight = "#300B2377";
inline constexpr std::string_view kMouseActionBackgroundDark = "#308FA2F0";
inline constexpr std::string_view kMouseActionBorderLight = "#0B2377";
inline constexpr std::string_view kMouseActionBorderDark = "#8FA2F0";

}  // namespace mivo::services
