// Lines of text from the text parts, and each line drawn alone.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <numeric>
#include <tuple>
#include <vector>

#include "macshim/vision/page.hpp"
#include "macshim/vision/page_internal.hpp"

namespace macshim::vision::page {

namespace {

using internal::Inside;
using internal::Overlap;
using internal::UnionFind;
using internal::Union;

// Text parts side by side join into words and phrases across a gap of at
// most this share of the taller one's height, and phrases into lines
// across a gap of at most this many times the taller phrase's height.
constexpr double kWordGap = 0.8;
constexpr double kPhraseGap = 1.5;
constexpr double kCoveredGap = 2;
// A line of text is about this many letter heights high, from the top of
// its tall letters to the foot of its low ones.
constexpr double kLineHeight = 1.8;
// Parts of a line differ in height at most this many times.
constexpr double kHeightRatio = 2.5;
// A lone part around a line this many times smaller than itself encloses
// it (a bold letter's outer outline holds its inner one, about a third of
// its size).
constexpr int kEnclosed = 6;
// A glyph whose holes take this share of its ink's box is a ring, no letter
// (an O's counter is smaller, but for the very largest sizes); one at the
// start of a line, this share.
constexpr double kRingHole = 0.2;
constexpr double kIconHole = 0.1;
// A glyph whose ink is whole along its rows and columns and covers this
// share of its box is solid: an icon (a disc, a square, a folder), no
// letter (a bold M covers as much, but not in whole rows).
constexpr double kSolidIcon = 0.6;
// A phrase lower than this many twentieths of a small letter of the page
// (whose drawn mask reaches a pixel past its ink above and below) is a mark
// (a dot, a comma, a quote, a dash; not a word of small letters such as a);
// a mark joins a line at most kMarkHeight of its height.
constexpr int kMarkLetter = 17;
constexpr double kMarkHeight = 0.8;
// Items on one line (menu titles, status items, table cells, a label and
// its value) stand farther apart than the words of a phrase. Two phrases
// are parted by a gap of ink wider than kItemGap of their ascent (from the
// foot of their letters to the top of their tallest: about 0.7 of an em,
// so under an em; a word space is a quarter to a third of an em, a
// monospaced one 0.6 with the sides of its letters' cells), the taller's
// where the two ascents lie within kOneType of each other, but no more
// than kWideItemGap of the lower; or, where the phrases of about the
// taller's ascent on their row show wider word spaces (a monospaced face's
// space is a letter's cell, nearly as wide as its capitals are high), by
// one 1/kSpaceSlack wider than those, up to kWideItemGap of the ascent;
// or wider than kSpaces of their own word spaces and kSpaceFloor of their
// ascent. A phrase of small letters only (none rises above the others, or
// the page's letter height, by kAscender) is reckoned kSmallAscent of its
// x-height high (so is one of capitals or digits alone, reckoned the
// larger for it, unless it stands kCapital of the page's letter height
// high: the capitals or digits of the page's type, such as a table's
// amounts and times). A gap between the clusters of a
// phrase's ink at least kSpaceLeast of its ascent is a word space, not the
// spacing of letters.
// A drawn shape beside a label (a plus, a gear, a magnifier, a trash can)
// is drawn taller than the label's letters, and centred on them: its ink
// is kIconTall of their ascent high at least, it reaches above their top
// and below their foot (by kIconReach of the ascent or a pixel), it is
// kIconWide to kIconWidest of its height wide, and it stands apart from
// what is beside it by kIconApart of the ascent (a word space, wider than
// the letters of a monospaced face stand apart). No letter is
// all of that (a parenthesis or a j is narrow, a Q barely reaches below its
// foot, a g or a y not to the top), nor a word whose letters touch: one
// with a descender is wider. (An f and a y whose ink runs together may be:
// such a shape is read alone, and goes back into its line when it reads
// as a word.)
constexpr double kIconTall = 1.2;
constexpr double kIconReach = 0.05;
constexpr double kIconWide = 0.7;
constexpr double kIconWidest = 1.5;
constexpr double kIconApart = 0.5;
// An arrow or a chevron at either end of a line is a single glyph
// kIconBroad of its height wide at least and kIconLeast of the ascent high
// (or lower, but kSagLeast pixels high, where its middle sags below its
// ends: a pop-up's chevron drawn small at one pixel per point; a dash lies
// flat), kIconAway of the ascent from the rest (a word space is about half
// that).
constexpr double kIconBroad = 1.15;
constexpr double kIconLeast = 0.35;
constexpr int kSagLeast = 3;
constexpr double kIconAway = 0.55;
// An icon of about a label's size (a cross, an arrow, a plus, a trash can)
// is told from a letter by its strokes: drawn two points thick, where a
// label's letters are a point or so, they stand kHeavyStroke times as thick
// as the letters beside it at least (a bold letter beside regular ones is
// about 1.3 times). It is about as wide as tall (kHeavyWide of its height
// wide at most, and its height kHeavyTall of its width at most: no narrow
// I or 1, no short word of letters run together), kHeavyHigh of the
// letters' height high at least, and apart from them by kHeavyApart of
// their height (a word space of a wide face is about that).
constexpr double kHeavyStroke = 1.45;
constexpr double kHeavyWide = 1.35;
constexpr double kHeavyTall = 1.5;
constexpr double kHeavyHigh = 0.6;
constexpr double kHeavyApart = 0.6;
constexpr double kItemGap = 1.3;
constexpr double kWideItemGap = 1.4;
constexpr int kSpaceSlack = 4;
// Items of a row tell how close its items stand where they stand apart by
// kRowItems of their ascent at most; a phrase parts at a gap of
// kItemLeast of its ascent at least, within 1/kRowSlack of the least such
// gap of its row (or kRowSlackLeast pixels, as the sides of letters fall).
constexpr double kItemLeast = 0.7;
constexpr double kRowItems = 2;
constexpr int kRowSlack = 8;
constexpr int kRowSlackLeast = 2;
// Gaps set alike differ as the sides of letters fall; a row's gaps down to
// kRowChainLeast of the ascent each within that slack of the next wider
// are one kind (a monospaced face's word space, a letter's cell, stands
// about as wide as the ascent).
constexpr double kRowChainLeast = 1.1;
constexpr double kOneType = 1.2;
// A colon within kColonNear of a phrase's ascent after its ink ends it;
// then what stands kColonAway of the ascent after the colon (twice a word
// space) is another item: a label's value.
constexpr double kColonNear = 0.35;
constexpr double kColonAway = 0.75;
// A colon's dots are at most kColonDot of the ascent high, the upper one
// kColonHigh of it above the foot at least.
constexpr double kColonDot = 0.35;
constexpr double kColonHigh = 0.25;
// Dots of one height may end kColonFoot of the ascent above the foot.
constexpr double kColonFoot = 0.125;
// Ink grows darker again along a row where it does so by 1/kDarkerAgain of
// the contrast at least: less is the rounding of a stroke's edge.
constexpr int kDarkerAgain = 64;
constexpr int kSpaces = 3;
constexpr double kSpaceFloor = 0.85;
// After a comma (a mark at most 1/kCommaWide of the ascent wide), the
// items of a line stand kAfterComma of the ascent farther apart: in a
// monospaced face the comma's ink is narrow in a letter's cell, and a date
// or a list goes on after it ("Aug 16, 2024").
constexpr int kCommaWide = 3;
constexpr double kAfterComma = 0.5;
constexpr double kAscender = 1.2;
constexpr double kSmallAscent = 1.4;
constexpr double kCapital = 1.35;
constexpr double kSpaceLeast = 0.35;
constexpr int kSpaceLetters = 3;

}  // namespace

// The box of a part's ink, or of the part where it has none.
const Box& Page::InkOf(int part) const {
  const Part& p = parts_[static_cast<std::size_t>(part)];
  return p.ink.Width() > 0 ? p.ink : p.box;
}

// The box of each cluster's ink.
std::vector<Box> Page::ClusterInks(const std::vector<std::vector<int>>& clusters) const {
  std::vector<Box> inks(clusters.size());
  for (std::size_t k = 0; k < clusters.size(); ++k) {
    inks[k] = InkOf(clusters[k].front());
    for (int part : clusters[k]) inks[k] = Union(inks[k], InkOf(part));
  }
  return inks;
}

// Where the ink of the given text parts begins and ends down each column of
// box: [top, bottom) rows, or {-1, -1} for a column without any.
std::vector<std::pair<int, int>> Page::InkExtents(const std::vector<int>& parts, const Box& box) const {
  std::vector<int> sorted(parts);
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::pair<int, int>> columns(static_cast<std::size_t>(std::max(0, box.Width())), {-1, -1});
  for (int y = box.top; y < box.bottom; ++y) {
    const std::uint8_t* row = grey_.pix + static_cast<std::size_t>(y) * grey_.bytes_per_row;
    const Run* r = std::upper_bound(RowBegin(y), RowEnd(y), box.left, [](int x, const Run& run) { return x < run.x1; });
    for (; r != RowEnd(y) && r->x0 < box.right; ++r) {
      if (!std::binary_search(sorted.begin(), sorted.end(), r->part)) continue;
      const Part& p = parts_[static_cast<std::size_t>(r->part)];
      for (int x = std::max(r->x0, box.left); x < std::min(r->x1, box.right); ++x) {
        if (!p.IsInk(row[x])) continue;
        auto& [top, bottom] = columns[static_cast<std::size_t>(x - box.left)];
        if (top < 0) top = y;
        bottom = y + 1;
      }
    }
  }
  return columns;
}

// Whether the ink of box b (within columns from x0 on) sags: the middle of
// its middle column lies lower than that of its first and last by a pixel
// or more, as a chevron's point lies below its arms.
bool Page::Sags(const std::vector<std::pair<int, int>>& columns, const Box& b, int x0) {
  const auto middle2 = [&](int x) {  // twice the middle of column x's ink; -1 without
    const auto& [top, bottom] = columns[static_cast<std::size_t>(x - x0)];
    return top < 0 ? -1 : top + bottom;
  };
  const int first = middle2(b.left), last = middle2(b.right - 1), mid = middle2(b.left + b.Width() / 2);
  return first >= 0 && last >= 0 && mid >= std::max(first, last) + 2;
}

// The foot of letters whose ink columns are given: the lowest bottom (give
// or take a pixel) that a quarter of the columns share at least. Not the
// commonest one: the crossbar of a 4 or the arms of a Y end higher than
// their stem, in more columns. (The descenders of g, p and y reach lower,
// in fewer columns.) -1 without ink.
int Page::Foot(const std::vector<std::pair<int, int>>& columns) {
  std::vector<int> bottoms;
  for (const auto& [top, bottom] : columns) {
    if (top >= 0) bottoms.push_back(bottom);
  }
  if (bottoms.empty()) return -1;
  std::sort(bottoms.begin(), bottoms.end());
  const std::size_t least = std::max<std::size_t>(1, (bottoms.size() + 3) / 4);
  // From the lowest up: the columns ending at y or a row above.
  for (std::size_t end = bottoms.size(); end > 0;) {
    const int y = bottoms[end - 1];
    const std::size_t from = static_cast<std::size_t>(
        std::lower_bound(bottoms.begin(), bottoms.begin() + static_cast<std::ptrdiff_t>(end), y - 1) -
        bottoms.begin());
    if (end - from >= least) return y;
    end = static_cast<std::size_t>(std::lower_bound(bottoms.begin(), bottoms.begin() + static_cast<std::ptrdiff_t>(end), y) -
                                   bottoms.begin());
  }
  return bottoms.back();
}

Page::Rise Page::RiseOf(const std::vector<int>& parts) const {
  Rise r;
  if (parts.empty()) return r;
  r.ink = InkOf(parts.front());
  for (int part : parts) r.ink = Union(r.ink, InkOf(part));
  // The foot of the letters (the bottom of most of the ink's columns; the
  // descenders of g, p and y reach lower) and the top of the ink down each
  // column: the tallest letters rise to the ascent, most columns of small
  // letters only to the x-height.
  const std::vector<std::pair<int, int>> extents = InkExtents(parts, r.ink);
  r.foot = Foot(extents);
  // Descenders never reach farther below the foot than the letters rise
  // above it: where the ink does, that row is no foot (the bar of a 7 whose
  // stem runs aslant, the arm of an r alone, end there in more columns than
  // the stem does), and the ink's lowest is.
  if (r.ink.bottom - r.foot > r.foot - r.ink.top) r.foot = r.ink.bottom;
  std::vector<int> heights;
  for (const auto& [top, bottom] : extents) {
    if (top >= 0 && top < r.foot) heights.push_back(r.foot - top);
  }
  if (heights.empty()) return r;
  std::sort(heights.begin(), heights.end());
  r.tallest = std::max(1, heights.back());
  // Small letters hold a quarter of the columns at least, where there are
  // any, leaving out the low columns at the sides of round letters.
  const auto tall = std::lower_bound(heights.begin(), heights.end(), (3 * r.tallest + 4) / 5);
  r.small = std::max(1, *(tall + (heights.end() - tall) / 4));
  r.risen = r.tallest >= kAscender * r.small;
  return r;
}

// What the gaps beside a phrase are judged by: its ink, how high its letters
// rise above their foot, and how far apart its words stand.
Page::PhraseMeasure Page::MeasurePhrase(const std::vector<int>& parts) const {
  return MeasurePhrase(parts, RiseOf(parts));
}

Page::PhraseMeasure Page::MeasurePhrase(const std::vector<int>& parts, const Rise& rise) const {
  PhraseMeasure m;
  std::vector<Box> inks;
  for (int part : parts) inks.push_back(InkOf(part));
  if (inks.empty()) return m;
  m.ink = rise.ink;
  const int foot = rise.foot;
  m.foot = foot;
  if (rise.tallest == 0) return m;
  m.ascent = rise.tallest;
  // Letters no higher than the page's small letters are small letters
  // (orem, sum), lower than their type; so are letters of one height a
  // little higher, but for capitals or digits (DE, 9:41): where more of
  // the phrases whose letters rise above the others have their tall
  // letters as high as these than their small ones (in a face of tall small
  // letters, or of capitals little taller than its small letters). Those on
  // its own row tell, where any is as high (the titles of a menu bar beside
  // its status items, the word beside a word of small letters); else the
  // page's (a page may hold type of several sizes).
  const int near = std::max(1, rise.tallest / 10);
  const auto as_high = [&](int h) { return std::abs(h - rise.tallest) <= near ? 1 : 0; };
  int tall = 0, small_ones = 0;
  for (auto it = std::lower_bound(risen_.begin(), risen_.end(), foot - near,
                                  [](const Risen& r, int row) { return r.foot < row; });
       it != risen_.end() && it->foot <= foot + near; ++it) {
    tall += as_high(it->tallest);
    small_ones += as_high(it->small);
  }
  const bool row_tells = tall > 0 || small_ones > 0;
  for (int h = std::max(0, rise.tallest - near); !row_tells && h <= rise.tallest + near; ++h) {
    if (h < static_cast<int>(rises_tall_.size())) tall += rises_tall_[static_cast<std::size_t>(h)];
    if (h < static_cast<int>(rises_small_.size())) small_ones += rises_small_[static_cast<std::size_t>(h)];
  }
  const bool capitals = tall > small_ones;
  // The height of the page's small letters: its letter height, or, where
  // most of its phrases whose letters rise above the others have their
  // small letters lower (a page of menu titles, each word begun with a
  // capital, whose capitals and ascenders hold most of its columns), theirs.
  const int small = small_letters_ > 0 && small_letters_ < letter_height_ ? small_letters_ : letter_height_;
  if (m.ascent <= kAscender * small || (!rise.risen && m.ascent < kCapital * small && !capitals)) {
    m.ascent = static_cast<int>(kSmallAscent * m.ascent);
  }
  // Whether its last ink is a colon.
  {
    std::vector<int> by_left(parts);
    std::sort(by_left.begin(), by_left.end(), [&](int a, int b) {
      const Box& x = parts_[static_cast<std::size_t>(a)].box;
      const Box& y = parts_[static_cast<std::size_t>(b)].box;
      return x.left != y.left ? x.left < y.left : a < b;
    });
    std::vector<Box> boxes;
    const std::vector<std::vector<int>> last{Clusters(by_left, boxes).back()};
    const Box end = ClusterInks(last).front();
    m.colon = EndsWithColon(last.front(), end, foot, m.ascent, &m.colon_end);
    m.comma = !m.colon && EndsWithComma(last.front(), end, foot, m.ascent);
  }
  // Word spaces: gaps between the clusters of ink (columns that overlap
  // or touch) plainly wider than the phrase's letters stand apart
  // (kSpaceLetters times the middle gap, or the least of a few: the letters
  // of a monospaced face stand far apart on either side of a narrow one).
  std::sort(inks.begin(), inks.end(), [](const Box& a, const Box& b) { return a.left < b.left; });
  std::vector<int> gaps;
  int right = inks.front().right;
  for (const Box& b : inks) {
    if (b.left > right) gaps.push_back(b.left - right);
    right = std::max(right, b.right);
  }
  if (gaps.empty()) return m;
  std::vector<int> sorted_gaps(gaps);
  std::sort(sorted_gaps.begin(), sorted_gaps.end());
  const int letters = sorted_gaps.size() < 3 ? sorted_gaps.front() : sorted_gaps[(sorted_gaps.size() - 1) / 2];
  std::vector<int> spaces;
  for (int g : gaps) {
    if (g >= kSpaceLeast * m.ascent && g >= kSpaceLetters * letters) spaces.push_back(g);
  }
  if (!spaces.empty()) {
    const auto middle = spaces.begin() + static_cast<std::ptrdiff_t>((spaces.size() - 1) / 2);
    std::nth_element(spaces.begin(), middle, spaces.end());
    m.space = *middle;
  }
  return m;
}

// Where a label's value begins among a phrase's clusters (its parts by
// left edge): the first cluster standing farther than a word space after
// a colon that ends the clusters before it, the colon either among the
// page's colons or the last ink of the cluster before (its dots joined to
// the letters, at one pixel per point). clusters.size() for none.
std::size_t Page::LabelEnds(const std::vector<int>& parts, const std::vector<std::vector<int>>& clusters,
                            const std::vector<Box>& colons) const {
  if (clusters.size() < 2) return clusters.size();
  const PhraseMeasure m = MeasurePhrase(parts);
  const std::vector<Box> inks = ClusterInks(clusters);
  for (std::size_t k = 0; k + 1 < clusters.size(); ++k) {
    const Box& a = inks[k];
    const Box& b = inks[k + 1];
    if (b.left - a.right < kColonAway * m.ascent) continue;
    const Box* c = ColonAfter(colons, a.right, m.ink, b.left, m.ascent);
    int end = a.right;
    // The colon ends with the letters before it, which may stand a row
    // higher than those of the value after it.
    const auto colon = [&] {
      return EndsWithColon(clusters[k], a, m.foot, m.ascent, &end) ||
             EndsWithColon(clusters[k], a, RiseOf(clusters[k]).foot, m.ascent, &end);
    };
    if ((c != nullptr && b.left - c->right >= kColonAway * m.ascent) ||
        (colon() && b.left - end >= kColonAway * m.ascent)) {
      return k + 1;
    }
  }
  return clusters.size();
}

// The first of the page's colons (by left edge) that ends ink reaching to
// `right` in the rows of `rows`, standing within kColonNear of the ascent
// after it and before `before`; null for none.
const Box* Page::ColonAfter(const std::vector<Box>& colons, int right, const Box& rows, int before, double ascent) {
  const auto from = std::lower_bound(colons.begin(), colons.end(), right - 1,
                                     [](const Box& c, int v) { return c.left < v; });
  for (auto c = from; c != colons.end() && c->left - right <= std::max(2.0, kColonNear * ascent); ++c) {
    const int middle = (c->top + c->bottom) / 2;
    if (middle >= rows.top && middle < rows.bottom && c->right <= before) return &*c;
  }
  return nullptr;
}

// Whether the last ink of a cluster of parts (its ink's box given) is a
// comma: its rightmost columns, apart from the rest by a clear column and
// at most 1/kCommaWide of the ascent wide, hold ink only about the foot of
// the letters, reaching below it. (At one pixel per point its tail below
// the foot may be drawn only faint: then it reaches two rows below.)
bool Page::EndsWithComma(const std::vector<int>& parts, const Box& ink, int foot, double ascent) const {
  const int low = foot - static_cast<int>(ascent / 3);
  const int widest = std::max(1, static_cast<int>(ascent / kCommaWide));
  const int end_row = std::min(grey_.height, std::max(ink.bottom, foot + 2));
  bool below = false;
  int bottom = 0;  // of the comma's ink
  // (A cluster of the comma alone ends at its left edge. The box may end
  // in columns of only faint ink, a comma's edge drawn between pixels:
  // the comma begins at the first column of ink.)
  for (int x = ink.right - 1, width = 0; x >= ink.left - 1; --x) {
    bool any = false, tail = false;
    for (int y = ink.top; y < end_row && x >= ink.left; ++y) {
      const int part = PartAt(x, y);
      if (part < 0 || std::find(parts.begin(), parts.end(), part) == parts.end()) continue;
      const Part& p = parts_[static_cast<std::size_t>(part)];
      if (!p.IsInk(grey_.At(x, y))) {
        tail = tail || (y > foot && p.IsFaint(grey_.At(x, y)));
        continue;
      }
      if (y < low) return false;
      any = true;
      below = below || y >= foot;
      bottom = std::max(bottom, y + 1);
    }
    below = below || (any && tail);
    if (!any && width == 0) continue;
    if (!any && width > 0 && !below && x > ink.left) {
      // The foot given may be the comma's own, where the letters before it
      // end a row higher (a line's foot takes in a row below most of its
      // columns): its tail reaches below theirs.
      const int letters = Foot(InkExtents(parts, {ink.left, ink.top, x, end_row}));
      below = letters > 0 && bottom > letters;
    }
    if (!any) return width > 0 && below;
    if (++width > widest) return false;
  }
  return false;
}

// Whether the last ink of a cluster of parts (its ink's box given) is a
// colon: its rightmost columns hold two short runs of ink, the lower one
// on the foot of the letters and the upper one well above it.
bool Page::EndsWithColon(const std::vector<int>& parts, const Box& ink, int foot, double ascent, int* end) const {
  const int dot = std::max(1, static_cast<int>(kColonDot * ascent));
  // The rows of the letters, down to their foot, or of the cluster where it
  // reaches further.
  const int first_row = std::max(0, std::min(ink.top, foot - static_cast<int>(ascent)));
  const int end_row = std::min(static_cast<int>(row_start_.size()) - 1, std::max(ink.bottom, foot + 1));
  // The parts' own, or a dot of its own inside those rows: one dot of a
  // colon may be a mark, which joins the line only after its phrases, or
  // a cluster apart from the other.
  const auto ours = [&](int part) {
    if (std::find(parts.begin(), parts.end(), part) != parts.end()) return true;
    const Box& b = parts_[static_cast<std::size_t>(part)].ink;
    return b.top >= first_row && b.bottom <= end_row && b.Height() <= dot && b.Width() <= dot;
  };
  // Whether the cluster ends with a colon, seen in its ink, or in its
  // faint ink too (a small colon drawn between pixels may be fainter than
  // its letters).
  const auto colon = [&](bool faint) {
    // The runs of ink down column x of the parts.
    const auto runs_at = [&](int x) {
      std::vector<std::pair<int, int>> runs;
      for (int y = first_row; y < end_row; ++y) {
        const int part = PartAt(x, y);
        if (part < 0 || !ours(part)) continue;
        const Part& p = parts_[static_cast<std::size_t>(part)];
        if (!(faint ? p.IsFaint(grey_.At(x, y)) : p.IsInk(grey_.At(x, y)))) continue;
        if (!runs.empty() && runs.back().second == y) {
          runs.back().second = y + 1;
        } else {
          runs.emplace_back(y, y + 1);
        }
      }
      return runs;
    };
    // Faint ink may reach past the ink's box: a colon whose dots are all
    // faint may stand a column or two right of it, and a dot drawn between
    // two columns may be too faint in the second.
    int right = ink.right;
    for (int x = ink.right; faint && x <= ink.right + 2 * dot && x < grey_.width; ++x) {
      if (!runs_at(x).empty()) right = x + 1;
    }
    std::vector<std::pair<int, int>> last = runs_at(right - 1);
    if (last.size() != 2 && right - 2 >= ink.right) last = runs_at(--right - 1);
    if (last.size() != 2) return false;
    const auto found = [&] {
      if (end != nullptr) *end = right;
      return true;
    };
    const auto& [upper, lower] = std::pair(last[0], last[1]);
    // The lower dot ends within two rows of the letters' foot: at one pixel
    // per point their serifs and round bottoms may show a faint row below
    // the baseline, and a dot drawn between two rows only its upper one as
    // ink of its own (a dim label's colon). In large type, two dots of one
    // height may end a little higher (drawn fainter at their edge than the
    // letters).
    const int upper_rows = upper.second - upper.first, lower_rows = lower.second - lower.first;
    const int high = std::max(2, upper_rows == lower_rows ? static_cast<int>(kColonFoot * ascent) : 0);
    if (upper_rows > dot || lower_rows > dot || std::abs(lower.second - foot) > high ||
        foot - upper.second < kColonHigh * ascent) {
      return false;
    }
    // Dots fainter than the letters may touch the letter's faint edge, a
    // column wide: they stand two columns past its firm ink, or farther,
    // and in the rows of each the ink grows darker again past the letter's
    // edge (kDarkerAgain), where the faint end of a stroke fades away (a
    // monospaced t's bar and foot).
    int tone = -1, contrast = 0;  // of the letter's part
    const auto firm_at = [&](int x) {
      for (int y = first_row; y < end_row; ++y) {
        const int part = PartAt(x, y);
        if (part < 0 || !ours(part)) continue;
        const Part& p = parts_[static_cast<std::size_t>(part)];
        if (!p.IsInk(grey_.At(x, y))) continue;
        tone = p.tone;
        contrast = std::abs(p.Ink() - p.tone);
        return true;
      }
      return false;
    };
    const auto dots_apart = [&](int edge) {
      const auto strength = [&](int x, const std::pair<int, int>& rows) {
        int most = 0;
        for (int y = rows.first; y < rows.second; ++y) most = std::max(most, std::abs(grey_.At(x, y) - tone));
        return most;
      };
      for (const auto& dot : {upper, lower}) {
        bool darker = false;
        for (int x = edge + 1; x < right && !darker; ++x) {
          darker = kDarkerAgain * (strength(x, dot) - strength(x - 1, dot)) >= contrast;
        }
        if (!darker) return false;
      }
      return true;
    };
    // The dots stand alone: no wider than they are tall, rows clear between
    // them down every column, and a column clear of ink beside them (the ends
    // of a t or an e are strokes of the letter). A dot may reach a row
    // further into the gap in the column beside the last (at one pixel per
    // point); ink across the gap, or in its middle, is a stroke.
    // The upper dot alone may touch the letter before it at a corner (the
    // arm of a y reaching up to it): then a column beside the dots (two
    // columns wide at least, and twice as far apart as the upper one is
    // high) holds ink only in the rows the upper dot takes where the lower
    // shows too, in half of them at most (at one pixel per point, where
    // the dot is two rows high or less and the arm as thick, in all).
    bool dots_faint = faint && !firm_at(right - 1);
    int gap_top = upper.second;
    int gap_bottom = lower.first;
    std::pair<int, int> dot_rows = upper;
    for (int x = right - 2, width = 1; x >= ink.left; --x, ++width) {
      if (dots_faint && x > ink.left && firm_at(x - 1) && dots_apart(x)) return found();
      dots_faint = dots_faint && !firm_at(x);
      const std::vector<std::pair<int, int>> runs = runs_at(x);
      bool dots = false;
      int corner = 0;  // the rows of ink in the upper dot's; -1 for ink elsewhere
      const bool both = runs.size() == 2 && runs[1].first <= lower.second && runs[1].second >= lower.first;
      for (const auto& [top, bottom] : runs) {
        corner = corner < 0 || top < dot_rows.first || bottom > dot_rows.second ? -1 : corner + bottom - top;
        if (both && bottom <= gap_bottom) dot_rows = {std::min(dot_rows.first, top), std::max(dot_rows.second, bottom)};
        if (bottom <= upper.first - 1 || top >= lower.second + 1) continue;  // above or below the colon
        dots = true;
        if (bottom <= gap_top || top >= gap_bottom) continue;
        if (top <= gap_top && bottom < gap_bottom) {
          gap_top = bottom;  // the upper dot, reaching lower
        } else if (bottom >= gap_bottom && top > gap_top) {
          gap_bottom = top;  // the lower dot, reaching higher
        } else {
          return false;
        }
      }
      const int dot_high = dot_rows.second - dot_rows.first;
      const bool cornered = corner > 0 && (2 * corner <= dot_high || dot_high <= 2) && width >= 2 &&
                            lower.first - dot_rows.second >= 2 * dot_high;
      if (!dots || cornered) return found();
      if (width >= dot + 1) return false;
    }
    return found();  // the dots are all the cluster holds
  };
  return colon(false) || colon(true);
}

// The mark among commas (by left edge) that stands just after phrase m and
// before column before, as a comma does: within half the ascent of its
// ink (a monospaced face sets the comma's narrow ink amid a letter's cell),
// narrower than high, its top below the middle of the letters and its tail
// reaching below their foot (a full stop's dot stands on it), by less than
// half the ascent. nullptr for none.
const Box* Page::CommaAfter(const std::vector<Box>& commas, const PhraseMeasure& m, int before) {
  const auto from = std::lower_bound(commas.begin(), commas.end(), m.ink.right,
                                     [](const Box& c, int x) { return c.left < x; });
  for (auto c = from; c != commas.end() && c->left <= m.ink.right + m.ascent / 2; ++c) {
    if (c->right > before) continue;
    if (c->Width() <= c->Height() && 2 * c->top >= 2 * m.foot - m.ascent && c->top < m.foot &&
        c->bottom >= m.foot + std::max(1, m.ascent / 8) && 2 * c->bottom <= 2 * m.foot + m.ascent) {
      return &*c;
    }
  }
  return nullptr;
}

// Whether phrase a ends with a colon (a label) that stands farther than a
// word space from phrase b after it (the label's value).
bool Page::Labelled(const PhraseMeasure& a, const PhraseMeasure& b, const std::vector<Box>& colons) {
  const int ascent = std::min(a.ascent, b.ascent);
  if (a.colon) return b.ink.left - a.colon_end >= kColonAway * ascent;
  const Box* c = ColonAfter(colons, a.ink.right, a.ink, b.ink.left, ascent);
  return c != nullptr && b.ink.left - c->right >= kColonAway * ascent;
}

// The gaps of the page's phrases on a row (their foot within a tenth of
// the ascent of it) whose ascent lies within kOneType of this one.
std::vector<int> Page::OnRow(const std::vector<Spaced>& gaps, int foot, int ascent) {
  const int near = std::max(1, ascent / 10);
  std::vector<int> found;
  for (auto it = std::lower_bound(gaps.begin(), gaps.end(), foot - near,
                                  [](const Spaced& s, int row) { return s.foot < row; });
       it != gaps.end() && it->foot <= foot + near; ++it) {
    if (it->ascent <= kOneType * ascent && ascent <= kOneType * it->ascent) found.push_back(it->space);
  }
  return found;
}

// How close the items of those phrases stand (FindItemGaps): the least
// gap at which they stand apart, and the narrowest gap of the row that is
// an item's too (zeros for none). Gaps set alike differ as the sides of
// their letters fall, so the row's other gaps that may part items count,
// down from that least one while each stands within a slack (kRowSlack,
// kRowSlackLeast) of the next wider, and kRowChainLeast of the ascent wide
// at least: menu titles 16 points apart in 17-point type stand 16 to 19
// pixels apart at one pixel per point, while a monospaced phrase's word
// spaces, a letter's cell, stand about as wide as the ascent.
Page::RowItems Page::ItemsOnRow(int foot, int ascent) const {
  const std::vector<int> items = OnRow(item_gaps_, foot, ascent);
  if (items.empty()) return {};
  RowItems row;
  row.least = row.chained = *std::min_element(items.begin(), items.end());
  std::vector<int> gaps = OnRow(row_gaps_, foot, ascent);
  std::sort(gaps.begin(), gaps.end(), std::greater<>());
  for (const int gap : gaps) {
    if (gap >= row.chained) continue;
    if (row.chained - gap > std::max(kRowSlackLeast, row.chained / kRowSlack) || gap < kRowChainLeast * ascent) break;
    row.chained = gap;
  }
  return row;
}

// Whether a gap of ink parts items of such a row: as wide as its least
// item gap but for the slack, or as its chained one.
bool Page::RowItems::Parts(int gap) const {
  return least > 0 && (gap + std::max(kRowSlackLeast, gap / kRowSlack) >= least || gap >= chained);
}

// The middle word space of the page's phrases on a row (their foot within
// a tenth of the ascent of it) whose ascent lies within kOneType of this
// one; 0 for none.
int Page::WordSpace(int foot, int ascent) const {
  const int near = std::max(1, ascent / 10);
  const auto from = std::lower_bound(spaces_.begin(), spaces_.end(), foot - near,
                                     [](const Spaced& s, int row) { return s.foot < row; });
  std::vector<int> found;
  for (auto it = from; it != spaces_.end() && it->foot <= foot + near; ++it) {
    if (it->ascent <= kOneType * ascent && ascent <= kOneType * it->ascent) found.push_back(it->space);
  }
  if (found.empty()) return 0;
  const auto middle = found.begin() + static_cast<std::ptrdiff_t>((found.size() - 1) / 2);
  std::nth_element(found.begin(), middle, found.end());
  return *middle;
}

// The widest gap of ink across which two phrases of a line join: about an
// em of the smaller type (an icon drawn taller than its label's letters
// bridges nothing), or a little wider than the word spaces of the page's
// phrases of the taller type, where those are wide (a monospaced face's
// space is a letter's cell), but less where either shows its words
// standing much closer.
int Page::ItemLimit(const PhraseMeasure& a, const PhraseMeasure& b) const {
  // (Two phrases of nearly one ascent are of one type, whose ascent the
  // taller shows: a short t may be the tallest letter of the other.)
  const int lower = std::min(a.ascent, b.ascent), higher = std::max(a.ascent, b.ascent);
  const int ascent = higher <= kOneType * lower ? higher : lower;
  int limit = static_cast<int>(std::min(kItemGap * ascent, kWideItemGap * lower));
  const PhraseMeasure& taller = a.ascent >= b.ascent ? a : b;
  if (const int spaces = WordSpace(taller.foot, taller.ascent); spaces > 0) {
    limit = std::max(limit, std::min(static_cast<int>(kWideItemGap * ascent), spaces + spaces / kSpaceSlack));
  }
  const int space = a.space < 0 ? b.space : b.space < 0 ? a.space : std::min(a.space, b.space);
  if (space >= 0) limit = std::min(limit, std::max(kSpaces * space, static_cast<int>(kSpaceFloor * ascent)));
  return a.comma ? limit + static_cast<int>(kAfterComma * ascent) : limit;
}

// Whether a phrase is much lower than the page's text: a mark (a dot, a
// comma, a quote, a dash), not a word of small letters.
bool Page::IsMark(const Box& b) const { return 20 * b.Height() < kMarkLetter * (letter_height_ + 2); }

// How close the items of each row stand: the gaps between phrases of one
// type side by side on it wider than items stand apart, up to kRowItems of
// their ascent (farther, a row's items tell nothing of how close they may
// stand). And every gap on the row that may part items: between its
// phrases and between the clusters of ink inside each (parts: each
// phrase's parts), kItemLeast of their ascent wide at least. Drawn shapes
// set apart from their labels (shapes), bullets and rings are no items.
void Page::FindItemGaps(const std::vector<Box>& phrases, const std::vector<PhraseMeasure>& measures,
                        const std::vector<std::vector<int>>& parts, const std::vector<bool>& shapes) {
  item_gaps_.clear();
  row_gaps_.clear();
  // A phrase of one solid or ringed glyph is a bullet, a radio button or
  // an icon, no item either.
  const auto item = [&](std::size_t p) {
    if (IsMark(phrases[p]) || measures[p].ink.Width() <= 0 || shapes[p]) return false;
    if (parts[p].size() != 1) return true;
    const Part& q = parts_[static_cast<std::size_t>(parts[p].front())];
    const std::int64_t area = static_cast<std::int64_t>(q.ink.Width()) * q.ink.Height();
    const bool solid = q.filled && q.inked >= kSolidIcon * area;
    const bool ring = holes_[static_cast<std::size_t>(parts[p].front())] >= kIconHole * area;
    return q.glyphs != 1 || !(solid || ring);
  };
  std::vector<std::size_t> by_left;
  for (std::size_t p = 0; p < phrases.size(); ++p) {
    const PhraseMeasure& m = measures[p];
    if (!item(p)) continue;
    by_left.push_back(p);
    std::vector<Box> boxes;
    const std::vector<Box> inks = ClusterInks(Clusters(parts[p], boxes));
    for (std::size_t k = 1; k < inks.size(); ++k) {
      const int gap = inks[k].left - inks[k - 1].right;
      if (gap >= kItemLeast * m.ascent && gap <= kRowItems * m.ascent) row_gaps_.push_back({m.foot, m.ascent, gap});
    }
  }
  std::sort(by_left.begin(), by_left.end(), [&](std::size_t a, std::size_t b) {
    return std::tie(measures[a].ink.left, a) < std::tie(measures[b].ink.left, b);
  });
  for (std::size_t k = 0; k < by_left.size(); ++k) {
    const PhraseMeasure& ma = measures[by_left[k]];
    const PhraseMeasure* nearest = nullptr;
    for (std::size_t j = k + 1;
         j < by_left.size() && measures[by_left[j]].ink.left <= ma.ink.right + kRowItems * ma.ascent; ++j) {
      const PhraseMeasure& mb = measures[by_left[j]];
      if (mb.ink.left < ma.ink.right || std::abs(mb.foot - ma.foot) > std::max(1, ma.ascent / 10)) continue;
      if (nearest == nullptr || mb.ink.left < nearest->ink.left) nearest = &mb;
    }
    if (nearest == nullptr) continue;
    const int lower = std::min(ma.ascent, nearest->ascent), higher = std::max(ma.ascent, nearest->ascent);
    const int gap = nearest->ink.left - ma.ink.right;
    if (higher > kOneType * lower || gap > kRowItems * lower) continue;
    if (gap >= kItemLeast * lower) row_gaps_.push_back({ma.foot, higher, gap});
    if (gap > ItemLimit(ma, *nearest)) item_gaps_.push_back({ma.foot, higher, gap});
  }
  for (std::vector<Spaced>* gaps : {&item_gaps_, &row_gaps_}) {
    std::sort(gaps->begin(), gaps->end(), [](const Spaced& a, const Spaced& b) {
      return std::tie(a.foot, a.ascent, a.space) < std::tie(b.foot, b.ascent, b.space);
    });
  }
}

// A phrase's parts (by left edge) in the items they make. Letters join
// into a phrase by their drawn boxes, whose height takes in descenders, so
// menu titles set about an em apart may join into one: the phrase parts
// where a gap of ink between its clusters is as wide as the least gap at
// which items of its row stand apart (row.least; within 1/kRowSlack of it,
// or kRowSlackLeast pixels, as the sides of letters fall), and
// kItemLeast of its ascent at least (a word space of a face of
// proportional letters is narrower). Where its row shows no items so close,
// a gap as wide is a word space: a monospaced face's space is a letter's
// cell, about as wide as its capitals are high, and so are titles an em
// apart.
std::vector<std::vector<int>> Page::Items(const std::vector<int>& parts, int ascent, const RowItems& row) const {
  std::vector<Box> boxes;
  const std::vector<std::vector<int>> clusters = Clusters(parts, boxes);
  const std::vector<Box> inks = ClusterInks(clusters);
  std::vector<std::vector<int>> items(1);
  for (std::size_t k = 0; k < clusters.size(); ++k) {
    const int gap = k == 0 ? 0 : inks[k].left - inks[k - 1].right;
    if (k > 0 && gap >= kItemLeast * ascent && row.Parts(gap)) items.emplace_back();
    items.back().insert(items.back().end(), clusters[k].begin(), clusters[k].end());
  }
  return items;
}

// A line's parts, by left edge, in pieces: a glyph standing alone in the
// line (a part, with what lies over it such as the dot of a radio button,
// no wider than a letter and nearly as tall as most of the line's others)
// whose gaps to the parts beside it are both wide (half the height of the
// rest of the line, and half as wide again as any other gap of the line)
// is an icon, a radio button or a bullet beside the text rather than a
// letter of it, and becomes a line of its own, parting the text around it;
// but not where text stands on both sides of it as far away on either (a
// word of one letter, in a face of wide spaces). So does a ring (an
// outline around a large hole: an icon, a radio button, though a thin o
// may be one) standing apart by the widest of the line's other gaps at
// least, as a word does, and by more than a letter's spacing; and, at the
// start of a line, a round ringed icon or a solid one (a folder, a disc)
// set apart from its label by more than letters of a word are.
// Parts (by left edge) in clusters: parts side by side whose columns
// overlap or touch; and the box of each.
std::vector<std::vector<int>> Page::Clusters(const std::vector<int>& parts, std::vector<Box>& boxes) const {
  const auto box = [&](int part) -> const Box& { return parts_[static_cast<std::size_t>(part)].box; };
  std::vector<std::vector<int>> clusters;
  boxes.clear();
  for (int part : parts) {
    if (!clusters.empty() && box(part).left <= boxes.back().right) {
      clusters.back().push_back(part);
      boxes.back() = Union(boxes.back(), box(part));
      continue;
    }
    clusters.push_back({part});
    boxes.push_back(box(part));
  }
  return clusters;
}

// What each cluster at either end of a line or phrase is (Apart::kText for
// the others, and for all when there is but one).
std::vector<Apart> Page::EndsApart(const std::vector<int>& parts, const std::vector<std::vector<int>>& clusters) const {
  const std::size_t n = clusters.size();
  std::vector<Apart> aside(n, Apart::kText);
  if (n < 2) return aside;
  const std::vector<Box> inks = ClusterInks(clusters);
  Box all = inks.front();
  for (const Box& b : inks) all = Union(all, b);
  const std::vector<std::pair<int, int>> columns = InkExtents(parts, all);
  for (const std::size_t k : {std::size_t{0}, n - 1}) {
    // A single glyph: how many strokes cross it.
    const int part = clusters[k].front();
    const bool glyph = clusters[k].size() == 1 && parts_[static_cast<std::size_t>(part)].glyphs == 1;
    aside[k] = IconBeside(inks, k, glyph ? Strokes(part) : 0, columns, all.left);
    if (aside[k] == Apart::kText && glyph && HeavyShape(clusters, inks, k)) aside[k] = Apart::kShape;
    // A solid shape (a folder, a disc) or a round ring set apart so is an
    // icon, however the engine would read it (a folder as B&B).
    if (aside[k] == Apart::kText || !glyph) continue;
    const Part& p = parts_[static_cast<std::size_t>(part)];
    const std::int64_t area = static_cast<std::int64_t>(inks[k].Width()) * inks[k].Height();
    const bool solid = p.filled && p.inked >= kSolidIcon * area;
    const bool ring = holes_[static_cast<std::size_t>(part)] >= kIconHole * area &&
                      5 * std::abs(inks[k].Width() - inks[k].Height()) <= inks[k].Height();
    if (solid || ring) aside[k] = Apart::kIcon;
  }
  return aside;
}

// The first cluster of a phrase's clusters (by left edge) standing inside
// it, neither first nor last, that is a drawn shape beside the letters on
// either side (an icon between two items, which a word's gap beside its
// tall ink let join them); clusters.size() for none.
std::size_t Page::ShapeInside(const std::vector<std::vector<int>>& clusters) const {
  const std::size_t n = clusters.size();
  const std::vector<Box> inks = ClusterInks(clusters);
  // Each against the letters beside it (other icons of the phrase would
  // raise the letters' top).
  for (std::size_t k = 1; k + 1 < n; ++k) {
    // (A shape rises above the letters on both sides.)
    if (inks[k].top >= std::min(inks[k - 1].top, inks[k + 1].top)) continue;
    std::vector<int> parts;
    for (std::size_t c = k - 1; c <= k + 1; ++c) parts.insert(parts.end(), clusters[c].begin(), clusters[c].end());
    const std::vector<Box> three(inks.begin() + static_cast<std::ptrdiff_t>(k - 1),
                                 inks.begin() + static_cast<std::ptrdiff_t>(k + 2));
    const Box all = Union(Union(three[0], three[1]), three[2]);
    if (IconBeside(three, 1, 0, InkExtents(parts, all), all.left, true) == Apart::kShape) return k;
  }
  return n;
}

std::vector<Page::Piece> Page::SplitLoneParts(const std::vector<int>& parts) const {
  std::vector<Box> boxes;
  const std::vector<std::vector<int>> clusters = Clusters(parts, boxes);
  const std::size_t n = clusters.size();
  std::vector<int> gap(n + 1, std::numeric_limits<int>::max());  // gap[k]: before cluster k
  for (std::size_t k = 1; k < n; ++k) gap[k] = boxes[k].left - boxes[k - 1].right;
  std::vector<bool> lone(n, false);
  std::vector<Apart> aside = EndsApart(parts, clusters);
  for (std::size_t k = 0; k < n && n > 1; ++k) {
    if (aside[k] != Apart::kText) {
      lone[k] = true;
      continue;
    }
    const Box& b = boxes[k];
    if (4 * b.Width() > 5 * b.Height()) continue;
    if (std::any_of(clusters[k].begin(), clusters[k].end(),
                    [&](int part) { return parts_[static_cast<std::size_t>(part)].glyphs > 1; })) {
      continue;  // letters that touch, as in a short word
    }
    int top = std::numeric_limits<int>::max(), bottom = std::numeric_limits<int>::min(), other = 0;
    std::vector<int> heights;
    for (std::size_t j = 0; j < n; ++j) {
      if (j == k) continue;
      top = std::min(top, boxes[j].top);
      bottom = std::max(bottom, boxes[j].bottom);
      heights.push_back(boxes[j].Height());
      if (j != k + 1 && j > 0) other = std::max(other, gap[j]);
    }
    // Lower than most of the rest: a mark, or a small letter such as a.
    const auto middle = heights.begin() + static_cast<std::ptrdiff_t>((heights.size() - 1) / 2);
    std::nth_element(heights.begin(), middle, heights.end());
    if (4 * b.Height() < 3 * *middle) continue;
    const int wide = std::max((bottom - top) / 2, other + other / 2);
    // Between two others as far from either (a word of one letter in type
    // of wide spaces), it is a word of the line.
    const bool between = k > 0 && k + 1 < n && 4 * std::abs(gap[k] - gap[k + 1]) <= std::max(gap[k], gap[k + 1]);
    lone[k] = gap[k] >= wide && gap[k + 1] >= wide && !between;
    // A ring: holes of a fifth of its ink's box (the drawn box less the
    // pixel it reaches past the ink on each side).
    std::int64_t hole = 0;
    for (int part : clusters[k]) hole = std::max(hole, holes_[static_cast<std::size_t>(part)]);
    const int apart = std::max({2, b.Height() / 4, other});
    const std::int64_t ink_area = static_cast<std::int64_t>(std::max(1, b.Width() - 2)) * std::max(1, b.Height() - 2);
    // (Not an a or an o between two words of a face of wide spaces, as far
    // from either: letters about as high as the line's stand on either
    // side of it, as a button's corner beside its ring icon does not.)
    const auto letter_high = [&](std::size_t j) {
      return 2 * boxes[j].Height() >= *middle && 2 * boxes[j].Height() <= 3 * *middle;
    };
    const bool word = between && letter_high(k - 1) && letter_high(k + 1);
    lone[k] = lone[k] || (hole >= kRingHole * ink_area && gap[k] >= apart && gap[k + 1] >= apart && !word);
    // An icon before a label: ringed (at one pixel per point the hole of a
    // ring a point thick is small), round rather than narrow as a digit
    // such as 6 is, and apart from the label by more than
    // half the label's height and a letter height, reckoned between the ink
    // (the drawn boxes reach a pixel past it on either side, which at small
    // sizes is much of a gap).
    if (k != 0) continue;  // the icon rules below hold at the start of a line
    const int ink_gap = gap[k + 1] + 2;
    lone[k] = lone[k] || (hole >= kIconHole * ink_area && 5 * b.Width() >= 4 * b.Height() &&
                          ink_gap >= std::max({(bottom - top - 2) / 2, other + other / 2, letter_height_}));
    // A solid icon before a label (a folder, a square, a disc): ink over
    // most of its box and whole along its rows and columns, about as wide
    // as tall; or a ring as wide as tall, as a letter O seldom is. Either
    // stands apart from the label by more than letters of a word do: half
    // a letter height, less than a word space even of a monospaced face.
    std::int64_t inked = 0;
    Box ink = parts_[static_cast<std::size_t>(clusters[k].front())].ink;
    bool filled = true;
    for (int part : clusters[k]) {
      const Part& p = parts_[static_cast<std::size_t>(part)];
      inked += p.inked;
      ink = Union(ink, p.ink);
      filled = filled && p.filled;
    }
    const bool solid =
        filled && inked >= kSolidIcon * ink.Width() * ink.Height() && 4 * b.Width() >= 3 * b.Height();
    const bool round = hole >= kIconHole * ink_area && std::abs(b.Width() - b.Height()) <= std::max(1, b.Height() / 10);
    // Nor is one that stands no farther from the label than twice the middle
    // of the label's own gaps (the greater middle of an even number, where
    // four or more show the letters' spacing rather than a word space): the
    // round first capital of a heading spaced wide, a D or an O.
    const auto spaced = [&] {
      std::vector<int> spacing(gap.begin() + 2, gap.begin() + static_cast<std::ptrdiff_t>(n));
      std::sort(spacing.begin(), spacing.end());
      const std::size_t middle = spacing.size() >= 4 ? spacing.size() / 2 : (spacing.size() - 1) / 2;
      return spacing.size() >= 2 && gap[k + 1] < 2 * spacing[middle];
    };
    if ((solid || round) && ink_gap >= std::max(3, letter_height_ / 2) && !spaced()) {
      aside[k] = Apart::kIcon;
      lone[k] = true;
    }
  }
  std::vector<Piece> out(1);
  for (std::size_t k = 0; k < n; ++k) {
    if (lone[k]) {
      if (!out.back().parts.empty()) out.emplace_back();
      out.back() = {clusters[k], aside[k]};
      out.emplace_back();
      continue;
    }
    out.back().parts.insert(out.back().parts.end(), clusters[k].begin(), clusters[k].end());
  }
  if (out.back().parts.empty()) out.pop_back();
  return out;
}

// A line of a single glyph, set apart from the line beside it on its row
// by more than items stand (a chevron after a pop-up's value, an arrow
// before a label), is what it is beside that line's text.
void Page::ApartAlone(std::vector<TextLine>& lines) const {
  const auto box = [&](int part) -> const Box& { return parts_[static_cast<std::size_t>(part)].box; };
  for (TextLine& line : lines) {
    if (line.apart != Apart::kText) continue;
    std::vector<Box> boxes;
    if (Clusters(line.parts, boxes).size() != 1) continue;
    const Box& a = line.box;
    const TextLine* beside = nullptr;
    int nearest = 0;
    for (const TextLine& other : lines) {
      const Box& b = other.box;
      if (&other == &line || other.apart != Apart::kText) continue;
      if (2 * internal::Overlap(a.top, a.bottom, b.top, b.bottom) < std::min(a.Height(), b.Height())) continue;
      const int gap = b.left >= a.right ? b.left - a.right : a.left - b.right;
      if (gap < 0 || gap > 2 * b.Height() || (beside != nullptr && gap >= nearest)) continue;
      beside = &other;
      nearest = gap;
    }
    if (beside == nullptr) continue;
    // The glyph and the clusters of the line beside it, by left edge.
    std::vector<int> parts(beside->parts);
    parts.insert(parts.end(), line.parts.begin(), line.parts.end());
    std::sort(parts.begin(), parts.end(), [&](int p, int q) {
      return box(p).left != box(q).left ? box(p).left < box(q).left : p < q;
    });
    const std::vector<std::vector<int>> clusters = Clusters(parts, boxes);
    const bool before = a.right <= beside->box.left;
    const std::size_t k = before ? 0 : clusters.size() - 1;
    if (clusters[k].size() != line.parts.size()) continue;  // it touches the line beside it
    line.apart = EndsApart(parts, clusters)[k];
  }
}

// The most strokes of a part's ink that a row at a third, half or two
// thirds of its height crosses; at least 1.
int Page::Strokes(int part) const {
  const Part& p = parts_[static_cast<std::size_t>(part)];
  const Box& ink = InkOf(part);
  int most = 1;
  for (const int y : {ink.top + ink.Height() / 3, ink.top + ink.Height() / 2, ink.top + 2 * ink.Height() / 3}) {
    const std::uint8_t* row = grey_.pix + static_cast<std::size_t>(y) * grey_.bytes_per_row;
    int runs = 0;
    bool in = false;
    const Run* r = std::upper_bound(RowBegin(y), RowEnd(y), ink.left, [](int x, const Run& run) { return x < run.x1; });
    for (; r != RowEnd(y) && r->x0 < ink.right; ++r) {
      // Its own pixels, and the flat middles of its thick strokes.
      const Part& q = parts_[static_cast<std::size_t>(r->part)];
      const bool own = r->part == part || (!q.drawn && q.around == part && p.IsInk(q.tone));
      for (int x = std::max(r->x0, ink.left); x < std::min(r->x1, ink.right); ++x) {
        // Faint ink too: the edge of a slanted stroke drawn between pixels.
        const bool on = own && p.IsFaint(row[x]);
        runs += on && !in;
        in = on;
      }
    }
    most = std::max(most, runs);
  }
  return most;
}

// How thick the strokes of the ink of the given parts in a box are: of the
// ink's pixels (faint ink counting by how near it is to the ink, the flat
// middles of thick strokes in full), weighed by that, the middle one of the
// least of the ink across it along its row and along its column. A stem
// shows its width; a bar its height; a slanted stroke a little more than
// its width.
double Page::StrokeWidth(const std::vector<int>& parts, const Box& box) const {
  const int w = box.Width(), h = box.Height();
  if (w <= 0 || h <= 0) return 0;
  const auto own = [&](int part) { return std::find(parts.begin(), parts.end(), part) != parts.end(); };
  const auto row_major = [&](int y, int x) {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x);
  };
  std::vector<double> ink(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
  const auto at = [&](int x, int y) -> double& { return ink[row_major(y, x)]; };
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int part = PartAt(box.left + x, box.top + y);
      if (part < 0) continue;
      const Part& q = parts_[static_cast<std::size_t>(part)];
      if (own(part)) {
        const int v = grey_.At(box.left + x, box.top + y);
        if (q.IsFaint(v)) at(x, y) = std::min(1.0, std::abs(v - q.tone) / double(std::abs(q.Ink() - q.tone)));
      } else if (!q.drawn && q.around >= 0 && own(q.around)) {
        if (parts_[static_cast<std::size_t>(q.around)].IsInk(q.tone)) at(x, y) = 1;
      }
    }
  }
  // The ink across each pixel along its row, then along its column.
  std::vector<double> across(ink.size(), 0), down(ink.size(), 0);
  const auto runs = [&](int lines, int length, auto&& index, std::vector<double>& out) {
    for (int a = 0; a < lines; ++a) {
      for (int b = 0; b < length;) {
        if (ink[index(a, b)] == 0) {
          ++b;
          continue;
        }
        int end = b;
        double sum = 0;
        for (; end < length && ink[index(a, end)] > 0; ++end) sum += ink[index(a, end)];
        for (; b < end; ++b) out[index(a, b)] = sum;
      }
    }
  };
  runs(h, w, row_major, across);
  runs(w, h, [&](int x, int y) { return row_major(y, x); }, down);
  std::vector<std::pair<double, double>> widths;  // width, weight
  double total = 0;
  for (std::size_t i = 0; i < ink.size(); ++i) {
    if (ink[i] == 0) continue;
    widths.emplace_back(std::min(across[i], down[i]), ink[i]);
    total += ink[i];
  }
  if (widths.empty()) return 0;
  std::sort(widths.begin(), widths.end());
  double sum = 0;
  for (const auto& [width, weight] : widths) {
    sum += weight;
    if (2 * sum >= total) return width;
  }
  return widths.back().first;
}

// Whether cluster k at either end of a line's clusters (a single glyph;
// inks: the box of each cluster's ink) is an icon drawn in strokes plainly
// heavier than the letters beside it.
bool Page::HeavyShape(const std::vector<std::vector<int>>& clusters, const std::vector<Box>& inks,
                      std::size_t k) const {
  const std::size_t n = clusters.size();
  if (n < 2 || (k != 0 && k + 1 != n)) return false;
  const Box& b = inks[k];
  Box rest = inks[k == 0 ? 1 : 0];
  for (std::size_t c = 0; c < n; ++c) {
    if (c != k) rest = Union(rest, inks[c]);
  }
  const int gap = k == 0 ? inks[1].left - b.right : b.left - inks[k - 1].right;
  const int height = rest.Height();
  if (b.Height() < 4 || b.Height() < kHeavyHigh * height || gap < kHeavyApart * height ||
      b.Width() > kHeavyWide * b.Height() || b.Height() > kHeavyTall * b.Width()) {
    return false;
  }
  // The letters beside it: the clusters next to it, until they are twice
  // as wide as it.
  std::vector<int> letters;
  Box beside = inks[k == 0 ? 1 : k - 1];
  for (std::size_t step = 1; step < n && (letters.empty() || beside.Width() < 2 * b.Width()); ++step) {
    const std::size_t c = k == 0 ? step : k - step;
    letters.insert(letters.end(), clusters[c].begin(), clusters[c].end());
    beside = Union(beside, inks[c]);
  }
  const double letter = StrokeWidth(letters, beside);
  return letter > 0 && StrokeWidth(clusters[k], b) >= kHeavyStroke * letter;
}

// What cluster k of a line's clusters of ink (by left edge; the line's ink
// columns from x0 on) is, at either end of the line: a drawn shape beside
// the others' letters (taller than they rise above their foot, reaching
// above and below them, wide, and apart from them by a word space); a
// broad glyph of few strokes set apart from the rest by more than a word
// space; or text. With `inside`, cluster k may stand anywhere in the line,
// and only a drawn shape counts.
Apart Page::IconBeside(const std::vector<Box>& inks, std::size_t k, int strokes,
                       const std::vector<std::pair<int, int>>& columns, int x0, bool inside) {
  const bool glyph = strokes > 0;
  const Box& b = inks[k];
  // The others' foot and top.
  std::vector<std::pair<int, int>> others;
  int top = std::numeric_limits<int>::max(), bottom = std::numeric_limits<int>::min();
  for (std::size_t c = 0; c < columns.size(); ++c) {
    const int x = x0 + static_cast<int>(c);
    if (columns[c].first < 0 || (x >= b.left && x < b.right)) continue;
    others.push_back(columns[c]);
    top = std::min(top, columns[c].first);
    bottom = std::max(bottom, columns[c].second);
  }
  const int foot = Foot(others);
  const int ascent = foot - top;
  // Letters whose foot lies in their upper half show none that can be
  // trusted: where few stems stand among arms and descenders ("rry"), the
  // arms of the r end higher in more columns than the stems on the
  // baseline, and a letter beside them would seem to tower over them.
  if (foot < 0 || ascent < 3 || 2 * ascent < bottom - top) return Apart::kText;
  const int before = k == 0 ? std::numeric_limits<int>::max() : b.left - inks[k - 1].right;
  const int after = k + 1 == inks.size() ? std::numeric_limits<int>::max() : inks[k + 1].left - b.right;
  // Only letters that rise above their x-height show how high they reach.
  std::vector<int> heights;
  for (const auto& [t, bottom] : others) heights.push_back(foot - t);
  std::sort(heights.begin(), heights.end());
  const bool risen = heights.back() >= kAscender * heights[heights.size() * 3 / 10];
  const double reach = std::max(1.0, kIconReach * ascent);
  const int above = top - b.top, below = b.bottom - foot;
  const bool big = risen && b.Height() >= kIconTall * ascent && above >= reach && below >= reach &&
                   b.Width() >= kIconWide * b.Height() &&
                   b.Width() <= kIconWidest * b.Height();
  const bool end = k == 0 || k + 1 == inks.size();
  if (big) {
    const int apart = std::max(2, static_cast<int>(kIconApart * ascent));
    // Inside a line, an icon may stand closer to its own label, on one
    // side, than a word space.
    const bool away = inside ? std::min(before, after) >= 2 && std::max(before, after) >= apart
                             : before >= apart && after >= apart;
    return (end || inside) && away ? Apart::kShape : Apart::kText;
  }
  // An arrow or a chevron: as wide as few letters are for their height,
  // of one or two strokes across (the arms of a chevron; the shaft of an
  // arrow and its head), no dash, far from the rest. An m, a w, an M and
  // a W are crossed by three or four.
  const bool high = b.Height() >= kIconLeast * ascent || (b.Height() >= kSagLeast && Sags(columns, b, x0));
  return glyph && strokes <= 2 && end && b.Width() >= kIconBroad * b.Height() && high &&
                 std::min(before, after) >= kIconAway * ascent
             ? Apart::kGlyph
             : Apart::kText;
}

bool Page::Surrounds(int part, const Box& box) const {
  const Box& around = parts_[static_cast<std::size_t>(part)].box;
  const int x = (box.left + box.right) / 2, y = (box.top + box.bottom) / 2;
  const auto any = [&](int from, int to, auto&& at) {
    for (int k = from; k < to; ++k) {
      if (at(k) == part) return true;
    }
    return false;
  };
  return any(around.top, box.top, [&](int k) { return PartAt(x, k); }) &&
         any(box.bottom, around.bottom, [&](int k) { return PartAt(x, k); }) &&
         any(around.left, box.left, [&](int k) { return PartAt(k, y); }) &&
         any(box.right, around.right, [&](int k) { return PartAt(k, y); });
}

void Page::FindLines() {
  std::vector<int> text;
  for (std::size_t i = 0; i < parts_.size(); ++i) {
    if (parts_[i].kind == Kind::kText && parts_[i].pixels > 0) text.push_back(static_cast<int>(i));
  }
  const auto box = [&](int part) -> const Box& { return parts_[static_cast<std::size_t>(part)].box; };
  std::sort(text.begin(), text.end(), [&](int a, int b) {
    return box(a).left != box(b).left ? box(a).left < box(b).left : a < b;
  });
  const std::size_t n = text.size();

  // Joins each box to its nearest neighbour on the right that stands at a
  // similar height with only background between, within gap × the taller
  // one's height (the lower one's for phrases, whose height tells their
  // type's size only when they reach above and below the x-height: a word
  // beside one with a descender is no farther from it; least pixels at
  // the least); sets number the boxes. Dashes
  // (bridges) standing in the gap, in the rows the two share, leave only
  // the blanks beside them to count: a title's words on either side of an
  // em dash make one line. A gap up to `covered` × the height joins too
  // where the line just above or below runs across it (wide spaces inside
  // a paragraph; a gap between items, or between columns, has none), but
  // not between two underlines (links side by side in a row of items).
  struct Reach {
    double gap;
    int least = 0;
    double covered = 0;
    std::vector<Box> bridges;
    bool lower = false;
    // For phrases: the widest gap of ink by which boxes a and b join,
    // measured on what each line shows (ItemLimit); none: gap × height.
    const std::vector<PhraseMeasure>* measures = nullptr;
    // For phrases: the colons on the page, by left edge. A colon ending a
    // phrase (a label) parts it from what stands farther than a word space
    // after it (its value).
    const std::vector<Box>* colons = nullptr;
    // For phrases: the marks that may be commas, by left edge. One standing
    // just after a phrase, low on its foot, ends it, as a comma of its own
    // ink would (a monospaced date's at two pixels per point is a part of
    // its own, too small beside the digits to join them).
    const std::vector<Box>* commas = nullptr;
  };
  const auto chain = [&](const std::vector<Box>& boxes, const Reach& reach_of, UnionFind& sets) {
    const double gap = reach_of.gap;
    const int least = reach_of.least;
    const std::vector<Box>& bridges = reach_of.bridges;
    std::vector<int> by_left(boxes.size());
    std::iota(by_left.begin(), by_left.end(), 0);
    const auto at = [&](int i) -> const Box& { return boxes[static_cast<std::size_t>(i)]; };
    std::sort(by_left.begin(), by_left.end(),
              [&](int a, int b) { return at(a).left != at(b).left ? at(a).left < at(b).left : a < b; });
    std::vector<int> left_edges(by_left.size());
    for (std::size_t k = 0; k < by_left.size(); ++k) left_edges[k] = at(by_left[k]).left;
    int tallest = 0;
    for (const Box& b : boxes) tallest = std::max(tallest, b.Height());
    // The widest blank stretch between a and b, the bridges (by left edge)
    // taken out.
    const auto blank = [&](const Box& a, const Box& b) {
      const int top = std::max(a.top, b.top), bottom = std::min(a.bottom, b.bottom);
      int x = a.right, widest = 0;
      const auto from = std::lower_bound(bridges.begin(), bridges.end(), a.right - tallest,
                                         [](const Box& m, int v) { return m.left < v; });
      for (auto m = from; m != bridges.end() && m->left < b.left; ++m) {
        const int middle = (m->top + m->bottom) / 2;
        if (m->right <= x || middle < top || middle >= bottom) continue;
        widest = std::max(widest, m->left - x);
        x = m->right;
      }
      return std::max(widest, b.left - x);
    };
    // Whether a line just above or below a and b runs across most of the
    // gap between them, up to its far end, and begins by where a begins:
    // the line beside in a paragraph. An item of the row below that ends
    // inside the gap, or one running across it that begins after a does,
    // farther than a paragraph's wide space from what stands before it on
    // its row (a field under two links), is no line of a paragraph running
    // across it.
    const auto across = [&](const Box& a, const Box& b, int h) {
      for (const int side : {-1, 1}) {
        const auto rise_to = [&](const Box& from, const Box& c) {
          return side * ((c.top + c.bottom) - (from.top + from.bottom)) / 2;
        };
        const auto beside = [&](const Box& c) {
          const int rise = rise_to(a, c);
          return rise >= h / 2 && rise <= 2 * h;
        };
        // Whether a line beyond c, over its columns, stands nearer it than
        // c stands to a, c rising from a more than half as much again: c
        // ends a paragraph (or begins one) that a blank parts from a's row,
        // as from a row of links under it.
        const auto farther_than_its_lines = [&](const Box& c) {
          const int rise = rise_to(a, c);
          for (const Box& d : boxes) {
            const int beyond = rise_to(c, d);
            if (beyond < h / 2 || 2 * rise <= 3 * beyond || Overlap(c.left, c.right, d.left, d.right) <= 0) continue;
            return true;
          }
          return false;
        };
        std::vector<std::pair<int, int>> spans;
        int begins = b.left;
        for (const Box& c : boxes) {
          if (!beside(c) || c.right <= a.right || c.left >= b.left) continue;
          if (RuledBetween(a, c, std::max(c.left, a.right), std::min(c.right, b.left))) continue;
          if (farther_than_its_lines(c)) continue;
          begins = std::min(begins, c.left);
          spans.emplace_back(std::max(c.left, a.right), std::min(c.right, b.left));
        }
        // Where that line begins: its phrases run on to the left as far as
        // each stands within a paragraph's wide space of the next (its own
        // spaces may be wide too).
        for (bool on = begins > a.left + h; on;) {
          on = false;
          for (const Box& d : boxes) {
            if (!beside(d) || d.left >= begins || d.right > begins) continue;
            if (begins - d.right > reach_of.covered * h) continue;
            begins = d.left;
            on = begins > a.left + h;
          }
        }
        std::sort(spans.begin(), spans.end());
        int covered = 0, x = a.right;
        for (const auto& [x0, x1] : spans) {
          covered += std::max(0, x1 - std::max(x0, x));
          x = std::max(x, x1);
        }
        const int width = b.left - a.right;
        if (4 * covered >= 3 * width && 8 * (b.left - x) <= width && begins <= a.left + h) return true;
      }
      return false;
    };
    const int reach = static_cast<int>(std::max(gap, reach_of.covered) * std::max(tallest, least)) *
                      (bridges.empty() ? 1 : 2);
    for (std::size_t k = 0; k < by_left.size(); ++k) {
      const Box& a = at(by_left[k]);
      const int ha = a.Height();
      const int limit = a.right + reach;
      int best = -1;
      int best_gap = 0;
      const auto first = std::lower_bound(left_edges.begin(), left_edges.end(), a.left);
      for (auto it = first; it != left_edges.end() && *it <= limit; ++it) {
        const int cand = by_left[static_cast<std::size_t>(it - left_edges.begin())];
        if (cand == by_left[k]) continue;
        const Box& b = boxes[static_cast<std::size_t>(cand)];
        const int hb = b.Height();
        if (b.right <= a.right) continue;
        if (Overlap(a.top, a.bottom, b.top, b.bottom) * 2 < std::min(ha, hb)) continue;
        if (std::max(ha, hb) > kHeightRatio * std::min(ha, hb)) continue;
        const int g = b.left - a.right;
        const int h = std::max(reach_of.lower ? std::min(ha, hb) : std::max(ha, hb), least);
        if (reach_of.measures != nullptr) {
          // Ink apart by no more than the items of a line stand, less any
          // dash standing in the gap; or, inside a paragraph, as far as its
          // wide spaces.
          PhraseMeasure ma = (*reach_of.measures)[static_cast<std::size_t>(by_left[k])];
          const PhraseMeasure& mb = (*reach_of.measures)[static_cast<std::size_t>(cand)];
          if (reach_of.commas != nullptr && !ma.comma) {
            if (const Box* c = CommaAfter(*reach_of.commas, ma, mb.ink.left)) {
              ma.comma = true;
              ma.ink.right = c->right;
            }
          }
          const int limit = ItemLimit(ma, mb);
          const int ink_gap = mb.ink.left - ma.ink.right;
          const int dashed = bridges.empty() ? ink_gap : std::min(ink_gap, blank(a, b) + (ink_gap - g));
          const bool apart = dashed > limit || ItemsOnRow(ma.foot, std::max(ma.ascent, mb.ascent)).Parts(dashed);
          if (apart && (g > reach_of.covered * h || !across(a, b, h) || UnderlinedApart(a, b))) continue;
          if (reach_of.colons != nullptr && Labelled(ma, mb, *reach_of.colons)) continue;
        } else if (g > gap * h && (bridges.empty() || blank(a, b) > gap * h) &&
                   (g > reach_of.covered * h || !across(a, b, h))) {
          continue;
        }
        if (best < 0 || g < best_gap) {
          best = cand;
          best_gap = g;
        }
      }
      if (best >= 0 && !Parted(a, boxes[static_cast<std::size_t>(best)])) sets.Join(by_left[k], best);
    }
  };

  // Letters into words and phrases.
  std::vector<Box> boxes(n);
  for (std::size_t i = 0; i < n; ++i) boxes[i] = box(text[i]);
  UnionFind words(n);
  chain(boxes, Reach{kWordGap}, words);
  std::vector<int> phrase_of(n, -1);
  std::vector<Box> phrases;
  std::vector<std::vector<int>> phrase_parts;
  for (std::size_t i = 0; i < n; ++i) {
    const int root = words.Find(static_cast<int>(i));
    if (phrase_of[static_cast<std::size_t>(root)] < 0) {
      phrase_of[static_cast<std::size_t>(root)] = static_cast<int>(phrases.size());
      phrases.push_back(boxes[static_cast<std::size_t>(root)]);
      phrase_parts.emplace_back();
    }
    const int ph = phrase_of[static_cast<std::size_t>(root)];
    phrases[static_cast<std::size_t>(ph)] = Union(phrases[static_cast<std::size_t>(ph)], boxes[i]);
    phrase_parts[static_cast<std::size_t>(ph)].push_back(static_cast<int>(i));
  }
  // How high the small and the tall letters of the page's phrases rise,
  // where some rise above the others. Each phrase's rise is kept for its
  // measure, while the phrase keeps all its parts.
  rises_small_.clear();
  rises_tall_.clear();
  risen_.clear();
  std::vector<Rise> rises;
  std::vector<bool> intact(phrase_parts.size(), true);
  // Which phrases are drawn shapes set apart from their labels: no items
  // of their rows.
  std::vector<bool> shapes(phrase_parts.size(), false);
  for (const std::vector<int>& in : phrase_parts) {
    std::vector<int> parts;
    for (int i : in) parts.push_back(text[static_cast<std::size_t>(i)]);
    const Rise& rise = rises.emplace_back(RiseOf(parts));
    if (!rise.risen) continue;
    risen_.push_back({rise.foot, rise.small, rise.tallest});
    for (auto [by_height, h] : {std::pair{&rises_small_, rise.small}, std::pair{&rises_tall_, rise.tallest}}) {
      if (by_height->size() <= static_cast<std::size_t>(h)) by_height->resize(static_cast<std::size_t>(h) + 1, 0);
      ++(*by_height)[static_cast<std::size_t>(h)];
    }
  }
  std::sort(risen_.begin(), risen_.end(), [](const Risen& a, const Risen& b) {
    return std::tie(a.foot, a.small, a.tallest) < std::tie(b.foot, b.small, b.tallest);
  });
  // The height most of them have their small letters rise to.
  small_letters_ = 0;
  for (std::size_t h = 1; h < rises_small_.size(); ++h) {
    if (rises_small_[h] > rises_small_[static_cast<std::size_t>(small_letters_)]) small_letters_ = static_cast<int>(h);
  }
  // Marks: phrases much lower than the page's text (dots, commas,
  // accents, quotes). Colons: two dots, one above the other.
  std::vector<std::size_t> marks;  // by left edge
  for (std::size_t p = 0; p < phrases.size(); ++p) {
    if (IsMark(phrases[p])) marks.push_back(p);
  }
  std::sort(marks.begin(), marks.end(), [&](std::size_t a, std::size_t b) { return phrases[a].left < phrases[b].left; });
  std::vector<Box> colons;
  for (std::size_t k = 0; k < marks.size(); ++k) {
    const Box& d = phrases[marks[k]];
    if (d.Width() > 2 * d.Height()) continue;
    // Both dots in one mark, their drawn edges touching (at one pixel per
    // point).
    std::vector<int> ink_parts;
    for (int i : phrase_parts[marks[k]]) ink_parts.push_back(text[static_cast<std::size_t>(i)]);
    Box ink = parts_[static_cast<std::size_t>(ink_parts.front())].ink;
    for (int part : ink_parts) ink = Union(ink, parts_[static_cast<std::size_t>(part)].ink);
    if (ink.Width() > 0 && EndsWithColon(ink_parts, ink, ink.bottom, kSmallAscent * letter_height_)) {
      colons.push_back(d);
      continue;
    }
    // Or a dot over another.
    for (std::size_t j = 0; j < marks.size() && phrases[marks[j]].left < d.right; ++j) {
      const Box& e = phrases[marks[j]];
      if (j == k || e.top < d.bottom || e.top - d.bottom > 2 * d.Height() + 2) continue;
      if (2 * internal::Overlap(d.left, d.right, e.left, e.right) < std::min(d.Width(), e.Width())) continue;
      if (e.Width() > 2 * d.Width() || d.Width() > 2 * e.Width()) continue;
      colons.push_back(Union(d, e));
    }
  }
  std::sort(colons.begin(), colons.end(), [](const Box& a, const Box& b) { return a.left < b.left; });
  // A drawn shape at either end of a phrase (an icon a word space from its
  // label) is a phrase of its own: it neither tells the size of the
  // label's type nor bridges the label to the next item. So is what stands
  // after a label's colon by more than a word space: the label's value.
  for (std::size_t ph = 0; ph < phrases.size(); ++ph) {
    std::vector<int> parts;
    for (int i : phrase_parts[ph]) parts.push_back(text[static_cast<std::size_t>(i)]);
    std::sort(parts.begin(), parts.end(), [&](int a, int b) {
      return box(a).left != box(b).left ? box(a).left < box(b).left : a < b;
    });
    std::vector<Box> cluster_boxes;
    const std::vector<std::vector<int>> clusters = Clusters(parts, cluster_boxes);
    bool changed = false;
    // Moves the given clusters out of the phrase into one of their own.
    const auto move_out = [&](const std::vector<std::size_t>& which, bool shape = false) {
      changed = true;
      std::vector<int> moved;
      std::erase_if(phrase_parts[ph], [&](int i) {
        const int part = text[static_cast<std::size_t>(i)];
        const bool off = std::any_of(which.begin(), which.end(), [&](std::size_t k) {
          return std::find(clusters[k].begin(), clusters[k].end(), part) != clusters[k].end();
        });
        if (off) moved.push_back(i);
        return off;
      });
      Box moved_box = cluster_boxes[which.front()];
      for (std::size_t k : which) moved_box = Union(moved_box, cluster_boxes[k]);
      phrases.push_back(moved_box);
      phrase_parts.push_back(std::move(moved));
      shapes.resize(phrases.size(), false);
      shapes.back() = shape;
    };
    // A shape inside the phrase parts it: the shape is a phrase of its
    // own, and so is what follows it; what precedes it is looked at again.
    if (const std::size_t k = ShapeInside(clusters); k < clusters.size()) {
      move_out({k}, true);
      std::vector<std::size_t> after(clusters.size() - k - 1);
      std::iota(after.begin(), after.end(), k + 1);
      move_out(after);
      intact[ph] = false;
      phrases[ph] = boxes[static_cast<std::size_t>(phrase_parts[ph].front())];
      for (int i : phrase_parts[ph]) phrases[ph] = Union(phrases[ph], boxes[static_cast<std::size_t>(i)]);
      --ph;
      continue;
    }
    const std::vector<Apart> aside = EndsApart(parts, clusters);
    std::vector<std::size_t> kept;  // the clusters left as text
    for (std::size_t k = 0; k < clusters.size(); ++k) {
      if (aside[k] != Apart::kText) {
        move_out({k}, true);
      } else {
        kept.push_back(k);
      }
    }
    // What the icons leave: a label and its value, maybe.
    std::vector<int> kept_parts;
    std::vector<std::vector<int>> kept_clusters;
    for (std::size_t k : kept) {
      kept_parts.insert(kept_parts.end(), clusters[k].begin(), clusters[k].end());
      kept_clusters.push_back(clusters[k]);
    }
    if (const std::size_t value = LabelEnds(kept_parts, kept_clusters, colons); value < kept.size()) {
      move_out(std::vector<std::size_t>(kept.begin() + static_cast<std::ptrdiff_t>(value), kept.end()));
    }
    if (changed) {
      intact[ph] = false;
      phrases[ph] = boxes[static_cast<std::size_t>(phrase_parts[ph].front())];
      for (int i : phrase_parts[ph]) phrases[ph] = Union(phrases[ph], boxes[static_cast<std::size_t>(i)]);
    }
  }

  // Phrases into lines. Phrases much lower than the page's text (dots,
  // commas, accents, quotes) are left for the marks.
  std::vector<PhraseMeasure> measures(phrases.size());
  for (std::size_t p = 0; p < phrases.size(); ++p) {
    std::vector<int> parts;
    for (int i : phrase_parts[p]) parts.push_back(text[static_cast<std::size_t>(i)]);
    measures[p] = p < intact.size() && intact[p] ? MeasurePhrase(parts, rises[p]) : MeasurePhrase(parts);
  }
  const auto sort_spaces = [&] {
    spaces_.clear();
    for (const PhraseMeasure& m : measures) {
      if (m.space > 0) spaces_.push_back({m.foot, m.ascent, m.space});
    }
    std::sort(spaces_.begin(), spaces_.end(), [](const Spaced& a, const Spaced& b) {
      return std::tie(a.foot, a.ascent, a.space) < std::tie(b.foot, b.ascent, b.space);
    });
  };
  sort_spaces();
  // Phrases holding several items part into them, at gaps as wide as their
  // row shows its items standing apart; once parted, they show their row's
  // better (a phrase holding several items takes the tallest one's
  // ascent, and the ascent judges its gaps), and others may part.
  for (bool parted = true; parted;) {
    parted = false;
    std::vector<std::vector<int>> parts_of(phrases.size());
    for (std::size_t ph = 0; ph < phrases.size(); ++ph) {
      for (int i : phrase_parts[ph]) parts_of[ph].push_back(text[static_cast<std::size_t>(i)]);
      std::sort(parts_of[ph].begin(), parts_of[ph].end(), [&](int a, int b) {
        return box(a).left != box(b).left ? box(a).left < box(b).left : a < b;
      });
    }
    shapes.resize(phrases.size(), false);
    FindItemGaps(phrases, measures, parts_of, shapes);
    for (std::size_t ph = 0, n_phrases = phrases.size(); ph < n_phrases; ++ph) {
      const RowItems row = ItemsOnRow(measures[ph].foot, measures[ph].ascent);
      if (row.least == 0) continue;
      std::vector<std::pair<int, int>> index_of;  // part, its index in text
      for (int i : phrase_parts[ph]) index_of.emplace_back(text[static_cast<std::size_t>(i)], i);
      std::sort(index_of.begin(), index_of.end());
      std::vector<std::vector<int>> items = Items(parts_of[ph], measures[ph].ascent, row);
      if (items.size() < 2) continue;
      parted = true;
      for (std::size_t k = 0; k < items.size(); ++k) {
        const std::size_t at = k == 0 ? ph : phrases.size();
        if (k > 0) {
          phrases.emplace_back();
          phrase_parts.emplace_back();
          measures.emplace_back();
        }
        phrase_parts[at].clear();
        for (int part : items[k]) {
          const int i = std::lower_bound(index_of.begin(), index_of.end(), std::pair{part, 0})->second;
          const Box& b = boxes[static_cast<std::size_t>(i)];
          phrases[at] = phrase_parts[at].empty() ? b : Union(phrases[at], b);
          phrase_parts[at].push_back(i);
        }
        measures[at] = MeasurePhrase(items[k]);
      }
    }
    if (parted) sort_spaces();
  }
  std::vector<bool> mark(phrases.size(), false);
  std::vector<int> ordinary;
  for (std::size_t p = 0; p < phrases.size(); ++p) {
    mark[p] = IsMark(phrases[p]);
    if (!mark[p]) ordinary.push_back(static_cast<int>(p));
  }
  std::vector<Box> ordinary_boxes;
  std::vector<PhraseMeasure> ordinary_measures;
  for (int p : ordinary) {
    ordinary_boxes.push_back(phrases[static_cast<std::size_t>(p)]);
    ordinary_measures.push_back(measures[static_cast<std::size_t>(p)]);
  }
  // Dashes: marks at least twice as wide as high.
  std::vector<Box> dashes;
  for (std::size_t p = 0; p < phrases.size(); ++p) {
    if (mark[p] && phrases[p].Width() >= 2 * phrases[p].Height()) dashes.push_back(phrases[p]);
  }
  std::sort(dashes.begin(), dashes.end(), [](const Box& a, const Box& b) { return a.left < b.left; });
  // Marks that may be commas: no wider than high.
  std::vector<Box> commas;
  for (std::size_t p = 0; p < phrases.size(); ++p) {
    if (mark[p] && phrases[p].Width() <= phrases[p].Height()) commas.push_back(phrases[p]);
  }
  std::sort(commas.begin(), commas.end(), [](const Box& a, const Box& b) { return a.left < b.left; });
  UnionFind joined(ordinary.size());
  // Phrases of small letters only (orem, sum) are lower than their type:
  // the gap is measured against the height of their line at least, about
  // kLineHeight letter heights.
  chain(ordinary_boxes,
        Reach{kPhraseGap, static_cast<int>(kLineHeight * letter_height_), kCoveredGap, std::move(dashes), true,
              &ordinary_measures, &colons, &commas},
        joined);

  std::vector<int> line_of(ordinary.size(), -1);
  std::vector<TextLine> lines;
  std::vector<std::vector<int>> line_phrases;
  for (std::size_t k = 0; k < ordinary.size(); ++k) {
    const int root = joined.Find(static_cast<int>(k));
    if (line_of[static_cast<std::size_t>(root)] < 0) {
      line_of[static_cast<std::size_t>(root)] = static_cast<int>(lines.size());
      lines.push_back({ordinary_boxes[static_cast<std::size_t>(root)], {}, 255, 0});
      line_phrases.emplace_back();
    }
    const int l = line_of[static_cast<std::size_t>(root)];
    lines[static_cast<std::size_t>(l)].box = Union(lines[static_cast<std::size_t>(l)].box, ordinary_boxes[k]);
    line_phrases[static_cast<std::size_t>(l)].push_back(ordinary[k]);
  }

  // Marks join the line they sit in: their middle within the rows of its
  // phrases (or a little above or below them) and their box near its ends,
  // as far as the marks already joined reach (the dots of an ellipsis). A
  // mark joined below a line does not take in another above it (the round
  // corners of a button around a label whose descender nears its foot).
  std::vector<Box> rows_of(lines.size());
  for (std::size_t l = 0; l < lines.size(); ++l) rows_of[l] = lines[l].box;
  for (std::size_t p = 0; p < phrases.size(); ++p) {
    if (!mark[p]) continue;
    const Box& m = phrases[p];
    const int middle = (m.top + m.bottom) / 2;
    int best = -1;
    int best_distance = 0;
    for (std::size_t l = 0; l < lines.size(); ++l) {
      const Box& lb = lines[l].box;
      const Box& rows = rows_of[l];
      const int lh = rows.Height();
      if (m.Height() > kMarkHeight * lh) continue;
      if (middle < rows.top - lh / 4 || middle >= rows.bottom + lh / 4) continue;
      const int reach = static_cast<int>(kWordGap * lh);
      if (m.right < lb.left - reach || m.left > lb.right + reach) continue;
      const int distance = std::max({0, lb.left - m.right, m.left - lb.right});
      if (best >= 0 && distance >= best_distance) continue;
      if (distance > 0 && Parted(m, lb)) continue;
      best = static_cast<int>(l);
      best_distance = distance;
    }
    if (best < 0) {
      // A mark standing alone is a line of small text, or noise.
      if (m.Height() < 4 || m.Width() * m.Height() < 24) continue;
      best = static_cast<int>(lines.size());
      lines.push_back({m, {}, 255, 0});
      rows_of.push_back(m);
      line_phrases.emplace_back();
    }
    lines[static_cast<std::size_t>(best)].box = Union(lines[static_cast<std::size_t>(best)].box, m);
    line_phrases[static_cast<std::size_t>(best)].push_back(static_cast<int>(p));
  }

  std::vector<TextLine> split;
  for (std::size_t l = 0; l < lines.size(); ++l) {
    std::vector<int> parts;
    for (int ph : line_phrases[l]) {
      for (int i : phrase_parts[static_cast<std::size_t>(ph)]) parts.push_back(text[static_cast<std::size_t>(i)]);
    }
    std::sort(parts.begin(), parts.end(), [&](int a, int b) {
      return box(a).left != box(b).left ? box(a).left < box(b).left : a < b;
    });
    for (Piece& piece : SplitLoneParts(parts)) {
      TextLine line;
      line.box = box(piece.parts.front());
      for (int part : piece.parts) line.box = Union(line.box, box(part));
      line.parts = std::move(piece.parts);
      line.apart = piece.apart;
      split.push_back(std::move(line));
    }
  }
  lines = std::move(split);
  ApartAlone(lines);
  // A line inside another one's box is part of it: the inner outline of a
  // bold letter (its thick stroke's flat middle parts it from the outer
  // one), a sign drawn inside a ring. But a lone part around a line much
  // smaller than itself, on all four sides of it, is no letter: it is the
  // outer edge of a thick border (whose flat middle parts it from the
  // inner edge, a frame), and is no text either. (A word whose letters run
  // together into one part may hold a letter of its own in its box, the
  // stem of an i between F and l at two pixels per point, with nothing
  // below it.)
  std::vector<std::size_t> by_area(lines.size());
  std::iota(by_area.begin(), by_area.end(), 0);
  const auto area = [&](std::size_t l) {
    return static_cast<std::int64_t>(lines[l].box.Width()) * lines[l].box.Height();
  };
  std::stable_sort(by_area.begin(), by_area.end(), [&](std::size_t a, std::size_t b) { return area(a) > area(b); });
  std::vector<bool> merged(lines.size(), false);
  for (std::size_t i = 0; i < by_area.size(); ++i) {
    TextLine& outer = lines[by_area[i]];
    if (merged[by_area[i]]) continue;
    std::vector<std::size_t> inside;
    bool encloses = false;
    for (std::size_t j = i + 1; j < by_area.size(); ++j) {
      if (merged[by_area[j]] || lines[by_area[j]].apart != Apart::kText || !Inside(lines[by_area[j]].box, outer.box)) continue;
      inside.push_back(by_area[j]);
      encloses = encloses || area(by_area[j]) * kEnclosed < area(by_area[i]);
    }
    // (The ground showing through the counter of a letter of a word run
    // into one part, a part of the grey around the word, is no line that
    // a border surrounds: "Soft" in a geometric bold face, its o a ring.)
    const auto counter = [&](std::size_t j) {
      const Part& word = parts_[static_cast<std::size_t>(outer.parts.front())];
      return lines[j].parts.size() == 1 &&
             std::abs(parts_[static_cast<std::size_t>(lines[j].parts.front())].Ink() - word.tone) <=
                 internal::kFlatTolerance;
    };
    if (encloses && outer.parts.size() == 1 && std::any_of(inside.begin(), inside.end(), [&](std::size_t j) {
          return Surrounds(outer.parts.front(), lines[j].box) && !counter(j);
        })) {
      parts_[static_cast<std::size_t>(outer.parts.front())].kind = Kind::kFrame;
      merged[by_area[i]] = true;
      continue;
    }
    for (std::size_t j : inside) {
      outer.parts.insert(outer.parts.end(), lines[j].parts.begin(), lines[j].parts.end());
      merged[j] = true;
    }
  }
  std::vector<TextLine> whole;
  for (std::size_t l = 0; l < lines.size(); ++l) {
    if (merged[l]) continue;
    std::sort(lines[l].parts.begin(), lines[l].parts.end(), [&](int a, int b) {
      return box(a).left != box(b).left ? box(a).left < box(b).left : a < b;
    });
    whole.push_back(std::move(lines[l]));
  }
  lines = std::move(whole);
  // Reading order: rows from the top, each row left to right. A line
  // belongs to the row of the first line above it whose rows hold its
  // middle.
  const auto middle = [](const TextLine& l) { return l.box.top + l.box.bottom; };
  std::sort(lines.begin(), lines.end(), [&](const TextLine& a, const TextLine& b) {
    return middle(a) != middle(b) ? middle(a) < middle(b) : a.box.left < b.box.left;
  });
  for (std::size_t start = 0; start < lines.size();) {
    const Box first = lines[start].box;
    std::size_t end = start + 1;
    while (end < lines.size() && middle(lines[end]) < 2 * first.bottom) ++end;
    std::sort(lines.begin() + static_cast<std::ptrdiff_t>(start), lines.begin() + static_cast<std::ptrdiff_t>(end),
              [](const TextLine& a, const TextLine& b) { return a.box.left < b.box.left; });
    start = end;
  }

  // The background of a line: the most common grey of the flat pixels
  // among its rows, but for those its letters close in (their counters,
  // the middle of their thick strokes): on a gradient the background's
  // pixels spread over many greys, while the middles of bold strokes all
  // have the ink's. Its ink: the grey of its parts farthest from that.
  for (std::size_t l = 0; l < lines.size(); ++l) {
    TextLine& line = lines[l];
    std::vector<int> own(line.parts);
    std::sort(own.begin(), own.end());
    std::array<std::int64_t, 256> histogram{};
    for (int y = line.box.top; y < line.box.bottom; ++y) {
      const std::uint8_t* row = grey_.pix + static_cast<std::size_t>(y) * grey_.bytes_per_row;
      const Run* r = std::upper_bound(RowBegin(y), RowEnd(y), line.box.left,
                                      [](int x, const Run& run) { return x < run.x1; });
      for (; r != RowEnd(y) && r->x0 < line.box.right; ++r) {
        const Part& p = parts_[static_cast<std::size_t>(r->part)];
        if (p.drawn || std::binary_search(own.begin(), own.end(), p.around)) continue;
        for (int x = std::max(r->x0, line.box.left); x < std::min(r->x1, line.box.right); ++x) ++histogram[row[x]];
      }
    }
    const auto most = std::max_element(histogram.begin(), histogram.end());
    line.background = *most > 0 ? static_cast<std::uint8_t>(most - histogram.begin()) : 255;
    int lo = 255, hi = 0;
    for (int part : line.parts) {
      lo = std::min<int>(lo, parts_[static_cast<std::size_t>(part)].lo);
      hi = std::max<int>(hi, parts_[static_cast<std::size_t>(part)].hi);
    }
    line.ink = static_cast<std::uint8_t>(line.background - lo >= hi - line.background ? lo : hi);
    for (int part : line.parts) parts_[static_cast<std::size_t>(part)].line = static_cast<int>(l);
  }
  lines_ = std::move(lines);
}

namespace {

// The picture enlarged `scale` times by cubic interpolation (Catmull-Rom),
// each output pixel from the 4 × 4 input pixels around its centre.
LineImage Enlarge(const LineImage& in, int scale) {
  LineImage out;
  out.left = in.left;
  out.top = in.top;
  out.scale = scale;
  out.width = in.width * scale;
  out.height = in.height * scale;
  // The four weights of each of the `scale` positions within a pixel.
  std::vector<std::array<float, 4>> weights(static_cast<std::size_t>(scale));
  for (int k = 0; k < scale; ++k) {
    const float t = (static_cast<float>(k) + 0.5F) / static_cast<float>(scale) - 0.5F;
    const float f = t < 0 ? t + 1 : t;  // from the left one of the middle two
    const float f2 = f * f, f3 = f2 * f;
    weights[static_cast<std::size_t>(k)] = {-0.5F * f3 + f2 - 0.5F * f, 1.5F * f3 - 2.5F * f2 + 1,
                                            -1.5F * f3 + 2 * f2 + 0.5F * f, 0.5F * f3 - 0.5F * f2};
  }
  const auto first = [&](int o, int k) {  // the input pixel of the first weight
    const float t = (static_cast<float>(k) + 0.5F) / static_cast<float>(scale) - 0.5F;
    return o + (t < 0 ? -1 : 0) - 1;
  };
  const auto at = [&](int x, int y) {
    x = std::clamp(x, 0, in.width - 1);
    y = std::clamp(y, 0, in.height - 1);
    return static_cast<float>(in.grey[static_cast<std::size_t>(y) * static_cast<std::size_t>(in.width) +
                                      static_cast<std::size_t>(x)]);
  };
  // Across first, into rows of floats; then down.
  std::vector<float> across(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(in.height));
  for (int y = 0; y < in.height; ++y) {
    for (int X = 0; X < out.width; ++X) {
      const int k = X % scale, x0 = first(X / scale, k);
      const auto& wt = weights[static_cast<std::size_t>(k)];
      across[static_cast<std::size_t>(y) * static_cast<std::size_t>(out.width) + static_cast<std::size_t>(X)] =
          wt[0] * at(x0, y) + wt[1] * at(x0 + 1, y) + wt[2] * at(x0 + 2, y) + wt[3] * at(x0 + 3, y);
    }
  }
  out.grey.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
  const auto row = [&](int y) {
    return across.data() + static_cast<std::size_t>(std::clamp(y, 0, in.height - 1)) * static_cast<std::size_t>(out.width);
  };
  for (int Y = 0; Y < out.height; ++Y) {
    const int k = Y % scale, y0 = first(Y / scale, k);
    const auto& wt = weights[static_cast<std::size_t>(k)];
    const float *a = row(y0), *b = row(y0 + 1), *c = row(y0 + 2), *d = row(y0 + 3);
    std::uint8_t* dst = out.grey.data() + static_cast<std::size_t>(Y) * static_cast<std::size_t>(out.width);
    for (int X = 0; X < out.width; ++X) {
      const float v = wt[0] * a[X] + wt[1] * b[X] + wt[2] * c[X] + wt[3] * d[X];
      dst[X] = static_cast<std::uint8_t>(std::clamp(v + 0.5F, 0.0F, 255.0F));
    }
  }
  return out;
}

}  // namespace

// The engine reads a line best with background around it (a third of its
// height), and enlarged when it is small, as it misreads small text (it
// takes the edges of letters a few pixels high for marks of their own): a
// line lower than kEnlargeBelow pixels is drawn about kReadHeight high, by
// a whole factor.
int Page::ReadingPad(std::size_t i) const { return std::max(4, lines_[i].box.Height() / 3); }

int Page::ReadingScale(std::size_t i) const {
  constexpr int kEnlargeBelow = 18;
  constexpr int kReadHeight = 27;
  const int height = std::max(1, lines_[i].box.Height());
  return height >= kEnlargeBelow ? 1 : std::clamp((kReadHeight + height - 1) / height, 1, 3);
}

// Calls fn(x0, x1, row) for the runs of row y within [left, right) that
// belong to line i: its letters, and the flat insides of them (holes, the
// middle of thick strokes).
template <class Fn>
void Page::ForOwnRuns(std::size_t i, int y, int left, int right, Fn&& fn) const {
  const std::uint8_t* row = grey_.pix + static_cast<std::size_t>(y) * grey_.bytes_per_row;
  const Run* r = std::upper_bound(RowBegin(y), RowEnd(y), left, [](int x, const Run& run) { return x < run.x1; });
  for (; r != RowEnd(y) && r->x0 < right; ++r) {
    const Part& p = parts_[static_cast<std::size_t>(r->part)];
    const Part& owner = p.drawn || p.around < 0 ? p : parts_[static_cast<std::size_t>(p.around)];
    if (!owner.drawn || owner.line != static_cast<int>(i) || owner.kind != Kind::kText) continue;
    fn(std::max(r->x0, left), std::min(r->x1, right), row);
  }
}

std::vector<std::pair<int, int>> Page::InkColumns(std::size_t i, int x0, int x1) const {
  const TextLine& line = lines_[i];
  x0 = std::max(x0, line.box.left);
  x1 = std::max(x0, std::min(x1, line.box.right));
  std::vector<std::pair<int, int>> columns(static_cast<std::size_t>(x1 - x0), {-1, -1});
  const int background = line.background, contrast = std::abs(line.ink - line.background);
  for (int y = line.box.top; y < line.box.bottom; ++y) {
    ForOwnRuns(i, y, x0, x1, [&](int a, int b, const std::uint8_t* row) {
      for (int x = a; x < b; ++x) {
        if (2 * std::abs(row[x] - background) < contrast || contrast == 0) continue;
        auto& [top, bottom] = columns[static_cast<std::size_t>(x - x0)];
        if (top < 0) top = y;
        bottom = y + 1;
      }
    });
  }
  return columns;
}

LineImage Page::Draw(std::size_t i, int pad, int scale) const {
  return Draw(i, pad, scale, lines_[i].box.left, lines_[i].box.right);
}

namespace {

// Grey levels from a line's ink (black) to its background (white).
std::array<std::uint8_t, 256> ToneTable(const TextLine& line) {
  const int ink = line.ink, background = line.background;
  std::array<std::uint8_t, 256> tone{};
  for (int v = 0; v < 256; ++v) {
    tone[static_cast<std::size_t>(v)] =
        ink == background ? static_cast<std::uint8_t>(v)
                          : static_cast<std::uint8_t>(std::clamp((v - ink) * 255 / (background - ink), 0, 255));
  }
  return tone;
}

}  // namespace

LineImage Page::Tones(std::size_t i, Box box) const {
  const TextLine& line = lines_[i];
  box.left = std::max(box.left, line.box.left);
  box.top = std::max(box.top, line.box.top);
  box.right = std::max(box.left, std::min(box.right, line.box.right));
  box.bottom = std::max(box.top, std::min(box.bottom, line.box.bottom));
  LineImage out;
  out.left = box.left;
  out.top = box.top;
  out.width = box.Width();
  out.height = box.Height();
  out.grey.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
  const std::array<std::uint8_t, 256> tone = ToneTable(line);
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      out.grey[static_cast<std::size_t>(y) * static_cast<std::size_t>(out.width) + static_cast<std::size_t>(x)] =
          tone[grey_.At(box.left + x, box.top + y)];
    }
  }
  return out;
}

LineImage Page::Draw(std::size_t i, int pad, int scale, int x0, int x1) const {
  const TextLine& line = lines_[i];
  x0 = std::max(x0, line.box.left);
  x1 = std::max(x0, std::min(x1, line.box.right));
  LineImage out;
  out.left = std::max(0, x0 - pad);
  out.top = std::max(0, line.box.top - pad);
  const int right = std::min(grey_.width, x1 + pad), bottom = std::min(grey_.height, line.box.bottom + pad);
  out.width = right - out.left;
  out.height = bottom - out.top;
  out.grey.assign(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height), 255);
  const std::array<std::uint8_t, 256> tone = ToneTable(line);
  // Its own letters in those columns, and the flat insides of them;
  // everything else is left white.
  for (int y = out.top; y < bottom; ++y) {
    std::uint8_t* dst = out.grey.data() + static_cast<std::size_t>(y - out.top) * static_cast<std::size_t>(out.width);
    ForOwnRuns(i, y, x0, x1, [&](int a, int b, const std::uint8_t* row) {
      for (int x = a; x < b; ++x) dst[x - out.left] = tone[row[x]];
    });
  }
  return scale > 1 ? Enlarge(out, scale) : out;
}

}  // namespace macshim::vision::page
