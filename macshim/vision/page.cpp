#include "macshim/vision/page.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <numeric>

#include "macshim/vision/parallel.hpp"

namespace macshim::vision::page {

namespace {

// A pixel whose 3×3 neighbourhood spans more grey levels than this is
// drawn; shading and gradients stay flat.
constexpr int kFlatTolerance = 24;
// Rows per piece of the per-pixel pass.
constexpr int kChunkRows = 64;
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
// Text parts side by side join into words and phrases across a gap of at
// most this share of the taller one's height, and phrases into lines
// across a gap of at most this many times the taller phrase's height.
constexpr double kWordGap = 0.8;
constexpr double kPhraseGap = 2;
// Parts of a line differ in height at most this many times.
constexpr double kHeightRatio = 2.5;
// The confidence of a rectangle whose outline follows its box exactly. An
// outline alone never tells for sure what a thing is: a clearly read word
// is surer, so where a rectangle and the words in it stand at one place,
// the words (which say what it is) come first.
constexpr double kMostConfidentShape = 0.85;
// A phrase lower than this share of the page's letters is a mark.
constexpr double kMarkHeight = 0.8;

class UnionFind {
 public:
  explicit UnionFind(std::size_t n) : parent_(n) { std::iota(parent_.begin(), parent_.end(), 0); }
  int Find(int i) {
    while (parent_[static_cast<std::size_t>(i)] != i) {
      int& p = parent_[static_cast<std::size_t>(i)];
      p = parent_[static_cast<std::size_t>(p)];
      i = p;
    }
    return i;
  }
  // The smaller root stays the root, so that a part's root is its first run.
  void Join(int a, int b) {
    a = Find(a);
    b = Find(b);
    if (a == b) return;
    if (a > b) std::swap(a, b);
    parent_[static_cast<std::size_t>(b)] = a;
  }

 private:
  std::vector<int> parent_;
};

// The lightest and darkest of each pixel and its neighbours along the row.
void Across(const std::uint8_t* __restrict row, int w, std::uint8_t* __restrict hi, std::uint8_t* __restrict lo) {
  if (w == 1) {
    hi[0] = lo[0] = row[0];
    return;
  }
  hi[0] = std::max(row[0], row[1]);
  lo[0] = std::min(row[0], row[1]);
  const std::uint8_t* __restrict left = row;
  const std::uint8_t* __restrict middle = row + 1;
  const std::uint8_t* __restrict right = row + 2;
  std::uint8_t* __restrict up = hi + 1;
  std::uint8_t* __restrict down = lo + 1;
  const int n = w - 2;
  for (int i = 0; i < n; ++i) {
    const std::uint8_t a = left[i], b = middle[i], c = right[i];
    const std::uint8_t most = a > b ? a : b, least = a < b ? a : b;
    up[i] = most > c ? most : c;
    down[i] = least < c ? least : c;
  }
  hi[w - 1] = std::max(row[w - 2], row[w - 1]);
  lo[w - 1] = std::min(row[w - 2], row[w - 1]);
}

// Whether each pixel is drawn, from the neighbours along its row and the
// rows above and below: 1 or 0.
void Drawn(const std::uint8_t* __restrict hi_a, const std::uint8_t* __restrict hi_b,
           const std::uint8_t* __restrict hi_c, const std::uint8_t* __restrict lo_a,
           const std::uint8_t* __restrict lo_b, const std::uint8_t* __restrict lo_c, int w,
           std::uint8_t* __restrict out) {
  for (int x = 0; x < w; ++x) {
    const std::uint8_t top = std::max(std::max(hi_a[x], hi_b[x]), hi_c[x]);
    const std::uint8_t bottom = std::min(std::min(lo_a[x], lo_b[x]), lo_c[x]);
    out[x] = static_cast<std::uint8_t>(top - bottom) > kFlatTolerance ? 1 : 0;
  }
}

// The runs of equal values of drawn[0, w) (each 0 or 1), eight bytes at a
// time where nothing changes; drawn must have eight bytes to spare.
template <class RunT>
void AppendRuns(const std::uint8_t* drawn, int w, std::vector<RunT>& runs) {
  int start = 0;
  while (start < w) {
    const std::uint8_t value = drawn[start];
    const std::uint64_t same = value ? ~std::uint64_t{0} / 255 : 0;  // every byte the value
    int x = start + 1;
    while (x < w) {
      std::uint64_t word;
      std::memcpy(&word, drawn + x, sizeof word);
      const std::uint64_t differ = word ^ same;
      if (differ != 0) {
        x += std::countr_zero(differ) / 8;
        break;
      }
      x += 8;
    }
    x = std::min(x, w);
    runs.push_back({start, x, value});
    start = x;
  }
}

int Overlap(int a0, int a1, int b0, int b1) { return std::min(a1, b1) - std::max(a0, b0); }

Box Union(const Box& a, const Box& b) {
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

bool Inside(const Box& inner, const Box& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

}  // namespace

bool Page::Build(int workers, Ask canceled, const void* arg) {
  if (grey_.pix == nullptr || grey_.width <= 0 || grey_.height <= 0) return false;
  if (canceled(arg)) return false;
  FindRuns(workers);
  if (canceled(arg)) return false;
  JoinRuns();
  MeasureParts();
  if (canceled(arg)) return false;
  ClassifyParts();
  FindLines();
  if (canceled(arg)) return false;
  FindRectangles();
  return !canceled(arg);
}

void Page::FindRuns(int workers) {
  const int w = grey_.width, h = grey_.height;
  const std::size_t chunks = static_cast<std::size_t>((h + kChunkRows - 1) / kChunkRows);
  std::vector<std::vector<Run>> found(chunks);
  std::vector<std::vector<std::size_t>> counts(chunks);
  ForEachIndex(chunks, workers, [&](std::size_t chunk) {
    const int y0 = static_cast<int>(chunk) * kChunkRows, y1 = std::min(h, y0 + kChunkRows);
    // The lightest and darkest of each pixel's row neighbours, for the rows
    // y - 1, y and y + 1 in turn.
    std::array<std::vector<std::uint8_t>, 3> hi, lo;
    for (int k = 0; k < 3; ++k) {
      hi[k].resize(static_cast<std::size_t>(w));
      lo[k].resize(static_cast<std::size_t>(w));
    }
    std::vector<Run>& runs = found[chunk];
    std::vector<std::size_t>& count = counts[chunk];
    std::vector<std::uint8_t> drawn(static_cast<std::size_t>(w) + 8);
    // Row y's lightest and darkest neighbours along the row stay in slot
    // y % 3 while rows y - 1 to y + 1 are being looked at.
    const auto slot = [](int y) { return static_cast<std::size_t>(y % 3); };
    const auto across = [&](int y) {
      Across(grey_.pix + static_cast<std::size_t>(y) * grey_.bytes_per_row, w, hi[slot(y)].data(), lo[slot(y)].data());
    };
    for (int y = std::max(0, y0 - 1); y < std::min(h, y0 + 1); ++y) across(y);
    for (int y = y0; y < y1; ++y) {
      if (y + 1 < h) across(y + 1);
      const int above = std::max(0, y - 1), below = std::min(h - 1, y + 1);
      Drawn(hi[slot(above)].data(), hi[slot(y)].data(), hi[slot(below)].data(), lo[slot(above)].data(),
            lo[slot(y)].data(), lo[slot(below)].data(), w, drawn.data());
      const std::size_t before = runs.size();
      AppendRuns(drawn.data(), w, runs);
      count.push_back(runs.size() - before);
    }
  });
  std::size_t total = 0;
  for (const auto& r : found) total += r.size();
  runs_.clear();
  runs_.reserve(total);
  row_start_.assign(1, 0);
  row_start_.reserve(static_cast<std::size_t>(h) + 1);
  for (std::size_t c = 0; c < chunks; ++c) {
    runs_.insert(runs_.end(), found[c].begin(), found[c].end());
    for (std::size_t n : counts[c]) row_start_.push_back(row_start_.back() + n);
    std::vector<Run>().swap(found[c]);
  }
}

void Page::JoinRuns() {
  // A run's part field holds whether it is drawn until parts are known.
  UnionFind sets(runs_.size());
  const auto drawn = [&](std::size_t i) { return runs_[i].part != 0; };
  for (int y = 1; y < grey_.height; ++y) {
    std::size_t i = row_start_[static_cast<std::size_t>(y) - 1], i_end = row_start_[static_cast<std::size_t>(y)];
    std::size_t j = i_end, j_end = row_start_[static_cast<std::size_t>(y) + 1];
    while (i < i_end && j < j_end) {
      const Run& a = runs_[i];
      const Run& b = runs_[j];
      if (a.part == b.part) sets.Join(static_cast<int>(i), static_cast<int>(j));
      if (a.x1 < b.x1) {
        ++i;
      } else if (b.x1 < a.x1) {
        ++j;
      } else {
        // Both end at one column: drawn runs meeting only at a corner
        // touch (drawn parts are 8-connected, flat ones are not).
        if (j + 1 < j_end && drawn(i) && drawn(j + 1)) sets.Join(static_cast<int>(i), static_cast<int>(j + 1));
        if (i + 1 < i_end && drawn(i + 1) && drawn(j)) sets.Join(static_cast<int>(i + 1), static_cast<int>(j));
        ++i;
        ++j;
      }
    }
  }
  std::vector<int> id(runs_.size(), -1);
  parts_.clear();
  for (std::size_t r = 0; r < runs_.size(); ++r) {
    const int root = sets.Find(static_cast<int>(r));
    if (root == static_cast<int>(r)) {
      id[r] = static_cast<int>(parts_.size());
      Part part;
      part.drawn = runs_[r].part != 0;
      part.kind = part.drawn ? Kind::kText : Kind::kFlat;
      part.box = {grey_.width, grey_.height, 0, 0};
      parts_.push_back(part);
    }
    runs_[r].part = id[static_cast<std::size_t>(root)];
  }
}

void Page::MeasureParts() {
  const int w = grey_.width, h = grey_.height;
  std::vector<std::size_t> count(parts_.size() + 1, 0);
  for (int y = 0; y < h; ++y) {
    for (const Run* r = RowBegin(y); r != RowEnd(y); ++r) {
      Part& p = parts_[static_cast<std::size_t>(r->part)];
      p.box.left = std::min(p.box.left, r->x0);
      p.box.right = std::max(p.box.right, r->x1);
      p.box.top = std::min(p.box.top, y);
      p.box.bottom = std::max(p.box.bottom, y + 1);
      p.pixels += r->x1 - r->x0;
      p.open = p.open || r->x0 == 0 || r->x1 == w || y == 0 || y == h - 1;
      ++count[static_cast<std::size_t>(r->part) + 1];
      if (!p.drawn) continue;
      const std::uint8_t* row = grey_.pix + static_cast<std::size_t>(y) * grey_.bytes_per_row;
      const auto [lo, hi] = std::minmax_element(row + r->x0, row + r->x1);
      p.lo = std::min(p.lo, *lo);
      p.hi = std::max(p.hi, *hi);
    }
  }
  std::partial_sum(count.begin(), count.end(), count.begin());
  part_runs_start_ = count;
  part_runs_.assign(runs_.size(), 0);
  for (std::size_t r = 0; r < runs_.size(); ++r) {
    part_runs_[count[static_cast<std::size_t>(runs_[r].part)]++] = static_cast<int>(r);
  }
}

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

// A line's parts, by left edge, in pieces: a glyph standing alone in the
// line (a part, with what lies over it such as the dot of a radio button,
// no wider than a letter) whose gaps to the parts beside it are both wide
// (half the height of the rest of the line, and half as wide again as any
// other gap of the line) is an icon, a radio button or a bullet beside the text rather than
// a letter of it, and becomes a line of its own, parting the text around
// it.
std::vector<std::vector<int>> Page::SplitLoneParts(const std::vector<int>& parts) const {
  const auto box = [&](int part) -> const Box& { return parts_[static_cast<std::size_t>(part)].box; };
  // Clusters: parts side by side whose columns overlap or touch.
  std::vector<std::vector<int>> clusters;
  std::vector<Box> boxes;
  for (int part : parts) {
    if (!clusters.empty() && box(part).left <= boxes.back().right) {
      clusters.back().push_back(part);
      boxes.back() = Union(boxes.back(), box(part));
      continue;
    }
    clusters.push_back({part});
    boxes.push_back(box(part));
  }
  const std::size_t n = clusters.size();
  std::vector<int> gap(n + 1, std::numeric_limits<int>::max());  // gap[k]: before cluster k
  for (std::size_t k = 1; k < n; ++k) gap[k] = boxes[k].left - boxes[k - 1].right;
  std::vector<bool> lone(n, false);
  for (std::size_t k = 0; k < n && n > 1; ++k) {
    const Box& b = boxes[k];
    if (4 * b.Width() > 5 * b.Height()) continue;
    int top = std::numeric_limits<int>::max(), bottom = std::numeric_limits<int>::min(), other = 0;
    for (std::size_t j = 0; j < n; ++j) {
      if (j == k) continue;
      top = std::min(top, boxes[j].top);
      bottom = std::max(bottom, boxes[j].bottom);
      if (j != k + 1 && j > 0) other = std::max(other, gap[j]);
    }
    if (2 * b.Height() < bottom - top) continue;  // a mark
    const int wide = std::max((bottom - top) / 2, other + other / 2);
    lone[k] = gap[k] >= wide && gap[k + 1] >= wide;
  }
  std::vector<std::vector<int>> out(1);
  for (std::size_t k = 0; k < n; ++k) {
    if (lone[k]) {
      if (!out.back().empty()) out.emplace_back();
      out.back() = clusters[k];
      out.emplace_back();
      continue;
    }
    out.back().insert(out.back().end(), clusters[k].begin(), clusters[k].end());
  }
  if (out.back().empty()) out.pop_back();
  return out;
}

void Page::FindLines() {
  std::vector<int> text;
  for (std::size_t i = 0; i < parts_.size(); ++i) {
    if (parts_[i].kind == Kind::kText) text.push_back(static_cast<int>(i));
  }
  const auto box = [&](int part) -> const Box& { return parts_[static_cast<std::size_t>(part)].box; };
  std::sort(text.begin(), text.end(), [&](int a, int b) {
    return box(a).left != box(b).left ? box(a).left < box(b).left : a < b;
  });
  const std::size_t n = text.size();
  std::vector<int> lefts(n);
  for (std::size_t i = 0; i < n; ++i) lefts[i] = box(text[i]).left;

  // Joins each box to its nearest neighbour on the right that stands at a
  // similar height with only background between, within gap × the taller
  // one's height. boxes are by left edge; sets index them.
  const auto chain = [&](const std::vector<Box>& boxes, const std::vector<int>& by_left, double gap, UnionFind& sets) {
    std::vector<int> left_edges(by_left.size());
    for (std::size_t k = 0; k < by_left.size(); ++k) left_edges[k] = boxes[static_cast<std::size_t>(by_left[k])].left;
    int reach = 0;
    for (const Box& b : boxes) reach = std::max(reach, b.Height());
    for (std::size_t k = 0; k < by_left.size(); ++k) {
      const Box& a = boxes[static_cast<std::size_t>(by_left[k])];
      const int ha = a.Height();
      const int limit = a.right + static_cast<int>(gap * std::max(ha, reach));
      int best = -1;
      int best_gap = 0;
      const auto first = std::lower_bound(left_edges.begin(), left_edges.end(), a.left);
      for (auto it = first; it != left_edges.end() && *it <= limit; ++it) {
        const int cand = by_left[static_cast<std::size_t>(it - left_edges.begin())];
        if (cand == by_left[k]) continue;
        const Box& b = boxes[static_cast<std::size_t>(cand)];
        const int hb = b.Height();
        if (b.right <= a.right) continue;
        if (Overlap(a.top, a.bottom, b.top, b.bottom) * 2 < std::min(ha, hb)) continue;
        if (std::max(ha, hb) > kHeightRatio * std::min(ha, hb)) continue;
        const int g = b.left - a.right;
        if (g > gap * std::max(ha, hb)) continue;
        if (best < 0 || g < best_gap) {
          best = cand;
          best_gap = g;
        }
      }
      if (best >= 0 && !Parted(a, boxes[static_cast<std::size_t>(best)])) sets.Join(by_left[k], best);
    }
  };

  // Letters into words and phrases.
  std::vector<Box> boxes(n);
  std::vector<int> order(n);
  for (std::size_t i = 0; i < n; ++i) {
    boxes[i] = box(text[i]);
    order[i] = static_cast<int>(i);
  }
  UnionFind words(n);
  chain(boxes, order, kWordGap, words);
  std::vector<int> phrase_of(n, -1);
  std::vector<Box> phrases;
  std::vector<std::vector<int>> phrase_parts;
  for (std::size_t i = 0; i < n; ++i) {
    const int root = words.Find(static_cast<int>(i));
    if (phrase_of[static_cast<std::size_t>(root)] < 0) {
      phrase_of[static_cast<std::size_t>(root)] = static_cast<int>(phrases.size());
      phrases.push_back(boxes[static_cast<std::size_t>(root)]);
      phrase_parts.emplace_back();
    }
    const int ph = phrase_of[static_cast<std::size_t>(root)];
    phrases[static_cast<std::size_t>(ph)] = Union(phrases[static_cast<std::size_t>(ph)], boxes[i]);
    phrase_parts[static_cast<std::size_t>(ph)].push_back(static_cast<int>(i));
  }

  // Phrases into lines. Phrases much lower than the page's text (dots,
  // commas, accents, quotes) are left for the marks.
  std::vector<bool> mark(phrases.size(), false);
  std::vector<int> ordinary;
  for (std::size_t p = 0; p < phrases.size(); ++p) {
    mark[p] = phrases[p].Height() < kMarkHeight * text_height_;
    if (!mark[p]) ordinary.push_back(static_cast<int>(p));
  }
  std::vector<Box> ordinary_boxes;
  for (int p : ordinary) ordinary_boxes.push_back(phrases[static_cast<std::size_t>(p)]);
  std::vector<int> ordinary_order(ordinary.size());
  std::iota(ordinary_order.begin(), ordinary_order.end(), 0);
  std::sort(ordinary_order.begin(), ordinary_order.end(), [&](int a, int b) {
    return ordinary_boxes[static_cast<std::size_t>(a)].left != ordinary_boxes[static_cast<std::size_t>(b)].left
               ? ordinary_boxes[static_cast<std::size_t>(a)].left < ordinary_boxes[static_cast<std::size_t>(b)].left
               : a < b;
  });
  UnionFind joined(ordinary.size());
  chain(ordinary_boxes, ordinary_order, kPhraseGap, joined);

  std::vector<int> line_of(ordinary.size(), -1);
  std::vector<TextLine> lines;
  std::vector<std::vector<int>> line_phrases;
  for (std::size_t k = 0; k < ordinary.size(); ++k) {
    const int root = joined.Find(static_cast<int>(k));
    if (line_of[static_cast<std::size_t>(root)] < 0) {
      line_of[static_cast<std::size_t>(root)] = static_cast<int>(lines.size());
      lines.push_back({ordinary_boxes[static_cast<std::size_t>(root)], {}, 255, 0});
      line_phrases.emplace_back();
    }
    const int l = line_of[static_cast<std::size_t>(root)];
    lines[static_cast<std::size_t>(l)].box = Union(lines[static_cast<std::size_t>(l)].box, ordinary_boxes[k]);
    line_phrases[static_cast<std::size_t>(l)].push_back(ordinary[k]);
  }

  // Marks join the line they sit in: their middle within it (or a little
  // above or below it) and their box near its ends.
  for (std::size_t p = 0; p < phrases.size(); ++p) {
    if (!mark[p]) continue;
    const Box& m = phrases[p];
    const int middle = (m.top + m.bottom) / 2;
    int best = -1;
    int best_distance = 0;
    for (std::size_t l = 0; l < lines.size(); ++l) {
      const Box& lb = lines[l].box;
      const int lh = lb.Height();
      if (m.Height() > kMarkHeight * lh) continue;
      if (middle < lb.top - lh / 4 || middle >= lb.bottom + lh / 4) continue;
      const int reach = static_cast<int>(kWordGap * lh);
      if (m.right < lb.left - reach || m.left > lb.right + reach) continue;
      const int distance = std::max({0, lb.left - m.right, m.left - lb.right});
      if (best >= 0 && distance >= best_distance) continue;
      if (distance > 0 && Parted(m, lb)) continue;
      best = static_cast<int>(l);
      best_distance = distance;
    }
    if (best < 0) {
      // A mark standing alone is a line of small text, or noise.
      if (m.Height() < 4 || m.Width() * m.Height() < 24) continue;
      best = static_cast<int>(lines.size());
      lines.push_back({m, {}, 255, 0});
      line_phrases.emplace_back();
    }
    lines[static_cast<std::size_t>(best)].box = Union(lines[static_cast<std::size_t>(best)].box, m);
    line_phrases[static_cast<std::size_t>(best)].push_back(static_cast<int>(p));
  }

  std::vector<TextLine> split;
  for (std::size_t l = 0; l < lines.size(); ++l) {
    std::vector<int> parts;
    for (int ph : line_phrases[l]) {
      for (int i : phrase_parts[static_cast<std::size_t>(ph)]) parts.push_back(text[static_cast<std::size_t>(i)]);
    }
    std::sort(parts.begin(), parts.end(), [&](int a, int b) {
      return box(a).left != box(b).left ? box(a).left < box(b).left : a < b;
    });
    for (std::vector<int>& piece : SplitLoneParts(parts)) {
      TextLine line;
      line.box = box(piece.front());
      for (int part : piece) line.box = Union(line.box, box(part));
      line.parts = std::move(piece);
      split.push_back(std::move(line));
    }
  }
  lines = std::move(split);
  // A line inside another one's box is part of it: the inner outline of a
  // bold letter (its thick stroke's flat middle parts it from the outer
  // one), a sign drawn inside a ring.
  std::vector<std::size_t> by_area(lines.size());
  std::iota(by_area.begin(), by_area.end(), 0);
  const auto area = [&](std::size_t l) {
    return static_cast<std::int64_t>(lines[l].box.Width()) * lines[l].box.Height();
  };
  std::stable_sort(by_area.begin(), by_area.end(), [&](std::size_t a, std::size_t b) { return area(a) > area(b); });
  std::vector<bool> merged(lines.size(), false);
  for (std::size_t i = 0; i < by_area.size(); ++i) {
    TextLine& outer = lines[by_area[i]];
    if (merged[by_area[i]]) continue;
    for (std::size_t j = i + 1; j < by_area.size(); ++j) {
      TextLine& inner = lines[by_area[j]];
      if (merged[by_area[j]] || !Inside(inner.box, outer.box)) continue;
      outer.parts.insert(outer.parts.end(), inner.parts.begin(), inner.parts.end());
      merged[by_area[j]] = true;
    }
  }
  std::vector<TextLine> whole;
  for (std::size_t l = 0; l < lines.size(); ++l) {
    if (merged[l]) continue;
    std::sort(lines[l].parts.begin(), lines[l].parts.end(), [&](int a, int b) {
      return box(a).left != box(b).left ? box(a).left < box(b).left : a < b;
    });
    whole.push_back(std::move(lines[l]));
  }
  lines = std::move(whole);
  // Reading order: rows from the top, each row left to right. A line
  // belongs to the row of the first line above it whose rows hold its
  // middle.
  const auto middle = [](const TextLine& l) { return l.box.top + l.box.bottom; };
  std::sort(lines.begin(), lines.end(), [&](const TextLine& a, const TextLine& b) {
    return middle(a) != middle(b) ? middle(a) < middle(b) : a.box.left < b.box.left;
  });
  for (std::size_t start = 0; start < lines.size();) {
    const Box first = lines[start].box;
    std::size_t end = start + 1;
    while (end < lines.size() && middle(lines[end]) < 2 * first.bottom) ++end;
    std::sort(lines.begin() + static_cast<std::ptrdiff_t>(start), lines.begin() + static_cast<std::ptrdiff_t>(end),
              [](const TextLine& a, const TextLine& b) { return a.box.left < b.box.left; });
    start = end;
  }

  // The background of a line: the most common grey of the flat pixels
  // among its rows. Its ink: the grey of its parts farthest from that.
  for (std::size_t l = 0; l < lines.size(); ++l) {
    TextLine& line = lines[l];
    std::array<std::int64_t, 256> histogram{};
    for (int y = line.box.top; y < line.box.bottom; ++y) {
      const std::uint8_t* row = grey_.pix + static_cast<std::size_t>(y) * grey_.bytes_per_row;
      const Run* r = std::upper_bound(RowBegin(y), RowEnd(y), line.box.left,
                                      [](int x, const Run& run) { return x < run.x1; });
      for (; r != RowEnd(y) && r->x0 < line.box.right; ++r) {
        if (parts_[static_cast<std::size_t>(r->part)].drawn) continue;
        for (int x = std::max(r->x0, line.box.left); x < std::min(r->x1, line.box.right); ++x) ++histogram[row[x]];
      }
    }
    const auto most = std::max_element(histogram.begin(), histogram.end());
    line.background = *most > 0 ? static_cast<std::uint8_t>(most - histogram.begin()) : 255;
    int lo = 255, hi = 0;
    for (int part : line.parts) {
      lo = std::min<int>(lo, parts_[static_cast<std::size_t>(part)].lo);
      hi = std::max<int>(hi, parts_[static_cast<std::size_t>(part)].hi);
    }
    line.ink = static_cast<std::uint8_t>(line.background - lo >= hi - line.background ? lo : hi);
    for (int part : line.parts) parts_[static_cast<std::size_t>(part)].line = static_cast<int>(l);
  }
  lines_ = std::move(lines);
}

void Page::FindRectangles() {
  rectangles_.clear();
  const auto drawn_at = [&](int x, int y) {
    const Run* r = std::upper_bound(RowBegin(y), RowEnd(y), x, [](int v, const Run& run) { return v < run.x1; });
    return r != RowEnd(y) && parts_[static_cast<std::size_t>(r->part)].drawn;
  };
  for (std::size_t i = 0; i < parts_.size(); ++i) {
    const Part& p = parts_[i];
    // Only what a frame closes in: the holes of letters are no rectangles.
    if (p.drawn || p.open || parts_[static_cast<std::size_t>(p.around)].kind != Kind::kFrame) continue;
    double fit = 0;
    if (!RectangularOutline(static_cast<int>(i), &fit)) continue;
    // Out from the flat inside across the drawn band around it, to the
    // outer edge of a border or the edge of a fill; a drawn pixel's band
    // reaches one pixel past what was drawn.
    const int reach = std::clamp(std::min(p.box.Width(), p.box.Height()) / 4, 3, 12);
    const int mid_x = (p.box.left + p.box.right) / 2, mid_y = (p.box.top + p.box.bottom) / 2;
    const auto walk = [&](int x, int y, int dx, int dy) {
      int steps = 0;
      while (steps < reach && x >= 0 && y >= 0 && x < grey_.width && y < grey_.height && drawn_at(x, y)) {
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

LineImage Page::Draw(std::size_t i, int pad) const {
  const TextLine& line = lines_[i];
  LineImage out;
  out.left = std::max(0, line.box.left - pad);
  out.top = std::max(0, line.box.top - pad);
  const int right = std::min(grey_.width, line.box.right + pad), bottom = std::min(grey_.height, line.box.bottom + pad);
  out.width = right - out.left;
  out.height = bottom - out.top;
  out.grey.assign(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height), 255);
  // Grey levels from the ink (black) to the background (white).
  const int ink = line.ink, background = line.background;
  std::array<std::uint8_t, 256> tone{};
  for (int v = 0; v < 256; ++v) {
    tone[static_cast<std::size_t>(v)] =
        ink == background ? static_cast<std::uint8_t>(v)
                          : static_cast<std::uint8_t>(std::clamp((v - ink) * 255 / (background - ink), 0, 255));
  }
  for (int y = out.top; y < bottom; ++y) {
    const std::uint8_t* row = grey_.pix + static_cast<std::size_t>(y) * grey_.bytes_per_row;
    std::uint8_t* dst = out.grey.data() + static_cast<std::size_t>(y - out.top) * static_cast<std::size_t>(out.width);
    const Run* r = std::upper_bound(RowBegin(y), RowEnd(y), out.left, [](int x, const Run& run) { return x < run.x1; });
    for (; r != RowEnd(y) && r->x0 < right; ++r) {
      const Part& p = parts_[static_cast<std::size_t>(r->part)];
      // Its own letters, and the flat insides of them (holes, the middle
      // of thick strokes); everything else is left white.
      const bool own = p.drawn ? p.line == static_cast<int>(i) && p.kind == Kind::kText : Inside(p.box, line.box);
      if (!own) continue;
      for (int x = std::max(r->x0, out.left); x < std::min(r->x1, right); ++x) dst[x - out.left] = tone[row[x]];
    }
  }
  return out;
}

Kind Page::KindAt(int x, int y) const {
  const Run* r = std::upper_bound(RowBegin(y), RowEnd(y), x, [](int v, const Run& run) { return v < run.x1; });
  return r == RowEnd(y) ? Kind::kFlat : parts_[static_cast<std::size_t>(r->part)].kind;
}

}  // namespace macshim::vision::page
