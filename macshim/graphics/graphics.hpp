// Display and window-server services over the stand-in's desktop: display
// ids, bounds in global coordinates and pixel sizes, displays by point and
// by rectangle, reconfiguration callbacks, the window list with on-screen
// flags, the system cursor's visibility with the connection property that
// lets a background process set it, the screen-capture permission, and the
// screen magnifier (whether it is on, and the window server's zoom
// parameters per display). Thread-safe.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "macshim/desktop/model.hpp"

namespace macshim::graphics {

using desktop::Point;
using desktop::Rect;
using DisplayId = std::uint32_t;

// The primary display (the first screen); 0 without screens.
DisplayId MainDisplayId();
std::vector<DisplayId> ActiveDisplays();
// Global points; the zero rectangle for an unknown display.
Rect DisplayBounds(DisplayId display);
std::size_t DisplayPixelsWide(DisplayId display);
std::size_t DisplayPixelsHigh(DisplayId display);
// The displays holding the point (at most max), in screen order.
std::vector<DisplayId> DisplaysWithPoint(Point p, std::size_t max);
// The displays the rectangle meets (at most max), in screen order.
std::vector<DisplayId> DisplaysWithRect(const Rect& r, std::size_t max);

// Called on the main thread for each display added or removed: first with
// begin set, then without.
using ReconfigurationCallback = std::function<void(DisplayId display, bool begin)>;
std::uint64_t RegisterReconfigurationCallback(ReconfigurationCallback fn);
void RemoveReconfigurationCallback(std::uint64_t token);

struct WindowInfo {
  std::uint32_t number = 0;
  pid_t owner_pid = 0;
  std::string owner_name;
  std::string name;
  Rect bounds;
  int layer = 0;
  bool on_screen = false;
  int sharing = 1;
};
// Every window, front to back; on_screen_only leaves out the others.
std::vector<WindowInfo> WindowList(bool on_screen_only);
// The windows with the numbers, in the order asked; unknown numbers are left out.
std::vector<WindowInfo> WindowDescriptions(const std::vector<std::uint32_t>& numbers);

// The cursor's hide count: a hide adds one, a show takes one away, and the
// cursor shows at 0. A process that is not the frontmost application
// changes it only once its connection has "SetsCursorInBackground" set
// (otherwise the call is ignored and logged as such).
void HideCursor();
void ShowCursor();
bool IsCursorVisible();

// The private window-server connection functions. The process has one
// connection; a property set on it lasts as long as the desktop.
using ConnectionId = int;
ConnectionId DefaultConnection();
// Sets a boolean property of the target connection; 0 on success, 1000
// (the platform's failure code) when either connection is not this
// process's.
int SetConnectionProperty(ConnectionId connection, ConnectionId target, std::string_view key, bool value);
// Test-facing: the property's value; none when it was never set.
std::optional<bool> ConnectionProperty(std::string_view key);

bool PreflightScreenCaptureAccess();
// Records the request; the desktop may be told that the user grants it.
bool RequestScreenCaptureAccess();

// Whether the screen magnifier is on.
bool IsZoomEnabled();
// The private window-server zoom functions: none where the desktop says
// they are missing.
struct ZoomParameters {
  Point center;
  double factor = 1;
};
bool ZoomFunctionsAvailable();
std::optional<ZoomParameters> GetZoomParameters(DisplayId display);
bool SetZoomParameters(DisplayId display, const ZoomParameters& params);

}  // namespace macshim::graphics
