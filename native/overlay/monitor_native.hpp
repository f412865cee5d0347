// Monitor-select panels: one borderless, click-through panel per target
// (a display), covering it, with an optional backdrop, a rounded box in its
// middle holding the label and an optional subtitle. Every show first
// closes the panels of the previous show. No overlay window is needed.
//
// Threading: callable from any thread; both entry points wait until the
// main thread has done the work, so the caller may free the records and
// strings as soon as a call returns.
//
// Native layer: calls the stand-in (macshim/).
#pragma once

#include <cstdint>

#include "macshim/layers/drawing.hpp"

extern "C" {

struct MonitorSelectTargetRecord {
  int32_t x;  // global, origin at the primary display's top-left corner, y downwards
  int32_t y;
  int32_t width;
  int32_t height;
  const char* label;     // null: empty
  const char* subtitle;  // null or empty: none
  int32_t isSelected;        // carried for the caller
  int32_t matchedPrefixLen;  // carried for the caller
  int32_t fontSize;          // below 1: the style's
  int32_t subtitleFontSize;  // below 1: the style's
};

struct MonitorSelectStyleRecord {
  int32_t fontSize;          // below 1: 96
  int32_t subtitleFontSize;  // below 1: 18
  const char* fontFamily;          // bold; null or empty: the bold system font
  const char* subtitleFontFamily;  // regular; null or empty: the system font
  int32_t borderRadius;  // negative: min(16, half the box height)
  int32_t paddingX;      // negative: max(24, round(0.3 x label size))
  int32_t paddingY;      // negative: max(12, round(0.15 x label size))
  int32_t borderWidth;   // 0 or less: no border
  const char* backgroundColor;
  const char* textColor;
  const char* matchedTextColor;  // carried for the caller
  const char* borderColor;
  const char* backdropColor;  // null or empty: a clear panel
  const char* subtitleTextColor;
  int32_t hideInScreenShare;
};

void MivoShowMonitorSelectPanels(const MonitorSelectTargetRecord* targets, int32_t count,
                                 MonitorSelectStyleRecord style);  // wait
void MivoHideMonitorSelectPanels();                               // wait
// 0: the open panels leave screen capture and sharing; 1: read-only. For the
// screen-share hiding switched while the panels show.
void MivoSetMonitorSelectSharingType(int32_t type);  // wait

}  // extern "C"

namespace mivo::native::overlay {

// "#RGB", "#RRGGBB" or "#AARRGGBB" (alpha first), white space around it
// ignored, one "#" optional; anything else gives the fallback.
macshim::layers::Color MonitorPanelColorFromHex(const char* text, const macshim::layers::Color& fallback);

}  // namespace mivo::native::overlay
