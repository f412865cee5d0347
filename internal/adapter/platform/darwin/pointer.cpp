/*
 * Translates pointer requests in integer points into native mouse and scroll calls. Clicks,
 * presses and releases stop the cursor animator, look up the native event types and flags, and
 * make one native call that holds the caller for its pauses. Presses and releases also update the
 * shared tracker, which DragEventType reads to decide whether a move is plain or a drag. Moves and
 * scrolls are offered to an animator first and fall back to a direct native call when it is
 * switched off or cannot start.
 */
#include "internal/adapter/platform/darwin/pointer.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <string_view>

#include "internal/adapter/platform/darwin/screens.hpp"
#include "internal/adapter/platform/darwin/slots.hpp"
#include "internal/adapter/platform/mousestate/tracker.hpp"

namespace mivo::platform::darwin {
namespace {

using action::MouseButton;
using derrors::Failf;
using derrors::kActionFailed;

// Built on first use and never destroyed, so a task still running at process exit cannot reach a
// dead tracker. The two animators below are kept the same way.
mousestate::Tracker& Tracker() {
  static auto* tracker = new mousestate::Tracker();
  return *tracker;
}

MivoPoint ToNative(geom::Point p) { return MivoPoint{static_cast<double>(p.x), static_cast<double>(p.y)}; }

// Saturates where a plain cast would wrap: 3000000000 becomes 2147483647 and keeps its sign, so
// the scroll does not turn round.
std::int32_t ClampToInt32(std::int64_t v) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// The first move callback posts with the kind it is handed and does not pause. The second looks up
// the held button at the time it runs and takes the 10 ms pause.
CursorAnimator& Cursor() {
  static auto* animator = new CursorAnimator(
      &CursorPosition,
      [](geom::Point p, MoveKind kind) { MivoPostMouseMoveEventWithButton(ToNative(p), kind.type, kind.button); },
      [](geom::Point p) {
        const MoveKind kind = DragEventType();
        MivoMoveMouseWithTypeAndButton(ToNative(p), kind.type, kind.button);
      });
  return *animator;
}

ScrollAnimator& Scroller() {
  static auto* animator = new ScrollAnimator(
      &CursorPosition, [](geom::Point p, std::int64_t dx, std::int64_t dy, action::Modifiers modifiers) {
        MivoScrollAtPoint(ToNative(p), ClampToInt32(dx), ClampToInt32(dy), EventFlags(modifiers));
      });
  return *animator;
}

// The platform's events of one button.
struct ButtonEvents {
  MivoEventType down;
  MivoEventType up;
  MivoEventType drag;
  MivoMouseButton button;
};

// Empty for a value outside the three buttons; the press and release functions then report a
// failure without posting anything.
std::optional<ButtonEvents> EventsOf(MouseButton button) {
  switch (button) {
    case MouseButton::kLeft:
      return ButtonEvents{kMivoEventLeftMouseDown, kMivoEventLeftMouseUp, kMivoEventLeftMouseDragged,
                          kMivoMouseButtonLeft};
    case MouseButton::kRight:
      return ButtonEvents{kMivoEventRightMouseDown, kMivoEventRightMouseUp, kMivoEventRightMouseDragged,
                          kMivoMouseButtonRight};
    // The "other" event types are not specific to the middle button, so the button number has to
    // travel with them.
    case MouseButton::kMiddle:
      return ButtonEvents{kMivoEventOtherMouseDown, kMivoEventOtherMouseUp, kMivoEventOtherMouseDragged,
                          kMivoMouseButtonCenter};
  }
  return std::nullopt;
}

using NativeClick = bool (*)(MivoPoint, bool, MivoEventFlags);

// Shared path of the three clicks; the button text only serves the error message. The animation is
// stopped first, since a later step could carry the pointer off between the click's own move and
// its press.
derrors::Status Click(NativeClick native, std::string_view button, geom::Point point, bool restore_cursor,
                      action::Modifiers modifiers) {
  Cursor().Stop();
  if (!native(ToNative(point), restore_cursor, EventFlags(modifiers))) {
    return Failf(kActionFailed, "failed to perform %s-click at position (%d, %d)", button, point.x, point.y);
  }
  return {};
}

}  // namespace

// Starts from zero and adds only the four known flags, so unknown bits in the set are dropped.
MivoEventFlags EventFlags(action::Modifiers modifiers) {
  MivoEventFlags flags = 0;
  if (modifiers.Has(action::kCmd)) flags |= kMivoEventFlagMaskCommand;
  if (modifiers.Has(action::kShift)) flags |= kMivoEventFlagMaskShift;
  if (modifiers.Has(action::kAlt)) flags |= kMivoEventFlagMaskAlternate;
  if (modifiers.Has(action::kCtrl)) flags |= kMivoEventFlagMaskControl;
  return flags;
}

bool IsMouseButtonDown(MouseButton button) { return Tracker().IsDown(button); }

void EnsureMouseUp() {
  // Results are ignored so that one failed release does not keep the remaining buttons from being
  // tried.
  for (MouseButton button : Tracker().HeldButtons()) (void)MouseUp(button);
}

MoveKind DragEventType() {
  const auto held = Tracker().HeldButtons();
  if (held.empty()) return MoveKind{};
  const auto events = EventsOf(held.front());
  // Dereferenced without a check because MouseDownAtPoint, the one place that marks a button, does
  // so only after EventsOf has found its events.
  return MoveKind{events->drag, events->button};
}

derrors::Status LeftClickAtPoint(geom::Point point, bool restore_cursor, action::Modifiers modifiers) {
  return Click(&MivoPerformLeftClickAtPosition, "left", point, restore_cursor, modifiers);
}

derrors::Status RightClickAtPoint(geom::Point point, bool restore_cursor, action::Modifiers modifiers) {
  return Click(&MivoPerformRightClickAtPosition, "right", point, restore_cursor, modifiers);
}

derrors::Status MiddleClickAtPoint(geom::Point point, bool restore_cursor, action::Modifiers modifiers) {
  return Click(&MivoPerformMiddleClickAtPosition, "middle", point, restore_cursor, modifiers);
}

derrors::Status MouseDownAtPoint(geom::Point point, MouseButton button, action::Modifiers modifiers) {
  Cursor().Stop();
  const auto events = EventsOf(button);
  // The native press makes a move and pauses for 60 ms before the button event, so a move from
  // another task in that time already counts as a drag.
  if (events) Tracker().SetDown(button);
  if (!events || !MivoPerformMouseDownAtPosition(ToNative(point), events->down, events->button, EventFlags(modifiers))) {
    Tracker().Clear(button);
    return Failf(kActionFailed, "failed to perform %s-mouse-down at position (%d, %d)", action::String(button),
                 point.x, point.y);
  }
  return {};
}

derrors::Status MouseUpAtPoint(geom::Point point, MouseButton button, action::Modifiers modifiers) {
  Cursor().Stop();
  const auto events = EventsOf(button);
  if (!events || !MivoPerformMouseUpAtPosition(ToNative(point), events->up, events->button, EventFlags(modifiers))) {
    return Failf(kActionFailed, "failed to perform %s-mouse-up at position (%d, %d)", action::String(button), point.x,
                 point.y);
  }
  // Reached only after a successful post. A failed release leaves the button recorded, so moves
  // stay drags and EnsureMouseUp can try again.
  Tracker().Clear(button);
  return {};
}

// Unlike MouseUpAtPoint this posts no move first, so a drag ends exactly where the pointer is.
derrors::Status MouseUp(MouseButton button) {
  Cursor().Stop();
  const auto events = EventsOf(button);
  if (!events || !MivoPerformMouseUpAtCursor(events->up, events->button)) {
    return Failf(kActionFailed, "failed to perform %s-mouse-up at cursor", action::String(button));
  }
  Tracker().Clear(button);
  return {};
}

derrors::Status ScrollAtCursor(int delta_x, int delta_y, action::Modifiers modifiers) {
  // Without a task for the animation the wheel turns at once.
  const auto settings = CurrentAnimation();
  if (settings && settings->scroll.enabled &&
      Scroller().Animate(ScrollRequest{delta_x, delta_y, modifiers, settings->scroll.steps,
                                       static_cast<double>(settings->scroll.max_duration),
                                       settings->scroll.duration_per_pixel})) {
    return {};
  }
  // A scroll motion still running would add its remaining steps to this single event.
  Scroller().Stop();
  if (!MivoScrollAtPoint(ToNative(CursorPosition()), delta_x, delta_y, EventFlags(modifiers))) {
    return Failf(kActionFailed, "failed to scroll at cursor with delta (%d, %d)", delta_x, delta_y);
  }
  return {};
}

void MoveMouse(geom::Point point, bool instant) {
  // Read once for the whole call: an animated move is handed the kind that applied at its start.
  const MoveKind kind = DragEventType();
  // AnimateTo stands last in the condition, so no motion starts when the move is instant or smooth
  // moves are off; its false result leads to the direct move below.
  if (const auto settings = CurrentAnimation();
      settings && settings->cursor.move_mouse_enabled && !instant &&
      Cursor().AnimateTo(point, settings->cursor.steps, kind, static_cast<double>(settings->cursor.max_duration),
                         settings->cursor.duration_per_pixel)) {
    return;
  }
  // Without this, the next step of an older motion would pull the pointer away from the point.
  Cursor().Stop();
  MivoMoveMouseWithTypeAndButton(ToNative(point), kind.type, kind.button);
}

void PostMouseMove(geom::Point point) {
  Cursor().Stop();
  const MoveKind kind = DragEventType();
  MivoPostMouseMoveEventWithButton(ToNative(point), kind.type, kind.button);
}

bool MoveMouseRelativeSmooth(geom::Point delta) {
  const auto settings = CurrentAnimation();
  if (!settings || !settings->cursor.move_mouse_enabled) return false;
  const geom::Rect screen = ActiveScreenBounds();
  // The upper edges are exclusive: on a 1440 by 900 screen at the origin the last point is (1439,
  // 899). The inner max covers an empty rectangle, where max - 1 would fall below min and
  // std::clamp would be undefined.
  const auto clamp = [screen](geom::Point p) {
    return geom::Point{std::clamp(p.x, screen.min.x, std::max(screen.min.x, screen.max.x - 1)),
                       std::clamp(p.y, screen.min.y, std::max(screen.min.y, screen.max.y - 1))};
  };
  return Cursor().AnimateRelativeBy(delta, clamp, settings->cursor.steps,
                                    static_cast<double>(settings->cursor.relative_movement_duration),
                                    DragEventType());
}

void SettleCursor() { Cursor().Settle(); }

derrors::Status WaitForCursorIdle(const ctx::Context& c) { return Cursor().Wait(c); }

// Each animator is stopped before it is joined, so the join does not wait for a full motion. The
// buttons are only forgotten here; no release is posted for them.
void ResetPointerForTesting() {
  Cursor().Stop();
  Cursor().Join();
  Scroller().Stop();
  Scroller().Join();
  for (MouseButton button : action::MouseButtons()) Tracker().Clear(button);
  MivoResetClickStateForTesting();
  MivoResetZoomLookupForTesting();
}

}  // namespace mivo::platform::darwin
