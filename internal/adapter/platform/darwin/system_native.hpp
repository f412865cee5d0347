// The appearance (light or dark) with its observer. Safe on any thread; the
// observer is made, registered and dropped on the main queue only. (The
// system adapter's application lookups use the accessibility functions of
// ax_native.hpp.)
//
// Native layer: calls the stand-in.
#pragma once

extern "C" {

// 1 dark, 0 light. Before the application object exists, the user default
// "AppleInterfaceStyle" decides ("Dark" is dark).
int MivoIsDarkMode();
// On the main queue: registers the one theme observer unless one exists;
// each appearance change then reaches handleThemeChanged with MivoIsDarkMode.
void MivoStartThemeObserver();
// On the main queue: drops the observer, if any.
void MivoStopThemeObserver();

}  // extern "C"
