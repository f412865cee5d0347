// Text for the bitmap stand-in: FreeType renders each character with the
// first installed font that has it (DejaVu Sans first, then the Noto fonts
// of other scripts when present). No shaping: characters are set one after
// another along the baseline, which is all the stand-in's callers need.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "macshim/bitmap/pixels.hpp"
#include "sorn/unicode/unicode.hpp"

namespace macshim::bitmap {

namespace {

constexpr const char* kFontFiles[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf",
    "/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf",
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
    "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
};

// The fonts, loaded once; every use holds the mutex (FreeType faces are not
// shared across threads).
struct Fonts {
  std::mutex mu;
  FT_Library library = nullptr;
  std::vector<FT_Face> faces;

  Fonts() {
    if (FT_Init_FreeType(&library) != 0) return;
    for (const char* path : kFontFiles) {
      FT_Face face = nullptr;
      if (FT_New_Face(library, path, 0, &face) == 0) faces.push_back(face);
    }
  }
  Fonts(const Fonts&) = delete;
  Fonts& operator=(const Fonts&) = delete;

  static Fonts& Get() {
    static Fonts* fonts = new Fonts();  // left to the process's end, as the platform's are
    return *fonts;
  }

  // The face holding r at the size, with the glyph loaded (rendered when
  // render is set); null when no face has it.
  FT_Face Load(char32_t r, double size, bool render) {
    for (FT_Face face : faces) {
      const FT_UInt index = FT_Get_Char_Index(face, r);
      if (index == 0) continue;
      const auto px = static_cast<FT_UInt>(std::clamp(std::lround(size), 1L, 2048L));
      if (FT_Set_Pixel_Sizes(face, 0, px) != 0) continue;
      if (FT_Load_Glyph(face, index, render ? FT_LOAD_RENDER : FT_LOAD_DEFAULT) != 0) continue;
      return face;
    }
    return nullptr;
  }
};

template <class Each>
void WalkRunes(std::string_view text, Each each) {
  while (!text.empty()) {
    const auto d = sorn::unicode::DecodeRune(text);
    each(d.rune);
    text.remove_prefix(static_cast<std::size_t>(d.size));
  }
}

}  // namespace

bool DrawText(const MutablePixelView& dst, std::string_view text, double x, double y, double size,
              Color color) {
  Fonts& fonts = Fonts::Get();
  std::scoped_lock lock(fonts.mu);
  if (fonts.faces.empty() || !std::isfinite(x) || !std::isfinite(y) || !(size > 0)) return false;
  const double a = std::clamp(color.alpha, 0.0, 1.0);
  const double rgb[3] = {std::clamp(color.red, 0.0, 1.0), std::clamp(color.green, 0.0, 1.0),
                         std::clamp(color.blue, 0.0, 1.0)};
  const double baseline = dst.height - y;  // in rows from the top
  double pen = x;
  WalkRunes(text, [&](char32_t r) {
    FT_Face face = fonts.Load(r, size, true);
    if (face == nullptr) return;
    const FT_GlyphSlot g = face->glyph;
    const FT_Bitmap& bm = g->bitmap;
    const int left = static_cast<int>(std::lround(pen)) + g->bitmap_left;
    const int top = static_cast<int>(std::lround(baseline)) - g->bitmap_top;
    if (bm.pitch < 0) return;
    for (unsigned row = 0; row < bm.rows; ++row) {
      const int py = top + static_cast<int>(row);
      if (py < 0 || py >= dst.height) continue;
      for (unsigned col = 0; col < bm.width; ++col) {
        const int px = left + static_cast<int>(col);
        if (px < 0 || px >= dst.width) continue;
        const double coverage = bm.buffer[row * static_cast<unsigned>(bm.pitch) + col] / 255.0 * a;
        if (coverage <= 0) continue;
        BlendPixel(dst, px, py,
                   {rgb[0] * coverage * 255, rgb[1] * coverage * 255, rgb[2] * coverage * 255, coverage * 255});
      }
    }
    pen += g->advance.x / 64.0;
  });
  return true;
}

std::optional<double> MeasureText(std::string_view text, double size) {
  Fonts& fonts = Fonts::Get();
  std::scoped_lock lock(fonts.mu);
  if (fonts.faces.empty() || !(size > 0)) return std::nullopt;
  double width = 0;
  WalkRunes(text, [&](char32_t r) {
    if (FT_Face face = fonts.Load(r, size, false)) width += face->glyph->advance.x / 64.0;
  });
  return width;
}

}  // namespace macshim::bitmap
