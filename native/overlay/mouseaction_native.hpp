// Mouse-action marks: a circle or rounded square that scales and fades at a
// point for a while after a mouse action, each in a transparent,
// click-through panel of its own above every window and on every space. At
// most ten are alive at once; a request beyond that is dropped. No overlay
// window is needed.
//
// Threading: callable from any thread, returns at once (queued on the main
// queue, also from the main thread). Panels, layers and the set of live
// marks change on the main thread only.
//
// Native layer: calls the stand-in (macshim/).
#pragma once

#include <cstdint>

#include "macshim/layers/layer.hpp"

extern "C" {

struct MouseActionStyleRecord {
  int32_t size;               // side in points; below 2: 1
  int32_t borderWidth;        // 0 or less: no outline
  const char* backgroundColor;  // default clear
  const char* borderColor;      // default white
  const char* shape;            // "square"; anything else: "circle"
  int32_t durationMS;           // below 2: 1
  double startScale;
  double endScale;
  double startOpacity;
  double endOpacity;
  const char* easing;  // "linear", "ease_in", "ease_in_out"; anything else: "ease_out"
  int32_t hideInScreenShare;
};

// A mark centred on a global point (origin at the primary display's top-left
// corner, y downwards).
void MivoShowMouseActionIndicator(double x, double y, MouseActionStyleRecord style);

}  // extern "C"

namespace mivo::native::overlay {

inline constexpr std::int32_t kMaxMouseActionMarks = 10;

// "#AARRGGBB" (alpha first), "#RRGGBB" or "#RGB", with any number of "#" at
// either end and no white space; a pair that does not start with a
// hexadecimal digit counts as FF; anything else gives the default.
macshim::layers::Color ColorFromHexString(const char* text, const macshim::layers::Color& default_color);

// The marks on screen now (tests).
std::int32_t LiveMouseActionMarks();

}  // namespace mivo::native::overlay
