// Text helpers of the simple edits, shared with visual mode and the tests.
// Engine-internal.
#ifndef SORN_VIM_EDITS_HPP_
#define SORN_VIM_EDITS_HPP_

#include <cstdint>
#include <string>
#include <string_view>

#include "sorn/vim/errors.hpp"

namespace sorn::vim {

// The case operators' text functions: one character at a time by the simple
// case mappings, as Vim does (only upperCase turns ß into SS). A lower-case
// letter is one with an upper-case form: swapCase raises it and lowers the
// rest, lowerCase leaves it alone (so title-case letters keep their case).
// Combining marks after a character keep their case; after_char says whether
// s continues a line that has a character before it. Invalid bytes stay.
std::string swapCase(std::string_view s, bool after_char = false);
std::string upperCase(std::string_view s, bool after_char = false);
std::string lowerCase(std::string_view s, bool after_char = false);
// a-z and A-Z rotated by 13 places.
std::string rot13(std::string_view s);

// A number on a line: [start, end) with its sign or prefix, and its base (2,
// 10 or 16); start -1 when there is none.
struct NumberAt {
  int64_t start = -1;
  int64_t end = -1;
  int base = 10;
};
// The first number of line that ends after offset.
NumberAt findNumber(std::string_view line, int64_t offset);

struct NumberEdit {
  int64_t start = 0;  // offsets in the line
  int64_t end = 0;
  std::string text;
  bool found = false;
};
// The number findNumber finds, changed by amount: decimals keep their leading
// zeros, binary and hexadecimal numbers wrap around 64 bits and keep their
// prefix, width and letter case. A number too large for 64 bits is an error.
Result<NumberEdit> numberEdit(std::string_view line, int64_t offset, int64_t amount);

}  // namespace sorn::vim

#endif  // SORN_VIM_EDITS_HPP_
