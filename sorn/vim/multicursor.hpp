// The record of one multicursor, shared by the files that place and replay
// cursors.
#ifndef SORN_VIM_MULTICURSOR_HPP_
#define SORN_VIM_MULTICURSOR_HPP_

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sorn/vim/machine.hpp"

namespace sorn::vim {

// A cursor's marks live at 0x100000 + 16 * id + n: n = 0 its position, 1 its
// visual anchor, 2 its insert start, 3..8 its saved marks, 9 and 10 its flash.
inline Mark slot(int64_t id, int n) { return 0x100000 + static_cast<Mark>(16 * id + n); }

// One multicursor: its slot number and the per-cursor state the machine
// swaps in while the cursor's replay runs. Positions live in marks.
struct context {
  int64_t id = 0;
  int has = 0;
  std::map<Mark, regValue> regs;
  int64_t want = 0;
  bool want_set = false;
  bool anchor_first = false;
  Key last_visual;
  bool auto_indent = false;
  int64_t ins_count = 0;
  std::vector<std::string> replaced;
  std::shared_ptr<blockInsert> block_insert;
};


}  // namespace sorn::vim

#endif  // SORN_VIM_MULTICURSOR_HPP_
