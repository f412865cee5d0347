// An RGBA image, 8 bits per channel: what a screen capture returns and what
// the recognition code reads. Plain data; immutable once shared as ImagePtr.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "internal/geom/geom.hpp"

namespace mivo::image {

// Top row first. Pixel (x, y) starts at byte y * stride + 4 * x of pix; the
// pixel rectangle starts at (0, 0).
struct Image {
  int width = 0;
  int height = 0;
  int stride = 0;
  std::vector<std::uint8_t> pix;

  // A zeroed image of the given size with a tight stride.
  static Image Make(int width, int height);

  geom::Rect Bounds() const { return {{0, 0}, {width, height}}; }
  bool Empty() const { return width <= 0 || height <= 0; }
  const std::uint8_t* Row(int y) const { return pix.data() + static_cast<std::size_t>(y) * stride; }
  std::uint8_t* Row(int y) { return pix.data() + static_cast<std::size_t>(y) * stride; }
  // Whether the buffer holds every pixel the size and stride promise.
  bool Valid() const;
};

using ImagePtr = std::shared_ptr<const Image>;

}  // namespace mivo::image
