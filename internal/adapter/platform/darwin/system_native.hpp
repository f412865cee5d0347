// The appearance (light or dark) with its observer, and the application
// lookups the system adapter reads: the focused application's process, and
// an application's name and bundle identifier by process id.
//
// Native strings returned here are heap buffers owned by the caller,
// released with free() (FreeCString). Safe on any thread; the observer is
// made, registered and dropped on the main queue only.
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

// The focused application (the system's "AXFocusedApplication", else the
// frontmost application) and its process id; 0 when there is none.
int MivoFocusedApplicationPID(int* pid);
// An application's "AXTitle" and its bundle identifier, read through the
// application element made for the process; null when unreadable (the
// process does not run, or has no bundle identifier).
char* MivoCopyApplicationNameForPID(int pid);
char* MivoCopyBundleIDForPID(int pid);

}  // extern "C"
