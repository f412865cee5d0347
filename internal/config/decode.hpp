// Decoding a TOML document over a configuration record. The decoder walks
// the record's descriptor table: it sets only what the document names (a
// written list replaces the old one, a written map entry replaces that
// entry, a written table sets only the keys it holds) and reports, in file
// order, the keys that no field takes. Hotkey tables that the loader reads
// by hand are neither decoded nor reported.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/config/config.hpp"
#include "internal/config/fields.hpp"
#include "internal/derrors/derrors.hpp"

namespace mivo::config {

// A key of the document that no field took.
struct UnknownKey {
  // Table and key names, list indices left out; a name of more than 128
  // bytes is cut to its first 64 and an ellipsis.
  std::vector<std::string> parts;
  std::int64_t line = 0;
  std::int64_t column = 0;

  // The key in dotted form; parts that are not bare keys are quoted.
  std::string Dotted() const;
  bool operator==(const UnknownKey&) const = default;
};

// A TOML text decoded over any described record. Syntax errors are
// INVALID_CONFIG "line %d, column %d: %s"; a value of the wrong type is
// INVALID_CONFIG with its dotted path first. Decoding stops at the first
// error; fields set before it stay set.
Result<std::vector<UnknownKey>> DecodeTOML(std::string_view text, const RecordDesc& desc,
                                           void* record);

// The same over a whole configuration.
Result<std::vector<UnknownKey>> DecodeTOML(std::string_view text, Config& config);

// The same over any described record.
template <Described R>
Result<std::vector<UnknownKey>> DecodeTOMLInto(std::string_view text, R& record) {
  return DecodeTOML(text, R::Descriptor(), &record);
}

// The dotted form of key parts, quoting those that are not bare keys.
std::string DottedKey(const std::vector<std::string>& parts);

}  // namespace mivo::config
