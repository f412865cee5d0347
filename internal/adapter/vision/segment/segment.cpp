#include "internal/adapter/vision/segment/segment.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "internal/adapter/vision/frame/canceled.hpp"
#include "internal/adapter/vision/segment/segment_internal.hpp"

namespace mivo::segment {
namespace detail {
namespace {

constexpr int kTile = 16;
constexpr std::uint8_t kBaseStep = 8;
constexpr std::uint8_t kPhotoStep = 56;

// max(1, round(k x s)), saturating far beyond any frame size.
std::int64_t Scaled(double k, double s) {
  const double v = std::round(k * s);
  if (!(v >= 1)) return 1;
  return v > 1e15 ? static_cast<std::int64_t>(1e15) : static_cast<std::int64_t>(v);
}

int SaturateInt(double v) {
  if (!(v == v)) return 0;
  return static_cast<int>(
      std::clamp(v, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)));
}

inline int AbsDiff(int a, int b) { return a > b ? a - b : b - a; }

}  // namespace

Limits NewLimits(std::string_view targets, double s) {
  Limits l;
  l.max_item_height = Scaled(64, s);
  l.max_item_width = Scaled(650, s);
  l.max_picture_side = Scaled(320, s);
  l.min_picture_side = Scaled(16, s);
  l.min_frame_side = Scaled(10, s);
  l.min_line_length = Scaled(12, s);
  l.max_line_thickness = Scaled(2, s);
  l.min_group_area = Scaled(12 * s, s);
  l.letter_gap = Scaled(2, s);
  l.small_glyph_height = Scaled(6, s);
  l.min_icon_height = Scaled(12, s);
  l.gap_factor = 0.4;
  l.phrases = targets == kPhrases;
  l.controls = targets == kControls;
  return l;
}

namespace {

inline int Diff3(const std::uint8_t* a, const std::uint8_t* b) {
  return std::max(std::max(AbsDiff(a[0], b[0]), AbsDiff(a[1], b[1])), AbsDiff(a[2], b[2]));
}

// Steps of one row: below holds the next row, or null for the last row.
void StepRow(const std::uint8_t* __restrict row, const std::uint8_t* __restrict below, int w,
             std::uint8_t* __restrict out) {
  if (below != nullptr) {
    for (int x = 0; x < w - 1; ++x) {
      const std::uint8_t* p = row + 4 * x;
      out[x] = static_cast<std::uint8_t>(std::max(Diff3(p, p + 4), Diff3(p, below + 4 * x)));
    }
    out[w - 1] = static_cast<std::uint8_t>(Diff3(row + 4 * (w - 1), below + 4 * (w - 1)));
  } else {
    for (int x = 0; x < w - 1; ++x)
      out[x] = static_cast<std::uint8_t>(Diff3(row + 4 * x, row + 4 * x + 4));
    out[w - 1] = 0;
  }
}

void ThresholdRow(const std::uint8_t* __restrict in, int w, std::uint8_t threshold,
                  std::uint8_t* __restrict out) {
  for (int x = 0; x < w; ++x) out[x] = in[x] >= threshold ? 1 : 0;
}

}  // namespace

Plane StepValues(const frame::Image& img) {
  const int w = img.width, h = img.height;
  Plane steps{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h)};
  frame::Rows(h, [&](int first, int end) {
    for (int y = first; y < end; ++y) {
      StepRow(img.Row(y), y + 1 < h ? img.Row(y + 1) : nullptr, w, steps.Row(y));
    }
  });
  return steps;
}

std::pair<Plane, bool> NoiseMask(const Plane& steps) {
  const int w = steps.w, h = steps.h;
  Plane mask{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h)};
  const int tile_rows = (h + kTile - 1) / kTile;
  std::atomic<bool> raised{false};
  frame::Rows(tile_rows, [&](int first, int end) {
    bool any = false;
    for (int ty = first; ty < end; ++ty) {
      const int y0 = ty * kTile, y1 = std::min(h, y0 + kTile);
      for (int x0 = 0; x0 < w; x0 += kTile) {
        const int x1 = std::min(w, x0 + kTile);
        int hist[64] = {};
        for (int y = y0; y < y1; ++y) {
          const std::uint8_t* s = steps.Row(y);
          for (int x = x0; x < x1; ++x) ++hist[std::min<int>(s[x], 63)];
        }
        const int quarter = (y1 - y0) * (x1 - x0) / 4;
        int k = 0, sum = 0;
        for (int bin = 0; bin < 64; ++bin) {
          sum += hist[bin];
          if (sum > quarter) {
            k = bin;
            break;
          }
        }
        const int threshold = std::clamp(3 * k, 8, 56);
        any = any || threshold > 8;
        for (int y = y0; y < y1; ++y) {
          const std::uint8_t* s = steps.Row(y);
          std::uint8_t* m = mask.Row(y);
          for (int x = x0; x < x1; ++x) m[x] = s[x] >= threshold ? 1 : 0;
        }
      }
    }
    if (any) raised.store(true, std::memory_order_relaxed);
  });
  return {std::move(mask), raised.load()};
}

Components Label(const Plane& mask) {
  frame::RunLabels labels = frame::LabelRuns(mask.v.data(), mask.w, mask.h, static_cast<std::size_t>(mask.w), 1);
  Components out;
  out.blobs.reserve(static_cast<std::size_t>(labels.regions));
  for (int y = 0; y < mask.h; ++y) {
    for (std::int32_t r = labels.row_start[y]; r < labels.row_start[y + 1]; ++r) {
      const frame::Run& run = labels.runs[r];
      if (run.label == static_cast<std::int32_t>(out.blobs.size())) {
        Blob b;
        b.min_x = run.x0;
        b.max_x = run.x1;
        b.min_y = b.max_y = y;
        out.blobs.push_back(b);
      }
      Blob& b = out.blobs[run.label];
      b.min_x = std::min<std::int64_t>(b.min_x, run.x0);
      b.max_x = std::max<std::int64_t>(b.max_x, run.x1);
      b.max_y = y;
      b.count += run.x1 - run.x0 + 1;
    }
  }
  out.runs = std::move(labels.runs);
  out.row_start = std::move(labels.row_start);
  return out;
}

std::vector<geom::Rect> DensePictures(const std::vector<Blob>& blobs, const Limits& lim) {
  std::vector<geom::Rect> out;
  for (const Blob& b : blobs) {
    const std::int64_t w = b.Width(), h = b.Height();
    if (w >= lim.min_picture_side && h >= lim.min_picture_side && w <= lim.max_picture_side &&
        h <= lim.max_picture_side &&
        static_cast<double>(b.count) >= 0.85 * static_cast<double>(w * h)) {
      out.push_back({{static_cast<int>(b.min_x), static_cast<int>(b.min_y)},
                     {static_cast<int>(b.max_x + 1), static_cast<int>(b.max_y + 1)}});
    }
  }
  return out;
}

std::pair<std::vector<char>, bool> DensePhotos(const std::vector<Blob>& blobs, const Limits& lim) {
  std::vector<char> photo(blobs.size(), 0);
  bool any = false;
  for (std::size_t i = 0; i < blobs.size(); ++i) {
    const Blob& b = blobs[i];
    const std::int64_t w = b.Width(), h = b.Height();
    if ((w > lim.max_picture_side || h > lim.max_picture_side) &&
        static_cast<double>(b.count) >= 0.5 * static_cast<double>(w * h)) {
      photo[i] = 1;
      any = true;
    }
  }
  return {std::move(photo), any};
}

void Measure(const frame::Image& img, Components& comps) {
  const int h = static_cast<int>(comps.row_start.size()) - 1;
  auto pixel = [&](std::int64_t x, int y) {
    const std::uint8_t* p = img.Row(y) + 4 * x;
    return Rgb{p[0], p[1], p[2]};
  };
  for (int y = 0; y < h; ++y) {
    for (std::int32_t r = comps.row_start[y]; r < comps.row_start[y + 1]; ++r) {
      const Run& run = comps.runs[r];
      Blob& b = comps.blobs[run.label];
      if (b.ink_dist < 0) b.bg = pixel(run.x0 > 0 ? run.x0 - 1 : 0, y);
      const std::uint8_t* p = img.Row(y) + 4 * static_cast<std::size_t>(run.x0);
      for (std::int32_t x = run.x0; x <= run.x1; ++x, p += 4) {
        const std::int32_t d =
            AbsDiff(p[0], b.bg.r) + AbsDiff(p[1], b.bg.g) + AbsDiff(p[2], b.bg.b);
        if (d > b.ink_dist) {
          b.ink_dist = d;
          b.ink = Rgb{p[0], p[1], p[2]};
        }
      }
      const std::int64_t len = run.x1 - run.x0 + 1;
      if (y - b.min_y <= 1) b.top[y - b.min_y] += len;
      if (b.max_y - y <= 1) b.bottom[b.max_y - y] += len;
      const std::int64_t margin = std::max<std::int64_t>(2, std::min(b.Width(), b.Height()) / 2);
      if (run.x0 < b.min_x + margin && y != b.last_left) {
        ++b.left_rows;
        b.last_left = y;
      }
      if (run.x1 > b.max_x - margin && y != b.last_right) {
        ++b.right_rows;
        b.last_right = y;
      }
    }
  }
}

Grid::Grid(const std::vector<Blob>& blobs, const std::function<std::int64_t(std::size_t)>& padding,
           const std::function<bool(std::size_t)>& include) {
  std::int64_t max_x = 0, max_y = 0;
  for (const Blob& b : blobs) {
    max_x = std::max(max_x, b.max_x);
    max_y = std::max(max_y, b.max_y);
  }
  cols_ = max_x / kCell + 1;
  rows_ = max_y / kCell + 1;
  start_.assign(static_cast<std::size_t>(cols_ * rows_) + 1, 0);
  auto listed = [&](std::size_t i, auto&& visit) {
    if (include && !include(i)) return;
    const Blob& b = blobs[i];
    const std::int64_t pad = padding ? padding(i) : 0;
    const Span s = SpanOf(b.min_x - pad, b.min_y - pad, b.max_x + pad, b.max_y + pad);
    for (std::int64_t cy = s.cy0; cy <= s.cy1; ++cy) {
      for (std::int64_t cx = s.cx0; cx <= s.cx1; ++cx) visit(cy * cols_ + cx);
    }
  };
  for (std::size_t i = 0; i < blobs.size(); ++i)
    listed(i, [&](std::int64_t c) { ++start_[c + 1]; });
  for (std::size_t c = 1; c < start_.size(); ++c) start_[c] += start_[c - 1];
  items_.resize(static_cast<std::size_t>(start_.back()));
  std::vector<std::int32_t> fill(start_.begin(), start_.end() - 1);
  for (std::size_t i = 0; i < blobs.size(); ++i) {
    listed(i, [&](std::int64_t c) { items_[fill[c]++] = static_cast<std::int32_t>(i); });
  }
}

Grid::Span Grid::SpanOf(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) const {
  auto cell = [](std::int64_t v, std::int64_t n) {
    return std::min(std::max<std::int64_t>(v, 0) / kCell, n - 1);
  };
  return {cell(x0, cols_), cell(y0, rows_), cell(x1, cols_), cell(y1, rows_)};
}

std::pair<const std::int32_t*, const std::int32_t*> Grid::At(std::int64_t x, std::int64_t y) const {
  const Span s = SpanOf(x, y, x, y);
  const std::int64_t cell = s.cy0 * cols_ + s.cx0;
  return {items_.data() + start_[cell], items_.data() + start_[cell + 1]};
}

std::optional<Plane> Rework(const Plane& steps, const Plane& base, const Components& comps,
                            const Limits& lim) {
  auto [photo, any_photo] = DensePhotos(comps.blobs, lim);
  auto [noise, raised] = NoiseMask(steps);
  if (!raised && !any_photo) return std::nullopt;
  Plane working = raised ? std::move(noise) : base;
  if (raised) {
    for (const geom::Rect& r : DensePictures(comps.blobs, lim)) {
      for (int y = r.min.y; y < r.max.y; ++y) {
        std::memcpy(working.Row(y) + r.min.x, base.Row(y) + r.min.x, r.max.x - r.min.x);
      }
    }
  }
  if (any_photo) {
    for (int y = 0; y < working.h; ++y) {
      const std::uint8_t* sv = steps.Row(y);
      std::uint8_t* m = working.Row(y);
      for (std::int32_t k = comps.row_start[y]; k < comps.row_start[y + 1]; ++k) {
        const Run& run = comps.runs[k];
        if (!photo[run.label]) continue;
        for (std::int32_t x = run.x0; x <= run.x1; ++x) m[x] = sv[x] >= kPhotoStep ? 1 : 0;
      }
    }
  }
  return working;
}

void ToPoints(std::vector<geom::Rect>& rects, double s) {
  if (s == 1) return;
  for (geom::Rect& r : rects) {
    r = {{SaturateInt(std::floor(r.min.x / s)), SaturateInt(std::floor(r.min.y / s))},
         {SaturateInt(std::ceil(r.max.x / s)), SaturateInt(std::ceil(r.max.y / s))}};
  }
}

}  // namespace detail

Result<std::vector<geom::Rect>> Detect(const ctx::Context& ctx, const frame::Image* frame,
                                       std::string_view targets, double scale) {
  using namespace detail;
  if (frame == nullptr || frame->width <= 0 || frame->height <= 0) {
    return derrors::Failf(derrors::kInvalidInput, "segment detection needs a non-empty frame");
  }
  if (!frame->Valid()) {
    return derrors::Failf(derrors::kInvalidInput,
                          "segment detection frame buffer is shorter than %dx%d pixels",
                          frame->width, frame->height);
  }
  // Pixel indices are 32-bit.
  if (static_cast<std::int64_t>(frame->width) * frame->height > INT32_MAX) {
    return derrors::Failf(derrors::kInvalidInput, "segment detection frame %dx%d is too large",
                          frame->width, frame->height);
  }
  if (!(scale > 0) || !std::isfinite(scale)) scale = 1;
  // Work at one to two pixels per point.
  const double whole = std::trunc(scale);
  const int factor = whole > 64 ? 64 : static_cast<int>(whole);
  const frame::Image* img = frame;
  frame::Image reduced;
  if (factor > 1) {
    auto small = frame::Resample(frame->pix, frame->stride, frame->width, frame->height,
                                 frame::kChannelsRGBA, factor);
    if (!small) return derrors::Fail(small.error());
    reduced = std::move(*small);
    img = &reduced;
    scale /= factor;
  }
  const double s = scale;
  const Limits lim = NewLimits(targets, s);

  const Plane steps = StepValues(*img);
  Plane base{steps.w, steps.h, std::vector<std::uint8_t>(steps.v.size())};
  frame::Rows(steps.h, [&](int first, int end) {
    for (int y = first; y < end; ++y) ThresholdRow(steps.Row(y), steps.w, kBaseStep, base.Row(y));
  });
  if (auto err = frame::DetectionCanceled(ctx, "segment detection")) return derrors::Fail(*err);

  Components comps = Label(base);
  if (auto working = Rework(steps, base, comps, lim)) comps = Label(*working);
  if (auto err = frame::DetectionCanceled(ctx, "segment detection")) return derrors::Fail(*err);

  Measure(*img, comps);
  std::vector<geom::Rect> rects = Classify(comps.blobs, lim);
  if (auto err = frame::DetectionCanceled(ctx, "segment detection")) return derrors::Fail(*err);

  ToPoints(rects, s);
  return rects;
}

}  // namespace mivo::segment
