// Changing one configuration value from text by its dotted TOML path, as
// config set, the config-set request and the daemon's run-time set do, and
// the copies that keep the written and the effective configuration apart.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "internal/config/config.hpp"
#include "internal/derrors/derrors.hpp"

namespace mivo::loader {

// Sets the field at the dotted key from the text, in place. Every error is
// INVALID_CONFIG; a failure may leave the record partly changed, so callers
// pass a copy or a throw-away record.
derrors::Status SetField(config::Config& cfg, std::string_view dotted_key, std::string_view value);

// SetField on a fresh DefaultConfig, which is then dropped.
derrors::MaybeError ValidateConfigSetField(std::string_view dotted_key, std::string_view value);

// The kind of value the dotted key takes: "boolean", "integer", "float",
// "string", "array", "object", the colour description, or "unknown".
std::string ConfigFieldType(std::string_view dotted_key);

// An independent copy. A float that is not finite cannot be copied:
// SERIALIZATION_FAILED "deep copy config".
derrors::Result<config::Config> DeepCopyConfig(const config::Config& cfg);

// Applies the change to a copy of written and derives the effective
// configuration from it; written itself is never changed. Answers
// (effective, new written).
derrors::Result<std::pair<config::Config, config::Config>> ApplyFieldChange(const config::Config& written,
                                                                           std::string_view dotted_key,
                                                                           std::string_view value);

}  // namespace mivo::loader
