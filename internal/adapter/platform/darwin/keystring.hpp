// Key strings on the application side: a chord's key code and modifier bits
// by the grammar of the native layer (keystring_native.hpp), read through
// the current keyboard-layout maps. Safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace mivo::platform::darwin {

struct ParsedKey {
  std::uint16_t key_code = 0;
  std::uint8_t modifiers = 0;  // Cmd 1, Shift 2, Alt 4, Ctrl 8
  bool operator==(const ParsedKey&) const = default;
};

// None when no part names a key the layout maps know ("Cmd+", "Cmd+Foo").
std::optional<ParsedKey> ParseKeyString(std::string_view key);

}  // namespace mivo::platform::darwin
