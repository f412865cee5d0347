// The visual selection (visual.cpp). Engine-internal.
#ifndef SORN_VIM_VISUAL_HPP_
#define SORN_VIM_VISUAL_HPP_

#include <cstdint>

#include "sorn/vim/host.hpp"

namespace sorn::vim {

struct visualState {
  Key kind;                   // "v", "V" or "<C-v>" while selecting
  int64_t anchor = 0;         // the selection's fixed end
  Key last_kind;              // the kind of the last selection, for gv
  bool anchor_first = false;  // the anchor was the start of the last selection
};

}  // namespace sorn::vim

#endif  // SORN_VIM_VISUAL_HPP_
