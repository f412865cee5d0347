// Pixel work behind the bitmap stand-in: reading and writing pixels of the
// three layouts, scaled drawing, filling and text. Private to the package.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "macshim/bitmap/bitmap.hpp"

namespace macshim::bitmap {

struct PixelView {
  const std::uint8_t* data = nullptr;
  int width = 0;
  int height = 0;
  std::size_t bytes_per_row = 0;
  std::uint32_t layout = kBitmapRGBA;
};

struct MutablePixelView {
  std::uint8_t* data = nullptr;
  int width = 0;
  int height = 0;
  std::size_t bytes_per_row = 0;
  std::uint32_t layout = kBitmapRGBA;
};

// Premultiplied red, green, blue, alpha, 0 to 255.
using Rgba = std::array<double, 4>;

Rgba ReadPixel(const PixelView& view, int x, int y);
// Composes src (premultiplied) over the pixel at (x, y).
void BlendPixel(const MutablePixelView& view, int x, int y, const Rgba& src);

// Draws src scaled into rect (bottom-left coordinates) of dst. nearest picks
// the nearest source pixel; otherwise a shrinking axis averages the source
// pixels each destination pixel covers and an enlarging one interpolates.
void DrawScaled(const MutablePixelView& dst, Rect rect, const PixelView& src, bool nearest);
void FillRect(const MutablePixelView& dst, Rect rect, Color color);
// Text in the font of font_file where it has the character (none: the
// user-interface fonts).
bool DrawText(const MutablePixelView& dst, std::string_view text, double x, double y, double size,
              Color color, std::string_view font_file = {});

}  // namespace macshim::bitmap
