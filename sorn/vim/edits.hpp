// Text helpers of the simple edits, shared with visual mode and the tests.
// Engine-internal.
#ifndef SORN_VIM_EDITS_HPP_
#define SORN_VIM_EDITS_HPP_

#include <cstdint>
#include <string>
#include <string_view>

#include "sorn/vim/errors.hpp"

namespace sorn::vim {

// Upper-case letters become lower case, every other character upper case.
std::string swapCase(std::string_view s);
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
