// The record of one multicursor, shared by the files that place and replay
// cursors.
#ifndef SORN_VIM_MULTICURSOR_HPP_
#define SORN_VIM_MULTICURSOR_HPP_

#include <cstdint>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "sorn/vim/host.hpp"
#include "sorn/vim/registers.hpp"

namespace sorn::vim {

struct blockInsert;  // puts.cpp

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


// The mode and one-shot state at the start of a multicursor step.
struct stepState {
  Mode mode = Mode::kNormal;
  Key visual;
  bool oneshot = false;
  bool armed = false;
};

// The multicursors and the replay of one step at each of them
// (multicursor.cpp, placing.cpp).
struct cursorState {
  std::string pattern;      // what <C-n> selected, as a pattern
  int64_t pattern_at = 0;   // where the next <C-n> search starts
  std::vector<std::shared_ptr<context>> cursors;
  std::vector<int64_t> free;  // slot ids of removed cursors, for reuse
  int64_t ids = 0;            // slot ids handed out so far
  std::shared_ptr<std::set<Mark>> written;  // registers written during the step (set while cursors exist)
  int64_t last = 0;           // how many marks hold the record of the last cursors (gQ)
  bool follow = false;        // cursors follow the primary's motions too
  bool went = false;          // the step's motion is one the cursors follow (not G, gg, H, marks ...)
  bool cascading = false;     // the step is being replayed at the cursors
  bool stepping = false;      // a step is recorded
  bool grouped = false;       // the step's undo group is open
  std::vector<Key> step;      // the step's keys
  stepState from;             // the state the step began in
  std::vector<std::shared_ptr<context>> with;  // cursors on the primary when the step began
  bool edited = false;        // the step changed the text
  bool operated = false;      // the step ran an operator
  bool once = false;          // the step runs once, not again at every cursor
};

}  // namespace sorn::vim

#endif  // SORN_VIM_MULTICURSOR_HPP_
