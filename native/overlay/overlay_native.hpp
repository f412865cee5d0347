// The native overlay's entry points: overlay windows (create, show, hide,
// clear, resize, replace, level, sharing), hint labels with their search
// box, grid cells with depth transitions, the pointer label, the virtual
// pointer's window and the indicator windows fitted to a label.
//
// Threading. Every entry point may be called from any thread; windows,
// views and layers change on the main thread only. Each follows one of
// three rules, named at its declaration:
//   wait         on the main thread at once; elsewhere handed to the main
//                queue, and the caller blocks until it has run;
//   at once      on the main thread at once; elsewhere handed to the main
//   or queued    queue, and the call returns;
//   queued       always handed to the main queue, also from the main
//                thread, and the call returns.
// Before a hop everything the work needs is copied on the caller's thread,
// so the caller may free what it passed as soon as the call returns. A null
// window makes an entry point return at once without effect. Nothing
// returns an error.
//
// Coordinates: positions and cells are relative to the overlay window's
// top-left corner, y downwards; the virtual pointer and the indicator
// windows take global points (origin at the primary display's top-left
// corner, y downwards). Colour strings are "#RGB", "#RRGGBB" or
// "#AARRGGBB" (alpha first), with or without the "#".
//
// Native layer: calls the stand-in (macshim/).
#pragma once

#include <cstdint>

extern "C" {

// The opaque handle of one overlay window; it holds one owning reference to
// the window's controller.
typedef struct MivoOverlayWindow* OverlayWindow;

struct MivoOverlayPoint {
  double x;
  double y;
};
struct MivoOverlaySize {
  double width;
  double height;
};
struct MivoOverlayRect {
  MivoOverlayPoint origin;
  MivoOverlaySize size;
};

// --- windows

OverlayWindow MivoCreateOverlayWindow();                    // wait
void MivoDestroyOverlayWindow(OverlayWindow window);        // wait
void MivoShowOverlayWindow(OverlayWindow window);           // queued
void MivoHideOverlayWindow(OverlayWindow window);           // at once or queued
void MivoClearOverlay(OverlayWindow window);                // at once or queued
void MivoResizeOverlayToMainScreen(OverlayWindow window);   // queued
void MivoResizeOverlayToActiveScreen(OverlayWindow window); // queued
// Then calls completion(data) on the main thread, exactly once; with a null
// window it calls it at once on the calling thread.
void MivoResizeOverlayToActiveScreenWithCallback(OverlayWindow window, void (*completion)(void*),
                                                 void* data);  // queued
// A new window takes the place of the one in *window (which may be null),
// with its sharing type (1 when there was none).
void MivoReplaceOverlayWindow(OverlayWindow* window);               // wait
void MivoSetOverlayLevel(OverlayWindow window, int32_t level);      // at once or queued
// 0: left out of screen capture and sharing; 1: read-only.
void MivoSetOverlaySharingType(OverlayWindow window, int32_t type); // queued

// --- hints

struct HintRecord {
  const char* label;  // null: an empty label
  MivoOverlayPoint position;
  MivoOverlaySize size;  // the element's
  int32_t matchedPrefixLength;
};

struct HintStyleRecord {
  int32_t fontSize;  // not positive: 10
  const char* fontFamily;  // bold; null or empty: the bold system font
  const char* backgroundColor;
  const char* textColor;
  const char* matchedTextColor;
  const char* borderColor;
  int32_t borderRadius;  // negative: derived from the box
  int32_t borderWidth;   // negative: 1
  int32_t paddingX;      // negative: derived from the font
  int32_t paddingY;
  int32_t showArrow;
  int32_t placement;     // 1 top, 2 centre, 3 bottom
  int32_t forceFlush;    // MivoDrawHints displays the window at once
  int32_t boundaryHighlightEnabled;
  int32_t boundaryBorderWidth;   // negative: 1
  int32_t boundaryBorderRadius;  // negative: 4
  const char* boundaryBackgroundColor;
  const char* boundaryBorderColor;
};

struct SearchInputRecord {
  const char* query;
  int32_t resultCount;
  MivoOverlayPoint position;  // the box's top-left corner
  double width;               // its minimum width
};

struct SearchInputStyleRecord {
  int32_t fontSize;  // not positive: 10
  const char* fontFamily;
  const char* backgroundColor;
  const char* textColor;
  const char* borderColor;
  int32_t borderRadius;
  int32_t borderWidth;  // 0 or negative: no border
  int32_t paddingX;
  int32_t paddingY;
};

// Replaces every hint and the style. Null records: no effect at all.
void MivoDrawHints(OverlayWindow window, const HintRecord* hints, int32_t count,
                   HintStyleRecord style);  // at once or queued
// Removes the hints at the points, then adds hints by position: one at the
// place of a hint that stays takes its index, new ones are appended. A null
// colour string keeps its colour.
void MivoDrawIncrementHints(OverlayWindow window, const HintRecord* add, int32_t add_count,
                            const MivoOverlayPoint* remove, int32_t remove_count,
                            HintStyleRecord style);                          // queued
void MivoUpdateHintMatchPrefix(OverlayWindow window, const char* prefix);   // queued
void MivoDrawHintSearchInput(OverlayWindow window, SearchInputRecord input,
                             SearchInputStyleRecord style);                 // queued
void MivoHideHintSearchInput(OverlayWindow window);                         // queued

// --- grid

struct GridCellRecord {
  const char* label;
  MivoOverlayRect bounds;
  int32_t isMatched;
  int32_t isSubgrid;
  int32_t matchedPrefixLength;
};

struct GridStyleRecord {
  int32_t fontSize;  // not positive: 10
  const char* fontFamily;
  const char* backgroundColor;
  const char* labelBackgroundColor;
  const char* textColor;
  const char* matchedTextColor;
  const char* matchedBackgroundColor;
  const char* matchedBorderColor;
  const char* borderColor;
  int32_t borderWidth;  // not positive: 1 (full redraw) or unchanged (increment)
  int32_t drawLabelBackground;
  int32_t labelBackgroundPaddingX;
  int32_t labelBackgroundPaddingY;
  int32_t labelBackgroundBorderRadius;
  int32_t labelBackgroundBorderWidth;
  int32_t hideLabel;
  int32_t transitionFontSize;  // not positive: fontSize
  int32_t transitionHideLabel;
  int32_t subKeyGridCols;
  int32_t subKeyGridRows;
  int32_t drawSubKeyPreview;
  int32_t subKeyFontSize;  // not positive: 6
  int32_t transitionSubKeyFontSize;
  int32_t transitionHideSubKeyPreview;
  const char* subKeyFontFamily;
  const char* subKeyTextColor;
  const char* subKeyKeys;  // one user-perceived character per sub-cell
};

void MivoDrawGridCells(OverlayWindow window, const GridCellRecord* cells, int32_t count,
                       GridStyleRecord style);  // queued
void MivoDrawIncrementGrid(OverlayWindow window, const GridCellRecord* add, int32_t add_count,
                           const MivoOverlayRect* remove, int32_t remove_count,
                           GridStyleRecord style);                         // queued
void MivoUpdateGridMatchPrefix(OverlayWindow window, const char* prefix);  // queued
// Moves the drawn cells to the new ones over duration seconds.
void MivoAnimateRecursiveGridTransition(OverlayWindow window, const GridCellRecord* cells, int32_t count,
                                        GridStyleRecord style, double duration);  // queued
void MivoSetHideUnmatched(OverlayWindow window, int32_t hide);                     // queued

// --- pointer and indicators

struct CursorIndicatorStyleRecord {
  double radius;           // not read here
  const char* fillColor;   // not read here
  const char* labelChar;   // null: "●"
  const char* fontFamily;  // regular; null or empty: the system font
  int32_t fontSize;        // not positive: 8
  const char* textColor;   // default white
};

// The pointer label at a point of the window (it glides while a grid
// transition runs and it is shown already).
void MivoShowCursorIndicator(OverlayWindow window, double x, double y,
                             CursorIndicatorStyleRecord style);  // queued
void MivoHideCursorIndicator(OverlayWindow window);               // queued
// Moves the virtual pointer's window to centre on a global point, inside
// that point's screen, and draws the label in it.
void MivoPositionAndDrawVirtualPointer(OverlayWindow window, double x, double y,
                                       CursorIndicatorStyleRecord style);  // queued
// Sizes an indicator window to the label's box, centred on a global point
// inside its screen, and writes the box's size (0 x 0 for a null window or
// label) through the non-null pointers.
void MivoPositionAndSizeOverlayToFitHint(OverlayWindow window, double x, double y, const char* label,
                                         HintStyleRecord style, double* width, double* height);  // wait

}  // extern "C"
