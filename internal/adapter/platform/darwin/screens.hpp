// Screens, the pointer's position and the focused window's frame in integer
// global display coordinates (origin at the top-left corner of the primary
// display, y downwards), read fresh from the system at every call. The
// system adapter answers ScreenBounds, Screens, FocusedWindowBounds and
// CursorPosition with these; the pointer animators read the position from
// CursorPosition. None of them fails: absence is the zero point, the empty
// rectangle, an empty list or found = false. Safe on any thread.
#pragma once

#include <vector>

#include "internal/adapter/platform/darwin/screens_native.hpp"
#include "internal/geom/geom.hpp"
#include "internal/ports/ports.hpp"

namespace mivo::platform::darwin {

// Truncates toward zero; values beyond the int range (and NaN, as 0) are
// held at its ends.
int TruncToInt(double v);
// The rectangle with corners (trunc(x), trunc(y)) and (trunc(x + w),
// trunc(y + h)), the smaller of each pair as the minimum.
geom::Rect IntRect(const MivoRect& r);

// The pointer's position, each coordinate truncated.
geom::Point CursorPosition();
// The screen under the pointer, else the main screen; empty without screens.
geom::Rect ActiveScreenBounds();
// The named screens in the system's order; a screen without a name is left
// out.
std::vector<ports::Screen> Screens();
// The focused application's frontmost window; not found when its frame is
// 0 × 0 (or there is none).
ports::FocusedWindow FocusedWindowBounds();

}  // namespace mivo::platform::darwin
