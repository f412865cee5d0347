// The coordinate functions of the pointer and indicator entry points, for
// the native overlay's other windows (the mouse-action marks use them too).
// Main thread or any: they read the stand-in's screens and displays.
#pragma once

#include <optional>

#include "macshim/appkit/appkit.hpp"

namespace mivo::native::overlay {

// A global point (origin at the primary display's top-left corner, y
// downwards) in the windowing system's coordinates (origin at the primary
// screen's bottom-left corner, y upwards), through the display holding it,
// else through the main screen.
macshim::appkit::Point CocoaPointFromGlobalPoint(double x, double y);
// The screen of the display holding the point, else the main screen, else
// the first screen; none without screens.
std::optional<macshim::appkit::ScreenInfo> ScreenForGlobalPoint(double x, double y);

}  // namespace mivo::native::overlay
