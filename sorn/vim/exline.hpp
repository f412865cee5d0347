// Records of the ex line reader, shared by the ex commands and substitute.
// Engine-internal.
#ifndef SORN_VIM_EXLINE_HPP_
#define SORN_VIM_EXLINE_HPP_

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "sorn/vim/calls.hpp"
#include "sorn/vim/errors.hpp"
#include "sorn/vim/host.hpp"

namespace sorn::vim {

// The ex commands running (excommands.cpp, exlines.cpp).
struct exState {
  bool in_global = false;  // a :global runs (it cannot nest)
  int normal_depth = 0;    // the nesting of :normal
};

// One address: a line index (-1 for line 0) and the text after it. found is
// false when the text starts with no address.
struct exAddress {
  int64_t line = 0;
  std::string rest;
  bool found = false;
  Error err;
};

// A range of line indexes (-1 for line 0), the text after it, whether one was
// given and whether its last address was line 0.
struct exRange {
  int64_t first = 0;
  int64_t last = 0;
  std::string rest;
  bool ranged = false;
  bool zero = false;
  Error err;
};

// The command name at the front of text and its argument.
std::pair<std::string, std::string> exName(std::string_view text);

// The table row named exactly name (a full name or a short form), or null.
const struct exCommand* exLookup(const std::string& name);

// The range of a call, or the whole text when none was given.
exCall rangeOrAll(const exCall& c);

// A trailing count in the argument turns the range into that many lines from
// its last line; the argument loses the count.
exCall counted(const exCall& c);

// The last line's index of t.
int64_t lastLine(const Text& t);

// The start of line (an index; -1 gives -1).
int64_t startOf(const Text& t, int64_t line);


}  // namespace sorn::vim

#endif  // SORN_VIM_EXLINE_HPP_
