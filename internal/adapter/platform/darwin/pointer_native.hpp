// The native pointer functions: synthesized mouse moves, clicks, presses,
// releases and scroll-wheel events, posted at the session with the fixed
// pauses applications need between them (10 ms after the move before a
// click, 8 ms between press and release, 50 ms after). Pauses run on the
// platform's clock and hold the calling thread.
//
// Every mouse event is posted under one process-wide pointer lock, together
// with the magnifier adjustment for its location; scroll-wheel events take
// neither. Left clicks are counted: a left click within 500 ms and 5 points
// of the previous one carries the next click state (2 for a double click),
// any other carries 1. Mouse events are made without an event source, so
// they carry no own-event marker.
//
// Each function with a result answers false when an event could not be made;
// events posted before that are not undone. Safe on any thread.
#pragma once

#include <cstdint>

#include "internal/adapter/platform/darwin/screens_native.hpp"

extern "C" {

// Event types, buttons and flags, numbered as the platform numbers them.
enum MivoEventType : std::uint32_t {
  kMivoEventLeftMouseDown = 1,
  kMivoEventLeftMouseUp = 2,
  kMivoEventRightMouseDown = 3,
  kMivoEventRightMouseUp = 4,
  kMivoEventMouseMoved = 5,
  kMivoEventLeftMouseDragged = 6,
  kMivoEventRightMouseDragged = 7,
  kMivoEventOtherMouseDown = 25,
  kMivoEventOtherMouseUp = 26,
  kMivoEventOtherMouseDragged = 27,
};

enum MivoMouseButton : std::uint32_t {
  kMivoMouseButtonLeft = 0,
  kMivoMouseButtonRight = 1,
  kMivoMouseButtonCenter = 2,
};

using MivoEventFlags = std::uint64_t;
inline constexpr MivoEventFlags kMivoEventFlagMaskShift = 0x20000;
inline constexpr MivoEventFlags kMivoEventFlagMaskControl = 0x40000;
inline constexpr MivoEventFlags kMivoEventFlagMaskAlternate = 0x80000;
inline constexpr MivoEventFlags kMivoEventFlagMaskCommand = 0x100000;

// One move (or drag) event without modifier flags, no pause.
void MivoPostMouseMoveEventWithButton(MivoPoint point, MivoEventType type, MivoMouseButton button);
void MivoPostMouseMoveEvent(MivoPoint point, MivoEventType type);
// One move event, then a 10 ms pause.
void MivoMoveMouseWithTypeAndButton(MivoPoint point, MivoEventType type, MivoMouseButton button);
void MivoMoveMouseWithType(MivoPoint point, MivoEventType type);

// A move to the position, then press and release carrying the flags. With
// restore_cursor the pointer goes back where it was afterwards.
bool MivoPerformLeftClickAtPosition(MivoPoint position, bool restore_cursor, MivoEventFlags flags);
bool MivoPerformRightClickAtPosition(MivoPoint position, bool restore_cursor, MivoEventFlags flags);
bool MivoPerformMiddleClickAtPosition(MivoPoint position, bool restore_cursor, MivoEventFlags flags);

// A plain move to the position, then one press (or release) event of the
// type carrying the flags.
bool MivoPerformMouseDownAtPosition(MivoPoint position, MivoEventType type, MivoMouseButton button,
                                    MivoEventFlags flags);
bool MivoPerformMouseUpAtPosition(MivoPoint position, MivoEventType type, MivoMouseButton button,
                                  MivoEventFlags flags);
// A release where the pointer is now, without modifier flags.
bool MivoPerformMouseUpAtCursor(MivoEventType type, MivoMouseButton button);

// One pixel scroll-wheel event at the point: the vertical wheel gets
// delta_y, the horizontal one delta_x (positive scrolls up and left).
bool MivoScrollAtPoint(MivoPoint point, std::int32_t delta_x, std::int32_t delta_y, MivoEventFlags flags);

// Tests only: forgets the last left click.
void MivoResetClickStateForTesting();

}  // extern "C"
