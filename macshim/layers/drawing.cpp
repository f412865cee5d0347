/*
 * Records drawing as a list of operations instead of producing pixels. A context copies its
 * current transform, colours and line width into each operation that uses them, a bitmap context
 * wraps the list in an image, and DescribeOp prints an operation as text. Paths are lists of
 * moves, lines, arcs and closes; measuring and trimming share one walk over them, so they agree on
 * lengths. Attributed text is one string plus runs of font and colour over its byte offsets.
 */
#include "macshim/layers/drawing.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

namespace macshim::layers {

std::string Num(double v) {
  // Handled before printing, so the spelling does not depend on the C library.
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  // The three decimals guarantee a point, which stops the removal of zeros: 100.000 becomes 100.
  // and then 100, while 1.500 becomes 1.5.
  if (!s.empty() && s.back() == '.') s.pop_back();
  // Small negative values round to this: -0.0001 prints as -0.000 and is trimmed to -0.
  if (s == "-0") s = "0";
  return s;
}

// Escapes quotes and backslashes so that the end of the text stays clear in a description. Other
// characters, line breaks included, pass through unchanged.
std::string QuoteText(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string RectText(const Rect& r) { return Num(r.x) + "," + Num(r.y) + " " + Num(r.width) + "x" + Num(r.height); }

std::string ColorText(const Color& c) {
  // Clamping first keeps each channel within two hex digits. 0.5 gives 127.5, which rounds to 128
  // and prints as 80.
  auto byte = [](double v) { return static_cast<unsigned>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
  char buf[16];
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X%02X", byte(c.red), byte(c.green), byte(c.blue), byte(c.alpha));
  return buf;
}

// --- paths

void Path::MoveTo(Point p) { elements_.push_back({Element::Kind::kMove, p}); }
void Path::LineTo(Point p) { elements_.push_back({Element::Kind::kLine, p}); }
void Path::ArcTo(Point centre, double radius, double start_degrees, double end_degrees) {
  elements_.push_back({Element::Kind::kArc, centre, radius, start_degrees, end_degrees});
}
void Path::Close() { elements_.push_back({Element::Kind::kClose}); }

// Describe recognises a rectangle by these five elements with a level first edge; keep the two in
// step.
void Path::AddRect(const Rect& r) {
  MoveTo({r.x, r.y});
  LineTo({r.x + r.width, r.y});
  LineTo({r.x + r.width, r.y + r.height});
  LineTo({r.x, r.y + r.height});
  Close();
}

void Path::AddRoundedRect(const Rect& r, double radius) {
  // The radius is held to half the shorter side, so opposite corners cannot overlap: a 100 by 20
  // rectangle asked for 15 gets 10.
  const double rr = std::clamp(radius, 0.0, std::min(r.width, r.height) / 2);
  if (!(rr > 0)) {
    AddRect(r);
    return;
  }
  const double x0 = r.x, y0 = r.y, x1 = r.x + r.width, y1 = r.y + r.height;
  MoveTo({x0 + rr, y0});
  LineTo({x1 - rr, y0});
  // Angles are in degrees, with 0 towards positive x and 90 towards positive y. This arc begins at
  // (x1 - rr, y0), where the line before it ended, so no joining line is added. Describe relies on
  // the ten elements and on an arc at index 2.
  ArcTo({x1 - rr, y0 + rr}, rr, 270, 360);
  LineTo({x1, y1 - rr});
  ArcTo({x1 - rr, y1 - rr}, rr, 0, 90);
  LineTo({x0 + rr, y1});
  ArcTo({x0 + rr, y1 - rr}, rr, 90, 180);
  LineTo({x0, y0 + rr});
  ArcTo({x0 + rr, y0 + rr}, rr, 180, 270);
  Close();
}

void Path::AddCircle(Point centre, double radius) {
  // Starts at the arc's 0 degree point; without the move, a line would join the circle to whatever
  // came before.
  MoveTo({centre.x + radius, centre.y});
  ArcTo(centre, radius, 0, 360);
  Close();
}

namespace {

Point ArcPoint(const Path::Element& e, double degrees) {
  const double rad = degrees * M_PI / 180;
  return {e.point.x + e.radius * std::cos(rad), e.point.y + e.radius * std::sin(rad)};
}

Point Between(Point a, Point b, double t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }

// One element as a stroke follows it.
struct Segment {
  // Points into the vector being walked, so a segment must not outlive the walk.
  const Path::Element* element;
  std::optional<Point> from;  // the current point before it
  Point to;                   // where it ends (a close: the subpath's start)
  Point arc_start;            // arcs: where the arc begins
  double join = 0;            // arcs: the line from `from` to arc_start
  double own = 0;             // its own length
};

// Calls visit(segment) for each element in order until it answers false.
template <class Visit>
void WalkSegments(const std::vector<Path::Element>& elements, Visit visit) {
  using K = Path::Element::Kind;
  // Empty only before the first element, when there is nothing to measure a line from.
  std::optional<Point> current;
  Point start;
  for (const Path::Element& e : elements) {
    Segment s{&e, current, e.point, {}, 0, 0};
    const auto length_to = [&](Point p) { return current ? std::hypot(p.x - current->x, p.y - current->y) : 0.0; };
    switch (e.kind) {
      case K::kMove:
        start = e.point;
        break;
      case K::kLine:
        s.own = length_to(e.point);
        // A path may open without a move; its first point then becomes the start that a later
        // close returns to.
        if (!current) start = e.point;
        break;
      case K::kArc:
        s.arc_start = ArcPoint(e, e.start_degrees);
        s.to = ArcPoint(e, e.end_degrees);
        s.join = length_to(s.arc_start);
        // The absolute value makes arcs that run backwards count as positive length. A radius of
        // 10 from 0 to 90 degrees gives about 15.71.
        s.own = e.radius * std::abs(e.end_degrees - e.start_degrees) * M_PI / 180;
        if (!current) start = s.arc_start;
        break;
      case K::kClose:
        s.to = start;
        s.own = length_to(start);
        break;
    }
    // Moved on before the visit; the segment keeps its own copy of the earlier point in from.
    current = s.to;
    if (!visit(s)) return;
  }
}

}  // namespace

// Moves add nothing, while the lines that join arcs and the closing edge do count. A 4 by 3
// rectangle measures 4 + 3 + 4 + 3 = 14.
double Path::Length() const {
  double total = 0;
  WalkSegments(elements_, [&](const Segment& s) {
    total += s.join + s.own;
    return true;
  });
  return total;
}

Path Path::Trimmed(double fraction) const {
  // Written as a negation so that NaN, like 1 and above, returns the whole path.
  if (!(fraction < 1)) return *this;
  // The length still to be spent. For a 4 by 3 rectangle at the origin, a fraction of 0.25 gives
  // 3.5 and the first edge is cut at (3.5, 0); 0.5 gives 7, which ends exactly at the corner (4,
  // 3).
  double left = std::max(0.0, fraction) * Length();
  Path out;
  using K = Element::Kind;
  WalkSegments(elements_, [&](const Segment& s) {
    const Element& e = *s.element;
    switch (e.kind) {
      case K::kMove:
        out.MoveTo(e.point);
        // A fraction of 0 keeps the opening move and stops there.
        return left > 0;
      case K::kLine:
      case K::kClose:
        // left is not below 0 here, so a longer segment has a positive length. That makes the
        // division defined and means from is set, since a length needs a current point. A cut
        // close becomes a line, because a real close would draw the whole edge.
        if (s.own > left) {
          out.LineTo(Between(*s.from, s.to, left / s.own));
          return false;
        }
        if (e.kind == K::kLine) {
          out.LineTo(e.point);
        } else {
          out.Close();
        }
        break;
      case K::kArc:
        // The joining line is paid for before the arc. If the length runs out on it, the result
        // ends in a line and no arc.
        if (s.join > left) {
          out.LineTo(Between(*s.from, s.arc_start, left / s.join));
          return false;
        }
        left -= s.join;
        if (s.own > left) {
          // Length along an arc grows evenly with its angle, so the sweep is cut in proportion: a
          // third of 0 to 90 ends at 30. The signed difference keeps the direction.
          out.ArcTo(e.point, e.radius, e.start_degrees,
                    e.start_degrees + (e.end_degrees - e.start_degrees) * left / s.own);
          return false;
        }
        out.ArcTo(e.point, e.radius, e.start_degrees, e.end_degrees);
        break;
    }
    left -= s.own;
    return left > 0;
  });
  return out;
}

Rect Path::Bounds() const {
  double min_x = std::numeric_limits<double>::infinity(), min_y = min_x;
  double max_x = -min_x, max_y = -min_x;
  auto take = [&](Point p) {
    min_x = std::min(min_x, p.x);
    min_y = std::min(min_y, p.y);
    max_x = std::max(max_x, p.x);
    max_y = std::max(max_y, p.y);
  };
  for (const Element& e : elements_) {
    if (e.kind == Element::Kind::kMove || e.kind == Element::Kind::kLine) take(e.point);
    if (e.kind != Element::Kind::kArc) continue;
    auto at = [&](double deg) {
      const double rad = deg * M_PI / 180;
      take({e.point.x + e.radius * std::cos(rad), e.point.y + e.radius * std::sin(rad)});
    };
    at(e.start_degrees);
    at(e.end_degrees);
    // A circle's outermost points lie at multiples of 90 degrees. An arc from 30 to 200 starts
    // here at 90 and takes 90 and 180 besides its two ends.
    for (double q = std::ceil(e.start_degrees / 90) * 90; q < e.end_degrees; q += 90) at(q);
  }
  // No point was taken, as in an empty path, so the infinities are still in place; the zero
  // rectangle is returned instead.
  if (min_x > max_x) return {};
  return {min_x, min_y, max_x - min_x, max_y - min_y};
}

std::string Path::Describe() const {
  // The two shapes the overlay draws most read as such.
  const auto& e = elements_;
  using K = Element::Kind;
  if (e.size() == 5 && e[0].kind == K::kMove && e[4].kind == K::kClose && e[1].kind == K::kLine &&
      e[2].kind == K::kLine && e[3].kind == K::kLine && e[0].point.y == e[1].point.y) {
    const Rect b = Bounds();
    return "rect " + RectText(b);
  }
  // Index 2 is the first corner arc from AddRoundedRect. Its radius speaks for all four, and it is
  // the limited one, not the one asked for.
  if (e.size() == 10 && e[0].kind == K::kMove && e[2].kind == K::kArc && e[9].kind == K::kClose) {
    return "rrect " + RectText(Bounds()) + " r=" + Num(e[2].radius);
  }
  std::string out;
  for (const Element& el : e) {
    if (!out.empty()) out += ' ';
    switch (el.kind) {
      case K::kMove: out += "M " + Num(el.point.x) + "," + Num(el.point.y); break;
      case K::kLine: out += "L " + Num(el.point.x) + "," + Num(el.point.y); break;
      case K::kArc:
        out += "A " + Num(el.point.x) + "," + Num(el.point.y) + " r=" + Num(el.radius) + " " +
               Num(el.start_degrees) + ".." + Num(el.end_degrees);
        break;
      case K::kClose: out += "Z"; break;
    }
  }
  return out;
}

// --- attributed text

AttributedText::AttributedText(std::string text, coretext::FontRef font, Color color) {
  Set(std::move(text), std::move(font), color);
}

void AttributedText::Set(std::string text, coretext::FontRef font, Color color) {
  text_ = std::move(text);
  runs_.clear();
  // The size comes from the stored text, since the parameter has been moved from. One run covers
  // everything.
  runs_.push_back(TextRun{0, text_.size(), std::move(font), color});
}

// Rebuilds the runs so that they stay in order and without gaps, splitting those that straddle an
// edge. Colouring 3 to 6 in a run of 0 to 10 gives 0 to 3, 3 to 6 and 6 to 10, all in the old
// font. Neighbours of equal colour are not merged.
void AttributedText::SetColor(std::size_t begin, std::size_t end, Color color) {
  end = std::min(end, text_.size());
  if (begin >= end) return;
  std::vector<TextRun> out;
  for (const TextRun& r : runs_) {
    if (r.end <= begin || r.begin >= end) {
      out.push_back(r);
      continue;
    }
    if (r.begin < begin) out.push_back(TextRun{r.begin, begin, r.font, r.color});
    out.push_back(TextRun{std::max(r.begin, begin), std::min(r.end, end), r.font, color});
    if (r.end > end) out.push_back(TextRun{end, r.end, r.font, r.color});
  }
  runs_ = std::move(out);
}

Size AttributedText::Measure() const {
  if (text_.empty() || runs_.empty()) return {};
  // Runs that share one font are laid out as one line, so kerning across a
  // colour change is what it would be without it.
  double width = 0, ascent = 0, descent = 0, leading = 0;
  std::size_t i = 0;
  while (i < runs_.size()) {
    std::size_t j = i + 1;
    while (j < runs_.size() && runs_[j].font == runs_[i].font) ++j;
    // Runs i to j - 1 lie side by side, so the text from the first begin to the last end is
    // exactly theirs.
    const auto line = coretext::CreateLine(
        std::string_view(text_).substr(runs_[i].begin, runs_[j - 1].end - runs_[i].begin), runs_[i].font);
    if (line) {
      width += line->width;
      ascent = std::max(ascent, line->ascent);
      descent = std::max(descent, line->descent);
      leading = std::max(leading, line->leading);
    }
    i = j;
  }
  // Widths add up, while the height takes the largest of each measure, even from different fonts:
  // ascents 10 and 12 with descents 3 and 2 give 15 without leading.
  return {width, ascent + descent + leading};
}

// --- contexts

void Context::SaveState() { saved_.push_back(state_); }

void Context::RestoreState() {
  // A restore without a matching save leaves the state as it is.
  if (saved_.empty()) return;
  state_ = saved_.back();
  saved_.pop_back();
}

void Context::Translate(double dx, double dy) {
  // The offset is in current units, so after a scale of 2 a move of 5 shifts by 10. Scale leaves
  // tx and ty alone and thus scales about the current origin; swapping the two calls changes the
  // result.
  state_.ctm.tx += dx * state_.ctm.sx;
  state_.ctm.ty += dy * state_.ctm.sy;
}

void Context::Scale(double sx, double sy) {
  state_.ctm.sx *= sx;
  state_.ctm.sy *= sy;
}

void Context::FillPath(const Path& path) {
  DrawOp op;
  op.kind = DrawOp::Kind::kFill;
  // The path keeps its own coordinates and the transform is stored beside it. Later changes to the
  // state do not reach operations already recorded.
  op.ctm = state_.ctm;
  op.path = path;
  op.color = state_.fill;
  ops_.push_back(std::move(op));
}

void Context::StrokePath(const Path& path) {
  DrawOp op;
  op.kind = DrawOp::Kind::kStroke;
  op.ctm = state_.ctm;
  op.path = path;
  op.color = state_.stroke;
  op.line_width = state_.line_width;
  ops_.push_back(std::move(op));
}

void Context::FillRect(const Rect& r) {
  Path p;
  p.AddRect(r);
  FillPath(p);
}

// Takes only the transform from the state; the colours come from the text's runs.
void Context::DrawText(const AttributedText& text, Point origin) {
  DrawOp op;
  op.kind = DrawOp::Kind::kText;
  op.ctm = state_.ctm;
  op.text = text;
  op.origin = origin;
  ops_.push_back(std::move(op));
}

void Context::DrawImage(const Rect& rect, const ImageRef& image) {
  // A null image records nothing, which DescribeOp relies on when it reads the image's size.
  if (!image) return;
  DrawOp op;
  op.kind = DrawOp::Kind::kImage;
  op.ctm = state_.ctm;
  op.image = image;
  op.rect = rect;
  ops_.push_back(std::move(op));
}

namespace {
std::atomic<int> g_fail_bitmaps{0};
}  // namespace

std::unique_ptr<BitmapContext> BitmapContext::Create(int width, int height, int bits_per_component,
                                                     std::uint32_t bitmap_info) {
  if (width <= 0 || height <= 0 || bits_per_component != 8) return nullptr;
  if (bitmap_info != kBitmapPremultipliedFirstLittle32 && bitmap_info != 1 && bitmap_info != 0) return nullptr;
  // Uses up one planned failure. When another thread changes the counter first, the exchange
  // reloads n and the loop tries again, so each failure is spent once. Arguments refused above do
  // not use one up.
  for (int n = g_fail_bitmaps.load(); n > 0;) {
    if (g_fail_bitmaps.compare_exchange_weak(n, n - 1)) return nullptr;
  }
  return std::unique_ptr<BitmapContext>(new BitmapContext(width, height, bits_per_component, bitmap_info));
}

ImageRef BitmapContext::MakeImage() const {
  auto img = std::make_shared<Image>();
  img->width = width_;
  img->height = height_;
  img->bits_per_component = bpc_;
  img->bitmap_info = info_;
  // The image gets a list of its own, made from the operations so far; drawing more in this
  // context does not change it.
  img->drawing = std::make_shared<const DisplayList>(ops());
  return img;
}

// Replaces the count instead of adding to it; 0 cancels failures still pending.
void BitmapContext::FailNextForTesting(int n) { g_fail_bitmaps.store(n); }

// --- descriptions

namespace {

// The identity prints nothing, and so does a part that has no effect. A scale of 2 with a shift of
// 5 gives ctm=scale(2,2)+(5,0).
std::string CtmText(const Transform& t) {
  if (t == Transform{}) return "";
  std::string s = " ctm=";
  if (t.sx != 1 || t.sy != 1) s += "scale(" + Num(t.sx) + "," + Num(t.sy) + ")";
  if (t.tx != 0 || t.ty != 0) s += "+(" + Num(t.tx) + "," + Num(t.ty) + ")";
  return s;
}

}  // namespace

std::string DescribeOp(const DrawOp& op) {
  switch (op.kind) {
    case DrawOp::Kind::kFill: return "fill " + op.path.Describe() + " " + ColorText(op.color) + CtmText(op.ctm);
    case DrawOp::Kind::kStroke:
      return "stroke " + op.path.Describe() + " " + ColorText(op.color) + " w=" + Num(op.line_width) + CtmText(op.ctm);
    case DrawOp::Kind::kText: {
      std::string s = "text " + QuoteText(op.text.text()) + " at " + Num(op.origin.x) + "," + Num(op.origin.y);
      const auto& runs = op.text.runs();
      // Only the first run's font is named, while the loop below prints the text and colour of
      // each run.
      if (!runs.empty() && runs.front().font) {
        s += " font=" + runs.front().font->PostScriptName() + "/" + Num(runs.front().font->Size());
      }
      for (const TextRun& r : runs) {
        s += " " + QuoteText(std::string_view(op.text.text()).substr(r.begin, r.end - r.begin)) + ColorText(r.color);
      }
      return s + CtmText(op.ctm);
    }
    case DrawOp::Kind::kImage:
      return "image " + std::to_string(op.image->width) + "x" + std::to_string(op.image->height) + " in " +
             RectText(op.rect) + CtmText(op.ctm);
  }
  return "";
}

}  // namespace macshim::layers
