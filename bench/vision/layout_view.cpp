// Shows what the vision stand-in makes of a screen picture, for whoever
// tunes its layout: every drawn pixel coloured by the kind of its part (text
// blue, rule red, frame green, picture magenta), each line of text outlined
// in orange and each rectangle in cyan, written as a PNG beside a listing of
// the lines (and, with --read, what the recognition reads of each line).
//
// Usage: layout_view PICTURE.png OUT.png [--read] [--threads N]
//                    [--line-at X Y [--scale N]]  (the line there, drawn alone
//                    as it is read, or enlarged N times, to OUT.png.line.png,
//                    and what the engine reads of it, glyph boxes in the
//                    picture's columns) [--enlarge]  (the layout of the
//                    picture enlarged twice, and --read at the accurate level,
//                    as vim mode reads a small picture)
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/vision/png_image.hpp"
#include "macshim/bitmap/bitmap.hpp"
#include "macshim/vision/engine.hpp"
#include "macshim/vision/grey.hpp"
#include "macshim/vision/lineread.hpp"
#include "macshim/vision/page.hpp"
#include "macshim/vision/vision.hpp"

namespace {

namespace bmp = macshim::bitmap;
namespace vis = macshim::vision;
using vis::page::Kind;

struct Rgb {
  std::uint8_t r, g, b;
};

void Outline(std::vector<std::uint8_t>& rgb, int w, int h, const vis::page::Box& b, Rgb c) {
  const auto put = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    std::uint8_t* p = &rgb[3 * (static_cast<std::size_t>(y) * w + x)];
    p[0] = c.r, p[1] = c.g, p[2] = c.b;
  };
  for (int x = b.left - 1; x <= b.right; ++x) put(x, b.top - 1), put(x, b.bottom);
  for (int y = b.top - 1; y <= b.bottom; ++y) put(b.left - 1, y), put(b.right, y);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s PICTURE.png OUT.png [--read] [--threads N]\n", argv[0]);
    return 2;
  }
  bool read = false;
  int threads = 1;
  int at_x = -1, at_y = -1, scale = 0, enlarge = 1;
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], "--read") == 0) read = true;
    if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) threads = std::atoi(argv[++i]);
    if (std::strcmp(argv[i], "--line-at") == 0 && i + 2 < argc) at_x = std::atoi(argv[++i]), at_y = std::atoi(argv[++i]);
    if (std::strcmp(argv[i], "--scale") == 0 && i + 1 < argc) scale = std::atoi(argv[++i]);
    if (std::strcmp(argv[i], "--enlarge") == 0) enlarge = 2;
  }
  bmp::ImageRef image = mivo::bench::ReadPng(argv[1]);
  if (image == nullptr) return 1;
  // --enlarge: twice the size, as the accurate level reads a small picture.
  const auto grey = vis::internal::Grey(image, enlarge);
  const auto page = vis::page::Page::Analyse(grey->View(), threads);
  if (!page) return 1;
  const int w = grey->width, h = grey->height;
  std::vector<std::uint8_t> rgb(3 * static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::uint8_t v = grey->pix[static_cast<std::size_t>(y) * grey->bytes_per_row + x];
      const std::uint8_t faint = static_cast<std::uint8_t>(160 + v / 3);
      Rgb c{faint, faint, faint};
      switch (page->KindAt(x, y)) {
        case Kind::kText: c = {40, 60, 230}; break;
        case Kind::kRule: c = {230, 30, 30}; break;
        case Kind::kFrame: c = {20, 170, 40}; break;
        case Kind::kPicture: c = {200, 40, 200}; break;
        case Kind::kFlat: break;
      }
      std::uint8_t* p = &rgb[3 * (static_cast<std::size_t>(y) * w + x)];
      p[0] = c.r, p[1] = c.g, p[2] = c.b;
    }
  }
  for (const auto& r : page->Rectangles()) Outline(rgb, w, h, r.box, {0, 190, 210});
  for (const auto& l : page->Lines()) Outline(rgb, w, h, l.box, {250, 140, 0});
  png_image out{};
  out.version = PNG_IMAGE_VERSION;
  out.width = static_cast<png_uint_32>(w);
  out.height = static_cast<png_uint_32>(h);
  out.format = PNG_FORMAT_RGB;
  if (png_image_write_to_file(&out, argv[2], 0, rgb.data(), 0, nullptr) == 0) {
    std::fprintf(stderr, "cannot write %s\n", argv[2]);
    return 1;
  }
  std::printf("letter height %d, %zu lines, %zu rectangles\n", page->LetterHeight(), page->Lines().size(),
              page->Rectangles().size());
  for (const auto& l : page->Lines()) {
    std::printf("line %d,%d %dx%d parts %zu%s\n", l.box.left, l.box.top, l.box.Width(), l.box.Height(), l.parts.size(),
                l.apart == vis::page::Apart::kIcon    ? " icon"
                : l.apart == vis::page::Apart::kShape ? " shape"
                : l.apart == vis::page::Apart::kGlyph ? " glyph"
                                                      : "");
  }
  for (std::size_t i = 0; i < page->Lines().size(); ++i) {
    const auto& b = page->Lines()[i].box;
    if (at_x < b.left || at_x >= b.right || at_y < b.top || at_y >= b.bottom) continue;
    // The line as the recognition is handed it, and what it reads of it.
    const vis::page::LineImage line = page->Draw(i, page->ReadingPad(i), scale > 0 ? scale : page->ReadingScale(i));
    png_image li{};
    li.version = PNG_IMAGE_VERSION;
    li.width = static_cast<png_uint_32>(line.width);
    li.height = static_cast<png_uint_32>(line.height);
    li.format = PNG_FORMAT_GRAY;
    const std::string path = std::string(argv[2]) + ".line.png";
    png_image_write_to_file(&li, path.c_str(), 0, line.grey.data(), 0, nullptr);
    std::printf("line at %d,%d written to %s\n", at_x, at_y, path.c_str());
    vis::engine::Request base;
    base.languages = "eng";
    base.data_path = vis::engine::DataPath();
    std::vector<vis::engine::Line> found;
    std::string why;
    const bool ok = scale > 0 ? vis::internal::ReadLine(*page, i, scale, base, found, why)
                              : vis::internal::ReadPageLine(*page, i, base, found, why);
    if (!ok) std::fprintf(stderr, "reading failed: %s\n", why.c_str());
    for (const auto& l : found) {
      for (const auto& w : l.words) {
        std::string text, boxes;
        for (const auto& g : w.glyphs) {
          text += g.text;
          boxes += " " + g.text + "[" + std::to_string(g.left) + "," + std::to_string(g.right) + " " +
                   std::to_string(g.top) + "," + std::to_string(g.bottom) + "]";
          if (!g.rival.empty()) boxes += "(" + g.rival + " " + std::to_string(static_cast<int>(g.rival_confidence)) + ")";
        }
        std::printf("  word %.1f %s%s\n", w.confidence, text.c_str(), boxes.c_str());
      }
    }
  }
  if (read) {
    auto request = std::make_shared<vis::TextRequest>();
    request->recognition_level = enlarge > 1 ? vis::RecognitionLevel::kAccurate : vis::RecognitionLevel::kFast;
    request->workers = threads;
    std::string error;
    if (!vis::Perform(image, {request}, &error)) {
      std::fprintf(stderr, "reading failed: %s\n", error.c_str());
      return 1;
    }
    for (const auto& obs : *request->Results()) {
      const auto& b = obs.bounding_box;
      std::printf("read %.0f,%.0f %.0fx%.0f %.2f %s\n", b.x * w, (1 - b.y - b.height) * h, b.width * w,
                  b.height * h, obs.confidence, obs.candidates.front().String().c_str());
    }
  }
  bmp::ImageRelease(image);
  return 0;
}
