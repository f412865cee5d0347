#include "macshim/vision/page.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "macshim/bitmap/bitmap.hpp"
#include "macshim/vision/testscreen.hpp"

namespace macshim::vision::page {
namespace {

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
