#include "internal/adapter/vision/contour/contour.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "internal/adapter/vision/contour/contour_internal.hpp"
#include "internal/adapter/vision/frame/canceled.hpp"
#include "internal/adapter/vision/frame/runs.hpp"

namespace mivo::contour {
namespace detail {
namespace {

inline int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Rounds half away from zero, saturating far outside the int range (and
// answering 0 for NaN) so absurd scales cannot overflow a conversion.
inline std::int64_t RoundAway(double v) {
  constexpr double kLimit = 4.0e18;
  if (!(v == v)) return 0;
  return static_cast<std::int64_t>(std::round(std::clamp(v, -kLimit, kLimit)));
}

inline int SaturateInt(std::int64_t v) {
  return static_cast<int>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// Row kernels shared by the stand-alone stages and the fused passes of
// Detect, so both compute exactly the same values.

void GreyRow(const std::uint8_t* p, int w, std::uint8_t* g) {
  for (int x = 0; x < w; ++x) {
    const std::uint32_t v = 77u * p[4 * x] + 150u * p[4 * x + 1] + 29u * p[4 * x + 2] + 128u;
    g[x] = static_cast<std::uint8_t>(v >> 8);
  }
}

inline std::uint8_t Tap(unsigned a, unsigned b, unsigned c, unsigned d, unsigned e) {
  return static_cast<std::uint8_t>((a + 4 * b + 6 * c + 4 * d + e + 8) >> 4);
}

// Horizontal 1 4 6 4 1 pass; samples beyond the row repeat its end pixels.
void HBlurRow(const std::uint8_t* s, int w, std::uint8_t* t) {
  auto at = [&](int x) { return s[Clamp(x, 0, w - 1)]; };
  const int head = std::min(2, w);
  for (int x = 0; x < head; ++x) t[x] = Tap(at(x - 2), at(x - 1), s[x], at(x + 1), at(x + 2));
  for (int x = 2; x < w - 2; ++x) t[x] = Tap(s[x - 2], s[x - 1], s[x], s[x + 1], s[x + 2]);
  for (int x = std::max(head, w - 2); x < w; ++x) {
    t[x] = Tap(at(x - 2), at(x - 1), s[x], at(x + 1), at(x + 2));
  }
}

void VBlurRow(const std::uint8_t* const r[5], int w, std::uint8_t* o) {
  const std::uint8_t *a = r[0], *b = r[1], *c = r[2], *d = r[3], *e = r[4];
  for (int x = 0; x < w; ++x) o[x] = Tap(a[x], b[x], c[x], d[x], e[x]);
}

// Sobel magnitude (|gx| + |gy|) and direction class of interior row y of
// the blurred plane; the end columns get 0. Pixels below `low` get class 0.
void GradientRow(const Plane<std::uint8_t>& b, int y, int low, std::int16_t* m, std::uint8_t* dc) {
  const int w = b.w;
  const std::uint8_t* up = b.Row(y - 1);
  const std::uint8_t* mid = b.Row(y);
  const std::uint8_t* dn = b.Row(y + 1);
  m[0] = m[w - 1] = 0;
  dc[0] = dc[w - 1] = 0;
  for (int x = 1; x < w - 1; ++x) {
    const int gx =
        (up[x + 1] + 2 * mid[x + 1] + dn[x + 1]) - (up[x - 1] + 2 * mid[x - 1] + dn[x - 1]);
    const int gy = (dn[x - 1] + 2 * dn[x] + dn[x + 1]) - (up[x - 1] + 2 * up[x] + up[x + 1]);
    const int ax = gx < 0 ? -gx : gx;
    const int ay = gy < 0 ? -gy : gy;
    const int mv = ax + ay;
    // Classes: 0 left-right, 2 above-below, 1 upper right / lower left (both
    // signs equal), 3 upper left / lower right.
    const int diag = (gx ^ gy) >= 0 ? 1 : 3;
    const int cls = (1024 * ay <= 424 * ax) ? 0 : ((1024 * ay >= 2472 * ax) ? 2 : diag);
    m[x] = static_cast<std::int16_t>(mv);
    dc[x] = static_cast<std::uint8_t>(mv >= low ? cls : 0);
  }
}

// Marks of the suppression pass: a local maximum at least `low` is a weak
// candidate; one at least `high` is an edge at once.
constexpr std::uint8_t kWeak = 1;
constexpr std::uint8_t kEdge = 255;

// Non-maximum suppression of one interior row. Strong pixels are marked as
// edges and their indices appended to `strong`.
void SuppressRow(const std::int16_t* __restrict up, const std::int16_t* __restrict m,
                 const std::int16_t* __restrict dn, const std::uint8_t* __restrict dc, int w, int y,
                 int low, int high, std::uint8_t* out, std::vector<std::int32_t>& strong) {
  out[0] = out[w - 1] = 0;
  // Every neighbour pair is compared and the class picks the answer, so the
  // loop has no branches and vectorises.
  std::uint8_t* __restrict o = out;
  for (int x = 1; x < w - 1; ++x) {
    const int c = dc[x];
    const int v = m[x];
    const int ok0 = (v >= m[x - 1]) & (v >= m[x + 1]);
    const int ok1 = (v >= up[x + 1]) & (v >= dn[x - 1]);
    const int ok2 = (v >= up[x]) & (v >= dn[x]);
    const int ok3 = (v >= up[x - 1]) & (v >= dn[x + 1]);
    const int ok = ((c == 0) & ok0) | ((c == 1) & ok1) | ((c == 2) & ok2) | ((c == 3) & ok3);
    const int keep = ok & (v >= low);
    const int mark = (v >= high) ? kEdge : kWeak;
    o[x] = static_cast<std::uint8_t>(-keep & mark);
  }
  const std::uint8_t* p = out;
  const std::uint8_t* end = out + w;
  while ((p = static_cast<const std::uint8_t*>(std::memchr(p, kEdge, end - p))) != nullptr) {
    strong.push_back(y * w + static_cast<int>(p - out));
    ++p;
  }
}

// The suppression marks of a blurred plane, strong pixels already edges;
// `seeds` receives the strong pixels in raster order.
Plane<std::uint8_t> SuppressionMarks(const Plane<std::uint8_t>& blurred, int low, int high,
                                     std::vector<std::int32_t>& seeds) {
  const int w = blurred.w, h = blurred.h;
  Plane<std::uint8_t> marks(w, h);
  std::memset(marks.Row(0), 0, w);
  std::memset(marks.Row(h - 1), 0, w);
  const int interior = h - 2;
  // One seed list per band, kept under the band's first row and joined in
  // row order.
  std::vector<std::vector<std::int32_t>> band_seeds(interior);
  frame::Rows(interior, [&](int first, int end) {
    // Rolling magnitude and class rows y - 1, y, y + 1 for this band only.
    std::vector<std::int16_t> mag(static_cast<std::size_t>(3) * w);
    std::vector<std::uint8_t> dir(static_cast<std::size_t>(3) * w);
    auto slot = [&](int r) { return (r % 3 + 3) % 3; };
    auto fill = [&](int r) {
      std::int16_t* m = mag.data() + static_cast<std::size_t>(slot(r)) * w;
      std::uint8_t* d = dir.data() + static_cast<std::size_t>(slot(r)) * w;
      if (r <= 0 || r >= h - 1) {
        std::memset(m, 0, sizeof(std::int16_t) * w);
        std::memset(d, 0, w);
      } else {
        GradientRow(blurred, r, low, m, d);
      }
    };
    std::vector<std::int32_t>& strong = band_seeds[first];
    fill(first);
    fill(first + 1);
    for (int y = first + 1; y < end + 1; ++y) {
      fill(y + 1);
      SuppressRow(mag.data() + static_cast<std::size_t>(slot(y - 1)) * w,
                  mag.data() + static_cast<std::size_t>(slot(y)) * w,
                  mag.data() + static_cast<std::size_t>(slot(y + 1)) * w,
                  dir.data() + static_cast<std::size_t>(slot(y)) * w, w, y, low, high, marks.Row(y),
                  strong);
    }
  });
  std::size_t total = 0;
  for (const auto& b : band_seeds) total += b.size();
  seeds.clear();
  seeds.reserve(std::max(total, static_cast<std::size_t>(w) * h / 8));
  for (const auto& b : band_seeds) seeds.insert(seeds.end(), b.begin(), b.end());
  return marks;
}

// Hysteresis over the marks: weak pixels reached from an edge through
// 8-neighbours become edges. Only interior pixels carry marks, so every
// neighbour of a listed pixel lies inside the plane.
void Hysteresis(Plane<std::uint8_t>& marks, std::vector<std::int32_t>& work) {
  const int w = marks.w;
  std::uint8_t* mp = marks.data.get();
  const std::int32_t offsets[8] = {-w - 1, -w, -w + 1, -1, 1, w - 1, w, w + 1};
  for (std::size_t i = 0; i < work.size(); ++i) {
    const std::int32_t at = work[i];
    for (std::int32_t off : offsets) {
      const std::int32_t n = at + off;
      if (mp[n] == kWeak) {
        mp[n] = kEdge;
        work.push_back(n);
      }
    }
  }
}

// The dilation window sizes. Windows wider than twice the plane already
// cover all of it from every pixel, so they are capped there.
std::pair<int, int> DilationSizes(double scale, int w, int h) {
  return {static_cast<int>(
              std::clamp<std::int64_t>(RoundAway(3.5 * scale), 1, 2 * std::int64_t{w} + 2)),
          static_cast<int>(
              std::clamp<std::int64_t>(RoundAway(2.5 * scale), 1, 2 * std::int64_t{h} + 2))};
}

void OrRow(std::uint8_t* __restrict out, const std::uint8_t* __restrict in, int w) {
  for (int x = 0; x < w; ++x) out[x] |= in[x];
}

// Horizontal dilation of one row by a window of k taking the inputs
// x - k/2 ... x + k - k/2 - 1, clipped; only edge marks (255) count. Edge
// rows are sparse, so each run of edges is found with memchr and widened.
void HDilateRow(const std::uint8_t* in, int w, int k, std::uint8_t* out) {
  const int before = k / 2, after = k - k / 2 - 1;  // a pixel at c sets c - after ... c + before
  std::memset(out, 0, w);
  const std::uint8_t* p = in;
  const std::uint8_t* end = in + w;
  while (p < end) {
    p = static_cast<const std::uint8_t*>(std::memchr(p, kEdge, end - p));
    if (p == nullptr) break;
    const std::uint8_t* q = p + 1;
    while (q < end && *q == kEdge) ++q;
    const int x0 = std::max(0, static_cast<int>(p - in) - after);
    const int x1 = std::min(w - 1, static_cast<int>(q - in) - 1 + before);
    std::memset(out + x0, kEdge, x1 - x0 + 1);
    p = q;
  }
}

}  // namespace

Plane<std::uint8_t> Grayscale(const frame::Image& img) {
  Plane<std::uint8_t> grey(img.width, img.height);
  frame::Rows(img.height, [&](int first, int end) {
    for (int y = first; y < end; ++y) GreyRow(img.Row(y), img.width, grey.Row(y));
  });
  return grey;
}

Plane<std::uint8_t> GaussianBlur(const Plane<std::uint8_t>& grey) {
  const int w = grey.w, h = grey.h;
  Plane<std::uint8_t> tmp(w, h), out(w, h);
  frame::Rows(h, [&](int first, int end) {
    for (int y = first; y < end; ++y) HBlurRow(grey.Row(y), w, tmp.Row(y));
  });
  frame::Rows(h, [&](int first, int end) {
    for (int y = first; y < end; ++y) {
      const std::uint8_t* rows[5];
      for (int k = 0; k < 5; ++k) rows[k] = tmp.Row(Clamp(y - 2 + k, 0, h - 1));
      VBlurRow(rows, w, out.Row(y));
    }
  });
  return out;
}

Plane<std::uint8_t> BlurredGrey(const frame::Image& img) {
  const int w = img.width, h = img.height;
  Plane<std::uint8_t> out(w, h);
  frame::Rows(h, [&](int first, int end) {
    // Horizontally blurred grey rows y - 2 ... y + 2 of this band, by row
    // number modulo 5 (rows beyond the image repeat its edge rows).
    std::vector<std::uint8_t> grey(w), ring(static_cast<std::size_t>(5) * w);
    auto slot = [&](int r) { return ring.data() + static_cast<std::size_t>((r % 5 + 5) % 5) * w; };
    auto fill = [&](int r) {
      GreyRow(img.Row(Clamp(r, 0, h - 1)), w, grey.data());
      HBlurRow(grey.data(), w, slot(r));
    };
    for (int r = first - 2; r < first + 2; ++r) fill(r);
    for (int y = first; y < end; ++y) {
      fill(y + 2);
      const std::uint8_t* rows[5] = {slot(y - 2), slot(y - 1), slot(y), slot(y + 1), slot(y + 2)};
      VBlurRow(rows, w, out.Row(y));
    }
  });
  return out;
}

Plane<std::uint8_t> EdgeMarks(const Plane<std::uint8_t>& blurred, std::int64_t low_threshold,
                              std::int64_t high_threshold) {
  const int w = blurred.w, h = blurred.h;
  if (w < 3 || h < 3) return Plane<std::uint8_t>(w, h, /*zero=*/true);
  // Magnitudes are at least 0 and at most 2040: a threshold below 1 would
  // make flat pixels (and the border) edges, so 1 is the floor.
  const int low = static_cast<int>(std::clamp<std::int64_t>(low_threshold, 1, INT16_MAX));
  const int high = static_cast<int>(std::clamp<std::int64_t>(high_threshold, 1, INT16_MAX));
  std::vector<std::int32_t> work;
  auto marks = SuppressionMarks(blurred, low, high, work);
  Hysteresis(marks, work);
  return marks;
}

Plane<std::uint8_t> CannyEdges(const Plane<std::uint8_t>& blurred, std::int64_t low,
                               std::int64_t high) {
  auto marks = EdgeMarks(blurred, low, high);
  const int w = marks.w;
  frame::Rows(marks.h, [&](int first, int end) {
    for (int y = first; y < end; ++y) {
      std::uint8_t* r = marks.Row(y);
      for (int x = 0; x < w; ++x) r[x] = r[x] == kEdge ? kEdge : 0;
    }
  });
  return marks;
}

Plane<std::uint8_t> Dilate(const Plane<std::uint8_t>& mask, double scale) {
  const int w = mask.w, h = mask.h;
  const auto [kh, kv] = DilationSizes(scale, w, h);
  const int before_v = kv / 2, after_v = kv - kv / 2 - 1;
  Plane<std::uint8_t> out(w, h);
  frame::Rows(h, [&](int first, int end) {
    // Horizontally dilated rows of this band's current window, by row
    // number modulo the window size (never more rows than the plane has).
    const int ring_rows = std::min(kv, h);
    std::vector<std::uint8_t> ring(static_cast<std::size_t>(ring_rows) * w);
    auto slot = [&](int r) { return ring.data() + static_cast<std::size_t>(r % ring_rows) * w; };
    const int r0 = std::max(0, first - before_v);
    int filled = r0;  // rows [r0, filled) are in the ring
    for (int y = first; y < end; ++y) {
      const int y0 = std::max(0, y - before_v), y1 = std::min(h - 1, y + after_v);
      for (; filled <= y1; ++filled) HDilateRow(mask.Row(filled), w, kh, slot(filled));
      std::uint8_t* o = out.Row(y);
      std::memcpy(o, slot(y0), w);
      for (int r = y0 + 1; r <= y1; ++r) OrRow(o, slot(r), w);
    }
  });
  return out;
}

std::vector<Component> ConnectedComponents(const Plane<std::uint8_t>& mask) {
  const frame::RunLabels labels =
      frame::LabelRuns(mask.data.get(), mask.w, mask.h, static_cast<std::size_t>(mask.w), 255);
  std::vector<Component> comps;
  comps.reserve(static_cast<std::size_t>(labels.regions));
  for (int y = 0; y < mask.h; ++y) {
    for (std::int32_t r = labels.row_start[y]; r < labels.row_start[y + 1]; ++r) {
      const frame::Run& run = labels.runs[r];
      if (run.label == static_cast<std::int32_t>(comps.size())) {
        comps.push_back({run.x0, y, run.x1, y, -1, -1, -1});
        continue;
      }
      Component& c = comps[run.label];
      c.min_x = std::min<std::int64_t>(c.min_x, run.x0);
      c.max_x = std::max<std::int64_t>(c.max_x, run.x1);
      c.max_y = y;
    }
  }
  return comps;
}

void BuildHierarchy(std::vector<Component>& comps) {
  // A parent's box reaches within one pixel of the child's on every side, so
  // it overlaps the 3 x 3 block around the child's centre; a 32-pixel grid
  // of the boxes finds the candidates without comparing every pair.
  const auto n = static_cast<std::int64_t>(comps.size());
  if (n < 2) return;
  constexpr std::int64_t kCell = 32;
  std::int64_t max_x = 0, max_y = 0;
  for (const auto& c : comps) {
    max_x = std::max(max_x, c.max_x);
    max_y = std::max(max_y, c.max_y);
  }
  const std::int64_t cols = max_x / kCell + 1, rows = max_y / kCell + 1;
  std::vector<std::int32_t> start(static_cast<std::size_t>(cols * rows) + 1, 0);
  auto cell_range = [&](std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
                        auto&& visit) {
    const std::int64_t cx0 = std::clamp<std::int64_t>(x0, 0, max_x) / kCell;
    const std::int64_t cx1 = std::clamp<std::int64_t>(x1, 0, max_x) / kCell;
    const std::int64_t cy0 = std::clamp<std::int64_t>(y0, 0, max_y) / kCell;
    const std::int64_t cy1 = std::clamp<std::int64_t>(y1, 0, max_y) / kCell;
    for (std::int64_t cy = cy0; cy <= cy1; ++cy) {
      for (std::int64_t cx = cx0; cx <= cx1; ++cx) visit(cy * cols + cx);
    }
  };
  for (const auto& c : comps) {
    cell_range(c.min_x, c.min_y, c.max_x, c.max_y, [&](std::int64_t cell) { ++start[cell + 1]; });
  }
  for (std::size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
  std::vector<std::int32_t> items(static_cast<std::size_t>(start.back()));
  std::vector<std::int32_t> fill(start.begin(), start.end() - 1);
  for (std::int64_t i = 0; i < n; ++i) {
    const auto& c = comps[i];
    cell_range(c.min_x, c.min_y, c.max_x, c.max_y,
               [&](std::int64_t cell) { items[fill[cell]++] = static_cast<std::int32_t>(i); });
  }

  for (std::int64_t i = 0; i < n; ++i) {
    const Component& ci = comps[i];
    const std::int64_t area = ci.Area();
    std::int64_t best = -1, best_area = 0;
    const std::int64_t cx = (ci.min_x + ci.max_x) / 2, cy = (ci.min_y + ci.max_y) / 2;
    cell_range(cx - 1, cy - 1, cx + 1, cy + 1, [&](std::int64_t cell) {
      for (std::int32_t k = start[cell]; k < start[cell + 1]; ++k) {
        const std::int64_t j = items[k];
        if (j == i) continue;
        const Component& cj = comps[j];
        if (cj.min_x > ci.min_x + 1 || cj.max_x < ci.max_x - 1 || cj.min_y > ci.min_y + 1 ||
            cj.max_y < ci.max_y - 1) {
          continue;
        }
        const std::int64_t a = cj.Area();
        if (a <= area) continue;
        if (best < 0 || a < best_area || (a == best_area && j < best)) {
          best = j;
          best_area = a;
        }
      }
    });
    if (best >= 0) {
      comps[i].parent = best;
      comps[i].next_sibling = comps[best].first_child;
      comps[best].first_child = i;
    }
  }
}

std::vector<geom::Rect> FilterTargets(const std::vector<Component>& comps, double scale,
                                      const Options& o) {
  const std::size_t n = comps.size();
  struct Box {
    double x, y, w, h;
  };
  std::vector<Box> box(n);
  std::vector<char> dropped(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    const auto& c = comps[i];
    Box& b = box[i];
    b.x = static_cast<double>(c.min_x) / scale;
    b.y = static_cast<double>(c.min_y) / scale;
    b.w = static_cast<double>(c.max_x - c.min_x + 1) / scale;
    b.h = static_cast<double>(c.max_y - c.min_y + 1) / scale;
    if (!(o.min_target_width < b.w && b.w < o.max_target_width && o.min_target_height < b.h &&
          b.h < o.max_target_height)) {
      dropped[i] = 1;
    }
  }

  std::vector<std::int64_t> work;
  for (std::size_t i = 0; i < n; ++i) {
    if (comps[i].parent >= 0) work.push_back(static_cast<std::int64_t>(i));
  }
  while (!work.empty()) {
    const std::int64_t i = work.back();
    work.pop_back();
    const std::int64_t p = comps[i].parent;
    if (!dropped[i] && !dropped[p]) {
      const Box& b = box[i];
      const Box& pb = box[p];
      if (b.h <= o.flat_line_height) {
        dropped[i] = 1;
      } else {
        const double dx = std::abs((b.x + b.w / 2) - (pb.x + pb.w / 2));
        const double dy = std::abs((b.y + b.h / 2) - (pb.y + pb.h / 2));
        if ((dx < o.same_center_slack && dy < o.same_center_slack) ||
            (std::abs(pb.h - pb.w) < o.square_icon_slack && pb.h < o.square_icon_size &&
             pb.w < o.square_icon_size)) {
          dropped[i] = 1;
        }
      }
    }
    for (std::int64_t c = comps[i].first_child; c >= 0; c = comps[c].next_sibling)
      work.push_back(c);
  }

  for (std::size_t i = 0; i < n; ++i) {
    if (dropped[i] || box[i].h < o.container_height) continue;
    for (std::int64_t c = comps[i].first_child; c >= 0; c = comps[c].next_sibling) {
      if (!dropped[c] && o.flat_line_height < box[c].h && box[c].h < o.container_height) {
        dropped[i] = 1;
        break;
      }
    }
  }

  std::vector<geom::Rect> out;
  for (std::size_t i = 0; i < n; ++i) {
    if (dropped[i]) continue;
    const std::int64_t x = RoundAway(box[i].x), y = RoundAway(box[i].y);
    const std::int64_t wr = RoundAway(box[i].w), hr = RoundAway(box[i].h);
    if (wr <= 0 || hr <= 0) continue;
    out.push_back({{SaturateInt(x), SaturateInt(y)}, {SaturateInt(x + wr), SaturateInt(y + hr)}});
  }
  return out;
}

}  // namespace detail

Result<std::vector<geom::Rect>> Detect(const ctx::Context& ctx, const frame::Image* frame,
                                       double scale, const Options& options) {
  if (frame == nullptr || frame->width <= 0 || frame->height <= 0) {
    return derrors::Failf(derrors::kInvalidInput, "contour detection needs a non-empty frame");
  }
  if (!frame->Valid()) {
    return derrors::Failf(derrors::kInvalidInput,
                          "contour detection frame buffer is shorter than %dx%d pixels",
                          frame->width, frame->height);
  }
  // Pixel indices are 32-bit.
  if (static_cast<std::int64_t>(frame->width) * frame->height > INT32_MAX) {
    return derrors::Failf(derrors::kInvalidInput, "contour detection frame %dx%d is too large",
                          frame->width, frame->height);
  }
  if (!(scale > 0) || !std::isfinite(scale)) scale = 1;
  auto blurred = detail::BlurredGrey(*frame);
  if (auto err = frame::DetectionCanceled(ctx, "contour detection")) return derrors::Fail(*err);
  auto marks = detail::EdgeMarks(blurred, options.edge_low_threshold, options.edge_high_threshold);
  blurred = {};
  auto dilated = detail::Dilate(marks, scale);
  if (auto err = frame::DetectionCanceled(ctx, "contour detection")) return derrors::Fail(*err);
  auto comps = detail::ConnectedComponents(dilated);
  if (auto err = frame::DetectionCanceled(ctx, "contour detection")) return derrors::Fail(*err);
  detail::BuildHierarchy(comps);
  if (auto err = frame::DetectionCanceled(ctx, "contour detection")) return derrors::Fail(*err);
  auto rects = detail::FilterTargets(comps, scale, options);
  if (auto err = frame::DetectionCanceled(ctx, "contour detection")) return derrors::Fail(*err);
  return rects;
}

}  // namespace mivo::contour
