#include "native/overlay/cursor_native.hpp"

#include <utility>

#include "macshim/dispatch/dispatch.hpp"
#include "macshim/graphics/graphics.hpp"

namespace dispatch = macshim::dispatch;
namespace graphics = macshim::graphics;

namespace {

// Set by the first hide or re-hide of the process; main queue only.
bool g_background_cursor_control = false;

// The daemon is an accessory application, rarely the active one: without
// this connection property the window server ignores its cursor changes
// while another application is in front. The result is ignored; hiding
// goes ahead either way.
void EnableBackgroundCursorControl() {
  if (std::exchange(g_background_cursor_control, true)) return;
  const graphics::ConnectionId connection = graphics::DefaultConnection();
  (void)graphics::SetConnectionProperty(connection, connection, "SetsCursorInBackground", true);
}

}  // namespace

extern "C" {

void MivoHideSystemCursor() {
  dispatch::MainQueue()->Async([] {
    EnableBackgroundCursorControl();
    graphics::HideCursor();
  });
}

void MivoShowSystemCursor() {
  dispatch::MainQueue()->Async([] { graphics::ShowCursor(); });
}

void MivoRehideSystemCursor() {
  dispatch::MainQueue()->Async([] {
    EnableBackgroundCursorControl();
    graphics::ShowCursor();
    graphics::HideCursor();
  });
}

void MivoResetSystemCursorForTesting() {
  dispatch::MainQueue()->Sync([] { g_background_cursor_control = false; });
}

}  // extern "C"
