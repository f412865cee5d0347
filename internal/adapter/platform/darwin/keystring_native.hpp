// Key strings as the native layer reads them, shared by the mode event tap,
// the global hotkeys and the key feed: the four modifiers with their event
// flags, the packed key id the taps match on, the chord grammar, and the
// marker that every key and modifier event this system posts carries.
//
// The chord grammar: the string is split at every "+" and each part trimmed
// of spaces and tabs. "Cmd", "Shift", "Alt"/"Option" and "Ctrl" (each also
// with a "Left" or "Right" prefix, told apart from nothing) are modifiers,
// compared case-sensitively, so "cmd" is a key name. Any other part names
// the key; with several, the last counts. A chord needs a key part that the
// keyboard-layout maps know; an empty part names nothing, so "+" itself
// cannot be written.
//
// Native layer. Safe on any thread; parsing reads the layout maps and so may
// wait for their first build off the main thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// Event flags of the four modifiers, and their union.
inline constexpr std::uint64_t kMivoFlagCmd = 0x100000;
inline constexpr std::uint64_t kMivoFlagShift = 0x20000;
inline constexpr std::uint64_t kMivoFlagAlt = 0x80000;
inline constexpr std::uint64_t kMivoFlagCtrl = 0x40000;
inline constexpr std::uint64_t kMivoModifierMask = kMivoFlagCmd | kMivoFlagShift | kMivoFlagAlt | kMivoFlagCtrl;

// Modifier bits as the action vocabulary numbers them.
inline constexpr std::uint8_t kMivoModCmd = 1;
inline constexpr std::uint8_t kMivoModShift = 2;
inline constexpr std::uint8_t kMivoModAlt = 4;
inline constexpr std::uint8_t kMivoModCtrl = 8;

// The event-source user data of every key and modifier event the system
// posts. The mode tap passes both untouched; the hotkey tap fires hotkeys
// for the first like for a real key, and lets the second pass: a key fed by
// the binding of the very hotkey it equals carries it, so that binding never
// fires itself again.
inline constexpr std::int64_t kMivoOwnEventMarker = 0x6d69766f2d6b6579;       // "mivo-key"
inline constexpr std::int64_t kMivoOwnEventMarkerNoHotkey = 0x6d69766f2d6e6f68;  // "mivo-noh"

inline bool MivoIsOwnEvent(std::int64_t user_data) {
  return user_data == kMivoOwnEventMarker || user_data == kMivoOwnEventMarkerNoHotkey;
}

// The four modifiers with their bit, the key code of the left-hand key and
// the event flag, in the order a chord presses them (and releases them in
// reverse).
struct MivoModifierKey {
  std::uint8_t bit;
  std::uint16_t code;
  std::uint64_t flag;
};
inline constexpr MivoModifierKey kMivoModifierKeys[] = {
    {kMivoModCtrl, 59, kMivoFlagCtrl},
    {kMivoModAlt, 58, kMivoFlagAlt},
    {kMivoModShift, 56, kMivoFlagShift},
    {kMivoModCmd, 55, kMivoFlagCmd},
};

std::uint8_t MivoModifierBitsOfFlags(std::uint64_t flags);
std::uint64_t MivoFlagsOfModifierBits(std::uint8_t bits);

// Key code × 16 + the modifier bits of the flags (other flags ignored).
inline std::uint32_t MivoPackedKeyId(std::uint16_t code, std::uint64_t flags) {
  return static_cast<std::uint32_t>(code) * 16 + MivoModifierBitsOfFlags(flags);
}

// A chord split by the grammar: its modifier bits and its key part (empty
// when no part names a key).
struct MivoChordParts {
  std::uint8_t modifiers = 0;
  std::string_view key;
};
MivoChordParts MivoSplitChord(std::string_view chord);
// The text without the spaces and tabs around it, as the grammar trims a part.
std::string_view MivoTrimBlanks(std::string_view s);

struct MivoChord {
  std::uint16_t key_code = 0;
  std::uint8_t modifiers = 0;
  bool operator==(const MivoChord&) const = default;
};
// The chord's key code and modifiers; none without a key part the layout
// maps know.
std::optional<MivoChord> MivoParseChord(std::string_view chord);

extern "C" {

// MivoParseChord for C callers: 1 with the outputs written, 0 on failure
// (the modifier output is set to 0 first; null input fails).
int MivoParseKeyString(const char* key, std::uint16_t* key_code, std::uint8_t* modifiers);

}  // extern "C"
