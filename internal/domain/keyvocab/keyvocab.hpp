// The key vocabulary: how keys and chords travel through the system as
// strings. A chord is zero or more modifier words and one key joined with "+"
// ("cmd+shift+a", "Primary+Enter"); the last part is the key. The sticky-
// modifier tap reports modifier presses as "__modifier_<word>_down" / "_up".
//
// This file defines the named keys and their aliases, the comparison form in
// which two spellings of one chord become equal, the display and registration
// form of a hotkey, and the parsing of sticky-modifier events. Everything is
// read-only after start and safe on any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "internal/domain/action/action.hpp"

namespace mivo::keyvocab {

// The word a primary modifier stands for in a key string: "cmd" for cmd,
// "alt" for alt, "ctrl" for anything else.
std::string_view PrimaryTokenFor(action::Modifiers primary);
// PrimaryTokenFor the process-wide primary modifier.
std::string_view PrimaryToken();

// The comparison form with the current primary token.
std::string NormalizeKeyForComparison(std::string_view key);

// The comparison form: full-width characters folded to ASCII, lower case,
// control bytes and key aliases named, a chord's key trimmed of blanks,
// modifier words replaced by their canonical modifier and, when all of them
// are canonical, sorted. Two key strings name the same chord exactly when
// their comparison forms are equal.
std::string NormalizeKeyWithPrimary(std::string_view key, std::string_view primary);

// Whether the chord carries ctrl, alt or cmd (shift alone does not count): such
// chords pass through to the application when a mode does not bind them.
bool HasPassthroughModifier(std::string_view key);

// The canonical modifier ("cmd", "alt", "ctrl", "shift") of a modifier word,
// including left/right forms; "primary" gives the primary token. Any other
// word comes back lower-cased and trimmed.
std::string ComparisonModifier(std::string_view word, std::string_view primary);

// The form in which a hotkey is displayed and registered on this platform:
// modifiers as "Cmd", "Alt", "Ctrl", "Shift" in the order typed, named keys as
// listed ("PageUp", "F12"), other keys trimmed with their own letter case.
std::string CanonicalHotkeyForPlatform(std::string_view key);

// The canonical modifier of a sticky-modifier word ("win" counts as cmd; the
// left/right forms do not count); "" for anything else.
std::string CanonicalModifier(std::string_view word);

struct ModifierToggle {
  std::string modifier;  // "cmd", "alt", "ctrl" or "shift"
  bool down = false;
  bool operator==(const ModifierToggle&) const = default;
};

// Parses a sticky-modifier event such as "__modifier_cmd_down"; none for any
// other key string.
std::optional<ModifierToggle> ParseModifierToggle(std::string_view key);

// Whether the key (any letter case) is one of the 40 named keys.
bool IsNamedKey(std::string_view key);
// The named key as listed for a key in any letter case ("pageup" → "PageUp").
std::optional<std::string_view> NamedKeyDisplay(std::string_view key);
// The alias target of a key in any letter case: enter → "Return",
// backspace → "Delete", esc → "Escape".
std::optional<std::string_view> ResolveAlias(std::string_view key);

}  // namespace mivo::keyvocab
