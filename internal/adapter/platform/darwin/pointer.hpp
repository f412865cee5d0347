// The platform pointer functions: clicks, presses, releases, moves and
// scrolls at integer global points, the process-wide record of the buttons
// this system holds, and the choice between animated and immediate motion by
// the motion settings of the animation source (slots.hpp). The mouse adapter
// and the system adapter are their callers.
//
// Every click, press and release first stops a running cursor animation.
// Moves made while this system holds a button are drags of the first held
// button. Failures are ACTION_FAILED errors naming the operation and the
// point; moves never fail. The calls hold the calling task for the native
// pauses (about 68 ms for a click, 110 ms for a press or release).
// Thread-safe.
#pragma once

#include "internal/adapter/platform/darwin/animator.hpp"
#include "internal/ctx/ctx.hpp"
#include "internal/derrors/derrors.hpp"
#include "internal/domain/action/action.hpp"
#include "internal/geom/geom.hpp"

namespace mivo::platform::darwin {

// The event flags of a modifier set (Cmd, Shift, Alt, Ctrl); nothing else.
MivoEventFlags EventFlags(action::Modifiers modifiers);

bool IsMouseButtonDown(action::MouseButton button);
// Releases every held button at the pointer, left, right, middle; failures
// leave the button held and are not reported.
void EnsureMouseUp();
// A drag of the first held button, else a plain move.
MoveKind DragEventType();

// restore_cursor brings the pointer back where it was after the click.
derrors::Status LeftClickAtPoint(geom::Point point, bool restore_cursor, action::Modifiers modifiers);
derrors::Status RightClickAtPoint(geom::Point point, bool restore_cursor, action::Modifiers modifiers);
derrors::Status MiddleClickAtPoint(geom::Point point, bool restore_cursor, action::Modifiers modifiers);
// Marks the button held before the press is posted; clears it again when
// the press fails.
derrors::Status MouseDownAtPoint(geom::Point point, action::MouseButton button, action::Modifiers modifiers);
// Clears the button once its release was posted.
derrors::Status MouseUpAtPoint(geom::Point point, action::MouseButton button, action::Modifiers modifiers);
// Releases the button where the pointer is, without modifier flags.
derrors::Status MouseUp(action::MouseButton button);

// Scrolls at the pointer: animated when smooth scrolling is on (and then
// answers at once), else one wheel event.
derrors::Status ScrollAtCursor(int delta_x, int delta_y, action::Modifiers modifiers);

// Animated when smooth cursor moves are on and instant is false (answers at
// once); else one move and a 10 ms pause.
void MoveMouse(geom::Point point, bool instant);
// One immediate move without pause, for held-key gliding.
void PostMouseMove(geom::Point point);
// An animated move by delta within the active screen; false, with nothing
// moved, when smooth cursor moves are off or no task for the motion can be
// started (the caller then moves itself).
bool MoveMouseRelativeSmooth(geom::Point delta);
// Finishes a running cursor animation at its target at once.
void SettleCursor();
// Returns once a running cursor animation has ended, or with the context's
// error.
derrors::Status WaitForCursorIdle(const ctx::Context& c);

// Tests only: stops both animators and waits for their tasks, forgets the
// held buttons, the last click and the zoom lookup, as a fresh process.
void ResetPointerForTesting();

}  // namespace mivo::platform::darwin
