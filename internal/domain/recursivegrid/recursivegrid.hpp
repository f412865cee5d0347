// The recursive grid: a screen-local rectangle divided into a few cells, each
// pick zooming into one cell until the cells would get too small or a maximum
// depth is reached, with backtracking, zooming straight to a point, sideways
// moves at the same depth and remapping to a new screen rectangle. No lock:
// the recursive-grid manager drives it from one task at a time.
#pragma once

#include <unordered_map>
#include <utility>
#include <vector>

#include "internal/domain/domain.hpp"
#include "internal/geom/geom.hpp"

namespace mivo::recursivegrid {

// The index of a cell in the current division, row by row from the top left.
using Cell = int;

// The division used at one depth (columns first).
struct DepthLayout {
  int GridCols = 0;
  int GridRows = 0;
  bool operator==(const DepthLayout&) const = default;
};

using DepthLayouts = std::unordered_map<int, DepthLayout>;

// Splits the rectangle into rows x cols cells, row by row; the first columns
// and rows are one pixel larger when the size does not divide evenly. Counts
// below 1 count as 1.
std::vector<geom::Rect> ComputeGridCells(geom::Rect rect, domain::GridDimensions dims);

// The centre, rounding halves up (a side of 5 gives 3), clamped inside a
// non-empty rectangle.
geom::Point rectCenter(geom::Rect r);

// Maps a rectangle from one area to another, scaling each edge with rounding
// halves away from zero; an old area with no width or height maps to `to`.
geom::Rect remapRect(geom::Rect r, geom::Rect from, geom::Rect to);

class RecursiveGrid {
 public:
  // A negative maximum depth counts as 0; layouts with fewer than one column
  // or row are ignored.
  RecursiveGrid(geom::Rect bounds, int max_depth, int min_width, int min_height,
                domain::GridDimensions dims, DepthLayouts layouts = {});

  DepthLayout LayoutForDepth(int depth) const;
  int GridCols() const { return LayoutForDepth(depth_).GridCols; }
  int GridRows() const { return LayoutForDepth(depth_).GridRows; }
  std::vector<geom::Rect> Divide() const;
  // Picks a cell: zooms into it (point, false) while the area can still be
  // divided, else makes it the final cell (point, true). Out of range picks
  // answer the current centre with true and change nothing.
  std::pair<geom::Point, bool> SelectCell(Cell cell);
  bool CanDivide() const;
  geom::Point CurrentCenter() const { return rectCenter(current_bounds_); }
  geom::Rect EffectiveBounds() const;
  geom::Point SelectionCenter() const { return rectCenter(EffectiveBounds()); }
  bool HasFinalCell() const { return has_final_cell_; }
  Cell FinalCell() const { return final_cell_; }
  geom::Rect CurrentBounds() const { return current_bounds_; }
  geom::Rect InitialBounds() const { return initial_bounds_; }
  int CurrentDepth() const { return depth_; }
  int MaxDepth() const { return max_depth_; }
  int MinSizeWidth() const { return min_width_; }
  int MinSizeHeight() const { return min_height_; }
  void SetMinSize(int width, int height) {
    min_width_ = width;
    min_height_ = height;
  }
  bool Backtrack();
  bool HasHistory() const { return !history_.empty(); }
  const std::vector<geom::Rect>& History() const { return history_; }
  void Reset();
  // Carries the history and current area over to a new initial rectangle;
  // the depth and final cell stay.
  void RemapToNewBounds(geom::Rect bounds);
  // The cell's rectangle in the current division; the current area for an
  // index out of range.
  geom::Rect CellBounds(Cell cell) const;
  // The cell containing the point, or -1.
  Cell CellForPoint(geom::Point p) const;
  // Zooms through the cells containing the point until the depth is reached;
  // (point, true) when it had to stop early or the pick was final.
  std::pair<geom::Point, bool> ZoomToPoint(geom::Point p, int depth);
  // Moves the selection by whole cells at the same depth; the state is kept
  // unchanged by a step that cannot be made.
  std::pair<geom::Point, bool> MoveDirection(domain::Direction direction, int count);

 private:
  bool MoveOnce(domain::Direction direction);
  void ClearFinalCell() {
    final_cell_ = 0;
    has_final_cell_ = false;
  }

  geom::Rect current_bounds_;
  geom::Rect initial_bounds_;
  int depth_ = 0;
  int max_depth_ = 0;
  int min_width_ = 0;
  int min_height_ = 0;
  domain::GridDimensions dims_;
  DepthLayouts depth_layouts_;
  std::vector<geom::Rect> history_;
  Cell final_cell_ = 0;
  bool has_final_cell_ = false;
};

}  // namespace mivo::recursivegrid
