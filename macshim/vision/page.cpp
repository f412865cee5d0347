// The layout's pixel work: drawn and flat pixels, their runs and the parts
// the runs make up.
#include "macshim/vision/page.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "macshim/vision/page_internal.hpp"
#include "macshim/vision/parallel.hpp"

namespace macshim::vision::page {

namespace {

using internal::UnionFind;

using internal::kFlatTolerance;
// A fill only a few grey levels off its surroundings (a shaded button, an
// unselected segment, an inactive selection) changes by less than that
// across its edge. Its edge is drawn all the same where it is a step: flat
// on either side, at least kFaintStep levels apart, held along a straight
// line for kFaintLength pixels; and from there on round its corners,
// through the pixels whose neighbourhood spans at least kFaintStep. A
// gradient changes a little at every pixel, never in a step, and stays
// flat.
constexpr int kFaintStep = 4;
constexpr int kFaintLength = 12;
// Rows per piece of the per-pixel pass.
constexpr int kChunkRows = 64;
// Columns per piece of the pass down the columns.
constexpr int kChunkColumns = 256;

// What the per-pixel pass finds of each pixel.
enum PixelFlag : std::uint8_t {
  kStrong = 1,  // its neighbourhood spans more than kFlatTolerance: drawn
  kFaint = 2,  // it spans kFaintStep to kFlatTolerance
  // A faint ridge (a thin line) is marked as a step both up and down.
  kAcrossUp = 4,  // a faint step across the row (an upright edge), rising to the right
  kAcrossDown = 8,  // ... falling to the right
  kDownUp = 16,  // a faint step down the column (a level edge), rising downwards
  kDownDown = 32,  // ... falling downwards
  kSeed = 64,  // on a straight faint edge
  kEdge = 128,  // on a faint edge: drawn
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

// How far the 3×3 neighbourhood of each pixel spans, from the neighbours
// along its row and the rows above and below: kStrong, kFaint or 0.
void Spans(const std::uint8_t* __restrict hi_a, const std::uint8_t* __restrict hi_b,
           const std::uint8_t* __restrict hi_c, const std::uint8_t* __restrict lo_a,
           const std::uint8_t* __restrict lo_b, const std::uint8_t* __restrict lo_c, int w,
           std::uint8_t* __restrict out) {
  for (int x = 0; x < w; ++x) {
    const std::uint8_t top = std::max(std::max(hi_a[x], hi_b[x]), hi_c[x]);
    const std::uint8_t bottom = std::min(std::min(lo_a[x], lo_b[x]), lo_c[x]);
    const int span = static_cast<std::uint8_t>(top - bottom);
    out[x] = span > kFlatTolerance ? kStrong : span >= kFaintStep ? kFaint : 0;
  }
}

// Whether the middle of the seven greys v[0..6] (along a row or down a
// column) lies on a faint step: v[0] and v[1] one grey, v[5] and v[6]
// another, kFaintStep to kFlatTolerance apart, and v[2] to v[4] between
// them (the edge drawn at a fraction of a pixel). Answers +1 for a step
// up, -1 for one down, 0 for none. (A strong step a few pixels off, as the
// foot of a letter above a faint rule, is none.)
inline int Step(int v0, int v1, int v2, int v3, int v4, int v5, int v6) {
  if (std::abs(v0 - v1) > 1 || std::abs(v5 - v6) > 1) return 0;
  const int d = v5 - v1;
  if (std::abs(d) < kFaintStep || std::abs(d) > kFlatTolerance) return 0;
  const int lo = std::min(v1, v5) - 1, hi = std::max(v1, v5) + 1;
  if (v2 < lo || v2 > hi || v3 < lo || v3 > hi || v4 < lo || v4 > hi) return 0;
  // Half the change at least from one pixel to the next: a steep gradient
  // changes as much, a level or two at every pixel.
  const int most = std::max({std::abs(v2 - v1), std::abs(v3 - v2), std::abs(v4 - v3), std::abs(v5 - v4)});
  if (2 * most < std::abs(d)) return 0;
  return d > 0 ? 1 : -1;
}

// Whether the middle of the seven greys v[0..6] lies on a faint ridge: a
// line one to three pixels wide (a table's rule, a separator) at least
// kFaintStep off the one flat ground on both sides of it. A ridge is both
// a step up and a step down at once, and is marked as both.
inline bool Ridge(int v0, int v1, int v2, int v3, int v4, int v5, int v6) {
  if (std::abs(v0 - v1) > 1 || std::abs(v5 - v6) > 1 || std::abs(v1 - v5) > 2) return false;
  const int ground2 = v1 + v5;  // twice the ground
  const int d2 = 2 * v3 - ground2;
  if (std::abs(d2) < 2 * kFaintStep) return false;
  const int sign = d2 > 0 ? 1 : -1;
  // The pixels beside the middle lie between the ground and the line.
  const auto between = [&](int v) { return sign * (2 * v - ground2) >= -2 && sign * (v - v3) <= 1; };
  return between(v2) && between(v4);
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

}  // namespace

bool Page::Build(int workers, Ask canceled, const void* arg) {
  if (grey_.pix == nullptr || grey_.width <= 0 || grey_.height <= 0) return false;
  if (canceled(arg)) return false;
  FindRuns(workers);
  if (canceled(arg)) return false;
  JoinRuns();
  MeasureParts();
  if (canceled(arg)) return false;
  ClassifyParts(workers);
  if (canceled(arg)) return false;
  FindLines();
  if (canceled(arg)) return false;
  FindRectangles();
  return !canceled(arg);
}

namespace {

// The faint steps of row y: across the row, where the row's own greys step,
// and down the columns, where rows y - 3 to y + 3 do; only where the pixel's
// neighbourhood spans kFaintStep or more (flags already hold that).
void MarkSteps(const Grey& g, int y, std::uint8_t* __restrict flags) {
  const int w = g.width, h = g.height;
  const std::uint8_t* row = g.pix + static_cast<std::size_t>(y) * g.bytes_per_row;
  for (int x = 3; x + 3 < w; ++x) {
    if ((flags[x] & kFaint) == 0) continue;
    const int s = Step(row[x - 3], row[x - 2], row[x - 1], row[x], row[x + 1], row[x + 2], row[x + 3]);
    flags[x] |= s > 0 ? kAcrossUp : s < 0 ? kAcrossDown : 0;
    if (s == 0 && Ridge(row[x - 3], row[x - 2], row[x - 1], row[x], row[x + 1], row[x + 2], row[x + 3])) {
      flags[x] |= kAcrossUp | kAcrossDown;
    }
  }
  if (y < 3 || y + 3 >= h) return;
  const auto at = [&](int dy) { return g.pix + static_cast<std::size_t>(y + dy) * g.bytes_per_row; };
  const std::uint8_t *r0 = at(-3), *r1 = at(-2), *r2 = at(-1), *r3 = at(0), *r4 = at(1), *r5 = at(2), *r6 = at(3);
  for (int x = 0; x < w; ++x) {
    if ((flags[x] & kFaint) == 0) continue;
    const int s = Step(r0[x], r1[x], r2[x], r3[x], r4[x], r5[x], r6[x]);
    flags[x] |= s > 0 ? kDownUp : s < 0 ? kDownDown : 0;
    if (s == 0 && Ridge(r0[x], r1[x], r2[x], r3[x], r4[x], r5[x], r6[x])) flags[x] |= kDownUp | kDownDown;
  }
}

// Marks as seeds the steps of one kind (`bit`) that run on for kFaintLength
// pixels or more along the n flags from `flags` on, `stride` bytes apart (a
// row, or a column).
void MarkStraight(std::uint8_t* flags, std::size_t stride, int n, std::uint8_t bit) {
  int start = -1;
  for (int i = 0; i <= n; ++i) {
    const bool on = i < n && (flags[static_cast<std::size_t>(i) * stride] & bit) != 0;
    if (on && start < 0) start = i;
    if (on || start < 0) continue;
    if (i - start >= kFaintLength) {
      for (int k = start; k < i; ++k) flags[static_cast<std::size_t>(k) * stride] |= kSeed;
    }
    start = -1;
  }
}

// From the seeds on, every faint pixel that touches the edge becomes part
// of it. One that touches something drawn already joins it only where it
// lies on a faint step itself (where a faint edge meets a strong one, as
// the sides of a shape may differ), and leads the edge no further: the
// faint rims of letters beside an edge stay theirs, and the letters in a
// faintly filled button apart from its edge.
void GrowEdges(std::vector<std::uint8_t>& flags, int w, int h) {
  const auto touches_drawn = [&](int x, int y) {
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        const int nx = x + dx, ny = y + dy;
        if (nx >= 0 && ny >= 0 && nx < w && ny < h &&
            (flags[static_cast<std::size_t>(ny) * static_cast<std::size_t>(w) + static_cast<std::size_t>(nx)] & kStrong) != 0) {
          return true;
        }
      }
    }
    return false;
  };
  std::vector<std::size_t> stack;
  for (std::size_t i = 0; i < flags.size(); ++i) {
    if ((flags[i] & kSeed) == 0) continue;
    flags[i] |= kEdge;
    const int x = static_cast<int>(i % static_cast<std::size_t>(w)), y = static_cast<int>(i / static_cast<std::size_t>(w));
    if (!touches_drawn(x, y)) stack.push_back(i);
  }
  constexpr std::uint8_t kStep = kAcrossUp | kAcrossDown | kDownUp | kDownDown;
  while (!stack.empty()) {
    const std::size_t i = stack.back();
    stack.pop_back();
    const int x = static_cast<int>(i % static_cast<std::size_t>(w)), y = static_cast<int>(i / static_cast<std::size_t>(w));
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        const int nx = x + dx, ny = y + dy;
        if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
        const std::size_t j = static_cast<std::size_t>(ny) * static_cast<std::size_t>(w) + static_cast<std::size_t>(nx);
        if ((flags[j] & (kFaint | kEdge)) != kFaint) continue;
        if (!touches_drawn(nx, ny)) {
          flags[j] |= kEdge;
          stack.push_back(j);
        } else if ((flags[j] & kStep) != 0) {
          flags[j] |= kEdge;
        }
      }
    }
  }
}

}  // namespace

void Page::FindRuns(int workers) {
  const int w = grey_.width, h = grey_.height;
  const std::size_t width = static_cast<std::size_t>(w);
  // What each pixel is (PixelFlag), row by row.
  std::vector<std::uint8_t> flags(width * static_cast<std::size_t>(h));
  const std::size_t chunks = static_cast<std::size_t>((h + kChunkRows - 1) / kChunkRows);
  std::vector<std::uint8_t> any_steps(chunks, 0);
  ForEachIndex(chunks, workers, [&](std::size_t chunk) {
    const int y0 = static_cast<int>(chunk) * kChunkRows, y1 = std::min(h, y0 + kChunkRows);
    // The lightest and darkest of each pixel's row neighbours, for the rows
    // y - 1, y and y + 1 in turn.
    std::array<std::vector<std::uint8_t>, 3> hi, lo;
    for (int k = 0; k < 3; ++k) {
      hi[k].resize(width);
      lo[k].resize(width);
    }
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
      std::uint8_t* row = flags.data() + static_cast<std::size_t>(y) * width;
      Spans(hi[slot(above)].data(), hi[slot(y)].data(), hi[slot(below)].data(), lo[slot(above)].data(),
            lo[slot(y)].data(), lo[slot(below)].data(), w, row);
      MarkSteps(grey_, y, row);
      for (int x = 0; x < w && !any_steps[chunk]; ++x) {
        any_steps[chunk] = (row[x] & (kAcrossUp | kAcrossDown | kDownUp | kDownDown)) != 0;
      }
    }
  });
  if (std::find(any_steps.begin(), any_steps.end(), 1) != any_steps.end()) {
    // Level edges along the rows, upright ones down the columns (a piece
    // of columns at a time, so that each row's bytes are read together).
    ForEachIndex(static_cast<std::size_t>(h), workers, [&](std::size_t y) {
      std::uint8_t* row = flags.data() + y * width;
      MarkStraight(row, 1, w, kDownUp);
      MarkStraight(row, 1, w, kDownDown);
    });
    const std::size_t pieces = static_cast<std::size_t>((w + kChunkColumns - 1) / kChunkColumns);
    ForEachIndex(pieces, workers, [&](std::size_t piece) {
      const int x0 = static_cast<int>(piece) * kChunkColumns, x1 = std::min(w, x0 + kChunkColumns);
      for (int x = x0; x < x1; ++x) {
        MarkStraight(flags.data() + x, width, h, kAcrossUp);
        MarkStraight(flags.data() + x, width, h, kAcrossDown);
      }
    });
    GrowEdges(flags, w, h);
  }
  std::vector<std::vector<Run>> found(chunks);
  std::vector<std::vector<std::size_t>> counts(chunks);
  ForEachIndex(chunks, workers, [&](std::size_t chunk) {
    const int y0 = static_cast<int>(chunk) * kChunkRows, y1 = std::min(h, y0 + kChunkRows);
    std::vector<Run>& runs = found[chunk];
    std::vector<std::size_t>& count = counts[chunk];
    std::vector<std::uint8_t> drawn(width + 8);
    for (int y = y0; y < y1; ++y) {
      const std::uint8_t* row = flags.data() + static_cast<std::size_t>(y) * width;
      for (int x = 0; x < w; ++x) drawn[static_cast<std::size_t>(x)] = (row[x] & (kStrong | kEdge)) != 0 ? 1 : 0;
      const std::size_t before = runs.size();
      AppendRuns(drawn.data(), w, runs);
      count.push_back(runs.size() - before);
    }
  });
  std::vector<std::uint8_t>().swap(flags);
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
  for (Part& p : parts_) {
    p.box = {w, h, 0, 0};
    p.pixels = 0;
    p.open = false;
    p.lo = 255;
    p.hi = 0;
  }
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
      const std::uint8_t* row = grey_.pix + static_cast<std::size_t>(y) * grey_.bytes_per_row;
      if (!p.drawn) {
        if (p.pixels == r->x1 - r->x0) p.tone = row[r->x0];  // its first pixel: a flat part is all one grey
        continue;
      }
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

Kind Page::KindAt(int x, int y) const {
  const Run* r = std::upper_bound(RowBegin(y), RowEnd(y), x, [](int v, const Run& run) { return v < run.x1; });
  return r == RowEnd(y) ? Kind::kFlat : parts_[static_cast<std::size_t>(r->part)].kind;
}

}  // namespace macshim::vision::page
