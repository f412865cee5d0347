#include "internal/config/vimmapping.hpp"

#include "internal/domain/screentext/keymap.hpp"
#include "sorn/vim/keys.hpp"

namespace mivo::config {

// The rule is the screen-text keymap's own; the configuration only applies it.

const derrors::Error& ErrNotVimModeKey() { return screentext::ErrNotVimModeKey(); }

const derrors::Error& ErrNotVimModeCommand() { return screentext::ErrNotVimModeCommand(); }

derrors::MaybeError CheckVimMapping(std::string_view lhs, std::string_view rhs) {
  return screentext::CheckMapping(lhs, rhs);
}

std::string VimNotation(std::string_view keys) { return sorn::vim::Notation(keys); }

}  // namespace mivo::config
