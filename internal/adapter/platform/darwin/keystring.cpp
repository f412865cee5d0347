/*
 * Wraps the native C parser for application callers, turning its status and output parameters into
 * an optional.
 */
#include "internal/adapter/platform/darwin/keystring.hpp"

#include <string>

#include "internal/adapter/platform/darwin/keystring_native.hpp"

namespace mivo::platform::darwin {

std::optional<ParsedKey> ParseKeyString(std::string_view key) {
  // A view need not end in a null character, which the C function needs.
  const std::string copy(key);
  ParsedKey out;
  if (!MivoParseKeyString(copy.c_str(), &out.key_code, &out.modifiers)) return std::nullopt;
  return out;
}

}  // namespace mivo::platform::darwin
