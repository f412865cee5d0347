/*
 * Turns indicators and frames into the names and modes that select a drawing surface, and an ended
 * context into the error overlay operations answer.
 */
#include "internal/ports/overlay.hpp"

namespace mivo::ports {

std::string_view IndicatorString(Indicator indicator) {
  switch (indicator) {
    case Indicator::kMode:
      return "mode";
    case Indicator::kStickyModifiers:
      return "sticky_modifiers";
    case Indicator::kVirtualPointer:
      return "virtual_pointer";
  }
  return "unknown";
}

domain::Mode FrameMode(const Frame& frame) {
  // Reads the constant of whichever alternative is held, so a new frame type lacking kMode fails
  // to compile here.
  return std::visit([](const auto& f) { return std::decay_t<decltype(f)>::kMode; }, frame);
}

std::string FrameSurface(const Frame& frame) {
  if (const auto* custom = std::get_if<CustomFrame>(&frame)) return custom->name;
  return std::string(domain::ModeString(FrameMode(frame)));
}

derrors::MaybeError OverlayContextError(const ctx::Context& c) {
  derrors::MaybeError err = c.Err();
  if (!err) return std::nullopt;
  return derrors::Wrap(*err, derrors::kContextCanceled, "operation canceled");
}

}  // namespace mivo::ports
