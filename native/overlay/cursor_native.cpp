#include "native/overlay/cursor_native.hpp"

#include "macshim/dispatch/dispatch.hpp"
#include "macshim/graphics/graphics.hpp"

namespace dispatch = macshim::dispatch;
namespace graphics = macshim::graphics;

// On the platform, the first hide also marks this process's window-server
// connection as one that may change the cursor while in the background; the
// stand-in's cursor needs no such mark.

extern "C" {

void MivoHideSystemCursor() {
  dispatch::MainQueue()->Async([] { graphics::HideCursor(); });
}

void MivoShowSystemCursor() {
  dispatch::MainQueue()->Async([] { graphics::ShowCursor(); });
}

void MivoRehideSystemCursor() {
  dispatch::MainQueue()->Async([] {
    graphics::ShowCursor();
    graphics::HideCursor();
  });
}

}  // extern "C"
