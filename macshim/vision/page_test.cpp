#include "macshim/vision/page.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "macshim/bitmap/bitmap.hpp"
#include "macshim/vision/testscreen.hpp"

namespace macshim::vision::page {
namespace {

using testing::FixturePage;
using testing::LayOutFixture;
using testing::Screen;

// The boxes of the page's lines, top to bottom.
std::vector<Box> LineBoxes(const Page& page) {
  std::vector<Box> out;
  for (const TextLine& line : page.Lines()) out.push_back(line.box);
  return out;
}

bool Holds(const Box& outer, int x, int y) { return x >= outer.left && x < outer.right && y >= outer.top && y < outer.bottom; }

// How many lines hold the point.
int LinesAt(const Page& page, int x, int y) {
  int n = 0;
  for (const TextLine& line : page.Lines()) n += Holds(line.box, x, y);
  return n;
}

// The lines holding the point.
std::vector<const TextLine*> LinesHolding(const Page& page, int x, int y) {
  std::vector<const TextLine*> out;
  for (const TextLine& line : page.Lines()) {
    if (Holds(line.box, x, y)) out.push_back(&line);
  }
  return out;
}

// How many rows below the baseline the ink drawn in columns [x0, x1)
// reaches, looking `rows` deep: ink is darker than `threshold`, or lighter
// where the ink is light.
int InkDepth(const Grey& g, int baseline, int rows, int x0, int x1, int threshold, bool light = false) {
  int depth = 0;
  for (int y = baseline; y < std::min(g.height, baseline + rows); ++y) {
    for (int x = x0; x < x1; ++x) {
      const int v = g.At(x, y);
      if (light ? v > threshold : v < threshold) depth = std::max(depth, y - baseline);
    }
  }
  return depth;
}

// A line holding the whole of text drawn at (x, baseline): exactly one line
// holds its middle, and that line runs from its first letter to its last.
void ExpectWholeLine(const Page& page, Screen& s, const std::string& text, int x, int baseline, int size,
                     std::string_view face = {}) {
  const int width = s.TextWidth(text, size, face);
  const std::vector<const TextLine*> lines = LinesHolding(page, x + width / 2, baseline - size / 4);
  ASSERT_EQ(lines.size(), 1u) << text;
  EXPECT_LE(lines[0]->box.left, x + 2) << text;
  EXPECT_GE(lines[0]->box.right, x + width - 2) << text;
  EXPECT_GE(lines[0]->box.left, x - size / 2) << text << ": joined with what stands before it";
  EXPECT_LE(lines[0]->box.right, x + width + size / 2) << text << ": joined with what stands after it";
}

// A line's text and its ink's columns [left, right) in a picture another
// renderer drew.
struct InkSpan {
  std::string text;
  int left, right;
};

// Expects one line over row y at the span's middle, its box within two
// pixels of the span's ends; answers it (nullptr where there is none).
const TextLine* ExpectLineOver(const Page& page, const InkSpan& span, int y) {
  const std::vector<const TextLine*> lines = LinesHolding(page, (span.left + span.right) / 2, y);
  EXPECT_EQ(lines.size(), 1u) << span.text;
  if (lines.size() != 1) return nullptr;
  EXPECT_LE(std::abs(lines[0]->box.left - span.left), 2) << span.text;
  EXPECT_LE(std::abs(lines[0]->box.right - span.right), 2) << span.text;
  return lines[0];
}

// Where each item starts, laid side by side from x, each `gap` pixels
// after the one before ends, in type `size` pixels high.
std::vector<std::pair<std::string, int>> SideBySide(Screen& s, const std::vector<std::string>& items, int x, int gap,
                                                    int size, std::string_view face) {
  std::vector<std::pair<std::string, int>> at;
  for (const std::string& item : items) {
    at.emplace_back(item, x);
    x += s.TextWidth(item, size, face) + gap;
  }
  return at;
}

// Buttons side by side from first.left, each as wide as its label and
// `inset` on either side, `gap` apart, over first's rows; draw(label, box)
// draws each. Answers the labels with their boxes.
template <class Draw>
std::vector<std::pair<std::string, Box>> LayButtons(Screen& s, const std::vector<std::string>& labels, const Box& first,
                                                    int inset, int gap, int size, Draw&& draw) {
  std::vector<std::pair<std::string, Box>> buttons;
  int x = first.left;
  for (const std::string& label : labels) {
    const Box b{x, first.top, x + s.TextWidth(label, size) + 2 * inset, first.bottom};
    draw(label, b);
    buttons.emplace_back(label, b);
    x = b.right + gap;
  }
  return buttons;
}

// Buttons, each a label drawn `inset` pixels into its box: each label is a
// line of its own, and each box a rectangle (within two pixels).
void ExpectButtons(const Page& page, Screen& s, const std::vector<std::pair<std::string, Box>>& buttons, int inset,
                   int baseline, int size) {
  for (const auto& [label, b] : buttons) {
    ExpectWholeLine(page, s, label, b.left + inset, baseline, size);
    const bool boxed = std::any_of(page.Rectangles().begin(), page.Rectangles().end(), [&](const auto& r) {
      return std::abs(r.box.left - b.left) <= 2 && std::abs(r.box.right - b.right) <= 2 &&
             std::abs(r.box.top - b.top) <= 2 && std::abs(r.box.bottom - b.bottom) <= 2;
    });
    EXPECT_TRUE(boxed) << label << ": its button is no rectangle";
  }
}

TEST(PageLines, WordsJoinAcrossSpacesButNotAcrossWideGaps) {
  Screen s(1400, 200);
  // One line of words with single and triple spaces; beside it, seven
  // text heights away, a second column.
  s.Text("Sidebar item number 12", 20, 60);
  const int column = 20 + s.TextWidth("Sidebar item number 12") + 7 * 30;
  s.Text("or si dolor orem   ipsum em ip", column, 60);
  s.Text("second line of the column", column, 100);
  const auto page = Page::Analyse(s.Pixels(), 1);
  ASSERT_TRUE(page);
  const std::vector<Box> lines = LineBoxes(*page);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_LT(lines[0].left, 30);
  EXPECT_LT(lines[0].right, column - 100);
  EXPECT_GE(lines[1].left, column - 2);
  EXPECT_GT(lines[1].right, column + s.TextWidth("or si dolor orem   ipsum em") - 4);
  EXPECT_GE(lines[2].top, lines[1].bottom - 10);
  EXPECT_EQ(page->Lines()[0].parts.size() > 3, true);
}

TEST(PageLines, BordersAndRulesPartLinesAndAreNotText) {
  // Bordered buttons close together, and words parted by a rule, each pair
  // nearer than a word space would allow to be joined otherwise.
  for (bool square : {false, true}) {
    Screen s(900, 230);
    const testing::Toolbar toolbar = testing::DrawToolbar(s, square);
    const auto page = Page::Analyse(s.Pixels(), 1);
    ASSERT_TRUE(page);
    ASSERT_EQ(page->Lines().size(), 8u);
    for (const Box& b : toolbar.buttons) {
      EXPECT_EQ(LinesAt(*page, (b.left + b.right) / 2, 44), 1) << "button at " << b.left;
      // The border is not part of any line.
      EXPECT_EQ(page->KindAt(b.left, 40), Kind::kFrame);
      EXPECT_EQ(LinesAt(*page, b.left + 1, 40), 0);
    }
    EXPECT_EQ(page->KindAt(toolbar.rule, 120), Kind::kRule);
    EXPECT_EQ(LinesAt(*page, toolbar.rule, 120), 0);
    EXPECT_EQ(page->KindAt(toolbar.check_box.left, 184), Kind::kFrame);
  }
}

TEST(PageLines, IconsAndRadioButtonsStandApartFromTheirLabels) {
  Screen s(900, 260);
  // A round icon before a sidebar label; a radio button between a label
  // and its option; single-letter words and short bars that belong to
  // their text.
  s.Disc(34, 40, 11, 0.3);
  s.Disc(34, 40, 8, 0.96);
  s.Text("Documents", 60, 50);
  s.Text("Proxy:", 20, 120);
  const int radio = 20 + s.TextWidth("Proxy:") + 24;
  s.Disc(radio + 14, 111, 14, 0.2);
  s.Disc(radio + 14, 111, 5, 0.96);
  s.Text("Automatic", radio + 44, 120);
  s.Text("I am a line with l and I", 20, 190);
  const auto page = Page::Analyse(s.Pixels(), 1);
  ASSERT_TRUE(page);
  const std::vector<Box> lines = LineBoxes(*page);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_LT(lines[0].right, 48);  // the icon alone
  EXPECT_GE(lines[1].left, 58);   // then its label
  EXPECT_LT(lines[2].right, radio);  // Proxy:
  EXPECT_GE(lines[3].left, radio - 2);  // the radio button and its dot
  EXPECT_LT(lines[3].right, radio + 32);
  EXPECT_GE(lines[4].left, radio + 40);  // Automatic
  EXPECT_LT(lines[5].left, 24);  // one line, its I's and l's included
  EXPECT_GT(lines[5].right, 20 + s.TextWidth("I am a line with l and I") - 4);
}

TEST(PageLines, BoldLettersAreNotFrames) {
  // Thick strokes have flat middles, so a bold letter's outline is a ring
  // around a flat hole, as a border is.
  for (double size : {56.0, 80.0}) {
    Screen big(1000, 130);
    const std::string heading = "Office Wi-Fi Settings";
    for (int dx = 0; dx < 4; ++dx) {  // drawn over itself: bold
      for (int dy = 0; dy < 3; ++dy) big.Text(heading, 20 + dx, 100 + dy, size, 0.05);
    }
    const auto page = Page::Analyse(big.Pixels(), 1);
    ASSERT_TRUE(page);
    ASSERT_EQ(page->Lines().size(), 1u) << size;
    EXPECT_GT(page->Lines()[0].box.right, 20 + big.TextWidth(heading, size) - 4) << size;
    EXPECT_TRUE(page->Rectangles().empty()) << size;
  }
  // Bold capitals whose stroke rings a counter narrower than three times
  // its thickness (O, D): headings at two pixels per point.
  for (int size : {32, 36, 40}) {
    for (const char* face : {"DejaVuSerif-Bold", "DejaVuSans-Bold"}) {
      SCOPED_TRACE(std::string(face) + " " + std::to_string(size));
      Screen s(900, 100, 0.9);
      const std::vector<std::string> words = {"PHONE", "BOOK", "DOG"};
      for (std::size_t i = 0; i < words.size(); ++i) s.Text(words[i], 20 + 280 * static_cast<int>(i), 60, size, 0.1, face);
      const auto page = Page::Analyse(s.Pixels(), 1);
      ASSERT_TRUE(page);
      EXPECT_EQ(page->Lines().size(), words.size());
      for (std::size_t i = 0; i < words.size(); ++i) {
        ExpectWholeLine(*page, s, words[i], 20 + 280 * static_cast<int>(i), 60, size, face);
      }
      EXPECT_TRUE(page->Rectangles().empty());
    }
  }
}

TEST(PageLines, RoundCapitalsOfAGeometricFaceAreLettersNotFrames) {
  // Comfortaa at two pixels per point: its D is a rectangle rounded on
  // one side only, and its O, squarer than a circle, is rounded a quarter
  // down and more across; in the bold face the O's thick stroke is a ring
  // around a flat middle, as a border is. Each is the first letter of its
  // word, light on dark and dark on light.
  constexpr const char* kRegular = "/usr/share/fonts/truetype/comfortaa/Comfortaa-Regular.ttf";
  constexpr const char* kBold = "/usr/share/fonts/truetype/comfortaa/Comfortaa-Bold.ttf";
  const std::vector<std::pair<std::string, const char*>> words = {
      {"Delete", kRegular}, {"Documentation", kRegular}, {"Ocean", kBold}, {"Due date", kBold}, {"Open", kRegular}};
  for (const auto& [ground, ink] : {std::pair{0.12, 0.9}, std::pair{0.96, 0.1}}) {
    for (const int size : {34, 44, 52}) {
      SCOPED_TRACE(std::to_string(ground) + " " + std::to_string(size));
      Screen s(2400, 100, ground);
      int x = 20;
      for (const auto& [word, face] : words) {
        s.Text(word, x, 60, size, ink, face);
        x += s.TextWidth(word, size, face) + 3 * size;
      }
      const auto page = Page::Analyse(s.Pixels(), 1);
      ASSERT_TRUE(page);
      // (Round letters stand a little inside their advance at these sizes.)
      x = 20;
      for (const auto& [word, face] : words) {
        const int width = s.TextWidth(word, size, face);
        const std::vector<const TextLine*> lines = LinesHolding(*page, x + width / 2, 60 - size / 4);
        ASSERT_EQ(lines.size(), 1u) << word;
        EXPECT_LE(lines[0]->box.left, x + size / 8) << word;
        EXPECT_GE(lines[0]->box.right, x + width - size / 8) << word;
        x += width + 3 * size;
      }
      EXPECT_TRUE(page->Rectangles().empty());
    }
  }
}

TEST(PageLines, MarksJoinTheirLine) {
  Screen s(700, 100);
  s.Text("It is, in fact, done... isn't it?", 20, 60);
  const auto page = Page::Analyse(s.Pixels(), 1);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->Lines().size(), 1u);
  EXPECT_LT(page->Lines()[0].box.left, 24);
  EXPECT_GT(page->Lines()[0].box.right, 20 + s.TextWidth("It is, in fact, done... isn't it") );
}

TEST(PageLines, LinesAreDrawnAloneDarkOnWhite) {
  Screen s(600, 140, 0.15);  // dark mode
  const Box field{20, 20, 300, 70};
  s.Frame(field, 2, 0.5, 0.25);
  s.Text("light text", 34, 55, 26, 0.92);
  s.Text("next line", 34, 100, 26, 0.92);
  const auto page = Page::Analyse(s.Pixels(), 1);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->Lines().size(), 2u);
  const TextLine& line = page->Lines()[0];
  EXPECT_GT(line.ink, line.background);
  const LineImage drawn = page->Draw(0, 30);
  ASSERT_GT(drawn.width, 0);
  // The field's border and the next line lie inside the drawn area but are
  // left white; the letters are dark.
  int dark = 0, dark_outside = 0;
  for (int y = 0; y < drawn.height; ++y) {
    for (int x = 0; x < drawn.width; ++x) {
      const bool is_dark = drawn.grey[static_cast<std::size_t>(y * drawn.width + x)] < 128;
      dark += is_dark;
      dark_outside += is_dark && !Holds(line.box, drawn.left + x, drawn.top + y);
    }
  }
  EXPECT_GT(dark, 100);
  EXPECT_EQ(dark_outside, 0);
}

// What the layout makes of words, rules, underlines and frames at one and at
// two pixels per point: the same things drawn at both scales. A point is
// one pixel at scale 1 and two at scale 2.
struct Scale {
  int px;  // pixels per point
  int operator()(double points) const { return static_cast<int>(std::lround(points * px)); }
};
constexpr Scale kScales[] = {{1}, {2}};
constexpr const char* kFaces[] = {"DejaVuSans", "DejaVuSerif", "DejaVuSans-Bold"};

// A menu bar `width` points wide: titles from x = titles_at and status
// items from x = status_at, each 16 points after the one before, in type
// `points` high. Each is a line of its own, whole.
void ExpectMenuBarItemsApart(const Scale& pt, int width, int titles_at, int status_at, int points,
                             std::string_view face) {
  Screen s(pt(width), pt(40), 0.98);
  s.Fill({0, 0, pt(width), pt(24)}, 0.925);
  const int size = pt(points);
  auto items = SideBySide(s, {"File", "Edit", "View", "History", "Window", "Help"}, pt(titles_at), pt(16), size, face);
  for (auto& status : SideBySide(s, {"26%", "Fri 8:58"}, pt(status_at), pt(16), size, face)) {
    items.push_back(std::move(status));
  }
  for (const auto& [item, at] : items) s.Text(item, at, pt(17), size, 0.08, face);
  const auto page = Page::Analyse(s.Pixels(), 1);
  ASSERT_TRUE(page);
  for (const auto& [item, at] : items) ExpectWholeLine(*page, s, item, at, pt(17), size, face);
}

TEST(PageLines, TitlesAnEmApartInLargeTypePartThoughTheSidesOfTheirLettersBringSomeCloser) {
  // Menu bars another renderer drew at one pixel per point (testdata, the
  // bar's blank middle cut out): titles and status items 16 points apart
  // in 17-point JetBrains Mono and Comfortaa. As their letters' sides fall
  // they stand 16 to 19 pixels apart, some below the item limit, and the
  // monospaced time's word space is 13: every item is a line of its own,
  // and the times stay whole.
  const std::vector<std::pair<std::string, std::vector<InkSpan>>> bars = {
      {"menus-jetbrainsmono-17-1x.pgm",
       {{"Notes", 40, 91}, {"File", 107, 148}, {"Edit", 164, 205}, {"Format", 221, 282}, {"View", 298, 339},
        {"Window", 355, 416}, {"Help", 432, 473}, {"100%", 553, 594}, {"Tue 9:05", 609, 691}}},
      {"menus-comfortaa-17-1x.pgm",
       {{"Mail", 40, 78}, {"File", 94, 124}, {"Edit", 141, 177}, {"View", 192, 232}, {"Mailbox", 248, 318},
        {"Message", 334, 413}, {"Format", 429, 494}, {"Window", 509, 578}, {"Help", 593, 635}, {"Mail", 715, 753},
        {"Wed 10:47 AM", 769, 884}}},
  };
  for (const auto& [name, items] : bars) {
    SCOPED_TRACE(name);
    const FixturePage bar = LayOutFixture(name);
    ASSERT_TRUE(bar.page);
    for (const InkSpan& item : items) ExpectLineOver(*bar.page, item, 12);
  }
}

// Draws the phrases of `row` side by side `gap` points apart on a baseline
// 30 points down, "Four Low" alone on its row below them, and "next above"
// lower still (in a field where `field`), and expects each a whole line.
void ExpectPhrasesWhole(const Scale& pt, int width, const std::vector<std::string>& row, int gap, bool field,
                        int points, std::string_view face) {
  Screen s(pt(width), pt(field ? 110 : 90), 0.98);
  const int size = pt(points);
  const auto items = SideBySide(s, row, pt(20), pt(gap), size, face);
  for (const auto& [item, at] : items) s.Text(item, at, pt(30), size, 0.15, face);
  s.Text("Four Low", pt(20), pt(60), size, 0.15, face);
  if (field) s.Frame({pt(16), pt(74), pt(200), pt(100)}, 1, 0.6);
  const int next_at = pt(field ? 22 : 20), next_baseline = pt(field ? 92 : 84);
  s.Text("next above", next_at, next_baseline, size, 0.15, face);
  const auto page = Page::Analyse(s.Pixels(), 1);
  ASSERT_TRUE(page);
  for (const auto& [item, at] : items) ExpectWholeLine(*page, s, item, at, pt(30), size, face);
  ExpectWholeLine(*page, s, "Four Low", pt(20), pt(60), size, face);
  ExpectWholeLine(*page, s, "next above", next_at, next_baseline, size, face);
}
constexpr const char* kLibertine = "/usr/share/fonts/opentype/linux-libertine/LinLibertine_R.otf";
constexpr const char* kBiolinum = "/usr/share/fonts/opentype/linux-libertine/LinBiolinum_R.otf";

// A table's cells, rows[k][c] drawn `inset` after the rule at columns[c]
// points on baselines[k]: each a whole line of its own.
void ExpectWholeCells(const Page& page, Screen& s, const std::vector<std::vector<std::string>>& rows,
                      const std::vector<double>& columns, double inset, const std::vector<int>& baselines,
                      const Scale& pt, int size, std::string_view face) {
  for (std::size_t k = 0; k < rows.size(); ++k) {
    for (std::size_t c = 0; c < rows[k].size(); ++c) {
      ExpectWholeLine(page, s, rows[k][c], pt(columns[c] + inset), baselines[k], size, face);
    }
  }
}

// Draws each cell's text at columns[c] + inset points on its row's
// baseline.
void DrawCells(Screen& s, const std::vector<std::vector<std::string>>& rows, const std::vector<double>& columns,
               double inset, const std::vector<int>& baselines, const Scale& pt, int size, double grey,
               std::string_view face) {
  for (std::size_t k = 0; k < rows.size(); ++k) {
    for (std::size_t c = 0; c < rows[k].size(); ++c) {
      s.Text(rows[k][c], pt(columns[c] + inset), baselines[k], size, grey, face);
    }
  }
}

// Whether any pixel of box b is of kind k.
bool AnyOf(const Page& page, const Box& b, Kind k) {
  for (int y = b.top; y < b.bottom; ++y) {
    for (int x = b.left; x < b.right; ++x) {
      if (page.KindAt(x, y) == k) return true;
    }
  }
  return false;
}

TEST(PageKinds, LongWordsAreTextAndBarsAreRulesAtEitherScale) {
  // Words whose letters stand close: at one pixel per point the drawn mask
  // of each is one solid bar, six and more times as long as thick.
  const std::vector<std::string> words = {"Newsletters", "Documentation", "Bookmarks", "Environment", "Millennium",
                                          "summer", "minimum", "maximum", "Illustrations", "Scrollbars",
                                          "commission", "immersion"};
  for (const Scale& pt : kScales) {
    for (const char* face : kFaces) {
      for (double size : {11.0, 13.0}) {
        SCOPED_TRACE(std::string(face) + " " + std::to_string(size) + " pt at " + std::to_string(pt.px) + "x");
        Screen s(pt(760), pt(200));
        std::vector<Box> boxes;
        for (std::size_t i = 0; i < words.size(); ++i) {
          const int x = pt(20 + 180 * static_cast<double>(i % 4)), base = pt(30 + 30 * static_cast<double>(i / 4));
          s.Text(words[i], x, base, pt(size), 0.15, face);
          boxes.push_back({x, base - pt(size), x + s.TextWidth(words[i], pt(size), face), base + pt(size * 0.3)});
        }
        // A rule a point thick and a bar three points thick, both long.
        s.Fill({pt(20), pt(130), pt(700), pt(131)}, 0.6);
        s.Fill({pt(20), pt(160), pt(300), pt(163)}, 0.3);
        const auto page = Page::Analyse(s.Pixels(), 2);
        ASSERT_TRUE(page);
        for (std::size_t i = 0; i < words.size(); ++i) {
          const Box& b = boxes[i];
          EXPECT_FALSE(AnyOf(*page, b, Kind::kRule)) << words[i];
          EXPECT_FALSE(AnyOf(*page, b, Kind::kFrame)) << words[i];
          const auto lines = LinesHolding(*page, (b.left + b.right) / 2, (b.top + b.bottom) / 2);
          ASSERT_EQ(lines.size(), 1u) << words[i];
          EXPECT_GE(lines[0]->box.left, b.left - 3) << words[i];
          EXPECT_LE(lines[0]->box.right, b.right + 3) << words[i];
        }
        EXPECT_EQ(page->KindAt(pt(300), pt(130)), Kind::kRule);
        EXPECT_EQ(page->KindAt(pt(150), pt(160)), Kind::kRule);  // its edge (its middle is flat)
      }
    }
  }
}

TEST(PageKinds, UnderlinesArePartedFromTheLettersTheyUnderline) {
  // Links with an underline under the baseline (the feet of their p, g and
  // y reach through it), a point thick, or falling between two rows of
  // pixels at half strength each.
  const std::vector<std::string> links = {"Privacy Policy", "Forgot password", "Terms of Service", "View in browser"};
  for (const Scale& pt : kScales) {
    for (const bool faint : {false, true}) {
      SCOPED_TRACE(std::to_string(pt.px) + "x" + (faint ? ", faint" : ""));
      Screen s(pt(700), pt(140));
      std::vector<Box> underlines;
      for (std::size_t i = 0; i < links.size(); ++i) {
        const int x = pt(20 + 170 * static_cast<double>(i)), base = pt(40);
        const int w = s.TextWidth(links[i], pt(13), kFaces[i % 3]);
        s.Text(links[i], x, base, pt(13), 0.2, kFaces[i % 3]);
        const int top = base + pt(1.5);
        // At one pixel per point, a faint underline falls between two rows.
        const int rows = faint && pt.px == 1 ? 2 : pt.px;
        s.Fill({x, top, x + w, top + rows}, faint ? 0.6 : 0.2);
        underlines.push_back({x, top, x + w, top + rows});
      }
      const auto page = Page::Analyse(s.Pixels(), 2);
      ASSERT_TRUE(page);
      ASSERT_EQ(page->Lines().size(), links.size());
      for (std::size_t i = 0; i < links.size(); ++i) {
        const Box& u = underlines[i];
        // Under the space between the first two words: rule, in no line.
        const int gap = u.left + s.TextWidth(links[i].substr(0, links[i].find(' ')), pt(13), kFaces[i % 3]) + pt(2);
        EXPECT_EQ(page->KindAt(gap, u.top), Kind::kRule) << links[i];
        const TextLine& line = page->Lines()[i];
        EXPECT_LE(line.box.left, u.left + pt(2)) << links[i];
        EXPECT_GE(line.box.right, u.right - pt(2)) << links[i];
        // Drawn alone, the line leaves the underline out.
        const LineImage drawn = page->Draw(i, 6);
        for (int y = u.top; y < u.bottom; ++y) {
          const std::size_t at = static_cast<std::size_t>((y - drawn.top) * drawn.width + gap - drawn.left);
          EXPECT_GT(drawn.grey[at], 200) << links[i] << " row " << y;
        }
      }
    }
  }
}

TEST(PageKinds, LinksSideBySideStandApartThoughTheRowsAroundRunAcrossTheirGap) {
  // A grid of items, its middle row two links each with its own underline,
  // 26 pt apart; the items above and below run across the gap between them,
  // as the words of a paragraph's lines run across its wide spaces. A
  // phrase with one underline under it, its word spaces as wide, stays one.
  const std::vector<std::string> faces = {"/usr/share/fonts/truetype/gentiumplus/GentiumPlus-Regular.ttf", "DejaVuSans",
                                          "DejaVuSerif"};
  for (const Scale& pt : kScales) {
    for (const std::string& face : faces) {
      SCOPED_TRACE(std::to_string(pt.px) + "x " + face);
      Screen s(pt(520), pt(150));
      const int size = pt(13);
      const auto underlined = [&](const std::string& text, int x, int base) {
        s.Text(text, x, base, size, 0.25, face);
        s.Fill({x, base + pt(1.5), x + s.TextWidth(text, size, face), base + pt(1.5) + pt.px}, 0.25);
      };
      const std::string first = "Download the app", second = "Forgot password";
      const int x0 = pt(40), x1 = x0 + s.TextWidth(first, size, face) + pt(26);
      const int across = x1 - pt(40);  // the items above and below start over the first link's end
      s.Text("Volume", pt(20), pt(30), size, 0.2, face);
      s.Text("Brightness", across, pt(30), size, 0.2, face);
      underlined(first, x0, pt(54));
      underlined(second, x1, pt(54));
      s.Text("Status", pt(20), pt(78), size, 0.2, face);
      s.Text("Schedule", across, pt(78), size, 0.2, face);
      underlined("Read the whole story", pt(40), pt(120));
      const auto page = Page::Analyse(s.Pixels(), 2);
      ASSERT_TRUE(page);
      ExpectWholeLine(*page, s, first, x0, pt(54), size, face);
      ExpectWholeLine(*page, s, second, x1, pt(54), size, face);
      ExpectWholeLine(*page, s, "Read the whole story", pt(40), pt(120), size, face);
    }
  }
}

TEST(PageKinds, LinksTwoEmsApartStayApartThoughAnItemBelowReachesIntoTheirGap) {
  // A row of links in colour, no underline, two ems apart; under them a
  // row of spread items, one of which runs from under the first link most
  // of the way across the gap, ending a few points before the second: no
  // line of a paragraph runs across the gap, and the links stand apart.
  for (const Scale& pt : kScales) {
    for (const char* face : {"DejaVuSans", "/usr/share/fonts/opentype/cantarell/Cantarell-Regular.otf"}) {
      SCOPED_TRACE(std::to_string(pt.px) + "x " + face);
      Screen s(pt(520), pt(110));
      const int size = pt(12);
      const std::string first = "Privacy Policy", second = "Manage your account";
      const int x0 = pt(40), x1 = x0 + s.TextWidth(first, size, face) + pt(24);
      s.Text(first, x0, pt(40), size, 0.35, face);
      s.Text(second, x1, pt(40), size, 0.35, face);
      const std::string item = "Community";
      s.Text("Maintenance", pt(20), pt(68), size, 0.2, face);
      s.Text(item, x1 - pt(5) - s.TextWidth(item, size, face), pt(68), size, 0.2, face);
      s.Text("maximum", x1 + pt(40), pt(68), size, 0.2, face);
      const auto page = Page::Analyse(s.Pixels(), 1);
      ASSERT_TRUE(page);
      ExpectWholeLine(*page, s, first, x0, pt(40), size, face);
      ExpectWholeLine(*page, s, second, x1, pt(40), size, face);
    }
  }
}

TEST(PageKinds, AHeadingRunIntoOnePartAroundItsRoundLettersCounterIsText) {
  // A heading in a geometric bold face, light on a dark page, twice the
  // height of the page's letters: its letters run into one part, and the
  // ground showing through the counter of its o, a ring, is a part of its
  // own that the word surrounds, as a thick border surrounds its label.
  // The heading is a line of text, the counter in it.
  constexpr const char* kGothicDemi = "/usr/share/fonts/opentype/urw-base35/URWGothic-Demi.otf";
  for (const std::string heading : {"Soft", "Good Work"}) {
    SCOPED_TRACE(heading);
    Screen s(640, 240, 0.11);
    s.Text(heading, 60, 70, 44, 0.9, kGothicDemi);
    for (int k = 0; k < 4; ++k) s.Text("wind across the quiet town below", 60, 120 + 26 * k, 22, 0.8, kGothicDemi);
    const auto page = Page::Analyse(s.Pixels(), 1);
    ASSERT_TRUE(page);
    const int width = s.TextWidth(heading, 44, kGothicDemi);
    const std::vector<const TextLine*> lines = LinesHolding(*page, 60 + width / 2, 58);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_LE(lines[0]->box.left, 62);
    EXPECT_GE(lines[0]->box.right, 58 + width);
  }
}

TEST(PageKinds, LinksUnderAParagraphStandApartThoughItsLastLineRunsAcrossTheirGap) {
  // A paragraph, its lines 14 points apart, and 22 points under it a row of
  // links two ems apart: the paragraph's short last line runs across the
  // gap between the first two, from where the row begins, as the line
  // beside in a paragraph would; but it stands farther from the links, by
  // more than a half, than from the line above it, and the links stand
  // apart.
  const std::vector<std::string> links = {"Forgot password", "Manage your account", "Download the app"};
  for (const Scale& pt : kScales) {
    for (const char* face : {kLibertine, "DejaVuSerif"}) {
      SCOPED_TRACE(std::to_string(pt.px) + "x " + face);
      Screen s(pt(640), pt(110), 0.95);
      const int size = pt(12);
      s.Text("mill city narrow fresh coast near never wood warm daughter west ginger world clear", pt(20), pt(30), size,
             0.15, face);
      s.Text("board shadow always board cross cause yellow snow", pt(20), pt(44), size, 0.15, face);
      std::vector<int> lefts;
      int x = pt(20);
      for (const std::string& link : links) {
        s.Text(link, x, pt(66), size, 0.3, face);
        lefts.push_back(x);
        x += s.TextWidth(link, size, face) + pt(24);
      }
      ASSERT_GT(pt(20) + s.TextWidth("board shadow always board cross cause yellow snow", size, face), lefts[1] + pt(5));
      const auto page = Page::Analyse(s.Pixels(), 1);
      ASSERT_TRUE(page);
      for (std::size_t k = 0; k < links.size(); ++k) ExpectWholeLine(*page, s, links[k], lefts[k], pt(66), size, face);
    }
  }
}

TEST(PageKinds, LinksApartStayApartThoughAFieldBelowRunsAcrossTheirGap) {
  // A row of links in colour, no underline, 27 points apart; under them a
  // label and a field's value that begins under the first link's middle
  // and runs past the second's start: it crosses the gap as a paragraph's
  // next line would, but begins after the first link does, as no line of
  // the links' paragraph would, and the links stand apart.
  for (const Scale& pt : kScales) {
    for (const char* face : {kLibertine, "DejaVuSans"}) {
      SCOPED_TRACE(std::to_string(pt.px) + "x " + face);
      Screen s(pt(560), pt(110), 0.13);
      const int size = pt(14);
      const std::string first = "Manage your account", second = "Open in new window";
      const int x0 = pt(40), x1 = x0 + s.TextWidth(first, size, face) + pt(27);
      s.Text(first, x0, pt(40), size, 0.75, face);
      s.Text(second, x1, pt(40), size, 0.75, face);
      s.Text("Name", pt(32), pt(73), size, 0.85, face);
      s.Text("Password travel", x0 + s.TextWidth(first, size, face) / 2, pt(73), size, 0.85, face);
      const auto page = Page::Analyse(s.Pixels(), 1);
      ASSERT_TRUE(page);
      ExpectWholeLine(*page, s, first, x0, pt(40), size, face);
      ExpectWholeLine(*page, s, second, x1, pt(40), size, face);
    }
  }
  // Links 19 points apart in 10-point type, a row of words 23 points above
  // them: one begins before the first link, another runs across the gap
  // from under the first link's end. Neither is the line beside the links
  // in a paragraph, which would both begin by the first link and cross.
  for (const Scale& pt : kScales) {
    SCOPED_TRACE(std::to_string(pt.px) + "x, DejaVu Serif 10");
    Screen s(pt(420), pt(80), 0.99);
    const int size = pt(10);
    const std::string first = "Forgot password", second = "Download the app";
    const int x0 = pt(95), x1 = x0 + s.TextWidth(first, size, "DejaVuSerif") + pt(19);
    s.Text("See pricing", pt(17), pt(50), size, 0.3, "DejaVuSerif");
    s.Text(first, x0, pt(50), size, 0.3, "DejaVuSerif");
    s.Text(second, x1, pt(50), size, 0.3, "DejaVuSerif");
    s.Text("Accessibility", pt(36), pt(27), size, 0.15, "DejaVuSerif");
    s.Text("Mississippi", x1 - pt(40), pt(27), size, 0.15, "DejaVuSerif");
    s.Text("Calculations", x1 + pt(68), pt(27), size, 0.15, "DejaVuSerif");
    const auto page = Page::Analyse(s.Pixels(), 1);
    ASSERT_TRUE(page);
    ExpectWholeLine(*page, s, first, x0, pt(50), size, "DejaVuSerif");
    ExpectWholeLine(*page, s, second, x1, pt(50), size, "DejaVuSerif");
  }
}

TEST(PageLines, AHeadingOfCapitalsSpacedWideKeepsItsRoundFirstLetter) {
  // Headings of 11-point capitals with letter spacing, beginning with a D
  // or an O, above body text (the page's letter height is a small
  // letter's): the round first capital, its counter large, stands as far
  // from the next as the heading's letters stand apart, and is a letter of
  // it, no icon before it.
  const std::vector<std::string> headings = {"DIRECT MESSAGES", "DETAILS", "OVERVIEW"};
  for (const Scale& pt : kScales) {
    for (const char* face : {kBiolinum, "DejaVuSans"}) {
      for (const double tracking : {0.6, 1.0}) {
        SCOPED_TRACE(std::to_string(pt.px) + "x " + face + ", letters " + std::to_string(tracking) + " pt apart");
        Screen s(pt(320), pt(140), 0.97);
        const int size = pt(11);
        const auto baseline = [&](std::size_t k) { return pt(30) + static_cast<int>(k) * pt(28); };
        for (std::size_t k = 0; k < headings.size(); ++k) {
          int x = pt(20);
          for (const char c : headings[k]) {
            const std::string letter(1, c);
            s.Text(letter, x, baseline(k), size, 0.3, face);
            x += s.TextWidth(letter, size, face) + pt(tracking);
          }
        }
        s.Text("and so the evening came down over the town", pt(20), pt(112), pt(13), 0.2, face);
        s.Text("where the boats lay still until the morning", pt(20), pt(130), pt(13), 0.2, face);
        const auto page = Page::Analyse(s.Pixels(), 1);
        ASSERT_TRUE(page);
        for (std::size_t k = 0; k < headings.size(); ++k) {
          const std::vector<const TextLine*> lines = LinesHolding(*page, pt(20) + size / 3, baseline(k) - size / 4);
          ASSERT_EQ(lines.size(), 1u) << headings[k];
          EXPECT_EQ(lines[0]->apart, Apart::kText) << headings[k];
          EXPECT_GT(lines[0]->box.right, pt(20) + 3 * size) << headings[k] << ": its first letter parted from the rest";
        }
      }
    }
  }
}

TEST(PageLines, TheHeavyRoundLettersOfALargeBoldHeadingAreLetters) {
  // Headings in large bold type above a paragraph of small body text (the
  // page's letter height is its small letters'), the thick sides of an o
  // (DejaVu Serif Bold) flat in their middles at two pixels per point: the
  // o holds its ink's grey inside, as the edge of a fill does, but it is a
  // letter of its heading, no fill.
  const std::vector<std::string> headings = {"Alone", "Month Little Tomorrow", "Colour of Cocoa"};
  for (const Scale& pt : kScales) {
    for (const double points : {22.0, 25.0}) {
      SCOPED_TRACE(std::to_string(pt.px) + "x, " + std::to_string(points) + " pt");
      Screen s(pt(420), pt(270), 0.99);
      const int size = pt(points);
      const auto baseline = [&](std::size_t k) { return pt(36) + static_cast<int>(k) * pt(40); };
      for (std::size_t k = 0; k < headings.size(); ++k) {
        s.Text(headings[k], pt(20), baseline(k), size, 0.12, "DejaVuSerif-Bold");
      }
      const std::vector<std::string> body = {
          "and so the evening came down over the town", "where the boats lay still until the morning",
          "when the wind rose over the water and the men", "went down to the harbour to look at the sea",
          "under a sky that was grey and low and heavy"};
      for (std::size_t k = 0; k < body.size(); ++k) {
        s.Text(body[k], pt(20), pt(160) + static_cast<int>(k) * pt(18), pt(11), 0.2, "DejaVuSerif");
      }
      const auto page = Page::Analyse(s.Pixels(), 1);
      ASSERT_TRUE(page);
      for (std::size_t k = 0; k < headings.size(); ++k) {
        ExpectWholeLine(*page, s, headings[k], pt(20), baseline(k), size, "DejaVuSerif-Bold");
      }
    }
  }
}

TEST(PageKinds, ACapsuleItsLabelAlmostFillsIsAButtonWithItsLabelInside) {
  // Capsule buttons in a soft grey outline, over a flat fill, a gradient
  // between the round ends, or one that darkens the whole inside from top
  // to bottom, their labels filling most of them (ten points either side,
  // the feet of g, p and y near the outline): each label is a line of its
  // own, and each capsule's outline a frame. Beside them a large bold
  // heading, whose letters' counters hold the inner edges of their thick
  // strokes, stays one line of letters.
  const std::vector<std::string> labels = {"Sign Out", "Show Details", "Log In", "Reply All"};
  enum class Fill { kFlat, kGradient, kWholeGradient };
  for (const Scale& pt : kScales) {
    for (const Fill fill : {Fill::kFlat, Fill::kGradient, Fill::kWholeGradient}) {
      const bool gradient = fill == Fill::kGradient;
      SCOPED_TRACE(std::to_string(pt.px) + "x, fill " + std::to_string(static_cast<int>(fill)));
      Screen s(pt(400), pt(100));
      const int size = pt(12);
      const std::string heading = "Office Wi-Fi Settings";
      s.Text(heading, pt(20), pt(85), pt(26), 0.12, kFaces[2]);
      std::vector<std::pair<Box, int>> buttons;  // the capsule, the label's left
      int x = pt(20);
      for (const std::string& label : labels) {
        const int w = s.TextWidth(label, size, kFaces[0]);
        const Box capsule{x, pt(20), x + w + pt(20), pt(41)};
        const int r = capsule.Height() / 2;
        s.Rounded(capsule, r, 0.72);
        const Box inside{capsule.left + pt.px, capsule.top + pt.px, capsule.right - pt.px, capsule.bottom - pt.px};
        s.Rounded(inside, r - pt.px, 0.98);
        if (gradient) s.Gradient({inside.left + r, inside.top, inside.right - r, inside.bottom}, 0.98, 0.93);
        if (fill == Fill::kWholeGradient) s.RoundedGradient(inside, r - pt.px, r - pt.px, 0.98, 0.9);
        s.Text(label, x + pt(10), pt(35), size, 0.15, kFaces[0]);
        buttons.push_back({capsule, x + pt(10)});
        x = capsule.right + pt(20);
      }
      const auto page = Page::Analyse(s.Pixels(), 2);
      ASSERT_TRUE(page);
      for (std::size_t i = 0; i < labels.size(); ++i) {
        ExpectWholeLine(*page, s, labels[i], buttons[i].second, pt(35), size, kFaces[0]);
        const Box& b = buttons[i].first;
        EXPECT_EQ(page->KindAt((b.left + b.right) / 2, b.top), Kind::kFrame) << labels[i];
      }
      ExpectWholeLine(*page, s, heading, pt(20), pt(85), pt(26), kFaces[2]);
    }
  }
}

TEST(PageKinds, OutlinesAreFramesWhateverTheirSizeAgainstTheLetters) {
  // Buttons, a field, a check box and tabs sharing their borders, all a
  // point thick, at both scales; the words of one button reach its border
  // with the foot of their p and y (as they do at one pixel per point).
  for (const Scale& pt : kScales) {
    SCOPED_TRACE(std::to_string(pt.px) + "x");
    Screen s(pt(620), pt(120));
    const std::vector<Box> buttons = {{pt(20), pt(20), pt(100), pt(44)}, {pt(110), pt(20), pt(200), pt(44)},
                                      {pt(210), pt(20), pt(300), pt(42)}};
    for (const Box& b : buttons) s.Frame(b, pt.px, 0.55, 0.98);
    s.Text("Open", buttons[0].left + pt(20), buttons[0].top + pt(17), pt(13));
    s.Text("Save", buttons[1].left + pt(24), buttons[1].top + pt(17), pt(13));
    s.Text("Reply", buttons[2].left + pt(22), buttons[2].bottom - pt(4), pt(13));  // its p and y touch
    const Box check{pt(320), pt(26), pt(334), pt(40)};
    s.Frame(check, pt.px, 0.45, 1);
    s.Text("Remember me", pt(340), pt(38), pt(13));
    // Tabs: one strip, parted by rules, the first filled as chosen.
    const Box strip{pt(20), pt(70), pt(320), pt(94)};
    s.Frame(strip, pt.px, 0.55, 0.9);
    s.Fill({pt(20) + pt.px, pt(70) + pt.px, pt(120) - pt.px, pt(94) - pt.px}, 1);
    for (int i = 1; i < 3; ++i) s.Fill({strip.left + pt(100 * i), strip.top, strip.left + pt(100 * i) + pt.px, strip.bottom}, 0.55);
    const std::vector<std::string> tabs = {"Layout", "Paper", "Color"};
    for (int i = 0; i < 3; ++i) s.Text(tabs[static_cast<std::size_t>(i)], strip.left + pt(100 * i + 30), pt(87), pt(13));
    const auto page = Page::Analyse(s.Pixels(), 2);
    ASSERT_TRUE(page);
    for (const Box& b : buttons) {
      EXPECT_EQ(page->KindAt(b.left, (b.top + b.bottom) / 2), Kind::kFrame) << b.left;
      EXPECT_EQ(page->KindAt((b.left + b.right) / 2, b.top), Kind::kFrame) << b.left;
      EXPECT_EQ(LinesHolding(*page, (b.left + b.right) / 2, (b.top + b.bottom) / 2).size(), 1u) << b.left;
      int rectangles = 0;
      for (const Rectangle& r : page->Rectangles()) rectangles += std::abs(r.box.left - b.left) <= 1 && std::abs(r.box.right - b.right) <= 1;
      EXPECT_EQ(rectangles, 1) << b.left;
    }
    EXPECT_EQ(page->KindAt(check.left, pt(33)), Kind::kFrame);
    EXPECT_TRUE(LinesHolding(*page, pt(327), pt(33)).empty());
    for (int i = 0; i < 3; ++i) {
      const int middle = strip.left + pt(100 * i + 50);
      ASSERT_EQ(LinesHolding(*page, middle, pt(82)).size(), 1u) << tabs[static_cast<std::size_t>(i)];
      const Box& line = LinesHolding(*page, middle, pt(82))[0]->box;
      EXPECT_GT(line.left, strip.left + pt(100 * i)) << tabs[static_cast<std::size_t>(i)];
      EXPECT_LT(line.right, strip.left + pt(100 * i + 100)) << tabs[static_cast<std::size_t>(i)];
    }
    EXPECT_EQ(page->KindAt(strip.left + pt(100), pt(82)), Kind::kFrame);
  }
}

TEST(PageKinds, TheLetterHeightIsMeasuredOnLettersAtEitherScale) {
  // The same text at two scales: about the height of an x, twice as many
  // pixels at two pixels per point, whatever stands around it.
  int heights[2] = {};
  for (const Scale& pt : kScales) {
    Screen s(pt(700), pt(140));
    s.Text("Copper walnut stone basket summer ginger", pt(20), pt(30), pt(13));
    s.Text("The survey of the harbour began in March", pt(20), pt(60), pt(13));
    s.Frame({pt(20), pt(80), pt(120), pt(104)}, pt.px, 0.5, 0.95);
    s.Text("Apply", pt(40), pt(97), pt(13));
    s.Fill({pt(20), pt(120), pt(680), pt(121)}, 0.6);
    const auto page = Page::Analyse(s.Pixels(), 1);
    ASSERT_TRUE(page);
    heights[pt.px - 1] = page->LetterHeight();
    EXPECT_NEAR(page->LetterHeight(), 0.5 * pt(13), 0.1 * pt(13) + 1) << pt.px << "x";
  }
  EXPECT_NEAR(static_cast<double>(heights[1]) / heights[0], 2, 0.35);
}

// The x-height of DejaVu Sans: 0.545 of the size.
double XHeight(int size) { return 0.545 * size; }

TEST(PageKinds, ASelectionRunningOffThePictureLeavesEveryLetterInItsWord) {
  // A list row selected from the picture's left edge and words with i, l
  // and t below it: the selection's long edges, open on the picture's
  // side, are no letters and leave the letter height as it is.
  for (const Scale& pt : kScales) {
    SCOPED_TRACE(std::to_string(pt.px) + "x");
    Screen s(pt(1440), pt(900), 0.98);
    const int size = pt(15);
    s.Fill({0, pt(50), pt(500), pt(81)}, 0.364);
    s.Text("Details Invitations", pt(30), pt(70), size, 1.0);
    const std::vector<std::string> words = {"Display list", "Find", "Terminal", "Apply all"};
    for (std::size_t i = 0; i < words.size(); ++i) s.Text(words[i], pt(30), pt(109 + 30 * i), size, 0.098);
    const auto page = Page::Analyse(s.Pixels(), 2);
    ASSERT_TRUE(page);
    EXPECT_GE(page->LetterHeight(), 0.7 * XHeight(size));
    EXPECT_LE(page->LetterHeight(), 1.4 * XHeight(size));
    ExpectWholeLine(*page, s, "Details Invitations", pt(30), pt(70), size);
    for (std::size_t i = 0; i < words.size(); ++i) {
      const int baseline = pt(109 + 30 * i);
      ExpectWholeLine(*page, s, words[i], pt(30), baseline, size);
      const Box letters{pt(30), baseline - size, pt(30) + s.TextWidth(words[i], size), baseline + size / 4};
      EXPECT_FALSE(AnyOf(*page, letters, Kind::kRule)) << words[i];
      EXPECT_FALSE(AnyOf(*page, letters, Kind::kFrame)) << words[i];
    }
    EXPECT_EQ(page->KindAt(pt(300), pt(50)), Kind::kFrame);
    EXPECT_EQ(page->KindAt(pt(300), pt(81) - 1), Kind::kFrame);
  }
}

TEST(PageKinds, FillsCutByThePicturesEdgesAreFramesAtEitherScale) {
  // A header bar off the top, a selection off the left edge, a panel off
  // the right and bottom edges (a faint one, 13 grey levels off the
  // window), each with words on it and words beside it.
  for (const Scale& pt : kScales) {
    SCOPED_TRACE(std::to_string(pt.px) + "x");
    Screen s(pt(700), pt(400), 0.98);
    const int size = pt(13);
    s.Fill({0, 0, pt(700), pt(36)}, 0.85);
    s.Text("Harbour Survey", pt(16), pt(23), size, 0.1);
    s.Fill({0, pt(60), pt(220), pt(84)}, 0.36);
    s.Text("Little still", pt(20), pt(76), size, 1.0);
    s.Text("Display list", pt(20), pt(110), size, 0.1);
    s.Text("Terminal tools", pt(240), pt(76), size, 0.1);
    s.Fill({pt(480), pt(50), pt(700), pt(400)}, 0.93);
    s.Text("Filled list", pt(500), pt(76), size, 0.1);
    s.Text("Install it all", pt(500), pt(110), size, 0.1);
    const auto page = Page::Analyse(s.Pixels(), 2);
    ASSERT_TRUE(page);
    EXPECT_GE(page->LetterHeight(), 0.7 * XHeight(size));
    EXPECT_LE(page->LetterHeight(), 1.4 * XHeight(size));
    ExpectWholeLine(*page, s, "Harbour Survey", pt(16), pt(23), size);
    ExpectWholeLine(*page, s, "Little still", pt(20), pt(76), size);
    ExpectWholeLine(*page, s, "Display list", pt(20), pt(110), size);
    ExpectWholeLine(*page, s, "Terminal tools", pt(240), pt(76), size);
    ExpectWholeLine(*page, s, "Filled list", pt(500), pt(76), size);
    ExpectWholeLine(*page, s, "Install it all", pt(500), pt(110), size);
    // The edges of the selection and the panel are frames; the header's
    // one edge is a rule.
    EXPECT_EQ(page->KindAt(pt(100), pt(60)), Kind::kFrame);
    EXPECT_EQ(page->KindAt(pt(220), pt(72)), Kind::kFrame);
    EXPECT_EQ(page->KindAt(pt(480), pt(200)), Kind::kFrame);
    EXPECT_EQ(page->KindAt(pt(600), pt(50)), Kind::kFrame);
    EXPECT_EQ(page->KindAt(pt(300), pt(36)), Kind::kRule);
    // Rectangles lie wholly on the picture.
    for (const Rectangle& r : page->Rectangles()) {
      EXPECT_TRUE(r.box.left > 0 && r.box.top > 0 && r.box.right < pt(700) && r.box.bottom < pt(400)) << r.box.left;
    }
  }
}

TEST(PageRectangles, FaintFillsAreRectanglesThatPartTheirLabels) {
  // Buttons filled only 4, 14 or 24 grey levels off the window, six points
  // apart, square or rounded, light and dark: each is a rectangle and its
  // label a line of its own. Shading beside them changes as much, but
  // gradually: it stays flat.
  const std::vector<std::string> labels = {"Milestones", "Reply", "Battery", "Comments", "Settings"};
  for (const Scale& pt : kScales) {
    for (const double window : {0.98, 0.12}) {
      for (const int levels : {4, 14, 24}) {
        SCOPED_TRACE(std::to_string(pt.px) + "x, window " + std::to_string(window) + ", " + std::to_string(levels) +
                     " levels off");
        const double sign = window > 0.5 ? -1 : 1, fill = window + sign * levels / 255.0, ink = window > 0.5 ? 0.12 : 0.9;
        Screen s(pt(620), pt(150), window);
        const int size = pt(12);
        // Shading down a bar and across one, 40 levels over 24 points.
        for (int y = 0; y < pt(24); ++y) s.Fill({0, pt(100) + y, pt(300), pt(100) + y + 1}, window + sign * 40.0 * y / pt(24) / 255);
        for (int x = 0; x < pt(24); ++x) s.Fill({pt(320) + x, pt(100), pt(320) + x + 1, pt(124)}, window + sign * 40.0 * x / pt(24) / 255);
        s.Text("Shaded toolbar", pt(20), pt(116), size, ink);
        std::vector<Box> buttons;
        int x = pt(20);
        for (std::size_t i = 0; i < labels.size(); ++i) {
          const int w = s.TextWidth(labels[i], size, "DejaVuSerif") + pt(20);
          const Box b{x, pt(30), x + w, pt(54)};
          if (i % 2 == 0) {
            s.Rounded(b, pt(5), fill);
          } else {
            s.Fill(b, fill);
          }
          s.Text(labels[i], x + pt(10), pt(46), size, ink, "DejaVuSerif");
          buttons.push_back(b);
          x += w + pt(6);
        }
        const auto page = Page::Analyse(s.Pixels(), 2);
        ASSERT_TRUE(page);
        for (std::size_t i = 0; i < labels.size(); ++i) {
          ExpectWholeLine(*page, s, labels[i], buttons[i].left + pt(10), pt(46), size, "DejaVuSerif");
          int found = 0;
          for (const Rectangle& r : page->Rectangles()) {
            found += std::abs(r.box.left - buttons[i].left) <= 1 && std::abs(r.box.right - buttons[i].right) <= 1 &&
                     std::abs(r.box.top - buttons[i].top) <= 1 && std::abs(r.box.bottom - buttons[i].bottom) <= 1;
          }
          EXPECT_EQ(found, 1) << labels[i];
        }
        EXPECT_EQ(page->Rectangles().size(), labels.size());
        ExpectWholeLine(*page, s, "Shaded toolbar", pt(20), pt(116), size);
        EXPECT_EQ(page->KindAt(pt(200), pt(112)), Kind::kFlat);
        EXPECT_EQ(page->KindAt(pt(332), pt(112)), Kind::kFlat);
      }
    }
  }
}

TEST(PageLines, IconsStandApartAndShortWordsStayInTheirLine) {
  for (const Scale& pt : kScales) {
    SCOPED_TRACE(std::to_string(pt.px) + "x");
    Screen s(pt(600), pt(120));
    // A ring before a sidebar label, eight points from it.
    for (int y : {20, 50}) {
      for (int r = pt(5); r > pt(5) - pt(1.2); --r) {  // a ring 1.2 points thick
        for (int a = 0; a < 720; ++a) {
          const double t = a * 3.14159265358979 / 360;
          s.Fill({pt(25) + static_cast<int>(std::lround(r * std::cos(t))), pt(y) + static_cast<int>(std::lround(r * std::sin(t))),
                  pt(25) + static_cast<int>(std::lround(r * std::cos(t))) + 1, pt(y) + static_cast<int>(std::lround(r * std::sin(t))) + 1},
                 0.2);
        }
      }
    }
    s.Text("Known garden", pt(38), pt(25), pt(13), 0.15, "DejaVuSerif");
    s.Text("Documents", pt(38), pt(55), pt(13));
    // A word of one letter between two in a face of wide spaces, and a
    // short word of touching letters.
    s.Text("Report a problem", pt(200), pt(25), pt(12), 0.15, "DejaVuSansMono");
    s.Text("Sign In", pt(200), pt(55), pt(12), 0.15, "DejaVuSansMono");
    // A heading of bold capitals whose O, a ring, stands between letters
    // that touch.
    s.Text("PHONE", pt(400), pt(100), pt(17), 0.1, "DejaVuSerif-Bold");
    const auto page = Page::Analyse(s.Pixels(), 1);
    ASSERT_TRUE(page);
    for (int y : {20, 50}) {
      const auto icon = LinesHolding(*page, pt(25), pt(y));
      ASSERT_EQ(icon.size(), 1u) << y;
      EXPECT_LT(icon[0]->box.right, pt(34)) << y;
      const auto label = LinesHolding(*page, pt(60), pt(y));
      ASSERT_EQ(label.size(), 1u) << y;
      EXPECT_GE(label[0]->box.left, pt(36)) << y;
    }
    for (const auto& [text, y] : {std::pair<std::string, int>{"Report a problem", 20}, {"Sign In", 50}}) {
      const auto line = LinesHolding(*page, pt(205), pt(y));
      ASSERT_EQ(line.size(), 1u) << text;
      EXPECT_GE(line[0]->box.right, pt(200) + s.TextWidth(text, pt(12), "DejaVuSansMono") - pt(2)) << text;
    }
    ExpectWholeLine(*page, s, "PHONE", pt(400), pt(100), pt(17), "DejaVuSerif-Bold");
  }
}

TEST(PageLines, ARoundLetterAloneBetweenTwoWordsAsFarFromEitherIsAWordButARingIconIsNot) {
  // Comfortaa 16 at two pixels per point, light on dark, as another
  // renderer drew it: its a is a ring with a stem, standing between Report
  // and problem a wide word space from either, as a ring icon would. It is
  // a word of the link's line. A ring icon in a button, as far from the
  // button's round corner before it as from its label, stands apart.
  const std::vector<std::tuple<std::string, InkSpan, int>> pictures = {
      {"problem-comfortaa-16-dark-2x.pgm", {"Report a problem", 13, 298}, 30},
      {"ring-button-2x.pgm", {"Below city", 81, 219}, 42},
  };
  for (const auto& [name, span, y] : pictures) {
    SCOPED_TRACE(name);
    const FixturePage picture = LayOutFixture(name);
    ASSERT_TRUE(picture.page);
    ExpectLineOver(*picture.page, span, y);
  }
}

TEST(PageLines, SolidIconsAndRoundRingsStandApartButLettersDoNot) {
  // A disc, a square and a round ring a word space before their labels (in
  // a monospaced face, whose space is wide), and a bold heading whose M
  // covers as much of its box as an icon.
  for (const Scale& pt : kScales) {
    SCOPED_TRACE(std::to_string(pt.px) + "x");
    Screen s(pt(500), pt(150));
    constexpr const char* kMono = "DejaVuSansMono";
    s.Disc(pt(26), pt(20), pt(5), 0.35);
    s.Fill({pt(21), pt(45), pt(31), pt(55)}, 0.3);
    s.Disc(pt(26), pt(80), pt(5), 0.3);
    s.Disc(pt(26), pt(80), pt(5) - std::max(1, pt(1.2)), 0.96);
    for (const auto& [text, y] : {std::pair<std::string, int>{"Through Catch", 25}, {"Across Thought", 55}, {"Wood", 85}}) {
      s.Text(text, pt(38), pt(y), pt(13), 0.15, kMono);
    }
    for (int dx = 0; dx < pt.px * 2; ++dx) s.Text("Might Any", pt(200) + dx, pt(40), pt(26), 0.1);
    const auto page = Page::Analyse(s.Pixels(), 1);
    ASSERT_TRUE(page);
    // The icons (a line of their own, or a shape) are no part of their
    // labels' lines.
    for (int y : {20, 50, 80}) {
      const auto label = LinesHolding(*page, pt(60), pt(y));
      ASSERT_EQ(label.size(), 1u) << y;
      EXPECT_GE(label[0]->box.left, pt(34)) << y;
    }
    // The M stays in its word. (The number is set apart as an icon would
    // be; the reading puts it back.)
    const auto heading = LinesHolding(*page, pt(240), pt(32));
    ASSERT_EQ(heading.size(), 1u);
    EXPECT_LE(heading[0]->box.left, pt(203));
  }
}

TEST(PageRectangles, OutlinedFilledAndRoundedButNotRoundOrOpenShapes) {
  Screen s(800, 300);
  const Box outlined{20, 20, 140, 66}, filled{180, 20, 300, 66}, rounded{340, 20, 480, 76}, box{520, 30, 548, 58};
  s.Frame(outlined, 2, 0.4);
  s.Fill(filled, 0.3);
  s.Rounded(rounded, 12, 0.35);
  s.Frame(box, 2, 0.4, 1);
  s.Disc(640, 60, 30, 0.3);  // round: no rectangle
  // An L made of two fills: no rectangle.
  s.Fill({20, 120, 200, 150}, 0.3);
  s.Fill({20, 150, 60, 260}, 0.3);
  // Open to the picture's edge: no rectangle.
  s.Frame({700, 150, 820, 250}, 2, 0.4);
  s.Text("Shapes and some words beside them", 300, 200);
  const auto page = Page::Analyse(s.Pixels(), 1);
  ASSERT_TRUE(page);
  std::vector<Box> found;
  for (const Rectangle& r : page->Rectangles()) {
    if (r.box.Width() >= 20 && r.box.Height() >= 20) found.push_back(r.box);
  }
  const auto near = [](const Box& a, const Box& b) {
    return std::abs(a.left - b.left) <= 1 && std::abs(a.top - b.top) <= 1 && std::abs(a.right - b.right) <= 1 &&
           std::abs(a.bottom - b.bottom) <= 1;
  };
  for (const Box& want : {outlined, filled, rounded, box}) {
    int n = 0;
    for (const Box& b : found) n += near(b, want);
    EXPECT_EQ(n, 1) << "rectangle at " << want.left << "," << want.top;
  }
  EXPECT_EQ(found.size(), 4u);
  for (const Rectangle& r : page->Rectangles()) {
    EXPECT_GT(r.confidence, 0.75F);
    EXPECT_LE(r.confidence, 0.85F);
  }
}

TEST(PageRectangles, ButtonsWhoseRoundEndsReachFurtherAcrossThanDownAreRectangles) {
  // Capsule buttons on a dark bar, their outlines a pixel thick, drawn so
  // softly that the round ends meet the sides within fewer rows than the
  // columns they take to meet the top and the foot (quarters of an
  // ellipse). Each is a rectangle, and its label a line of its own: the
  // labels of two buttons side by side never join.
  for (const Scale& pt : kScales) {
    SCOPED_TRACE(std::to_string(pt.px) + "x");
    Screen s(pt(300), pt(60), 0.13);
    const int size = pt(14), baseline = pt(35);
    const auto buttons = LayButtons(s, {"Open in Tab", "Done"}, {pt(20), pt(16), 0, pt(45)}, pt(12), pt(8), size,
                                    [&](const std::string& label, const Box& b) {
                                      s.Rounded(b, pt(20), pt(8), 0.42);
                                      s.Rounded({b.left + 1, b.top + 1, b.right - 1, b.bottom - 1}, pt(20) - 1,
                                                pt(8) - 1, 0.27);
                                      s.Text(label, b.left + pt(12), baseline, size, 0.85);
                                    });
    const auto page = Page::Analyse(s.Pixels(), 1);
    ASSERT_TRUE(page);
    ExpectButtons(*page, s, buttons, pt(12), baseline, size);
  }
}

TEST(PageRectangles, CapsulesWhoseEndsAreHalfCirclesAreRectangles) {
  // Capsule buttons as high as wide labels allow, their ends half circles
  // (the sides are round from top to foot), outlined darker than a dark
  // bar's gradient and filled with one of their own: each is a rectangle,
  // and its label a line of its own.
  constexpr const char* kB612 = "/usr/share/fonts/opentype/b612/B612-Regular.otf";
  for (const Scale& pt : kScales) {
    SCOPED_TRACE(std::to_string(pt.px) + "x");
    Screen s(pt(300), pt(44), 0.11);
    s.Gradient({0, pt(6), pt(300), pt(40)}, 0.22, 0.16);
    const int size = pt(13), baseline = pt(28);
    std::vector<std::pair<std::string, Box>> buttons;
    int x = pt(14);
    for (const std::string label : {"Cancel", "Show Details"}) {
      const Box b{x, pt(10), x + s.TextWidth(label, size, kB612) + pt(24), pt(36)};
      const int r = b.Height() / 2;
      s.Rounded(b, r, 0.09);
      const Box inside{b.left + pt.px, b.top + pt.px, b.right - pt.px, b.bottom - pt.px};
      s.RoundedGradient(inside, r - pt.px, r - pt.px, 0.34, 0.25);
      s.Text(label, b.left + pt(12), baseline, size, 0.85, kB612);
      buttons.emplace_back(label, b);
      x = b.right + pt(8);
    }
    const auto page = Page::Analyse(s.Pixels(), 1);
    ASSERT_TRUE(page);
    for (const auto& [label, b] : buttons) {
      ExpectWholeLine(*page, s, label, b.left + pt(12), baseline, size, kB612);
      const bool boxed = std::any_of(page->Rectangles().begin(), page->Rectangles().end(), [&](const auto& r) {
        return std::abs(r.box.left - b.left) <= 2 && std::abs(r.box.right - b.right) <= 2;
      });
      EXPECT_TRUE(boxed) << label << ": its button is no rectangle";
    }
  }
}

TEST(PageRectangles, ALargeButtonWhoseSidesFadeIntoTheGroundIsARectangle) {
  // Two buttons side by side at two pixels per point, each border drawn
  // softly, as a one-point border at a fraction of a pixel is: its outer
  // column lighter. Down the lower half of each side, where a gradient
  // brings the ground near the border's grey, its two outer columns fade
  // into the ground, and the sides fall short of the box there by two
  // pixels. Each button is still a rectangle, and its label a line of its
  // own.
  const Scale pt = kScales[1];
  Screen s(pt(300), pt(60), 0.97);
  const int size = pt(13), baseline = pt(36);
  const auto buttons = LayButtons(s, {"Import Photos", "Not Now"}, {pt(20), pt(14), 0, pt(45)}, pt(10), pt(8), size,
                                  [&](const std::string& label, const Box& b) {
                                    const int middle = (b.top + b.bottom) / 2, r = pt(6);
                                    s.Rounded(b, r, 0.8);
                                    s.Rounded({b.left + 1, b.top + 1, b.right - 1, b.bottom - 1}, r - 1, 0.72);
                                    s.Rounded({b.left + 2, b.top + 2, b.right - 2, b.bottom - 2}, r - 2, 0.93);
                                    // Down the lower half, the border's two outer columns fade
                                    // into the ground, and what is left of it is a pixel further in.
                                    for (const auto& [outer, inner] :
                                         {std::pair{b.left, b.left + 2}, std::pair{b.right - 2, b.right - 3}}) {
                                      s.Fill({outer, middle, outer + 2, b.bottom - r}, 0.965);
                                      s.Fill({inner, middle, inner + 1, b.bottom - r}, 0.72);
                                    }
                                    s.Text(label, b.left + pt(10), baseline, size, 0.12);
                                  });
  const auto page = Page::Analyse(s.Pixels(), 1);
  ASSERT_TRUE(page);
  ExpectButtons(*page, s, buttons, pt(10), baseline, size);
}

TEST(PageRectangles, AThickBorderIsOneFrameAroundOneRectangle) {
  // A border wider than the 3×3 test has a flat middle: two outlines with a
  // thin flat ring between them.
  Screen s(700, 120);
  std::vector<Box> buttons;
  for (int i = 0; i < 3; ++i) {
    const Box b{20 + i * 200, 20, 190 + i * 200, 90};
    s.Frame(b, 6, 0.3, 0.9);
    s.Text("Go " + std::to_string(i), b.left + 40, 66);
    buttons.push_back(b);
  }
  const auto page = Page::Analyse(s.Pixels(), 1);
  ASSERT_TRUE(page);
  std::vector<Box> found;
  for (const Rectangle& r : page->Rectangles()) found.push_back(r.box);
  ASSERT_EQ(found.size(), 3u);
  std::sort(found.begin(), found.end(), [](const Box& a, const Box& b) { return a.left < b.left; });
  ASSERT_EQ(page->Lines().size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_LE(std::abs(found[i].left - buttons[i].left), 1);
    EXPECT_LE(std::abs(found[i].right - buttons[i].right), 1);
    EXPECT_EQ(page->KindAt(buttons[i].left, 50), Kind::kFrame);
    EXPECT_EQ(page->KindAt(buttons[i].left + 6, 50), Kind::kFrame);
    EXPECT_GT(page->Lines()[i].box.left, buttons[i].left + 30);
  }
}

TEST(PageRectangles, TabsSharingBordersAreEachARectangle) {
  Screen s(700, 120);
  // Three tabs in one bordered strip, parted by single rules.
  const Box strip{20, 20, 620, 64};
  s.Frame(strip, 2, 0.45, 0.9);
  s.Fill({220, 20, 222, 64}, 0.45);
  s.Fill({420, 20, 422, 64}, 0.45);
  s.Text("General", 60, 52);
  s.Text("Layout", 260, 52);
  s.Text("Paper", 460, 52);
  s.Text("Settings for the printer", 20, 100);
  const auto page = Page::Analyse(s.Pixels(), 1);
  ASSERT_TRUE(page);
  std::vector<Box> found;
  for (const Rectangle& r : page->Rectangles()) found.push_back(r.box);
  ASSERT_EQ(found.size(), 3u);
  std::sort(found.begin(), found.end(), [](const Box& a, const Box& b) { return a.left < b.left; });
  EXPECT_EQ(found[0].left, 20);
  EXPECT_EQ(found[2].right, 620);
  EXPECT_EQ(found[0].top, 20);
  EXPECT_EQ(found[0].bottom, 64);
}

TEST(PageWorkers, TheLayoutIsTheSameForAnyNumberOfThreads) {
  Screen s(1600, 1160);
  testing::DrawBusyScreen(s);
  const Grey grey = s.Pixels();
  const auto one = Page::Analyse(grey, 1);
  ASSERT_TRUE(one);
  EXPECT_GT(one->Lines().size(), 50u);
  EXPECT_GE(one->Rectangles().size(), 11u);
  for (int workers : {2, 3, 4, 7, 8, 16, 64}) {
    const auto many = Page::Analyse(grey, workers);
    ASSERT_TRUE(many);
    EXPECT_EQ(LineBoxes(*many), LineBoxes(*one)) << workers << " threads";
    EXPECT_EQ(many->Rectangles(), one->Rectangles()) << workers << " threads";
    for (std::size_t i = 0; i < one->Lines().size(); ++i) {
      EXPECT_EQ(many->Draw(i, 8).grey, one->Draw(i, 8).grey) << "line " << i << ", " << workers << " threads";
    }
  }
}

constexpr const char* kLiberationSerif = "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf";
constexpr const char* kLiberationSans = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
constexpr const char* kLiberationSansBold = "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf";

TEST(PageLines, ItemsOfALinePartWhereTheyStandFartherApartThanItsWords) {
  // A menu bar whose titles stand 16, 18 and 20 points apart, and its
  // status items 16 and 18 apart; a label and its value; and, whole, phrases, a sentence
  // and a monospaced command, whose words stand a space apart (0.6 of an
  // em in a monospaced face): at both scales, in two faces.
  for (const Scale& pt : kScales) {
    for (const char* face : {"DejaVuSerif", kLiberationSerif}) {
      SCOPED_TRACE(std::to_string(pt.px) + "x, " + face);
      const std::string bold = face == std::string("DejaVuSerif") ? "DejaVuSerif-Bold" : face;
      Screen s(pt(1440), pt(170), 0.98);
      s.Fill({0, 0, pt(1440), pt(24)}, 0.925);
      struct Item {
        std::string text;
        int x;
        int baseline;
        std::string face;
        double grey = 0.08;
      };
      std::vector<Item> items;
      const int size = pt(13);
      int x = pt(46);
      int gap = 16;
      for (const std::string title : {"Files", "File", "Edit", "View", "History", "Window", "Help"}) {
        const std::string f = title == "Files" ? bold : face;
        items.push_back({title, x, pt(17), f});
        x += s.TextWidth(title, size, f) + pt(gap);
        gap = gap == 20 ? 16 : gap + 2;
      }
      // Status items of digits and capitals, as tall as each other, 16 and
      // 18 points apart.
      for (const int status_gap : {16, 18}) {
        x = status_gap == 16 ? pt(1000) : pt(1300);
        for (const std::string status : {"26%", "Fri 8:58"}) {
          items.push_back({status, x, pt(17), face});
          x += s.TextWidth(status, size, face) + pt(status_gap);
        }
      }
      items.push_back({"Status:", pt(20), pt(60), face});
      items.push_back({"Active", pt(20) + s.TextWidth("Status:", size, face) + pt(14), pt(60), face});
      // A grey label, its colon's dots apart, before a dark value.
      items.push_back({"Brightness:", pt(800), pt(60), face, 0.47});
      items.push_back({"Cloud window east", pt(800) + s.TextWidth("Brightness:", size, face) + pt(12), pt(60), face});
      items.push_back({"Mark as Read", pt(400), pt(60), face});
      items.push_back({"Save Draft", pt(600), pt(60), face});
      items.push_back({"Select an item to see its details", pt(20), pt(100), face});
      items.push_back({"git commit --amend", pt(20), pt(140), "DejaVuSansMono"});
      for (const Item& item : items) s.Text(item.text, item.x, item.baseline, size, item.grey, item.face);
      const auto page = Page::Analyse(s.Pixels(), 1);
      ASSERT_TRUE(page);
      for (const Item& item : items) ExpectWholeLine(*page, s, item.text, item.x, item.baseline, size, item.face);
    }
  }
}

TEST(PageLines, TheTitlesOfAMenuBarAloneStandApart) {
  // A picture of a menu bar and nothing else, its titles and status items
  // 16 points apart at 13 points, 20 apart at 16: every word begins with a
  // capital, so capitals and ascenders hold most of the page's columns and
  // its letter height comes out above its small letters, and near the
  // height of its digits. Each title is still an item of its own, and so
  // is each status item.
  constexpr const char* kTinos = "/usr/share/fonts/truetype/croscore/Tinos-Regular.ttf";
  constexpr const char* kTinosBold = "/usr/share/fonts/truetype/croscore/Tinos-Bold.ttf";
  for (const Scale& pt : kScales) {
    for (const auto& [face, bold] : {std::pair{kTinos, kTinosBold}, std::pair{kLiberationSerif, kLiberationSerif},
                                     std::pair{"DejaVuSerif", "DejaVuSerif-Bold"},
                                     std::pair{"DejaVuSans", "DejaVuSans-Bold"}}) {
      for (const auto& [points, gap] : {std::pair{13, 16}, std::pair{16, 20}}) {
        SCOPED_TRACE(std::to_string(pt.px) + "x, " + face + " " + std::to_string(points) + " pt");
        Screen s(pt(1440), pt(60), 0.98);
        s.Fill({0, 0, pt(1440), pt(24)}, 0.925);
        const int size = pt(points);
        std::vector<std::tuple<std::string, int, std::string>> items;
        int x = pt(46);
        for (const std::string title : {"Files", "File", "Edit", "View", "History", "Window", "Help"}) {
          const std::string f = title == "Files" ? bold : face;
          items.emplace_back(title, x, f);
          x += s.TextWidth(title, size, f) + pt(gap);
        }
        x = pt(1300);
        for (const std::string status : {"26%", "Fri 8:58"}) {
          items.emplace_back(status, x, face);
          x += s.TextWidth(status, size, face) + pt(gap);
        }
        for (const auto& [text, left, f] : items) s.Text(text, left, pt(18), size, 0.08, f);
        const auto page = Page::Analyse(s.Pixels(), 1);
        ASSERT_TRUE(page);
        for (const auto& [text, left, f] : items) ExpectWholeLine(*page, s, text, left, pt(18), size, f);
      }
    }
  }
}

TEST(PageLines, AWordWhoseLettersRunIntoOnePartAroundAnotherIsNoFrame) {
  // "File" in Cantarell at 12 points on a menu bar, at 2x, as another
  // renderer drew it (testdata/file-cantarell-12-2x.pgm): its F, l and e
  // run together into one part whose box holds the i's stem. Nothing of
  // the part lies below the stem: it is a word, not the edge of a border
  // around a smaller line, and its line holds the whole word.
  const FixturePage bar = LayOutFixture("file-cantarell-12-2x.pgm");
  ASSERT_TRUE(bar.page);
  ASSERT_EQ(bar.page->Lines().size(), 1u);
  const Box& box = bar.page->Lines()[0].box;
  EXPECT_LE(box.left, 10);  // the F's stem
  EXPECT_GE(box.right, 46);  // the e's right side
  // And the menu bar this renderer draws, in Cantarell from 46, 47 and 48
  // points: every title an item of its own.
  constexpr const char* kCantarell = "/usr/share/fonts/opentype/cantarell/Cantarell-Regular.otf";
  constexpr const char* kCantarellBold = "/usr/share/fonts/opentype/cantarell/Cantarell-Bold.otf";
  for (const Scale& pt : kScales) {
    for (const int from : {46, 47, 48}) {
      SCOPED_TRACE(std::to_string(pt.px) + "x, from " + std::to_string(from));
      Screen s(pt(1440), pt(60), 0.98);
      s.Fill({0, 0, pt(1440), pt(24)}, 0.925);
      const int size = pt(12);
      std::vector<std::tuple<std::string, int, std::string>> items;
      int x = pt(from);
      for (const std::string title : {"Files", "File", "Edit", "View", "History", "Window", "Help"}) {
        const std::string f = title == "Files" ? kCantarellBold : kCantarell;
        items.emplace_back(title, x, f);
        x += s.TextWidth(title, size, f) + pt(16);
      }
      for (const auto& [text, left, f] : items) s.Text(text, left, pt(18), size, 0.08, f);
      const auto bar = Page::Analyse(s.Pixels(), 1);
      ASSERT_TRUE(bar);
      for (const auto& [text, left, f] : items) ExpectWholeLine(*bar, s, text, left, pt(18), size, f);
    }
  }
}

TEST(PageLines, TitlesAnEmApartPartWhileAMonospacedFacesWordsStayTogether) {
  // Menu titles 16 points apart at 14 and 16 points, about an em: each is
  // an item.
  // A monospaced face's word space is a letter's cell, as wide as its
  // capitals are high; the words of its phrases stay together, alone on
  // their row or in a row of links a little farther apart, even where a
  // short word of small letters lies beside them.
  constexpr const char* kTinos = "/usr/share/fonts/truetype/croscore/Tinos-Regular.ttf";
  constexpr const char* kCousine = "/usr/share/fonts/truetype/croscore/Cousine-Regular.ttf";
  constexpr const char* kB612Mono = "/usr/share/fonts/opentype/b612/B612Mono-Regular.otf";
  constexpr const char* kLiberationMono = "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf";
  for (const Scale& pt : kScales) {
    for (const char* face : {kTinos, kLiberationSerif, kLiberationSans, "DejaVuSans"}) {
      for (const int points : {14, 16}) {
        SCOPED_TRACE(std::to_string(pt.px) + "x, " + face + " " + std::to_string(points) + " pt");
        Screen s(pt(700), pt(40), 0.98);
        s.Fill({0, 0, pt(700), pt(24)}, 0.925);
        const int size = pt(points);
        const auto titles = SideBySide(s, {"File", "Edit", "View", "History", "Window", "Help"}, pt(20), pt(16), size, face);
        for (const auto& [title, left] : titles) s.Text(title, left, pt(17), size, 0.08, face);
        const auto page = Page::Analyse(s.Pixels(), 1);
        ASSERT_TRUE(page);
        for (const auto& [title, left] : titles) ExpectWholeLine(*page, s, title, left, pt(17), size, face);
      }
    }
    for (const char* face : {kCousine, kB612Mono, kLiberationMono}) {
      for (const int points : {12, 17}) {
        SCOPED_TRACE(std::to_string(pt.px) + "x, " + face + " " + std::to_string(points) + " pt");
        ExpectPhrasesWhole(pt, 800, {"Download the app", "Report a problem", "More details"}, 28, false, points, face);
      }
    }
  }
}

TEST(PageLines, TitlesAsFarApartAsTheOthersOfTheirRowPartWhileAMonospacedPhraseStaysWhole) {
  // Menu titles an em apart in faces whose tall letters rise three
  // quarters of an em or more: some pairs stand a little wider than their
  // ascent allows a phrase's words (those part), others, by how their
  // letters' sides fall, as close as its words may, or closer than the
  // letters' drawn boxes join into one phrase. Each is a title of its own,
  // its row showing its titles standing that far apart.
  constexpr const char* kFaces[] = {
      "DejaVuSerif",
      "/usr/share/fonts/truetype/freefont/FreeSans.ttf",
      "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf",
      "/usr/share/fonts/truetype/open-sans/OpenSans-Regular.ttf",
      "/usr/share/fonts/truetype/gentiumplus/GentiumPlus-Regular.ttf",
      "/usr/share/fonts/opentype/quattrocento/Quattrocento-Regular.otf",
  };
  for (const Scale& pt : kScales) {
    for (const char* face : kFaces) {
      for (const int points : {14, 15, 16}) {
        SCOPED_TRACE(std::to_string(pt.px) + "x, " + face + " " + std::to_string(points) + " pt");
        ExpectMenuBarItemsApart(pt, 900, 20, 720, points, face);
      }
    }
  }
  // A monospaced face's word space is as wide as those titles stand apart:
  // its phrases stay whole alone on their row, in a field, after a comma,
  // and beside items standing much farther apart.
  constexpr const char* kMonospaced[] = {
      "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf",
      "/usr/share/fonts/opentype/b612/B612Mono-Regular.otf",
      "/usr/share/fonts/truetype/noto/NotoSansMono-Regular.ttf",
  };
  for (const Scale& pt : kScales) {
    for (const char* face : kMonospaced) {
      for (const int points : {10, 11, 13, 14}) {
        SCOPED_TRACE(std::to_string(pt.px) + "x, " + face + " " + std::to_string(points) + " pt");
        ExpectPhrasesWhole(pt, 700, {"Fact Journey", "Feb 10, 2024", "boat picture"}, 40, true, points, face);
      }
    }
  }
}

TEST(PageLines, AWideSpaceInsideAParagraphDoesNotPartItsLine) {
  // A paragraph whose middle line holds a space wider than items stand
  // apart, the lines above and below running across it: the line is
  // whole.
  for (const Scale& pt : kScales) {
    SCOPED_TRACE(std::to_string(pt.px) + "x");
    Screen s(pt(560), pt(90), 0.98);
    const int size = pt(13);
    const std::string first = "the river ran on past the", second = "old mill and the bridge";
    s.Text("and so the evening came down over the quiet town by the", pt(20), pt(30), size);
    s.Text(first, pt(20), pt(48), size);
    s.Text(second, pt(20) + s.TextWidth(first, size) + pt(18), pt(48), size);
    s.Text("water where the boats lay still until the morning", pt(20), pt(66), size);
    const auto page = Page::Analyse(s.Pixels(), 1);
    ASSERT_TRUE(page);
    const int whole = s.TextWidth(first, size) + pt(18) + s.TextWidth(second, size);
    const std::vector<const TextLine*> lines = LinesHolding(*page, pt(20) + whole / 2, pt(48) - size / 4);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_LE(lines[0]->box.left, pt(20) + 2);
    EXPECT_GE(lines[0]->box.right, pt(20) + whole - 2) << "the paragraph's line parted at its wide space";
  }
}

TEST(PageLines, WideSpacesAtOtherPlacesOfAParagraphsLinesPartNone) {
  // A paragraph whose every line holds spaces three times as wide as its
  // others, each at another place: the line above or below runs across
  // each such gap, but in phrases of its own that begin at its own wide
  // spaces, not where the paragraph's lines begin. Every line is whole.
  const std::vector<std::vector<std::string>> rows = {{"sum d sum d", "em ip psum", "m dol sit a dolo lorem"},
                                                      {"r sit psum ipsu", "lorem it am orem", "m ips rem i dolor"},
                                                      {"dolor rem i um do it", "am psum em ip", "lorem psum lorem"},
                                                      {"m dol psum", "olor dolor lorem lorem", "em ip it am rem"}};
  for (const Scale& pt : kScales) {
    SCOPED_TRACE(std::to_string(pt.px) + "x");
    Screen s(pt(640), pt(120), 0.98);
    const int size = pt(13);
    std::vector<int> widths;
    for (std::size_t k = 0; k < rows.size(); ++k) {
      int x = pt(20);
      for (const std::string& phrase : rows[k]) {
        s.Text(phrase, x, pt(24 + 22 * static_cast<double>(k)), size);
        x += s.TextWidth(phrase, size) + pt(11);
      }
      widths.push_back(x - pt(11) - pt(20));
    }
    const auto page = Page::Analyse(s.Pixels(), 1);
    ASSERT_TRUE(page);
    for (std::size_t k = 0; k < rows.size(); ++k) {
      const int baseline = pt(24 + 22 * static_cast<double>(k));
      const std::vector<const TextLine*> lines = LinesHolding(*page, pt(20) + widths[k] / 2, baseline - size / 4);
      ASSERT_EQ(lines.size(), 1u) << k;
      EXPECT_LE(lines[0]->box.left, pt(20) + 2) << k;
      EXPECT_GE(lines[0]->box.right, pt(20) + widths[k] - 2) << k << ": the paragraph's line parted at a wide space";
    }
  }
}

TEST(PageLines, StatusItemsOfCapitalsAndDigitsInAFaceOfTallSmallLettersStandApart) {
  // A menu bar in a monospaced face whose small letters stand nearly as
  // high as its capitals: titles, and status items of capitals and digits
  // alone 14 points apart (as high as the titles' capitals, not small
  // letters lower than their type). Below, a row's label whose second
  // word holds small letters only stays whole.
  constexpr const char* kB612Mono = "/usr/share/fonts/opentype/b612/B612Mono-Regular.otf";
  for (const Scale& pt : kScales) {
    for (const int points : {11, 12, 13, 14}) {
      SCOPED_TRACE(std::to_string(pt.px) + "x, " + std::to_string(points) + " points");
      Screen s(pt(700), pt(80), 0.15);
      s.Fill({0, 0, pt(700), pt(22)}, 0.22);
      const int size = pt(points);
      auto items = SideBySide(s, {"Orchard", "File", "Edit", "View", "Window", "Help"}, pt(30), pt(20), size, kB612Mono);
      for (auto& status : SideBySide(s, {"9%", "DE", "10 PM"}, pt(520), pt(14), size, kB612Mono)) {
        items.push_back(std::move(status));
      }
      for (const auto& [item, at] : items) s.Text(item, at, pt(16), size, 0.88, kB612Mono);
      s.Text("Above rain", pt(40), pt(60), size, 0.88, kB612Mono);
      const auto page = Page::Analyse(s.Pixels(), 1);
      ASSERT_TRUE(page);
      for (const auto& [item, at] : items) ExpectWholeLine(*page, s, item, at, pt(16), size, kB612Mono);
      ExpectWholeLine(*page, s, "Above rain", pt(40), pt(60), size, kB612Mono);
    }
  }
}

TEST(PageLines, StatusItemsAsHighAsTheTitlesCapitalsStandApartWhileAPhraseOfLargerTypeStaysWhole) {
  // A menu bar in a face whose capitals stand a quarter above its small
  // letters, no more: status items of capitals and digits 16 points apart
  // are as high as the titles' capitals beside them on their row, not
  // small letters of larger type.
  constexpr const char* kArimo = "/usr/share/fonts/truetype/croscore/Arimo-Regular.ttf";
  for (const Scale& pt : kScales) {
    for (const int points : {14, 15, 16}) {
      SCOPED_TRACE(std::to_string(pt.px) + "x, " + std::to_string(points) + " points");
      ExpectMenuBarItemsApart(pt, 720, 40, 560, points, kArimo);
    }
  }
  // A field in larger type among lines of smaller type whose capitals are
  // as high as the field's small letters: its phrase, a word of small
  // letters and one that rises set wide apart, stays whole. (The word of
  // small letters is told by the word beside it, not by the page's
  // capitals.)
  constexpr const char* kDejaVuSans = "DejaVuSans";
  for (const auto& [size, small] : {std::pair{26, 20}, std::pair{29, 23}, std::pair{30, 23}, std::pair{30, 24}}) {
    SCOPED_TRACE(std::to_string(size) + " px over " + std::to_string(small) + " px");
    Screen s(1440, 320, 0.98);
    s.Text("Five morning bright while also easy might road", 80, 60, small, 0.1, kDejaVuSans);
    s.Text("sister close among travel answer keep north", 80, 100, small, 0.1, kDejaVuSans);
    s.Text("walnut fall came village middle laugh music", 80, 280, small, 0.1, kDejaVuSans);
    s.Frame({80, 148, 480, 204}, 1, 0.6);
    const int soft = 96 + s.TextWidth("area", size, kDejaVuSans) + size * 3 / 4;
    s.Text("area", 96, 186, size, 0.1, kDejaVuSans);
    s.Text("soft", soft, 186, size, 0.1, kDejaVuSans);
    const auto page = Page::Analyse(s.Pixels(), 1);
    ASSERT_TRUE(page);
    const std::vector<const TextLine*> lines = LinesHolding(*page, 96 + 2, 186 - size / 4);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_GE(lines[0]->box.right, soft + s.TextWidth("soft", size, kDejaVuSans) - 2) << "the field's phrase parted";
  }
}

TEST(PageLines, ALabelWhoseColonsDotsStandApartEndsBeforeItsValue) {
  // Grey labels in faces whose colon's dots stand apart from each other
  // and from the letter before, before dark values 12 points after them;
  // under them a sentence, as most of a page's letters are. B612's small
  // colon, at one pixel per point, draws its lower dot a row higher in one
  // column than in the next; the dots of some colons fall into two
  // clusters of their own, or one into the label's word and one apart;
  // Linux Biolinum's, at two pixels per point, ends two rows above the
  // letters' foot.
  constexpr const char* kB612 = "/usr/share/fonts/opentype/b612/B612-Regular.otf";
  // A face, its size, and the largest scale to draw it at: a monospaced
  // face centres its colon in the letter's cell, so at two pixels per
  // point its label ends farther before its advance than a whole line may.
  const std::vector<std::tuple<const char*, double, int>> faces = {
      {kLiberationSerif, 13, 2}, {kLiberationSerif, 14, 2}, {kB612, 12, 2},
      {"DejaVuSansMono", 14, 1}, {"DejaVuSans", 13, 2},     {kBiolinum, 14, 2}};
  for (const Scale& pt : kScales) {
    for (const auto& [face, size, largest] : faces) {
      if (pt.px > largest) continue;
      SCOPED_TRACE(std::to_string(pt.px) + "x, " + face + " " + std::to_string(size) + " pt");
      Screen s(pt(500), pt(220), 1.0);
      const std::vector<std::pair<std::string, std::string>> rows = {
          {"Brightness:", "Cloud window east"}, {"Total:", "Quiet horse"}, {"Email:", "Behind castle"},
          {"Kind:", "Bright inside"}, {"Address:", "Tall"}, {"Owner:", "While pond"}};
      std::vector<std::tuple<std::string, int, int>> items;
      for (std::size_t r = 0; r < rows.size(); ++r) {
        const int baseline = pt(25) + static_cast<int>(r) * pt(30);
        const auto& [label, value] = rows[r];
        const int value_x = pt(20) + s.TextWidth(label, pt(size), face) + pt(12);
        s.Text(label, pt(20), baseline, pt(size), 0.47, face);
        s.Text(value, value_x, baseline, pt(size), 0.08, face);
        items.emplace_back(label, pt(20), baseline);
        items.emplace_back(value, value_x, baseline);
      }
      s.Text("Select an item in the list to see its details here", pt(20), pt(205), pt(size), 0.08, face);
      const auto page = Page::Analyse(s.Pixels(), 1);
      ASSERT_TRUE(page);
      for (const auto& [text, x, baseline] : items) {
        ExpectWholeLine(*page, s, text, x, baseline, static_cast<int>(pt(size)), face);
      }
    }
  }
}

TEST(PageLines, ALabelsColonEndsItThoughItsLettersShowARowBelowTheBaseline) {
  // Labels in serif faces at one pixel per point, a dozen points before
  // their values, light and dark. Their serifs, round bottoms and tails
  // show a faint row below the baseline that the colon's small dot does
  // not, so the dot ends two rows above the letters' foot ("Priority:",
  // "Category:" in Linux Libertine 14, "Quality:" in Linux Biolinum 11, 12
  // and 16). Each label and value is an item of its own.
  const std::vector<std::pair<std::string, std::string>> rows = {{"Priority:", "Hundred ground stone"},
                                                                 {"Quality:", "Medium"},
                                                                 {"Category:", "Sand"},
                                                                 {"Owner:", "While pond"}};
  for (const char* face : {kLibertine, kBiolinum}) {
    for (int size = 11; size <= 16; ++size) {
      for (const auto& [ground, label, value] : {std::tuple{0.98, 0.45, 0.1}, std::tuple{0.14, 0.6, 0.9}}) {
        SCOPED_TRACE(std::string(face) + " " + std::to_string(size) + " pt on " + std::to_string(ground));
        Screen s(400, 130, ground);
        std::vector<std::tuple<std::string, int, int>> items;
        for (std::size_t r = 0; r < rows.size(); ++r) {
          const int baseline = 25 + static_cast<int>(r) * 30;
          const int value_x = 20 + s.TextWidth(rows[r].first, size, face) + 12;
          s.Text(rows[r].first, 20, baseline, size, label, face);
          s.Text(rows[r].second, value_x, baseline, size, value, face);
          items.emplace_back(rows[r].first, 20, baseline);
          items.emplace_back(rows[r].second, value_x, baseline);
        }
        const auto page = Page::Analyse(s.Pixels(), 1);
        ASSERT_TRUE(page);
        for (const auto& [text, x, baseline] : items) ExpectWholeLine(*page, s, text, x, baseline, size, face);
      }
    }
  }
}

// A label and its value.
struct LabelRow {
  std::string label;
  std::string value;
};

// Labels in Linux Libertine at one pixel per point, each ending `right -
// inset` and its colon drawn by colon(x after the label, baseline), with
// their values 12 pixels after `right` and `drop` rows lower; rows `pitch`
// apart from baseline `first`. The items drawn, as text, left, baseline.
template <class Colon>
std::vector<std::tuple<std::string, int, int>> LayLabels(Screen& s, const std::vector<LabelRow>& rows, int size,
                                                         int right, int inset, int first, int pitch, double grey,
                                                         int drop, Colon&& colon) {
  std::vector<std::tuple<std::string, int, int>> items;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const int baseline = first + static_cast<int>(r) * pitch;
    const int x = right - inset - s.TextWidth(rows[r].label, size, kLibertine);
    s.Text(rows[r].label, x, baseline, size, grey, kLibertine);
    colon(x + s.TextWidth(rows[r].label, size, kLibertine), baseline);
    s.Text(rows[r].value, right + 12, baseline + drop, size, grey, kLibertine);
    items.emplace_back(rows[r].label, x, baseline);
    items.emplace_back(rows[r].value, right + 12, baseline + drop);
  }
  return items;
}

TEST(PageLines, ALabelWhoseColonIsFainterThanItsLettersEndsBeforeItsValue) {
  // At one pixel per point on a dark page, labels whose colon, drawn
  // between columns, is fainter than their letters, right-aligned a dozen
  // points before their values: the colon lies past the letters' ink, a
  // column or two after it, and still ends the label. A time's colon
  // between its digits parts nothing.
  Screen s(400, 150, 0.11);
  const int size = 11;
  const auto items = LayLabels(s, {{"Priority", "Ginger easy"}, {"Address", "Carry"}, {"Owner", "While pond"}}, size,
                               90, s.TextWidth(":", size, kLibertine), 25, 24, 0.52, 0,
                               [&](int x, int baseline) { s.Text(":", x + 1, baseline, size, 0.26, kLibertine); });
  s.Text("Due at 12:36 PM", 20, 100, size, 0.52, kLibertine);
  s.Text("Select an item in the list to see its details here", 20, 130, size, 0.52, kLibertine);
  const auto page = Page::Analyse(s.Pixels(), 1);
  ASSERT_TRUE(page);
  for (const auto& [text, x, baseline] : items) ExpectWholeLine(*page, s, text, x, baseline, size, kLibertine);
  ExpectWholeLine(*page, s, "Due at 12:36 PM", 20, 100, size, kLibertine);
}

TEST(PageLines, ALabelsColonWhoseUpperDotTouchesTheLetterBeforeEndsTheLabel) {
  // Comfortaa 14 at two pixels per point and at one, as another renderer
  // drew it: the colon stands so close after the y that the y's arm
  // reaches up to the upper dot's corner (at one pixel per point the arm
  // is as thick as the dot is high), while the lower dot stands alone. The
  // colon ends the label, a dozen points before its value.
  const std::vector<std::tuple<std::string, std::vector<InkSpan>, int>> rows = {
      {"category-comfortaa-14-2x.pgm", {{"Category:", 12, 148}, {"Bird", 176, 229}}, 24},
      {"category-comfortaa-14-1x.pgm", {{"Category:", 6, 74}, {"Bird", 87, 115}}, 12},
  };
  for (const auto& [name, items, y] : rows) {
    SCOPED_TRACE(name);
    const FixturePage row = LayOutFixture(name);
    ASSERT_TRUE(row.page);
    for (const InkSpan& item : items) ExpectLineOver(*row.page, item, y);
  }
  // A full stop under an r's arm, or after an f or a y, is no colon: the
  // phrase after it stays whole.
  for (const char* face : {"/usr/share/fonts/truetype/comfortaa/Comfortaa-Regular.ttf", "DejaVuSans", "DejaVuSerif"}) {
    for (const int size : {11, 13, 26}) {
      SCOPED_TRACE(std::string(face) + " " + std::to_string(size));
      Screen s(700, 60);
      const std::string phrase = "Dr. Gray met Mr. Fry by the bay. Then ref. Tray.";
      s.Text(phrase, 10, 40, size, 0.1, face);
      const auto page = Page::Analyse(s.Pixels(), 1);
      ASSERT_TRUE(page);
      ExpectWholeLine(*page, s, phrase, 10, 40, size, face);
    }
  }
}

TEST(PageLines, ALabelsFaintColonTouchingItsLastLettersEdgeEndsTheLabel) {
  // Comfortaa 11 at one pixel per point, light on dark, as another
  // renderer drew it: the colon's dots are a row high each, fainter than
  // the letters, and touch the faint edge of the s before them. The colon
  // ends the label, a word and a half before its value in a pop-up.
  const FixturePage row = LayOutFixture("updates-comfortaa-11-dark-1x.pgm");
  ASSERT_TRUE(row.page);
  ExpectLineOver(*row.page, {"Check for updates:", 10, 118}, 17);
  ExpectLineOver(*row.page, {"Every hour", 131, 192}, 17);
}

TEST(PageLines, ADateInAMonospacedFaceStaysWholeAfterItsComma) {
  // A comma's ink is narrow in a monospaced letter's cell, so that the
  // year of a date stands as far from it as the items of a line stand
  // apart; the date is one line. Items a word farther apart than that part
  // at a comma too.
  constexpr const char* kB612Mono = "/usr/share/fonts/opentype/b612/B612Mono-Regular.otf";
  constexpr const char* kLiberationMono = "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf";
  // (At 12 points, one pixel per point, a comma's tail below the foot may
  // be drawn only faint.)
  const std::vector<std::string> dates = {"Aug 16, 2024", "Sep 19, 2024", "Nov 3, 2024", "Jan 27, 2025"};
  for (const Scale& pt : kScales) {
    for (const char* face : {kB612Mono, kLiberationMono}) {
      for (const double points : {12.0, 13.0}) {
        SCOPED_TRACE(std::string(face) + " " + std::to_string(points) + " pt at " + std::to_string(pt.px) + "x");
        Screen s(pt(360), pt(30) * static_cast<int>(dates.size()), 0.97);
        const int size = pt(points);
        const auto baseline = [&](std::size_t k) { return pt(24) + static_cast<int>(k) * pt(30); };
        for (std::size_t k = 0; k < dates.size(); ++k) s.Text(dates[k], pt(10), baseline(k), size, 0.15, face);
        const std::string list = "Apples,";
        s.Text(list, pt(150), pt(24), size, 0.15, face);
        s.Text("Pears", pt(150) + s.TextWidth(list, size, face) + pt(30), pt(24), size, 0.15, face);
        const auto page = Page::Analyse(s.Pixels(), 1);
        ASSERT_TRUE(page);
        for (std::size_t k = 0; k < dates.size(); ++k) {
          ExpectWholeLine(*page, s, dates[k], pt(10), baseline(k), size, face);
        }
        ExpectWholeLine(*page, s, "Pears", pt(150) + s.TextWidth(list, size, face) + pt(30), pt(24), size, face);
      }
    }
  }
}

TEST(PageLines, ALabelsColonWhoseLowerDotFadesEndsTheLabel) {
  // Light labels at one pixel per point, right-aligned a dozen points
  // before their values, each ending in a small colon whose lower dot's
  // last row is barely drawn: the dot ends a row above the letters' feet,
  // and two above those of the values, which stand a row lower. The colon
  // ends the label.
  Screen s(400, 120, 0.988);
  const int size = 13, right = 96;
  // The colon by hand, as it was drawn between columns: two dots two pixels
  // wide, the upper one two rows high, the lower one's second row barely
  // off the ground.
  const auto colon = [&](int, int baseline) {
    const int cx = right - 2;
    for (const auto& [dy, a, b] : std::vector<std::tuple<int, int, int>>{
             {-6, 208, 189}, {-5, 217, 202}, {-2, 185, 159}, {-1, 244, 238}}) {
      s.Fill({cx, baseline + dy, cx + 1, baseline + dy + 1}, a / 255.0);
      s.Fill({cx + 1, baseline + dy, cx + 2, baseline + dy + 1}, b / 255.0);
    }
  };
  const auto items = LayLabels(s, {{"Status", "Again heard"}, {"Name", "Along"}, {"Total", "Eleven"}}, size, right,
                               3, 25, 30, 0.45, 1, colon);
  const auto page = Page::Analyse(s.Pixels(), 1);
  ASSERT_TRUE(page);
  for (const auto& [text, x, baseline] : items) ExpectWholeLine(*page, s, text, x, baseline, size, kLibertine);
}

TEST(PageLines, ADimLabelsColonWhoseLowerDotShowsOneRowEndsTheLabel) {
  // Dim labels on a dark page at one pixel per point, a dozen points before
  // their bright values. Each colon as a picture at one pixel per point
  // draws it: the upper dot two rows high, the lower one's second row too
  // faint to be its own, so that it ends two rows above the letters' foot.
  // The colon still ends the label (as "Priority:" before "Hundred ground
  // stone" in Linux Biolinum 14).
  Screen s(400, 120, 0.14);
  const int size = 14, right = 96;
  const std::vector<LabelRow> rows = {{"Priority", "Hundred ground stone"}, {"Owner", "While pond"}, {"Total", "Eleven"}};
  std::vector<std::tuple<std::string, int, int>> items;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const int baseline = 25 + static_cast<int>(r) * 30;
    const int x = right - 3 - s.TextWidth(rows[r].label, size, kLibertine);
    s.Text(rows[r].label, x, baseline, size, 0.59, kLibertine);
    for (const auto& [dy, a, b] : std::vector<std::tuple<int, int, int>>{
             {-6, 96, 75}, {-5, 94, 72}, {-2, 120, 93}, {-1, 69, 54}}) {
      s.Fill({right - 2, baseline + dy, right - 1, baseline + dy + 1}, a / 255.0);
      s.Fill({right - 1, baseline + dy, right, baseline + dy + 1}, b / 255.0);
    }
    s.Text(rows[r].value, right + 12, baseline, size, 0.88, kLibertine);
    items.emplace_back(rows[r].label, x, baseline);
    items.emplace_back(rows[r].value, right + 12, baseline);
  }
  const auto page = Page::Analyse(s.Pixels(), 1);
  ASSERT_TRUE(page);
  for (const auto& [text, x, baseline] : items) ExpectWholeLine(*page, s, text, x, baseline, size, kLibertine);
}

TEST(PageLines, APopUpsLabelStandsApartFromItsValueBesideAChevron) {
  // Labels with their pop-up values 12 points after the colon and a drawn
  // chevron after the value, as a settings pane sets them: no line runs
  // from a label into its value. (How the label's own words are read is
  // the reading's test.)
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"Group by:", "Kind"}, {"Check for updates:", "Every hour"}, {"Show:", "All Mailboxes"}};
  for (const Scale& pt : kScales) {
    for (const char* face : {"DejaVuSans", kLiberationSans}) {
      SCOPED_TRACE(std::to_string(pt.px) + "x, " + face);
      Screen s(pt(400), pt(130), 0.98);
      const int size = pt(12);
      std::vector<std::tuple<std::string, std::string, int, int, int>> pairs;  // and the label's end, the value's start, baseline
      for (std::size_t r = 0; r < rows.size(); ++r) {
        const int baseline = pt(25) + static_cast<int>(r) * pt(28);
        const auto& [label, value] = rows[r];
        const int label_end = pt(20) + s.TextWidth(label, size, face);
        const int value_x = label_end + pt(12);
        s.Text(label, pt(20), baseline, size, 0.1, face);
        s.Text(value, value_x, baseline, size, 0.1, face);
        s.DrawIcon(Screen::Icon::kChevron, value_x + s.TextWidth(value, size, face) + pt(6), baseline - pt(9), pt(10),
                   pt(1.5), 0.1, 0.98);
        pairs.emplace_back(label, value, label_end, value_x, baseline);
      }
      s.Text("Choose how often to look for updates", pt(20), pt(115), size, 0.1, face);
      const auto page = Page::Analyse(s.Pixels(), 1);
      ASSERT_TRUE(page);
      for (const auto& [label, value, label_end, value_x, baseline] : pairs) {
        ExpectWholeLine(*page, s, value, value_x, baseline, size, face);
        for (const TextLine* line : LinesHolding(*page, label_end - 2, baseline - size / 4)) {
          EXPECT_LE(line->box.right, value_x) << label << ": joined with its value";
        }
      }
    }
  }
}

TEST(PageKinds, CapitalsOnASteepGradientAreText) {
  // Bands 18 points high whose fill darkens a level or two at every row
  // (from 244 to 215), each holding a heading in bold capitals, with body
  // text between them: the headings are text, each a line, the bands'
  // fill no edge that ties them to the bands' ends.
  const std::vector<std::string> headings = {"CONTACTS", "DIRECT MESSAGES", "INBOX"};
  // The greys of a band as a smooth drawing rounds them, a point a row.
  constexpr int kGreys[] = {244, 243, 241, 239, 237, 236, 234, 232, 230, 228, 227, 225, 223, 221, 220, 218, 217, 215};
  for (const Scale& pt : kScales) {
    SCOPED_TRACE(std::to_string(pt.px) + "x");
    Screen s(pt(500), pt(200), 250 / 255.0);
    const int size = pt(11);
    std::vector<int> baselines;
    for (std::size_t k = 0; k < headings.size(); ++k) {
      const int top = pt(10) + static_cast<int>(k) * pt(60);
      for (std::size_t row = 0; row < std::size(kGreys) * static_cast<std::size_t>(pt.px); ++row) {
        const int y = top + static_cast<int>(row);
        s.Fill({0, y, pt(500), y + 1}, kGreys[row / static_cast<std::size_t>(pt.px)] / 255.0);
      }
      baselines.push_back(top + pt(13.5));
      s.Text(headings[k], pt(15), baselines.back(), size, 0.3, "DejaVuSerif-Bold");
      s.Text("Alone garden across both picture forest stone", pt(15), top + pt(42), size, 0.1, "DejaVuSerif");
    }
    const auto page = Page::Analyse(s.Pixels(), 1);
    ASSERT_TRUE(page);
    for (std::size_t k = 0; k < headings.size(); ++k) {
      ExpectWholeLine(*page, s, headings[k], pt(15), baselines[k], size, "DejaVuSerif-Bold");
    }
  }
}

TEST(PageLines, TableCellsStandApartAcrossFaintRulesAndWithout) {
  // A table of six columns, the second and fourth right-aligned, 10 points
  // of padding in each cell: a header filled with a tint whose column rules
  // are only some 20 grey levels off it, rows below with rules as faint on
  // white, and a selected row filled with a colour's grey; and the same
  // table with no rules at all. Each cell is a line of its own; a faint
  // rule is drawn, not a flat pixel of the header.
  const std::vector<int> widths = {120, 60, 100, 80, 70, 100};
  const std::vector<std::vector<std::string>> rows = {{"Name", "Time", "Created", "Progress", "Share", "Owner"},
                                                      {"Reykjavik", "12:40", "2024-11-11", "84%", "Team", "Anna"},
                                                      {"Video Notes", "8:05", "2024-10-02", "100%", "Public", "Tom Ito"},
                                                      {"Survey Draft", "12,029", "2024-11-12", "37%", "None", "Lena"}};
  for (const Scale& pt : kScales) {
    for (const bool ruled : {true, false}) {
      SCOPED_TRACE(std::to_string(pt.px) + "x, " + (ruled ? "faint rules" : "no rules"));
      Screen s(pt(600), pt(140), 1.0);
      const int size = pt(13);
      std::vector<std::tuple<std::string, int, int, std::string>> cells;
      int y = pt(20);
      for (std::size_t r = 0; r < rows.size(); ++r) {
        const double fill = r == 0 ? 0.925 : r == 3 ? 0.45 : 1.0;
        const double ink = r == 3 ? 1.0 : 0.08;
        s.Fill({pt(20), y, pt(550), y + pt(24)}, fill);
        int x = pt(20);
        for (std::size_t c = 0; c < widths.size(); ++c) {
          const std::string face = r == 0 ? kLiberationSansBold : kLiberationSans;
          const std::string& text = rows[r][c];
          const int left = c == 1 || c == 3 ? x + pt(widths[c] - 10) - s.TextWidth(text, size, face) : x + pt(10);
          s.Text(text, left, y + pt(17), size, ink, face);
          cells.emplace_back(text, left, y + pt(17), face);
          x += pt(widths[c]);
          if (ruled) s.Fill({x - 1, y, x, y + pt(24)}, r == 0 ? 0.843 : r == 3 ? 0.52 : 0.9);
        }
        y += pt(24);
        if (ruled) s.Fill({pt(20), y - 1, pt(550), y}, 0.9);
      }
      const auto page = Page::Analyse(s.Pixels(), 1);
      ASSERT_TRUE(page);
      for (const auto& [text, x, baseline, face] : cells) ExpectWholeLine(*page, s, text, x, baseline, size, face);
      if (ruled) {
        EXPECT_NE(page->KindAt(pt(20) + pt(120) - 1, pt(32)), Kind::kFlat);
      }
    }
  }
}

TEST(PageLines, StatusItemsStandApartAcrossPaleDividersAsTallAsTheirCapitals) {
  // A status bar in a monospaced face, its items parted by upright
  // dividers 1 pixel wide only some 25 grey levels off the bar, no taller
  // than the letters' ascenders, a word space and a half clear of the
  // items; above it a pane of ordinary lines setting the page's letter
  // height. Each item is a line of its own, though its gap to the next is
  // no wider than a few of its own spaces, and a divider is no letter.
  const std::vector<std::string> items = {"67 items", "9 selected", "Page 6 of 31", "Again Write"};
  constexpr const char* kMono = "DejaVuSansMono";
  for (const Scale& pt : kScales) {
    SCOPED_TRACE(std::to_string(pt.px) + "x");
    Screen s(pt(520), pt(120));
    s.Fill({0, 0, pt(520), pt(120)}, 0.91);
    const int size = pt(16);
    for (int k = 0; k < 3; ++k) s.Text("again people plain finger seven while", pt(16), pt(24 + 22 * k), size, 0.15, kMono);
    s.Fill({0, pt(84), pt(520), pt(120)}, 0.94);
    const int baseline = pt(106);
    std::vector<int> dividers;
    int x = pt(14);
    for (const std::string& text : items) {
      s.Text(text, x, baseline, size, 0.15, kMono);
      if (text == items.back()) break;
      x += s.TextWidth(text, size, kMono) + pt(14);
      s.Fill({x, baseline - pt(11), x + pt.px, baseline + pt(1)}, 0.84);
      dividers.push_back(x);
      x += pt(15);
    }
    const auto page = Page::Analyse(s.Pixels(), 1);
    ASSERT_TRUE(page);
    // (A lone digit may stand as a line of its own: the reading joins it to
    // its word.)
    for (const int divider : dividers) {
      EXPECT_EQ(page->KindAt(divider, baseline - pt(5)), Kind::kRule) << divider;
      for (const TextLine& line : page->Lines()) {
        if (line.box.top < pt(84)) continue;
        EXPECT_FALSE(line.box.left < divider && line.box.right > divider) << divider << ": a line across it";
      }
    }
  }
}

TEST(PageKinds, WordsWhoseDescendersEndAboveAFaintRuleAreText) {
  // Rows of a list parted by rules only 16 grey levels off the white, the
  // foot of a p, a g or a y ending two or three pixels above the rule: the
  // words are text, each a line of its own, and the rule no part of them.
  const std::vector<std::string> words = {"Leipzig", "Antwerp", "Every day", "Horse"};
  for (const Scale& pt : kScales) {
    for (const int gap : {3, 4}) {
      SCOPED_TRACE(std::to_string(pt.px) + "x, the rule " + std::to_string(gap) + " rows below the ink");
      Screen s(pt(400), pt(140), 0.99);
      const int size = pt(13);
      std::vector<std::pair<std::string, int>> lines;
      for (std::size_t k = 0; k < words.size(); ++k) {
        const int baseline = pt(26) + static_cast<int>(k) * pt(23);
        s.Text(words[k], pt(20), baseline, size, 0.08);
        s.Text("72,622", pt(200), baseline, size, 0.08);
        lines.emplace_back(words[k], baseline);
      }
      // Each rule the given rows below the lowest ink of the words, as deep
      // below the baseline in every row.
      const Grey drawn = s.Pixels();
      int depth = 0;
      for (const auto& [word, baseline] : lines) {
        depth = std::max(depth, InkDepth(drawn, baseline, pt(8), pt(20), pt(20) + s.TextWidth(word, size), 128));
      }
      for (const auto& [word, baseline] : lines) {
        s.Fill({pt(10), baseline + depth + gap, pt(390), baseline + depth + gap + 1}, 0.925);
      }
      const auto page = Page::Analyse(s.Pixels(), 1);
      ASSERT_TRUE(page);
      for (const auto& [word, baseline] : lines) ExpectWholeLine(*page, s, word, pt(20), baseline, size);
    }
  }
}

TEST(PageKinds, TitlesWhoseDescendersNearlyTouchABarsEdgeAreText) {
  // A dark menu bar whose foot is a rule a little lighter than the bar,
  // over a darker desktop; the foot of the p of "Help" and of "Sep" ends a
  // row or two above the rule, close enough to touch the bar's edge. Each
  // title is a line of its own, and the edge no part of any.
  constexpr const char* kCantarell = "/usr/share/fonts/opentype/cantarell/Cantarell-Regular.otf";
  const std::vector<std::pair<std::string, double>> titles = {
      {"File", 20}, {"Edit", 60}, {"View", 100}, {"Help", 145}, {"Window", 190}, {"Sat 6 Sep 9:45", 300}};
  for (const Scale& pt : kScales) {
    for (const int gap : {1, 2}) {
      SCOPED_TRACE(std::to_string(pt.px) + "x, the rule " + std::to_string(gap) + " rows below the ink");
      Screen s(pt(420), pt(60), 0.114);
      const int size = pt(14);
      const int baseline = pt(15);
      // The lowest row of the descenders, drawn first on their own.
      for (const auto& [title, x] : titles) s.Text(title, pt(x), baseline, size, 0.84, kCantarell);
      const Grey drawn = s.Pixels();
      const int rule = baseline + InkDepth(drawn, baseline, pt(8), 0, drawn.width, 128, true) + gap;
      s.Fill({0, 0, pt(420), rule}, 0.204);
      s.Fill({0, rule, pt(420), rule + 1}, 0.275);
      for (const auto& [title, x] : titles) s.Text(title, pt(x), baseline, size, 0.84, kCantarell);
      const auto page = Page::Analyse(s.Pixels(), 1);
      ASSERT_TRUE(page);
      for (const auto& [title, x] : titles) ExpectWholeLine(*page, s, title, pt(x), baseline, size, kCantarell);
    }
  }
}

TEST(PageKinds, CellsWhoseDescendersTouchTheRowsRuleAreText) {
  // A table's rows parted by light rules across the whole table, the first
  // column's words a few points from its left edge: the feet of the g, p
  // and y of a cell touch the rule under it, or stop a row short of it.
  // Each cell is a line of its own, and the rule no part of it.
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"Change White Simple", "Movie"}, {"Easy", "Presentation"}, {"Bring Good", "Text"}};
  for (const Scale& pt : kScales) {
    for (const int gap : {0, 1}) {
      SCOPED_TRACE(std::to_string(pt.px) + "x, the rule " + std::to_string(gap) + " rows below the ink");
      Screen s(pt(400), pt(80), 1.0);
      const int size = pt(11);
      std::vector<int> baselines;
      for (std::size_t k = 0; k < rows.size(); ++k) baselines.push_back(pt(16) + static_cast<int>(k) * pt(20));
      for (std::size_t k = 0; k < rows.size(); ++k) {
        s.Text(rows[k].first, pt(9), baselines[k], size, 0.13, kLibertine);
        s.Text(rows[k].second, pt(150), baselines[k], size, 0.13, kLibertine);
      }
      // Each rule the given rows below the lowest ink of its row's cells.
      const Grey drawn = s.Pixels();
      std::vector<int> rules;
      for (const int baseline : baselines) {
        rules.push_back(baseline + InkDepth(drawn, baseline, pt(6), 0, drawn.width, 160) + 1 + gap);
      }
      for (const int rule : rules) s.Fill({0, rule, pt(400), rule + 1}, 0.84);
      const auto page = Page::Analyse(s.Pixels(), 1);
      ASSERT_TRUE(page);
      for (std::size_t k = 0; k < rows.size(); ++k) {
        ExpectWholeLine(*page, s, rows[k].first, pt(9), baselines[k], size, kLibertine);
        ExpectWholeLine(*page, s, rows[k].second, pt(150), baselines[k], size, kLibertine);
      }
    }
  }
}

TEST(PageKinds, CellsOfAGridMuchLighterThanTheirLettersAreText) {
  // A table closed by a grid of 1-pixel rules far lighter than its dark
  // letters (on a light grey ground, too faint to be even their light ink),
  // the feet of a g, p, j or y ending two or three rows above the rule
  // under them, so that the letters' halos join the grid. Each cell is a
  // line of its own, and the grid no part of any.
  const std::vector<std::vector<std::string>> rows = {
      {"Project", "Format", "Assignee"}, {"Tree Finger", "Image", "Anna Berg"}, {"Always", "Image", "Leo Marsh"},
      {"Bruges", "Movie", "Sara Novak"}};
  constexpr const char* kB612 = "/usr/share/fonts/opentype/b612/B612-Regular.otf";
  const std::vector<double> columns = {4, 140, 260, 400};
  for (const Scale& pt : kScales) {
    for (const auto& [gap, ground, rule_grey] : {std::tuple{2, 1.0, 0.776}, {3, 1.0, 0.776}, {2, 0.98, 0.82}}) {
      SCOPED_TRACE(std::to_string(pt.px) + "x, the rule " + std::to_string(gap) + " rows below the ink, grey " +
                   std::to_string(rule_grey));
      Screen s(pt(420), pt(130), ground);
      const int size = pt(14);
      std::vector<int> baselines;
      for (std::size_t k = 0; k < rows.size(); ++k) baselines.push_back(pt(22) + static_cast<int>(k) * pt(24));
      const auto letters = [&] { DrawCells(s, rows, columns, 6, baselines, pt, size, 0.12, kB612); };
      letters();
      // Each row's rule the given rows below the lowest ink of its cells.
      const Grey drawn = s.Pixels();
      std::vector<int> rules{pt(4)};
      for (const int baseline : baselines) {
        rules.push_back(baseline + InkDepth(drawn, baseline, pt(8), 0, drawn.width, 128) + gap);
      }
      s.Fill({0, 0, pt(420), pt(130)}, ground);
      for (const int rule : rules) s.Fill({pt(columns.front()), rule, pt(columns.back()) + 1, rule + 1}, rule_grey);
      for (const double x : columns) s.Fill({pt(x), rules.front(), pt(x) + 1, rules.back() + 1}, rule_grey);
      letters();
      const auto page = Page::Analyse(s.Pixels(), 1);
      ASSERT_TRUE(page);
      ExpectWholeCells(*page, s, rows, columns, 6, baselines, pt, size, kB612);
    }
  }
}

TEST(PageKinds, CellsWhoseCommaTouchesTheRuleAboveASelectedRowAreText) {
  // A table ruled across only, a row of amounts whose commas end two points
  // above the rule under them, and under that rule a selected row filled
  // darker than the letters' light ink, its text white: the commas' halos
  // join the rule at one pixel per point, and the rule the selection's
  // edge. Each cell of either row is a line of its own.
  const std::vector<std::vector<std::string>> rows = {{"Yellow", "72,004", "Leo Marsh", "10,512"},
                                                      {"Cover Made", "4,718", "Paul Weber", "Today"}};
  constexpr const char* kRoboto = "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf";
  const std::vector<double> columns = {4, 120, 180, 300};
  for (const Scale& pt : kScales) {
    SCOPED_TRACE(std::to_string(pt.px) + "x");
    Screen s(pt(420), pt(90), 0.99);
    const int size = pt(12);
    const std::vector<int> baselines{pt(24), pt(46)};
    DrawCells(s, {rows[0]}, columns, 6, {baselines[0]}, pt, size, 0.12, kRoboto);
    const int rule = baselines[0] + InkDepth(s.Pixels(), baselines[0], pt(8), 0, pt(420), 200) + pt(2);
    s.Fill({0, rule, pt(420), rule + 1}, 0.81);
    s.Fill({0, rule + 1, pt(380), baselines[1] + pt(8)}, 0.33);
    DrawCells(s, {rows[1]}, columns, 6, {baselines[1]}, pt, size, 1.0, kRoboto);
    const auto page = Page::Analyse(s.Pixels(), 1);
    ASSERT_TRUE(page);
    ExpectWholeCells(*page, s, rows, columns, 6, baselines, pt, size, kRoboto);
  }
}

TEST(PageKinds, CellsAtEitherEndOfARowWhoseFeetTouchItsRuleAreText) {
  // A table ruled across only, each rule reaching a few points past its
  // row's first and last cells, whose descenders end two rows above it:
  // the two cells and the rule are one drawn part, the rule no farther
  // beyond the letters than a letter is wide, but running far between
  // them. Each cell is a line of its own.
  const std::vector<std::vector<std::string>> rows = {
      {"Every", "436 KB", "Yesterday"}, {"Gray", "16.54 GB", "Sunday"}, {"Apply", "809 KB", "Yearly"}};
  constexpr const char* kInter = "/usr/share/fonts/opentype/inter/Inter-Regular.otf";
  const std::vector<double> columns = {4, 254, 330};
  for (const Scale& pt : kScales) {
    SCOPED_TRACE(std::to_string(pt.px) + "x");
    Screen s(pt(440), pt(100), 0.98);
    const int size = pt(13);
    const std::vector<int> baselines{pt(20), pt(44), pt(68)};
    DrawCells(s, rows, columns, 6, baselines, pt, size, 0.12, kInter);
    const Grey drawn = s.Pixels();
    for (const int baseline : baselines) {
      const int rule = baseline + InkDepth(drawn, baseline, pt(8), 0, drawn.width, 200) + 3;
      s.Fill({0, rule, pt(410), rule + 1}, 0.8);
    }
    const auto page = Page::Analyse(s.Pixels(), 1);
    ASSERT_TRUE(page);
    ExpectWholeCells(*page, s, rows, columns, 6, baselines, pt, size, kInter);
  }
}

TEST(PageKinds, CellsOfAGridJoinedToItsWindowsFrameAreText) {
  // A dark window on a lighter desktop, its sidebar parted by a rule from
  // the window's top to its foot, and beside it a table whose grid of
  // 1-pixel rules, a little lighter than the window, meets that rule and
  // the window's top: the grid is part of the window's frame. The feet of
  // the letters end two rows above the rule under them, so that their
  // halos join it too. Each cell is a line of its own, and the grid no
  // part of any.
  const std::vector<std::vector<std::string>> rows = {
      {"Subject", "Type"}, {"Square", "Movie"}, {"Minute Help", "Folder"}, {"Leipzig", "Spreadsheet"}};
  constexpr const char* kQuattrocento = "/usr/share/fonts/opentype/quattrocento/Quattrocento-Regular.otf";
  const std::vector<double> columns = {110, 250, 380};
  for (const Scale& pt : kScales) {
    SCOPED_TRACE(std::to_string(pt.px) + "x");
    Screen s(pt(420), pt(240), 0.6);
    const Box window{pt(10), pt(10), pt(410), pt(230)};
    const int size = pt(12);
    std::vector<int> baselines;
    for (std::size_t k = 0; k < rows.size(); ++k) baselines.push_back(window.top + pt(14) + static_cast<int>(k) * pt(21));
    const auto letters = [&] { DrawCells(s, rows, columns, 8, baselines, pt, size, 0.85, kQuattrocento); };
    s.Fill({0, 0, pt(420), pt(240)}, 0.11);
    letters();
    const Grey drawn = s.Pixels();
    std::vector<int> rules;
    for (const int baseline : baselines) {
      rules.push_back(baseline + InkDepth(drawn, baseline, pt(8), 0, drawn.width, 128, true) + 3);
    }
    s.Fill({0, 0, pt(420), pt(240)}, 0.6);
    s.Fill(window, 0.11);
    s.Fill({pt(columns.front()), window.top, pt(columns.front()) + 1, window.bottom}, 0.36);
    for (const int rule : rules) s.Fill({pt(columns.front()), rule, pt(columns.back()) + 1, rule + 1}, 0.36);
    for (const double x : columns) s.Fill({pt(x), window.top, pt(x) + 1, rules.back() + 1}, 0.36);
    letters();
    const auto page = Page::Analyse(s.Pixels(), 1);
    ASSERT_TRUE(page);
    ExpectWholeCells(*page, s, rows, columns, 8, baselines, pt, size, kQuattrocento);
  }
}

TEST(PageKinds, CellsOfAGridAcrossThePictureKeepEveryRowOfTheirLetters) {
  // A table whose grid of 1-pixel rules runs to every edge of the picture,
  // so that every flat pixel beside the grid is one of its cells, and
  // whose descenders end two rows above the rule under them: their halos
  // join the grid, which gives the letters up. The grid stands on the
  // cells' grey, dark or light, not on white, so the halos of the letters
  // (that grey) are no line work, and the letters keep their top and foot
  // rows.
  const std::vector<std::vector<std::string>> rows = {
      {"Name", "Status", "Modified"}, {"Young Wheel", "Pending", "Yesterday"}, {"Spring Song", "Paying", "Gallery"}};
  constexpr const char* kLiberationSerif = "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf";
  const std::vector<double> columns = {-1, 140, 260, 400};
  for (const Scale& pt : kScales) {
    for (const auto& [ground, rule_grey, ink_grey] : {std::tuple{0.12, 0.29, 0.9}, {0.95, 0.8, 0.1}}) {
      for (const char* face : {kLiberationSerif, kLibertine}) {
        SCOPED_TRACE(std::to_string(pt.px) + "x " + face + " on " + std::to_string(ground));
        const bool light_letters = ground < 0.5;
        Screen s(pt(400), pt(90), ground);
        const int size = pt(11);
        std::vector<int> baselines;
        for (std::size_t k = 0; k < rows.size(); ++k) baselines.push_back(pt(18) + static_cast<int>(k) * pt(26));
        const auto letters = [&] { DrawCells(s, rows, columns, 9, baselines, pt, size, ink_grey, face); };
        letters();
        const Grey drawn = s.Pixels();
        std::vector<int> rules{pt(2)};
        for (const int baseline : baselines) {
          rules.push_back(baseline + InkDepth(drawn, baseline, pt(8), 0, drawn.width, 128, light_letters) + 3);
        }
        s.Fill({0, 0, pt(400), pt(90)}, ground);
        for (const int rule : rules) s.Fill({0, rule, pt(400), rule + 1}, rule_grey);
        for (const double x : columns) {
          if (x > 0 && x < 400) s.Fill({pt(x), 0, pt(x) + 1, pt(90)}, rule_grey);
        }
        letters();
        const auto page = Page::Analyse(s.Pixels(), 1);
        ASSERT_TRUE(page);
        ExpectWholeCells(*page, s, rows, columns, 9, baselines, pt, size, face);
        // Every pixel of the letters' ink is text.
        const Grey ink = s.Pixels();
        for (std::size_t k = 0; k < rows.size(); ++k) {
          for (std::size_t c = 0; c < rows[k].size(); ++c) {
            const int x0 = pt(columns[c] + 9), x1 = x0 + s.TextWidth(rows[k][c], size, face);
            int lost = 0;
            for (int y = baselines[k] - size; y < baselines[k] + size / 3; ++y) {
              for (int x = x0; x < x1; ++x) {
                const bool inked = light_letters ? ink.At(x, y) > 160 : ink.At(x, y) < 96;
                lost += inked && page->KindAt(x, y) != Kind::kText;
              }
            }
            EXPECT_EQ(lost, 0) << rows[k][c];
          }
        }
      }
    }
  }
}

TEST(PageKinds, CellsWhoseDescendersTouchTheEdgeOfAFaintSelectionBelowAreText) {
  // Two rows of a dark table in Noto Sans 13 at one pixel per point, as
  // another renderer drew them (testdata): the second is an inactive
  // selection filled a few tens of grey levels lighter than the window, far
  // fainter than the letters' light ink, and the descenders of the row
  // above reach its top edge, so that that row's letters and the
  // selection's whole outline are one drawn part, about half of it line
  // work. Each cell of either row is a line of its own.
  const std::vector<std::pair<int, std::vector<InkSpan>>> rows = {
      {18, {{"Away Power Away", 24, 134}, {"Sara Novak", 150, 218}, {"$55,376.93", 268, 346}, {"1:18:26", 377, 420},
            {"Spreadsheet", 437, 513}}},
      {41, {{"Seven Boat", 25, 92}, {"Ravi Mehta", 150, 218}, {"$64,574.82", 268, 346}, {"6:10 PM", 371, 420},
            {"Presentation", 437, 514}}},
  };
  const FixturePage table = LayOutFixture("selection-notosans-13-1x.pgm");
  ASSERT_TRUE(table.page);
  for (const auto& [y, cells] : rows) {
    for (const InkSpan& cell : cells) {
      const TextLine* line = ExpectLineOver(*table.page, cell, y);
      if (line != nullptr) {
        EXPECT_LE(line->box.Height(), 16) << cell.text;
      }
    }
  }
}

TEST(PageLines, SevensAfterAFullStopInAMonospacedFaceStayInTheirNumber) {
  // A table's cell at two pixels per point, as another renderer drew it:
  // "$67,659.77" in Cousine 12, between the rules of its row. A 7's foot is
  // where its aslant stem ends, not under its bar, where most of its
  // columns end: measured there, the 77 came out three pixels high, so
  // that the full stop's cell before it stood wider apart than such type's
  // items do, and the cents stood apart from the dollars.
  const FixturePage cell = LayOutFixture("amount-cousine-12-2x.pgm");
  ASSERT_TRUE(cell.page);
  ExpectLineOver(*cell.page, {"$67,659.77", 17, 159}, 26);
}

TEST(PageKinds, AMonospacedDateWhoseCommaStandsAloneStaysWhole) {
  // A cell "Apr 11, 2024" of a dark table in PT Mono 11 at two pixels per
  // point, as another renderer drew it (testdata), beside an amount: the
  // comma, narrow amid its letter's cell, is a part of its own, too small
  // beside the digits to join them, and the date goes on a space after it.
  // It ends the day as a comma of the phrase's own ink would, and the date
  // is one line, apart from the amount.
  const FixturePage cells = LayOutFixture("date-ptmono-11-2x.pgm");
  ASSERT_TRUE(cells.page);
  const std::vector<const TextLine*> lines = LinesHolding(*cells.page, 200, 33);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_LE(lines[0]->box.left, 121);  // the A
  EXPECT_GE(lines[0]->box.right, 277);  // the year's 4
  EXPECT_GE(lines[0]->box.left, 100);  // apart from the amount
}

TEST(PageKinds, CellsOfStripedRowsWhoseLettersNearlyTouchTheirRulesAreText) {
  // A dark table whose rows are filled by turns a few grey levels lighter
  // than the window and not, under a lighter header, each parted from the
  // next by a faint 1-pixel rule two rows below its letters' feet: the
  // halos of the descenders join the rule, the edge of a lighter row's fill
  // (from inside it, or from the row above), and a selected row without a
  // rule under it follows the header. Each cell is a line of its own, read whole.
  const std::vector<std::vector<std::string>> rows = {{"Subject", "Done"},     {"Back Whole", "82%"},
                                                      {"Enough", "Archive"},   {"Leipzig", "38%"},
                                                      {"Valletta", "Jonas Falk"}, {"Reykjavik", "Strong"},
                                                      {"Middle Field", "Movie"}};
  const std::vector<double> fills = {0.15, 0.64, 0.133, 0.11, 0.133, 0.11, 0.133};
  const std::vector<double> columns = {10, 150};
  for (const Scale& pt : kScales) {
    SCOPED_TRACE(std::to_string(pt.px) + "x");
    Screen s(pt(420), pt(180), 0.11);
    const int size = pt(12);
    std::vector<int> baselines;
    for (std::size_t k = 0; k < rows.size(); ++k) baselines.push_back(pt(24) + static_cast<int>(k) * pt(21));
    const auto letters = [&] { DrawCells(s, rows, columns, 8, baselines, pt, size, 0.85, kBiolinum); };
    letters();
    const Grey drawn = s.Pixels();
    std::vector<std::pair<int, int>> ink;  // the letters' strong ink: text, every pixel of it
    for (int y = 0; y < drawn.height; ++y) {
      for (int x = 0; x < drawn.width; ++x) {
        if (drawn.At(x, y) > 160) ink.emplace_back(x, y);
      }
    }
    int top = pt(10);
    for (std::size_t k = 0; k < rows.size(); ++k) {
      const int rule = baselines[k] + InkDepth(drawn, baselines[k], pt(8), 0, drawn.width, 128, true) + 3;
      s.Fill({pt(10), top, pt(410), rule}, fills[k]);
      const bool selected = fills[k] > 0.5;
      if (!selected) s.Fill({pt(10), rule, pt(410), rule + 1}, 0.29);
      top = selected ? rule : rule + 1;
    }
    letters();
    const auto page = Page::Analyse(s.Pixels(), 1);
    ASSERT_TRUE(page);
    ExpectWholeCells(*page, s, rows, columns, 8, baselines, pt, size, kBiolinum);
    for (const auto& [x, y] : ink) {
      const Kind kind = page->KindAt(x, y);  // (the flat middle of a stroke at 2x is no part)
      EXPECT_TRUE(kind == Kind::kText || kind == Kind::kFlat) << x << "," << y;
    }
  }
}

TEST(PageLines, LinesSetSoCloseThatTheirLettersHalosMeetStayApart) {
  // Body text set close: the feet of the g, p and y of one line end one or
  // two rows above the tops of the b, h, k and l of the next, so that the
  // letters' halos meet across the background between. Light on dark and
  // dark on light; each line stays a line of its own.
  constexpr const char* kB612 = "/usr/share/fonts/opentype/b612/B612-Regular.otf";
  const std::vector<std::string> text = {"brown thought bright kitchen given enough empty",
                                         "heard again upon letter back hold after brown tall",
                                         "hill world by the bright gap of keys and play"};
  for (const Scale& pt : kScales) {
    for (const auto& [face, light] : std::vector<std::pair<std::string, bool>>{{kB612, true}, {"", false}}) {
      for (const int gap : {1, 2}) {
        SCOPED_TRACE(std::to_string(pt.px) + "x, " + (face.empty() ? "the default face" : face) + ", " +
                     std::to_string(gap) + " rows between the lines' ink");
        const double ground = light ? 0.118 : 0.98, ink = light ? 0.9 : 0.1;
        const int size = pt(12);
        const int threshold = light ? 128 : 160;
        // How far each line's ink reaches below and above its baseline,
        // each drawn alone first.
        std::vector<std::pair<int, int>> reach;
        for (const std::string& line : text) {
          Screen alone(pt(420), pt(40), ground);
          alone.Text(line, pt(10), pt(25), size, ink, face);
          const Grey drawn = alone.Pixels();
          int top = pt(25);
          for (int y = pt(25); y >= 0; --y) {
            for (int x = 0; x < drawn.width; ++x) {
              const int v = drawn.At(x, y);
              if (light ? v > threshold : v < threshold) top = y;
            }
          }
          reach.emplace_back(InkDepth(drawn, pt(25), pt(8), 0, drawn.width, threshold, light), pt(25) - top);
        }
        Screen s(pt(420), pt(90), ground);
        std::vector<int> baselines = {pt(20)};
        for (std::size_t k = 1; k < text.size(); ++k) {
          baselines.push_back(baselines.back() + reach[k - 1].first + 1 + gap + reach[k].second);
        }
        for (std::size_t k = 0; k < text.size(); ++k) s.Text(text[k], pt(10), baselines[k], size, ink, face);
        const auto page = Page::Analyse(s.Pixels(), 1);
        ASSERT_TRUE(page);
        for (std::size_t k = 0; k < text.size(); ++k) {
          ExpectWholeLine(*page, s, text[k], pt(10), baselines[k], size, face);
          const std::vector<const TextLine*> lines =
              LinesHolding(*page, pt(10) + s.TextWidth(text[k], size, face) / 2, baselines[k] - size / 4);
          ASSERT_EQ(lines.size(), 1u);
          EXPECT_GE(lines[0]->box.top, baselines[k] - reach[k].second - size / 4) << text[k] << ": joined with the line above";
          EXPECT_LE(lines[0]->box.bottom, baselines[k] + reach[k].first + size / 4) << text[k] << ": joined with the line below";
        }
      }
    }
  }
}

TEST(PageLines, AnOpenMenusTitleInItsCapsuleStandsApart) {
  // A menu bar over a dark desktop, its foot a faint rule, the open menu's
  // window right under it; the open menu's title white in a dark capsule
  // as tall as the bar. The capsule's round ends are none of the titles
  // beside it: each title is a line of its own.
  for (const Scale& pt : kScales) {
    SCOPED_TRACE(std::to_string(pt.px) + "x");
    Screen s(pt(520), pt(120), 0.35);
    const int size = pt(14);
    const int baseline = pt(15);
    s.Fill({0, 0, pt(520), pt(21)}, 0.98);
    s.Fill({0, pt(21), pt(520), pt(22)}, 0.91);
    std::vector<std::pair<std::string, int>> titles;
    int x = pt(20);
    for (const std::string title : {"Edit", "Source", "Format", "Window", "Help"}) {
      const int width = s.TextWidth(title, size);
      if (title == "Format") {
        s.Rounded({x - pt(8), pt(2), x + width + pt(8), pt(20)}, pt(6), 0.4);
        s.Frame({x + pt(30), pt(22), pt(500), pt(120)}, pt(1), 0.77, 0.965);
      }
      s.Text(title, x, baseline, size, title == "Format" ? 0.98 : 0.1);
      titles.emplace_back(title, x);
      x += width + pt(20);
    }
    const auto page = Page::Analyse(s.Pixels(), 1);
    ASSERT_TRUE(page);
    for (const auto& [title, at] : titles) ExpectWholeLine(*page, s, title, at, baseline, size);
  }
}

TEST(PageLines, TitlesOverAnOpenMenuWhoseRowRunsUnderTheirGapStandApart) {
  // Menu titles 18 points apart at 13 points, light on a dark bar; the
  // menu opened from the title before them drops beneath, its first row
  // running on under the gap between two titles almost to the second. A
  // paragraph's line beside would join them, but the menu's border runs
  // between: the titles are lines of their own.
  for (const Scale& pt : kScales) {
    for (const std::string_view face : {"DejaVuSerif", "DejaVuSans", kLiberationSerif, kLibertine, kLiberationSans}) {
      SCOPED_TRACE(std::to_string(pt.px) + "x, " + std::string(face));
      Screen s(pt(640), pt(120), 0.09);
      const int size = pt(13);
      const int baseline = pt(15);
      s.Fill({0, 0, pt(640), pt(22)}, 0.16);
      std::vector<std::pair<std::string, int>> titles;
      int x = pt(20);
      for (const std::string title : {"Edit", "Calendar", "History", "Window", "Help"}) {
        titles.emplace_back(title, x);
        x += s.TextWidth(title, size, face) + pt(18);
      }
      const int menu = titles[1].second - pt(3);
      // The row's ink ends a pixel before the last title but one.
      const std::string row = "Customize Toolbar";
      const int row_left = titles[3].second - 1 - s.TextWidth(row, size, face);
      s.Frame({menu, pt(24), pt(600), pt(120)}, pt(1), 0.3, 0.18);
      for (const auto& [title, at] : titles) s.Text(title, at, baseline, size, 0.85, face);
      s.Text(row, row_left, pt(38), size, 0.85, face);
      const auto page = Page::Analyse(s.Pixels(), 1);
      ASSERT_TRUE(page);
      for (const auto& [title, at] : titles) ExpectWholeLine(*page, s, title, at, baseline, size, face);
    }
  }
}

TEST(PageKinds, RulesBetweenHeaderCellsCloseToTheirLabelsAreRules) {
  // A table's filled header, a 1-pixel rule between its cells inset from
  // the fill's edges, twice as long as the letters are tall; right-aligned
  // labels ending 8 or 9 points before the rule after them, left-aligned
  // ones starting 10 points after the rule before them. Each label is a
  // line of its own, and no rule is text.
  constexpr const char* kSerifBold = "DejaVuSerif-Bold";
  for (const Scale& pt : kScales) {
    SCOPED_TRACE(std::to_string(pt.px) + "x");
    Screen s(pt(520), pt(90), 0.99);
    const int size = pt(14);
    const int top = pt(10), bottom = pt(34), baseline = pt(27);
    s.Fill({0, top, pt(520), bottom}, 0.933);
    const std::vector<int> rules = {pt(60), pt(230), pt(320)};
    for (const int x : rules) s.Fill({x, top + pt(3), x + pt.px, bottom - pt(3)}, 0.79);
    // A row of cells in the page's smaller type under it.
    s.Text("68%", pt(20), pt(55), pt(12), 0.2, "DejaVuSerif");
    s.Text("Lena Holm", rules[0] + pt(10), pt(55), pt(12), 0.2, "DejaVuSerif");
    s.Text("Spreadsheet document", rules[2] + pt(10), pt(55), pt(12), 0.2, "DejaVuSerif");
    // Each label and where it starts: right-aligned before a rule, or
    // left-aligned after one.
    const std::vector<std::pair<std::string, int>> labels = {
        {"Done", rules[0] - pt(8) - s.TextWidth("Done", size, kSerifBold)},
        {"Author", rules[0] + pt(10)},
        {"Size", rules[1] - pt(9) - s.TextWidth("Size", size, kSerifBold)},
        {"Amount", rules[2] - pt(9) - s.TextWidth("Amount", size, kSerifBold)},
        {"Format", rules[2] + pt(10)}};
    for (const auto& [label, x] : labels) s.Text(label, x, baseline, size, 0.12, kSerifBold);
    const auto page = Page::Analyse(s.Pixels(), 1);
    ASSERT_TRUE(page);
    for (const auto& [label, x] : labels) ExpectWholeLine(*page, s, label, x, baseline, size, kSerifBold);
  }
}

TEST(PageLines, IconsBesideLabelsStandApartAndBridgeNothing) {
  // A toolbar of six items 20 points apart, each a 16-point icon drawn with
  // 2-point strokes (a plus, a magnifier, a gear) and its 12-point label 22
  // points from the icon's left edge; an arrow before a button's label and
  // a chevron after a pop-up's value. Each label is a line of its own, and
  // no icon is text.
  for (const Scale& pt : kScales) {
    for (const char* face : {"DejaVuSans", kLiberationSans}) {
      SCOPED_TRACE(std::to_string(pt.px) + "x, " + face);
      Screen s(pt(900), pt(120), 0.965);
      using Icon = Screen::Icon;
      const std::vector<std::pair<Icon, std::string>> items = {
          {Icon::kPlus, "Add"},    {Icon::kMagnifier, "Resize"}, {Icon::kGear, "Configure"},
          {Icon::kGear, "Clear"},  {Icon::kPlus, "Reject"},      {Icon::kMagnifier, "Find"}};
      const int size = pt(12);
      std::vector<std::pair<int, std::string>> labels;
      std::vector<Box> icons;
      int x = pt(20);
      for (const auto& [icon, label] : items) {
        s.DrawIcon(icon, x, pt(22), pt(16), pt(2), 0.25, 0.965);
        icons.push_back({x, pt(22), x + pt(16), pt(38)});
        s.Text(label, x + pt(22), pt(34), size, 0.1, face);
        labels.emplace_back(x + pt(22), label);
        x += pt(22) + s.TextWidth(label, size, face) + pt(20);
      }
      s.DrawIcon(Icon::kArrow, pt(20), pt(70), pt(16), pt(2), 0.25, 0.965);
      s.Text("Book Room", pt(42), pt(83), size, 0.1, face);
      s.Text("Every hour", pt(300), pt(83), size, 0.1, face);
      const int chevron = pt(300) + s.TextWidth("Every hour", size, face) + pt(6);
      s.DrawIcon(Icon::kChevron, chevron, pt(70), pt(16), pt(1.5), 0.25, 0.965);
      const auto page = Page::Analyse(s.Pixels(), 1);
      ASSERT_TRUE(page);
      for (const auto& [left, label] : labels) ExpectWholeLine(*page, s, label, left, pt(34), size, face);
      ExpectWholeLine(*page, s, "Book Room", pt(42), pt(83), size, face);
      ExpectWholeLine(*page, s, "Every hour", pt(300), pt(83), size, face);
      for (const auto& [cx, cy] : {std::pair<int, int>{pt(28), pt(78)}, {chevron + pt(8), pt(78)}}) {
        for (const TextLine* line : LinesHolding(*page, cx, cy)) EXPECT_NE(line->apart, Apart::kText) << cx;
      }
      for (const Box& icon : icons) {
        for (const TextLine* line : LinesHolding(*page, (icon.left + icon.right) / 2, (icon.top + icon.bottom) / 2)) {
          EXPECT_NE(line->apart, Apart::kText) << icon.left;
        }
      }
    }
  }
}

TEST(PageLines, AnIconOfItsLabelsSizeInHeavierStrokesStandsApartFromIt) {
  // Toolbar items whose 16-point icon, drawn with 2-point strokes and
  // centred on its label, is no taller than the label's capitals: a cross,
  // an upward arrow, a plus. The label starts 22 points after the icon's
  // left edge, a few word spaces on: in a monospaced face, about one. Each
  // label is a line of its own and no icon is text. In the proportional
  // faces, a word of one letter before its phrase, drawn in strokes of its
  // phrase's weight, stays in it.
  constexpr const char* kB612 = "/usr/share/fonts/opentype/b612/B612-Regular.otf";
  constexpr const char* kB612Mono = "/usr/share/fonts/opentype/b612/B612Mono-Regular.otf";
  constexpr const char* kCousine = "/usr/share/fonts/truetype/croscore/Cousine-Regular.ttf";
  constexpr const char* kGentium = "/usr/share/fonts/truetype/gentiumplus/GentiumPlus-Regular.ttf";
  using Icon = Screen::Icon;
  const std::vector<std::pair<Icon, std::string>> items = {
      {Icon::kCross, "Reject"}, {Icon::kUp, "Upload"}, {Icon::kPlus, "Settings"}, {Icon::kCross, "Compose"}};
  for (const Scale& pt : kScales) {
    for (const char* face : {kB612, kB612Mono, kCousine, kGentium, kLiberationSerif}) {
      const bool monospaced = face == kB612Mono || face == kCousine;
      for (const double points : {12.0, 13.0}) {
        SCOPED_TRACE(std::to_string(pt.px) + "x, " + face + ", " + std::to_string(points) + " pt");
        Screen s(pt(700), pt(80), 0.965);
        const int size = pt(points), baseline = pt(34);
        // The icon's middle on the middle of the label's type.
        const int middle = baseline - pt(points * 0.35);
        std::vector<std::pair<int, std::string>> labels;
        std::vector<Box> icons;
        int x = pt(20);
        for (const auto& [icon, label] : items) {
          s.DrawIcon(icon, x, middle - pt(8), pt(16), pt(2), 0.25, 0.965);
          icons.push_back({x, middle - pt(8), x + pt(16), middle + pt(8)});
          s.Text(label, x + pt(22), baseline, size, 0.1, face);
          labels.emplace_back(x + pt(22), label);
          x += pt(22) + s.TextWidth(label, size, face) + pt(24);
        }
        const std::string phrase = "A Folder";
        if (!monospaced) s.Text(phrase, pt(20), pt(66), size, 0.1, face);
        const auto page = Page::Analyse(s.Pixels(), 1);
        ASSERT_TRUE(page);
        for (const auto& [left, label] : labels) ExpectWholeLine(*page, s, label, left, baseline, size, face);
        for (const Box& icon : icons) {
          for (const TextLine* line : LinesHolding(*page, (icon.left + icon.right) / 2, (icon.top + icon.bottom) / 2)) {
            EXPECT_NE(line->apart, Apart::kText) << icon.left;
          }
        }
        if (!monospaced) ExpectWholeLine(*page, s, phrase, pt(20), pt(66), size, face);
      }
    }
  }
}

TEST(PageLines, AMonospacedPhraseBesideItsBulletStaysWhole) {
  // A sidebar of rows, each a round bullet and a monospaced phrase of two
  // words a letter's cell apart, 12 points after the bullet's edge: the
  // bullet stands apart from its phrase, and its gap tells nothing of how
  // far items of the row stand apart. Each phrase is a line of its own,
  // whole.
  constexpr const char* kB612Mono = "/usr/share/fonts/opentype/b612/B612Mono-Regular.otf";
  constexpr const char* kCousine = "/usr/share/fonts/truetype/croscore/Cousine-Regular.ttf";
  const std::vector<std::string> phrases = {"Sister Strong", "Power Coast", "Also Began", "During Answer"};
  for (const Scale& pt : kScales) {
    for (const char* face : {kB612Mono, kCousine, "DejaVuSansMono"}) {
      SCOPED_TRACE(std::to_string(pt.px) + "x, " + face);
      Screen s(pt(240), pt(26) * static_cast<int>(phrases.size()) + pt(20), 0.91);
      const int size = pt(12);
      for (std::size_t k = 0; k < phrases.size(); ++k) {
        const int baseline = pt(26 + 26 * static_cast<double>(k));
        s.Disc(pt(22), baseline - pt(4), pt(4), 0.45);
        s.Text(phrases[k], pt(38), baseline, size, 0.15, face);
      }
      const auto page = Page::Analyse(s.Pixels(), 1);
      ASSERT_TRUE(page);
      for (std::size_t k = 0; k < phrases.size(); ++k) {
        ExpectWholeLine(*page, s, phrases[k], pt(38), pt(26 + 26 * static_cast<double>(k)), size, face);
      }
    }
  }
}

TEST(PageLines, ASmallChevronAfterAMonospacedValueIsNoLetter) {
  // Pop-up values in monospaced faces, whose word space is a letter's
  // cell, each followed 4 to 8 points on by a small chevron drawn with thin
  // strokes (as the dark core of a 10-point one drawn smooth shows): at one
  // pixel per point three pixels high, lower than a third of the capitals.
  // The
  // chevron stands apart from its value, which is a line of its own.
  constexpr const char* kB612Mono = "/usr/share/fonts/opentype/b612/B612Mono-Regular.otf";
  constexpr const char* kLiberationMono = "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf";
  struct Popup {
    std::string value;
    double gap, square, stroke;
  };
  const std::vector<Popup> popups = {
      {"Every hour", 8, 8, 1}, {"Date Added", 6, 9, 1}, {"Never", 8, 8, 1}, {"As List", 4, 9, 1}};
  for (const Scale& pt : kScales) {
    for (const char* face : {kB612Mono, kLiberationMono, "DejaVuSansMono"}) {
      SCOPED_TRACE(std::to_string(pt.px) + "x, " + face);
      Screen s(pt(300), pt(40) * static_cast<int>(popups.size()), 0.965);
      const int size = pt(13);
      std::vector<std::pair<int, int>> chevrons;
      for (std::size_t k = 0; k < popups.size(); ++k) {
        const Popup& p = popups[k];
        const int baseline = pt(26 + 40 * static_cast<double>(k));
        s.Text(p.value, pt(20), baseline, size, 0.15, face);
        const int x = pt(20) + s.TextWidth(p.value, size, face) + pt(p.gap);
        const int y = baseline - pt(4.5) - pt(p.square / 2);
        s.DrawIcon(Screen::Icon::kChevron, x, y, pt(p.square), p.stroke * pt.px, 0.15, 0.965);
        chevrons.emplace_back(x + pt(p.square / 2), y + pt(p.square / 2));
      }
      const auto page = Page::Analyse(s.Pixels(), 1);
      ASSERT_TRUE(page);
      for (std::size_t k = 0; k < popups.size(); ++k) {
        ExpectWholeLine(*page, s, popups[k].value, pt(20), pt(26 + 40 * static_cast<double>(k)), size, face);
        const auto [cx, cy] = chevrons[k];
        for (const TextLine* line : LinesHolding(*page, cx, cy)) EXPECT_NE(line->apart, Apart::kText) << popups[k].value;
      }
    }
  }
}

TEST(PageLines, AnIconCloseToItsLabelBridgesNotTheItemBefore) {
  // Toolbar items 16 points apart, each 11-point label 5 points after its
  // 16-point icon: the tall icon stands within a word's gap of its own
  // label and of the item before, yet it bridges them not, and each label
  // is a line of its own.
  constexpr const char* kCarlito = "/usr/share/fonts/truetype/crosextra/Carlito-Regular.ttf";
  for (const Scale& pt : kScales) {
    for (const char* face : {kCarlito, "DejaVuSans"}) {
      SCOPED_TRACE(std::to_string(pt.px) + "x, " + face);
      Screen s(pt(700), pt(60), 0.965);
      using Icon = Screen::Icon;
      const std::vector<std::pair<Icon, std::string>> items = {
          {Icon::kPlus, "Delete"}, {Icon::kGear, "Configure"}, {Icon::kMagnifier, "Sidebar"}, {Icon::kGear, "Clear"}};
      const int size = pt(11);
      std::vector<std::pair<int, std::string>> labels;
      int x = pt(20);
      for (const auto& [icon, label] : items) {
        s.DrawIcon(icon, x, pt(22), pt(16), pt(2), 0.25, 0.965);
        s.Text(label, x + pt(21), pt(34), size, 0.1, face);
        labels.emplace_back(x + pt(21), label);
        x += pt(21) + s.TextWidth(label, size, face) + pt(16);
      }
      const auto page = Page::Analyse(s.Pixels(), 1);
      ASSERT_TRUE(page);
      for (const auto& [left, label] : labels) ExpectWholeLine(*page, s, label, left, pt(34), size, face);
    }
  }
}

TEST(PageLines, AWordOfFewStemsAmongArmsAndDescendersIsOneLineOfLetters) {
  // Words alone, each but its first letter of small letters with few stems
  // on the baseline among the arms of r and the descender of y ("rry"):
  // the first letter is a letter of its word, no icon beside the rest.
  constexpr const char* kLato = "/usr/share/fonts/truetype/lato/Lato-Regular.ttf";
  constexpr const char* kCarlito = "/usr/share/fonts/truetype/crosextra/Carlito-Regular.ttf";
  const std::vector<std::string> words = {"Carry", "Any", "Sorry", "Worry", "Array"};
  for (const Scale& pt : kScales) {
    for (const char* face : {"DejaVuSans", kLato, kCarlito}) {
      for (const double points : {12.0, 14.0, 17.0}) {
        SCOPED_TRACE(std::to_string(pt.px) + "x, " + face + ", " + std::to_string(points) + " pt");
        Screen s(pt(120), pt(36) * static_cast<int>(words.size()), 0.9);
        const int size = pt(points);
        const auto baseline = [&](std::size_t k) { return pt(24) + static_cast<int>(k) * pt(36); };
        for (std::size_t k = 0; k < words.size(); ++k) s.Text(words[k], pt(20), baseline(k), size, 0.15, face);
        const auto page = Page::Analyse(s.Pixels(), 1);
        ASSERT_TRUE(page);
        for (std::size_t k = 0; k < words.size(); ++k) {
          ExpectWholeLine(*page, s, words[k], pt(20), baseline(k), size, face);
          for (const TextLine* line : LinesHolding(*page, pt(20) + size / 4, baseline(k) - size / 4)) {
            EXPECT_EQ(line->apart, Apart::kText) << words[k];
          }
        }
      }
    }
  }
}

TEST(PageWorkers, CancelingStopsTheAnalysis) {
  Screen s(400, 300);
  s.Text("Some words", 20, 60);
  int asked = 0;
  EXPECT_FALSE(Page::Analyse(s.Pixels(), 2, [&] { return ++asked > 1; }));
  EXPECT_FALSE(Page::Analyse(Grey{}, 2));
}

TEST(PageEdges, TinyAndFlatPictures) {
  for (const auto& [w, h] : std::vector<std::pair<int, int>>{{1, 1}, {1, 50}, {50, 1}, {2, 2}, {3, 700}}) {
    std::vector<std::uint8_t> flat(static_cast<std::size_t>(w * h), 200);
    const auto page = Page::Analyse(Grey{flat.data(), w, h, static_cast<std::size_t>(w)}, 4);
    ASSERT_TRUE(page) << w << "x" << h;
    EXPECT_TRUE(page->Lines().empty());
    EXPECT_TRUE(page->Rectangles().empty());
  }
  // A chequerboard: everything drawn, one part, no lines of text.
  const int w = 300, h = 300;
  std::vector<std::uint8_t> board(static_cast<std::size_t>(w * h));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) board[static_cast<std::size_t>(y * w + x)] = (x + y) % 2 ? 0 : 255;
  }
  const auto page = Page::Analyse(Grey{board.data(), w, h, static_cast<std::size_t>(w)}, 4);
  ASSERT_TRUE(page);
  EXPECT_LE(page->Lines().size(), 1u);
}

}  // namespace
}  // namespace macshim::vision::page
