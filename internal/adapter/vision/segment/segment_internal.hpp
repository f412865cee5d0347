// The stages of the pixel segmenter, shared by its two source files and
// exposed for its tests. All sizes are working pixels.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/adapter/vision/frame/frame.hpp"
#include "internal/adapter/vision/frame/runs.hpp"
#include "internal/geom/geom.hpp"

namespace mivo::segment::detail {

struct Rgb {
  std::int32_t r = 0, g = 0, b = 0;
};

// One horizontal stretch of mask pixels; after labelling, label is the
// index of its blob.
using Run = frame::Run;

// One connected region of the mask and its measurements.
struct Blob {
  std::int64_t min_x = 0, min_y = 0, max_x = 0, max_y = 0;  // inclusive
  std::int64_t count = 0;                                   // mask pixels
  Rgb bg;                                                   // colour sampled beside the region
  Rgb ink;                                                  // the region's colour farthest from bg
  std::int32_t ink_dist = -1;                               // that distance; -1 before measurement
  std::int64_t top[2] = {0, 0};                             // pixels in the first and second row
  std::int64_t bottom[2] = {0, 0};             // pixels in the last and second-to-last row
  std::int64_t left_rows = 0, right_rows = 0;  // rows reaching into each margin
  std::int64_t last_left = -1, last_right = -1;

  std::int64_t Width() const { return max_x - min_x + 1; }
  std::int64_t Height() const { return max_y - min_y + 1; }
  // The rectangle the blob stands for: a step is marked on the pixel before
  // it, so the box shifts by one (maximum exclusive).
  geom::Rect Rect() const {
    return {{static_cast<int>(min_x + 1), static_cast<int>(min_y + 1)},
            {static_cast<int>(max_x + 1), static_cast<int>(max_y + 1)}};
  }
};

// Size limits at working scale s, from the targets word.
struct Limits {
  std::int64_t max_item_height = 64;
  std::int64_t max_item_width = 650;
  std::int64_t max_picture_side = 320;
  std::int64_t min_picture_side = 16;
  std::int64_t min_frame_side = 10;
  std::int64_t min_line_length = 12;
  std::int64_t max_line_thickness = 2;
  std::int64_t min_group_area = 12;
  std::int64_t letter_gap = 2;
  std::int64_t small_glyph_height = 6;
  std::int64_t min_icon_height = 12;
  double gap_factor = 0.4;
  bool phrases = false;
  bool controls = false;
};

Limits NewLimits(std::string_view targets, double s);

// A byte per pixel, row-major.
struct Plane {
  int w = 0, h = 0;
  std::vector<std::uint8_t> v;
  std::uint8_t* Row(int y) { return v.data() + static_cast<std::size_t>(y) * w; }
  const std::uint8_t* Row(int y) const { return v.data() + static_cast<std::size_t>(y) * w; }
};

struct Components {
  std::vector<Blob> blobs;
  std::vector<Run> runs;
  std::vector<std::int32_t> row_start;  // h + 1 offsets into runs
};

// The largest channel step from each pixel to its right and lower
// neighbours.
Plane StepValues(const frame::Image& img);
// Each 16 x 16 tile keeps the steps at least its own threshold (3 x the
// tile's lower-quartile step, within 8 ... 56). Second: any tile raised.
std::pair<Plane, bool> NoiseMask(const Plane& steps);
// 8-connected labelling of a 0/1 mask by runs.
Components Label(const Plane& mask);
// The blobs of labelled runs (pixel counts and boxes).
Components FromRuns(frame::RunLabels labels);
std::vector<geom::Rect> DensePictures(const std::vector<Blob>& blobs, const Limits& lim);
std::pair<std::vector<char>, bool> DensePhotos(const std::vector<Blob>& blobs, const Limits& lim);
void Measure(const frame::Image& img, Components& comps);
// The mask to label again, when textured tiles or photos change the base
// mask: tiles take the noise mask except inside dense pictures, and the
// runs of photos keep only strong steps. Empty when nothing changes.
std::optional<Plane> Rework(const Plane& steps, const Plane& base, const Components& comps,
                            const Limits& lim);
// Working-pixel rectangles in points at working scale s.
void ToPoints(std::vector<geom::Rect>& rects, double s);

// A spatial index over blobs in 32-pixel cells; a blob is listed in every
// cell its box grown by its padding covers, in ascending index.
class Grid {
 public:
  static constexpr std::int64_t kCell = 32;
  struct Span {
    std::int64_t cx0, cy0, cx1, cy1;
  };

  // Lists every blob for which `include` holds (all when empty), grown by
  // `padding`.
  Grid(const std::vector<Blob>& blobs, const std::function<std::int64_t(std::size_t)>& padding,
       const std::function<bool(std::size_t)>& include = {});

  Span SpanOf(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) const;
  // The blobs of the cell holding (x, y), clamped into the grid.
  std::pair<const std::int32_t*, const std::int32_t*> At(std::int64_t x, std::int64_t y) const;
  // Visits every listed blob of every cell over the range, cell rows top to
  // bottom and cells left to right (a blob once per cell it is listed in).
  template <class Visit>
  void Each(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
            Visit&& visit) const {
    const Span s = SpanOf(x0, y0, x1, y1);
    for (std::int64_t cy = s.cy0; cy <= s.cy1; ++cy) {
      for (std::int64_t cx = s.cx0; cx <= s.cx1; ++cx) {
        const std::int64_t cell = cy * cols_ + cx;
        for (std::int32_t k = start_[cell]; k < start_[cell + 1]; ++k) visit(items_[k]);
      }
    }
  }

 private:
  std::int64_t cols_ = 1, rows_ = 1;
  std::vector<std::int32_t> start_;
  std::vector<std::int32_t> items_;
};

// Classification and grouping of measured blobs into target rectangles in
// working pixels.
std::vector<geom::Rect> Classify(const std::vector<Blob>& blobs, const Limits& lim);

bool IsFrame(const Blob& b, const Limits& lim);
bool SameLabel(const Blob& a, const Blob& b, const Limits& lim);
bool SameInk(const Blob& a, const Blob& b);
// Group identifier per blob (a blob index) for the glyphs; others keep
// their own index.
std::vector<std::int64_t> GroupLabels(const std::vector<Blob>& blobs,
                                      const std::vector<char>& glyph,
                                      const std::vector<std::int64_t>& owner, const Limits& lim);
void DropSeparators(const std::vector<Blob>& blobs, std::vector<char>& glyph, const Limits& lim);
// The number of text lines the group rectangles of one control form.
int Captions(const std::vector<geom::Rect>& rects);
std::vector<geom::Rect> DropCoincident(const std::vector<geom::Rect>& rects);

}  // namespace mivo::segment::detail
