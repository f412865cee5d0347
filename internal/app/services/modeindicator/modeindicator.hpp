// The mode indicator service: draws the label of the overlay's current mode at a
// point.
#pragma once

#include <memory>

#include "internal/app/services/indicator/indicator.hpp"

namespace mivo::modeindicator {

using Service = indicator::PointService<ports::Indicator::kMode, &ports::OverlayPort::DrawModeIndicator>;

inline std::shared_ptr<Service> NewService(std::shared_ptr<ports::SystemPort> system,
                                           std::shared_ptr<ports::OverlayPort> overlay) {
  return std::make_shared<Service>(std::move(system), std::move(overlay));
}

}  // namespace mivo::modeindicator
