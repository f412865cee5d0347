/*
 * Creates zeroed images and checks that a buffer is large enough for its size.
 */
#include "internal/domain/image/image.hpp"

#include <algorithm>

namespace mivo::image {

Image Image::Make(int width, int height) {
  Image img;
  img.width = std::max(width, 0);
  img.height = std::max(height, 0);
  img.stride = 4 * img.width;
  img.pix.assign(static_cast<std::size_t>(img.stride) * img.height, 0);
  return img;
}

bool Image::Valid() const {
  if (width < 0 || height < 0 || stride < 0) return false;
  if (width == 0 || height == 0) return true;
  if (static_cast<std::int64_t>(stride) < 4 * static_cast<std::int64_t>(width)) return false;
  // The last row needs its pixels only, not a full stride: width 2, height 3 and stride 12 need 12
  // * 2 + 8 = 32 bytes.
  const auto need = static_cast<std::uint64_t>(stride) * static_cast<std::uint64_t>(height - 1) +
                    4 * static_cast<std::uint64_t>(width);
  return pix.size() >= need;
}

}  // namespace mivo::image
