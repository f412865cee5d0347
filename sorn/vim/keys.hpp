// Key notation: written key sequences ("d3w", "<C-W>j", "<Plug>(jump)x") into
// Key values and back.
#ifndef SORN_VIM_KEYS_HPP_
#define SORN_VIM_KEYS_HPP_

#include <string>
#include <string_view>
#include <vector>

#include "sorn/vim/host.hpp"

namespace sorn::vim {

// Splits written keys into Key values, left to right: "<Plug>(name)" with a
// non-empty name, a "<name>" the key-name table knows (case-insensitive; "c-"
// with a letter a to z is always a control key), else one UTF-8 character (one
// byte when invalid).
std::vector<Key> Keys(std::string_view text);
// Writes keys back as text: tab as "<Tab>", space as "<Space>", the rest as
// they are.
std::string keysText(const std::vector<Key>& keys);
// The normal form of written keys: keysText(Keys(text)).
std::string Notation(std::string_view text);
// A character key is non-empty and either one byte long or not beginning with
// "<"; every other key is special.
bool isCharKey(std::string_view key);

}  // namespace sorn::vim

#endif  // SORN_VIM_KEYS_HPP_
