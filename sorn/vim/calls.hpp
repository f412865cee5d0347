// Records shared by the engine's key tables: the motion kinds and the call
// records handed to table rows. Engine-internal.
#ifndef SORN_VIM_CALLS_HPP_
#define SORN_VIM_CALLS_HPP_

#include <cstdint>
#include <string>
#include <vector>

#include "sorn/vim/host.hpp"

namespace sorn::vim {

// How a motion's target bounds a range.
enum class Kind : int { kExclusive = 0, kInclusive = 1, kLinewise = 2, kFailed = 3 };

// Arguments of a normal-key row.
struct normalCall {
  const Text* t = nullptr;
  int64_t c = 0;      // cursor
  int64_t start = 0;  // start of the cursor's line
  int64_t end = 0;    // end of the cursor's line
  Key k;
  int64_t count = 0;  // 0 when none was typed
  Mark reg = 0;
};

// Arguments of a motion row.
struct motionCall {
  const Text* t = nullptr;
  int64_t c = 0;
  int64_t count = 0;
  int64_t n = 1;    // count, or 1 when none
  int64_t sol = 0;  // start of the cursor's line
  std::string cmd;  // keys as typed ("fx", "'a", "gg", "/pat")
  std::string op;   // pending operator, empty for a plain move
};

struct motionResult {
  int64_t pos = 0;
  Kind kind = Kind::kFailed;
};

// Arguments of a scroll row.
struct scrollCall {
  const Text* t = nullptr;
  std::string cmd;
  int64_t count = 0;
  int64_t n = 1;
  int64_t h = 1;     // view height, at least 1
  int64_t top = 0;   // view's top
  int64_t line = 0;  // start of the cursor's line
  int64_t last = 0;  // start of the text's last line
};

struct scrollResult {
  int64_t top = 0;
  int64_t line = 0;  // new cursor line
  bool ok = false;
};

// One ex command as the host sees it.
struct Command {
  std::string Name;
  std::vector<std::string> Short;
  std::string Args;
  std::string Help;
};

// Arguments of an ex command row.
struct exCall {
  const Text* t = nullptr;
  int64_t c = 0;
  int64_t first = 0;  // start of the range's first line
  int64_t last = 0;   // start of the range's last line
  bool ranged = false;
  bool zero = false;  // the last address was line 0
  std::string name;
  std::string arg;
};

}  // namespace sorn::vim

#endif  // SORN_VIM_CALLS_HPP_
