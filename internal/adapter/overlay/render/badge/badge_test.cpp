/*
 * Tests colour parsing, label metrics and font fitting with numbers that can be worked out by
 * hand. Cases that need real measurements use a fixture that installs a fake measurer with simple
 * proportions; the others pass metrics directly or rely on the fallback for refused labels.
 */
#include "internal/adapter/overlay/render/badge/badge.hpp"

#include <gtest/gtest.h>

#include "internal/ports/text.hpp"

namespace mivo::render::badge {
namespace {

// Every character 0.5 wide and 1 high per point; refuses the text "x".
class HalfWidth : public ports::TextMeasurer {
 public:
  derrors::Result<ports::TextMetrics> Measure(std::string_view text, std::string_view, double size,
                                              bool) override {
    if (text == "x") return derrors::Fail(derrors::New(derrors::kNotSupported, "no"));
    // Counts bytes, which equals characters for the ASCII labels used here.
    return ports::TextMetrics{0.5 * size * static_cast<double>(text.size()), size};
  }
};

// The measurer is process-wide, so TearDown takes it out again; otherwise the fallback test would
// depend on which tests ran before it.
class MeasurerTest : public ::testing::Test {
 protected:
  void SetUp() override { ports::SetTextMeasurer(std::make_shared<HalfWidth>()); }
  void TearDown() override { ports::SetTextMeasurer(nullptr); }
};

TEST(ParseHexARGBTest, Forms) {
  // "#12345" fails by its length and "#GG0000" by its digits. "fff" is valid, though its value
  // equals the one for unreadable text.
  const std::pair<const char*, std::uint32_t> cases[] = {
      {"#0B2377", 0xFF0B2377u}, {"fff", 0xFFFFFFFFu},   {"#80FF0000", 0x80FF0000u},
      {" #17327A ", 0xFF17327Au}, {"#12345", 0xFFFFFFFFu}, {"#GG0000", 0xFFFFFFFFu},
      {"#abc", 0xFFAABBCCu},     {"", 0xFFFFFFFFu},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(ParseHexARGB(text), want) << text;
}

TEST(MeasureLabelsTest, FallsBackWhenTheMeasurerRefuses) {
  // The default measurer refuses everything.
  EXPECT_EQ(MeasureLabels({}, "", false, 10), (LabelMetrics{0, 0}));
  // The empty label adds nothing; "AB" counts as two characters of 0.7, giving a width of 1.4, and
  // its height is 1.4 regardless of length.
  EXPECT_EQ(MeasureLabels({"", "AB"}, "", false, 10), (LabelMetrics{1.4, 1.4}));
  EXPECT_EQ((LabelMetrics{0.6, 1.2}.Repeated(3)), (LabelMetrics{0.6 * 3, 1.2}));
  // A count of 0 is treated as 1.
  EXPECT_EQ((LabelMetrics{0.6, 1.2}.Repeated(0)), (LabelMetrics{0.6, 1.2}));
}

TEST_F(MeasurerTest, MeasuresPerPointAndTakesTheLargest) {
  // "ABC" is the widest with 3 × 0.5 = 1.5 per point, and the height is 1 for both labels.
  EXPECT_EQ(MeasureLabels({"A", "ABC"}, "", false, 0), (LabelMetrics{1.5, 1}));  // size 0 measures at 14
  EXPECT_EQ(MeasureLabels({"x"}, "", false, 10), (LabelMetrics{0.7, 1.4}));
}

TEST(FontFitTest, SizeIn) {
  struct Case {
    const char* name;
    FontFit fit;
    geom::Rect rect;
    double scale;
    double size;
    bool fits;
  };
  const geom::Rect square{{0, 0}, {100, 100}};
  // For "width and height" the limits are 36 / 0.6 = 60 and 18 / 1.2 = 15, so the height decides.
  // "below min" leaves 9, under the minimum of 10. "autohide" divides the shorter side, 120 / 10 =
  // 12. "padding" leaves 0.9 × 20 − 10 = 8.
  const Case cases[] = {
      {"no limits", {.Size = 20}, square, 2, 20, true},
      {"width and height", {.Size = 20, .Metrics = {0.6, 1.2}}, {{0, 0}, {40, 20}}, 1, 15, true},
      // limits leave 7.8: snapped to half points at scale 2, whole points at 1
      {"snap 2", {.Size = 20, .Metrics = {0, 3}}, {{0, 0}, {100, 52}}, 2, 7.5, true},
      {"snap 1", {.Size = 20, .Metrics = {0, 3}}, {{0, 0}, {100, 26}}, 1, 7, true},
      {"below min", {.Size = 20, .MinSize = 10, .Metrics = {0, 1}}, {{0, 0}, {100, 10}}, 1, 0, false},
      {"wanted below min", {.Size = 8, .MinSize = 10}, square, 1, 8, true},
      {"autohide", {.Size = 20, .AutohideMultiplier = 10}, {{0, 0}, {150, 120}}, 1, 12, true},
      {"padding", {.Size = 20, .Metrics = {1, 0}, .PaddingX = 5}, {{0, 0}, {20, 100}}, 1, 8, true},
      {"empty rect", {.Size = 20}, {{0, 0}, {0, 10}}, 1, 0, false},
      {"no size", {.Size = 0}, square, 1, 0, false},
      {"scale 0 counts as 1", {.Size = 20, .Metrics = {0, 1}}, {{0, 0}, {100, 10}}, 0, 9, true},
  };
  for (const auto& c : cases) {
    auto [size, fits] = c.fit.SizeIn(c.rect, c.scale);
    EXPECT_EQ(fits, c.fits) << c.name;
    EXPECT_DOUBLE_EQ(size, c.size) << c.name;
  }
}

TEST(FontFitTest, SizeAcrossTakesTheSmallestAndNeedsEveryRect) {
  FontFit fit{.Size = 20, .Metrics = {0, 1}};
  EXPECT_EQ(fit.SizeAcross({}, 1), std::make_pair(0.0, false));
  // The width metric is 0 and sets no limit, so just the heights count: the first rectangle keeps
  // 20, the second allows 0.9 × 10 = 9.
  EXPECT_EQ(fit.SizeAcross({{{0, 0}, {10, 100}}, {{0, 0}, {10, 10}}}, 1), std::make_pair(9.0, true));
  // One empty rectangle spoils the whole result, even though the other one fits.
  EXPECT_EQ(fit.SizeAcross({{{0, 0}, {10, 100}}, {{0, 0}, {0, 0}}}, 1), std::make_pair(0.0, false));
}

TEST_F(MeasurerTest, MonitorTextFitsWidthThenHeight) {
  MonitorSelectText text{.Label = "1", .Subtitle = "Studio", .LabelSize = 96, .SubtitleSize = 18,
                         .PaddingX = 24, .PaddingY = 12, .Gap = 4};
  // A wide 1000 x 200 panel at 0.8: free 752 x 136; the subtitle (3 wide
  // per point) keeps 18; the label is held by the height:
  // (0.9 × 136 − (18 + 4)) / 1 = 100.4 → 96 stays.
  EXPECT_EQ(text.FitIn({{0, 0}, {1000, 200}}, 1, 0.8), std::make_pair(96.0, 18.0));
  // 400 x 100: free 272 x 56; subtitle min(18, 0.9 × 272 / 3 = 81.6) = 18;
  // label (50.4 − 22) = 28.4 → 28.
  EXPECT_EQ(text.FitIn({{0, 0}, {400, 100}}, 1, 0.8), std::make_pair(28.0, 18.0));
  // Too small for anything: the floors.
  EXPECT_EQ(text.FitIn({{0, 0}, {10, 10}}, 1, 0.8), std::make_pair(12.0, 8.0));
  // At 0.8 the free area is 8 − 48 = −40 by 8 − 24 = −16, so both sizes come out negative before
  // the floors apply. Wanted sizes under 12 and 8 are then floors themselves, which gives 10 and
  // 6.
  text.LabelSize = 10;
  text.SubtitleSize = 6;
  EXPECT_EQ(text.FitIn({{0, 0}, {10, 10}}, 1, 0.8), std::make_pair(10.0, 6.0));
}

}  // namespace
}  // namespace mivo::render::badge
