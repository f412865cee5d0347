// The native text measurer: the width and height one line of text takes in
// a font family at a size, laid out as the platform draws labels. Safe on
// any thread; it needs no main loop.
//
// Native layer: with the other *_native files, the only code of this package
// that calls the stand-in.
#pragma once

extern "C" {

// Measures text (UTF-8) in the family (UTF-8; null or empty: the system
// font) at size points, bold or regular, and writes the line's width and
// height (ascent + descent + leading). A family the system does not have is
// measured in the system font, never in a stand-in the system picks for the
// name. False, with nothing written, for a size not above 0, a null text or
// out pointer, text that is not valid UTF-8, or when no font can be made.
bool MivoMeasureText(const char* text, const char* family, bool bold, double* width, double* height,
                     double size);

}  // extern "C"
