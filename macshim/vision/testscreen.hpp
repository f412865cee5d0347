// Test pictures drawn like screens: fills, borders, rounded and round
// shapes and text, in grey, with a top-left origin. For tests only.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "macshim/bitmap/bitmap.hpp"
#include "macshim/vision/page.hpp"

namespace macshim::vision::testing {

using page::Box;


// A grey picture drawn like a screen, with a top-left origin.
class Screen {
 public:
  Screen(int width, int height, double background = 0.96) : width_(width), height_(height) {
    context_ = bitmap::BitmapContextCreate(nullptr, width, height, 8, 0, bitmap::ColorSpace::kDeviceGray,
                                           bitmap::kBitmapGray);
    Fill({0, 0, width, height}, background);
  }
  ~Screen() { bitmap::ContextRelease(context_); }
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  // The picture as it is now, for requests.
  bitmap::ImageRef Image() { return bitmap::BitmapContextCreateImage(context_); }

  void Fill(const Box& b, double grey) {
    bitmap::ContextFillRect(context_, {double(b.left), double(height_ - b.bottom), double(b.Width()), double(b.Height())},
                            {grey, grey, grey, 1});
  }
  // A border `thick` pixels wide just inside b, over a fill (none when
  // fill is negative).
  void Frame(const Box& b, int thick, double grey, double fill = -1) {
    if (fill >= 0) Fill(b, fill);
    Fill({b.left, b.top, b.right, b.top + thick}, grey);
    Fill({b.left, b.bottom - thick, b.right, b.bottom}, grey);
    Fill({b.left, b.top, b.left + thick, b.bottom}, grey);
    Fill({b.right - thick, b.top, b.right, b.bottom}, grey);
  }
  // A filled box with corners rounded to radius r; or to quarters of an
  // ellipse, rx across and ry down.
  void Rounded(const Box& b, int r, double grey) { Rounded(b, r, r, grey); }
  void Rounded(const Box& b, int rx, int ry, double grey) { RoundedGradient(b, rx, ry, grey, grey); }
  // And filled with a vertical gradient, from grey `top` in its first row
  // to `bottom` in its last.
  void RoundedGradient(const Box& b, int rx, int ry, double top, double bottom) {
    for (int y = b.top; y < b.bottom; ++y) {
      const int dy = std::max({0, b.top + ry - y - 1, y - (b.bottom - ry)});
      const int inset =
          dy > 0 ? rx - static_cast<int>(std::sqrt(double(rx * rx) * (ry * ry - dy * dy) / (ry * ry))) : 0;
      const double t = b.Height() > 1 ? double(y - b.top) / (b.Height() - 1) : 0;
      Fill({b.left + inset, y, b.right - inset, y + 1}, top + (bottom - top) * t);
    }
  }
  void Disc(int cx, int cy, int r, double grey) {
    for (int y = cy - r; y <= cy + r; ++y) {
      const int half = static_cast<int>(std::sqrt(double(r * r - (y - cy) * (y - cy))));
      Fill({cx - half, y, cx + half + 1, y + 1}, grey);
    }
  }
  // A vertical gradient over b, from grey `top` in its first row to
  // `bottom` in its last.
  void Gradient(const Box& b, double top, double bottom) {
    for (int y = b.top; y < b.bottom; ++y) {
      const double t = b.Height() > 1 ? double(y - b.top) / (b.Height() - 1) : 0;
      Fill({b.left, y, b.right, y + 1}, top + (bottom - top) * t);
    }
  }
  // A straight stroke `width` pixels thick from (x0, y0) to (x1, y1).
  void Stroke(double x0, double y0, double x1, double y1, double width, double grey) {
    const int steps = static_cast<int>(std::ceil(std::hypot(x1 - x0, y1 - y0) * 2)) + 1;
    const int half = std::max(0, static_cast<int>(std::lround(width / 2 - 0.5)));
    for (int k = 0; k <= steps; ++k) {
      const int x = static_cast<int>(std::lround(x0 + (x1 - x0) * k / steps));
      const int y = static_cast<int>(std::lround(y0 + (y1 - y0) * k / steps));
      Fill({x - half, y - half, x - half + std::max(1, static_cast<int>(std::lround(width))),
            y - half + std::max(1, static_cast<int>(std::lround(width)))},
           grey);
    }
  }
  // A ring of radius r, `thick` pixels thick, around a hole of grey `hole`.
  void Ring(int cx, int cy, int r, int thick, double grey, double hole) {
    Disc(cx, cy, r, grey);
    Disc(cx, cy, r - thick, hole);
  }
  // Toolbar icons in a square of `size` pixels at (x, y), drawn with strokes
  // `stroke` pixels thick on ground `ground`, as a 16-point icon is: a plus
  // 12 points across, a magnifier (a ring of radius 4.6 and a handle half as
  // thick again), a gear (a ring of radius 4 and eight teeth 2.8 points
  // long), a right arrow 12 points long, a downward chevron 9 points
  // wide, a cross 9 points across and an upward arrow 12 points long.
  enum class Icon { kPlus, kMagnifier, kGear, kArrow, kChevron, kCross, kUp };
  void DrawIcon(Icon icon, int x, int y, int size, double stroke, double grey, double ground) {
    const double k = size / 16.0, cx = x + size / 2.0, cy = y + size / 2.0;
    switch (icon) {
      case Icon::kPlus:
        Stroke(cx - 6 * k, cy, cx + 6 * k, cy, stroke, grey);
        Stroke(cx, cy - 6 * k, cx, cy + 6 * k, stroke, grey);
        break;
      case Icon::kMagnifier: {
        const double mx = x + 6.6 * k, my = y + 6.6 * k, r = 4.6 * k;
        Ring(static_cast<int>(std::lround(mx)), static_cast<int>(std::lround(my)),
             static_cast<int>(std::lround(r + stroke / 2)), static_cast<int>(std::lround(stroke)), grey, ground);
        const double a = (r + stroke / 2) / std::sqrt(2.0);
        Stroke(mx + a, my + a, x + 15 * k, y + 15 * k, stroke * 1.5, grey);
        break;
      }
      case Icon::kGear:
        Ring(static_cast<int>(std::lround(cx)), static_cast<int>(std::lround(cy)),
             static_cast<int>(std::lround(4 * k + stroke / 2)), static_cast<int>(std::lround(stroke)), grey, ground);
        for (int n = 0; n < 8; ++n) {
          const double t = n * 3.14159265358979 / 4, r0 = 4 * k + stroke / 2 - 0.2 * k;
          Stroke(cx + std::cos(t) * r0, cy + std::sin(t) * r0, cx + std::cos(t) * (r0 + 2.8 * k),
                 cy + std::sin(t) * (r0 + 2.8 * k), 2.2 * k, grey);
        }
        break;
      case Icon::kArrow:
        Stroke(cx - 6 * k, cy, cx + 6 * k, cy, stroke, grey);
        Stroke(cx + 1.5 * k, cy - 4.5 * k, cx + 6 * k, cy, stroke, grey);
        Stroke(cx + 6 * k, cy, cx + 1.5 * k, cy + 4.5 * k, stroke, grey);
        break;
      case Icon::kChevron:
        Stroke(cx - 4.5 * k, cy - 2.2 * k, cx, cy + 2.5 * k, stroke, grey);
        Stroke(cx, cy + 2.5 * k, cx + 4.5 * k, cy - 2.2 * k, stroke, grey);
        break;
      case Icon::kCross:
        Stroke(cx - 4.5 * k, cy - 4.5 * k, cx + 4.5 * k, cy + 4.5 * k, stroke, grey);
        Stroke(cx - 4.5 * k, cy + 4.5 * k, cx + 4.5 * k, cy - 4.5 * k, stroke, grey);
        break;
      case Icon::kUp:
        Stroke(cx, cy + 6 * k, cx, cy - 6 * k, stroke, grey);
        Stroke(cx - 4.5 * k, cy - 1.5 * k, cx, cy - 6 * k, stroke, grey);
        Stroke(cx, cy - 6 * k, cx + 4.5 * k, cy - 1.5 * k, stroke, grey);
        break;
    }
  }
  // Text with its baseline at y, in a face of fonts-dejavu-core or a font
  // file named by its path (none: the user-interface font).
  void Text(const std::string& text, int x, int y, double size = 26, double grey = 0.1, std::string_view face = {}) {
    ASSERT_TRUE(bitmap::ContextDrawTextInFont(context_, FontFile(face), text, x, height_ - y, size, {grey, grey, grey, 1}));
  }
  int TextWidth(const std::string& text, double size = 26, std::string_view face = {}) {
    return static_cast<int>(*bitmap::MeasureText(text, size, FontFile(face)));
  }
  static std::string FontFile(std::string_view face) {
    if (face.empty() || face.front() == '/') return std::string(face);
    return "/usr/share/fonts/truetype/dejavu/" + std::string(face) + ".ttf";
  }

  // The grey pixels as they are now.
  page::Grey Pixels() {
    bitmap::ImageRef image = bitmap::BitmapContextCreateImage(context_);
    bytes_ = *bitmap::ImageCopyData(image);
    const std::size_t stride = bitmap::ImageBytesPerRow(image);
    bitmap::ImageRelease(image);
    return {bytes_.data(), width_, height_, stride};
  }

 private:
  int width_;
  int height_;
  bitmap::Context* context_ = nullptr;
  std::vector<std::uint8_t> bytes_;
};

// A busy screen: toolbar, sidebar, body text, fields, tabs and a status bar.
// A toolbar of rounded bordered buttons close together (square-cornered
// with `square`), words of a status bar parted by a rule and by a wide gap,
// and a check box with its label: eight lines of text in all.
struct Toolbar {
  std::vector<Box> buttons;
  int rule = 0;  // the rule's left edge, rows 100 to 140
  Box check_box{20, 170, 48, 198};
};
inline Toolbar DrawToolbar(Screen& s, bool square = false) {
  Toolbar t;
  int x = 20;
  for (const std::string name : {"Open", "Save", "Print", "Share"}) {
    const Box b{x, 20, x + s.TextWidth(name) + 36, 66};
    if (square) {
      s.Frame(b, 2, 0.45, 0.9);
    } else {
      s.Rounded(b, 8, 0.45);
      s.Rounded({b.left + 2, b.top + 2, b.right - 2, b.bottom - 2}, 6, 0.9);
    }
    s.Text(name, b.left + 18, 52);
    t.buttons.push_back(b);
    x = b.right + 8;
  }
  s.Text("Ready", 20, 130);
  t.rule = 20 + s.TextWidth("Ready") + 14;
  s.Fill({t.rule, 100, t.rule + 2, 140}, 0.5);
  s.Text("42 items", t.rule + 14, 130);
  s.Text("Synced", t.rule + 14 + s.TextWidth("42 items") + 200, 130);
  s.Frame(t.check_box, 2, 0.4, 1);
  s.Text("Remember me", 60, 194);
  return t;
}

inline void DrawBusyScreen(Screen& s) {
  s.Fill({0, 0, 1600, 90}, 0.9);
  for (int i = 0; i < 10; ++i) {
    const Box b{20 + i * 150, 22, 140 + i * 150, 68};
    s.Frame(b, 2, 0.5, 0.82);
    s.Text("Btn" + std::to_string(i), b.left + 20, 54);
  }
  s.Fill({0, 90, 420, 1100}, 0.93);
  for (int i = 0; i < 24; ++i) s.Text("Sidebar row " + std::to_string(i), 30, 140 + i * 40);
  const char* words[] = {"lorem", "ipsum", "dolor", "sit", "amet", "a", "in", "velit", "esse"};
  for (int l = 0; l < 22; ++l) {
    std::string line;
    for (int k = 0; k < 11; ++k) line += std::string(words[(l * 7 + k * 3) % 9]) + ((k + l) % 4 == 0 ? "   " : " ");
    s.Text(line, 470, 140 + l * 36);
  }
  s.Frame({470, 960, 900, 1006}, 2, 0.55, 1);
  s.Text("Field text", 484, 992);
  s.Fill({0, 1100, 1600, 1102}, 0.6);
  s.Text("Ready", 20, 1140, 22);
  s.Fill({140, 1112, 142, 1150}, 0.6);
  s.Text("1,024 items", 160, 1140, 22);
}

// A grey picture another renderer drew, kept as a binary PGM under the
// tests' data folder; its pixels, or none (with the failure recorded) where
// the file is missing or no such picture.
struct Fixture {
  std::vector<std::uint8_t> pixels;
  int width = 0, height = 0;
  page::Grey Grey() { return {pixels.data(), width, height, static_cast<std::size_t>(width)}; }
};
inline Fixture ReadFixture(std::string_view name) {
  Fixture f;
  std::ifstream in(std::string(MACSHIM_VISION_TESTDATA) + "/" + std::string(name), std::ios::binary);
  std::string magic;
  int most = 0;
  in >> magic >> f.width >> f.height >> most;
  in.get();
  if (!in || magic != "P5" || most != 255 || f.width <= 0 || f.height <= 0) {
    ADD_FAILURE() << name << ": no grey PGM picture";
    return {};
  }
  f.pixels.resize(static_cast<std::size_t>(f.width) * static_cast<std::size_t>(f.height));
  in.read(reinterpret_cast<char*>(f.pixels.data()), static_cast<std::streamsize>(f.pixels.size()));
  if (!in) {
    ADD_FAILURE() << name << ": cut short";
    return {};
  }
  return f;
}

// Such a picture and its layout on one worker. The page views the
// picture's pixels, so the two are kept together: moved (the pixels' buffer
// moves with them), never copied. No page where the picture could not be
// read (the failure recorded) or laid out.
struct FixturePage {
  Fixture picture;
  std::optional<page::Page> page;
  FixturePage() = default;
  FixturePage(FixturePage&&) = default;
  FixturePage(const FixturePage&) = delete;
  FixturePage& operator=(const FixturePage&) = delete;
};
inline FixturePage LayOutFixture(std::string_view name) {
  FixturePage f;
  f.picture = ReadFixture(name);
  if (!f.picture.pixels.empty()) f.page = page::Page::Analyse(f.picture.Grey(), 1);
  return f;
}

}  // namespace macshim::vision::testing

namespace macshim::vision::page {
inline void PrintTo(const Box& b, std::ostream* os) {
  *os << "[" << b.left << "," << b.top << " " << b.right << "," << b.bottom << "]";
}
}  // namespace macshim::vision::page
