// The contour detector after its edge pass (edges.cpp): the regions of the
// dilated edges, their containment tree, the filter that keeps the boxes
// that look like targets, and Detect.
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

void OrPairs(const std::uint8_t* __restrict in, int n, int d, std::uint8_t* __restrict out) {
  for (int i = 0; i < n; ++i) out[i] = in[i] | in[i + d];
}

// out[i] = in[i] | ... | in[i + k - 1] for the n - k + 1 windows of in[0, n):
// ORs over windows of 2, 4, ... s <= k bytes, then two windows of s that
// cover k. `tmp` and `out` hold n bytes.
void WindowOr(const std::uint8_t* in, int n, int k, std::uint8_t* tmp, std::uint8_t* out) {
  const std::uint8_t* p = in;
  std::uint8_t* bufs[2] = {tmp, out};
  int s = 1, flip = 0;
  for (; 2 * s <= k; s *= 2, flip ^= 1) {
    OrPairs(p, n - 2 * s + 1, s, bufs[flip]);
    p = bufs[flip];
  }
  if (p == out) {  // the last pass must not read what it writes
    std::memcpy(tmp, out, static_cast<std::size_t>(n - s + 1));
    p = tmp;
  }
  OrPairs(p, n - k + 1, k - s, out);
}

// Widens the runs from index `from` of `runs` by a window of k taking the
// inputs x - k/2 ... x + k - k/2 - 1 (a pixel at c covers c - (k - k/2 - 1)
// ... c + k/2), clipped to [0, w), and joins runs that come to touch.
void WidenRuns(std::vector<frame::Run>& runs, std::size_t from, int w, int k) {
  const int before = k / 2, after = k - k / 2 - 1;
  std::size_t n = from;
  for (std::size_t i = from; i < runs.size(); ++i) {
    const std::int32_t x0 = std::max(0, runs[i].x0 - after);
    const std::int32_t x1 = std::min(w - 1, runs[i].x1 + before);
    if (n > from && x0 <= runs[n - 1].x1 + 1) {
      runs[n - 1].x1 = std::max(runs[n - 1].x1, x1);
    } else {
      runs[n++] = {x0, x1, 0};
    }
  }
  runs.resize(n);
}

std::vector<Component> ComponentsOf(const frame::RunLabels& labels, int h) {
  std::vector<Component> comps;
  comps.reserve(static_cast<std::size_t>(labels.regions));
  for (int y = 0; y < h; ++y) {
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

// Horizontal dilation of one row, only edge marks (255) counting.
void HDilateRow(const std::uint8_t* in, int w, int k, std::vector<frame::Run>& scratch,
                std::uint8_t* out) {
  scratch.clear();
  frame::AppendRuns(in, w, kEdge, scratch);
  WidenRuns(scratch, 0, w, k);
  std::memset(out, 0, w);
  for (const frame::Run& r : scratch) std::memset(out + r.x0, kEdge, r.x1 - r.x0 + 1);
}

}  // namespace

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
    std::vector<frame::Run> scratch;
    auto slot = [&](int r) { return ring.data() + static_cast<std::size_t>(r % ring_rows) * w; };
    const int r0 = std::max(0, first - before_v);
    int filled = r0;  // rows [r0, filled) are in the ring
    for (int y = first; y < end; ++y) {
      const int y0 = std::max(0, y - before_v), y1 = std::min(h - 1, y + after_v);
      for (; filled <= y1; ++filled) HDilateRow(mask.Row(filled), w, kh, scratch, slot(filled));
      std::uint8_t* o = out.Row(y);
      std::memcpy(o, slot(y0), w);
      for (int r = y0 + 1; r <= y1; ++r) OrRow(o, slot(r), w);
    }
  });
  return out;
}

std::vector<Component> ConnectedComponents(const Plane<std::uint8_t>& mask) {
  const frame::RunLabels labels =
      frame::LabelRuns(mask.data.get(), mask.w, mask.h, static_cast<std::size_t>(mask.w), kEdge);
  return ComponentsOf(labels, mask.h);
}

std::vector<Component> EdgeComponents(const Edges& edges, double scale) {
  const Plane<std::uint8_t>& marks = edges.marks;
  const int w = marks.w, h = marks.h;
  if (w <= 0 || h <= 0) return {};
  const auto [kh, kv] = DilationSizes(scale, w, h);
  const int before_v = kv / 2, after_v = kv - kv / 2 - 1;
  const int before_h = kh / 2, after_h = kh - kh / 2 - 1;  // a pixel at c covers c - after_h ... c + before_h
  const frame::RunLabels labels = frame::LabelBands(
      h, [&](int first, int end, std::vector<frame::Run>& runs, std::int32_t* counts) {
        // The vertical pass ORs the marks of the window's rows (weak marks,
        // 1, never make 255), the horizontal one ORs along the row; only
        // around the 64-column blocks where the window's rows hold edges.
        // Columns with kh zero bytes of room on either side.
        const int pad = kh;
        std::vector<std::uint8_t> column(static_cast<std::size_t>(w) + 2 * pad);
        std::vector<std::uint8_t> scratch(column.size()), wide(column.size());
        std::vector<std::uint64_t> blocks(static_cast<std::size_t>(edges.words));
        for (int y = first; y < end; ++y) {
          const int y0 = std::max(0, y - before_v), y1 = std::min(h - 1, y + after_v);
          std::fill(blocks.begin(), blocks.end(), 0);
          for (int r = y0; r <= y1; ++r) {
            const std::uint64_t* row =
                edges.blocks.data() + static_cast<std::size_t>(r) * edges.words;
            for (int k = 0; k < edges.words; ++k) blocks[k] |= row[k];
          }
          const std::size_t from = runs.size();
          for (int k = 0; k < edges.words; ++k) {
            for (std::uint64_t bits = blocks[k]; bits != 0;) {
              // A stretch of blocks that hold edges: columns [x0, x1).
              const int b0 = __builtin_ctzll(bits);
              const std::uint64_t beyond = ~(bits >> b0);  // its first set bit ends the stretch
              const int b1 = b0 + (beyond == 0 ? 64 : __builtin_ctzll(beyond));
              bits = b1 >= 64 ? 0 : bits & (~std::uint64_t{0} << b1);
              const int x0 = 64 * (64 * k + b0), x1 = std::min(w, 64 * (64 * k + b1));
              // The dilated stretch, [d0, d1), from the columns [d0 - before,
              // d1 + after) around it; those outside the stretch hold no edge.
              const int d0 = std::max(0, x0 - after_h), d1 = std::min(w, x1 + before_h);
              std::uint8_t* col = column.data() + pad;
              std::memset(col + d0 - before_h, 0, x0 - (d0 - before_h));
              std::memset(col + x1, 0, d1 + after_h - x1);
              std::memcpy(col + x0, marks.Row(y0) + x0, x1 - x0);
              for (int r = y0 + 1; r <= y1; ++r) {
                if (edges.rows[r]) OrRow(col + x0, marks.Row(r) + x0, x1 - x0);
              }
              WindowOr(col + d0 - before_h, d1 - d0 + kh - 1, kh, scratch.data(), wide.data());
              const std::size_t at = runs.size();
              frame::AppendRuns(wide.data(), d1 - d0, kEdge, runs);
              for (std::size_t i = at; i < runs.size(); ++i) {
                runs[i].x0 += d0;
                runs[i].x1 += d0;
              }
            }
          }
          WidenRuns(runs, from, w, 1);  // joins dilated stretches that meet
          counts[y - first] = static_cast<std::int32_t>(runs.size() - from);
        }
      });
  return ComponentsOf(labels, h);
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
  std::vector<detail::Component> comps;
  {
    const detail::Edges edges =
        detail::FindEdges(*frame, options.edge_low_threshold, options.edge_high_threshold);
    if (auto err = frame::DetectionCanceled(ctx, "contour detection")) return derrors::Fail(*err);
    comps = detail::EdgeComponents(edges, scale);
  }
  if (auto err = frame::DetectionCanceled(ctx, "contour detection")) return derrors::Fail(*err);
  detail::BuildHierarchy(comps);
  if (auto err = frame::DetectionCanceled(ctx, "contour detection")) return derrors::Fail(*err);
  auto rects = detail::FilterTargets(comps, scale, options);
  if (auto err = frame::DetectionCanceled(ctx, "contour detection")) return derrors::Fail(*err);
  return rects;
}

}  // namespace mivo::contour
