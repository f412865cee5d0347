// The record decoder over an already parsed toml++ table, for callers that
// hold the raw table themselves (the loader parses once and decodes the
// main record and smaller records from it). Pulls in toml++: include it
// only from sources.
#pragma once

#include <string_view>
#include <vector>

#include <toml++/toml.h>

#include "internal/config/decode.hpp"

namespace mivo::config {

// Parses a TOML text; syntax errors, and what ScreenTOML refuses before the
// parser sees the text (tomlscan.hpp), are INVALID_CONFIG
// "line %d, column %d: %s".
Result<toml::table> ParseTOML(std::string_view text, std::string_view source_name = {});

// Decodes the table over the record (see decode.hpp).
Result<std::vector<UnknownKey>> DecodeTable(const toml::table& table, const RecordDesc& desc,
                                            void* record);

}  // namespace mivo::config
