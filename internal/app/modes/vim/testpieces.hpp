// Test support: recognised lines made of one-character pieces.
#pragma once

#include <string>
#include <string_view>

#include "internal/geom/geom.hpp"
#include "internal/ports/ports.hpp"

namespace mivo::modes::vim::vimtest {

// One line of one-character pieces, 10 pixels wide and 20 high from (x, y);
// blanks separate words and give no piece.
inline ports::TextLine Pieces(std::string_view text, int x, int y) {
  ports::TextLine line;
  int word = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int left = x + static_cast<int>(i) * 10;
    if (text[i] == ' ') {
      ++word;
      continue;
    }
    line.push_back({std::string(1, text[i]), geom::R(left, y, left + 10, y + 20), word});
  }
  return line;
}

}  // namespace mivo::modes::vim::vimtest
