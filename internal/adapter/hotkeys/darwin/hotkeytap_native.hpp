// The native global hotkeys: a registry of chords in registration order and
// one shared session tap for key-down and key-up that exists exactly while
// at least one registration does. A registered chord's press calls back
// with kind 1 and is swallowed; its auto-repeats are swallowed without a
// call; the release of its key (whatever the modifiers do meanwhile) calls
// back with kind 2 and is swallowed. With two registrations of one chord the
// later one fires. Events the system posted itself fire hotkeys like real
// keys, except those marked as fed by the binding of the very hotkey they
// equal (kMivoOwnEventMarkerNoHotkey), which pass untouched.
//
// Threads: the registry and the tap live on the main thread; creating and
// destroying a registration elsewhere waits for the main thread. The
// callback runs on the main thread and must return at once.
#pragma once

#include <cstdint>

struct MivoHotkeyTap;

extern "C" {

// kind: 1 pressed, 2 released.
typedef void (*MivoHotkeyCallback)(int id, int kind, void* user_data);

// A registration of the chord (modifier bits Cmd 1, Shift 2, Alt 4, Ctrl 8);
// null without the Accessibility permission or when the shared tap cannot
// be made.
MivoHotkeyTap* MivoCreateHotkeyTap(int id, std::uint16_t key_code, std::uint8_t modifiers,
                                   MivoHotkeyCallback callback, void* user_data);
// Removes and frees the registration; null does nothing. The last one
// takes the shared tap with it.
void MivoDestroyHotkeyTap(MivoHotkeyTap* hotkey);

}  // extern "C"

// Tests: whether the shared tap exists now.
bool MivoHotkeyTapExistsForTesting();
