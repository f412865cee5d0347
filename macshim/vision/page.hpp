// The layout of a picture of a screen, found once and read by both of the
// stand-in's requests: where the lines of text are and which regions are
// rectangles.
//
// Screens are made of flat areas (window backgrounds, button fills, fields)
// and the things drawn on them (letters, borders, rules, icons). A pixel
// whose 3×3 neighbourhood holds a clear change of grey belongs to a drawn
// thing; so does the edge of a fill only a few grey levels off its
// surroundings, where the grey steps along a straight line (and from there
// round the fill's corners), and a line a few pixels wide only a few
// levels off the one ground on either side of it (a table's faint rule):
// shading changes a little at every pixel and stays flat. Every other
// pixel belongs to a flat area. Both kinds are cut into connected parts
// (drawn parts 8-connected, flat ones 4-connected, so that a closed border
// always parts the flat inside from the flat outside; the picture's edge
// closes a shape that runs off it):
//
//  - What a drawn part is comes from its ink: the pixels of it nearer the
//    grey farthest from its surroundings than the surroundings themselves.
//    A drawn mask alone cannot tell a word from a bar: at one pixel per
//    point the masks of close letters run together into one solid bar, and
//    an underline joins the letters above it. Ink can: a rule is ink of
//    even thickness along its whole length, every row (or column) of it
//    spanning it end to end, while a word's ink breaks between its letters
//    and changes height along it.
//  - A drawn part is a rule when its ink is such an even bar, long for the
//    page's letters (or, upright and standing clear, as long as tall
//    letters: a separator; or drawn only faintly, as long as a letter is
//    tall), unless it stands among letters of about its size (an l in its
//    word); the edge of a faint shape when it is drawn only faintly, never
//    text; a frame when it is a closed outline around a
//    flat inside, its outline a rectangle with square or rounded corners:
//    a thin border of its own grey at any size, or the edge of a fill
//    larger than a letter's stroke; a picture when it is far taller than
//    the page's letters; and text otherwise.
//  - Rows of even ink under the other ink of a part, spanning it, are an
//    underline: they are parted from the letters above as a rule of their
//    own, so that the letters read without it (those standing right on
//    it keep their faint feet). Letters touching a frame
//    from inside are parted from its ring the same way, and letters whose
//    halos join the faint rules and fill edges around them (a striped
//    table's) from those long straight lines.
//  - The page's letter height is measured on the ink of what may be
//    letters: the middle height of their columns of ink, about the height
//    of a small letter such as x. Outlines, bars, shapes cut by the
//    picture's edge and parts far taller than most do not count, nor may
//    long line work outweigh the letters of a sparse page.
//  - A flat part that a frame closes in and whose outline is (mostly) a
//    rectangle, square-cornered or rounded, is a rectangle: a button, a
//    field, a tab, a check box, a panel.
//  - Text parts join into a line with their neighbours left and right
//    when they stand side by side at a similar height, nothing but
//    background lies between them (no rule, frame or picture, however
//    faint), and the gap is no wider than a word space of the line: about
//    an em at most, less where the line's own words stand closer (twice its
//    height within a paragraph, where the lines above or below run across
//    it to its far end, with no rule or frame between them). Items of one line (menu titles, status items, table cells, a
//    label and its value after its colon) stand farther apart, and are
//    lines of their own; so are two standing about as far apart as the
//    nearest items of their row (menu titles an em apart, where the sides
//    of some letters bring two of them within a word space). Small marks (dots, commas, accents, quotes) join
//    the line they sit in; an icon (a ring, a solid shape, a shape drawn
//    taller than the letters beside it, an arrow or a chevron), a radio
//    button or a bullet set apart from the text beside it is a line of its
//    own, and an icon says what it is (Apart): it is not read as text.
//
// Each line can be drawn alone, as dark text on white with nothing of its
// neighbours, for the recognition engine to read.
//
// Everything here is computed from the picture alone: the per-pixel passes
// may run on several threads, but the layout is the same for any number of
// them. Pure computation; a Page only reads the grey picture it was made
// from, which must outlive it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <utility>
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

// What a piece of a line set apart beside its text is.
enum class Apart : std::uint8_t {
  kText,
  // A drawn shape (a gear, a plus, a magnifier, a ringed or solid icon
  // before a label): no text, and not read as any.
  kIcon,
  // A glyph drawn taller than the letters beside it and centred on them
  // (most often a gear, a plus, a magnifier; but also an @, or an f and a y
  // whose ink runs together): read alone, and kept, back in its line, only
  // where it reads surely as a word of letters.
  kShape,
  // A broad glyph of one or two strokes at a line's end (an arrow, a
  // chevron; but also a % a little apart): read alone, and kept, back in
  // its line, unless it reads as an arrow, a dash or a v.
  kGlyph,
};

struct TextLine {
  Box box;  // the union of its parts
  std::vector<int> parts;  // its text parts, by left edge
  std::uint8_t background = 255;  // the grey it stands on
  std::uint8_t ink = 0;  // the grey of its letters, farthest from the background
  Apart apart = Apart::kText;
};

struct Rectangle {
  Box box;  // outer edge, borders included
  float confidence = 0;  // how closely the outline follows a rectangle, 0 to 1
  bool operator==(const Rectangle&) const = default;
};

// A line drawn alone: dark letters on white, w × h pixels, enlarged scale
// times; its top-left pixel is the picture's (left, top).
struct LineImage {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  int scale = 1;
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
  // The typical height of the page's letters in pixels, measured on the
  // columns of their ink (about the height of an x); 0 when the page holds
  // no text.
  int LetterHeight() const { return letter_height_; }

  // Line i drawn alone with `pad` pixels of white around it (fewer where
  // the picture ends), enlarged `scale` times (smoothly, as a screen of
  // more pixels per point would show it).
  LineImage Draw(std::size_t i, int pad, int scale = 1) const;
  // Only the columns [x0, x1) of line i, drawn so.
  LineImage Draw(std::size_t i, int pad, int scale, int x0, int x1) const;
  // The picture within `box` and line i's box, as it shows it, in the
  // tones Draw gives the line's ink: whatever lies there drawn, a stroke
  // too faint for the layout to take from its ground (a display face's
  // hairline) included.
  LineImage Tones(std::size_t i, Box box) const;
  // How line i is drawn for the recognition engine to read it best: with
  // ReadingPad(i) pixels of white around it, and enlarged ReadingScale(i)
  // times (more than once when it is small).
  int ReadingPad(std::size_t i) const;
  int ReadingScale(std::size_t i) const;
  LineImage DrawForReading(std::size_t i) const { return Draw(i, ReadingPad(i), ReadingScale(i)); }
  // Where line i's own ink begins and ends down each column of [x0, x1):
  // [top, bottom) rows of the picture, or {-1, -1} for a column without
  // any. Its ink is what Draw draws darker than halfway to the ink.
  std::vector<std::pair<int, int>> InkColumns(std::size_t i, int x0, int x1) const;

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
    int glyphs = 1;  // a text part's glyphs: 1, or 2 for more (its ink breaks between them)
    std::int64_t inked = 0;  // a text part's pixels of ink
    Box ink;  // and the box of them
    bool filled = false;  // its ink is whole along every row and column: a disc, a square, no M
    int line = -1;
    std::uint8_t lo = 255, hi = 0;  // darkest and lightest grey of its pixels
    // A drawn part's surroundings: the commonest grey of the flat pixels
    // beside its runs, but for its own holes, unless only those stand
    // beside it (a grid whose rules span the picture). A flat part's own
    // grey.
    std::uint8_t tone = 255;
    // The grey farthest from the surroundings (lo or hi).
    std::uint8_t Ink() const { return tone - lo >= hi - tone ? lo : hi; }
    // Whether grey v is ink: nearer the ink than the surroundings.
    bool IsInk(int v) const { return 2 * std::abs(v - tone) >= std::abs(Ink() - tone) && Ink() != tone; }
    // Whether it is at least faint ink, a quarter of the way to the ink.
    bool IsFaint(int v) const { return 4 * std::abs(v - tone) >= std::abs(Ink() - tone) && Ink() != tone; }
  };
  // What a drawn part's ink looks like (parts.cpp).
  struct Shape;
  // A piece to cut from a part: an underline's rows, a frame's ring (ring:
  // its thickness) or line work's lines (lines: the least length of a
  // line) from letters that touch it; or the rows of no ink between lines
  // of text whose letters' halos meet (blanks: all of their pixels go;
  // band spans them).
  struct Cut {
    int part = 0;
    Kind kind = Kind::kRule;
    Box band;
    int ring = 0;
    int lines = 0;
    std::vector<std::pair<int, int>> blanks;  // the rows [top, bottom) of each blank band
    bool underline = false;  // the band is an underline, not the edge of a bar
  };
  using Ask = bool (*)(const void*);

  explicit Page(const Grey& grey) : grey_(grey) {}
  bool Build(int workers, Ask canceled, const void* arg);
  void FindRuns(int workers);
  void JoinRuns();
  void MeasureParts();
  void FindEdge(int part, Shape& shape) const;
  Cut LinesApart(int part, const Shape& sh, int letter) const;
  void FindHoles();
  int CutAround(int flat) const;
  void FindTones();
  Shape Profile(int part) const;
  Shape LightProfile(int part) const;
  void ClassifyParts(int workers);
  int MeasureLetters(const std::vector<int>& drawn, const std::vector<Shape>& shapes,
                     const std::vector<std::uint8_t>& outlined) const;
  // Where each row and each column of a part begins and ends, from its box's
  // top and left.
  struct Ends {
    int top = 0;
    int left = 0;
    std::vector<std::pair<int, int>> rows;  // [x0, x1)
    std::vector<std::pair<int, int>> columns;  // [y0, y1)
    // Whether (x, y) lies within `ring` pixels of those ends.
    bool OnRing(int x, int y, int ring) const;
  };
  Ends EndsOf(int part) const;
  bool Outlined(int part) const;
  Kind KindOf(int part, const Shape& shape, int letter) const;
  static double LineShare(const Shape& shape, int length);
  static double LineShareAboveUnderline(const Shape& shape, int length);
  bool HoldsGrid(int part, const Shape& shape, int length) const;
  std::vector<int> LargestHoles() const;
  std::vector<std::uint8_t> LongRuns(int part, int length) const;
  double LineWorkShare(int part, int length) const;
  bool InLine(int part, int tallest) const;
  int RingThickness(int part, bool border) const;
  std::int64_t RingHolds(const Cut& ring) const;
  template <class Fn>
  void ForRows(int part, Fn&& fn) const;
  void CutParts(const std::vector<Cut>& cuts);
  void FindLines();
  void FindRectangles();
  // Runs of row y, by x.
  const Run* RowBegin(int y) const { return runs_.data() + row_start_[static_cast<std::size_t>(y)]; }
  const Run* RowEnd(int y) const { return runs_.data() + row_start_[static_cast<std::size_t>(y) + 1]; }
  // The part at column x of row y; -1 where no run holds it.
  int PartAt(int x, int y) const {
    const Run* r = std::upper_bound(RowBegin(y), RowEnd(y), x, [](int v, const Run& run) { return v < run.x1; });
    return r == RowEnd(y) || r->x0 > x ? -1 : r->part;
  }
  // Whether the part's pixels stand on all four sides of a box inside its
  // own, along the box's middle column and row.
  bool Surrounds(int part, const Box& box) const;
  bool RectangularOutline(int part, double* fit) const;
  bool Parted(const Box& a, const Box& b) const;
  bool UnderlinedApart(const Box& a, const Box& b) const;
  bool RuledBetween(const Box& a, const Box& b, int x0, int x1) const;
  bool Clear(const Box& b, int room) const;
  // A piece of a line: its parts, and what they are beside its text.
  struct Piece {
    std::vector<int> parts;
    Apart apart = Apart::kText;
  };
  std::vector<Piece> SplitLoneParts(const std::vector<int>& parts) const;
  std::vector<std::vector<int>> Clusters(const std::vector<int>& parts, std::vector<Box>& boxes) const;
  std::vector<Apart> EndsApart(const std::vector<int>& parts, const std::vector<std::vector<int>>& clusters) const;
  static Apart IconBeside(const std::vector<Box>& inks, std::size_t k, int strokes,
                          const std::vector<std::pair<int, int>>& columns, int x0, bool inside = false);
  std::size_t ShapeInside(const std::vector<std::vector<int>>& clusters) const;
  int Strokes(int part) const;
  double StrokeWidth(const std::vector<int>& parts, const Box& box) const;
  bool HeavyShape(const std::vector<std::vector<int>>& clusters, const std::vector<Box>& inks,
                  std::size_t k) const;
  void ApartAlone(std::vector<TextLine>& lines) const;
  std::vector<std::pair<int, int>> InkExtents(const std::vector<int>& parts, const Box& box) const;
  static int Foot(const std::vector<std::pair<int, int>>& columns);
  static bool Sags(const std::vector<std::pair<int, int>>& columns, const Box& b, int x0);
  // What the gaps beside a phrase (text parts joined as words) are judged
  // by (lines.cpp).
  struct PhraseMeasure {
    Box ink;  // the box of its ink
    int ascent = 1;  // from the foot of its letters to the top of the tallest
    int foot = -1;  // the row below the foot of its letters
    int space = -1;  // the middle gap between its words; -1: one word
    bool colon = false;  // its last ink is a colon: a label's
    int colon_end = 0;  // and the column after it
    bool comma = false;  // its last ink is a comma
  };
  // How high a phrase's letters rise above their foot: the tallest, and
  // whether some rise above the others (ascenders, capitals beside small
  // letters) or all are of one height.
  struct Rise {
    Box ink;  // the box of its ink
    int foot = -1;
    int tallest = 0;  // 0 without ink
    int small = 0;  // what most columns of its lower letters rise to
    bool risen = false;
  };
  Rise RiseOf(const std::vector<int>& parts) const;
  PhraseMeasure MeasurePhrase(const std::vector<int>& parts) const;
  PhraseMeasure MeasurePhrase(const std::vector<int>& parts, const Rise& rise) const;  // rise: RiseOf(parts)
  int ItemLimit(const PhraseMeasure& a, const PhraseMeasure& b) const;
  struct RowItems {
    int least = 0;  // the least gap at which items of a row stand apart
    int chained = 0;  // the narrowest of its gaps that is an item's too
    bool Parts(int gap) const;
  };
  std::vector<std::vector<int>> Items(const std::vector<int>& parts, int ascent, const RowItems& row) const;
  static bool Labelled(const PhraseMeasure& a, const PhraseMeasure& b, const std::vector<Box>& colons);
  static const Box* CommaAfter(const std::vector<Box>& commas, const PhraseMeasure& m, int before);
  static const Box* ColonAfter(const std::vector<Box>& colons, int right, const Box& rows, int before, double ascent);
  const Box& InkOf(int part) const;
  std::vector<Box> ClusterInks(const std::vector<std::vector<int>>& clusters) const;
  std::size_t LabelEnds(const std::vector<int>& parts, const std::vector<std::vector<int>>& clusters,
                        const std::vector<Box>& colons) const;
  bool EndsWithComma(const std::vector<int>& parts, const Box& ink, int foot, double ascent) const;
  bool EndsWithColon(const std::vector<int>& parts, const Box& ink, int foot, double ascent,
                     int* end = nullptr) const;
  template <class Fn>
  void ForOwnRuns(std::size_t i, int y, int left, int right, Fn&& fn) const;

  Grey grey_;
  std::vector<Run> runs_;
  std::vector<std::size_t> row_start_;  // height + 1 entries
  std::vector<Part> parts_;
  std::vector<std::size_t> part_runs_start_;  // runs of each part, top to bottom
  std::vector<int> part_runs_;
  std::vector<std::int64_t> hole_;  // per drawn part: the solid flat holes spanning most of its height
  std::vector<std::int64_t> holes_;  // per drawn part: all its flat holes but those of its ink's grey
  std::vector<TextLine> lines_;
  std::vector<Rectangle> rectangles_;
  int letter_height_ = 0;
  // How many of the phrases with letters rising above the others have
  // their small letters (their tall letters) rise to each height.
  std::vector<int> rises_small_;
  std::vector<int> rises_tall_;
  // The same phrases by the row of their foot.
  struct Risen {
    int foot, small, tallest;
  };
  std::vector<Risen> risen_;
  // The height most of those have their small letters rise to (0 for none).
  int small_letters_ = 0;
  // The word spaces the page's phrases show, by the row of their foot.
  struct Spaced {
    int foot, ascent, space;
  };
  std::vector<Spaced> spaces_;
  int WordSpace(int foot, int ascent) const;
  // The gaps between items side by side on a row (space: the gap), and
  // every gap on a row that may part items.
  std::vector<Spaced> item_gaps_;
  std::vector<Spaced> row_gaps_;
  static std::vector<int> OnRow(const std::vector<Spaced>& gaps, int foot, int ascent);
  RowItems ItemsOnRow(int foot, int ascent) const;
  void FindItemGaps(const std::vector<Box>& phrases, const std::vector<PhraseMeasure>& measures,
                    const std::vector<std::vector<int>>& parts, const std::vector<bool>& shapes);
  bool IsMark(const Box& b) const;
};

}  // namespace macshim::vision::page
