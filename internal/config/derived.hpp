// The effective default configuration, the values derived from a
// configuration after it is read, the records that carry a loaded
// configuration to its users, and three small lookups.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "internal/config/config.hpp"
#include "internal/derrors/derrors.hpp"
#include "internal/domain/parity/parity.hpp"

namespace mivo::config {

// The effective defaults: PlatformDefaultConfig, derived. Each call answers a
// record that shares nothing with any other.
Config DefaultConfig();

// Fills the derived values in place: the theme colours left empty, then the
// grid's row and column labels, then a blank grid.sublayer_keys. Running it
// again changes nothing.
void ResolveDerived(Config& config);

// The `enabled` key of a built-in mode with an `enabled` key ("hints",
// "grid", "recursive_grid", "bisect", "monitor_select", "vim"); true for
// every other name, compared exactly (so "scroll", custom modes and "Grid").
bool ModeEnabled(const Config& config, std::string_view mode);

// The hook step list of a catalogue event ("mode_exit" gives on_mode_exit);
// an empty list for any other name.
const StringOrStringArray& HookSteps(const HooksConfig& hooks, std::string_view event);

// The label direction for the application: the hints entry's when set, else
// the section's, else "normal".
std::string LabelDirectionForApp(const HintsConfig& hints, std::string_view bundle_id);

// The configuration as the user wrote it (file and override file decoded
// over the defaults, not derived). May hold nothing.
struct WrittenConfig {
  std::shared_ptr<const Config> cfg;
};

// What a file literally contains: every dotted key path it writes (tables,
// arrays of tables and keys alike) with the text of a string value or the
// empty text, and every string written, in no fixed order. Keys below a
// table whose own dotted key is longer than every declared option name are
// left out, as none of them can name an option.
struct Written {
  std::unordered_map<std::string, std::string> options;
  std::vector<std::string> steps;
};

// The outcome of loading a configuration file.
struct LoadResult {
  // The configuration to use: loaded and derived, or DefaultConfig() after a
  // refusal or when no file was found.
  std::shared_ptr<const Config> config;
  derrors::MaybeError validation_error;
  std::string config_path;  // empty when no file was found
  // The configuration as written, or DefaultConfigForDecoding().
  std::shared_ptr<const Config> written;
  std::vector<std::string> warnings;  // sorted; empty after a refusal
  std::vector<parity::Word> inert;    // options with no effect here; empty after a refusal
};

}  // namespace mivo::config
