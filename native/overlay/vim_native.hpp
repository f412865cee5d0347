// The vim scene: what the vim mode shows on the shared main overlay window
// (the text block and container it works in, the selection, search
// matches, the cursor, jump labels, a lens repeating the text around the
// cursor, a status bar with the mode, and a notice with a spinner), rebuilt
// from scratch as plain layers under the view's vim root at every draw.
// Only the notice box is kept from one draw to the next while its text and
// frame stay, so that its spinner keeps turning.
//
// Rectangles are in the overlay view's points, origin at its top-left
// corner, y downwards; one with no width or height is empty. Colours are
// "#RGB", "#RRGGBB" or "#AARRGGBB" (alpha first).
//
// Threading: both entry points are queued on the main queue (also from the
// main thread) after copying every string and array, so the caller frees
// them as soon as a call returns. A null window does nothing.
//
// Native layer: calls the stand-in (macshim/).
#pragma once

#include <cstdint>

#include "native/overlay/overlay_native.hpp"

extern "C" {

struct VimSceneRecord {
  MivoOverlayRect region;  // the status bar runs along its bottom, the notice hangs near its top
  MivoOverlayRect cursor;  // the cursor's cell; empty: none
  int32_t pending;         // an operator waits: the cursor is an outline
  const MivoOverlayRect* selection;
  int32_t selectionCount;
  const MivoOverlayRect* matches;
  int32_t matchCount;
  int32_t currentMatch;  // outside the matches: none
  MivoOverlayRect container;
  MivoOverlayRect block;
  const char* mode;   // empty: no status bar
  int32_t modeKind;   // 0 normal, 1 visual, else other states
  const char* status;
  const char* statusRight;
  int32_t statusTyped;  // a too long status keeps its end
  const char* lensBefore;
  const char* lensAt;  // empty: no lens
  const char* lensAfter;
  const char* const* labels;
  const MivoOverlayRect* labelBounds;
  int32_t labelCount;
  const char* notice;  // first line a title; empty: none
};

struct VimStyleRecord {
  int32_t fontSize;  // not positive: 13
  const char* fontFamily;  // default the monospaced system font
  const char* cursorColor;
  const char* selectionColor;
  const char* matchColor;
  const char* containerColor;
  const char* statusBackgroundColor;
  const char* statusTextColor;
  int32_t badgeFontSize;  // not positive: 13
  const char* badgeFontFamily;  // default the system font
  const char* badgeBackground;
  const char* badgeText;
  const char* badgeBorder;
  int32_t badgeBorderWidth;
  int32_t badgePaddingX;
  int32_t badgePaddingY;
  int32_t badgeBorderRadius;  // negative: min(6, half the shorter side)
  const char* modeColor;
  const char* visualModeColor;
  const char* onModeColor;
};

void MivoDrawVim(OverlayWindow window, VimSceneRecord scene, VimStyleRecord style);  // queued
void MivoClearVim(OverlayWindow window);                                             // queued

}  // extern "C"
