// The native screen functions: the pointer's location, the screens and their
// names, the focused window's frame, an element's frame, and the screen
// magnifier's viewport, which is panned so that every synthesized mouse event
// stays visible. Every point and rectangle answered is in the global display
// space (origin at the top-left corner of the primary display, y downwards),
// except MivoGetMainScreenBounds, which answers the platform's bottom-left
// screen space unconverted.
//
// Nothing here reports an error: absence is the zero point, the zero
// rectangle, a null list or no panning. Safe on any thread.
//
// Native layer: with the other *_native files, the only code of this package
// that calls the stand-in.
#pragma once

#include <cstdint>

extern "C" {

struct MivoPoint {
  double x;
  double y;
};
struct MivoSize {
  double width;
  double height;
};
struct MivoRect {
  MivoPoint origin;
  MivoSize size;
};

// One named screen of MivoGetScreens; the name is owned by the array.
struct MivoScreenRecord {
  char* name;
  MivoRect frame;
};

// The pointer's location; the zero point when it cannot be read.
MivoPoint MivoGetCurrentCursorPosition();
// The screen under the pointer, else the main screen, else the zero rectangle.
MivoRect MivoGetActiveScreenBounds();
// The main screen's frame in the bottom-left screen space; the zero
// rectangle without one.
MivoRect MivoGetMainScreenBounds();
// The screens that have a name, in the system's order; null with count 0
// when there are none. Released with MivoFreeScreens.
MivoScreenRecord* MivoGetScreens(int* count);
// Frees every name and the array; a null array does nothing.
void MivoFreeScreens(MivoScreenRecord* screens, int count);

// Whether the screen magnifier is on.
bool MivoIsScreenZoomed();
// The magnified part of the display holding the point; false, with nothing
// written, when that display is not magnified.
bool MivoGetZoomViewportForPoint(MivoPoint point, MivoRect* viewport);
// Pans the magnified viewport as little as needed to bring the point inside
// it, 8 points clear of its edges, never past the display's edges. Called
// under the pointer lock before each mouse event is posted.
void MivoEnsureZoomViewportContainsPoint(MivoPoint point);

// An accessibility element's position and size; the zero rectangle for a
// null element or when neither can be read (either half may stay zero).
MivoRect MivoGetScrollBounds(void* element);
// The frame of the focused application's frontmost window; the zero
// rectangle when there is none.
MivoRect MivoGetFocusedWindowFrame();

// Tests only: forgets whether the window server's zoom functions were found,
// so the next magnified event looks them up again.
void MivoResetZoomLookupForTesting();

}  // extern "C"
