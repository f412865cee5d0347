// The configuration file around the model: where it is looked for, how it is
// loaded (decoded over the defaults, hotkey tables merged, the override file
// laid over it, derived, validated), the default file written by config init
// and onboarding, and the words written in it that do nothing here.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "internal/config/config.hpp"
#include "internal/config/derived.hpp"
#include "internal/derrors/derrors.hpp"
#include "internal/domain/parity/parity.hpp"
#include "internal/logging/logging.hpp"

namespace mivo::loader {

using config::LoadResult;
using config::Written;

// The loader's derivation of an effective configuration: the model's
// derivation (theme colours, grid labels, sublayer keys), then the removal of
// the global launcher bindings of disabled modes.
void ResolveDerived(config::Config& cfg);

// $XDG_CONFIG_HOME/mivo when that variable is set and not empty, otherwise
// $HOME/.config/mivo. Fails when there is no home directory.
derrors::Result<std::string> DefaultConfigDir();

// DefaultConfigDir()/config.toml; CONFIG_IO_FAILED "failed to determine config
// directory" when the directory cannot be found.
derrors::Result<std::string> DefaultConfigPath();

// The first existing file of: config.toml in DefaultConfigDir(),
// ~/.config/mivo/config.toml (when that is another directory), ~/.mivo.toml,
// ./mivo.toml, ./config.toml. "" when none exists. Problems are logged as
// warnings, never returned.
std::string FindConfigFile(const logging::LoggerPtr& logger = nullptr);

// The configuration path with its extension replaced by ".override.toml";
// "" for "".
std::string OverridePath(std::string_view config_path);

// Writes the commented default configuration to path, preceded by the line
// "#:schema <url>" when the URL is not empty. An existing file is never
// replaced without force (INVALID_INPUT "config file already exists at %s");
// with force it is replaced atomically. Directories are created 0750, the
// file 0644.
derrors::Status WriteDefaultConfig(const std::string& path, bool force,
                                   std::string_view schema_url = {});

// The commented default configuration file without a schema line.
const std::string& DefaultConfigTemplate();

// The whole configuration as a JSON document keyed by TOML keys (hotkey
// tables included, unset optional keys left out), as the config request
// answers it.
std::string DocumentJSON(const config::Config& cfg);

// Loads a configuration file through a service built with no logger, alert
// provider or path (the command line's local loads). "" searches.
LoadResult LoadWithValidation(const std::string& path);

}  // namespace mivo::loader
