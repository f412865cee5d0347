#include "macshim/vision/grey.hpp"

#include <algorithm>
#include <span>

#include "macshim/vision/parallel.hpp"

namespace macshim::vision::internal {

namespace {

// The luma of a pixel laid over white, as a grey bitmap context stores it:
// (299 r + 587 g + 114 b) / 1000 of the colour plus the white showing
// through, rounded half up (colours are premultiplied).
std::uint8_t LumaOverWhite(int r, int g, int b, int a) {
  const int clear = 255 - a;
  const int sum = 299 * (r + clear) + 587 * (g + clear) + 114 * (b + clear);
  return static_cast<std::uint8_t>(std::clamp((sum + 500) / 1000, 0, 255));
}

// An image of 8-bit colour pixels as grey at its own size, straight from its
// bytes (not a copy of them): what drawing it into a white grey context
// gives, without the drawing's per-pixel arithmetic.
std::optional<GreyImage> GreyAtOwnSize(bitmap::ImageRef image) {
  const std::uint32_t layout = bitmap::ImageLayout(image);
  if ((layout != bitmap::kBitmapRGBA && layout != bitmap::kBitmapBGRA) || bitmap::ImageBitsPerPixel(image) != 32) {
    return std::nullopt;
  }
  const std::span<const std::uint8_t> bytes = bitmap::ImageBytes(image);
  GreyImage g;
  g.width = bitmap::ImageWidth(image);
  g.height = bitmap::ImageHeight(image);
  g.bytes_per_row = static_cast<std::size_t>(g.width);
  const std::size_t stride = bitmap::ImageBytesPerRow(image);
  if (bytes.size() < stride * static_cast<std::size_t>(g.height)) return std::nullopt;
  g.pix.resize(g.bytes_per_row * static_cast<std::size_t>(g.height));
  const int red = layout == bitmap::kBitmapBGRA ? 2 : 0, blue = 2 - red;
  for (int y = 0; y < g.height; ++y) {
    const std::uint8_t* src = bytes.data() + static_cast<std::size_t>(y) * stride;
    std::uint8_t* dst = g.pix.data() + static_cast<std::size_t>(y) * g.bytes_per_row;
    for (int x = 0; x < g.width; ++x, src += 4) dst[x] = LumaOverWhite(src[red], src[1], src[blue], src[3]);
  }
  return g;
}

}  // namespace

std::optional<GreyImage> Grey(bitmap::ImageRef image, int factor) {
  if (factor == 1) {
    if (auto g = GreyAtOwnSize(image)) return g;
  }
  GreyImage g;
  g.width = bitmap::ImageWidth(image) * factor;
  g.height = bitmap::ImageHeight(image) * factor;
  bitmap::Context* c = bitmap::BitmapContextCreate(nullptr, g.width, g.height, 8, 0,
                                                       bitmap::ColorSpace::kDeviceGray, bitmap::kBitmapGray);
  if (c == nullptr) return std::nullopt;
  bitmap::ContextSetInterpolationQuality(c, 3);
  const bitmap::Rect all{0, 0, static_cast<double>(g.width), static_cast<double>(g.height)};
  bitmap::ContextFillRect(c, all, {1, 1, 1, 1});
  bitmap::ContextDrawImage(c, all, image);
  bitmap::ImageRef out = bitmap::BitmapContextCreateImage(c);
  bitmap::ContextRelease(c);
  if (out == nullptr) return std::nullopt;
  g.bytes_per_row = bitmap::ImageBytesPerRow(out);
  g.pix = *bitmap::ImageCopyData(out);
  bitmap::ImageRelease(out);
  return g;
}

NormalizedRect Normalize(int left, int top, int right, int bottom, int width, int height) {
  const double w = width, h = height;
  return {left / w, 1 - bottom / h, (right - left) / w, (bottom - top) / h};
}

int Workers(const Request& request) { return request.workers > 0 ? request.workers : AllowedCores(); }

}  // namespace macshim::vision::internal
