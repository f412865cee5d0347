// Loader-private pieces that work on a configuration file read as a raw TOML
// tree: the hotkey-table merges, the written keys, the override file's table.
// Pulls in toml++: include it only from the loader's sources and tests.
#pragma once

#include <set>
#include <string>
#include <string_view>

#include <toml++/toml.h>

#include "internal/config/config.hpp"
#include "internal/config/loader/loader.hpp"
#include "internal/config/warnings.hpp"
#include "internal/derrors/derrors.hpp"

namespace mivo::loader {

// Refuses a hotkey table that is not a table or holds two keys that
// normalise alike ("%s has duplicate bindings (%q and %q normalize to the
// same key)").
derrors::MaybeError ValidateRawHotkeyTable(std::string_view label, const toml::node& value,
                                           const config::PrimaryModifierConfig& primary);

// Merges the file's [hotkeys] over the configuration's global bindings.
derrors::Status ApplyGlobalHotkeys(config::Config& cfg, const toml::table& raw, config::Warnings* warnings);

// Merges the hotkey tables of the built-in mode sections, then those of the
// custom modes.
derrors::Status ApplyModeHotkeys(config::Config& cfg, const toml::table& raw, config::Warnings* warnings);

// Gives every custom mode its bindings: the default when it has none and no
// earlier layer settled them (settled names the modes an earlier layer
// already merged, so that a binding the user disabled or an empty table
// stays so), then the raw table's modes.<name>.hotkeys merged over them.
derrors::Status ApplyCustomModeHotkeys(config::Config& cfg, const toml::table& raw, config::Warnings* warnings,
                                       const std::set<std::string>& settled = {});

// Checks every hotkeys table inside the app_configs lists of the raw table.
derrors::MaybeError ValidateNestedHotkeys(const toml::table& raw,
                                          const config::PrimaryModifierConfig& primary);

// Removes the global launcher bindings of the modes switched off.
void RemoveLauncherBindingsForDisabledModes(config::Config& cfg);

// Records the keys and every string of a raw table: each dotted key down to
// the depth where a declared option name could still stand (see inert.cpp).
void CollectWritten(const toml::table& root, Written& written);

// The written keys of the main file and, when it decodes, the override file.
Written WrittenConfiguration(const toml::table& main, const std::string& override_path);

// Sets a value at a dotted key of a nested table, creating tables on the way
// (a plain value on the way is replaced by a table).
void SetNestedMapValue(toml::table& table, std::string_view dotted_key, toml::node&& value);

// Deletes a dotted key of a nested table and the tables it leaves empty.
void DeleteNestedMapValue(toml::table& table, std::string_view dotted_key);

// The override file's text for a table: the two comment lines, an empty
// line, then the table with sorted keys, plain values before sub-tables,
// dotted headers and two spaces of indentation per nesting level. A text
// beyond kMaxConfigFileBytes, which no load would read back, is refused.
derrors::Result<std::string> RenderOverride(const toml::table& table);

// Writes the override file atomically, or deletes it when the table is
// empty.
derrors::Status SaveOverride(const std::string& override_path, const toml::table& table);

// Reads the override file into a table; a missing file gives an empty table.
derrors::Result<toml::table> ReadOverride(const std::string& override_path);

// The value at a dotted key of a configuration in the form the override file
// stores it.
derrors::Result<toml::table> FieldValueTable(const config::Config& cfg, std::string_view dotted_key);

}  // namespace mivo::loader

namespace mivo::loader {

// The field a dotted key names: its descriptor, the record holding it, and
// the platform word when the key names one member of a per-platform value.
struct FieldTarget {
  const config::FieldDesc* field;
  const void* owner;
  std::string platform;
};
derrors::Result<FieldTarget> ResolveField(const config::Config& cfg, std::string_view dotted_key);

// Stores a field's value under key in the form the file uses; an unset
// optional value stores nothing.
void PutFieldValue(toml::table& table, const std::string& key, const config::FieldDesc& field,
                   const void* owner);

// A record as a table keyed by TOML keys, hotkey tables included.
toml::table DocumentTable(const config::RecordDesc& desc, const void* record);

// A TOML value in the file's syntax (strings quoted, floats with a point,
// arrays and tables inline).
std::string TOMLValueText(const toml::node& node);

}  // namespace mivo::loader

namespace mivo::loader {
// A key as written in TOML: bare when it can be, else quoted.
std::string TOMLKeyText(std::string_view key);
}  // namespace mivo::loader
