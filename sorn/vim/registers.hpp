// The register file, the dot record and macros, and the line the undo-line
// command restores (registers.cpp). Engine-internal.
#ifndef SORN_VIM_REGISTERS_HPP_
#define SORN_VIM_REGISTERS_HPP_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sorn/vim/host.hpp"

namespace sorn::vim {

using regValue = Saved;  // one register's content

struct registerFile {
  std::map<Mark, regValue> saved;
  bool clipboard = false;  // unnamed yanks, deletes and puts use the system clipboard
};

// The dot record: the last change, replayed by ".".
struct change {
  int64_t count = 0;
  Mark reg = 0;
  std::vector<Key> keys;
};

struct repeatState {
  int64_t dot_count = 0;   // count and register of the command being typed, for dot
  Mark dot_reg = 0;
  change dot;
  Mark recording = 0;      // the register a macro is recorded into, 0 when none
  std::vector<Key> macro;  // keys recorded so far
  Mark executed = 0;       // the register @@ runs again
};

// What "U" puts back: the last changed line as it was before its latest
// changes, in which file, and the cursor's offset in it.
struct lineUndo {
  std::string text;
  std::string file;
  int64_t col = 0;
};

}  // namespace sorn::vim

#endif  // SORN_VIM_REGISTERS_HPP_
