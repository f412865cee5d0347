// The 2-D drawing that layers record: colours, paths, text with attributes,
// recording graphics contexts, bitmap contexts and the images they make.
//
// Nothing here touches pixels. A context records what is drawn into it as a
// display list (each operation with the transform that was current), and an
// image is a descriptor: its pixel size and layout, and the display list that
// drew it. Tests read the lists; the snapshot renderer (macshim/snapshot)
// replays them to show people a picture. Text is laid out with
// macshim/coretext, so what is drawn is as wide as what was measured.
//
// Coordinates have their origin at the bottom left, y upwards, as the
// platform's drawing does. Values are immutable once recorded and may be
// shared between threads; a context belongs to one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "macshim/coretext/coretext.hpp"
#include "macshim/desktop/model.hpp"

namespace macshim::layers {

using desktop::Point;
using desktop::Rect;
using desktop::Size;

// A colour in the sRGB space, components from 0 to 1.
struct Color {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 1;
  bool operator==(const Color&) const = default;

  static Color Clear() { return {0, 0, 0, 0}; }
  static Color Black() { return {0, 0, 0, 1}; }
  static Color White() { return {1, 1, 1, 1}; }
  // A grey of white level w.
  static constexpr Color Gray(double white, double alpha = 1) { return {white, white, white, alpha}; }
  Color WithAlpha(double a) const { return {red, green, blue, a}; }
};
// "#RRGGBBAA" (alpha last, as people read it), for dumps.
std::string ColorText(const Color& c);

// An affine transform without shear: scale, then translate.
struct Transform {
  double sx = 1;
  double sy = 1;
  double tx = 0;
  double ty = 0;
  bool operator==(const Transform&) const = default;
  Point Apply(Point p) const { return {p.x * sx + tx, p.y * sy + ty}; }
};

// A path of lines and circular arcs.
class Path {
 public:
  struct Element {
    enum class Kind { kMove, kLine, kArc, kClose };
    Kind kind = Kind::kMove;
    Point point;  // move, line: the point; arc: the centre
    double radius = 0;
    double start_degrees = 0;  // arcs run anticlockwise from start to end
    double end_degrees = 0;
  };

  void MoveTo(Point p);
  void LineTo(Point p);
  // An anticlockwise arc; a line joins the current point to its start.
  void ArcTo(Point centre, double radius, double start_degrees, double end_degrees);
  void Close();
  void AddRect(const Rect& r);
  // A rectangle with circular corners; the radius is cut to half the
  // shorter side.
  void AddRoundedRect(const Rect& r, double radius);
  // A whole circle, from its rightmost point, as the platform lays out an
  // ellipse path in a square.
  void AddCircle(Point centre, double radius);

  // The length of every line, arc and closing line of the path.
  double Length() const;
  // The part of the path from its start up to the fraction of its length,
  // as a stroke end below 1 strokes it.
  Path Trimmed(double fraction) const;

  const std::vector<Element>& elements() const { return elements_; }
  bool empty() const { return elements_.empty(); }
  // The box of every point the path reaches (arcs by their extremes).
  Rect Bounds() const;
  // One line of text for dumps: "rect 1,2 3x4", "rrect 1,2 3x4 r=2", or the
  // elements ("M 0,0 L 1,1 A 2,2 r=1 90..180 Z").
  std::string Describe() const;

 private:
  std::vector<Element> elements_;
};

// Text with attributes over byte ranges: a font and a foreground colour.
struct TextRun {
  std::size_t begin = 0;  // byte offsets into the text
  std::size_t end = 0;
  coretext::FontRef font;
  Color color = Color::Black();
};

class AttributedText {
 public:
  AttributedText() = default;
  // The whole text in one font and colour.
  AttributedText(std::string text, coretext::FontRef font, Color color);

  const std::string& text() const { return text_; }
  const std::vector<TextRun>& runs() const { return runs_; }

  // Replaces the text and gives all of it the font and colour.
  void Set(std::string text, coretext::FontRef font, Color color);
  // Gives the colour to bytes [begin, end); runs split where needed.
  void SetColor(std::size_t begin, std::size_t end, Color color);

  // The size of the laid-out line: its width, and ascent + descent +
  // leading of its fonts. Zero for the empty text or without a font.
  Size Measure() const;

 private:
  std::string text_;
  std::vector<TextRun> runs_;
};

struct Image;
using ImageRef = std::shared_ptr<const Image>;

// One recorded drawing operation.
struct DrawOp {
  enum class Kind { kFill, kStroke, kText, kImage };
  Kind kind = Kind::kFill;
  Transform ctm;
  Path path;              // fill, stroke
  Color color;            // fill, stroke
  double line_width = 0;  // stroke
  AttributedText text;    // text, drawn with its line box's bottom-left at origin
  Point origin;
  ImageRef image;         // image, drawn into rect
  Rect rect;
};

using DisplayList = std::vector<DrawOp>;
using DisplayListRef = std::shared_ptr<const DisplayList>;

// Describes an operation in one line, in the context's own coordinates.
std::string DescribeOp(const DrawOp& op);

// A graphics context that records. State (transform, colours, line width)
// is saved and restored as on the platform.
class Context {
 public:
  Context() = default;
  virtual ~Context() = default;
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  void SaveState();
  void RestoreState();
  void Translate(double dx, double dy);
  void Scale(double sx, double sy);
  const Transform& ctm() const { return state_.ctm; }

  void SetFillColor(const Color& c) { state_.fill = c; }
  void SetStrokeColor(const Color& c) { state_.stroke = c; }
  void SetLineWidth(double w) { state_.line_width = w; }
  void SetShouldSmoothFonts(bool on) { state_.smooth_fonts = on; }
  void SetAllowsFontSmoothing(bool on) { state_.allows_smoothing = on; }

  void FillPath(const Path& path);
  void StrokePath(const Path& path);
  void FillRect(const Rect& r);
  // Draws the text's line with the bottom-left corner of its line box at
  // origin (the baseline lies the fonts' descent above it).
  void DrawText(const AttributedText& text, Point origin);
  void DrawImage(const Rect& rect, const ImageRef& image);

  const DisplayList& ops() const { return ops_; }
  DisplayList TakeOps() { return std::move(ops_); }

 private:
  struct State {
    Transform ctm;
    Color fill = Color::Black();
    Color stroke = Color::Black();
    double line_width = 1;
    bool smooth_fonts = false;
    bool allows_smoothing = false;
  };
  State state_;
  std::vector<State> saved_;
  DisplayList ops_;
};

// Bitmap layouts, named after the platform's bitmap-info values:
// 8194 is 32-bit little-endian with premultiplied alpha first.
inline constexpr std::uint32_t kBitmapPremultipliedFirstLittle32 = 8194;

// An image: what a bitmap context held when the image was made.
struct Image {
  int width = 0;  // pixels
  int height = 0;
  int bits_per_component = 8;
  std::uint32_t bitmap_info = 0;
  // What was drawn, in the context's pixel space (origin bottom left).
  DisplayListRef drawing;
};

// A context over a bitmap of width × height pixels. Drawing starts in pixel
// units; callers scale for points.
class BitmapContext : public Context {
 public:
  // None when the size is not positive, the components are not 8 bits, the
  // layout is unknown, or a test asked for failures.
  static std::unique_ptr<BitmapContext> Create(int width, int height, int bits_per_component,
                                               std::uint32_t bitmap_info);
  int width() const { return width_; }
  int height() const { return height_; }
  // An image of what was drawn so far.
  ImageRef MakeImage() const;

  // Tests: the next n creations fail.
  static void FailNextForTesting(int n);

 private:
  BitmapContext(int width, int height, int bpc, std::uint32_t info)
      : width_(width), height_(height), bpc_(bpc), info_(info) {}
  int width_;
  int height_;
  int bpc_;
  std::uint32_t info_;
};

// Number formatting shared by every dump: up to three decimals, no
// trailing zeros ("10", "10.5", "-0.333").
std::string Num(double v);
std::string RectText(const Rect& r);  // "x,y wxh"
// A text in double quotes, with quotes and backslashes escaped.
std::string QuoteText(std::string_view s);

}  // namespace macshim::layers
