// The command being typed in normal and visual mode, gathered one key at a
// time by the normal-mode parser (normal.cpp). Engine-internal.
#ifndef SORN_VIM_NORMAL_HPP_
#define SORN_VIM_NORMAL_HPP_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sorn/vim/host.hpp"

namespace sorn::vim {

struct charWait;  // a host operator or key command waiting for characters (operators.cpp)

struct commandState {
  int64_t count = 0;           // typed after the operator (or alone); 0 when none
  std::string op;              // the pending operator
  int64_t op_count = 0;        // the count typed before the operator
  Mark reg = 0;                // the register named with "x
  int64_t before = 0;          // a count typed before the register, which multiplies count
  Key pending;                 // a prefix key ("g", "[", ...) or an insert-mode waiting key
  std::string force;           // the forced motion type ("v", "V", "<C-v>") typed after the operator
  std::shared_ptr<charWait> wait;
  bool counted = false;        // the key just read is not recorded for the dot repeat
  std::vector<Key> shown;      // the keys of the command typed so far, as the host shows them
};

}  // namespace sorn::vim

#endif  // SORN_VIM_NORMAL_HPP_
