/*
 * Pins down the grid's pixel arithmetic and its state changes with small, hand-checkable
 * rectangles. The free functions for splitting, centring and remapping are tested first, since the
 * expected areas of the later tests follow from their rounding. Those tests then drive one grid
 * through several picks, zooms or moves, checking the area, depth, history and final cell that
 * result.
 */
#include "internal/domain/recursivegrid/recursivegrid.hpp"

#include <gtest/gtest.h>

namespace mivo::recursivegrid {
namespace {

using domain::Direction;
using geom::Point;
using geom::R;

TEST(ComputeGridCellsTest, LeftoverPixelsGoFirst) {
  const auto cells = ComputeGridCells(R(0, 0, 100, 100), {3, 3});
  ASSERT_EQ(cells.size(), 9u);
  EXPECT_EQ(cells[0], R(0, 0, 34, 34));
  EXPECT_EQ(cells[1], R(34, 0, 67, 34));
  EXPECT_EQ(cells[2], R(67, 0, 100, 34));
  EXPECT_EQ(cells[4], R(34, 34, 67, 67));
  EXPECT_EQ(cells[8], R(67, 67, 100, 100));
  // Dimensions are rows first, so {1, 4} is one row of four one-pixel columns.
  EXPECT_EQ(ComputeGridCells(R(10, 20, 14, 21), {1, 4})[3], R(13, 20, 14, 21));
  // Counts below one are treated as one instead of dividing by zero.
  EXPECT_EQ(ComputeGridCells(R(0, 0, 50, 50), {0, -2}), std::vector<geom::Rect>{R(0, 0, 50, 50)});
}

TEST(RectCenterTest, RoundsHalvesUpAndClamps) {
  EXPECT_EQ(rectCenter(R(0, 0, 100, 100)), (Point{50, 50}));
  EXPECT_EQ(rectCenter(R(0, 0, 5, 5)), (Point{3, 3}));
  // Half of 1 rounds up to 1, which the clamp brings back to 0, the only pixel inside.
  EXPECT_EQ(rectCenter(R(0, 0, 1, 1)), (Point{0, 0}));
  EXPECT_EQ(rectCenter(geom::Rect{{10, 10}, {10, 20}}), (Point{10, 15}));  // empty: unclamped
}

TEST(RemapRectTest, ScalesEdgesWithRounding) {
  EXPECT_EQ(remapRect(R(100, 200, 300, 400), R(0, 0, 1000, 1000), R(0, 0, 2000, 1000)),
            R(200, 200, 600, 400));
  // 1 * 2 / 3 = 0.67 -> 1; 5 * 2 / 3 = 3.33 -> 3; halves away from zero.
  EXPECT_EQ(remapRect(R(1, 0, 5, 3), R(0, 0, 3, 3), R(0, 0, 2, 3)), R(1, 0, 3, 3));
  // The left edge gives -3 * 3 / 2 = -4.5, rounded to -5, and the right edge 1.5, rounded to 2.
  EXPECT_EQ(remapRect(R(-3, 0, 1, 2), R(0, 0, 2, 2), R(0, 0, 3, 2)), R(-5, 0, 2, 2));
  EXPECT_EQ(remapRect(R(1, 1, 2, 2), geom::Rect{{0, 0}, {0, 10}}, R(5, 5, 50, 50)),
            R(5, 5, 50, 50));
}

TEST(RecursiveGridTest, ZoomsUntilCellsGetTooSmall) {
  RecursiveGrid g(R(0, 0, 1920, 1080), 10, 25, 25, {3, 3});
  EXPECT_EQ(g.SelectCell(4), (std::pair<Point, bool>{{960, 540}, false}));
  EXPECT_EQ(g.CurrentBounds(), R(640, 360, 1280, 720));
  EXPECT_EQ(g.CurrentDepth(), 1);
  EXPECT_FALSE(g.SelectCell(4).second);
  EXPECT_EQ(g.CurrentBounds(), R(854, 480, 1067, 600));
  EXPECT_FALSE(g.SelectCell(4).second);
  EXPECT_EQ(g.CurrentBounds(), R(925, 520, 996, 560));
  EXPECT_FALSE(g.CanDivide());  // 71 / 3 < 25
  EXPECT_EQ(g.SelectCell(4), (std::pair<Point, bool>{{961, 541}, true}));
  EXPECT_EQ(g.CurrentDepth(), 3);
  EXPECT_TRUE(g.HasFinalCell());
  // The 71 x 40 area starting at (925, 520) splits into columns of 24, 24, 23 and rows of 14, 13,
  // 13, so the middle cell starts at (949, 534).
  EXPECT_EQ(g.EffectiveBounds(), R(949, 534, 973, 547));
  EXPECT_EQ(g.SelectionCenter(), (Point{961, 541}));

  // Backtrack from the final pick clears it and goes up a level.
  EXPECT_TRUE(g.Backtrack());
  EXPECT_FALSE(g.HasFinalCell());
  EXPECT_EQ(g.CurrentDepth(), 2);
  EXPECT_EQ(g.CurrentBounds(), R(854, 480, 1067, 600));
  g.Reset();
  EXPECT_EQ(g.CurrentBounds(), R(0, 0, 1920, 1080));
  EXPECT_FALSE(g.HasHistory());
  EXPECT_FALSE(g.Backtrack());
}

TEST(RecursiveGridTest, MaxDepthZeroAndOutOfRangePicks) {
  RecursiveGrid g(R(0, 0, 90, 90), 0, 1, 1, {3, 3});
  // Index 9 is one past the last cell. The answer is true, as for a final pick, but no final cell
  // is recorded.
  EXPECT_EQ(g.SelectCell(9), (std::pair<Point, bool>{{45, 45}, true}));
  EXPECT_FALSE(g.HasFinalCell());
  EXPECT_EQ(g.SelectCell(-1).second, true);
  EXPECT_EQ(g.SelectCell(0), (std::pair<Point, bool>{{15, 15}, true}));
  EXPECT_EQ(g.CurrentDepth(), 0);
  EXPECT_EQ(g.CellBounds(42), R(0, 0, 90, 90));

  RecursiveGrid negative(R(0, 0, 90, 90), -5, 1, 1, {3, 3});
  EXPECT_EQ(negative.MaxDepth(), 0);
  EXPECT_TRUE(negative.SelectCell(1).second);
}

TEST(RecursiveGridTest, PerDepthLayoutsAndBadLayoutsIgnored) {
  RecursiveGrid g(R(0, 0, 120, 120), 5, 1, 1, {3, 3},
                  {{1, DepthLayout{2, 2}}, {2, DepthLayout{0, 4}}});
  EXPECT_EQ(g.LayoutForDepth(0), (DepthLayout{3, 3}));
  EXPECT_EQ(g.LayoutForDepth(1), (DepthLayout{2, 2}));
  EXPECT_EQ(g.LayoutForDepth(2), (DepthLayout{3, 3}));  // the empty layer was dropped
  g.SelectCell(0);
  EXPECT_EQ(g.GridCols(), 2);
  EXPECT_EQ(g.Divide().size(), 4u);
  // The first pick left 0..40 on both axes; the 2 x 2 layer cuts it into 20-pixel cells, and cell
  // 3 is the bottom right one.
  g.SelectCell(3);
  EXPECT_EQ(g.CurrentBounds(), R(20, 20, 40, 40));
}

TEST(RecursiveGridTest, CellForPointAndZoomToPoint) {
  RecursiveGrid g(R(0, 0, 900, 900), 10, 30, 30, {3, 3});
  EXPECT_EQ(g.CellForPoint({899, 0}), 2);
  EXPECT_EQ(g.CellForPoint({900, 0}), -1);
  EXPECT_EQ(g.ZoomToPoint({450, 450}, 2), (std::pair<Point, bool>{{450, 450}, false}));
  EXPECT_EQ(g.CurrentBounds(), R(400, 400, 500, 500));
  // Deeper than the minimum size allows: stops early and reports done.
  g.Reset();
  // The sides shrink from 900 to 300, 100 and 34. At 34 the next cells would be 11 wide, below the
  // minimum of 30, so the zoom stops at depth 3 with no final cell.
  const auto [p, done] = g.ZoomToPoint({10, 10}, 8);
  EXPECT_TRUE(done);
  EXPECT_FALSE(g.HasFinalCell());
  EXPECT_EQ(g.CurrentDepth(), 3);
  EXPECT_EQ(g.CurrentBounds(), R(0, 0, 34, 34));
  EXPECT_EQ(p, (Point{17, 17}));
  // A point outside the current area stops at once.
  g.Reset();
  EXPECT_EQ(g.ZoomToPoint({-5, 0}, 3), (std::pair<Point, bool>{{450, 450}, true}));
  EXPECT_EQ(g.CurrentDepth(), 0);
}

TEST(RecursiveGridTest, SidewaysMovesCrossIntoNeighbouringParents) {
  RecursiveGrid g(R(0, 0, 90, 90), 1, 1, 1, {3, 3});
  g.SelectCell(4);                                                       // 30..60 square
  EXPECT_EQ(g.SelectCell(5), (std::pair<Point, bool>{{55, 45}, true}));  // final 50..60
  // The step is the width of the final cell, 10 pixels. x = 65 lies under the next parent, 60..90,
  // where the matching cell is 3, the first of the middle row.
  EXPECT_EQ(g.MoveDirection(Direction::kRight, 1), (std::pair<Point, bool>{{65, 45}, true}));
  EXPECT_EQ(g.CurrentBounds(), R(60, 30, 90, 60));
  EXPECT_EQ(g.FinalCell(), 3);
  EXPECT_EQ(g.History().size(), 1u);
  // Five more steps right: two succeed, the third would leave the screen.
  EXPECT_EQ(g.MoveDirection(Direction::kRight, 5), (std::pair<Point, bool>{{85, 45}, true}));
  const geom::Rect before = g.CurrentBounds();
  EXPECT_EQ(g.MoveDirection(Direction::kRight, 1), (std::pair<Point, bool>{{85, 45}, false}));
  EXPECT_EQ(g.CurrentBounds(), before);
  EXPECT_EQ(g.FinalCell(), 5);
  // Without a final cell the current area itself moves.
  RecursiveGrid zooming(R(0, 0, 90, 90), 2, 1, 1, {3, 3});
  zooming.SelectCell(4);
  // A count of 0 is treated as one step.
  EXPECT_EQ(zooming.MoveDirection(Direction::kUp, 0), (std::pair<Point, bool>{{45, 15}, true}));
  EXPECT_EQ(zooming.CurrentBounds(), R(30, 0, 60, 30));
  EXPECT_EQ(zooming.CurrentDepth(), 1);
}

TEST(RecursiveGridTest, FailedMoveRestoresEveryField) {
  // Parents of 36, 35 and 35 pixels: only the first can divide at 12 wide.
  RecursiveGrid g(R(0, 0, 106, 10), 2, 12, 0, {1, 3});
  g.SelectCell(0);
  g.SelectCell(2);
  ASSERT_EQ(g.CurrentBounds(), R(24, 0, 36, 10));
  const auto history = g.History();
  // The step aims at x = 30 + 12 = 42, inside the second parent, 36..71. There 35 / 3 = 11 is
  // below 12, so depth 2 cannot be reached again and the old state returns.
  EXPECT_EQ(g.MoveDirection(Direction::kRight, 1), (std::pair<Point, bool>{{30, 5}, false}));
  EXPECT_EQ(g.CurrentBounds(), R(24, 0, 36, 10));
  EXPECT_EQ(g.CurrentDepth(), 2);
  EXPECT_EQ(g.History(), history);
  EXPECT_FALSE(g.HasFinalCell());
}

TEST(RecursiveGridTest, RemapCarriesTheStateOver) {
  RecursiveGrid g(R(0, 0, 1000, 1000), 5, 1, 1, {2, 2});
  g.SelectCell(3);
  g.SelectCell(0);
  g.RemapToNewBounds(R(0, 0, 2000, 1000));
  EXPECT_EQ(g.InitialBounds(), R(0, 0, 2000, 1000));
  // Only the width doubles: 500..750 becomes 1000..1500 across and stays 500..750 down.
  EXPECT_EQ(g.CurrentBounds(), R(1000, 500, 1500, 750));
  ASSERT_EQ(g.History().size(), 2u);
  EXPECT_EQ(g.History()[0], R(0, 0, 2000, 1000));
  EXPECT_EQ(g.History()[1], R(1000, 500, 2000, 1000));
  EXPECT_EQ(g.CurrentDepth(), 2);

  // With minimum sizes of 0 even a zero-width area can be zoomed, which puts an entry in the
  // history. No scale can be derived from that width, so both rectangles become the whole new
  // area.
  RecursiveGrid flat(geom::Rect{{0, 0}, {0, 100}}, 5, 0, 0, {2, 2});
  flat.SelectCell(0);
  flat.RemapToNewBounds(R(0, 0, 300, 300));
  EXPECT_EQ(flat.CurrentBounds(), R(0, 0, 300, 300));
  EXPECT_EQ(flat.History()[0], R(0, 0, 300, 300));
}

}  // namespace
}  // namespace mivo::recursivegrid
