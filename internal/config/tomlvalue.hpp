// Decoding of single configuration values from toml++ nodes: colours, step
// lists, per-platform values. Errors are INVALID_CONFIG with the value's own
// message and no key path; the record decoder (tomldecode.hpp) prefixes the
// path. This header pulls in toml++: include it only from sources.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <toml++/toml.h>

#include "internal/config/color.hpp"
#include "internal/config/values.hpp"
#include "internal/derrors/derrors.hpp"

namespace mivo::config {

// The one spelling of TOML value kinds in messages: "string", "integer",
// "float", "boolean", "array", "table", "date", "time", "date-time".
std::string_view TOMLTypeName(const toml::node& node);
std::string_view TOMLTypeName(toml::node_type type);

// A string sets both halves; a table sets the halves it names ("light",
// "dark") and ignores other keys; anything else is "unsupported color type".
Status DecodeColor(const toml::node& node, Color& color);

// One string, or an array of strings.
Status DecodeSteps(const toml::node& node, StringOrStringArray& steps);

// A plain value sets all three platforms; a table sets the platforms it
// names (entries in file order, values checked before keys). Members set
// before a failure stay set.
Status DecodePerPlatform(const toml::node& node, PerPlatform<std::string>& value);
Status DecodePerPlatform(const toml::node& node, PerPlatform<std::vector<std::string>>& value);

// The entries of a table in the order they appear in the file.
std::vector<std::pair<const toml::key*, const toml::node*>> InFileOrder(const toml::table& table);

}  // namespace mivo::config
