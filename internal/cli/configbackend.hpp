// The configuration services the command line uses locally (config init,
// config validate, the local check of config set, schema config), behind one
// seam so the commands do not depend on how loading, writing and the schema
// are built.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/derrors/derrors.hpp"

namespace mivo::cli {

// A written setting that does nothing on this platform.
struct InertSetting {
  std::string written;  // as the user writes it: "name = value", "--flag"
  std::string note;
};

// What one load of a configuration file found.
struct LoadResult {
  // The first validation failure; none when the file loaded and validated.
  derrors::MaybeError validation_error;
  // The file found or given; empty when none was found.
  std::string config_path;
  // Harmless findings, one text each.
  std::vector<std::string> warnings;
  // hints.clickable_roles of the configuration in force (the defaults' after
  // a refusal).
  std::vector<std::string> clickable_roles;
  // The written settings that do nothing here, in order; empty after a
  // refusal.
  std::vector<InertSetting> inert;
};

class ConfigBackend {
 public:
  virtual ~ConfigBackend() = default;

  // The default file: config.toml in the program's configuration directory.
  virtual derrors::Result<std::string> DefaultConfigPath() const = 0;
  // The first existing file of the search order, or "".
  virtual std::string FindConfigFile() const = 0;
  // Loads and validates one file; "" searches. Never fails itself.
  virtual LoadResult LoadWithValidation(const std::string& path) const = 0;
  // Writes the default file, first line "#:schema <url>" when a URL is given.
  // An existing file without force is INVALID_INPUT "config file already
  // exists at %s".
  virtual derrors::Status WriteDefaultConfig(const std::string& path, bool force,
                                             const std::string& schema_url) const = 0;
  // Applies a dotted key and value to a fresh default configuration.
  virtual derrors::MaybeError ValidateConfigSetField(std::string_view key, std::string_view value) const = 0;
  // The kind of value at a dotted key ("boolean", "integer" ... or "unknown").
  virtual std::string ConfigFieldType(std::string_view key) const = 0;
  // The configuration's JSON Schema, indented by two spaces, one final newline.
  virtual derrors::Result<std::string> RenderSchema() const = 0;
  // The published address of the schema for a build version.
  virtual std::string SchemaURL(std::string_view version) const = 0;
};

// The backend of this build.
std::shared_ptr<const ConfigBackend> DefaultConfigBackend();

}  // namespace mivo::cli
