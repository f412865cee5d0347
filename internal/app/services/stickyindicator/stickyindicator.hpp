// The sticky-modifier indicator service: draws the held sticky modifiers'
// symbols ("⌘⇧⌥⌃" in that order, composed by the mode handler) at a point.
#pragma once

#include <memory>
#include <string>

#include "internal/app/services/indicator/indicator.hpp"

namespace mivo::stickyindicator {

class Service : public indicator::Base {
 public:
  Service(std::shared_ptr<ports::SystemPort> system, std::shared_ptr<ports::OverlayPort> overlay)
      : Base(ports::Indicator::kStickyModifiers, std::move(system), std::move(overlay)) {}

  // Draws the symbols, unchanged (the overlay draws nothing for an empty
  // text), at (x, y) in global screen points; nothing without an overlay.
  void UpdateIndicatorPosition(int x, int y, const std::string& symbols) const {
    if (Overlay() != nullptr) Overlay()->DrawStickyModifiersIndicator(x, y, symbols);
  }
};

inline std::shared_ptr<Service> NewService(std::shared_ptr<ports::SystemPort> system,
                                           std::shared_ptr<ports::OverlayPort> overlay) {
  return std::make_shared<Service>(std::move(system), std::move(overlay));
}

}  // namespace mivo::stickyindicator
