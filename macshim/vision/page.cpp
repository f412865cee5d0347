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

// A pixel whose 3×3 neighbourhood spans more grey levels than this is
// drawn; shading and gradients stay flat.
constexpr int kFlatTolerance = 24;
// Rows per piece of the per-pixel pass.
constexpr int kChunkRows = 64;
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
