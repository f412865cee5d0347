// The overlay port this build draws with until the overlay adapter over the
// native drawing layer is wired in: it remembers whether a frame is shown
// and the active screen, draws nothing and never fails (but on an ended
// context, like any overlay). The composition root asks for its overlay
// through an OverlayFactory, so the real adapter replaces this one in one
// place.
#pragma once

#include "internal/app/app.hpp"

namespace mivo::app {

OverlayFactory NewInertOverlayFactory();

}  // namespace mivo::app
