#include "macshim/vision/bands.hpp"

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <numeric>
#include <optional>

namespace macshim::vision::bands {

namespace {

// A change of grey at least this sharp between neighbouring pixels counts
// as an edge of text (anti-aliased glyphs change faster than shading).
constexpr int kEdge = 40;
// A cut row with at most this many edges is plain: it crosses no line (a
// few edges allow for the borders of panels the row runs across).
constexpr std::int64_t kPlainEdges = 6;
// Rows two bands share across a plain cut: the recogniser reads a line
// better with some background around it.
constexpr int kPlainOverlap = 8;

struct Box {
  int left = 0, top = 0, right = 0, bottom = 0;
  std::int64_t Area() const { return static_cast<std::int64_t>(right - left) * (bottom - top); }
};

std::int64_t Intersection(const Box& a, const Box& b) {
  const int w = std::min(a.right, b.right) - std::max(a.left, b.left);
  const int h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
  return w > 0 && h > 0 ? static_cast<std::int64_t>(w) * h : 0;
}

std::optional<Box> LineBox(const engine::Line& line) {
  std::optional<Box> box;
  for (const engine::Word& word : line.words) {
    for (const engine::Glyph& g : word.glyphs) {
      if (g.right <= g.left || g.bottom <= g.top) continue;
      if (!box) {
        box = Box{g.left, g.top, g.right, g.bottom};
        continue;
      }
      box->left = std::min(box->left, g.left);
      box->top = std::min(box->top, g.top);
      box->right = std::max(box->right, g.right);
      box->bottom = std::max(box->bottom, g.bottom);
    }
  }
  return box;
}

// The edges of each row.
std::vector<std::int64_t> RowEdges(const std::uint8_t* grey, int width, int height, std::size_t bytes_per_row) {
  std::vector<std::int64_t> edges(static_cast<std::size_t>(height), 0);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = grey + static_cast<std::size_t>(y) * bytes_per_row;
    std::int64_t n = 0;
    for (int x = 1; x < width; ++x) n += std::abs(static_cast<int>(row[x]) - static_cast<int>(row[x - 1])) >= kEdge;
    edges[static_cast<std::size_t>(y)] = n;
  }
  return edges;
}

}  // namespace

int AllowedCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(1, CPU_COUNT(&set));
}

Plan PlanFor(int factor) {
  constexpr int kMinBandRows = 128;
  constexpr int kLineRows = 64;
  constexpr std::int64_t kMaxBandPixels = 1'500'000;
  return {AllowedCores(), kMinBandRows * factor, kLineRows * factor, kMaxBandPixels};
}

std::vector<Band> PlanBands(const std::uint8_t* grey, int width, int height, std::size_t bytes_per_row,
                            const Plan& plan) {
  const int min_rows = std::max(1, plan.min_rows);
  const std::int64_t pixels = static_cast<std::int64_t>(std::max(width, 0)) * height;
  const std::int64_t cap = std::max<std::int64_t>(1, plan.max_pixels);
  const std::int64_t by_size = (pixels + cap - 1) / cap;
  const int wanted = static_cast<int>(std::min<std::int64_t>(std::max<std::int64_t>(plan.max_bands, by_size), height));
  const int n = std::clamp(height / min_rows, 1, std::max(1, wanted));
  if (n == 1 || grey == nullptr || width <= 0) return {Band{0, height, 0, height, 0}};

  const std::vector<std::int64_t> edges = RowEdges(grey, width, height, bytes_per_row);
  // Each row costs its edges (the text on it) and a share for its pixels,
  // so blank stretches still weigh something.
  const std::int64_t per_row = std::max(1, width / 32);
  std::vector<std::int64_t> cumulative(static_cast<std::size_t>(height) + 1, 0);
  for (int y = 0; y < height; ++y) {
    cumulative[static_cast<std::size_t>(y) + 1] = cumulative[static_cast<std::size_t>(y)] + edges[y] + per_row;
  }
  const std::int64_t total = cumulative.back();

  // Cut k goes near where k / n of the work is done, at the plainest row
  // within a quarter of a band of there, nearer rows first on a tie, and
  // leaves every band at least half the minimum.
  std::vector<int> cuts{0};
  std::vector<bool> plain{true};
  const int reach = std::max(1, height / n / 4);
  for (int k = 1; k < n; ++k) {
    const std::int64_t share = total * k / n;
    const int ideal = static_cast<int>(std::lower_bound(cumulative.begin(), cumulative.end(), share) - cumulative.begin());
    const int low = std::max(cuts.back() + min_rows / 2, ideal - reach);
    const int high = std::min(height - min_rows / 2, ideal + reach);
    if (low > high) continue;
    int best = std::clamp(ideal, low, high);
    for (int d = 0; d <= reach; ++d) {
      for (int y : {ideal - d, ideal + d}) {
        if (y >= low && y <= high && edges[y] < edges[best]) best = y;
      }
    }
    cuts.push_back(best);
    plain.push_back(edges[best] <= kPlainEdges);
  }
  cuts.push_back(height);
  plain.push_back(true);

  std::vector<Band> out;
  for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
    Band b;
    b.core_top = cuts[i];
    b.core_bottom = cuts[i + 1];
    b.top = std::max(0, b.core_top - (plain[i] ? kPlainOverlap : plan.line_rows));
    b.bottom = std::min(height, b.core_bottom + (plain[i + 1] ? kPlainOverlap : plan.line_rows));
    b.work = cumulative[static_cast<std::size_t>(b.bottom)] - cumulative[static_cast<std::size_t>(b.top)];
    out.push_back(b);
  }
  return out;
}

std::vector<engine::Line> MergeBands(const std::vector<Band>& bands, std::vector<std::vector<engine::Line>> lines,
                                     int height) {
  struct Candidate {
    std::size_t band = 0;
    std::size_t line = 0;
    Box box;
    bool whole = true;  // not cut by an edge of its band inside the picture
    int depth = 0;      // how far its middle lies inside its band's core
  };
  std::vector<Candidate> candidates;
  for (std::size_t b = 0; b < bands.size() && b < lines.size(); ++b) {
    const Band& band = bands[b];
    for (std::size_t i = 0; i < lines[b].size(); ++i) {
      const std::optional<Box> box = LineBox(lines[b][i]);
      if (!box) continue;
      Candidate c{b, i, *box};
      const bool cut_above = band.top > 0, cut_below = band.bottom < height;
      c.whole = !(cut_above && box->top <= band.top) && !(cut_below && box->bottom >= band.bottom);
      const int middle = (box->top + box->bottom) / 2;
      c.depth = std::numeric_limits<int>::max();
      if (band.core_top > 0) c.depth = std::min(c.depth, middle - band.core_top);
      if (band.core_bottom < height) c.depth = std::min(c.depth, band.core_bottom - middle);
      candidates.push_back(c);
    }
  }
  std::vector<std::size_t> order(candidates.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (candidates[a].whole != candidates[b].whole) return candidates[a].whole;
    return candidates[a].depth > candidates[b].depth;
  });
  // A line that lines kept from other bands cover by half (one line half
  // of the smaller of the two, or all of them together half of it) was read
  // there already, maybe cut into other lines.
  std::vector<std::size_t> kept;
  std::vector<std::vector<bool>> keep(lines.size());
  for (std::size_t b = 0; b < lines.size(); ++b) keep[b].assign(lines[b].size(), false);
  for (std::size_t i : order) {
    const Candidate& c = candidates[i];
    // A piece of a line cut by the band's edge, lying mostly outside the
    // rows the band answers for: its neighbour reads that line.
    if (!c.whole && c.depth < 0) continue;
    std::int64_t covered = 0;
    bool twice = false;
    for (std::size_t k : kept) {
      const Candidate& o = candidates[k];
      if (o.band == c.band) continue;
      const std::int64_t common = Intersection(o.box, c.box);
      covered += common;
      twice = twice || 2 * common >= std::min(o.box.Area(), c.box.Area());
    }
    if (twice || 2 * covered >= c.box.Area()) continue;
    kept.push_back(i);
    keep[c.band][c.line] = true;
  }
  std::vector<engine::Line> out;
  for (std::size_t b = 0; b < lines.size(); ++b) {
    for (std::size_t i = 0; i < lines[b].size(); ++i) {
      if (keep[b][i]) out.push_back(std::move(lines[b][i]));
    }
  }
  return out;
}

}  // namespace macshim::vision::bands
