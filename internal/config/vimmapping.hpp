// The rule by which the configuration accepts one [vim.keymaps] row: the
// keys the vim mode can receive from the keyboard and the <Plug> commands it
// has. The rule is the screen-text keymap's own (screentext::CheckMapping);
// these names forward to it.
#pragma once

#include <string_view>

#include "internal/derrors/derrors.hpp"

namespace mivo::config {

// The base errors the mapping messages wrap, so callers can tell the kind
// of problem from the error's cause.
const derrors::Error& ErrNotVimModeKey();      // "not a key vim mode reads"
const derrors::Error& ErrNotVimModeCommand();  // "not a command vim mode has"

// The first problem of a mapping from lhs to rhs, as a plain error whose text
// callers print unchanged; none when the mapping is fine.
derrors::MaybeError CheckVimMapping(std::string_view lhs, std::string_view rhs);

// The vim engine's canonical form of a key sequence.
std::string VimNotation(std::string_view keys);

}  // namespace mivo::config
