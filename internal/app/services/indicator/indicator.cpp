/*
 * Forwards each operation to its port with the indicator kind fixed at construction. A missing
 * system port is an error for the caller, whereas a missing overlay is skipped silently.
 */
#include "internal/app/services/indicator/indicator.hpp"

namespace mivo::indicator {

Result<geom::Point> Base::GetCursorPosition(const ctx::Context& c) const {
  if (system_ == nullptr) return derrors::Fail(derrors::New(derrors::kActionFailed, "system port not available"));
  Result<geom::Point> at = system_->CursorPosition(c);
  // The port's own error stays readable behind the wrapper's text.
  if (!at) return derrors::Fail(*derrors::WrapAccessibilityFailed(at.error(), "get cursor position"));
  return at;
}

void Base::Show() const {
  if (overlay_ != nullptr) overlay_->ShowIndicator(indicator_);
}

void Base::Hide() const {
  if (overlay_ != nullptr) overlay_->HideIndicator(indicator_);
}

void Base::ResizeToActiveScreen() const {
  if (overlay_ != nullptr) overlay_->ResizeIndicatorToActiveScreen(indicator_);
}

}  // namespace mivo::indicator
