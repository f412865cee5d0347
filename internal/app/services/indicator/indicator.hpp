// What the three indicator services share: their indicator kind, the system
// port that reports the pointer and the overlay port that shows, hides,
// resizes and draws the indicator. Immutable after construction and safe to
// call from any task; the overlay serialises what reaches the screen. An
// absent overlay port makes every drawing operation do nothing.
#pragma once

#include <memory>

#include "internal/ctx/ctx.hpp"
#include "internal/derrors/derrors.hpp"
#include "internal/geom/geom.hpp"
#include "internal/ports/overlay.hpp"
#include "internal/ports/ports.hpp"

namespace mivo::indicator {

class Base {
 public:
  Base(ports::Indicator indicator, std::shared_ptr<ports::SystemPort> system,
       std::shared_ptr<ports::OverlayPort> overlay)
      : indicator_(indicator), system_(std::move(system)), overlay_(std::move(overlay)) {}

  ports::Indicator Kind() const { return indicator_; }
  // The pointer in global screen points. ACTION_FAILED "system port not
  // available" without a system port; a port failure comes back as
  // ACCESSIBILITY_FAILED "accessibility get cursor position failed".
  Result<geom::Point> GetCursorPosition(const ctx::Context& c) const;
  void Show() const;
  void Hide() const;
  void ResizeToActiveScreen() const;
  const std::shared_ptr<ports::OverlayPort>& Overlay() const { return overlay_; }

 private:
  ports::Indicator indicator_;
  std::shared_ptr<ports::SystemPort> system_;
  std::shared_ptr<ports::OverlayPort> overlay_;
};

// The service of an indicator drawn at a point by one overlay operation (the
// mode indicator, the virtual pointer).
template <ports::Indicator K, void (ports::OverlayPort::*Draw)(int, int)>
class PointService : public Base {
 public:
  PointService(std::shared_ptr<ports::SystemPort> system, std::shared_ptr<ports::OverlayPort> overlay)
      : Base(K, std::move(system), std::move(overlay)) {}

  // Draws at (x, y) in global screen points; nothing without an overlay.
  void UpdateIndicatorPosition(int x, int y) const {
    if (Overlay() != nullptr) (Overlay().get()->*Draw)(x, y);
  }
};

}  // namespace mivo::indicator
