#include "internal/adapter/platform/darwin/pointer_native.hpp"

#include <chrono>
#include <cmath>
#include <mutex>
#include <optional>

#include "macshim/dispatch/clock.hpp"
#include "macshim/events/events.hpp"

namespace {

namespace dispatch = macshim::dispatch;
namespace events = macshim::events;
using events::EventRef;
using std::chrono::milliseconds;

// Held while one mouse event is posted, together with the magnifier
// adjustment for it, so that posts from the action tasks and the cursor
// animator never interleave with an adjustment.
std::mutex g_pointer_mu;

// The last left click, for counting double and triple clicks.
struct ClickState {
  std::mutex mu;
  dispatch::Duration last_time{};
  MivoPoint last_position{0, 0};
  std::int64_t count = 0;
};
ClickState& Clicks() {
  static auto* state = new ClickState();
  return *state;
}

constexpr milliseconds kMultiClickInterval{500};
constexpr double kMultiClickDistance = 5.0;

// Pauses the calling thread on the platform's clock.
void Pause(milliseconds d) { dispatch::Pause(d); }

// The click state of a left click at the position: one more than the last
// when it comes soon enough and near enough, else 1. The count has no upper
// bound. Elapsed time is read from the monotonic clock in whole
// milliseconds, so a change of the time of day never makes a double click.
std::int64_t NextClickCount(MivoPoint position) {
  ClickState& c = Clicks();
  std::scoped_lock lock(c.mu);
  const auto ms = [](dispatch::Duration d) { return std::chrono::duration_cast<milliseconds>(d); };
  const milliseconds elapsed = ms(dispatch::Now()) - ms(c.last_time);
  const double distance = std::hypot(position.x - c.last_position.x, position.y - c.last_position.y);
  c.count = (elapsed < kMultiClickInterval && distance < kMultiClickDistance) ? c.count + 1 : 1;
  c.last_position = position;
  c.last_time = dispatch::Now();
  return c.count;
}

// Posts a prepared mouse event at the session, under the pointer lock, after
// panning the magnifier to its location.
void PostPrepared(const EventRef& event) {
  std::scoped_lock lock(g_pointer_mu);
  MivoEnsureZoomViewportContainsPoint(MivoPoint{event->location.x, event->location.y});
  events::Post(events::TapLocation::kSession, event);
}

EventRef MakeMouseEvent(MivoEventType type, MivoPoint point, MivoMouseButton button) {
  return events::CreateMouseEvent(nullptr, static_cast<events::EventType>(type), {point.x, point.y},
                                  static_cast<int>(button));
}

// One mouse event without modifier flags; nothing when it cannot be made.
void PostMouseEvent(MivoPoint point, MivoEventType type, MivoMouseButton button) {
  const EventRef event = MakeMouseEvent(type, point, button);
  if (!event) return;
  event->flags = 0;
  PostPrepared(event);
}

// Move, pause, press, pause, release, pause; the click state is set on both
// events when given, else left as made. With restore_cursor the pointer goes
// back afterwards, also when the click could not be made.
bool PerformClick(MivoPoint position, bool restore_cursor, MivoEventFlags flags, MivoEventType down_type,
                  MivoEventType up_type, MivoMouseButton button, bool count_clicks) {
  const MivoPoint saved = restore_cursor ? MivoGetCurrentCursorPosition() : MivoPoint{0, 0};
  const std::optional<std::int64_t> click_state =
      count_clicks ? std::optional<std::int64_t>(NextClickCount(position)) : std::nullopt;
  PostMouseEvent(position, kMivoEventMouseMoved, kMivoMouseButtonLeft);
  Pause(milliseconds(10));
  bool ok = false;
  const EventRef down = MakeMouseEvent(down_type, position, button);
  const EventRef up = down ? MakeMouseEvent(up_type, position, button) : nullptr;
  if (down && up) {
    for (const EventRef& e : {down, up}) {
      e->flags = flags;
      if (click_state) events::SetIntegerField(*e, events::Field::kMouseClickState, *click_state);
    }
    PostPrepared(down);
    Pause(milliseconds(8));
    PostPrepared(up);
    Pause(milliseconds(50));
    ok = true;
  }
  if (restore_cursor) {
    PostMouseEvent(saved, kMivoEventMouseMoved, kMivoMouseButtonLeft);
    Pause(milliseconds(10));
  }
  return ok;
}

// A plain move to the position (even while a button is held), then one
// press or release event.
bool PostMouseButtonEvent(MivoEventType type, MivoMouseButton button, MivoEventFlags flags, MivoPoint position) {
  PostMouseEvent(position, kMivoEventMouseMoved, kMivoMouseButtonLeft);
  Pause(milliseconds(10));
  Pause(milliseconds(50));
  const EventRef event = MakeMouseEvent(type, position, button);
  if (!event) return false;
  event->flags = flags;
  PostPrepared(event);
  Pause(milliseconds(50));
  return true;
}

}  // namespace

extern "C" {

void MivoPostMouseMoveEventWithButton(MivoPoint point, MivoEventType type, MivoMouseButton button) {
  PostMouseEvent(point, type, button);
}

void MivoPostMouseMoveEvent(MivoPoint point, MivoEventType type) {
  PostMouseEvent(point, type, kMivoMouseButtonLeft);
}

void MivoMoveMouseWithTypeAndButton(MivoPoint point, MivoEventType type, MivoMouseButton button) {
  PostMouseEvent(point, type, button);
  Pause(milliseconds(10));
}

void MivoMoveMouseWithType(MivoPoint point, MivoEventType type) {
  MivoMoveMouseWithTypeAndButton(point, type, kMivoMouseButtonLeft);
}

bool MivoPerformLeftClickAtPosition(MivoPoint position, bool restore_cursor, MivoEventFlags flags) {
  return PerformClick(position, restore_cursor, flags, kMivoEventLeftMouseDown, kMivoEventLeftMouseUp,
                      kMivoMouseButtonLeft, true);
}

bool MivoPerformRightClickAtPosition(MivoPoint position, bool restore_cursor, MivoEventFlags flags) {
  return PerformClick(position, restore_cursor, flags, kMivoEventRightMouseDown, kMivoEventRightMouseUp,
                      kMivoMouseButtonRight, false);
}

bool MivoPerformMiddleClickAtPosition(MivoPoint position, bool restore_cursor, MivoEventFlags flags) {
  return PerformClick(position, restore_cursor, flags, kMivoEventOtherMouseDown, kMivoEventOtherMouseUp,
                      kMivoMouseButtonCenter, false);
}

bool MivoPerformMouseDownAtPosition(MivoPoint position, MivoEventType type, MivoMouseButton button,
                                    MivoEventFlags flags) {
  return PostMouseButtonEvent(type, button, flags, position);
}

bool MivoPerformMouseUpAtPosition(MivoPoint position, MivoEventType type, MivoMouseButton button,
                                  MivoEventFlags flags) {
  return PostMouseButtonEvent(type, button, flags, position);
}

bool MivoPerformMouseUpAtCursor(MivoEventType type, MivoMouseButton button) {
  const EventRef here = events::CreateEvent(nullptr);
  if (!here) return false;
  const EventRef event = MakeMouseEvent(type, MivoPoint{here->location.x, here->location.y}, button);
  if (!event) return false;
  event->flags = 0;
  PostPrepared(event);
  Pause(milliseconds(50));
  return true;
}

bool MivoScrollAtPoint(MivoPoint point, std::int32_t delta_x, std::int32_t delta_y, MivoEventFlags flags) {
  const EventRef event = events::CreateScrollWheelEvent(nullptr, events::ScrollUnit::kPixel, 2, delta_y, delta_x);
  if (!event) return false;
  event->location = {point.x, point.y};
  event->flags = flags;
  events::Post(events::TapLocation::kSession, event);
  return true;
}

void MivoResetClickStateForTesting() {
  ClickState& c = Clicks();
  std::scoped_lock lock(c.mu);
  c.last_time = {};
  c.last_position = MivoPoint{0, 0};
  c.count = 0;
}

}  // extern "C"
