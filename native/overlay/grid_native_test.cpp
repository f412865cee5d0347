#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <set>

#include "native/overlay/overlay_fixture_test.hpp"

namespace mivo::native::overlay {
namespace {

using std::chrono::milliseconds;

GridStyleRecord Style() {
  GridStyleRecord s{};
  s.fontSize = 14;
  s.backgroundColor = "#20FFFFFF";
  s.textColor = "#333333";
  s.matchedTextColor = "#0066FF";
  s.matchedBackgroundColor = "#300066FF";
  s.matchedBorderColor = "#0066FF";
  s.borderColor = "#999999";
  s.borderWidth = 1;
  return s;
}

// A cols x rows grid of cells of the given size from the origin, labelled
// from the keys ("AA", "AS", ...).
std::vector<GridCellRecord> Cells(int cols, int rows, double x0, double y0, double side,
                                  std::vector<std::string>& labels) {
  static const char kKeys[] = "ASDFGHJKL";
  labels.clear();
  for (int i = 0; i < cols * rows; ++i) labels.push_back(std::string{kKeys[i / cols], kKeys[i % cols]});
  std::vector<GridCellRecord> out;
  for (int i = 0; i < cols * rows; ++i) {
    out.push_back({labels[static_cast<std::size_t>(i)].c_str(),
                   {{x0 + (i % cols) * side, y0 + (i / cols) * side}, {side, side}}, 0, 0, 0});
  }
  return out;
}

using GridTest = OverlayTest;

TEST_F(GridTest, NineCellsHaveABorderAndOneSharedGlyphLayerPerCharacter) {
  std::vector<std::string> labels;
  auto cells = Cells(3, 3, 0, 0, 300, labels);
  MivoDrawGridCells(window_, cells.data(), 9, Style());
  Look([&] {
    const double height = view().frame().height;
    ASSERT_EQ(view().cell_layers.size(), 9u);
    std::set<const layers::Image*> images_of_a;
    for (std::size_t i = 0; i < 9; ++i) {
      const MivoCellLayer& cell = *view().cell_layers[i];
      SCOPED_TRACE(labels[i]);
      const Rect r{cells[i].bounds.origin.x, height - cells[i].bounds.origin.y - 300, 300, 300};
      EXPECT_EQ(cell.frame(), r);
      ASSERT_TRUE(cell.border);
      EXPECT_EQ(cell.border->border_width(), 1);
      EXPECT_FALSE(cell.border->hidden());
      ASSERT_TRUE(cell.label);
      EXPECT_EQ(cell.label->text, labels[i]);
      ASSERT_EQ(cell.label->glyph_layers.size(), 2u);
      // The label is centred in its cell.
      const Rect l = cell.label->frame();
      EXPECT_NEAR(l.x + l.width / 2, 150, 1);
      EXPECT_NEAR(l.y + l.height / 2, 150, 1);
      for (std::size_t k = 0; k < 2; ++k) {
        const auto& glyph = cell.label->glyph_layers[k];
        ASSERT_TRUE(glyph->contents());
        if (labels[i][k] == 'A') images_of_a.insert(glyph->contents().get());
      }
    }
    // Every "A" on screen shows one bitmap.
    EXPECT_EQ(images_of_a.size(), 1u);
  });
}

TEST_F(GridTest, PrefixMatchingReplacesOnlyTheCellsWhoseMatchChanged) {
  std::vector<std::string> labels;
  auto cells = Cells(3, 3, 0, 0, 300, labels);
  MivoDrawGridCells(window_, cells.data(), 9, Style());
  // Mark every border: a cell that is placed again gets its style back.
  auto mark = [&] {
    Look([&] {
      for (const auto& cell : view().cell_layers) cell->border->SetBorderWidth(7);
    });
  };
  auto replaced = [&] {
    std::vector<std::string> out;
    Look([&] {
      for (std::size_t i = 0; i < view().cell_layers.size(); ++i) {
        if (view().cell_layers[i]->border->border_width() != 7) out.push_back(labels[i]);
      }
    });
    return out;
  };
  mark();
  MivoUpdateGridMatchPrefix(window_, "S");
  EXPECT_EQ(replaced(), (std::vector<std::string>{"SA", "SS", "SD"}));
  Look([&] {
    EXPECT_EQ(view().cell_layers[3]->border->border_color(), (Color{0, 0.4, 1, 1}));
    EXPECT_EQ(view().cell_layers[3]->label->matched_prefix_length, 1);
  });
  mark();
  MivoUpdateGridMatchPrefix(window_, "SD");
  EXPECT_EQ(replaced(), (std::vector<std::string>{"SA", "SS", "SD"}));  // 1 -> 0, 0, 2
  mark();
  MivoUpdateGridMatchPrefix(window_, "SD");
  EXPECT_TRUE(replaced().empty());
  // An empty prefix unmatches everything.
  MivoUpdateGridMatchPrefix(window_, "");
  Look([&] {
    for (const auto& c : view().grid_cells) {
      EXPECT_FALSE(c->is_matched);
      EXPECT_EQ(c->matched_prefix_length, 0);
    }
  });
}

TEST_F(GridTest, IncrementalDrawsRemoveTheOldRectangleOfAMovedCell) {
  std::vector<std::string> labels;
  auto cells = Cells(2, 1, 0, 0, 100, labels);  // "AA" at 0,0 and "AS" at 100,0
  MivoDrawGridCells(window_, cells.data(), 2, Style());
  // "AA" moves to 0,200 with its label: the old rectangle is removed and no
  // cell is left drawn there.
  GridCellRecord moved{"AA", {{0, 200}, {100, 100}}, 0, 0, 0};
  MivoOverlayRect remove[] = {{{0, 0}, {100, 100}}};
  GridStyleRecord keep{};
  MivoDrawIncrementGrid(window_, &moved, 1, remove, 1, keep);
  Look([&] {
    ASSERT_EQ(view().grid_cells.size(), 2u);
    EXPECT_EQ(view().grid_cells[0]->label, "AS");
    EXPECT_EQ(view().grid_cells[1]->label, "AA");
    EXPECT_EQ(view().grid_cells[1]->bounds, (Rect{0, 200, 100, 100}));
    const double height = view().frame().height;
    std::size_t visible = 0;
    for (const auto& cell : view().cell_layers) {
      if (cell->hidden()) continue;
      ++visible;
      EXPECT_NE(cell->frame(), (Rect{0, height - 100, 100, 100})) << cell->placed_label;
    }
    EXPECT_EQ(visible, 2u);
    EXPECT_EQ(view().grid_border_width, 1);  // 0 in an increment keeps the width
  });
}

TEST_F(GridTest, ARecursiveTransitionFromNineToFourCellsEasesFromTheOldBox) {
  std::vector<std::string> nine_labels, four_labels;
  auto nine = Cells(3, 3, 0, 0, 300, nine_labels);  // 0,0 - 900,900
  auto four = Cells(2, 2, 300, 300, 150, four_labels);  // 300,300 - 600,600
  MivoDrawGridCells(window_, nine.data(), 9, Style());
  stage_.Settle();
  MivoAnimateRecursiveGridTransition(window_, four.data(), 4, Style(), 0.18);
  stage_.Settle();  // the transition starts on the main queue
  stage_.Advance(milliseconds(45));
  // The clock stops at each tick on its way to 45 ms, and the main thread
  // may run the display pass a tick behind: one more pass draws the cells
  // as they stand now.
  stage_.OnMain([&] { view().window()->Display(); });
  Look([&] {
    ASSERT_TRUE(view().grid_transition_active);
    const double p = view().CurrentGridTransitionProgress();
    EXPECT_DOUBLE_EQ(p, 0.15625);
    ASSERT_EQ(view().cell_layers.size(), 4u);
    // Each new cell starts as itself scaled into 0,0-900,900 (three times
    // larger, from the box's corner) and unfolds to its place.
    const double height = view().frame().height;
    for (std::size_t i = 0; i < 4; ++i) {
      const Rect to{four[i].bounds.origin.x, four[i].bounds.origin.y, 150, 150};
      const Rect from{3 * (to.x - 300), 3 * (to.y - 300), 450, 450};
      const Rect at{from.x + (to.x - from.x) * p, from.y + (to.y - from.y) * p, 450 - 300 * p, 450 - 300 * p};
      const Rect f = view().cell_layers[i]->frame();
      EXPECT_NEAR(f.x, at.x, 1e-9) << i;
      EXPECT_NEAR(f.y, height - at.y - at.height, 1e-9) << i;
      EXPECT_NEAR(f.width, at.width, 1e-9) << i;
    }
  });
  // The first pass after the duration ends it and draws the cells exactly.
  stage_.Advance(milliseconds(150));
  Look([&] {
    EXPECT_FALSE(view().grid_transition_active);
    EXPECT_FALSE(view().grid_transition_timer);
    const double height = view().frame().height;
    for (std::size_t i = 0; i < 4; ++i) {
      const Rect f = view().cell_layers[i]->frame();
      EXPECT_EQ(f, (Rect{four[i].bounds.origin.x, height - four[i].bounds.origin.y - 150, 150, 150}));
    }
  });
}

TEST_F(GridTest, TransitionsBetweenCellSetsWithoutAreaDoNotDivideByZero) {
  // A degenerate old grid (a line) and a degenerate new one (a point).
  GridCellRecord line[] = {{"A", {{10, 10}, {0, 50}}, 0, 0, 0}, {"B", {{10, 60}, {0, 50}}, 0, 0, 0}};
  GridCellRecord point[] = {{"C", {{20, 20}, {0, 0}}, 0, 0, 0}};
  MivoDrawGridCells(window_, line, 2, Style());
  stage_.Settle();
  MivoAnimateRecursiveGridTransition(window_, point, 1, Style(), 0.18);
  stage_.Settle();
  stage_.Advance(milliseconds(20));
  Look([&] {
    ASSERT_EQ(view().cell_layers.size(), 1u);
    const Rect f = view().cell_layers[0]->frame();
    for (double v : {f.x, f.y, f.width, f.height}) EXPECT_TRUE(std::isfinite(v)) << v;
  });
}

TEST_F(GridTest, APointerShownDuringATransitionGlidesWithIt) {
  std::vector<std::string> labels;
  auto nine = Cells(3, 3, 0, 0, 300, labels);
  auto four = Cells(2, 2, 300, 300, 150, labels);
  CursorIndicatorStyleRecord dot{};
  MivoDrawGridCells(window_, nine.data(), 9, Style());
  MivoShowCursorIndicator(window_, 450, 450, dot);
  stage_.Settle();
  MivoAnimateRecursiveGridTransition(window_, four.data(), 4, Style(), 0.18);
  MivoShowCursorIndicator(window_, 350, 350, dot);
  stage_.Settle();
  stage_.Advance(milliseconds(45));
  Look([&] {
    EXPECT_TRUE(view().cursor_indicator_transition_active);
    EXPECT_EQ(view().cursor_indicator_label, "\u25CF");
    const Point at = view().CurrentCursorIndicatorPosition();
    EXPECT_DOUBLE_EQ(at.x, 450 - 100 * 0.15625);
  });
  // Without a transition the label jumps; hiding it twice asks for one pass.
  stage_.Advance(milliseconds(200));
  MivoShowCursorIndicator(window_, 10, 10, dot);
  Look([&] { EXPECT_EQ(view().CurrentCursorIndicatorPosition(), (Point{10, 10})); });
  MivoHideCursorIndicator(window_);
  std::uint64_t passes = 0;
  Look([&] { passes = view().render_passes; });
  MivoHideCursorIndicator(window_);
  Look([&] { EXPECT_EQ(view().render_passes, passes); });
}

}  // namespace
}  // namespace mivo::native::overlay
