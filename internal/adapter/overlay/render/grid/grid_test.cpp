/*
 * Exercises the grid overlay against a recorder standing in for the native drawing calls, so each
 * test checks which calls a draw makes and what they carry. The fixture builds one 400 × 400 grid,
 * one style and a capturing logger, and the overlay draws them on a made-up window handle. Because
 * the overlay remembers its last drawing, the order of draws inside a test decides whether a match
 * update, a structural update or a full redraw is expected. Tests therefore drain the recorder
 * between steps, and the last test checks the style's size arithmetic without an overlay.
 */
#include "internal/adapter/overlay/render/grid/grid.hpp"

#include <gtest/gtest.h>

#include "internal/adapter/overlay/render/nativetest/nativetest.hpp"

namespace mivo::render::grid {
namespace {

using nativetest::Recorder;
using Names = std::vector<std::string>;

// Labels are capped at two characters, which is what lets a three-character input serve as one
// that no label can match.
mivo::grid::GridPtr MakeGrid(geom::Rect bounds, std::string characters = "abcd") {
  return mivo::grid::NewGridWithOptions({.characters = std::move(characters), .max_label_length = 2},
                                        logging::Discard(), bounds);
}

// Prewarming is off so that constructing an overlay starts no background task. The spaces in the
// sublayer keys are deliberate input for the subgrid test.
config::GridConfig Section() {
  config::GridConfig c;
  c.prewarm_enabled = false;
  c.sublayer_keys = "qwe asd zxc";
  return c;
}

class GridTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so log_ exists by the time overlay_ receives it. Keep
  // overlay_ last: it is then also destroyed first, while native_ is still there.
  GridTest() : overlay_(log_, kWindow, Section()) {}

  static inline const OverlayWindow kWindow = reinterpret_cast<OverlayWindow>(0x50);
  std::shared_ptr<logging::Capture> log_ = std::make_shared<logging::Capture>();
  Recorder native_;
  Style style_ = BuildStyle(nullptr, Section());
  mivo::grid::GridPtr grid_ = MakeGrid({{0, 0}, {400, 400}});
  Overlay overlay_;
};

TEST_F(GridTest, FullRedrawMarksMatchedCells) {
  ASSERT_GT(grid_->Cells().size(), 4u);
  ASSERT_TRUE(overlay_.DrawGrid(grid_, "A", style_));
  auto calls = native_.Named("DrawGridCells");
  ASSERT_EQ(calls.size(), 1u);
  const auto& cells = grid_->Cells();
  ASSERT_EQ(calls[0].labels.size(), cells.size());
  for (std::size_t i = 0; i < cells.size(); ++i) {
    EXPECT_EQ(calls[0].labels[i], cells[i].coordinate);
    // With something typed, a cell is flagged 1 when its label starts with the input and -1
    // otherwise.
    EXPECT_EQ(calls[0].matched[i], cells[i].coordinate.starts_with("A") ? 1 : -1) << cells[i].coordinate;
  }
  EXPECT_EQ(calls[0].Field("borderColor"), "#99465FBC");
  EXPECT_EQ(calls[0].Field("hideLabel"), "0");

  // A typed prefix longer than every label matches nothing.
  overlay_.Clear();
  ASSERT_TRUE(overlay_.DrawGrid(grid_, "AAA", style_));
  const auto last = native_.Named("DrawGridCells").back();
  for (int m : last.matched) EXPECT_EQ(m, -1);
}

TEST_F(GridTest, RedrawEconomy) {
  ASSERT_TRUE(overlay_.DrawGrid(grid_, "", style_));
  native_.Clear();
  ASSERT_TRUE(overlay_.DrawGrid(grid_, "", style_));  // nothing typed twice: full redraw
  EXPECT_EQ(native_.TakeNames(), (Names{"ClearOverlay", "ClearOverlay", "DrawGridCells"}));
  ASSERT_TRUE(overlay_.DrawGrid(grid_, "A", style_));
  ASSERT_TRUE(overlay_.DrawGrid(grid_, "A", style_));
  ASSERT_TRUE(overlay_.DrawGrid(grid_, "AB", style_));
  auto calls = native_.Take();
  // Three draws give two calls, because repeating the non-empty input "A" sends nothing.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].text, "A");
  EXPECT_EQ(calls[1].name, "UpdateGridMatchPrefix");
  EXPECT_EQ(calls[1].text, "AB");
  auto line = log_->Find("Incremental match update").back();
  EXPECT_EQ(line.FieldText("old_input_length"), "1");
  EXPECT_EQ(line.FieldText("new_input_length"), "2");

  // A restyle re-sends every cell; a moved grid with the same labels too.
  Style restyled = style_;
  restyled.text_color = "#FF0000";
  ASSERT_TRUE(overlay_.DrawGrid(grid_, "AB", restyled));
  calls = native_.Take();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].name, "DrawIncrementGrid");
  EXPECT_EQ(calls[0].labels.size(), grid_->Cells().size());
  EXPECT_EQ(calls[0].Field("textColor"), "#FF0000");

  // A grid without cells clears and forgets.
  ASSERT_TRUE(overlay_.DrawGrid(MakeGrid({}), "", restyled));
  // The first of the three clears expected below belongs to the empty grid. The other two open the
  // full redraw, which happens even though input and style equal those of the earlier draw.
  ASSERT_TRUE(overlay_.DrawGrid(grid_, "AB", restyled));
  EXPECT_EQ(native_.TakeNames(), (Names{"ClearOverlay", "ClearOverlay", "ClearOverlay", "DrawGridCells"}));
}

TEST_F(GridTest, StructuralUpdateByLabel) {
  auto wide = MakeGrid({{0, 0}, {400, 400}}, "abcde");
  ASSERT_TRUE(overlay_.DrawGrid(grid_, "", style_));
  native_.Clear();
  ASSERT_TRUE(overlay_.DrawGrid(wide, "", style_));
  auto calls = native_.Take();
  ASSERT_EQ(calls.size(), 1u);
  // New labels are sent, vanished ones removed; unless nothing stayed, which
  // is a full redraw.
  if (calls[0].name == "DrawIncrementGrid") {
    EXPECT_FALSE(calls[0].labels.empty());
  } else {
    EXPECT_EQ(calls[0].name, "ClearOverlay");
  }
}

TEST_F(GridTest, ViewportAndCellLimit) {
  const geom::Rect viewport{{0, 0}, {150, 150}};
  overlay_.SetViewport(viewport);
  ASSERT_TRUE(overlay_.DrawGrid(grid_, "", style_));
  EXPECT_EQ(native_.Named("DrawGridCells").back().labels.size(), grid_->Cells().size());  // max cells 0: all

  std::vector<std::string> overlapping;
  // Builds the expected labels in grid order, since the overlay must keep that order when it
  // filters.
  for (const auto& c : grid_->Cells()) {
    if (c.bounds.Overlaps(viewport)) overlapping.push_back(c.coordinate);
  }
  ASSERT_GT(overlapping.size(), 2u);
  ASSERT_LT(overlapping.size(), grid_->Cells().size());
  overlay_.SetMaxCells(-1);
  overlay_.SetViewport(viewport);  // forgets the drawing: the next draw is full
  ASSERT_TRUE(overlay_.DrawGrid(grid_, "", style_));
  EXPECT_EQ(native_.Named("DrawGridCells").back().labels, overlapping);

  overlay_.SetMaxCells(2);
  overlay_.SetViewport(viewport);
  ASSERT_TRUE(overlay_.DrawGrid(grid_, "", style_));
  // The limit cuts the filtered list after its first two cells rather than choosing among them.
  EXPECT_EQ(native_.Named("DrawGridCells").back().labels, (Names{overlapping[0], overlapping[1]}));

  // A viewport that only touches cells keeps none: the window stays cleared.
  overlay_.SetViewport({{-10, -10}, {0, 0}});
  native_.Clear();
  ASSERT_TRUE(overlay_.DrawGrid(grid_, "", style_));
  EXPECT_EQ(native_.TakeNames(), (Names{"ClearOverlay", "ClearOverlay"}));
}

TEST_F(GridTest, SubgridUsesTheSublayerKeys) {
  overlay_.ShowSubgrid(grid_->Cells()[0], style_);
  auto calls = native_.Take();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].name, "ClearOverlay");
  // The eleven key characters become nine labels: letters are upper-cased, the second space is
  // missing as a repeat, and C falls beyond the ninth place.
  EXPECT_EQ(calls[1].labels, (Names{"Q", "W", "E", " ", "A", "S", "D", "Z", "X"}));
  EXPECT_TRUE(calls[1].places[0].ends_with(" sub"));
}

TEST_F(GridTest, PointerSharingAndHiding) {
  config::VirtualPointerUI ui;
  ui.character = "+";
  overlay_.SetVirtualPointerConfig(ui, "#123456");
  overlay_.ShowVirtualPointer({3, 4}, 6, "#FF0000");
  overlay_.HideVirtualPointer();
  overlay_.SetSharingType(true);
  overlay_.SetSharingType(false);
  overlay_.SetHideUnmatched(true);
  auto calls = native_.Take();
  // Six overlay calls give five native ones, as setting the pointer configuration draws nothing by
  // itself. Its colour and character show up in the later pointer call.
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[0].Field("textColor"), "#123456");
  EXPECT_EQ(calls[0].Field("labelChar"), "+");
  EXPECT_EQ(calls[0].Field("radius"), "6");
  EXPECT_EQ(calls[1].name, "HideCursorIndicator");
  EXPECT_EQ(calls[2].Field("type"), "0");
  EXPECT_EQ(calls[3].Field("type"), "1");
  EXPECT_EQ(calls[4].Field("hide"), "1");
}

TEST(GridStyleTest, LineWidthAndLabelFitting) {
  Style s = BuildStyle(nullptr, Section());
  s.border_width = 0;
  EXPECT_EQ(s.LineWidth(), 1);
  EXPECT_EQ(s.background_color_argb, 0x99EEF2FFu);
  // The default measurer refuses, so a character is 0.7 wide per point.
  EXPECT_DOUBLE_EQ(s.character_metrics.WidthPerSize, 0.7);
  EXPECT_DOUBLE_EQ(s.character_metrics.HeightPerSize, 0.8);
  s.font_size = 12;
  // At 12 points a character needs 8.4 × 9.6 by the metrics above, which fits a 100 × 100 cell, so
  // the size stays.
  EXPECT_EQ(s.SubgridLabelFontSizeIn(1, 1, {{{0, 0}, {100, 100}}}), 12);
  // A cell too small for 4 points gives 4, or the configured size when smaller.
  EXPECT_EQ(s.SubgridLabelFontSizeIn(1, 1, {{{0, 0}, {3, 3}}}), 4);
  s.font_size = 3;
  EXPECT_EQ(s.SubgridLabelFontSizeIn(1, 1, {{{0, 0}, {3, 3}}}), 3);
}

}  // namespace
}  // namespace mivo::render::grid
