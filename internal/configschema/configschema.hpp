// The configuration file's JSON Schema (draft-07), built from the
// configuration's field tables so that it always matches the build.
#pragma once

#include <string>
#include <string_view>

#include "internal/derrors/derrors.hpp"

namespace mivo::configschema {

// The schema as JSON indented by two spaces, object keys in ascending byte
// order, followed by one line feed. Fails only with INTERNAL when a field has
// a kind the schema cannot describe.
derrors::Result<std::string> Render();

// The published address of the schema for a build version: pinned to the
// version's release tag, or to the main line when it has none.
std::string URL(std::string_view version);

}  // namespace mivo::configschema
