// The mouse adapter: the MousePort over the platform pointer functions. It
// decides, for each action type, which operation runs and what is released
// first: a left click while this system holds the left button ends the drag
// at the point (a release, no click); right and middle clicks and scrolls
// release every held button first; presses, releases and toggles release
// nothing else, so several buttons may be held at once.
//
// The daemon builds one adapter at start-up for the action and scroll
// services; destroying it releases any button still held, so no press
// outlives the daemon. The adapter has no lock of its own: its methods run
// on the caller's task and hold it for the platform's pauses.
#pragma once

#include <functional>
#include <memory>

#include "internal/ctx/ctx.hpp"
#include "internal/derrors/derrors.hpp"
#include "internal/domain/action/action.hpp"
#include "internal/geom/geom.hpp"
#include "internal/logging/logging.hpp"
#include "internal/ports/ports.hpp"

namespace mivo::mouse {

// The operations under the adapter, fixed at construction.
struct Backend {
  std::function<bool(action::MouseButton)> is_down;
  // Releases every held button; never fails.
  std::function<void()> release_all;
  std::function<derrors::Status(geom::Point, action::MouseButton, action::Modifiers)> click;
  std::function<derrors::Status(geom::Point, action::MouseButton, action::Modifiers)> down;
  std::function<derrors::Status(geom::Point, action::MouseButton, action::Modifiers)> up;
  std::function<derrors::Status(geom::Point)> move;
  std::function<derrors::Status(int delta_x, int delta_y, action::Modifiers)> scroll;
};

// The platform pointer functions: clicks never bring the pointer back, moves
// are animated when the motion settings say so.
Backend PlatformBackend();

class Adapter final : public ports::MousePort {
 public:
  // Logs under the child logger "mouse"; none discards.
  Adapter(logging::LoggerPtr logger, Backend backend);
  // Releases the buttons still held.
  ~Adapter() override;

  // CONTEXT_CANCELED before anything is posted when the context has ended;
  // scroll and unknown types are refused (INVALID_INPUT); every failure comes
  // back as ACTION_FAILED "failed to perform action at point".
  derrors::Status PerformActionAtPoint(const ctx::Context& c, action::Type type, geom::Point point,
                                       action::Modifiers modifiers) override;
  // Releases held buttons at the pointer, then scrolls there (no context
  // check: a scroll is never refused for an ended context).
  derrors::Status Scroll(const ctx::Context& c, int delta_x, int delta_y, action::Modifiers modifiers) override;
  derrors::Status ReleaseHeldButtons(const ctx::Context& c) override;

 private:
  derrors::Status Perform(action::Type type, geom::Point point, action::Modifiers modifiers);

  logging::LoggerPtr logger_;
  Backend backend_;
};

std::shared_ptr<Adapter> NewAdapter(logging::LoggerPtr logger);

}  // namespace mivo::mouse
