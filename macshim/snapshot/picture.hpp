// A picture as a flat list of 2-D drawing operations, recorded on this side
// and rasterised into a PNG by the raster helper (raster_main.cpp), a small
// program of its own that reads the encoded picture on its standard input.
// The program itself never links the rasteriser's libraries, so it can stay
// one static executable.
//
// The operations follow the usual path-and-state model: a current transform
// and colour saved and restored as a stack, a current path that fill, stroke
// and clip consume, groups composited back with an opacity, and glyphs drawn
// from a font file by glyph index. Plain data: any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace macshim::snapshot {

struct PictureOp {
  enum class Kind : std::uint8_t {
    kSave,
    kRestore,
    kTranslate,   // a0, a1
    kScale,       // a0, a1
    kRotate,      // a0 radians
    kNewPath,
    kMoveTo,      // a0, a1
    kLineTo,      // a0, a1
    kArc,         // centre a0, a1; radius a2; angles a3..a4 radians
    kClosePath,
    kRectangle,   // a0, a1, a2 x a3
    kColor,       // red a0, green a1, blue a2, alpha a3
    kLineWidth,   // a0
    kFill,
    kFillPreserve,
    kStroke,
    kClip,
    kPaint,
    kPushGroup,
    kPopGroup,    // composited with opacity a0
    kGlyph,       // glyph index glyph of the font file at text, size a2, at a0, a1
    kLineCap,     // a0: 0 butt, 1 round, 2 square
  };
  Kind kind;
  double a[5] = {0, 0, 0, 0, 0};
  std::uint32_t glyph = 0;
  std::string text;
};

struct Picture {
  int width = 0;   // pixels
  int height = 0;
  std::vector<PictureOp> ops;
};

// Records operations into a picture.
class Canvas {
 public:
  explicit Canvas(Picture& picture) : p_(picture) {}

  void Save() { Op(PictureOp::Kind::kSave); }
  void Restore() { Op(PictureOp::Kind::kRestore); }
  void Translate(double x, double y) { Op(PictureOp::Kind::kTranslate, x, y); }
  void Scale(double x, double y) { Op(PictureOp::Kind::kScale, x, y); }
  void Rotate(double radians) { Op(PictureOp::Kind::kRotate, radians); }
  void NewPath() { Op(PictureOp::Kind::kNewPath); }
  void MoveTo(double x, double y) { Op(PictureOp::Kind::kMoveTo, x, y); }
  void LineTo(double x, double y) { Op(PictureOp::Kind::kLineTo, x, y); }
  void Arc(double cx, double cy, double r, double from, double to) { Op(PictureOp::Kind::kArc, cx, cy, r, from, to); }
  void ClosePath() { Op(PictureOp::Kind::kClosePath); }
  void Rectangle(double x, double y, double w, double h) { Op(PictureOp::Kind::kRectangle, x, y, w, h); }
  void Color(double r, double g, double b, double a) { Op(PictureOp::Kind::kColor, r, g, b, a); }
  void LineWidth(double w) { Op(PictureOp::Kind::kLineWidth, w); }
  void LineCap(int cap) { Op(PictureOp::Kind::kLineCap, cap); }
  void Fill() { Op(PictureOp::Kind::kFill); }
  void FillPreserve() { Op(PictureOp::Kind::kFillPreserve); }
  void Stroke() { Op(PictureOp::Kind::kStroke); }
  void Clip() { Op(PictureOp::Kind::kClip); }
  void Paint() { Op(PictureOp::Kind::kPaint); }
  void PushGroup() { Op(PictureOp::Kind::kPushGroup); }
  void PopGroup(double opacity) { Op(PictureOp::Kind::kPopGroup, opacity); }
  void Glyph(const std::string& font_file, double size, std::uint32_t glyph, double x, double y) {
    PictureOp op{PictureOp::Kind::kGlyph, {x, y, size, 0, 0}, glyph, font_file};
    p_.ops.push_back(std::move(op));
  }

 private:
  void Op(PictureOp::Kind kind, double a0 = 0, double a1 = 0, double a2 = 0, double a3 = 0, double a4 = 0) {
    p_.ops.push_back(PictureOp{kind, {a0, a1, a2, a3, a4}, 0, {}});
  }
  Picture& p_;
};

// The picture in the raster helper's input format, and back. Decoding
// refuses anything malformed with a reason (never reads past the input).
std::string EncodePicture(const Picture& picture);
std::expected<Picture, std::string> DecodePicture(std::string_view bytes);

}  // namespace macshim::snapshot
