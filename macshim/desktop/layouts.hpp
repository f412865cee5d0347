// Keyboard layouts the stand-in ships: the US layout (also known as ABC)
// and the German layout, with the dead keys of both, and the key codes of
// the keys that type no character. A desktop's input sources refer to them
// by name.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "macshim/desktop/model.hpp"

namespace macshim::desktop {

// "us", "abc" (the same keys) or "german"; null for any other name.
std::shared_ptr<const KeyLayout> BuiltinLayout(std::string_view name);

// What a key types on a layout in one of the four states (bit 0 Shift,
// bit 1 Caps Lock), with a pending dead key composed in; the dead-key state
// is updated. Empty for a dead key (and for a key the layout lacks).
std::string TranslateKey(const KeyLayout& layout, std::uint16_t keycode, int state, std::string* dead_state);

// The key code of a key that types no character, by the name a keyboard
// shows ("Escape", "Return", "F5", "Left", "ForwardDelete", "Help" ...).
std::optional<std::uint16_t> NamedKeyCode(std::string_view name);

// The key and Shift state that type text (one character) on a layout,
// without dead keys; none when no key types it.
struct KeyStroke {
  std::uint16_t keycode = 0;
  bool shift = false;
};
std::optional<KeyStroke> StrokeFor(const KeyLayout& layout, std::string_view character);

}  // namespace macshim::desktop
