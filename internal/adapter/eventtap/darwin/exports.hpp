// Entry points the event tap's application side exports to the native tap:
// the key callback and the passthrough callback. Both run on the main
// thread inside the native callback, only queue what they were given, and
// return at once; the user data is ignored (they serve the current tap).
#pragma once

extern "C" {

// The key string is copied; the native caller keeps it.
void eventTapCallbackBridge(const char* key, void* user_data);
void eventTapPassthroughBridge(void* user_data);

}  // extern "C"
