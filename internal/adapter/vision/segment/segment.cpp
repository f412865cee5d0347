/*
 * Turns an RGBA frame into target rectangles in points. Detect drives the path: it reduces large
 * scales to a smaller image, computes for each pixel the colour step to its right and lower
 * neighbours, and joins runs of steps of 8 or more into blobs. Where tiles are textured or a large
 * dense blob is found, Rework builds a stricter mask and the labelling is done again. Measure then
 * reads ink, background and edge coverage from the image, Classify picks the rectangles and
 * ToPoints scales them. Runs, row_start and blobs belong together, so a new labelling replaces all
 * three and Measure has to come after the last one. Grid stands beside this path as a cell index
 * over blob boxes.
 */
#include "internal/adapter/vision/segment/segment.hpp"

#include <emmintrin.h>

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
// Serves both as the cut of the base mask and as the floor of the tile thresholds, so a noise mask
// can only remove pixels from the base mask, never add any.
constexpr std::uint8_t kBaseStep = 8;
// Equals the upper clamp in TileRowThresholds, so inside a photo no tile threshold is stricter
// than this one.
constexpr std::uint8_t kPhotoStep = 56;

// max(1, round(k x s)), saturating far beyond any frame size.
std::int64_t Scaled(double k, double s) {
  const double v = std::round(k * s);
  // The negated test also sends NaN to 1; v < 1 would let it through to the cast.
  if (!(v >= 1)) return 1;
  return v > 1e15 ? static_cast<std::int64_t>(1e15) : static_cast<std::int64_t>(v);
}

// Converts with the range clamped first, because casting an out-of-range double to int is
// undefined. NaN becomes 0, since clamp would hand it on unchanged.
int SaturateInt(double v) {
  if (!(v == v)) return 0;
  return static_cast<int>(
      std::clamp(v, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)));
}

inline int AbsDiff(int a, int b) { return a > b ? a - b : b - a; }

}  // namespace

// Lengths grow linearly with s, the pixels per point, and none falls below 1. gap_factor is a
// ratio and stays unscaled.
Limits NewLimits(std::string_view targets, double s) {
  Limits l;
  l.max_item_height = Scaled(64, s);
  l.max_item_width = Scaled(650, s);
  l.max_picture_side = Scaled(320, s);
  l.min_picture_side = Scaled(16, s);
  l.min_frame_side = Scaled(10, s);
  l.min_line_length = Scaled(12, s);
  l.max_line_thickness = Scaled(2, s);
  // An area grows with the square of s, hence the extra factor: at s = 1.5 it is 12 x 1.5 x 1.5 =
  // 27.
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

// The largest difference among the first three channels; alpha is ignored, as in the vector path
// of StepRow.
inline int Diff3(const std::uint8_t* a, const std::uint8_t* b) {
  return std::max(std::max(AbsDiff(a[0], b[0]), AbsDiff(a[1], b[1])), AbsDiff(a[2], b[2]));
}

// Steps of one row: below holds the next row, or the row itself for the
// last row (a step to itself is 0, so only the right neighbour counts).
void StepRow(const std::uint8_t* __restrict row, const std::uint8_t* __restrict below, int w,
             std::uint8_t* __restrict out) {
  // Four pixels per vector: channel differences to the right and below,
  // the larger of the two, then the largest of red, green and blue.
  const __m128i no_alpha = _mm_set1_epi32(0x00FFFFFF);
  const __m128i low_bytes = _mm_set1_epi16(0x00FF);
  const __m128i low_words = _mm_set1_epi32(0xFFFF);
  auto four = [&](int x) {
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 4 * x));
    const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 4 * x + 4));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(below + 4 * x));
    // Saturating subtraction gives 0 in the direction that would go negative, so joining both
    // directions yields the absolute difference of unsigned bytes.
    const __m128i right = _mm_or_si128(_mm_subs_epu8(p, r), _mm_subs_epu8(r, p));
    const __m128i down = _mm_or_si128(_mm_subs_epu8(p, b), _mm_subs_epu8(b, p));
    const __m128i d = _mm_and_si128(_mm_max_epu8(right, down), no_alpha);
    // 16-bit lanes (red, green) and (blue, 0): the larger byte of each, then
    // the larger lane of each pixel.
    const __m128i pairs = _mm_max_epi16(_mm_and_si128(d, low_bytes), _mm_srli_epi16(d, 8));
    // The upper lane still holds blue after the maximum. It must be cleared, or the 32-bit value
    // would saturate in the pack that follows.
    return _mm_and_si128(_mm_max_epi16(pairs, _mm_srli_epi32(pairs, 16)), low_words);
  };
  int x = 0;
  // Eight pixels at a time while the eighth has a right neighbour.
  for (; x + 8 < w; x += 8) {
    // Each value is at most 255, so neither signed packing nor the unsigned one clips anything.
    const __m128i words = _mm_packs_epi32(four(x), four(x + 4));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(words, words));
  }
  // Takes the columns the vectors left over, with the same result per pixel. For narrow rows this
  // is the whole row but its last pixel.
  for (; x < w - 1; ++x) {
    const std::uint8_t* p = row + 4 * x;
    out[x] = static_cast<std::uint8_t>(std::max(Diff3(p, p + 4), Diff3(p, below + 4 * x)));
  }
  // The last column has no right neighbour, so only the step downwards counts. This write needs w
  // >= 1.
  out[w - 1] = static_cast<std::uint8_t>(Diff3(row + 4 * (w - 1), below + 4 * (w - 1)));
}

void ThresholdRow(const std::uint8_t* __restrict in, int w, std::uint8_t threshold,
                  std::uint8_t* __restrict out) {
  for (int x = 0; x < w; ++x) out[x] = in[x] >= threshold ? 1 : 0;
}

// The noise thresholds of 16 x 16 tiles, row-major.
struct Tiles {
  int cols = 0;
  std::vector<std::uint8_t> threshold;
};

// Fills the thresholds of tile row ty: 3 x the tile's lower-quartile step,
// within 8 ... 56. Answers whether one exceeds 8.
bool TileRowThresholds(const Plane& steps, int ty, Tiles& tiles) {
  const int w = steps.w, h = steps.h;
  const int y0 = ty * kTile, y1 = std::min(h, y0 + kTile);
  bool raised = false;
  for (int tx = 0; tx < tiles.cols; ++tx) {
    const int x0 = tx * kTile, x1 = std::min(w, x0 + kTile);
    // The rank of the quartile, from the tile's real size: 64 for a full tile, 40 for one cut to
    // 10 rows of 16.
    const int quarter = (y1 - y0) * (x1 - x0) / 4;
    // Flat tiles are the rule: when more than a quarter of the steps are at
    // most 2, the quartile bin is at most 2 and the threshold 8.
    int flat = 0;
    if (x1 - x0 == kTile) {
      const __m128i two = _mm_set1_epi8(2);
      __m128i sum = _mm_setzero_si128();
      for (int y = y0; y < y1; ++y) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(steps.Row(y) + x0));
        // SSE2 has no unsigned byte comparison; min(v, 2) == v is true exactly where v <= 2.
        const __m128i is_flat = _mm_cmpeq_epi8(_mm_min_epu8(v, two), v);
        // Summing the ones against zero gives a count per 8-byte half, so the byte lanes cannot
        // overflow however many rows are added.
        sum = _mm_add_epi64(sum, _mm_sad_epu8(_mm_and_si128(is_flat, _mm_set1_epi8(1)),
                                              _mm_setzero_si128()));
      }
      flat = _mm_cvtsi128_si32(sum) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sum, sum));
    } else {
      for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) flat += steps.Row(y)[x] <= 2;
      }
    }
    int threshold = kBaseStep;
    // Only busier tiles pay for the histogram. The flat test uses the same strict comparison with
    // quarter as the search below, so skipping it never changes the threshold.
    if (flat <= quarter) {
      int hist[64] = {};
      for (int y = y0; y < y1; ++y) {
        const std::uint8_t* s = steps.Row(y);
        // Steps above 63 can share a bin: from 19 on, 3 x k already exceeds the cap of 56.
        for (int x = x0; x < x1; ++x) ++hist[std::min<int>(s[x], 63)];
      }
      int k = 0, sum = 0;
      for (int bin = 0; bin < 64; ++bin) {
        sum += hist[bin];
        if (sum > quarter) {
          k = bin;
          break;
        }
      }
      // A quartile of 2 gives 6, raised to 8; 10 gives 30; 19 gives 57, cut to 56.
      threshold = std::clamp(3 * k, 8, 56);
    }
    // Each tile writes only its own byte, so different tile rows can be filled at the same time.
    tiles.threshold[static_cast<std::size_t>(ty) * tiles.cols + tx] =
        static_cast<std::uint8_t>(threshold);
    raised = raised || threshold > kBaseStep;
  }
  return raised;
}

// Sizes are rounded up so that partial tiles at the right and bottom edges get an entry: a width
// of 33 makes 3 columns.
Tiles NewTiles(const Plane& steps) {
  Tiles tiles;
  tiles.cols = (steps.w + kTile - 1) / kTile;
  const int rows = (steps.h + kTile - 1) / kTile;
  tiles.threshold.resize(static_cast<std::size_t>(tiles.cols) * rows);
  return tiles;
}

}  // namespace

// Computes the step plane on its own. A row reads only the image and writes only its own output,
// so the order of the row ranges does not matter.
Plane StepValues(const frame::Image& img) {
  const int w = img.width, h = img.height;
  Plane steps{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h)};
  frame::Rows(h, [&](int first, int end) {
    for (int y = first; y < end; ++y) {
      StepRow(img.Row(y), img.Row(y + 1 < h ? y + 1 : y), w, steps.Row(y));
    }
  });
  return steps;
}

// Marks pixels that reach their own tile's threshold, and tells whether any tile rose above 8. If
// none did, the result equals the base mask.
std::pair<Plane, bool> NoiseMask(const Plane& steps) {
  const int w = steps.w, h = steps.h;
  Plane mask{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h)};
  Tiles tiles = NewTiles(steps);
  const int tile_rows = (h + kTile - 1) / kTile;
  std::atomic<bool> raised{false};
  // The ranges count tile rows, not pixel rows, so a tile's threshold is ready before the pixels
  // under it are compared.
  frame::Rows(tile_rows, [&](int first, int end) {
    bool any = false;
    for (int ty = first; ty < end; ++ty) {
      // The call stands left of the || so that it runs for every tile row; the other way round,
      // the first raised row would stop the filling.
      any = TileRowThresholds(steps, ty, tiles) || any;
      const int y0 = ty * kTile, y1 = std::min(h, y0 + kTile);
      for (int y = y0; y < y1; ++y) {
        const std::uint8_t* s = steps.Row(y);
        std::uint8_t* m = mask.Row(y);
        for (int x = 0; x < w; ++x) {
          m[x] = s[x] >= tiles.threshold[static_cast<std::size_t>(ty) * tiles.cols + x / kTile];
        }
      }
    }
    if (any) raised.store(true, std::memory_order_relaxed);
  });
  return {std::move(mask), raised.load()};
}

Components Label(const Plane& mask) {
  return FromRuns(
      frame::LabelRuns(mask.v.data(), mask.w, mask.h, static_cast<std::size_t>(mask.w), 1));
}

// Folds runs into one blob per label. Labels must be numbered from 0 in the order their first run
// appears, top to bottom and left to right, since a new blob is recognised by its label being
// equal to the number of blobs so far.
Components FromRuns(frame::RunLabels labels) {
  const int h = static_cast<int>(labels.row_start.size()) - 1;
  Components out;
  out.blobs.reserve(static_cast<std::size_t>(labels.regions));
  for (int y = 0; y < h; ++y) {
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
      // Rows come in ascending order, so the latest row is the lowest, and min_y stays as the
      // first run set it.
      b.max_y = y;
      // Run ends are inclusive: 3 to 5 counts 3 pixels.
      b.count += run.x1 - run.x0 + 1;
    }
  }
  out.runs = std::move(labels.runs);
  out.row_start = std::move(labels.row_start);
  return out;
}

// Collects boxes whose sides all lie within the picture limits and that are at least 85% filled:
// 100 x 80 needs 6800 pixels. Inclusive blob bounds become half-open rectangles, hence the + 1.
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

// Flags blobs with at least one side beyond the picture limit and at least half the box filled.
// The flags are indexed by label, so they fit only the components they were made from.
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

// Gathers colours and edge coverage in one walk over the runs. The image must be the one the
// components were labelled from, and the counters add up, so a second call on the same components
// would count twice.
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
      // A negative ink_dist means no pixel of this blob has been seen. The background is then
      // taken just left of its first run; at column 0 the run's own first pixel has to serve.
      if (b.ink_dist < 0) b.bg = pixel(run.x0 > 0 ? run.x0 - 1 : 0, y);
      const std::uint8_t* p = img.Row(y) + 4 * static_cast<std::size_t>(run.x0);
      for (std::int32_t x = run.x0; x <= run.x1; ++x, p += 4) {
        const std::int32_t d =
            AbsDiff(p[0], b.bg.r) + AbsDiff(p[1], b.bg.g) + AbsDiff(p[2], b.bg.b);
        // Ink is the pixel farthest from the background by summed channel differences; on a tie
        // the earlier one stays.
        if (d > b.ink_dist) {
          b.ink_dist = d;
          b.ink = Rgb{p[0], p[1], p[2]};
        }
      }
      const std::int64_t len = run.x1 - run.x0 + 1;
      // Fills the pixel counts of the outermost two rows at the top and, below, at the bottom. In
      // a blob one or two rows high the same run counts for both.
      if (y - b.min_y <= 1) b.top[y - b.min_y] += len;
      if (b.max_y - y <= 1) b.bottom[b.max_y - y] += len;
      // Half the shorter side, but at least 2: a 100 x 30 box gives 15 columns at either side.
      const std::int64_t margin = std::max<std::int64_t>(2, std::min(b.Width(), b.Height()) / 2);
      // Several runs of one row may start inside the margin; last_left lets the row count once.
      // The right side works likewise.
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

// Builds the cell lists in two passes: count the entries per cell, turn the counts into offsets,
// then fill. Both passes call padding and include, which must answer the same each time or the
// fill would miss its slots. Empty functions mean no padding and every blob.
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
  // Counting one slot ahead makes the running sum give start offsets: counts 2, 0, 1 become 0, 2,
  // 2, 3.
  for (std::size_t i = 0; i < blobs.size(); ++i)
    listed(i, [&](std::int64_t c) { ++start_[c + 1]; });
  for (std::size_t c = 1; c < start_.size(); ++c) start_[c] += start_[c - 1];
  items_.resize(static_cast<std::size_t>(start_.back()));
  std::vector<std::int32_t> fill(start_.begin(), start_.end() - 1);
  // Blobs are added in index order, so each cell's list is ascending. A blob spanning several
  // cells appears in each of them.
  for (std::size_t i = 0; i < blobs.size(); ++i) {
    listed(i, [&](std::int64_t c) { items_[fill[c]++] = static_cast<std::int32_t>(i); });
  }
}

// Coordinates outside the grid are clamped to the border cells, which keeps padded boxes and
// arbitrary queries within start_.
Grid::Span Grid::SpanOf(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) const {
  auto cell = [](std::int64_t v, std::int64_t n) {
    return std::min(std::max<std::int64_t>(v, 0) / kCell, n - 1);
  };
  return {cell(x0, cols_), cell(y0, rows_), cell(x1, cols_), cell(y1, rows_)};
}

// Returns the half-open list of blobs filed under the point's cell. These are candidates only:
// sharing a cell does not mean the box contains the point. The pointers refer to the grid's own
// storage.
std::pair<const std::int32_t*, const std::int32_t*> Grid::At(std::int64_t x, std::int64_t y) const {
  const Span s = SpanOf(x, y, x, y);
  const std::int64_t cell = s.cy0 * cols_ + s.cx0;
  return {items_.data() + start_[cell], items_.data() + start_[cell + 1]};
}

// Builds the stricter mask, or nullopt when the base mask can stand. comps must be the labelling
// of base, because its runs address the pixels to rewrite.
std::optional<Plane> Rework(const Plane& steps, const Plane& base, const Components& comps,
                            const Limits& lim) {
  auto [photo, any_photo] = DensePhotos(comps.blobs, lim);
  auto [noise, raised] = NoiseMask(steps);
  if (!raised && !any_photo) return std::nullopt;
  Plane working = raised ? std::move(noise) : base;
  if (raised) {
    // Raised thresholds could break up a dense picture, so its whole box gets the base mask back.
    // The photo step comes afterwards and therefore wins where such a box overlaps a photo's runs.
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
        // Only the photo's own runs are rewritten; pixels between them keep what the working mask
        // holds.
        for (std::int32_t x = run.x0; x <= run.x1; ++x) m[x] = sv[x] >= kPhotoStep ? 1 : 0;
      }
    }
  }
  return working;
}

// Rounds outwards so that the result still covers the pixels: at s = 1.5, 10 to 31 becomes 6 to
// 21. s must not be 0.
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
  // Zero, negative, infinite and NaN scales all fall back to 1.
  if (!(scale > 0) || !std::isfinite(scale)) scale = 1;
  // Work at one to two pixels per point.
  const double whole = std::trunc(scale);
  // The cap is tested before the cast, as a huge scale would not fit an int. A scale of 2.5 gives
  // factor 2 and leaves 1.25; below 2 the frame is used as it is.
  const int factor = whole > 64 ? 64 : static_cast<int>(whole);
  const frame::Image* img = frame;
  // Declared out here because img may point at it until Measure has finished.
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

  // One pass over bands of tile rows: the steps, the runs of the base mask
  // (step >= 8) and the noise threshold of every tile.
  const int w = img->width, h = img->height;
  Plane steps{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h)};
  // These thresholds only decide whether a tile is raised; Rework computes its own through
  // NoiseMask.
  Tiles tiles = NewTiles(steps);
  std::atomic<bool> raised{false};
  frame::RunLabels base_runs = frame::LabelBands(
      h,
      [&](int first, int end, std::vector<Run>& runs, std::int32_t* counts) {
        for (int y = first; y < end; ++y) {
          StepRow(img->Row(y), img->Row(y + 1 < h ? y + 1 : y), w, steps.Row(y));
          const std::size_t before = runs.size();
          frame::AppendRuns(steps.Row(y), w, kBaseStep, runs);
          counts[y - first] = static_cast<std::int32_t>(runs.size() - before);
        }
        bool any = false;
        // A tile row needs the steps of all its rows, which this band has just written. That holds
        // because bands start on multiples of kTile, the last argument; a band starting mid-tile
        // would read steps another band may not have written yet.
        for (int ty = first / kTile; ty * kTile < end; ++ty) {
          any = TileRowThresholds(steps, ty, tiles) || any;
        }
        if (any) raised.store(true, std::memory_order_relaxed);
      },
      kTile);
  if (auto err = frame::DetectionCanceled(ctx, "segment detection")) return derrors::Fail(*err);

  Components comps = FromRuns(std::move(base_runs));
  // Textured tiles or photos change the mask; then it is labelled again.
  if (raised.load() || DensePhotos(comps.blobs, lim).second) {
    // The first labelling worked straight from the steps, so the mask itself is built only when
    // Rework needs it.
    Plane base{w, h, std::vector<std::uint8_t>(steps.v.size())};
    frame::Chunks(h, [&](int first, int end) {
      for (int y = first; y < end; ++y) ThresholdRow(steps.Row(y), w, kBaseStep, base.Row(y));
    });
    if (auto working = Rework(steps, base, comps, lim)) comps = Label(*working);
  }
  if (auto err = frame::DetectionCanceled(ctx, "segment detection")) return derrors::Fail(*err);

  // Relabelling creates fresh blobs without colours or edge counts, so measuring waits until the
  // labels are final.
  Measure(*img, comps);
  std::vector<geom::Rect> rects = Classify(comps.blobs, lim);
  if (auto err = frame::DetectionCanceled(ctx, "segment detection")) return derrors::Fail(*err);

  // Rectangles are in pixels of the possibly reduced image, and s is what remains of the scale: at
  // 2.5, frame pixel 500 is reduced pixel 250, and 250 / 1.25 = 200 points.
  ToPoints(rects, s);
  return rects;
}

}  // namespace mivo::segment
