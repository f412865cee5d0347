// The host's extensions of the engine: its own text objects, operators, key
// commands and <Plug> commands. Every function answers edits of the text it
// was given (ascending, not overlapping); an empty list changes nothing.
#ifndef SORN_VIM_EXTEND_HPP_
#define SORN_VIM_EXTEND_HPP_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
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

// The query behind ":select": the [start, end) ranges it finds for query in
// the text between first and last, or why it could not look.
using SelectFunc = std::function<Result<std::vector<Range>>(const Text& t, const std::string& query,
                                                            int64_t first, int64_t last)>;

// A host operator or key command: the characters it waits for after its range.
struct hostOperator {
  int chars = 0;
  EditFunc apply;
};

// The host's extensions as registered (objects.cpp, operators.cpp,
// placing.cpp). Held by shared pointers: a machine copied for a multicursor
// replay shares them.
struct hostExtensions {
  std::map<std::string, std::shared_ptr<const ObjectFunc>> objects;  // by their keys ("ic")
  std::map<std::string, std::shared_ptr<const hostOperator>> ops;    // operators by name
  std::map<std::string, std::shared_ptr<const CommandFunc>> cmds;    // <Plug> commands by name
  std::map<std::string, std::shared_ptr<const hostOperator>> keyed;  // key commands by mode and key
  std::shared_ptr<const SelectFunc> selector;
};

}  // namespace sorn::vim

#endif  // SORN_VIM_EXTEND_HPP_
