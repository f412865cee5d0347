// The native mode event tap: one active tap at the session for key-down,
// key-up and modifier-change events, on the main thread's loop. For each
// event it decides which key string, if any, goes to the application's key
// callback, and whether the event is swallowed or goes on to the focused
// application.
//
// Key strings:
//   "a", ";", "A" (Caps Lock)   a key without modifiers: its character
//   "Escape", "F5", "Space"     a key with a special name
//   "Shift+A", "Shift+Tab"      Shift alone: the key's name
//   "Cmd+Shift+K"               Cmd, Alt or Ctrl held: prefixes always in the
//                               order Cmd, Shift, Alt, Ctrl, then the name
//   "__keyup_a", "__keyup_Escape"   every key release (never swallowed)
//   "__modifier_shift_down", "__modifier_shift_up"   sticky-modifier presses
//                               and releases, while the sticky toggle is on
// Registered hotkeys pass to the system with no string. Other modifier
// chords are delivered and swallowed unless passthrough is on: then only
// intercepted or blacklisted chords are, and the rest pass after the
// passthrough callback ran. Events carrying the own-event marker pass
// untouched. Key sets are rebuilt after every keyboard-layout change.
//
// Threads: the callbacks run on the main thread and must return at once.
// Setters may be called from any thread. Enable, disable and destroy are
// queued on the main queue, so they take effect in the order asked. No call
// may be made on a handle after MivoDestroyEventTap.
#pragma once

#include <cstdint>

struct MivoEventTap;

extern "C" {

// The key string is valid only during the call.
typedef void (*MivoEventTapKeyCallback)(const char* key, void* user_data);
typedef void (*MivoEventTapPassthroughCallback)(void* user_data);

// A new, enabled tap; null when the system refuses it (no Accessibility
// permission). Becomes the current tap.
MivoEventTap* MivoCreateEventTap(MivoEventTapKeyCallback callback, void* user_data);
// In every chord list a null entry, an empty string, a string that is not
// UTF-8 and a chord the grammar does not accept are left out.
// Chords that always pass through to the system.
void MivoSetEventTapHotkeys(MivoEventTap* tap, const char** keys, int count);
void MivoSetEventTapModifierPassthrough(MivoEventTap* tap, int enabled, const char** keys, int count);
// Modifier chords always delivered to the application.
void MivoSetEventTapInterceptedModifierKeys(MivoEventTap* tap, const char** keys, int count);
void MivoSetEventTapPassthroughCallback(MivoEventTap* tap, MivoEventTapPassthroughCallback callback);
// On: the hardware's modifiers now count as already held (no press string
// for them). Off: forgets the modifier state.
void MivoSetEventTapStickyModifierToggle(MivoEventTap* tap, int enabled);
// Posts one marked press or release of "cmd", "shift", "alt" or "ctrl"
// (any other name posts nothing).
void MivoPostEventTapModifierEvent(const char* modifier, int down);
void MivoEnableEventTap(MivoEventTap* tap);
void MivoDisableEventTap(MivoEventTap* tap);
void MivoDestroyEventTap(MivoEventTap* tap);
// The special name of a key code ("Escape", "F5"), released with free();
// null for any other code.
char* MivoCopySpecialKeyName(std::uint16_t code);

}  // extern "C"

// For the global hotkey tap, on the main thread: the modifiers (event
// flags) of a hotkey just pressed become the current tap's chord
// modifiers, so their releases report no sticky-modifier strings.
void MivoEventTapNoteHotkeyModifiers(std::uint64_t flags);

// Tests: whether the tap's port is attached and enabled now.
bool MivoEventTapIsActiveForTesting(MivoEventTap* tap);
