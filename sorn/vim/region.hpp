// The range record operators and visual mode work on, and the text-object
// lookup that produces one. Engine-internal.
#ifndef SORN_VIM_REGION_HPP_
#define SORN_VIM_REGION_HPP_

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sorn/vim/extend.hpp"
#include "sorn/vim/host.hpp"

namespace sorn::vim {

// [start, end) of the text. lines: whole lines, from start's line through
// end's (end on the last line's newline or the text's end). adjusted: made
// linewise because a characterwise range covered whole lines. block: a
// rectangle whose columns are left..right, both included (right at the
// largest integer reaches every line's end). object: the range is a text
// object's, whose start a yank leaves the cursor on even when it is linewise.
struct region {
  int64_t start = 0;
  int64_t end = 0;
  bool lines = false;
  bool adjusted = false;
  bool block = false;
  int64_t left = 0;
  int64_t right = 0;
  bool object = false;
};

inline constexpr int64_t kToLineEnd = std::numeric_limits<int64_t>::max();

// A host operator or key command waiting for its characters.
struct charWait {
  int64_t n = 0;
  std::vector<std::string> got;
  std::function<Error(const std::vector<std::string>&)> run;
};

// A block insert in progress: the text typed on the first line from start
// goes to column col of the lines below (lines of them) when insert mode
// ends; to_end appends at each line's end, pad fills short lines with blanks.
struct blockInsert {
  int64_t start = 0;
  int64_t col = 0;
  int64_t lines = 0;
  int64_t home = 0;
  bool to_end = false;
  bool pad = false;
  region block;
};

// The built-in text object typed as keys ("iw", "a(", "it"); false when keys
// name none or the object is not found around pos.
bool textObject(const Text& t, int64_t pos, int64_t count, std::string_view keys, region* out);

// The part of line [line_start, line_end) inside a block's columns: the first
// character starting at or after column left through the last one starting at
// or before right.
std::pair<int64_t, int64_t> blockPart(const Text& t, int64_t line_start, int64_t left,
                                      int64_t right, int64_t tab);

}  // namespace sorn::vim

#endif  // SORN_VIM_REGION_HPP_
