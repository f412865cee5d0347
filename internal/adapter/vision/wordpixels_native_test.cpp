#include "internal/adapter/vision/wordpixels_native.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace mivo::vision::native {
namespace {

struct Canvas {
  int w, h;
  std::vector<std::uint8_t> pix;
  Canvas(int w_, int h_, std::uint8_t grey = 255) : w(w_), h(h_), pix(static_cast<std::size_t>(w_ * h_ * 4), grey) {}
  void Set(int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::uint8_t* p = &pix[static_cast<std::size_t>((y * w + x) * 4)];
    p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
  }
  // Dark ink in columns [x0, x1] of rows [y0, y1].
  void Ink(int x0, int x1, int y0, int y1, std::uint8_t grey = 20) {
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) Set(x, y, grey, grey, grey);
    }
  }
  PixelCopy Copy() const { return {pix.data(), w, h}; }
};

LineSamples Across(int w) { return {0, w, 0, w, 1}; }

TEST(WordPixelsTest, InkThresholdIs65LumaFromTheBoxEdge) {
  // A column whose darkest pixel has luma 190 is ink on white; 191 is not.
  for (auto [grey, ink] : {std::pair{190, true}, std::pair{191, false}, std::pair{20, true}}) {
    Canvas c(40, 20);
    c.Ink(10, 12, 5, 10, static_cast<std::uint8_t>(grey));
    auto got = MeasureWordPixels(c.Copy(), {8, 4, 8, 8}, Across(40), 1, nullptr, 3);
    EXPECT_EQ(got.ink.has_value(), ink) << grey;
    if (ink) {
      EXPECT_EQ(*got.ink, (ColumnRange{10, 3}));
    }
  }
}

TEST(WordPixelsTest, CharacterColumnsMeetHalfwayAcrossTheGaps) {
  Canvas c(60, 20);
  c.Ink(10, 14, 5, 10);
  c.Ink(18, 22, 5, 10);
  auto two = MeasureWordPixels(c.Copy(), {9, 4, 15, 8}, Across(60), 2, nullptr, 3);
  ASSERT_TRUE(two.characters.has_value());
  EXPECT_EQ(*two.characters, (std::vector<ColumnRange>{{8, 8}, {16, 8}}));
  EXPECT_EQ(*two.ink, (ColumnRange{10, 13}));

  // One run for two characters: an extent but no character columns.
  Canvas one(60, 20);
  one.Ink(10, 22, 5, 10);
  auto merged = MeasureWordPixels(one.Copy(), {9, 4, 15, 8}, Across(60), 2, nullptr, 3);
  EXPECT_TRUE(merged.ink.has_value());
  EXPECT_FALSE(merged.characters.has_value());

  // Three runs for two characters: the closer pair merges (a tie: the left
  // pair). Merged on the left, the first character reaches from 8 to the
  // middle of the remaining gap.
  for (auto [third, want_first_len] : {std::pair{26, 16}, std::pair{30, 20}, std::pair{25, 8}}) {
    Canvas t(60, 20);
    t.Ink(10, 14, 5, 10);
    t.Ink(18, 22, 5, 10);
    t.Ink(third, third + 2, 5, 10);
    auto got = MeasureWordPixels(t.Copy(), {9, 4, 30, 8}, Across(60), 2, nullptr, 3);
    ASSERT_TRUE(got.characters.has_value()) << third;
    EXPECT_EQ((*got.characters)[0].length, want_first_len) << third;
  }
}

TEST(WordPixelsTest, WideWordsAreCutAtGapsNearTheRecognisersMidpoints) {
  Canvas c(60, 20);
  c.Ink(10, 17, 5, 10);
  c.Ink(23, 30, 5, 10);
  const std::vector<ColumnRange> vision{{10, 10}, {20, 11}};  // they meet at 20
  auto got = MeasureWordPixels(c.Copy(), {9, 4, 23, 8}, Across(60), 2, &vision, 6);
  EXPECT_EQ(*got.characters, (std::vector<ColumnRange>{{10, 10}, {20, 11}}));

  // One run: no gap within the radius, so the cut is the midpoint itself.
  Canvas solid(60, 20);
  solid.Ink(10, 30, 5, 10);
  const std::vector<ColumnRange> meet{{10, 12}, {22, 9}};  // midpoint (22 + 22) / 2
  auto cut = MeasureWordPixels(solid.Copy(), {9, 4, 23, 8}, Across(60), 2, &meet, 6);
  EXPECT_EQ(*cut.characters, (std::vector<ColumnRange>{{10, 12}, {22, 9}}));
}

TEST(WordPixelsTest, BackgroundIsTheCommonestEdgeColourInFourBits) {
  // The box edge: mostly light grey (250 → 0xF0), some black.
  Canvas c(30, 12, 250);
  for (int x = 0; x < 9; ++x) c.Set(x, 0, 0, 0, 0);
  auto got = MeasureWordPixels(c.Copy(), {2, 2, 26, 8}, Across(30), 1, nullptr, 3);
  EXPECT_EQ(got.background, 0xF0F0F0u);
  Canvas blue(30, 12);
  for (int y = 0; y < 12; ++y) {
    for (int x = 0; x < 30; ++x) blue.Set(x, y, 0x12, 0x34, 0xAB);
  }
  EXPECT_EQ(MeasureWordPixels(blue.Copy(), {2, 2, 26, 8}, Across(30), 1, nullptr, 3).background, 0x1030A0u);
}

TEST(WordPixelsTest, RulesAboveAndBelow) {
  struct Case {
    const char* name;
    int rule_row;       // the rule's row; the word spans rows 10 to 19
    int broken_every;   // leave out every nth sample (0: whole)
    int want_above, want_below;
  };
  const Case cases[] = {
      {"two rows above", 8, 0, 2, 0},
      {"broken over 15 percent", 8, 7, 0, 0},
      {"touching below", 20, 0, 0, 1},
      {"farther than three heights below", 51, 0, 0, 0},
      {"at three heights below", 49, 0, 0, 30},
  };
  for (const Case& tc : cases) {
    Canvas c(80, 60);
    for (int x = 0; x < 80; ++x) {
      if (tc.broken_every > 0 && x % tc.broken_every == 0) continue;
      c.Set(x, tc.rule_row, 200, 200, 200);
    }
    c.Ink(30, 40, 12, 17);
    auto got = MeasureWordPixels(c.Copy(), {28, 10, 15, 10}, Across(80), 1, nullptr, 3);
    EXPECT_EQ(got.border_above, tc.want_above) << tc.name;
    EXPECT_EQ(got.border_below, tc.want_below) << tc.name;
  }
}

TEST(WordPixelsTest, NothingFoundWithoutCopyOrBox) {
  Canvas c(40, 20);
  c.Ink(10, 12, 5, 10);
  EXPECT_EQ(MeasureWordPixels({}, {8, 4, 8, 8}, Across(40), 1, nullptr, 3), WordPixels{});
  // A box one pixel wide after clamping to the picture's right edge.
  auto thin = MeasureWordPixels(c.Copy(), {41, 4, 5, 8}, Across(40), 1, nullptr, 3);
  EXPECT_FALSE(thin.ink.has_value());
  EXPECT_FALSE(thin.characters.has_value());
  // Far-off and NaN rectangles give nothing rather than faults.
  auto far = MeasureWordPixels(c.Copy(), {1e300, -1e300, 1e300, 0.0 / 0.0}, Across(40), 3, nullptr, 1 << 30);
  EXPECT_FALSE(far.ink.has_value());
}

}  // namespace
}  // namespace mivo::vision::native
