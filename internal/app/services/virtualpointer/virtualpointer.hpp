// The virtual pointer service: draws the pointer dot at a point; the overlay
// supplies the dot's size and colour from its resolved style.
#pragma once

#include <memory>

#include "internal/app/services/indicator/indicator.hpp"

namespace mivo::virtualpointer {

using Service = indicator::PointService<ports::Indicator::kVirtualPointer, &ports::OverlayPort::DrawVirtualPointer>;

inline std::shared_ptr<Service> NewService(std::shared_ptr<ports::SystemPort> system,
                                           std::shared_ptr<ports::OverlayPort> overlay) {
  return std::make_shared<Service>(std::move(system), std::move(overlay));
}

}  // namespace mivo::virtualpointer
