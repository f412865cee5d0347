// The command line being edited and its histories (cmdline.cpp).
// Engine-internal.
#ifndef SORN_VIM_CMDLINE_HPP_
#define SORN_VIM_CMDLINE_HPP_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sorn/vim/host.hpp"

namespace sorn::vim {

struct cmdlineState {
  std::string text;             // the line after the prompt
  int64_t at = 0;               // the cursor's byte offset in text
  std::string prompt;           // ":", "/", "?" ...
  Mode back = Mode::kNormal;    // the mode the line returns to
  std::map<std::string, std::vector<std::string>> history;  // by kind (":" and "/")
  int64_t recalled = 0;         // index of the history entry shown
  bool recalling = false;       // a history walk is under way
  std::string recall_from;      // the typed prefix the walk matches
};

}  // namespace sorn::vim

#endif  // SORN_VIM_CMDLINE_HPP_
