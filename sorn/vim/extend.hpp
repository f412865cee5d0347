// The host's extensions of the engine: its own text objects, operators, key
// commands and <Plug> commands. Every function answers edits of the text it
// was given (ascending, not overlapping); an empty list changes nothing.
#ifndef SORN_VIM_EXTEND_HPP_
#define SORN_VIM_EXTEND_HPP_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sorn/vim/host.hpp"

namespace sorn::vim {

// A host text object: from the previous range, the next one (ok false when
// there is none).
struct HostRange {
  int64_t start = 0;
  int64_t end = 0;
  bool ok = false;
};
using ObjectFunc = std::function<HostRange(const Text&, int64_t start, int64_t end)>;

// A host operator or key command over [start, end) with the characters typed
// after it.
using EditFunc = std::function<std::vector<Edit>(const Text&, int64_t start, int64_t end, bool linewise,
                                                 const std::vector<std::string>& typed)>;

// A host command's answer: its edits, then keys to run after them.
struct PlugResult {
  std::vector<Edit> edits;
  std::string keys;
};
using CommandFunc = std::function<PlugResult(const Text&, int64_t cursor, int64_t count)>;

}  // namespace sorn::vim

#endif  // SORN_VIM_EXTEND_HPP_
