/*
 * Carries out mouse actions by turning an action type into a button and a phase and calling the
 * matching function of a Backend. The adapter keeps no record of pressed buttons: it asks the
 * backend, so each decision rests on the state at that moment. Clicks and scrolls first let go of
 * held buttons, and so does destruction.
 */
#include "internal/adapter/mouse/adapter.hpp"

#include <string>

#include "internal/adapter/platform/darwin/pointer.hpp"

namespace mivo::mouse {
namespace {

namespace darwin = platform::darwin;
using action::MouseButton;
using action::MousePhase;
using derrors::Status;

Status Canceled(const ctx::Context& c) {
  return derrors::Fail(derrors::Error(derrors::kContextCanceled, "operation canceled", c.Err()));
}

}  // namespace

// The adapter reaches the system only through these functions, so another Backend can be given to
// the constructor in their place.
Backend PlatformBackend() {
  Backend b;
  b.is_down = &darwin::IsMouseButtonDown;
  b.release_all = &darwin::EnsureMouseUp;
  b.click = [](geom::Point p, MouseButton button, action::Modifiers m) {
    switch (button) {
      case MouseButton::kRight: return darwin::RightClickAtPoint(p, false, m);
      case MouseButton::kMiddle: return darwin::MiddleClickAtPoint(p, false, m);
      default: return darwin::LeftClickAtPoint(p, false, m);
    }
  };
  b.down = &darwin::MouseDownAtPoint;
  b.up = &darwin::MouseUpAtPoint;
  // Adapts a move to the Status the backend has to return; it reports success in every case.
  b.move = [](geom::Point p) -> Status {
    darwin::MoveMouse(p, false);
    return {};
  };
  b.scroll = &darwin::ScrollAtCursor;
  return b;
}

Adapter::Adapter(logging::LoggerPtr logger, Backend backend)
    : logger_(logger ? logger->Named("mouse") : logging::Discard()), backend_(std::move(backend)) {}

// Keeps a button pressed by an earlier down or toggle from staying held after the adapter is gone.
// A Backend therefore needs release_all even if no action is ever performed.
Adapter::~Adapter() { backend_.release_all(); }

Status Adapter::PerformActionAtPoint(const ctx::Context& c, action::Type type, geom::Point point,
                                     action::Modifiers modifiers) {
  if (c.Done()) return Canceled(c);
  logger_->Debug("Performing action at point", logging::String("action", action::String(type)),
                 logging::Int("x", point.x), logging::Int("y", point.y),
                 logging::String("modifiers", modifiers.String()));
  // Whatever Perform returns is wrapped again here, so an unsupported type also reaches the caller
  // under kActionFailed, with the invalid-input error inside.
  if (Status s = Perform(type, point, modifiers); !s) {
    return derrors::Fail(derrors::Wrap(s.error(), derrors::kActionFailed, "failed to perform action at point"));
  }
  return {};
}

Status Adapter::Perform(action::Type type, geom::Point point, action::Modifiers modifiers) {
  const auto wrap = [](Status s) -> Status {
    if (s) return s;
    return derrors::Fail(derrors::Wrap(s.error(), derrors::kActionFailed, "failed to perform action"));
  };
  if (type == action::Type::kMoveMouse || type == action::Type::kMoveMouseRelative) {
    return wrap(backend_.move(point));  // a relative target was made absolute by the caller
  }
  if (type == action::Type::kScroll) {
    return derrors::Failf(derrors::kInvalidInput, "scroll actions should use Scroll method: %s", action::String(type));
  }
  const auto bp = action::MouseButtonPhase(type);
  // Empty for types that stand for no button action.
  if (!bp) return derrors::Failf(derrors::kInvalidInput, "unsupported action type: %s", action::String(type));
  switch (bp->phase) {
    case MousePhase::kClick:
      // After a down at (10, 10), a left click at (50, 50) sends just the up at (50, 50). A full
      // click there would add a second press after the drop.
      if (bp->button == MouseButton::kLeft && backend_.is_down(MouseButton::kLeft)) {
        // The end of a drag: the release at the point is the whole action.
        Status s = backend_.up(point, MouseButton::kLeft, modifiers);
        // Runs whether or not the up succeeded; the status returned is still that of the up.
        backend_.release_all();
        return wrap(s);
      }
      // A button still held, such as the right one, would otherwise be down during the click.
      backend_.release_all();
      return wrap(backend_.click(point, bp->button, modifiers));
    case MousePhase::kDown: return wrap(backend_.down(point, bp->button, modifiers));
    case MousePhase::kUp: return wrap(backend_.up(point, bp->button, modifiers));
    case MousePhase::kToggle:
      // Two toggles of the same button press it and then release it, and a button pressed by kDown
      // is released by the first toggle.
      if (backend_.is_down(bp->button)) return wrap(backend_.up(point, bp->button, modifiers));
      return wrap(backend_.down(point, bp->button, modifiers));
  }
  return derrors::Failf(derrors::kInvalidInput, "unsupported action type: %s", action::String(type));
}

Status Adapter::Scroll(const ctx::Context&, int delta_x, int delta_y, action::Modifiers modifiers) {
  logger_->Debug("Performing scroll", logging::Int("delta_x", delta_x), logging::Int("delta_y", delta_y),
                 logging::String("modifiers", modifiers.String()));
  // Scrolling with a button held would act as part of a drag.
  backend_.release_all();
  Status s = backend_.scroll(delta_x, delta_y, modifiers);
  // A not-supported error is passed on unwrapped, so callers can tell it from a scroll that was
  // tried and failed.
  if (s || derrors::IsNotSupported(s.error())) return s;
  return derrors::Fail(derrors::Wrap(s.error(), derrors::kActionFailed, "failed to scroll"));
}

Status Adapter::ReleaseHeldButtons(const ctx::Context& c) {
  // With a canceled context nothing is released; the destructor has no such check.
  if (c.Done()) return Canceled(c);
  backend_.release_all();
  return {};
}

std::shared_ptr<Adapter> NewAdapter(logging::LoggerPtr logger) {
  return std::make_shared<Adapter>(std::move(logger), PlatformBackend());
}

}  // namespace mivo::mouse
