// The scroll service: turns a scroll request (a direction and an amount or
// an explicit step count) into a pixel delta, from the configured step sizes,
// the focused application's step overrides and the inversion switch, and
// posts it at the cursor through the mouse port. The socket's scroll actions
// and the vim mode's scroll keys all come through here. Safe for concurrent
// use; the settings lock is never held across a port call.
#pragma once

#include <cstdint>
#include <memory>
#include <shared_mutex>

#include "internal/app/services/base.hpp"
#include "internal/config/pointer.hpp"
#include "internal/domain/action/action.hpp"
#include "internal/logging/logging.hpp"

namespace mivo::services {

enum class ScrollDirection : int { kUp = 0, kDown = 1, kLeft = 2, kRight = 3 };
enum class ScrollAmount : int { kStep = 0, kHalfPage = 1, kFullPage = 2 };

// A delta in the mouse port's convention: positive dy scrolls up, positive
// dx scrolls left, in pixels.
struct ScrollDelta {
  std::int64_t dx = 0;
  std::int64_t dy = 0;
  bool operator==(const ScrollDelta&) const = default;
};

class ScrollService {
 public:
  ScrollService(std::shared_ptr<ports::AccessibilityPort> accessibility,
                std::shared_ptr<ports::MousePort> mouse, std::shared_ptr<ports::SystemPort> system,
                logging::LoggerPtr logger, config::ScrollConfig config);

  // Scrolls at the cursor. `steps` of 1 or more is the magnitude in pixels
  // and overrides the amount. A zero delta is still posted. The mouse port's
  // NOT_SUPPORTED comes back unchanged, its other failures as ACTION_FAILED.
  Status Scroll(const ctx::Context& c, ScrollDirection direction, ScrollAmount amount,
                std::int64_t steps, action::Modifiers modifiers);
  // The delta Scroll would post.
  ScrollDelta CalculateDelta(const ctx::Context& c, ScrollDirection direction, ScrollAmount amount,
                             std::int64_t steps) const;

  void UpdateConfig(config::ScrollConfig config);
  void SetInvertScroll(bool invert);
  bool IsScrollInverted() const;
  // "accessibility" only.
  HealthReport Health(const ctx::Context& c) const {
    return {{"accessibility", PortHealth(accessibility_, c, "accessibility")}};
  }

 private:
  std::shared_ptr<ports::AccessibilityPort> accessibility_;
  std::shared_ptr<ports::MousePort> mouse_;
  std::shared_ptr<ports::SystemPort> system_;
  logging::LoggerPtr logger_;
  mutable std::shared_mutex mu_;
  config::ScrollConfig config_;
};

std::unique_ptr<ScrollService> NewScrollService(std::shared_ptr<ports::AccessibilityPort> accessibility,
                                                std::shared_ptr<ports::MousePort> mouse,
                                                std::shared_ptr<ports::SystemPort> system,
                                                logging::LoggerPtr logger, config::ScrollConfig config);

}  // namespace mivo::services
