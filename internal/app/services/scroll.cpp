/*
 * Turns a scroll request into a signed pixel delta and posts it through the mouse port. Scroll
 * computes the delta first, then settles the cursor, then posts. config_ is the state shared
 * between threads: readers take mu_ shared, the two setters take it exclusively, and each holds it
 * just long enough to copy or assign. Port calls and logging come after the lock is released.
 */
#include "internal/app/services/scroll.hpp"

#include <limits>
#include <mutex>
#include <vector>

#include "internal/config/appconfig.hpp"
#include "internal/geom/saturate.hpp"

namespace mivo::services {
namespace {

using I64 = std::int64_t;

// -v without overflowing at the most negative value.
I64 Negate(I64 v) { return v == std::numeric_limits<I64>::min() ? std::numeric_limits<I64>::max() : -v; }

}  // namespace

ScrollService::ScrollService(std::shared_ptr<ports::AccessibilityPort> accessibility,
                             std::shared_ptr<ports::MousePort> mouse,
                             std::shared_ptr<ports::SystemPort> system, logging::LoggerPtr logger,
                             config::ScrollConfig config)
    : accessibility_(std::move(accessibility)),
      mouse_(std::move(mouse)),
      system_(std::move(system)),
      logger_(logging::OrDiscard(std::move(logger))->Named("service.scroll")),
      config_(std::move(config)) {}

std::unique_ptr<ScrollService> NewScrollService(std::shared_ptr<ports::AccessibilityPort> accessibility,
                                                std::shared_ptr<ports::MousePort> mouse,
                                                std::shared_ptr<ports::SystemPort> system,
                                                logging::LoggerPtr logger, config::ScrollConfig config) {
  return std::make_unique<ScrollService>(std::move(accessibility), std::move(mouse),
                                         std::move(system), std::move(logger), std::move(config));
}

ScrollDelta ScrollService::CalculateDelta(const ctx::Context& c, ScrollDirection direction,
                                          ScrollAmount amount, I64 steps) const {
  I64 step = 0, half = 0, full = 0;
  bool invert = false;
  std::vector<config::AppConfig> apps;
  {
    std::shared_lock lock(mu_);
    step = config_.scroll_step;
    half = config_.scroll_step_half;
    full = config_.scroll_step_full;
    invert = config_.invert_scroll;
    // The overrides are copied only when steps is below 1, because an explicit step count does not
    // look at them. The copy lets the focused application be queried without holding the lock.
    if (steps < 1) apps = config_.app_configs;
  }

  I64 magnitude = 0;
  if (steps >= 1) {
    magnitude = steps;
  } else {
    if (!apps.empty() && accessibility_ != nullptr) {
      // A failed lookup keeps the section's sizes.
      if (Result<std::string> bundle_id = accessibility_->FocusedAppBundleID(c);
          bundle_id && !bundle_id->empty()) {
        if (const config::AppConfig* app = config::FindAppConfig(apps, *bundle_id)) {
          // Each size falls back on its own: an application that sets only a full step of 9000
          // keeps the section's step and half step.
          step = app->scroll_step.value_or(step);
          half = app->scroll_step_half.value_or(half);
          full = app->scroll_step_full.value_or(full);
        }
      }
    }
    switch (amount) {
      case ScrollAmount::kStep: magnitude = step; break;
      case ScrollAmount::kHalfPage: magnitude = half; break;
      case ScrollAmount::kFullPage: magnitude = full; break;
      // A value outside the enum, which a cast from an integer can produce, gives a magnitude of 0
      // and not an error.
      default: magnitude = 0; break;
    }
  }

  ScrollDelta delta;
  // Up and left are positive, so down with a half step of 300 gives dy = -300, and inversion then
  // makes it 300. At most one axis is set; an unknown direction leaves both at 0.
  switch (direction) {
    case ScrollDirection::kUp: delta.dy = magnitude; break;
    case ScrollDirection::kDown: delta.dy = Negate(magnitude); break;
    case ScrollDirection::kLeft: delta.dx = magnitude; break;
    case ScrollDirection::kRight: delta.dx = Negate(magnitude); break;
    default: break;
  }
  // Negate turns the 64-bit minimum into the maximum, so flipping a sign a second time cannot
  // overflow either.
  if (invert) delta = {Negate(delta.dx), Negate(delta.dy)};
  return delta;
}

Status ScrollService::Scroll(const ctx::Context& c, ScrollDirection direction, ScrollAmount amount,
                             I64 steps, action::Modifiers modifiers) {
  const ScrollDelta delta = CalculateDelta(c, direction, amount, steps);
  // Settling is optional: a system port that is null or does not implement CursorSettler is passed
  // over. It comes before the post because the scroll goes to the cursor's position. A failure is
  // logged and the scroll goes on.
  if (auto settler = std::dynamic_pointer_cast<ports::CursorSettler>(system_)) {
    if (Status settled = settler->SettleCursor(c); !settled) {
      logger_->Debug("Failed to settle cursor animation", logging::Err(settled.error()));
    }
  }
  logger_->Debug("Scrolling", logging::Int("direction", static_cast<int>(direction)),
                 logging::Int("amount", static_cast<int>(amount)), logging::Int("delta_x", delta.dx),
                 logging::Int("delta_y", delta.dy),
                 logging::String("modifiers", modifiers.Canonical()));
  // Checked this late, a missing mouse port still lets the cursor settle and the request be
  // logged.
  if (mouse_ == nullptr) {
    return derrors::Fail(derrors::New(derrors::kNotSupported, "no mouse port to scroll with"));
  }
  // The port takes pixels as int; larger magnitudes scroll as far as it can.
  Status scrolled = mouse_->Scroll(c, geom::ClampToInt(delta.dx), geom::ClampToInt(delta.dy), modifiers);
  if (scrolled) return {};
  if (derrors::IsNotSupported(scrolled.error())) return scrolled;
  return derrors::Fail(*derrors::WrapActionFailed(scrolled.error(), "scroll"));
}

void ScrollService::UpdateConfig(config::ScrollConfig config) {
  // Read before config is moved from, so that the log line below needs neither the moved-from
  // value nor the lock.
  const I64 step = config.scroll_step, full = config.scroll_step_full;
  {
    std::unique_lock lock(mu_);
    // This replaces the whole section, invert_scroll included, so an inversion set through
    // SetInvertScroll lasts only until the next update.
    config_ = std::move(config);
  }
  logger_->Debug("Scroll configuration updated", logging::Int("scroll_step", step),
                 logging::Int("scroll_step_full", full));
}

void ScrollService::SetInvertScroll(bool invert) {
  {
    std::unique_lock lock(mu_);
    config_.invert_scroll = invert;
  }
  logger_->Debug("Scroll invert set", logging::Bool("invert_scroll", invert));
}

bool ScrollService::IsScrollInverted() const {
  std::shared_lock lock(mu_);
  return config_.invert_scroll;
}

}  // namespace mivo::services
