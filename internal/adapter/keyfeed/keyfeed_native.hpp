// The native key feed: types one key, with or without modifiers, into the
// focused application by posting marked keyboard events at the lowest level
// of the event stream, back to back: the modifiers pressed (Ctrl, Alt,
// Shift, Cmd), the key down and up, the modifiers released (Cmd, Shift, Alt,
// Ctrl), each event's flags exactly the modifiers held at that point.
//
// The key is a chord in the native grammar (keystring_native.hpp). Where
// its key part names no key but is one character, the key that types that
// character on the reference layout is used, with Shift added when the
// layout needs it ("!", "?", ":" differ between US and German); so is a
// lone "+", which the grammar cannot name.
//
// Native layer. Safe on any thread; posting needs no main thread.
#pragma once

#include <optional>
#include <string_view>

#include "internal/adapter/platform/darwin/keystring_native.hpp"

// The chord a fed key resolves to; none when no key of the layout types it.
std::optional<MivoChord> MivoResolveFeedKey(std::string_view key);

extern "C" {

// 1 when every event was posted; 0, with nothing posted, when the key does
// not resolve; -1 when an event source or an event could not be made
// (modifiers pressed before that are released).
int MivoPostKeyFeed(const char* key);
// The same for a key fed by the binding of the global hotkey `hotkey`: when
// both resolve to one chord, the events are marked so that the hotkey tap
// lets them pass instead of firing that binding again. Null hotkey: as
// MivoPostKeyFeed.
int MivoPostKeyFeedForHotkey(const char* key, const char* hotkey);

}  // extern "C"
