#include "internal/adapter/vision/contour/contour.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "internal/adapter/vision/contour/contour_internal.hpp"

namespace mivo::contour {
namespace detail {
namespace {

inline int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Rounds half away from zero.
inline std::int64_t RoundAway(double v) { return static_cast<std::int64_t>(std::round(v)); }

// One horizontal stretch of mask pixels; label is provisional.
struct Run {
  std::int32_t x0;
  std::int32_t x1;
  std::int32_t label;
};

std::int32_t FindRoot(std::vector<std::int32_t>& parent, std::int32_t x) {
  while (parent[x] != x) {
    parent[x] = parent[parent[x]];
    x = parent[x];
  }
  return x;
}

}  // namespace

Plane<std::uint8_t> Grayscale(const frame::Image& img) {
  Plane<std::uint8_t> grey(img.width, img.height);
  frame::Rows(img.height, [&](int first, int end) {
    for (int y = first; y < end; ++y) {
      const std::uint8_t* p = img.Row(y);
      std::uint8_t* g = grey.Row(y);
      for (int x = 0; x < img.width; ++x) {
        const std::uint32_t v = 77u * p[4 * x] + 150u * p[4 * x + 1] + 29u * p[4 * x + 2] + 128u;
        g[x] = static_cast<std::uint8_t>(v >> 8);
      }
    }
  });
  return grey;
}

Plane<std::uint8_t> GaussianBlur(const Plane<std::uint8_t>& grey) {
  const int w = grey.w, h = grey.h;
  Plane<std::uint8_t> tmp(w, h), out(w, h);
  auto tap = [](unsigned a, unsigned b, unsigned c, unsigned d, unsigned e) {
    return static_cast<std::uint8_t>((a + 4 * b + 6 * c + 4 * d + e + 8) >> 4);
  };
  frame::Rows(h, [&](int first, int end) {
    for (int y = first; y < end; ++y) {
      const std::uint8_t* s = grey.Row(y);
      std::uint8_t* t = tmp.Row(y);
      const int edge = std::min(2, w);
      for (int x = 0; x < edge; ++x) {
        t[x] = tap(s[Clamp(x - 2, 0, w - 1)], s[Clamp(x - 1, 0, w - 1)], s[x],
                   s[Clamp(x + 1, 0, w - 1)], s[Clamp(x + 2, 0, w - 1)]);
      }
      for (int x = 2; x < w - 2; ++x) {
        t[x] = tap(s[x - 2], s[x - 1], s[x], s[x + 1], s[x + 2]);
      }
      for (int x = std::max(edge, w - 2); x < w; ++x) {
        t[x] = tap(s[Clamp(x - 2, 0, w - 1)], s[Clamp(x - 1, 0, w - 1)], s[x],
                   s[Clamp(x + 1, 0, w - 1)], s[Clamp(x + 2, 0, w - 1)]);
      }
    }
  });
  frame::Rows(h, [&](int first, int end) {
    for (int y = first; y < end; ++y) {
      const std::uint8_t* a = tmp.Row(Clamp(y - 2, 0, h - 1));
      const std::uint8_t* b = tmp.Row(Clamp(y - 1, 0, h - 1));
      const std::uint8_t* c = tmp.Row(y);
      const std::uint8_t* d = tmp.Row(Clamp(y + 1, 0, h - 1));
      const std::uint8_t* e = tmp.Row(Clamp(y + 2, 0, h - 1));
      std::uint8_t* o = out.Row(y);
      for (int x = 0; x < w; ++x) o[x] = tap(a[x], b[x], c[x], d[x], e[x]);
    }
  });
  return out;
}

Plane<std::uint8_t> CannyEdges(const Plane<std::uint8_t>& blurred, int low, int high) {
  const int w = blurred.w, h = blurred.h;
  Plane<std::uint8_t> edges(w, h, /*zero=*/true);
  if (w < 3 || h < 3) return edges;
  const std::int16_t lo = static_cast<std::int16_t>(Clamp(low, 1, INT16_MAX));
  const std::int16_t hi = static_cast<std::int16_t>(Clamp(high, 1, INT16_MAX));
  Plane<std::int16_t> mag(w, h);
  Plane<std::uint8_t> dir(w, h);
  Plane<std::int16_t> sup(w, h);
  // Border rows and columns keep magnitude 0 and are never edges.
  std::memset(mag.Row(0), 0, sizeof(std::int16_t) * w);
  std::memset(mag.Row(h - 1), 0, sizeof(std::int16_t) * w);
  std::memset(sup.Row(0), 0, sizeof(std::int16_t) * w);
  std::memset(sup.Row(h - 1), 0, sizeof(std::int16_t) * w);

  frame::Rows(h - 2, [&](int first, int end) {
    for (int y = first + 1; y < end + 1; ++y) {
      const std::uint8_t* up = blurred.Row(y - 1);
      const std::uint8_t* mid = blurred.Row(y);
      const std::uint8_t* dn = blurred.Row(y + 1);
      std::int16_t* m = mag.Row(y);
      std::uint8_t* dc = dir.Row(y);
      m[0] = m[w - 1] = 0;
      dc[0] = dc[w - 1] = 0;
      for (int x = 1; x < w - 1; ++x) {
        const int gx = (up[x + 1] + 2 * mid[x + 1] + dn[x + 1]) - (up[x - 1] + 2 * mid[x - 1] + dn[x - 1]);
        const int gy = (dn[x - 1] + 2 * dn[x] + dn[x + 1]) - (up[x - 1] + 2 * up[x] + up[x + 1]);
        const int ax = std::abs(gx), ay = std::abs(gy);
        const int mv = ax + ay;
        m[x] = static_cast<std::int16_t>(mv);
        std::uint8_t cls;
        if (1024 * ay <= 424 * ax) {
          cls = 0;
        } else if (1024 * ay >= 2472 * ax) {
          cls = 2;
        } else {
          cls = (gx ^ gy) >= 0 ? 1 : 3;
        }
        dc[x] = mv >= lo ? cls : 0;
      }
    }
  });

  frame::Rows(h - 2, [&](int first, int end) {
    for (int y = first + 1; y < end + 1; ++y) {
      const std::int16_t* up = mag.Row(y - 1);
      const std::int16_t* m = mag.Row(y);
      const std::int16_t* dn = mag.Row(y + 1);
      const std::uint8_t* dc = dir.Row(y);
      std::int16_t* s = sup.Row(y);
      s[0] = s[w - 1] = 0;
      for (int x = 1; x < w - 1; ++x) {
        const std::int16_t v = m[x];
        std::int16_t a, b;
        switch (dc[x]) {
          case 0:
            a = m[x - 1];
            b = m[x + 1];
            break;
          case 2:
            a = up[x];
            b = dn[x];
            break;
          case 1:
            a = up[x + 1];
            b = dn[x - 1];
            break;
          default:
            a = up[x - 1];
            b = dn[x + 1];
            break;
        }
        s[x] = (v >= lo && v >= a && v >= b) ? v : 0;
      }
    }
  });

  // Hysteresis: strong pixels seed a work list that grows through weak ones.
  // Only interior pixels carry a suppressed value, so every neighbour of a
  // listed pixel lies inside the image.
  std::vector<std::int32_t> work;
  work.reserve(static_cast<std::size_t>(w) * h / 8);
  for (int y = 1; y < h - 1; ++y) {
    const std::int16_t* s = sup.Row(y);
    std::uint8_t* e = edges.Row(y);
    for (int x = 1; x < w - 1; ++x) {
      if (s[x] >= hi) {
        e[x] = 255;
        work.push_back(y * w + x);
      }
    }
  }
  const std::int16_t* sp = sup.data.get();
  std::uint8_t* ep = edges.data.get();
  const std::int32_t offsets[8] = {-w - 1, -w, -w + 1, -1, 1, w - 1, w, w + 1};
  for (std::size_t i = 0; i < work.size(); ++i) {
    const std::int32_t at = work[i];
    for (std::int32_t off : offsets) {
      const std::int32_t n = at + off;
      if (ep[n] != 255 && sp[n] >= lo) {
        ep[n] = 255;
        work.push_back(n);
      }
    }
  }
  return edges;
}

Plane<std::uint8_t> Dilate(const Plane<std::uint8_t>& mask, double scale) {
  const int w = mask.w, h = mask.h;
  const int kh = static_cast<int>(std::max<std::int64_t>(1, RoundAway(3.5 * scale)));
  const int kv = static_cast<int>(std::max<std::int64_t>(1, RoundAway(2.5 * scale)));
  // Output x takes the inputs x - before ... x + after.
  const int before_h = kh / 2, after_h = kh - kh / 2 - 1;
  const int before_v = kv / 2, after_v = kv - kv / 2 - 1;
  Plane<std::uint8_t> horiz(w, h), out(w, h);
  frame::Rows(h, [&](int first, int end) {
    // A zero-padded copy of the row lets the inner loop run without clipping.
    std::vector<std::uint8_t> padded(static_cast<std::size_t>(w) + kh + 1, 0);
    for (int y = first; y < end; ++y) {
      std::memcpy(padded.data() + before_h, mask.Row(y), w);
      std::uint8_t* o = horiz.Row(y);
      std::memcpy(o, padded.data(), w);
      for (int k = 1; k < kh; ++k) {
        const std::uint8_t* p = padded.data() + k;
        for (int x = 0; x < w; ++x) o[x] |= p[x];
      }
    }
    (void)after_h;
  });
  frame::Rows(h, [&](int first, int end) {
    for (int y = first; y < end; ++y) {
      const int y0 = std::max(0, y - before_v), y1 = std::min(h - 1, y + after_v);
      std::uint8_t* o = out.Row(y);
      std::memcpy(o, horiz.Row(y0), w);
      for (int r = y0 + 1; r <= y1; ++r) {
        const std::uint8_t* p = horiz.Row(r);
        for (int x = 0; x < w; ++x) o[x] |= p[x];
      }
    }
  });
  return out;
}

std::vector<Component> ConnectedComponents(const Plane<std::uint8_t>& mask) {
  const int w = mask.w, h = mask.h;
  std::vector<Run> runs;
  runs.reserve(4096);
  std::vector<std::int32_t> row_start(static_cast<std::size_t>(h) + 1, 0);
  std::vector<std::int32_t> parent;
  parent.reserve(1024);
  for (int y = 0; y < h; ++y) {
    row_start[y] = static_cast<std::int32_t>(runs.size());
    const std::uint8_t* row = mask.Row(y);
    const std::uint8_t* end = row + w;
    const std::uint8_t* p = row;
    std::size_t prev = y > 0 ? row_start[y - 1] : 0;
    const std::size_t prev_end = row_start[y];
    while (p < end) {
      p = static_cast<const std::uint8_t*>(std::memchr(p, 255, end - p));
      if (p == nullptr) break;
      const std::uint8_t* q = static_cast<const std::uint8_t*>(std::memchr(p, 0, end - p));
      if (q == nullptr) q = end;
      const auto x0 = static_cast<std::int32_t>(p - row);
      const auto x1 = static_cast<std::int32_t>(q - row - 1);
      p = q;
      // Previous-row runs that end before x0 - 1 can touch no later run.
      while (prev < prev_end && runs[prev].x1 + 1 < x0) ++prev;
      std::int32_t label = -1;
      for (std::size_t k = prev; k < prev_end && runs[k].x0 <= x1 + 1; ++k) {
        const std::int32_t root = FindRoot(parent, runs[k].label);
        if (label < 0) {
          label = root;
        } else if (root != label) {
          if (root < label) {
            parent[label] = root;
            label = root;
          } else {
            parent[root] = label;
          }
        }
      }
      if (label < 0) {
        label = static_cast<std::int32_t>(parent.size());
        parent.push_back(label);
      }
      runs.push_back({x0, x1, label});
    }
  }
  row_start[h] = static_cast<std::int32_t>(runs.size());

  std::vector<Component> comps;
  comps.reserve(256);
  std::vector<std::int32_t> index(parent.size(), -1);
  for (int y = 0; y < h; ++y) {
    for (std::int32_t r = row_start[y]; r < row_start[y + 1]; ++r) {
      const Run& run = runs[r];
      const std::int32_t root = FindRoot(parent, run.label);
      if (index[root] < 0) {
        index[root] = static_cast<std::int32_t>(comps.size());
        comps.push_back({run.x0, y, run.x1, y, -1, -1, -1});
        continue;
      }
      Component& c = comps[index[root]];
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
    for (std::int64_t c = comps[i].first_child; c >= 0; c = comps[c].next_sibling) work.push_back(c);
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
    out.push_back({{static_cast<int>(x), static_cast<int>(y)},
                   {static_cast<int>(x + wr), static_cast<int>(y + hr)}});
  }
  return out;
}

}  // namespace detail

namespace {

derrors::MaybeError CheckDeadline(const ctx::Context& ctx) {
  if (!ctx.Done()) return std::nullopt;
  auto cause = ctx.Err();
  if (!cause) cause = derrors::ErrCanceled();
  return derrors::Wrap(*cause, derrors::kContextCanceled, "contour detection canceled");
}

}  // namespace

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
  if (!(scale > 0) || !std::isfinite(scale)) scale = 1;
  auto blurred = detail::GaussianBlur(detail::Grayscale(*frame));
  if (auto err = CheckDeadline(ctx)) return derrors::Fail(*err);
  auto edges = detail::CannyEdges(blurred, options.edge_low_threshold, options.edge_high_threshold);
  auto dilated = detail::Dilate(edges, scale);
  if (auto err = CheckDeadline(ctx)) return derrors::Fail(*err);
  auto comps = detail::ConnectedComponents(dilated);
  if (auto err = CheckDeadline(ctx)) return derrors::Fail(*err);
  detail::BuildHierarchy(comps);
  if (auto err = CheckDeadline(ctx)) return derrors::Fail(*err);
  auto rects = detail::FilterTargets(comps, scale, options);
  if (auto err = CheckDeadline(ctx)) return derrors::Fail(*err);
  return rects;
}

}  // namespace mivo::contour
