// What the hint and action services share: the accessibility, overlay and
// system ports, and the health report over them.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "internal/ctx/ctx.hpp"
#include "internal/derrors/derrors.hpp"
#include "internal/ports/overlay.hpp"
#include "internal/ports/ports.hpp"

namespace mivo::services {

// Component name to its health: no error when healthy. Every component the
// service reports on has an entry.
using HealthReport = std::map<std::string, derrors::MaybeError>;

// The health of one port; NOT_SUPPORTED "no <name> port" when it is absent.
template <class Port>
derrors::MaybeError PortHealth(const std::shared_ptr<Port>& port, const ctx::Context& c,
                               std::string_view name) {
  if (port == nullptr) return derrors::Newf(derrors::kNotSupported, "no %s port", name);
  return derrors::ErrorOf(port->Health(c));
}

class BaseService {
 public:
  BaseService(std::shared_ptr<ports::AccessibilityPort> accessibility,
              std::shared_ptr<ports::OverlayPort> overlay,
              std::shared_ptr<ports::SystemPort> system)
      : accessibility_(std::move(accessibility)),
        overlay_(std::move(overlay)),
        system_(std::move(system)) {}

  // "accessibility" and "overlay".
  HealthReport Health(const ctx::Context& c) const {
    return {{"accessibility", PortHealth(accessibility_, c, "accessibility")},
            {"overlay", PortHealth(overlay_, c, "overlay")}};
  }

  const std::shared_ptr<ports::AccessibilityPort>& Accessibility() const { return accessibility_; }
  const std::shared_ptr<ports::OverlayPort>& Overlay() const { return overlay_; }
  const std::shared_ptr<ports::SystemPort>& System() const { return system_; }

 protected:
  std::shared_ptr<ports::AccessibilityPort> accessibility_;
  std::shared_ptr<ports::OverlayPort> overlay_;
  std::shared_ptr<ports::SystemPort> system_;
};

}  // namespace mivo::services
