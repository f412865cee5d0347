// Text for the bitmap stand-in: FreeType renders each character with the
// font asked for when it has it, else with the first installed font that
// has it (DejaVu Sans first, then the Noto fonts of other scripts when
// present). No shaping: characters are set one after
// another along the baseline, which is all the stand-in's callers need.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <string>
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
// shared across threads). Fonts named by their file are loaded on first
// use and kept.
struct Fonts {
  std::mutex mu;
  FT_Library library = nullptr;
  std::vector<FT_Face> faces;
  std::map<std::string, FT_Face, std::less<>> named;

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

  // The face of the file, or null when it cannot be loaded.
  FT_Face Named(std::string_view file) {
    if (file.empty() || library == nullptr) return nullptr;
    auto it = named.find(file);
    if (it == named.end()) {
      FT_Face face = nullptr;
      if (FT_New_Face(library, std::string(file).c_str(), 0, &face) != 0) face = nullptr;
      it = named.emplace(std::string(file), face).first;
    }
    return it->second;
  }

  // The face holding r at the size, with the glyph loaded (rendered when
  // render is set): the preferred one when it has it, else the first of the
  // user-interface fonts that does; null when none has it.
  FT_Face Load(char32_t r, double size, bool render, FT_Face preferred = nullptr) {
    if (preferred != nullptr && Glyph(preferred, r, size, render)) return preferred;
    for (FT_Face face : faces) {
      if (Glyph(face, r, size, render)) return face;
    }
    return nullptr;
  }

  static bool Glyph(FT_Face face, char32_t r, double size, bool render) {
    const FT_UInt index = FT_Get_Char_Index(face, r);
    if (index == 0) return false;
    const auto px = static_cast<FT_UInt>(std::clamp(std::lround(size), 1L, 2048L));
    // Setting a size, even the same one, makes the next glyph run the
    // face's hinting set-up again, which costs far more than the glyph.
    const bool sized = face->size != nullptr && face->size->metrics.x_ppem == px && face->size->metrics.y_ppem == px;
    return (sized || FT_Set_Pixel_Sizes(face, 0, px) == 0) &&
           FT_Load_Glyph(face, index, render ? FT_LOAD_RENDER : FT_LOAD_DEFAULT) == 0;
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
              Color color, std::string_view font_file) {
  Fonts& fonts = Fonts::Get();
  std::scoped_lock lock(fonts.mu);
  FT_Face preferred = fonts.Named(font_file);
  if ((fonts.faces.empty() && preferred == nullptr) || !std::isfinite(x) || !std::isfinite(y) || !(size > 0)) {
    return false;
  }
  const double a = std::clamp(color.alpha, 0.0, 1.0);
  const double rgb[3] = {std::clamp(color.red, 0.0, 1.0), std::clamp(color.green, 0.0, 1.0),
                         std::clamp(color.blue, 0.0, 1.0)};
  const double baseline = dst.height - y;  // in rows from the top
  double pen = x;
  WalkRunes(text, [&](char32_t r) {
    FT_Face face = fonts.Load(r, size, true, preferred);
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

std::optional<double> MeasureText(std::string_view text, double size, std::string_view font_file) {
  Fonts& fonts = Fonts::Get();
  std::scoped_lock lock(fonts.mu);
  FT_Face preferred = fonts.Named(font_file);
  if ((fonts.faces.empty() && preferred == nullptr) || !(size > 0)) return std::nullopt;
  double width = 0;
  WalkRunes(text, [&](char32_t r) {
    if (FT_Face face = fonts.Load(r, size, false, preferred)) width += face->glyph->advance.x / 64.0;
  });
  return width;
}

}  // namespace macshim::bitmap
