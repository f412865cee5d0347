// The JSON Schema (draft-07) of the socket protocol: one definition per
// request, reply, reply payload and watch line, derived from the field
// tables of internal/ipcwire, plus a reference to the configuration's own
// schema. Rendering is a pure function of the build: the same bytes on every
// run. Safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "internal/derrors/derrors.hpp"

namespace mivo::ipcschema {

// The published address of the schema for a version: the documentation tag
// of a release version, else "main".
std::string URL(std::string_view version);

// The whole document: two-space indentation, keys in lexical order, one
// final line feed.
derrors::Result<std::string> Render();

}  // namespace mivo::ipcschema
