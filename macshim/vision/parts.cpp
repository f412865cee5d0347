// What each drawn part is (text, rule, frame, picture), what parts two
// boxes, and which flat parts are rectangles.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "macshim/vision/page.hpp"
#include "macshim/vision/page_internal.hpp"

namespace macshim::vision::page {

namespace {

using internal::Overlap;

// A drawn part at least this many times longer than thick, twice as long
// as the page's letters are high and mostly drawn (not a hollow outline)
// is a rule (a bar, a separator, a border line; the bar character too,
// which is drawn as one). Letters such as l and I are shorter.
constexpr int kRuleRatio = 6;
constexpr double kRuleLetters = 2;
// A shorter upright bar, as long as tall letters, is a separator when
// nothing stands within half its length on either side of it (the letter l
// stands in a word, the word I a space away from the next).
constexpr double kSeparatorLetters = 1.2;
// A drawn part whose outline is a rectangle is a frame when the solid flat
// holes in it that span most of its height take at least this share of its
// box (the holes of letters such as 0 and D are smaller), and it is a
// square as large as the page's letters (a check box, not the dot of a
// bold i), or much taller or wider than they are (the rounded digit 0 of
// some fonts is neither).
constexpr double kFrameHole = 0.3;
constexpr double kFrameLetters = 1.7;
// How closely an outline must follow its box to be a rectangle.
constexpr double kRectangleFit = 0.9;
// A part this many times taller than the page's letters is a picture.
constexpr int kPictureHeights = 6;
// The confidence of a rectangle whose outline follows its box exactly. An
// outline alone never tells for sure what a thing is: a clearly read word
// is surer, so where a rectangle and the words in it cover mostly the same
// place, the words, which say what it is, are kept before it.
constexpr double kMostConfidentShape = 0.85;
}  // namespace

// Whether the part's outline is a rectangle, its corners square or
// rounded: away from the corners, each row of it reaches both sides of its
// box, and the rows next to the top and bottom span the box.
bool Page::RectangularOutline(int part, double* fit) const {
  const Part& p = parts_[static_cast<std::size_t>(part)];
  const int w = p.box.Width(), h = p.box.Height();
  *fit = 0;
  if (w < 4 || h < 4) return false;
  const int corner = std::max(2, std::min(w, h) / 4);
  const int slack = 1;
  std::vector<int> left(static_cast<std::size_t>(h), p.box.right), right(static_cast<std::size_t>(h), p.box.left);
  // Columns each edge row covers, [from, to) pieces.
  std::int64_t top_cover = 0, bottom_cover = 0;
  const int top_row = p.box.top + slack, bottom_row = p.box.bottom - 1 - slack;
  const int span0 = p.box.left + corner, span1 = p.box.right - corner;
  const std::size_t from = part_runs_start_[static_cast<std::size_t>(part)];
  const std::size_t to = part_runs_start_[static_cast<std::size_t>(part) + 1];
  // Runs of a part come top to bottom, so the row of each is found by
  // walking the rows along with them.
  int y = p.box.top;
  for (std::size_t k = from; k < to; ++k) {
    const std::size_t r = static_cast<std::size_t>(part_runs_[k]);
    while (row_start_[static_cast<std::size_t>(y) + 1] <= r) ++y;
    const Run& run = runs_[r];
    const std::size_t row = static_cast<std::size_t>(y - p.box.top);
    left[row] = std::min(left[row], run.x0);
    right[row] = std::max(right[row], run.x1);
    const int cover = std::max(0, Overlap(run.x0, run.x1, span0, span1));
    if (y == top_row) top_cover += cover;
    if (y == bottom_row) bottom_cover += cover;
  }
  const int span = std::max(1, span1 - span0);
  int straight = 0, rows = 0;
  for (int row = corner; row < h - corner; ++row, ++rows) {
    straight += left[static_cast<std::size_t>(row)] <= p.box.left + slack &&
                right[static_cast<std::size_t>(row)] >= p.box.right - slack;
  }
  const double sides = rows > 0 ? static_cast<double>(straight) / rows : 0;
  *fit = std::min({sides, static_cast<double>(top_cover) / span, static_cast<double>(bottom_cover) / span});
  return *fit >= kRectangleFit;
}

void Page::ClassifyParts() {
  // The typical height of letters: the middle height of parts shaped like
  // letters and words (most are lower-case letters standing apart).
  std::vector<int> heights;
  for (const Part& p : parts_) {
    const int w = p.box.Width(), h = p.box.Height();
    if (p.drawn && h >= 6 && w * 3 >= h && w <= 30 * h) heights.push_back(h);
  }
  if (!heights.empty()) {
    std::nth_element(heights.begin(), heights.begin() + static_cast<std::ptrdiff_t>(heights.size() / 2), heights.end());
    text_height_ = heights[heights.size() / 2];
  }
  // The solid flat holes inside each drawn part that span most of its
  // height: the inside of a border or the body of a fill. (The flat middle
  // of a thick stroke is a hole of a bold letter's outline too, but a thin
  // and curved one.) A closed flat part lies inside the drawn part just left
  // of its top-left run.
  std::vector<std::int64_t> hole(parts_.size(), 0);
  for (std::size_t i = 0; i < parts_.size(); ++i) {
    Part& p = parts_[i];
    if (p.drawn || p.open) continue;
    const int first = part_runs_[part_runs_start_[i]];
    p.around = runs_[static_cast<std::size_t>(first) - 1].part;
    const Part& around = parts_[static_cast<std::size_t>(p.around)];
    const std::int64_t area = static_cast<std::int64_t>(p.box.Width()) * p.box.Height();
    if (2 * p.box.Height() >= around.box.Height() && 2 * p.pixels >= area) {
      hole[static_cast<std::size_t>(p.around)] += p.pixels;
    }
  }
  const int tallest_text = kPictureHeights * std::max(text_height_, 16);
  for (std::size_t i = 0; i < parts_.size(); ++i) {
    Part& p = parts_[i];
    if (!p.drawn) continue;
    const int w = p.box.Width(), h = p.box.Height();
    const int thin = std::min(w, h), length = std::max(w, h);
    double fit = 0;
    const bool bar = length >= kRuleRatio * thin && 2 * p.pixels >= static_cast<std::int64_t>(w) * h;
    if (bar && (length >= kRuleLetters * std::max(text_height_, 8) ||
                (h > w && h >= kSeparatorLetters * text_height_ && Clear(p.box, h / 2)))) {
      p.kind = Kind::kRule;
    } else if (thin >= 8 && hole[i] >= kFrameHole * w * h &&
               ((4 * w >= 3 * h && 4 * h >= 3 * w && 10 * thin >= 9 * text_height_) ||
                h >= kFrameLetters * text_height_ || w >= 4 * h) &&
               RectangularOutline(static_cast<int>(i), &fit)) {
      p.kind = Kind::kFrame;
    } else if (h > tallest_text) {
      p.kind = Kind::kPicture;
    } else {
      p.kind = Kind::kText;
    }
  }
  // A border thicker than the 3×3 test has a flat middle, so it is two
  // outlines: the inner edge, around the inside, is a frame; the outer one,
  // around a thin flat ring that holds the inner edge, is one too.
  for (std::size_t i = 0; i < parts_.size(); ++i) {
    if (parts_[i].kind != Kind::kFrame) continue;
    const int first = part_runs_[part_runs_start_[i]];
    if (runs_[static_cast<std::size_t>(first)].x0 == 0) continue;
    const Part& middle = parts_[static_cast<std::size_t>(runs_[static_cast<std::size_t>(first) - 1].part)];
    const std::int64_t area = static_cast<std::int64_t>(middle.box.Width()) * middle.box.Height();
    if (middle.drawn || middle.open || middle.around < 0 || 2 * middle.pixels >= area) continue;
    Part& outer = parts_[static_cast<std::size_t>(middle.around)];
    double fit = 0;
    if (outer.kind == Kind::kText && RectangularOutline(middle.around, &fit)) outer.kind = Kind::kFrame;
  }
}

// Whether nothing drawn lies within `room` pixels left or right of the box,
// along its rows.
bool Page::Clear(const Box& b, int room) const {
  for (int y = b.top; y < b.bottom; ++y) {
    const Run* begin = RowBegin(y);
    const Run* end = RowEnd(y);
    const Run* first = std::upper_bound(begin, end, b.left - room, [](int x, const Run& run) { return x < run.x1; });
    for (const Run* r = first; r != end && r->x0 < b.right + room; ++r) {
      const bool beside = r->x1 <= b.left || r->x0 >= b.right;
      if (beside && parts_[static_cast<std::size_t>(r->part)].drawn) return false;
    }
  }
  return true;
}

// Whether a rule, frame or picture lies between two boxes side by side,
// within the rows they share.
bool Page::Parted(const Box& a, const Box& b) const {
  const int x0 = std::min(a.right, b.right), x1 = std::max(a.left, b.left);
  const int y0 = std::max(a.top, b.top), y1 = std::min(a.bottom, b.bottom);
  if (x0 >= x1) return false;
  for (int y = y0; y < y1; ++y) {
    const Run* r = std::upper_bound(RowBegin(y), RowEnd(y), x0, [](int x, const Run& run) { return x < run.x1; });
    for (; r != RowEnd(y) && r->x0 < x1; ++r) {
      const Kind k = parts_[static_cast<std::size_t>(r->part)].kind;
      if (k == Kind::kRule || k == Kind::kFrame || k == Kind::kPicture) return true;
    }
  }
  return false;
}

void Page::FindRectangles() {
  rectangles_.clear();
  // Whether (x, y) lies on a border: drawn, or in the flat middle of a thick
  // border (a thin flat ring, closed in).
  const auto border_at = [&](int x, int y) {
    const Run* r = std::upper_bound(RowBegin(y), RowEnd(y), x, [](int v, const Run& run) { return v < run.x1; });
    if (r == RowEnd(y)) return false;
    const Part& q = parts_[static_cast<std::size_t>(r->part)];
    return q.drawn || (!q.open && 2 * q.pixels < static_cast<std::int64_t>(q.box.Width()) * q.box.Height());
  };
  for (std::size_t i = 0; i < parts_.size(); ++i) {
    const Part& p = parts_[i];
    // Only what a frame closes in (the holes of letters are no rectangles),
    // and solid: not the flat middle of a thick border.
    if (p.drawn || p.open || parts_[static_cast<std::size_t>(p.around)].kind != Kind::kFrame) continue;
    if (2 * p.pixels < static_cast<std::int64_t>(p.box.Width()) * p.box.Height()) continue;
    double fit = 0;
    if (!RectangularOutline(static_cast<int>(i), &fit)) continue;
    // Out from the flat inside across the border around it, to its outer
    // edge, or to the edge of a fill; a drawn pixel's band reaches one
    // pixel past what was drawn.
    const int reach = std::clamp(std::min(p.box.Width(), p.box.Height()) / 4, 3, 16);
    const int mid_x = (p.box.left + p.box.right) / 2, mid_y = (p.box.top + p.box.bottom) / 2;
    const auto walk = [&](int x, int y, int dx, int dy) {
      int steps = 0;
      while (steps < reach && x >= 0 && y >= 0 && x < grey_.width && y < grey_.height && border_at(x, y)) {
        x += dx;
        y += dy;
        ++steps;
      }
      return std::max(0, steps - 1);
    };
    Rectangle rect;
    rect.box = p.box;
    rect.box.left -= walk(p.box.left - 1, mid_y, -1, 0);
    rect.box.right += walk(p.box.right, mid_y, 1, 0);
    rect.box.top -= walk(mid_x, p.box.top - 1, 0, -1);
    rect.box.bottom += walk(mid_x, p.box.bottom, 0, 1);
    rect.confidence = static_cast<float>(kMostConfidentShape * std::min(1.0, fit));
    rectangles_.push_back(rect);
  }
  std::stable_sort(rectangles_.begin(), rectangles_.end(), [](const Rectangle& a, const Rectangle& b) {
    if (a.confidence != b.confidence) return a.confidence > b.confidence;
    return a.box.top != b.box.top ? a.box.top < b.box.top : a.box.left < b.box.left;
  });
}

}  // namespace macshim::vision::page
