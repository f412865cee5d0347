// Key strings and vim keys: the event tap's key strings ("Ctrl+A",
// "Shift+1", "Escape") turned into the engine's keys, and text turned into
// the key strings that type it into the focused application.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mivo::screentext {

// The vim key of one event-tap key string: a named key ("Return", "esc"),
// Ctrl with one letter or "[", Shift with one character, "Tab" or "Space",
// or one plain character. None for anything else (function keys, Cmd or
// Alt chords, Shift and Ctrl together), which vim mode ignores.
std::optional<std::string> Key(std::string_view key);

// The key strings that type text, in order: "Tab", "Return" and "Space" for
// those characters, every other printable ASCII character as itself (the
// key feed resolves it through the current keyboard layout and adds Shift
// where that layout needs it). None when some character has no key
// (control characters, non-ASCII text, invalid UTF-8).
std::optional<std::vector<std::string>> FeedKeys(std::string_view text);

// When key begins with prefix (letter case ignored): the rest and true;
// otherwise key unchanged and false.
std::pair<std::string_view, bool> cutModifier(std::string_view key, std::string_view prefix);

}  // namespace mivo::screentext
