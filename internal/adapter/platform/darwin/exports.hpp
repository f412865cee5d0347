// Entry points the application exports to the native layer. Strings are
// NUL-terminated UTF-8 owned by the native caller and copied during the
// call. Each reaches its handler through a callback slot (slots.hpp):
// application events and hotkeys synchronously on the calling thread,
// screen, Mission Control, keyboard-layout and theme changes on a task of
// their own. An event that finds its slot empty, or set again before its
// task starts, is dropped without a word.
#pragma once

extern "C" {

void handleAppLaunch(const char* name, const char* bundle_id);
void handleAppTerminate(const char* name, const char* bundle_id);
void handleAppActivate(const char* name, const char* bundle_id);
void handleAppDeactivate(const char* name, const char* bundle_id);
void handleScreenParametersChanged();
// Both do nothing while Mission Control detection is switched off.
void handleMissionControlActivated();
void handleMissionControlDeactivated();
void keymapLayoutChangeBridge();
// kind: 1 pressed, 2 released; user_data is ignored.
void hotkeyCallbackBridge(int id, int kind, void* user_data);
void handleThemeChanged(int is_dark);

}  // extern "C"
