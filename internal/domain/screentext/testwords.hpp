// Small word fixtures for the screen-text tests and benchmarks.
#pragma once

#include <string>
#include <utility>

#include "internal/domain/screentext/text.hpp"
#include "sorn/unicode/unicode.hpp"

namespace mivo::screentext::testwords {

// A word with its bounds only.
inline Word W(std::string text, int x0, int y0, int x1, int y1, int line = 0) {
  Word w;
  w.text = std::move(text);
  w.bounds = geom::R(x0, y0, x1, y1);
  w.line = line;
  return w;
}

// A word whose clusters each take one advance, with a box per cluster.
inline Word Boxed(std::string text, int x, int y, int advance, int height, int line = 0) {
  Word w;
  w.text = std::move(text);
  w.line = line;
  int n = static_cast<int>(sorn::unicode::GraphemeCount(w.text));
  for (int i = 0; i < n; ++i) {
    w.boxes.push_back(geom::R(x + i * advance, y, x + (i + 1) * advance, y + height));
  }
  w.bounds = geom::R(x, y, x + n * advance, y + height);
  return w;
}

inline Word Icon(int x0, int y0, int x1, int y1) {
  Word w;
  w.text = std::string(kIconText);
  w.bounds = geom::R(x0, y0, x1, y1);
  w.boxes = {w.bounds};
  w.icon = true;
  return w;
}

// Words of a run of text on one line, 8 pixels per cluster, one space
// (8 pixels) between words.
inline std::vector<Word> Line(std::string_view text, int x, int y, int line) {
  std::vector<Word> out;
  size_t p = 0;
  while (p < text.size()) {
    size_t e = text.find(' ', p);
    if (e == std::string_view::npos) e = text.size();
    if (e > p) {
      out.push_back(Boxed(std::string(text.substr(p, e - p)), x + static_cast<int>(p) * 8, y, 8, 16, line));
    }
    p = e + 1;
  }
  return out;
}

}  // namespace mivo::screentext::testwords
