// The digraph table: two-character names of characters typed after <C-k>.
// Engine-internal.
#ifndef SORN_VIM_DIGRAPHS_HPP_
#define SORN_VIM_DIGRAPHS_HPP_

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sorn/vim/host.hpp"

namespace sorn::vim {

// Every name with its character, in table order.
const std::vector<std::pair<std::string, char32_t>>& DigraphList();
// The character a name (exactly two bytes) stands for.
std::optional<char32_t> digraphChar(std::string_view name);
// The smallest name (by bytes) of a character, for ga.
std::optional<std::string> digraphOf(char32_t r);
// The text a key typed after <C-v> stands for: the character itself, a
// control character for <CR>, <Esc>, <BS>, <Del> and <C-x>, else the key's
// own notation.
std::string keyText(const Key& key);

}  // namespace sorn::vim

#endif  // SORN_VIM_DIGRAPHS_HPP_
