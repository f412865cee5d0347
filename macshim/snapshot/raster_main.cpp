// The snapshot raster helper: reads an encoded picture on standard input,
// plays it on a cairo image surface (glyphs through FreeType faces of the
// recorded font files) and writes it as PNG on standard output. Status 0 on
// success; otherwise 1 with the reason on standard error.
#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "macshim/snapshot/picture.hpp"

namespace {

using macshim::snapshot::Picture;
using macshim::snapshot::PictureOp;

// DecodePicture applies the same bound; a lower one here would refuse pictures that decode well.
constexpr int kMaxSide = 8192;

// Opens each font file once and returns the same face for later glyphs. A failed load is stored as
// null as well, so a missing font costs one attempt and its glyphs are simply skipped.
cairo_font_face_t* FaceFor(const std::string& path) {
  // Initialised on the first call. If FreeType does not start, this stays null and every path gets
  // a null face, so the shapes still draw without text.
  static FT_Library library = [] {
    FT_Library lib = nullptr;
    return FT_Init_FreeType(&lib) == 0 ? lib : nullptr;
  }();
  static std::map<std::string, cairo_font_face_t*> faces;  // kept for the run
  if (auto it = faces.find(path); it != faces.end()) return it->second;
  cairo_font_face_t* face = nullptr;
  FT_Face ft = nullptr;
  if (library && FT_New_Face(library, path.c_str(), 0, &ft) == 0) {
    face = cairo_ft_font_face_create_for_ft_face(ft, 0);
  }
  faces[path] = face;
  return face;
}

void Play(cairo_t* cr, const PictureOp& op) {
  const double* a = op.a;
  using K = PictureOp::Kind;
  switch (op.kind) {
    case K::kSave: cairo_save(cr); break;
    case K::kRestore: cairo_restore(cr); break;
    case K::kTranslate: cairo_translate(cr, a[0], a[1]); break;
    case K::kScale:
      if (a[0] != 0 && a[1] != 0) cairo_scale(cr, a[0], a[1]);  // a singular matrix poisons the context
      break;
    case K::kRotate: cairo_rotate(cr, a[0]); break;
    case K::kNewPath: cairo_new_path(cr); break;
    case K::kMoveTo: cairo_move_to(cr, a[0], a[1]); break;
    case K::kLineTo: cairo_line_to(cr, a[0], a[1]); break;
    case K::kArc: cairo_arc(cr, a[0], a[1], a[2], a[3], a[4]); break;
    case K::kClosePath: cairo_close_path(cr); break;
    case K::kRectangle: cairo_rectangle(cr, a[0], a[1], a[2], a[3]); break;
    case K::kColor: cairo_set_source_rgba(cr, a[0], a[1], a[2], a[3]); break;
    case K::kLineWidth: cairo_set_line_width(cr, a[0]); break;
    case K::kLineCap:
      // Any value other than 1 or 2 falls back to butt.
      cairo_set_line_cap(cr, a[0] == 1 ? CAIRO_LINE_CAP_ROUND : a[0] == 2 ? CAIRO_LINE_CAP_SQUARE : CAIRO_LINE_CAP_BUTT);
      break;
    case K::kFill: cairo_fill(cr); break;
    case K::kFillPreserve: cairo_fill_preserve(cr); break;
    case K::kStroke: cairo_stroke(cr); break;
    case K::kClip: cairo_clip(cr); break;
    case K::kPaint: cairo_paint(cr); break;
    case K::kPushGroup: cairo_push_group(cr); break;
    case K::kPopGroup:
      // Popping makes the group the current source, which replaces the colour; operations that
      // follow need a new kColor, or the kRestore of an earlier save, before they paint in a
      // colour again.
      cairo_pop_group_to_source(cr);
      cairo_paint_with_alpha(cr, a[0]);
      break;
    case K::kGlyph: {
      cairo_font_face_t* face = FaceFor(op.text);
      // Written as !(size > 0) so that NaN is refused along with zero and negative sizes.
      if (!face || !(a[2] > 0)) break;
      cairo_set_font_face(cr, face);
      cairo_set_font_size(cr, a[2]);
      cairo_glyph_t glyph{op.glyph, a[0], a[1]};
      cairo_show_glyphs(cr, &glyph, 1);
      break;
    }
  }
}

// Plays all operations on one surface and encodes the result into png. On failure it returns false
// with the reason in error; the surface is destroyed on each path that created it.
bool Rasterize(const Picture* picture, std::vector<unsigned char>* png, std::string* error) {
  if (picture->width <= 0 || picture->height <= 0 || picture->width > kMaxSide || picture->height > kMaxSide) {
    *error = "the picture has no size";
    return false;
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, picture->width, picture->height);
  // cairo returns an error surface and not null when it cannot allocate, so the status has to be
  // asked, and even that surface is destroyed.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    *error = "cannot make a picture of that size";
    return false;
  }
  cairo_t* cr = cairo_create(surface);
  int depth = 0;  // saves and groups not yet closed; unbalanced closes are dropped
  int groups = 0;
  for (const PictureOp& op : picture->ops) {
    // A cairo_restore without its save puts the context into a lasting error state, after which
    // all drawing is ignored. For Restore, Save, Restore the first is dropped and depth then goes
    // 0, 1, 0.
    if (op.kind == PictureOp::Kind::kRestore && depth == 0) continue;
    // The same holds for popping a group that was never pushed.
    if (op.kind == PictureOp::Kind::kPopGroup && groups == 0) continue;
    if (op.kind == PictureOp::Kind::kSave) ++depth;
    if (op.kind == PictureOp::Kind::kRestore) --depth;
    if (op.kind == PictureOp::Kind::kPushGroup) ++groups;
    if (op.kind == PictureOp::Kind::kPopGroup) --groups;
    Play(cr, op);
  }
  // The context goes first and the surface is flushed, so that all pending drawing is in the
  // pixels before they are encoded.
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  png->clear();
  const cairo_status_t status = cairo_surface_write_to_png_stream(
      surface,
      [](void* closure, const unsigned char* data, unsigned int length) {
        auto* out = static_cast<std::vector<unsigned char>*>(closure);
        // cairo hands over the PNG in pieces. Collecting them in memory means that a failed
        // encoding writes nothing to standard output.
        out->insert(out->end(), data, data + length);
        return CAIRO_STATUS_SUCCESS;
      },
      png);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    *error = std::string("PNG encoding failed: ") + cairo_status_to_string(status);
    return false;
  }
  return true;
}

// write may take only part of the data, so the loop moves on by what was accepted. An interrupted
// call is repeated; any other error, or a write of nothing, ends it with false.
bool WriteAll(int fd, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

// Reads to the end of the input before decoding, since DecodePicture needs the whole picture at
// once. Each failing step prints one line and returns 1, and PNG bytes are written only after
// everything before has succeeded.
int main() {
  constexpr std::size_t kMaxInput = std::size_t{1} << 30;
  std::string input;
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = read(0, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      std::fprintf(stderr, "reading the picture failed\n");
      return 1;
    }
    if (n == 0) break;
    input.append(buf, static_cast<std::size_t>(n));
    // Tested after each read of at most 64 KiB, so the buffer passes the limit by no more than one
    // read before the helper gives up.
    if (input.size() > kMaxInput) {
      std::fprintf(stderr, "the picture is larger than 1 GiB\n");
      return 1;
    }
  }
  auto picture = macshim::snapshot::DecodePicture(input);
  if (!picture) {
    std::fprintf(stderr, "%s\n", picture.error().c_str());
    return 1;
  }
  std::vector<unsigned char> png;
  std::string error;
  if (!Rasterize(&*picture, &png, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  if (!WriteAll(1, png.data(), png.size())) {
    std::fprintf(stderr, "writing the PNG failed\n");
    return 1;
  }
  return 0;
}
