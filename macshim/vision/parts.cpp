// What each drawn part is (text, rule, frame, picture), what parts two
// boxes, and which flat parts are rectangles.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "macshim/vision/page.hpp"
#include "macshim/vision/page_internal.hpp"
#include "macshim/vision/parallel.hpp"

namespace macshim::vision::page {

namespace {

using internal::Overlap;

// A drawn part whose ink is an even bar (every row of it spanning its
// length) at least this many times longer than thick and this many letter
// heights long is a rule: a bar, a separator, a border line. An em dash is
// shorter. An upright one that does not stand among letters (an l in its
// word) is a rule from kUprightLetters on: taller than any l of the
// page's letters.
constexpr int kRuleRatio = 4;
constexpr double kRuleLetters = 3;
constexpr double kUprightLetters = 2.5;
// A shorter upright bar, as long as tall letters, is a separator when
// nothing stands within half its length on either side of it (the word I
// stands a space away from the next).
constexpr double kSeparatorLetters = 1.5;
// One twice as long as the letters (the rule between a table's header
// cells, its cells padded by less than half its length) needs a third of
// its length clear.
constexpr double kTallSeparator = 2;
// A pale one (its ink no farther than this from its ground), standing as
// clear, is a separator from one letter height on: letters are seldom drawn
// so pale, and the dividers of a status bar, a shade off its fill, may be
// no taller than the capitals beside them.
constexpr int kPaleTolerance = 2 * internal::kFlatTolerance;
// Even rows under the rest of a part's ink, spanning it, at least this many
// times longer than thick and this many letter heights long, are an
// underline (not the foot of a single L or Z).
constexpr int kUnderlineRatio = 6;
constexpr double kUnderlineLetters = 2.5;
// A part's own pixels reaching this many times its ink's height beyond its
// ink along a row, on either side, or across as many columns without ink
// inside it, are an edge its letters touch.
constexpr double kEdgeBeyond = 2;
constexpr int kEdgeInk = 5;  // the least height reckoned with (a mark's halo reaches a pixel or two)
constexpr int kEdgeRim = 2;  // the rows of a part's rim beyond its ink
// Two lines of text set close (a row or two of background between the
// descenders of one and the ascenders of the next) are joined by the halos
// of their letters into parts that span both. Rows of a text part holding
// no ink across its whole width part it in two where the ink on either
// side is this much of a letter's height at least, and neither is less
// than half the other (the dot of an i, the accent over a capital, the
// lower loop of a g stand beside much taller ink).
constexpr double kLineApartLetters = 0.6;
// The round end of a capsule drawn round a title is this many times as
// tall as the page's letters at least.
constexpr double kCapsuleEnd = 1.5;
// A drawn part whose outline is a rectangle is a frame when the solid flat
// holes in it that span most of its height take at least this share of its
// box (the holes of letters such as 0 and D are smaller), and it is a thin
// border around a flat inside (its own grey differs from the inside's), or
// the edge of a fill larger than this many letter heights (a button, not
// the dot of a bold i).
constexpr double kFrameHole = 0.3;
constexpr double kFillLetters = 1.5;
// How closely an outline must follow its box to be a rectangle; and that of
// a flat inside that a frame closes in.
constexpr double kRectangleFit = 0.9;
// Sides may fall short of the box by a pixel more for every this many
// pixels of the shorter side.
constexpr int kSideSlack = 20;
constexpr double kInsideFit = 0.7;
// A part whose ink is all straight lines at least this many letter heights
// long (kLineWork of it) is line work (the edges of a bar of tabs), no
// letter. Line work or a picture that is mostly such lines (kGridWork of
// its ink: a table's grid) gives up what else touches it (the descenders of
// the letters in its cells) as pieces of their own.
constexpr double kLineLetters = 2.5;
constexpr double kLineWork = 0.9;
// A line of line work is even: its pixels are kLineOff grey levels off its
// surroundings at least, each at most kLineStep from the next.
constexpr int kLineOff = 4;
constexpr int kLineStep = 8;
constexpr double kGridWork = 0.6;
// Letters joined to faint line work beyond them (the rules and fill edges
// around a table's rows, too faint to be their ink) give it up where it is
// kFaintGridWork of the part's pixels at least: a selected row's outline
// with a row of letters whose descenders touch its top edge is about half.
constexpr double kFaintGridWork = 0.45;
// A part this many times taller than the page's letters is a picture.
constexpr int kPictureLetters = 10;
// A glyph stands in a line of text beside a part whose height is this many
// twentieths of its own: an l beside an a or an e, a T beside an h (a small
// letter beside a capital or an ascender, up to kInLineTaller).
constexpr int kInLineLow = 11;
constexpr int kInLineHigh = 26;
constexpr int kInLineTaller = 32;
// Columns of ink this many times lower than their part are no strokes of
// a letter's height: serifs, hairlines, crossbars.
constexpr int kLetterStroke = 3;
// Letters are at most this many times taller than most parts of a page
// (its letters and words).
constexpr int kLetterSpread = 4;
// The confidence of a rectangle whose outline follows its box exactly. An
// outline alone never tells for sure what a thing is: a clearly read word
// is surer, so where a rectangle and the words in it cover mostly the same
// place, the words, which say what it is, are kept before it.
constexpr double kMostConfidentShape = 0.85;

// Rows (or columns) of ink of length n span the ink's length when they
// fall short of it by at most this much: the ends of a bar drawn at a
// fraction of a pixel.
int Slack(int n) { return std::max(1, n / 20); }

}  // namespace

// What a drawn part's ink looks like.
struct Page::Shape {
  // Its runs of ink row by row, rows from the top.
  struct Segment {
    int y, x0, x1;
  };
  std::vector<Segment> segments;
  Box ink{0, 0, 0, 0};  // the box of its ink; empty when it has none
  // The box of runs given row by row from the top (at least one).
  static Box Around(const std::vector<Segment>& runs) {
    Box box{runs.front().x0, runs.front().y, runs.front().x1, runs.back().y + 1};
    for (const Segment& s : runs) box.left = std::min(box.left, s.x0), box.right = std::max(box.right, s.x1);
    return box;
  }
  bool bar_across = false;  // every row of ink spans the ink's width
  bool bar_down = false;  // every column of ink spans the ink's height
  // An underline: the rows [under_top, under_bottom) of even ink spanning
  // the part below its other ink; under_top < 0 when there is none.
  int under_top = -1;
  int under_bottom = -1;
  // An edge it holds: the rows [edge_top, edge_bottom) at its top or its
  // foot drawn across the whole part but holding no ink, where the part
  // reaches far beyond its ink (the edge of a bar, or the rule under a
  // table's row, that the descenders of its letters touch); edge_top < 0
  // when there is none.
  int edge_top = -1;
  int edge_bottom = -1;
  // Whether the part reaches far beyond its ink to a side (its letters
  // touch something much wider than they are).
  bool beyond = false;
  // The bands of rows [top, bottom) inside its ink that hold none, from the
  // top.
  std::vector<std::pair<int, int>> blanks;
  // The heights of its columns of ink, an underline left out.
  std::vector<int> columns;
  // Whether a column inside its ink has none: more than one glyph.
  bool gapped = false;
  std::int64_t Inked() const {
    std::int64_t n = 0;
    for (const Segment& s : segments) n += s.x1 - s.x0;
    return n;
  }
  // Whether the ink has (nearly) no gap along any row or column: the rows
  // and columns span little more than the ink itself.
  bool Filled() const {
    if (segments.empty()) return false;
    std::vector<std::pair<int, int>> rows(static_cast<std::size_t>(ink.Height()), {ink.right, ink.left});
    std::vector<std::pair<int, int>> cols(static_cast<std::size_t>(ink.Width()), {ink.bottom, ink.top});
    for (const Segment& s : segments) {
      auto& [r0, r1] = rows[static_cast<std::size_t>(s.y - ink.top)];
      r0 = std::min(r0, s.x0), r1 = std::max(r1, s.x1);
      for (int x = s.x0; x < s.x1; ++x) {
        auto& [c0, c1] = cols[static_cast<std::size_t>(x - ink.left)];
        c0 = std::min(c0, s.y), c1 = std::max(c1, s.y + 1);
      }
    }
    std::int64_t across = 0, down = 0;
    for (const auto& [a, b] : rows) across += std::max(0, b - a);
    for (const auto& [a, b] : cols) down += std::max(0, b - a);
    const std::int64_t n = Inked();
    return 10 * n >= 9 * across && 10 * n >= 9 * down;
  }
};

// Whether the part's outline is a rectangle, its corners square or
// rounded (up to a capsule, its ends half circles): away from the corners,
// each row of it reaches both sides of its box, its top and bottom rows (the
// two outermost of each, as an edge of little contrast may be drawn one
// pixel thick) span the box, and the rows of a corner come nearer the sides
// row by row. A corner is a quarter of the shorter side, or as many rows as
// the outline takes to reach its sides; a shape rounded so far that no
// side of it is straight for half its shorter side (a circle, a ring, an
// O) is no rectangle.
bool Page::RectangularOutline(int part, double* fit) const {
  const Part& p = parts_[static_cast<std::size_t>(part)];
  const int w = p.box.Width(), h = p.box.Height();
  *fit = 0;
  if (w < 4 || h < 4) return false;
  // Rows and columns may fall short of the box by a pixel (drawn at a
  // fraction of one); a large outline's sides by a pixel more, where the
  // ground beside them changes so little that their outer edge is not
  // drawn.
  const int slack = 1, side_slack = std::max(1, std::min(w, h) / kSideSlack);
  std::vector<int> left(static_cast<std::size_t>(h), p.box.right), right(static_cast<std::size_t>(h), p.box.left);
  const std::size_t from = part_runs_start_[static_cast<std::size_t>(part)];
  const std::size_t to = part_runs_start_[static_cast<std::size_t>(part) + 1];
  // Calls fn(y, run) for the part's runs: they come top to bottom, so the
  // row of each is found by walking the rows along with them.
  const auto each_run = [&](auto&& fn) {
    int y = p.box.top;
    for (std::size_t k = from; k < to; ++k) {
      const std::size_t r = static_cast<std::size_t>(part_runs_[k]);
      while (row_start_[static_cast<std::size_t>(y) + 1] <= r) ++y;
      fn(y, runs_[r]);
    }
  };
  each_run([&](int y, const Run& run) {
    const std::size_t row = static_cast<std::size_t>(y - p.box.top);
    left[row] = std::min(left[row], run.x0);
    right[row] = std::max(right[row], run.x1);
  });
  // A side on the picture's edge is cut off there: the edge closes it.
  const bool cut_left = p.box.left == 0, cut_right = p.box.right == grey_.width;
  const bool cut_top = p.box.top == 0, cut_bottom = p.box.bottom == grey_.height;
  // Whether row `row` reaches both sides, or falls short of either by
  // `short_by` pixels more.
  const auto reaches = [&](int row, int short_by = 0) {
    return (cut_left || left[static_cast<std::size_t>(row)] <= p.box.left + side_slack + short_by) &&
           (cut_right || right[static_cast<std::size_t>(row)] >= p.box.right - side_slack - short_by);
  };
  // How many rows the corners take, from the top and from the bottom.
  const int shorter = std::min(w, h);
  int round = 0;
  if (!cut_top) {
    while (round < shorter / 2 && !reaches(round)) ++round;
  }
  int from_bottom = 0;
  if (!cut_bottom) {
    while (from_bottom < shorter / 2 && !reaches(h - 1 - from_bottom)) ++from_bottom;
  }
  // How many columns the corners take: as far as the edge rows begin. Drawn
  // softly, a round corner meets the sides in fewer rows than the columns
  // it takes to meet the top and the foot.
  int across_left = 0, across_right = 0;
  for (const auto& [cut, first] : {std::pair{cut_top, 0}, std::pair{cut_bottom, h - 1 - slack}}) {
    if (cut) continue;
    int x0 = p.box.right, x1 = p.box.left;
    for (int row = first; row <= first + slack; ++row) {
      x0 = std::min(x0, left[static_cast<std::size_t>(row)]);
      x1 = std::max(x1, right[static_cast<std::size_t>(row)]);
    }
    across_left = std::max(across_left, x0 - p.box.left);
    across_right = std::max(across_right, p.box.right - x1);
  }
  const int corner = std::max({2, shorter / 4, std::min(round, from_bottom)});
  // Corners that take a quarter of the shorter side down and more than
  // that across (the round of a geometric face's O, squarer than a
  // circle) are rounded more than a quarter too.
  const bool rounded = corner > shorter / 4 || (std::min(round, from_bottom) >= shorter / 4 &&
                                                std::min(across_left, across_right) > shorter / 4 + slack);
  if (rounded) {
    // Rounded more than a quarter: a capsule, longer one way than the other
    // by a quarter at least (as an O, a ring or a disc is not), whose
    // corners' rows come nearer the sides row by row, each falling about as
    // short of one side as of the other (its ends are round alike; a D is
    // round on one side only), and a side is straight for half the shorter
    // side.
    if (std::max(w, h) - shorter < shorter / 4) return false;
    const auto alike = [&](std::size_t row) {
      const int from_left = left[row] - p.box.left, from_right = p.box.right - right[row];
      return cut_left || cut_right || std::abs(from_left - from_right) <= std::max(2, (from_left + from_right) / 4);
    };
    for (int row = 0; row < corner; ++row) {
      if (!alike(static_cast<std::size_t>(row)) || !alike(static_cast<std::size_t>(h - 1 - row))) return false;
    }
    for (int row = 1; row < corner; ++row) {
      const auto r0 = static_cast<std::size_t>(row - 1), r1 = static_cast<std::size_t>(row);
      const auto b0 = static_cast<std::size_t>(h - row), b1 = static_cast<std::size_t>(h - 1 - row);
      if (left[r1] > left[r0] + slack || right[r1] + slack < right[r0] || left[b1] > left[b0] + slack ||
          right[b1] + slack < right[b0]) {
        return false;
      }
    }
    if (std::max(h - 2 * corner, w - 2 * corner) < shorter / 2) return false;
  }
  // The columns between the corners that the edge rows cover.
  const auto reach_across = [&](int across) { return std::max(corner, std::min(across, shorter / 2)); };
  const int span0 = p.box.left + reach_across(across_left), span1 = p.box.right - reach_across(across_right);
  const int span = std::max(1, span1 - span0);
  std::vector<std::uint8_t> top(static_cast<std::size_t>(span), 0), bottom(static_cast<std::size_t>(span), 0);
  each_run([&](int y, const Run& run) {
    std::vector<std::uint8_t>* edge = y <= p.box.top + slack ? &top : y >= p.box.bottom - 1 - slack ? &bottom : nullptr;
    if (edge == nullptr) return;
    for (int x = std::max(run.x0, span0); x < std::min(run.x1, span1); ++x) (*edge)[static_cast<std::size_t>(x - span0)] = 1;
  });
  // The sides of a capsule lying on its side are its round ends: a row
  // between its corners falls short of the box as far as a half circle
  // as high as the box does there.
  const bool on_side = corner > shorter / 4 && w > h;
  const auto reaches_side = [&](int row) {
    if (!on_side) return reaches(row);
    const double r = h / 2.0, d = std::abs(row + 0.5 - r);
    return reaches(row, static_cast<int>(std::ceil(r - std::sqrt(std::max(0.0, r * r - d * d)))));
  };
  int straight = 0, rows = 0;
  for (int row = corner; row < h - corner; ++row, ++rows) straight += reaches_side(row);
  const double sides = rows > 0 ? static_cast<double>(straight) / rows : corner > shorter / 4 ? 1 : 0;
  const auto share = [&](const std::vector<std::uint8_t>& covered, bool cut) {
    return cut ? 1.0 : static_cast<double>(std::count(covered.begin(), covered.end(), 1)) / span;
  };
  *fit = std::min({sides, share(top, cut_top), share(bottom, cut_bottom)});
  return *fit >= kRectangleFit;
}

void Page::FindHoles() {
  // The solid flat holes inside each drawn part that span most of its
  // height: the inside of a border or the body of a fill. (The flat middle
  // of a thick stroke is a hole of a bold letter's outline too, but a thin
  // and curved one.) A closed flat part lies inside the drawn part just left
  // of its top-left run.
  hole_.assign(parts_.size(), 0);
  holes_.assign(parts_.size(), 0);
  // What each flat part holds drawn inside it (the label of a button,
  // which may fill most of it): a drawn part lies inside the part just
  // left of its top-left run. The inside of a button is solid with what it
  // holds.
  std::vector<std::int64_t> held(parts_.size(), 0);
  for (std::size_t i = 0; i < parts_.size(); ++i) {
    const Part& q = parts_[i];
    if (!q.drawn || q.pixels == 0) continue;
    const int first = part_runs_[part_runs_start_[i]];
    if (runs_[static_cast<std::size_t>(first)].x0 == 0) continue;
    const int left = runs_[static_cast<std::size_t>(first) - 1].part;
    if (!parts_[static_cast<std::size_t>(left)].drawn) held[static_cast<std::size_t>(left)] += q.pixels;
  }
  for (std::size_t i = 0; i < parts_.size(); ++i) {
    Part& p = parts_[i];
    p.around = -1;
    if (p.drawn || p.pixels == 0) continue;
    if (p.open) {
      p.around = CutAround(static_cast<int>(i));
      if (p.around < 0) continue;
    } else {
      const int first = part_runs_[part_runs_start_[i]];
      p.around = runs_[static_cast<std::size_t>(first) - 1].part;
    }
    const Part& around = parts_[static_cast<std::size_t>(p.around)];
    // A hole of its own, not of its ink's grey, and inside its box (not
    // closed below by an underline cut from it), or cut by the picture's
    // edge where the part around it is.
    const int w = grey_.width, h = grey_.height;
    const bool inside = (p.box.left > around.box.left || p.box.left == 0) &&
                        (p.box.top > around.box.top || p.box.top == 0) &&
                        (p.box.right < around.box.right || p.box.right == w) &&
                        (p.box.bottom < around.box.bottom || p.box.bottom == h);
    if (inside && !around.IsInk(p.tone)) holes_[static_cast<std::size_t>(p.around)] += p.pixels;
    const std::int64_t area = static_cast<std::int64_t>(p.box.Width()) * p.box.Height();
    // (A button's inside is far wider than high; a letter's counter is not.)
    const std::int64_t holds = p.box.Width() >= 2 * p.box.Height() ? held[i] : 0;
    if (2 * p.box.Height() >= around.box.Height() && 2 * (p.pixels + holds) >= area) {
      hole_[static_cast<std::size_t>(p.around)] += p.pixels;
    }
  }
}

// The drawn part that, with the picture's edge, closes in a flat part that
// reaches the edge (the inside of a selection or a panel running off the
// picture): the part just above its top row (or below its bottom one, or
// beside it), when the flat part lies within that part's box and reaches
// the picture's edge only where the box does; -1 for none (the flat part
// around things, which reaches past everything drawn in it).
int Page::CutAround(int flat) const {
  const Part& p = parts_[static_cast<std::size_t>(flat)];
  const int w = grey_.width, h = grey_.height;
  const std::size_t from = part_runs_start_[static_cast<std::size_t>(flat)];
  const std::size_t to = part_runs_start_[static_cast<std::size_t>(flat) + 1];
  const Run& first = runs_[static_cast<std::size_t>(part_runs_[from])];
  const Run& last = runs_[static_cast<std::size_t>(part_runs_[to - 1])];
  // The part of row y at column x.
  const auto at = [&](int x, int y) {
    const Run* r = std::upper_bound(RowBegin(y), RowEnd(y), x, [](int v, const Run& run) { return v < run.x1; });
    return r == RowEnd(y) ? -1 : r->part;
  };
  int around = -1;
  if (p.box.top > 0) {
    around = at(first.x0, p.box.top - 1);
  } else if (p.box.bottom < h) {
    around = at(last.x0, p.box.bottom);
  } else if (first.x1 < w) {
    around = at(first.x1, p.box.top);
  } else if (first.x0 > 0) {
    around = at(first.x0 - 1, p.box.top);
  }
  if (around < 0 || !parts_[static_cast<std::size_t>(around)].drawn) return -1;
  const Box& a = parts_[static_cast<std::size_t>(around)].box;
  if (!internal::Inside(p.box, a)) return -1;
  if ((p.box.left == 0 && a.left > 0) || (p.box.top == 0 && a.top > 0) || (p.box.right == w && a.right < w) ||
      (p.box.bottom == h && a.bottom < h)) {
    return -1;
  }
  return around;
}

void Page::FindTones() {
  // The flat pixels just left and right of each drawn run, but for those of
  // the part's own holes, by part; the commonest grey of each part's. A part
  // that holds every flat pixel beside it (a table's grid across the whole
  // picture, its cells the holes) stands on the grey of those.
  struct Beside {
    int part;
    bool own_hole;
    std::uint8_t grey;
    auto operator<=>(const Beside&) const = default;
  };
  std::vector<Beside> beside;
  beside.reserve(runs_.size());
  for (int y = 0; y < grey_.height; ++y) {
    const Run* begin = RowBegin(y);
    const Run* end = RowEnd(y);
    const std::uint8_t* row = grey_.pix + static_cast<std::size_t>(y) * grey_.bytes_per_row;
    for (const Run* r = begin; r != end; ++r) {
      const Part& p = parts_[static_cast<std::size_t>(r->part)];
      if (!p.drawn) continue;
      const auto add = [&](const Run* n, int x) {
        const Part& q = parts_[static_cast<std::size_t>(n->part)];
        if (!q.drawn) beside.push_back({r->part, q.around == r->part, row[x]});
      };
      if (r != begin) add(r - 1, r->x0 - 1);
      if (r + 1 != end) add(r + 1, r->x1);
    }
  }
  std::sort(beside.begin(), beside.end());
  // (Sorted, a part's pixels outside it come before those of its holes.)
  for (std::size_t i = 0; i < beside.size();) {
    std::size_t end = i, best = i, best_count = 0;
    while (end < beside.size() && beside[end].part == beside[i].part) {
      std::size_t same = end;
      while (same < beside.size() && beside[same] == beside[end]) ++same;
      const bool counts = beside[end].own_hole == beside[i].own_hole;
      if (counts && same - end > best_count) best_count = same - end, best = end;
      end = same;
    }
    parts_[static_cast<std::size_t>(beside[i].part)].tone = beside[best].grey;
    i = end;
  }
}

// Calls fn(y, first, last) for each row of a part with its first and last
// run in that row.
template <class Fn>
void Page::ForRows(int part, Fn&& fn) const {
  const std::size_t from = part_runs_start_[static_cast<std::size_t>(part)];
  const std::size_t to = part_runs_start_[static_cast<std::size_t>(part) + 1];
  int y = parts_[static_cast<std::size_t>(part)].box.top;
  for (std::size_t k = from; k < to;) {
    const std::size_t first = static_cast<std::size_t>(part_runs_[k]);
    while (row_start_[static_cast<std::size_t>(y) + 1] <= first) ++y;
    std::size_t last = first;
    while (k < to && static_cast<std::size_t>(part_runs_[k]) < row_start_[static_cast<std::size_t>(y) + 1]) {
      last = static_cast<std::size_t>(part_runs_[k++]);
    }
    fn(y, &runs_[first], &runs_[last]);
  }
}

// The ink of a drawn part row by row: its own pixels that are ink, and the
// flat holes of it that have the ink's grey (the middle of a thick stroke
// or bar).
Page::Shape Page::Profile(int part) const {
  const Part& p = parts_[static_cast<std::size_t>(part)];
  Shape shape;
  const int w = p.box.Width(), h = p.box.Height();
  if (w <= 0 || h <= 0 || p.Ink() == p.tone) return shape;
  using Segment = Shape::Segment;
  std::vector<Segment>& ink = shape.segments;
  // Faint ink too (a quarter of the way from the surroundings to the ink):
  // an underline a pixel thick that falls between two rows of pixels is
  // drawn in both at half strength, fainter than the letters above it.
  std::vector<Segment> faint;
  // The part's runs of each row, and whatever lies between them.
  ForRows(part, [&](int y, const Run* first, const Run* last) {
    const std::uint8_t* row = grey_.pix + static_cast<std::size_t>(y) * grey_.bytes_per_row;
    // Where the ink (and the faint ink) being walked began.
    int start = -1, faint_start = -1;
    const auto step = [&](int x, bool is_ink, bool is_faint) {
      if (is_ink && start < 0) start = x;
      if (!is_ink && start >= 0) {
        ink.push_back({y, start, x});
        start = -1;
      }
      if (is_faint && faint_start < 0) faint_start = x;
      if (!is_faint && faint_start >= 0) {
        faint.push_back({y, faint_start, x});
        faint_start = -1;
      }
    };
    for (const Run* r = first; r <= last; ++r) {
      if (r->part == part) {
        for (int x = r->x0; x < r->x1; ++x) step(x, p.IsInk(row[x]), p.IsFaint(row[x]));
        continue;
      }
      const Part& q = parts_[static_cast<std::size_t>(r->part)];
      const bool is_ink = !q.drawn && q.around == part && p.IsInk(q.tone);
      step(r->x0, is_ink, is_ink);
      step(r->x1 - 1, is_ink, is_ink);
    }
    step(last->x1, false, false);
  });
  if (ink.empty()) return shape;
  const Box box = Shape::Around(ink);
  shape.ink = box;
  const int iw = box.Width(), ih = box.Height();
  // Each row's longest run, and each column's longest run down.
  std::vector<int> row_longest(static_cast<std::size_t>(ih), 0);
  std::vector<int> col_run(static_cast<std::size_t>(iw), 0), col_longest(static_cast<std::size_t>(iw), 0);
  std::vector<int> col_last(static_cast<std::size_t>(iw), -2);  // the last row with ink
  for (const Segment& s : ink) {
    int& longest = row_longest[static_cast<std::size_t>(s.y - box.top)];
    longest = std::max(longest, s.x1 - s.x0);
    for (int x = s.x0; x < s.x1; ++x) {
      const std::size_t c = static_cast<std::size_t>(x - box.left);
      col_run[c] = col_last[c] == s.y - 1 ? col_run[c] + 1 : 1;
      col_last[c] = s.y;
      col_longest[c] = std::max(col_longest[c], col_run[c]);
    }
  }
  for (int yy = box.top; yy < box.bottom;) {
    if (row_longest[static_cast<std::size_t>(yy - box.top)] > 0) {
      ++yy;
      continue;
    }
    int end = yy;
    while (row_longest[static_cast<std::size_t>(end - box.top)] == 0) ++end;
    shape.blanks.emplace_back(yy, end);
    yy = end;
  }
  const auto spans_across = [&](int yy) {
    return row_longest[static_cast<std::size_t>(yy - box.top)] >= iw - Slack(iw);
  };
  bool all_across = true;
  for (int yy = box.top; yy < box.bottom && all_across; ++yy) all_across = spans_across(yy);
  shape.bar_across = all_across && iw >= kRuleRatio * ih;
  const bool all_down = std::all_of(col_longest.begin(), col_longest.end(), [&](int n) { return n >= ih - Slack(ih); });
  shape.bar_down = all_down && ih >= kRuleRatio * iw;
  // An underline: the lowest rows of faint ink spanning its width, with
  // more ink above them than they are thick (twice) and only a little below
  // (descenders).
  int below_from = box.bottom;  // where the columns' heights stop
  if (!shape.bar_across) {
    const Box fbox = Shape::Around(faint);
    const int fw = fbox.Width();
    std::vector<int> faint_longest(static_cast<std::size_t>(fbox.Height()), 0);
    for (const Segment& s : faint) {
      int& longest = faint_longest[static_cast<std::size_t>(s.y - fbox.top)];
      longest = std::max(longest, s.x1 - s.x0);
    }
    const auto spans = [&](int yy) { return faint_longest[static_cast<std::size_t>(yy - fbox.top)] >= fw - Slack(fw); };
    int bottom = fbox.bottom;
    while (bottom > fbox.top && !spans(bottom - 1)) --bottom;
    int top = bottom;
    while (top > fbox.top && spans(top - 1)) --top;
    const int thick = bottom - top, above = top - box.top, below = std::max(box.bottom, fbox.bottom) - bottom;
    if (thick > 0 && above >= std::max(3, 2 * thick) && below <= above / 2 && fw >= kUnderlineRatio * thick) {
      shape.under_top = top;
      shape.under_bottom = bottom;
      below_from = top;
    }
  }
  // The heights of the columns of ink, but for an underline and what lies
  // under it.
  std::vector<int> col_top(static_cast<std::size_t>(iw), -1), col_bottom(static_cast<std::size_t>(iw), -1);
  for (const Segment& s : ink) {
    if (s.y >= below_from) break;
    for (int x = s.x0; x < s.x1; ++x) {
      const std::size_t c = static_cast<std::size_t>(x - box.left);
      if (col_top[c] < 0) col_top[c] = s.y;
      col_bottom[c] = s.y + 1;
    }
  }
  for (std::size_t c = 0; c < col_top.size(); ++c) {
    if (col_top[c] >= 0) shape.columns.push_back(col_bottom[c] - col_top[c]);
  }
  shape.gapped = shape.columns.size() < col_top.size();
  // Letters touching an edge that reaches far beyond them (a band whose
  // side is its ink, an upright bar, is no such thing), or runs far between
  // them: the letters of two cells of a table's row, at either end of its
  // rule, that their feet touch.
  const double beyond = kEdgeBeyond * std::max(ih, kEdgeInk);
  int clear = 0, widest_clear = 0;
  for (const int top : col_top) {
    clear = top < 0 ? clear + 1 : 0;
    widest_clear = std::max(widest_clear, clear);
  }
  shape.beyond = box.left - p.box.left >= beyond || p.box.right - box.right >= beyond || widest_clear >= beyond;
  if (2 * iw >= ih && !shape.bar_across && shape.beyond) FindEdge(part, shape);
  return shape;
}

// The rows below a part's ink (or else above it) that its own pixels span,
// all but a few, without a pixel of ink: no more of them than a third of
// the ink's height.
void Page::FindEdge(int part, Shape& shape) const {
  const Part& p = parts_[static_cast<std::size_t>(part)];
  const int w = p.box.Width();
  std::vector<int> drawn(static_cast<std::size_t>(p.box.Height()), 0);
  std::vector<std::pair<int, int>> reach(drawn.size(), {p.box.right, p.box.left});  // of each row's pixels
  ForRows(part, [&](int y, const Run* first, const Run* last) {
    const std::size_t k = static_cast<std::size_t>(y - p.box.top);
    for (const Run* r = first; r <= last; ++r) {
      if (r->part != part) continue;
      drawn[k] += r->x1 - r->x0;
      reach[k] = {std::min(reach[k].first, r->x0), std::max(reach[k].second, r->x1)};
    }
  });
  std::vector<std::uint8_t> inked(drawn.size(), 0);
  for (const Shape::Segment& s : shape.segments) inked[static_cast<std::size_t>(s.y - p.box.top)] = 1;
  const auto across = [&](int y) {
    const std::size_t k = static_cast<std::size_t>(y - p.box.top);
    return inked[k] == 0 && drawn[k] >= w - Slack(w);
  };
  // The part reaches no further than the ink's rim on the other side, nor
  // beyond the edge: no outline round the ink (a band's, with its sides).
  const auto rim = [](int rows) { return rows <= kEdgeRim; };
  int bottom = p.box.bottom;
  while (bottom > shape.ink.bottom && !across(bottom - 1)) --bottom;
  int top = bottom;
  while (top > shape.ink.bottom && across(top - 1)) --top;
  bool apart = top < bottom && rim(shape.ink.top - p.box.top) && rim(p.box.bottom - bottom);
  if (!apart) {
    top = p.box.top;
    while (top < shape.ink.top && !across(top)) ++top;
    bottom = top;
    while (bottom < shape.ink.top && across(bottom)) ++bottom;
    apart = top < bottom && rim(p.box.bottom - shape.ink.bottom) && rim(top - p.box.top);
  }
  // Nor does any row off the edge's own rim reach beyond the ink's (the
  // side of a band).
  for (int y = p.box.top; y < p.box.bottom && apart; ++y) {
    const auto& [left, right] = reach[static_cast<std::size_t>(y - p.box.top)];
    apart = (y >= top - kEdgeRim && y < bottom + kEdgeRim) || left > right ||
            (rim(shape.ink.left - left) && rim(right - shape.ink.right));
  }
  if (apart && bottom - top <= std::max(1, shape.ink.Height() / 3)) {
    shape.edge_top = top;
    shape.edge_bottom = bottom;
  }
}

void Page::ClassifyParts(int workers) {
  FindHoles();
  FindTones();
  FindHoles();  // again: which holes have the ink's grey needs the tones
  std::vector<int> drawn;
  std::vector<int> index_of(parts_.size(), -1);  // into drawn
  for (std::size_t i = 0; i < parts_.size(); ++i) {
    if (!parts_[i].drawn) continue;
    index_of[i] = static_cast<int>(drawn.size());
    drawn.push_back(static_cast<int>(i));
  }
  // Parts are profiled on several threads, each writing its own shape.
  std::vector<Shape> shapes(drawn.size());
  ForEachIndex(drawn.size(), workers, [&](std::size_t k) { shapes[k] = Profile(drawn[k]); });

  // Outlines first: they need no letter height, but for fills. The largest
  // hole of each drawn part tells a border (a grey of its own around an
  // inside of another) from the edge of a fill (the inside is the ink).
  const std::vector<int> largest_hole = LargestHoles();
  enum class Outline : std::uint8_t { kNone, kBorder, kFill };
  std::vector<Outline> outline(drawn.size(), Outline::kNone);
  for (std::size_t k = 0; k < drawn.size(); ++k) {
    const std::size_t i = static_cast<std::size_t>(drawn[k]);
    const Part& p = parts_[i];
    if (!Outlined(drawn[k])) continue;
    const Part& inside = parts_[static_cast<std::size_t>(largest_hole[i])];
    const bool fill = p.IsInk(inside.tone);
    // What a border holds is mostly of other greys than its own; a bold
    // letter's counter is a small part of it, the flat middles of its
    // strokes the rest.
    if (!fill && holes_[i] < kFrameHole * p.box.Width() * p.box.Height()) continue;
    outline[k] = fill ? Outline::kFill : Outline::kBorder;
  }
  // A border thicker than the 3×3 test has a flat middle, so it is two
  // outlines: the inner edge, around the inside, and the outer one, around
  // a thin flat ring that holds the inner edge. The outer is a border too.
  for (std::size_t k = 0; k < drawn.size(); ++k) {
    if (outline[k] == Outline::kNone) continue;
    const int first = part_runs_[part_runs_start_[static_cast<std::size_t>(drawn[k])]];
    if (runs_[static_cast<std::size_t>(first)].x0 == 0) continue;
    const Part& middle = parts_[static_cast<std::size_t>(runs_[static_cast<std::size_t>(first) - 1].part)];
    const std::int64_t area = static_cast<std::int64_t>(middle.box.Width()) * middle.box.Height();
    if (middle.drawn || middle.open || middle.around < 0 || 2 * middle.pixels >= area) continue;
    // A ring about as thick on either side, over a third of what it holds
    // or round outside (a border is a rectangle inside and out), is the
    // stroke of a bold letter around its counter (an O, a D; the counters
    // of a geometric face are wide), not a border: neither of its edges is
    // one. (A selected segment inside its control lies to one side of it.)
    const Box& inner = parts_[static_cast<std::size_t>(drawn[k])].box;
    const Box& around = parts_[static_cast<std::size_t>(middle.around)].box;
    const auto even = [](int a, int b) { return 3 * std::abs(a - b) <= std::max(6, a + b); };
    const bool ring = even(inner.left - around.left, around.right - inner.right) &&
                      even(inner.top - around.top, around.bottom - inner.bottom);
    if (ring && 3 * std::max(around.Width() - inner.Width(), around.Height() - inner.Height()) >
                    2 * std::min(inner.Width(), inner.Height())) {
      outline[k] = Outline::kNone;
      continue;
    }
    Outline& outer = outline[static_cast<std::size_t>(index_of[static_cast<std::size_t>(middle.around)])];
    double fit = 0;
    const bool rectangle = outer != Outline::kNone || RectangularOutline(middle.around, &fit);
    if (ring && !rectangle) {
      outline[k] = Outline::kNone;
      continue;
    }
    if (outer == Outline::kNone && rectangle) outer = Outline::kBorder;
  }

  std::vector<std::uint8_t> outlined(drawn.size());
  for (std::size_t k = 0; k < drawn.size(); ++k) outlined[k] = outline[k] != Outline::kNone;
  letter_height_ = MeasureLetters(drawn, shapes, outlined);
  const int letter = std::max(letter_height_, 4);

  // What the lines need of a part's ink, kept from its profile.
  const auto keep = [](Part& p, const Shape& sh) {
    p.glyphs = sh.gapped ? 2 : 1;
    p.inked = sh.Inked();
    p.ink = sh.ink;
    p.filled = sh.Filled();
  };
  std::vector<Cut> cuts;
  for (std::size_t k = 0; k < drawn.size(); ++k) {
    Part& p = parts_[static_cast<std::size_t>(drawn[k])];
    const Shape& sh = shapes[k];
    // (The heavy round letter of a heading in large bold type, the flat
    // middles of its strokes an inside of its ink's grey, is no fill
    // among the letters of its word.)
    if (outline[k] == Outline::kBorder ||
        (outline[k] == Outline::kFill && std::min(p.box.Width(), p.box.Height()) >= kFillLetters * letter &&
         !InLine(drawn[k], kInLineTaller))) {
      p.kind = Kind::kFrame;
      // Letters that touch a border from inside (at one pixel per point
      // the feet of a p or y reach the bottom of a small button) belong to
      // the part too: its ring is cut from them.
      Cut ring{drawn[k], Kind::kFrame, {}, RingThickness(drawn[k], outline[k] == Outline::kBorder)};
      if (RingHolds(ring) > 2 * ring.ring * ring.ring) cuts.push_back(ring);
      continue;
    }
    p.kind = KindOf(drawn[k], sh, letter);
    keep(p, sh);
    const int length = static_cast<int>(kLineLetters * letter);
    if (p.kind == Kind::kText && std::max(sh.ink.Width(), sh.ink.Height()) >= 2 * length &&
        LineShareAboveUnderline(sh, length) >= kGridWork) {
      // Letters that a comma or a descender joins to a long rule, or to the
      // edge of a fill as dark as they are (a table's rule under a row, a
      // selected row's top edge just below it): mostly line work, but for an
      // underline, which gives them up as a grid does.
      cuts.push_back({drawn[k], Kind::kFrame, {}, 0, length});
    } else if (p.kind == Kind::kText && sh.under_top >= 0 && sh.ink.Width() >= kUnderlineLetters * letter) {
      cuts.push_back({.part = drawn[k],
                      .kind = Kind::kRule,
                      .band = Box{sh.ink.left, sh.under_top, sh.ink.right, sh.under_bottom},
                      .underline = true});
    } else if (p.kind == Kind::kText && sh.edge_top >= 0) {
      cuts.push_back({drawn[k], Kind::kRule, Box{p.box.left, sh.edge_top, p.box.right, sh.edge_bottom}, 0});
    } else if (p.kind == Kind::kText && sh.beyond && LineWorkShare(drawn[k], length) >= kFaintGridWork) {
      // Letters joined to the faint rules and edges of fills around them,
      // too faint to be their ink (a table's striped rows, the rules
      // between them two rows under the letters' feet).
      cuts.push_back({drawn[k], Kind::kFrame, {}, 0, length});
    } else if (p.kind == Kind::kText) {
      if (Cut blank = LinesApart(drawn[k], sh, letter); !blank.blanks.empty()) cuts.push_back(std::move(blank));
    }
    if (p.kind == Kind::kPicture || p.kind == Kind::kFrame) {
      if (HoldsGrid(drawn[k], sh, length)) cuts.push_back({drawn[k], p.kind, {}, 0, length});
    }
  }
  if (cuts.empty()) return;
  // What was cut off keeps the kind it was cut as; what is left falls apart
  // into pieces, each of which is what its ink says.
  const auto cut = [&](const std::vector<Cut>& these) {
    const std::size_t before = parts_.size();
    CutParts(these);
    std::vector<int> pieces;
    for (const Cut& c : these) pieces.push_back(c.part);
    for (std::size_t i = before + these.size(); i < parts_.size(); ++i) pieces.push_back(static_cast<int>(i));
    std::vector<Shape> piece_shapes(pieces.size());
    ForEachIndex(pieces.size(), workers, [&](std::size_t k) { piece_shapes[k] = Profile(pieces[k]); });
    for (std::size_t k = 0; k < pieces.size(); ++k) {
      Part& p = parts_[static_cast<std::size_t>(pieces[k])];
      p.kind = Outlined(pieces[k]) ? Kind::kFrame : KindOf(pieces[k], piece_shapes[k], letter);
      keep(p, piece_shapes[k]);
    }
    return before;
  };
  const std::size_t rings = cut(cuts);
  // A ring keeps what touches it on two opposite sides: in a window's
  // frame, the rules of a table inside it, and with them the letters whose
  // descenders come within a pixel or two of a rule. A ring that holds
  // line work so gives the letters up as a grid does, its lines read
  // against the ground inside it (its own tone is what lies outside).
  std::vector<Cut> grids;
  std::vector<int> inside;
  for (std::size_t c = 0; c < cuts.size(); ++c) {
    if (cuts[c].ring == 0) continue;
    const int ring = static_cast<int>(rings + c);
    if (RingHolds({ring, Kind::kFrame, {}, cuts[c].ring}) <= 2 * cuts[c].ring * cuts[c].ring) continue;
    if (inside.empty()) inside = LargestHoles();
    const int hole = inside[static_cast<std::size_t>(ring)];
    if (hole < 0) continue;
    Part& p = parts_[static_cast<std::size_t>(ring)];
    const std::uint8_t outside = p.tone;
    p.tone = parts_[static_cast<std::size_t>(hole)].tone;
    if (const int length = static_cast<int>(kLineLetters * letter); HoldsGrid(ring, Profile(ring), length)) {
      grids.push_back({ring, Kind::kFrame, {}, 0, length});
    } else {
      p.tone = outside;
    }
  }
  if (!grids.empty()) cut(grids);
}

// The largest flat hole of each part, or -1.
std::vector<int> Page::LargestHoles() const {
  std::vector<int> largest(parts_.size(), -1);
  for (std::size_t j = 0; j < parts_.size(); ++j) {
    const Part& q = parts_[j];
    if (q.drawn || q.around < 0) continue;
    int& best = largest[static_cast<std::size_t>(q.around)];
    if (best < 0 || q.pixels > parts_[static_cast<std::size_t>(best)].pixels) best = static_cast<int>(j);
  }
  return largest;
}

// LineShare of a shape's ink, its underline (if any) left out.
double Page::LineShareAboveUnderline(const Shape& shape, int length) {
  if (shape.under_top < 0) return LineShare(shape, length);
  Shape above;
  for (const Shape::Segment& s : shape.segments) {
    if (s.y < shape.under_top || s.y >= shape.under_bottom) above.segments.push_back(s);
  }
  if (above.segments.empty()) return 0;
  above.ink = Shape::Around(above.segments);
  return LineShare(above, length);
}

// Whether a part is mostly line work, in its ink or in its light ink, with
// something else touching it.
bool Page::HoldsGrid(int part, const Shape& shape, int length) const {
  double share = LineShare(shape, length);
  // Rules much lighter than the letters joined to them (a table's grid
  // whose letters' descenders come within a pixel or two of a rule) are
  // its light ink, beside the letters' ink.
  if (share < kGridWork) share = LineShare(LightProfile(part), length);
  // Rules so faint beside dark letters that they are not even its light
  // ink (a table's grid a few tens of grey levels off a white ground, the
  // letters black) are still lines of pixels off its tone.
  if (share < kGridWork) share = LineWorkShare(part, length);
  return share >= kGridWork && share < 1;
}

// The blank bands of a text part that part lines of text: those with ink
// on either side (up to the next band) at least kLineApartLetters of a
// letter high, neither less than half the other. None when there are none.
Page::Cut Page::LinesApart(int part, const Shape& sh, int letter) const {
  Cut cut{part, Kind::kFlat, {}, 0};
  // The heights of ink between the bands, from the top.
  std::vector<int> heights;
  int top = sh.ink.top;
  for (const auto& [from, to] : sh.blanks) {
    heights.push_back(from - top);
    top = to;
  }
  heights.push_back(sh.ink.bottom - top);
  const auto line = [&](int a, int b) {
    return std::min(a, b) >= kLineApartLetters * letter && 2 * std::min(a, b) >= std::max(a, b);
  };
  for (std::size_t k = 0; k < sh.blanks.size(); ++k) {
    if (!line(heights[k], heights[k + 1])) continue;
    const Box band{parts_[static_cast<std::size_t>(part)].box.left, sh.blanks[k].first,
                   parts_[static_cast<std::size_t>(part)].box.right, sh.blanks[k].second};
    cut.band = cut.blanks.empty() ? band : internal::Union(cut.band, band);
    cut.blanks.push_back(sh.blanks[k]);
  }
  return cut;
}

// The page's letter height: the middle height of the columns of ink of the
// parts that may be letters. Letters are the commonest drawn parts of a
// page, but they need not hold the most columns: the long edges of a
// selection, a fill or a bar of tabs may hold more than the letters of a
// sparse page do. So outlines, bars, shapes cut by the picture's edge and
// parts far taller than most count for nothing, and a part counts at most
// as many columns as a couple of letters of its height would have.
int Page::MeasureLetters(const std::vector<int>& drawn, const std::vector<Shape>& shapes,
                         const std::vector<std::uint8_t>& outlined) const {
  std::vector<std::size_t> letters;
  std::vector<int> tall;
  for (std::size_t k = 0; k < drawn.size(); ++k) {
    const Part& p = parts_[static_cast<std::size_t>(drawn[k])];
    const Shape& sh = shapes[k];
    if (outlined[k] || p.open || sh.bar_across || sh.bar_down || sh.ink.Height() < 3 || sh.columns.empty()) continue;
    letters.push_back(k);
    tall.push_back(sh.ink.Height());
  }
  if (letters.empty()) return 0;
  const auto middle = tall.begin() + static_cast<std::ptrdiff_t>(tall.size() / 2);
  std::nth_element(tall.begin(), middle, tall.end());
  const int tallest = kLetterSpread * *middle;
  std::vector<double> heights;
  double columns = 0;
  for (std::size_t k : letters) {
    const Shape& sh = shapes[k];
    if (sh.ink.Height() > tallest) continue;
    const double weight = std::min(1.0, (2.0 * sh.ink.Height() + 2) / static_cast<double>(sh.columns.size()));
    for (int c : sh.columns) {
      if (kLetterStroke * c < sh.ink.Height()) continue;
      if (static_cast<std::size_t>(c) >= heights.size()) heights.resize(static_cast<std::size_t>(c) + 1, 0);
      heights[static_cast<std::size_t>(c)] += weight;
      columns += weight;
    }
  }
  double seen = 0;
  for (std::size_t c = 0; c < heights.size(); ++c) {
    seen += heights[c];
    if (2 * seen >= columns) return static_cast<int>(c);
  }
  return 0;
}

// Whether a drawn part is an outline: at least 8 pixels across, a
// rectangle, its solid holes a large share of its box.
bool Page::Outlined(int part) const {
  const Part& p = parts_[static_cast<std::size_t>(part)];
  const int w = p.box.Width(), h = p.box.Height();
  double fit = 0;
  return std::min(w, h) >= 8 && hole_[static_cast<std::size_t>(part)] >= kFrameHole * w * h &&
         RectangularOutline(part, &fit);
}

// The runs of a part's light ink, row by row, as a shape's ink (the rest of
// the shape left unmeasured): its pixels a quarter of the way from the
// surroundings to the ink, but not half of it.
Page::Shape Page::LightProfile(int part) const {
  const Part& p = parts_[static_cast<std::size_t>(part)];
  Shape shape;
  if (p.Ink() == p.tone) return shape;
  ForRows(part, [&](int y, const Run* first, const Run* last) {
    const std::uint8_t* row = grey_.pix + static_cast<std::size_t>(y) * grey_.bytes_per_row;
    for (const Run* r = first; r <= last; ++r) {
      if (r->part != part) continue;
      int start = -1;
      for (int x = r->x0; x <= r->x1; ++x) {
        const bool light = x < r->x1 && p.IsFaint(row[x]) && !p.IsInk(row[x]);
        if (light && start < 0) start = x;
        if (!light && start >= 0) {
          shape.segments.push_back({y, start, x});
          start = -1;
        }
      }
    }
  });
  if (shape.segments.empty()) return shape;
  shape.ink = Shape::Around(shape.segments);
  return shape;
}

// What a drawn part that is no outline is, by its ink: a rule, a picture,
// line work (a frame that closes no rectangle) or text.
Kind Page::KindOf(int part, const Shape& sh, int letter) const {
  const Part& p = parts_[static_cast<std::size_t>(part)];
  const int iw = sh.ink.Width(), ih = sh.ink.Height();
  if (sh.bar_across && iw >= kRuleLetters * letter) return Kind::kRule;
  // What is drawn only as a faint edge is no text (no text is so faint): a
  // bar as long as a letter is tall is a rule (a separator between status
  // items, the rule between a table's cells), anything else the edge of a
  // faint shape (the round end of a capsule, of a selected segment).
  const bool faint = std::abs(p.Ink() - p.tone) <= internal::kFlatTolerance;
  if (faint && (sh.bar_across || sh.bar_down) && std::max(iw, ih) >= letter && !InLine(part, kInLineHigh)) {
    return Kind::kRule;
  }
  if (faint) return Kind::kFrame;
  const bool pale = std::abs(p.Ink() - p.tone) <= kPaleTolerance;
  if (pale && sh.bar_down && ih >= letter && !InLine(part, kInLineHigh) && Clear(p.box, ih / 2)) {
    return Kind::kRule;
  }
  // An upright bar or a glyph of straight strokes standing among letters of
  // about its size (an l or a T in its word, in type much larger than the
  // page's) is a letter, whatever the page's letters are.
  if (sh.bar_down &&
      (ih >= kUprightLetters * letter ||
       (ih >= kSeparatorLetters * letter && Clear(p.box, ih >= kTallSeparator * letter ? ih / 3 : ih / 2))) &&
      !InLine(part, kInLineHigh)) {
    return Kind::kRule;
  }
  if (p.box.Height() > kPictureLetters * std::max(letter, 8)) return Kind::kPicture;
  // Line work: the edges and rules of a bar of tabs or of a table that
  // closes no rectangle (a side too faint to be drawn), long lines all.
  const int length = static_cast<int>(kLineLetters * letter);
  if (std::max(iw, ih) >= 2 * length && LineShare(sh, length) >= kLineWork && !InLine(part, kInLineHigh)) {
    return Kind::kFrame;
  }
  return Kind::kText;
}

// Whether a glyph stands in a line of text: it is no wider than a letter,
// and no farther from it than the letters of a word stand apart, another
// part in its rows of about its height (not much smaller: the text of a
// table's cell beside a rule is far lower than the rule; at most `tallest`
// twentieths of it) that is no outline.
bool Page::InLine(int part, int tallest) const {
  const Box& b = parts_[static_cast<std::size_t>(part)].box;
  const int h = b.Height();
  if (2 * b.Width() > 3 * h) return false;
  const int room = std::max(2, h / 4);
  for (int y = b.top; y < b.bottom; ++y) {
    const Run* r = std::upper_bound(RowBegin(y), RowEnd(y), b.left - room, [](int x, const Run& run) { return x < run.x1; });
    for (; r != RowEnd(y) && r->x0 < b.right + room; ++r) {
      const Part& q = parts_[static_cast<std::size_t>(r->part)];
      if (!q.drawn || r->part == part || (r->x1 > b.left && r->x0 < b.right)) continue;
      const int qh = q.box.Height();
      if (20 * qh < kInLineLow * h || 20 * qh > tallest * h) continue;
      if (2 * Overlap(q.box.top, q.box.bottom, b.top, b.bottom) < qh || Outlined(r->part)) continue;
      return true;
    }
  }
  return false;
}

// The share of a part's ink that lies on straight runs across or down at
// least `length` long (letters are made of shorter strokes).
double Page::LineShare(const Shape& shape, int length) {
  const Box& box = shape.ink;
  // The runs down each column, [top, bottom).
  std::vector<std::vector<std::pair<int, int>>> down(static_cast<std::size_t>(std::max(0, box.Width())));
  for (const Shape::Segment& s : shape.segments) {
    for (int x = s.x0; x < s.x1; ++x) {
      auto& runs = down[static_cast<std::size_t>(x - box.left)];
      if (!runs.empty() && runs.back().second == s.y) {
        runs.back().second = s.y + 1;
      } else {
        runs.emplace_back(s.y, s.y + 1);
      }
    }
  }
  std::int64_t total = 0, on_lines = 0;
  for (const Shape::Segment& s : shape.segments) {
    total += s.x1 - s.x0;
    if (s.x1 - s.x0 >= length) {
      on_lines += s.x1 - s.x0;
      continue;
    }
    for (int x = s.x0; x < s.x1; ++x) {
      for (const auto& [y0, y1] : down[static_cast<std::size_t>(x - box.left)]) {
        if (s.y >= y0 && s.y < y1) {
          on_lines += y1 - y0 >= length;
          break;
        }
      }
    }
  }
  return total > 0 ? static_cast<double>(on_lines) / static_cast<double>(total) : 0;
}

// How thick a frame's ring is: the middle width of the outermost runs of its
// rows, left and right, and a pixel more (where it turns a corner, a ring
// is thicker across a row or a column than across itself). Most rows of a
// capsule cross its round ends, where the ring runs nearly along them: a
// border's ring is measured across the rows of the middle half of its
// height, where its sides stand most upright, where those tell a thinner
// one. (A fill's edge is no ring drawn round it: its rows all tell.)
int Page::RingThickness(int part, bool border) const {
  const Box& box = parts_[static_cast<std::size_t>(part)].box;
  const int from = box.top + box.Height() / 4, to = box.bottom - box.Height() / 4;
  std::vector<int> widths, middle;
  ForRows(part, [&](int y, const Run* first, const Run* last) {
    for (const int w : {first->x1 - first->x0, last->x1 - last->x0}) {
      widths.push_back(w);
      if (border && y >= from && y < to) middle.push_back(w);
    }
  });
  if (widths.empty()) return 1;
  int thickness = internal::Middle(widths);
  thickness = std::min(thickness, internal::Middle(middle, thickness));
  return std::max(1, thickness) + 1;
}

// Where each row and each column of a part begins and ends.
Page::Ends Page::EndsOf(int part) const {
  const Box& box = parts_[static_cast<std::size_t>(part)].box;
  Ends e;
  e.top = box.top;
  e.left = box.left;
  e.rows.assign(static_cast<std::size_t>(box.Height()), {box.right, box.left});
  e.columns.assign(static_cast<std::size_t>(box.Width()), {box.bottom, box.top});
  ForRows(part, [&](int y, const Run* first, const Run* last) {
    e.rows[static_cast<std::size_t>(y - box.top)] = {first->x0, last->x1};
    for (const Run* r = first; r <= last; ++r) {
      if (r->part != part) continue;
      for (int x = r->x0; x < r->x1; ++x) {
        auto& [top, bottom] = e.columns[static_cast<std::size_t>(x - box.left)];
        top = std::min(top, y);
        bottom = std::max(bottom, y + 1);
      }
    }
  });
  return e;
}

bool Page::Ends::OnRing(int x, int y, int ring) const {
  const auto [x0, x1] = rows[static_cast<std::size_t>(y - top)];
  const auto [y0, y1] = columns[static_cast<std::size_t>(x - left)];
  return x < x0 + ring || x >= x1 - ring || y < y0 + ring || y >= y1 - ring;
}

// How many pixels of a frame lie off its ring: farther than the ring's
// thickness from where their row and their column of it begin and end.
std::int64_t Page::RingHolds(const Cut& ring) const {
  const Ends ends = EndsOf(ring.part);
  std::int64_t off = 0;
  ForRows(ring.part, [&](int y, const Run* first, const Run* last) {
    for (const Run* r = first; r <= last; ++r) {
      if (r->part != ring.part) continue;
      for (int x = r->x0; x < r->x1; ++x) off += !ends.OnRing(x, y, ring.ring);
    }
  });
  return off;
}

// Which pixels of a part's box lie on or beside (its drawn band around
// them) a straight line of it, across or down, at least `length` long: a
// run of pixels off its surroundings' grey that changes little from one to
// the next (a rule is even; a row through letters turns from their ink to
// the ground between them at every letter, whatever ink they share). Row by
// row.
std::vector<std::uint8_t> Page::LongRuns(int part, int length) const {
  const Part& p = parts_[static_cast<std::size_t>(part)];
  const Box& box = p.box;
  const std::size_t w = static_cast<std::size_t>(box.Width());
  const std::size_t h = static_cast<std::size_t>(box.Height());
  std::vector<std::int16_t> grey(w * h, -1);  // -1 off the part
  ForRows(part, [&](int y, const Run* first, const Run* last) {
    const std::uint8_t* row = grey_.pix + static_cast<std::size_t>(y) * grey_.bytes_per_row;
    for (const Run* r = first; r <= last; ++r) {
      if (r->part != part) continue;
      // A run between two stretches of one hole of the part, of a grey of
      // its own rather than of the part's ink (the fill of a table's row
      // that letters stand on), is off that grey or not: the halos of the
      // letters are off the part's tone, not off their own ground. (The
      // edge of a fill is no such run: the fill lies on one side of it.)
      int tone = p.tone;
      if (r > first && r < last && (r - 1)->part == (r + 1)->part) {
        const Part& hole = parts_[static_cast<std::size_t>((r - 1)->part)];
        if (!hole.drawn && hole.around == part && !p.IsInk(hole.tone)) tone = hole.tone;
      }
      for (int x = r->x0; x < r->x1; ++x) {
        if (std::abs(row[x] - tone) >= kLineOff) {
          grey[static_cast<std::size_t>(y - box.top) * w + static_cast<std::size_t>(x - box.left)] = row[x];
        }
      }
    }
  });
  std::vector<std::uint8_t> on(w * h, 0);
  // Marks the even runs at least `length` long along n pixels `stride`
  // apart from `at` on.
  const auto mark = [&](std::size_t at, std::size_t stride, std::size_t n) {
    for (std::size_t i = 0; i < n;) {
      if (grey[at + i * stride] < 0) {
        ++i;
        continue;
      }
      std::size_t end = i + 1;
      while (end < n && grey[at + end * stride] >= 0 &&
             std::abs(grey[at + end * stride] - grey[at + (end - 1) * stride]) <= kLineStep) {
        ++end;
      }
      if (end - i >= static_cast<std::size_t>(length)) {
        for (std::size_t k = i; k < end; ++k) on[at + k * stride] = 1;
      }
      i = end;
    }
  };
  for (std::size_t y = 0; y < h; ++y) mark(y * w, 1, w);
  for (std::size_t x = 0; x < w; ++x) mark(x, w, h);
  std::vector<std::uint8_t> out(w * h, 0);
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      if (!on[y * w + x]) continue;
      for (std::size_t yy = y > 0 ? y - 1 : 0; yy < std::min(h, y + 2); ++yy) {
        for (std::size_t xx = x > 0 ? x - 1 : 0; xx < std::min(w, x + 2); ++xx) out[yy * w + xx] = 1;
      }
    }
  }
  return out;
}

// The share of a part's pixels on or beside its long straight runs.
double Page::LineWorkShare(int part, int length) const {
  const std::vector<std::uint8_t> on = LongRuns(part, length);
  const Box& box = parts_[static_cast<std::size_t>(part)].box;
  std::int64_t all = 0, lines = 0;
  ForRows(part, [&](int y, const Run* first, const Run* last) {
    for (const Run* r = first; r <= last; ++r) {
      if (r->part != part) continue;
      all += r->x1 - r->x0;
      const std::size_t row = static_cast<std::size_t>(y - box.top) * static_cast<std::size_t>(box.Width());
      for (int x = r->x0; x < r->x1; ++x) lines += on[row + static_cast<std::size_t>(x - box.left)];
    }
  });
  return all > 0 ? static_cast<double>(lines) / static_cast<double>(all) : 0;
}

// Each cut part gives up a piece of the cut's kind: an underline its rows,
// and the two rows on either side, its faint edges, but for the ink in them
// (the feet of letters standing on it); a blank band its rows; a ring
// whatever lies within its thickness of where its row or its column begins
// or ends; line work its long straight runs across and down. What is left
// of each part falls apart into the pieces that still touch
// (letters, words, the tails of letters reaching through the underline):
// the first keeps the part's number, the others are new parts after the
// cut pieces, which are numbered in the cuts' order.
void Page::CutParts(const std::vector<Cut>& cuts) {
  std::vector<int> cut_of(parts_.size(), -1);  // index into cuts
  std::vector<Ends> ends(cuts.size());  // of the rings
  std::vector<std::vector<std::uint8_t>> lines(cuts.size());  // of the line work: its long runs
  // The columns of each underline where a letter reaches through it (a g
  // or y, with ink just above and just below it): the letter keeps them.
  std::vector<std::vector<std::uint8_t>> crossing(cuts.size());
  std::vector<std::vector<int>> underline_strength(cuts.size());  // by row, from two above the underline
  // Which of those rows are the faint feet of letters that stand right on
  // the underline, none of its edge.
  std::vector<std::vector<std::uint8_t>> feet_rows(cuts.size());
  const int first_piece = static_cast<int>(parts_.size());
  for (std::size_t c = 0; c < cuts.size(); ++c) {
    cut_of[static_cast<std::size_t>(cuts[c].part)] = static_cast<int>(c);
    Part piece = parts_[static_cast<std::size_t>(cuts[c].part)];
    piece.kind = cuts[c].kind;
    parts_.push_back(piece);
    if (cuts[c].ring > 0) {
      ends[c] = EndsOf(cuts[c].part);
      continue;
    }
    if (cuts[c].lines > 0) {
      lines[c] = LongRuns(cuts[c].part, cuts[c].lines);
      continue;
    }
    if (!cuts[c].blanks.empty()) continue;
    const Box& band = cuts[c].band;
    const Part& p = parts_[static_cast<std::size_t>(cuts[c].part)];
    const auto ink_in = [&](int x, int y0, int y1) {
      for (int y = std::max(y0, p.box.top); y < std::min(y1, p.box.bottom); ++y) {
        if (p.IsInk(grey_.At(x, y))) return true;
      }
      return false;
    };
    crossing[c].assign(static_cast<std::size_t>(band.Width()), 0);
    for (int x = band.left; x < band.right; ++x) {
      crossing[c][static_cast<std::size_t>(x - band.left)] =
          ink_in(x, band.top - 2, band.top) && ink_in(x, band.bottom, band.bottom + 2);
    }
    // How far from the surroundings the underline's own pixels are, row by
    // row, and those of its faint edges, two rows on either side: a pixel
    // of a row much stronger than that is a letter's (the foot of a g
    // standing on an underline that falls between two rows of pixels, each
    // drawn at half strength; the faint last row of letters that stand
    // right on the underline's edge).
    for (int y = band.top - 2; y < band.bottom + 2; ++y) {
      std::vector<int> strength;
      for (int x = band.left; x < band.right && y >= 0 && y < grey_.height; ++x) {
        strength.push_back(std::abs(grey_.At(x, y) - p.tone));
      }
      underline_strength[c].push_back(internal::Middle(strength));
    }
    // Letters that stand right on an underline (at one pixel per point,
    // one drawn just under their feet) end in two faint rows, which are
    // theirs where the underline's own faint edge does not reach them:
    // between the letters (the columns where they hold no faint ink higher
    // up), the row touching the underline, and the one beyond it, stay
    // within an eighth of the contrast of the surroundings, while the
    // touching row shows as much in a third of its columns at least.
    feet_rows[c].assign(static_cast<std::size_t>(band.Height() + 4), 0);
    if (!cuts[c].underline) continue;
    const int contrast = std::abs(p.Ink() - p.tone);
    const bool above = p.ink.top + p.ink.bottom < band.top + band.bottom;  // the letters
    const int touching = above ? band.top - 1 : band.bottom, next = above ? touching - 1 : touching + 1;
    const int from = above ? p.ink.top : next + 1, to = above ? next : p.ink.bottom;
    if (touching < 0 || touching >= grey_.height) continue;
    const auto strength = [&](int x, int y) { return y >= 0 && y < grey_.height ? std::abs(grey_.At(x, y) - p.tone) : 0; };
    std::vector<int> gaps;
    for (int x = band.left; x < band.right; ++x) {
      bool blank = true;
      for (int y = std::max(0, from); y < std::min(to, grey_.height) && blank; ++y) blank = !p.IsFaint(grey_.At(x, y));
      if (blank) gaps.push_back(x);
    }
    int feet = 0;
    for (int x = band.left; x < band.right; ++x) feet += 8 * strength(x, touching) >= contrast;
    const auto clear = [&](int y) {  // between the letters
      std::vector<int> between;
      for (const int x : gaps) between.push_back(strength(x, y));
      return 8 * internal::Middle(between) < contrast;
    };
    if (gaps.size() < 3 || 3 * feet < band.Width() || !clear(touching)) continue;
    feet_rows[c][static_cast<std::size_t>(touching - band.top + 2)] = 1;
    feet_rows[c][static_cast<std::size_t>(next - band.top + 2)] = clear(next) ? 1 : 0;
  }
  // The runs afresh, those of the cut parts split.
  std::vector<Run> runs;
  runs.reserve(runs_.size() + cuts.size() * 64);
  std::vector<std::size_t> row_start(1, 0);
  row_start.reserve(row_start_.size());
  for (int y = 0; y < grey_.height; ++y) {
    const std::uint8_t* row = grey_.pix + static_cast<std::size_t>(y) * grey_.bytes_per_row;
    for (const Run* r = RowBegin(y); r != RowEnd(y); ++r) {
      const int c = cut_of[static_cast<std::size_t>(r->part)];
      if (c < 0) {
        runs.push_back(*r);
        continue;
      }
      const Cut& cut = cuts[static_cast<std::size_t>(c)];
      const Part& p = parts_[static_cast<std::size_t>(r->part)];
      const int piece = first_piece + c;
      // Whether pixel x of the row goes with the piece.
      const auto off = [&](int x) {
        if (cut.ring > 0) return ends[static_cast<std::size_t>(c)].OnRing(x, y, cut.ring);
        if (cut.lines > 0) {
          return lines[static_cast<std::size_t>(c)][static_cast<std::size_t>(y - p.box.top) *
                                                         static_cast<std::size_t>(p.box.Width()) +
                                                     static_cast<std::size_t>(x - p.box.left)] != 0;
        }
        if (!cut.blanks.empty()) {
          return std::any_of(cut.blanks.begin(), cut.blanks.end(),
                             [y](const std::pair<int, int>& b) { return y >= b.first && y < b.second; });
        }
        if (x >= cut.band.left && x < cut.band.right &&
            crossing[static_cast<std::size_t>(c)][static_cast<std::size_t>(x - cut.band.left)]) {
          return false;
        }
        const int contrast = std::abs(p.Ink() - p.tone);
        const int own = underline_strength[static_cast<std::size_t>(c)][static_cast<std::size_t>(y - cut.band.top + 2)];
        const int beyond = std::abs(row[x] - p.tone) - own;
        if (y >= cut.band.top && y < cut.band.bottom) return 4 * beyond < contrast;
        // A row of letters' faint feet keeps them but for the ground between
        // them: a quarter of the contrast from it in the row touching the
        // underline, an eighth in the one beyond.
        if (feet_rows[static_cast<std::size_t>(c)][static_cast<std::size_t>(y - cut.band.top + 2)] != 0) {
          const bool touching = y == cut.band.top - 1 || y == cut.band.bottom;
          return (touching ? 4 : 8) * std::abs(row[x] - p.tone) < contrast;
        }
        // An edge keeps what is no ink, but on the letters' side what stands
        // out from it by a third of the contrast: their faint feet, or the
        // faint tops of letters under a bar's edge.
        const bool letters_side = (y < cut.band.top) == (p.ink.top + p.ink.bottom < cut.band.top + cut.band.bottom);
        return !p.IsInk(row[x]) && !(letters_side && 3 * beyond >= contrast);
      };
      if (cut.ring == 0 && cut.lines == 0 && (y < cut.band.top - 2 || y > cut.band.bottom + 1)) {
        runs.push_back(*r);
        continue;
      }
      for (int x = r->x0; x < r->x1;) {
        const bool o = off(x);
        int end = x + 1;
        while (end < r->x1 && off(end) == o) ++end;
        runs.push_back({x, end, o ? piece : r->part});
        x = end;
      }
    }
    row_start.push_back(runs.size());
  }
  runs_ = std::move(runs);
  row_start_ = std::move(row_start);
  // The pieces of what is left of each part: its runs that touch, row to
  // row (8-connected, as drawn parts are).
  for (const Cut& cut : cuts) {
    const Part p = parts_[static_cast<std::size_t>(cut.part)];
    std::vector<std::size_t> rest;
    std::vector<int> rows;
    for (int y = p.box.top; y < p.box.bottom; ++y) {
      for (std::size_t r = row_start_[static_cast<std::size_t>(y)]; r < row_start_[static_cast<std::size_t>(y) + 1]; ++r) {
        if (runs_[r].part != cut.part) continue;
        rest.push_back(r);
        rows.push_back(y);
      }
    }
    internal::UnionFind sets(rest.size());
    for (std::size_t a = 0, b = 0; a < rest.size(); ++a) {
      while (b < rest.size() && rows[b] <= rows[a]) ++b;  // the runs of the next row on
      for (std::size_t c = b; c < rest.size() && rows[c] == rows[a] + 1; ++c) {
        if (runs_[rest[c]].x0 <= runs_[rest[a]].x1 && runs_[rest[a]].x0 <= runs_[rest[c]].x1) {
          sets.Join(static_cast<int>(a), static_cast<int>(c));
        }
      }
    }
    // What touches a ring on two opposite sides (the rules parting the tabs
    // of a bar, the edge of a selected tab's fill beside them, the edge of
    // another frame the ring stands on) is line work of the frame's own
    // and stays with the ring; letters touch it on one side only. So is
    // what narrow touches line work both above and below it (the round end
    // of a capsule whose long sides were cut).
    const int piece = first_piece + static_cast<int>(&cut - cuts.data());
    std::vector<std::uint8_t> sides(rest.size(), 0);  // by root: 1 top, 2 bottom, 4 left, 8 right
    if (cut.ring > 0 || cut.lines > 0) {
      // Above or below: a ring's middle row parts them, line work's the
      // row touching.
      const int mid_y = (p.box.top + p.box.bottom) / 2;
      // The ring's runs of row y that touch [x0, x1) or its ends.
      const auto touching = [&](int y, int x0, int x1, auto&& fn) {
        if (y < 0 || y >= grey_.height) return;
        const Run* r = std::upper_bound(RowBegin(y), RowEnd(y), x0 - 1, [](int v, const Run& run) { return v < run.x1; });
        for (; r != RowEnd(y) && r->x0 <= x1; ++r) {
          if (r->part == piece) fn(*r);
        }
      };
      for (std::size_t a = 0; a < rest.size(); ++a) {
        const Run& r = runs_[rest[a]];
        std::uint8_t& side = sides[static_cast<std::size_t>(sets.Find(static_cast<int>(a)))];
        for (int dy = -1; dy <= 1; ++dy) {
          touching(rows[a] + dy, r.x0, r.x1, [&](const Run& ring) {
            if (dy != 0) {
              side |= (cut.ring > 0 ? rows[a] + dy < mid_y : dy < 0) ? 1 : 2;
            } else {
              side |= ring.x1 <= r.x0 ? 4 : 8;
            }
          });
        }
      }
    }
    // A piece with no ink at all is the faint edge of what was cut, and
    // what is left of line work but a pixel or two thick the stubs of its
    // lines: they go with it.
    std::vector<std::uint8_t> inked(rest.size(), 0);
    std::vector<Box> boxes(rest.size(), Box{grey_.width, grey_.height, 0, 0});
    for (std::size_t a = 0; a < rest.size(); ++a) {
      const std::size_t root = static_cast<std::size_t>(sets.Find(static_cast<int>(a)));
      std::uint8_t& any = inked[root];
      const Run& r = runs_[rest[a]];
      for (int x = r.x0; x < r.x1 && !any; ++x) any = p.IsInk(grey_.At(x, rows[a]));
      boxes[root] = internal::Union(boxes[root], Box{r.x0, rows[a], r.x1, rows[a] + 1});
    }
    if (cut.lines > 0) {
      for (std::size_t a = 0; a < rest.size(); ++a) {
        if (sets.Find(static_cast<int>(a)) == static_cast<int>(a) && std::min(boxes[a].Width(), boxes[a].Height()) <= 2) {
          inked[a] = 0;
        }
      }
    }
    std::vector<int> id(rest.size(), -1);
    bool first = true;
    for (std::size_t a = 0; a < rest.size(); ++a) {
      const std::size_t root = static_cast<std::size_t>(sets.Find(static_cast<int>(a)));
      if (id[root] < 0) {
        // Line work keeps only what is narrow between its rules and taller
        // than letters (a capsule's end): a word, or a narrow letter, may
        // touch the rules of a tight row both above and below.
        const std::uint8_t side = sides[root];
        const Box& b = boxes[root];
        const bool between =
            cut.ring > 0 || (2 * b.Width() <= b.Height() && b.Height() >= kCapsuleEnd * std::max(letter_height_, 4));
        if (((side & 3) == 3 && between) || ((side & 12) == 12 && cut.ring > 0) || !inked[root]) {
          id[root] = piece;
        } else {
          id[root] = first ? cut.part : static_cast<int>(parts_.size());
          if (!first) parts_.push_back(p);
          first = false;
        }
      }
      runs_[rest[a]].part = id[root];
    }
  }
  MeasureParts();
  FindHoles();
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

// Whether a rule, frame or picture stands between two boxes side by side:
// in the columns between them, across at least half the rows they share.
// (An underline passing under both, through the feet of their letters,
// crosses those columns in a row or two: it joins what it underlines.)
bool Page::Parted(const Box& a, const Box& b) const {
  const int x0 = std::min(a.right, b.right), x1 = std::max(a.left, b.left);
  const int y0 = std::max(a.top, b.top), y1 = std::min(a.bottom, b.bottom);
  if (x0 >= x1) return false;
  int rows = 0;
  for (int y = y0; y < y1; ++y) {
    const Run* r = std::upper_bound(RowBegin(y), RowEnd(y), x0, [](int x, const Run& run) { return x < run.x1; });
    for (; r != RowEnd(y) && r->x0 < x1; ++r) {
      const Kind k = parts_[static_cast<std::size_t>(r->part)].kind;
      if (k == Kind::kRule || k == Kind::kFrame || k == Kind::kPicture) {
        ++rows;
        break;
      }
    }
  }
  return 2 * rows >= y1 - y0 && rows > 0;
}

// Whether a rule, frame or picture runs between two boxes one above the
// other, across at least half of the columns [x0, x1) in some row between
// them: a menu bar's items and the open menu's rows beneath them, or two
// rows of a table, are not lines of one paragraph.
bool Page::RuledBetween(const Box& a, const Box& b, int x0, int x1) const {
  const Box& upper = a.top <= b.top ? a : b;
  const Box& lower = a.top <= b.top ? b : a;
  if (x0 >= x1) return false;
  for (int y = upper.bottom; y < lower.top; ++y) {
    int covered = 0;
    const Run* r = std::upper_bound(RowBegin(y), RowEnd(y), x0, [](int x, const Run& run) { return x < run.x1; });
    for (; r != RowEnd(y) && r->x0 < x1; ++r) {
      const Kind k = parts_[static_cast<std::size_t>(r->part)].kind;
      if (k == Kind::kRule || k == Kind::kFrame || k == Kind::kPicture) covered += std::min(r->x1, x1) - std::max(r->x0, x0);
    }
    if (2 * covered >= x1 - x0) return true;
  }
  return false;
}

// Whether a and b, side by side, each carry an underline of their own:
// one ending under a's last letters and one starting under b's first, with
// none passing under the middle of the gap between them. Two links stand
// apart that way, however a line above or below runs across the gap.
bool Page::UnderlinedApart(const Box& a, const Box& b) const {
  if (a.right >= b.left) return false;
  const int middle = (a.right + b.left) / 2;
  // From the middle of the rows the two share to a little below their feet,
  // where an underline runs.
  const int y0 = (std::max(a.top, b.top) + std::min(a.bottom, b.bottom)) / 2;
  const int y1 = std::min(grey_.height, std::max(a.bottom, b.bottom) + 3);
  const int reach = std::max(2, (b.left - a.right) / 4);
  bool left = false, right = false;
  for (int y = y0; y < y1; ++y) {
    const Run* r = std::upper_bound(RowBegin(y), RowEnd(y), a.right - reach, [](int x, const Run& run) { return x < run.x1; });
    for (; r != RowEnd(y) && r->x0 < b.left + reach; ++r) {
      const Part& q = parts_[static_cast<std::size_t>(r->part)];
      if (q.kind != Kind::kRule) continue;
      if (r->x0 <= middle && r->x1 > middle) return false;  // one underline under both
      // (The feet of letters reaching through an underline part its runs,
      // not its part.)
      left = left || (q.box.left < a.right - reach && r->x1 <= middle);
      right = right || (q.box.right > b.left + reach && r->x0 > middle);
    }
  }
  return left && right;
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
    // Only what a frame (or a rule inside one, parting tabs) closes in (the
    // holes of letters are no rectangles), and solid: not the flat middle of
    // a thick border.
    if (p.drawn || p.open || p.pixels == 0) continue;
    const Kind around = parts_[static_cast<std::size_t>(p.around)].kind;
    if (around != Kind::kFrame && around != Kind::kRule) continue;
    if (2 * p.pixels < static_cast<std::int64_t>(p.box.Width()) * p.box.Height()) continue;
    double fit = 0;
    // The frame around it says it is a box: its own outline may be notched
    // where letters touch the frame.
    RectangularOutline(static_cast<int>(i), &fit);
    if (fit < kInsideFit) continue;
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
