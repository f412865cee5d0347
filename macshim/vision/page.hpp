// The layout of a picture of a screen, found once and read by both of the
// stand-in's requests: where the lines of text are and which regions are
// rectangles.
//
// Screens are made of flat areas (window backgrounds, button fills, fields)
// and the things drawn on them (letters, borders, rules, icons). A pixel
// whose 3×3 neighbourhood holds a clear change of grey belongs to a drawn
// thing; every other pixel to a flat area. Both kinds are cut into
// connected parts (drawn parts 8-connected, flat ones 4-connected, so that
// a closed border always parts the flat inside from the flat outside):
//
//  - A drawn part is a rule when it is long and thin, a frame when its
//    outline is a rectangle and its inside mostly flat (a border, the edge
//    of a fill), a picture when it is far taller than the text around it,
//    and text otherwise.
//  - A flat part that a frame closes in and whose outline is a rectangle,
//    square-cornered or rounded, is a rectangle: a button, a field, a tab,
//    a check box, a panel.
//  - Text parts join into a line with their neighbours left and right
//    when they stand side by side at a similar height, nothing but
//    background lies between them (no rule, frame or picture), and the gap
//    is at most about twice the line's height. Small
//    marks (dots, commas, accents, quotes) join the line they sit in.
//
// Each line can be drawn alone, as dark text on white with nothing of its
// neighbours, for the recognition engine to read.
//
// Everything here is computed from the picture alone: the per-pixel passes
// may run on several threads, but the layout is the same for any number of
// them. Pure computation; a Page only reads the grey picture it was made
// from, which must outlive it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace macshim::vision::page {

// Pixels, top-left origin: [left, right) × [top, bottom).
struct Box {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool operator==(const Box&) const = default;
};

// 8-bit grey, rows top first, bytes_per_row apart.
struct Grey {
  const std::uint8_t* pix = nullptr;
  int width = 0;
  int height = 0;
  std::size_t bytes_per_row = 0;
  std::uint8_t At(int x, int y) const { return pix[static_cast<std::size_t>(y) * bytes_per_row + static_cast<std::size_t>(x)]; }
};

enum class Kind : std::uint8_t { kFlat, kText, kRule, kFrame, kPicture };

struct TextLine {
  Box box;  // the union of its parts
  std::vector<int> parts;  // its text parts, by left edge
  std::uint8_t background = 255;  // the grey it stands on
  std::uint8_t ink = 0;  // the grey of its letters, farthest from the background
};

struct Rectangle {
  Box box;  // outer edge, borders included
  float confidence = 0;  // how closely the outline follows a rectangle, 0 to 1
  bool operator==(const Rectangle&) const = default;
};

// A line drawn alone: dark letters on white, w × h pixels, whose top-left
// pixel is the picture's (left, top).
struct LineImage {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> grey;
};

class Page {
 public:
  // The layout of the picture, the per-pixel work spread over up to
  // `workers` threads. None when canceled() turned true on the way (it is
  // asked now and then) or the picture is empty.
  template <class Canceled>
  static std::optional<Page> Analyse(const Grey& grey, int workers, Canceled&& canceled) {
    Page page(grey);
    const auto ask = [](const void* c) { return (*static_cast<const Canceled*>(c))(); };
    if (!page.Build(workers, ask, &canceled)) return std::nullopt;
    return page;
  }
  static std::optional<Page> Analyse(const Grey& grey, int workers) {
    return Analyse(grey, workers, [] { return false; });
  }

  // The lines of text in reading order: rows from the top, each row left
  // to right.
  const std::vector<TextLine>& Lines() const { return lines_; }
  // The rectangles, most confident first (then top to bottom, left to
  // right).
  const std::vector<Rectangle>& Rectangles() const { return rectangles_; }
  // The typical height of a line of text on the page, in pixels; 0 when
  // the page holds none.
  int TextHeight() const { return text_height_; }

  // Line i drawn alone with `pad` pixels of white around it (fewer where
  // the picture ends).
  LineImage Draw(std::size_t i, int pad) const;

  // For tests: the kind of the part that pixel (x, y) belongs to.
  Kind KindAt(int x, int y) const;

 private:
  struct Run {
    int x0 = 0;  // [x0, x1) of one row
    int x1 = 0;
    int part = 0;
  };
  struct Part {
    Box box;
    std::int64_t pixels = 0;
    bool drawn = false;
    bool open = false;  // reaches the picture's edge
    int around = -1;  // for a closed flat part, the drawn part around it
    Kind kind = Kind::kFlat;
    int line = -1;
    std::uint8_t lo = 255, hi = 0;  // darkest and lightest grey of its pixels
  };
  using Ask = bool (*)(const void*);

  explicit Page(const Grey& grey) : grey_(grey) {}
  bool Build(int workers, Ask canceled, const void* arg);
  void FindRuns(int workers);
  void JoinRuns();
  void MeasureParts();
  void ClassifyParts();
  void FindLines();
  void FindRectangles();
  // Runs of row y, by x.
  const Run* RowBegin(int y) const { return runs_.data() + row_start_[static_cast<std::size_t>(y)]; }
  const Run* RowEnd(int y) const { return runs_.data() + row_start_[static_cast<std::size_t>(y) + 1]; }
  bool RectangularOutline(int part, double* fit) const;
  bool Parted(const Box& a, const Box& b) const;
  bool Clear(const Box& b, int room) const;
  std::vector<std::vector<int>> SplitLoneParts(const std::vector<int>& parts) const;

  Grey grey_;
  std::vector<Run> runs_;
  std::vector<std::size_t> row_start_;  // height + 1 entries
  std::vector<Part> parts_;
  std::vector<std::size_t> part_runs_start_;  // runs of each part, top to bottom
  std::vector<int> part_runs_;
  std::vector<TextLine> lines_;
  std::vector<Rectangle> rectangles_;
  int text_height_ = 0;
};

}  // namespace macshim::vision::page
