/*
 * Exercises the recursive-grid overlay through the native calls it makes, as recorded by native_,
 * and then checks the fitting and preview geometry of Style directly. The fixture's Draw passes
 * the current style_ along, so a test changes the look by editing style_, while animation and the
 * pointer's text colour go through the overlay's own setters. The overlay remembers its last draw,
 * so the order of draws within a test decides whether the next one is plain or animated. Take and
 * TakeNames empty the recording, whereas Named and Count leave it in place.
 */
#include "internal/adapter/overlay/render/recursivegrid/recursivegrid.hpp"

#include <gtest/gtest.h>

#include "internal/adapter/overlay/render/nativetest/nativetest.hpp"

namespace mivo::render::recursivegrid {
namespace {

using nativetest::Recorder;
using Names = std::vector<std::string>;

class RecursiveGridTest : public ::testing::Test {
 protected:
  // The null argument is the callback manager, which these tests do without.
  RecursiveGridTest() : overlay_(kWindow, config::RecursiveGridConfig{}, log_, nullptr) {}

  derrors::Status Draw(geom::Rect bounds, int depth, const std::string& keys, domain::GridDimensions dims,
                       const std::string& next_keys = "", domain::GridDimensions next = {},
                       VirtualPointerState pointer = {}) {
    return overlay_.DrawRecursiveGrid(bounds, depth, keys, dims, next_keys, next, style_, pointer);
  }

  // An integer cast to a handle is enough, because the calls end in the recorder and no real
  // window is opened.
  static inline const OverlayWindow kWindow = reinterpret_cast<OverlayWindow>(0x60);
  std::shared_ptr<logging::Capture> log_ = std::make_shared<logging::Capture>();
  Recorder native_;
  Style style_ = BuildStyle(config::RecursiveGridConfig{}, nullptr);
  // Members are built in declaration order, so log_ already exists when the constructor hands it
  // over. Declaring overlay_ above log_ would pass a pointer that is not yet constructed.
  Overlay overlay_;
  const geom::Rect screen_{{0, 0}, {900, 600}};
};

TEST_F(RecursiveGridTest, InvalidDimensionsFallBackToThreeByThree) {
  // Covers a single cell, a zero and a negative dimension. The two keys given are dropped along
  // with the dimensions, and the nine default labels take their place. The first cell is then 900
  // / 3 by 600 / 3, that is 300x200.
  for (domain::GridDimensions dims : {domain::GridDimensions{1, 1}, {0, 4}, {-2, 3}}) {
    ASSERT_TRUE(Draw(screen_, 0, "ab", dims));
    auto calls = native_.Take();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].name, "DrawGridCells");
    EXPECT_EQ(calls[0].labels, (Names{"R", "T", "Y", "F", "G", "H", "V", "B", "N"}));
    EXPECT_EQ(calls[0].places[0], "0,0 300x200");
    EXPECT_EQ(calls[1].name, "HideCursorIndicator");  // an invisible pointer is hidden on every draw
  }
}

TEST_F(RecursiveGridTest, KeysThatDoNotMatchTheCellCount) {
  // Nine keys for 4 x 4 = 16 cells leave the last seven labels empty. Drawing twice shows that the
  // padding repeats and that only the first mismatch is logged as a warning, later ones at debug
  // level.
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(Draw(screen_, 0, "qwertyuio", {4, 4}));
  auto calls = native_.Named("DrawGridCells");
  ASSERT_EQ(calls.size(), 2u);
  Names want{"Q", "W", "E", "R", "T", "Y", "U", "I", "O", "", "", "", "", "", "", ""};
  EXPECT_EQ(calls[1].labels, want);
  auto lines = log_->Find("Recursive-grid keys do not match the cell count; some cells will have empty labels");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].level, logging::Level::kWarn);
  EXPECT_EQ(lines[1].level, logging::Level::kDebug);
  EXPECT_EQ(lines[0].FieldText("key_count"), "9");
  EXPECT_EQ(lines[0].FieldText("expected"), "16");
}

TEST_F(RecursiveGridTest, LabelCharIsWrittenAsIs) {
  // Ordinary keys reach the native layer in upper case, but a configured character keeps its lower
  // case and replaces the key in all four cells.
  style_.label_char = "x";
  ASSERT_TRUE(Draw(screen_, 0, "abcd", {2, 2}));
  EXPECT_EQ(native_.Named("DrawGridCells")[0].labels, (Names{"x", "x", "x", "x"}));
}

TEST_F(RecursiveGridTest, AnimatesOnlyWhenTheDepthChanges) {
  ASSERT_TRUE(Draw(screen_, 0, "rtyfghvbn", {3, 3}));
  ASSERT_TRUE(Draw({{0, 0}, {300, 200}}, 0, "rtyfghvbn", {3, 3}));  // same depth, new bounds
  // The depth goes from 0 to 1 here, which is what triggers the animation. The bounds are those of
  // the previous draw, so they play no part in it.
  ASSERT_TRUE(Draw({{0, 0}, {300, 200}}, 1, "ab", {1, 2}));
  auto names = native_.TakeNames();
  EXPECT_EQ(names, (Names{"DrawGridCells", "HideCursorIndicator", "DrawGridCells", "HideCursorIndicator",
                          "AnimateRecursiveGridTransition", "HideCursorIndicator"}));
  // Empty bounds clear and forget: the next draw is plain.
  ASSERT_TRUE(Draw({{0, 0}, {0, 10}}, 2, "ab", {1, 2}));
  // The last drawn depth was 1, so depth 0 would animate if the clear had not dropped the
  // remembered level.
  ASSERT_TRUE(Draw(screen_, 0, "ab", {1, 2}));
  EXPECT_EQ(native_.TakeNames(), (Names{"ClearOverlay", "DrawGridCells", "HideCursorIndicator"}));
}

TEST_F(RecursiveGridTest, AnimationDurationAndDisabledAnimation) {
  ASSERT_TRUE(Draw(screen_, 0, "rtyfghvbn", {3, 3}));
  ASSERT_TRUE(Draw({{0, 0}, {300, 200}}, 1, "rtyfghvbn", {3, 3}));
  EXPECT_EQ(native_.Named("AnimateRecursiveGridTransition")[0].Field("duration"), "0.05");

  config::RecursiveGridConfig still;
  still.animation.enabled = false;
  overlay_.SetConfig(still);
  // The depth changes from 1 to 2, so only the disabled setting keeps this draw plain. The count
  // stays at 1 because the earlier animation is still in the recording.
  ASSERT_TRUE(Draw(screen_, 2, "rtyfghvbn", {3, 3}));
  EXPECT_EQ(native_.Count("AnimateRecursiveGridTransition"), 1);
}

TEST_F(RecursiveGridTest, PreviewsAndBisectLevels) {
  style_.sub_key_preview = true;
  style_.sub_key_preview_font_size = 8;
  // Each 300x200 cell is split again into 3 x 3, leaving 100 by about 67 for a preview of size 8,
  // so the previews are shown.
  ASSERT_TRUE(Draw(screen_, 0, "rtyfghvbn", {3, 3}, "asdfghjkl", {3, 3}));
  auto c = native_.Take()[0];
  EXPECT_EQ(c.Field("drawSubKeyPreview"), "1");
  // All nine keys are handed over, the centre one included; leaving out the centre is a matter of
  // the preview layout, tested with SubKeyPreviewCells.
  EXPECT_EQ(c.Field("subKeyKeys"), "ASDFGHJKL");
  EXPECT_EQ(c.Field("subKeyGridCols"), "3");

  style_.sub_key_preview_label_char = "•";
  ASSERT_TRUE(Draw(screen_, 0, "rtyfghvbn", {3, 3}, "asdfghjkl", {3, 3}));
  // The configured character is repeated once per sub-cell, nine times for 3 x 3.
  EXPECT_EQ(native_.Take()[0].Field("subKeyKeys"), "•••••••••");

  // A bisect level: four quadrants, no next level, so no previews.
  ASSERT_TRUE(Draw(screen_, 1, "uiok", {2, 2}, "", {0, 0}));
  c = native_.Take()[0];
  // The style still asks for previews, so it is the missing next level that turns them off.
  EXPECT_EQ(c.Field("drawSubKeyPreview"), "0");
  EXPECT_EQ(c.Field("subKeyKeys"), "");
}

TEST_F(RecursiveGridTest, LabelThatFitsNowhereIsHidden) {
  style_.min_font_size = 10;
  // A 9 x 9 area in three columns and rows gives cells of 3 x 3, too small for the minimum size of
  // 10. The label is then hidden and its size sent as 0, not clamped up to the minimum.
  ASSERT_TRUE(Draw({{0, 0}, {9, 9}}, 0, "rtyfghvbn", {3, 3}));
  auto c = native_.Take()[0];
  EXPECT_EQ(c.Field("hideLabel"), "1");
  EXPECT_EQ(c.Field("fontSize"), "0");
}

TEST_F(RecursiveGridTest, VisiblePointerIsDrawn) {
  // VirtualPointerState has no text colour, so that one comes from this call, while the fill
  // colour travels with the draw.
  overlay_.SetVirtualPointerConfig({}, "#0B2377");
  ASSERT_TRUE(Draw(screen_, 0, "rtyfghvbn", {3, 3}, "", {}, {.Visible = true, .Position = {40, 50}, .Size = 6,
                                                             .FillColor = "#FF0000"}));
  auto calls = native_.Named("ShowCursorIndicator");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].Field("point"), "40,50");
  EXPECT_EQ(calls[0].Field("fillColor"), "#FF0000");
  EXPECT_EQ(calls[0].Field("textColor"), "#0B2377");
}

TEST(RecursiveGridStyleTest, FittingAndPreviewLayout) {
  config::RecursiveGridConfig cfg;
  cfg.ui.sub_key_preview = true;
  cfg.ui.label_background = true;
  cfg.ui.font_size = 20;
  Style s = BuildStyle(cfg, nullptr);
  EXPECT_EQ(s.highlight_color, "#4D0B2377");
  // Unmeasurable text: 0.7 wide and 1.4 high per point and character.
  EXPECT_EQ(s.label_metrics, (badge::LabelMetrics{0.7, 1.4}));
  // Paddings derived from the font: max(6, 12) + 1 and max(4, 7) + 1; a
  // 100 x 100 cell: (90 − 26) / 0.7 = 91.4, (90 − 16) / 1.4 = 52.8 → 20.
  EXPECT_EQ(s.LabelFontSizeIn(1, {{{0, 0}, {100, 100}}}), std::make_pair(20.0, true));
  // With no rectangles there is nothing to fit, and the result is a hidden label of size 0.
  EXPECT_EQ(s.LabelFontSizeIn(1, {}), std::make_pair(0.0, false));
  // A zero dimension means there is no next level to preview, whatever room the cell has.
  EXPECT_EQ(s.SubKeyPreviewFontSizeIn(1, {0, 3}, {{{0, 0}, {90, 90}}}), std::make_pair(0.0, false));
  EXPECT_TRUE(s.SubKeyPreviewFontSizeIn(1, {3, 3}, {{{0, 0}, {90, 90}}}).second);
  EXPECT_TRUE(s.PreviewsNextDepth(1, {2, 2}));
  EXPECT_FALSE(s.PreviewsNextDepth(0, {2, 2}));

  auto cells = s.SubKeyPreviewCells({{0, 0}, {90, 90}}, {"a", "b", "c", "d", "e", "f", "g", "h", "i"}, {3, 3});
  ASSERT_EQ(cells.size(), 8u);  // the centre holds the cell's own label
  EXPECT_EQ(cells[3].Label, "d");
  // Key "e" belongs to the centre and is skipped, so index 4 holds "f": third column, second row,
  // which in 30-wide sub-cells spans 60 to 90 across and 30 to 60 down.
  EXPECT_EQ(cells[4].Label, "f");
  EXPECT_EQ(cells[4].Bounds, (geom::Rect{{60, 30}, {90, 60}}));
  // A 2 x 2 layout has no centre to skip, and sub-cells without a key are left out, so two keys
  // give two cells.
  EXPECT_EQ(s.SubKeyPreviewCells({{0, 0}, {90, 90}}, {"a", "b"}, {2, 2}).size(), 2u);

  // Transition sizes are the smaller of both ends, shown only when both show.
  FittedSizes t = s.FitTransition(1, {{{0, 0}, {100, 100}}}, {{{0, 0}, {40, 40}}}, {0, 0});
  // By the sums above, the 40 x 40 cell allows at most (36 − 26) / 0.7 = 14.3, below the 20 of the
  // larger one, so the small end decides.
  EXPECT_EQ(t.LabelSize, s.FitDraw(1, {{{0, 0}, {40, 40}}}, {0, 0}).LabelSize);
  EXPECT_FALSE(t.ShowPreview);
  EXPECT_EQ(s.LineWidthF(), 1);
}

}  // namespace
}  // namespace mivo::render::recursivegrid
