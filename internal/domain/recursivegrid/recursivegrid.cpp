/*
 * Implements the grid that narrows a rectangle pick by pick. Divide cuts the current area using
 * the layout of the current depth, and SelectCell either zooms, saving the old area in history_,
 * or records a final cell when CanDivide says no. ZoomToPoint repeats such picks towards a point,
 * and MoveOnce uses it to rebuild the path to a neighbouring selection. history_ holds one entry
 * per level zoomed, so it must change together with depth_.
 */
#include "internal/domain/recursivegrid/recursivegrid.hpp"

#include <algorithm>
#include <cstdint>

namespace mivo::recursivegrid {
namespace {

// Room reserved up front for the history; deeper zooms simply grow it.
constexpr int kHistoryReserve = 32;

// Rounds a / b to the nearest integer, halves away from zero.
std::int64_t RoundDiv(std::int64_t a, std::int64_t b) {
  // Integer division truncates towards zero, so half the divisor is first added in the direction
  // of the result's sign: -9 / 2 becomes (-9 - 1) / 2 = -5.
  const std::int64_t half = b / 2;
  if ((a >= 0) == (b >= 0)) return (a + half) / b;
  return (a - half) / b;
}

int Half(int size) { return size >= 0 ? (size + 1) / 2 : (size - 1) / 2; }

}  // namespace

std::vector<geom::Rect> ComputeGridCells(geom::Rect rect, domain::GridDimensions dims) {
  const int rows = std::max(1, dims.rows);
  const int cols = std::max(1, dims.cols);
  const int w = rect.Dx();
  const int h = rect.Dy();
  // The first extra_w columns take one leftover pixel each, so the widths add up to w with no gap:
  // 100 over 3 gives 34, 33, 33. With fewer pixels than columns the last cells are empty.
  const int base_w = w / cols, extra_w = w % cols;
  const int base_h = h / rows, extra_h = h % rows;
  std::vector<geom::Rect> out;
  out.reserve(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols));
  int y = rect.min.y;
  for (int r = 0; r < rows; ++r) {
    const int ch = base_h + (r < extra_h ? 1 : 0);
    int x = rect.min.x;
    for (int c = 0; c < cols; ++c) {
      const int cw = base_w + (c < extra_w ? 1 : 0);
      out.push_back(geom::R(x, y, x + cw, y + ch));
      x += cw;
    }
    y += ch;
  }
  return out;
}

geom::Point rectCenter(geom::Rect r) {
  geom::Point p{r.min.x + Half(r.Dx()), r.min.y + Half(r.Dy())};
  // A 1 x 1 rectangle would otherwise get a centre on its exclusive far edge, outside itself.
  // Empty rectangles are skipped because std::clamp needs its lower limit not to exceed the upper
  // one.
  if (!r.Empty()) {
    p.x = std::clamp(p.x, r.min.x, r.max.x - 1);
    p.y = std::clamp(p.y, r.min.y, r.max.y - 1);
  }
  return p;
}

geom::Rect remapRect(geom::Rect r, geom::Rect from, geom::Rect to) {
  const std::int64_t old_w = from.Dx();
  const std::int64_t old_h = from.Dy();
  if (old_w == 0 || old_h == 0) return to;
  const std::int64_t new_w = to.Dx();
  const std::int64_t new_h = to.Dy();
  // The offset and product are computed in 64 bits, as an int could overflow. An edge shared by
  // two rectangles maps to the same value for both, so neighbours stay joined.
  auto x = [&](int edge) {
    return static_cast<int>(
        to.min.x + RoundDiv((edge - static_cast<std::int64_t>(from.min.x)) * new_w, old_w));
  };
  auto y = [&](int edge) {
    return static_cast<int>(
        to.min.y + RoundDiv((edge - static_cast<std::int64_t>(from.min.y)) * new_h, old_h));
  };
  return geom::R(x(r.min.x), y(r.min.y), x(r.max.x), y(r.max.y));
}

RecursiveGrid::RecursiveGrid(geom::Rect bounds, int max_depth, int min_width, int min_height,
                             domain::GridDimensions dims, DepthLayouts layouts)
    : current_bounds_(bounds),
      initial_bounds_(bounds),
      max_depth_(std::max(0, max_depth)),
      min_width_(min_width),
      min_height_(min_height),
      dims_{std::max(1, dims.rows), std::max(1, dims.cols)},
      depth_layouts_(std::move(layouts)) {
  // CanDivide divides by these counts, so a layout with a zero must not stay in the map.
  std::erase_if(depth_layouts_, [](const auto& entry) {
    return entry.second.GridCols < 1 || entry.second.GridRows < 1;
  });
  history_.reserve(static_cast<std::size_t>(std::min(max_depth_, kHistoryReserve)));
}

DepthLayout RecursiveGrid::LayoutForDepth(int depth) const {
  if (auto it = depth_layouts_.find(depth); it != depth_layouts_.end()) return it->second;
  // DepthLayout takes columns first, GridDimensions rows first, hence the swap here and in Divide.
  return {dims_.cols, dims_.rows};
}

std::vector<geom::Rect> RecursiveGrid::Divide() const {
  const DepthLayout l = LayoutForDepth(depth_);
  return ComputeGridCells(current_bounds_, {l.GridRows, l.GridCols});
}

bool RecursiveGrid::CanDivide() const {
  if (depth_ >= max_depth_) return false;
  const DepthLayout l = LayoutForDepth(depth_);
  return current_bounds_.Dx() / l.GridCols >= min_width_ &&
         current_bounds_.Dy() / l.GridRows >= min_height_;
}

std::pair<geom::Point, bool> RecursiveGrid::SelectCell(Cell cell) {
  const std::vector<geom::Rect> cells = Divide();
  if (cell < 0 || static_cast<std::size_t>(cell) >= cells.size()) {
    return {rectCenter(current_bounds_), true};
  }
  const geom::Rect& chosen = cells[static_cast<std::size_t>(cell)];
  const geom::Point point = rectCenter(chosen);
  // The check concerns the area being divided, so it must run before depth_ and current_bounds_
  // change. A final pick leaves both alone, so a later final pick simply replaces the cell.
  if (CanDivide()) {
    history_.push_back(current_bounds_);
    current_bounds_ = chosen;
    ++depth_;
    return {point, false};
  }
  final_cell_ = cell;
  has_final_cell_ = true;
  return {point, true};
}

geom::Rect RecursiveGrid::EffectiveBounds() const {
  return has_final_cell_ ? CellBounds(final_cell_) : current_bounds_;
}

bool RecursiveGrid::Backtrack() {
  if (history_.empty()) return false;
  current_bounds_ = history_.back();
  history_.pop_back();
  --depth_;
  ClearFinalCell();
  return true;
}

void RecursiveGrid::Reset() {
  current_bounds_ = initial_bounds_;
  depth_ = 0;
  history_.clear();
  ClearFinalCell();
}

void RecursiveGrid::RemapToNewBounds(geom::Rect bounds) {
  for (geom::Rect& r : history_) r = remapRect(r, initial_bounds_, bounds);
  current_bounds_ = remapRect(current_bounds_, initial_bounds_, bounds);
  // This is the source area for the remaps above, so it is replaced last; set earlier, it would
  // make them scale from the new area to itself.
  initial_bounds_ = bounds;
}

geom::Rect RecursiveGrid::CellBounds(Cell cell) const {
  const std::vector<geom::Rect> cells = Divide();
  if (cell < 0 || static_cast<std::size_t>(cell) >= cells.size()) return current_bounds_;
  return cells[static_cast<std::size_t>(cell)];
}

Cell RecursiveGrid::CellForPoint(geom::Point p) const {
  if (!current_bounds_.Contains(p)) return -1;
  const std::vector<geom::Rect> cells = Divide();
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (cells[i].Contains(p)) return static_cast<Cell>(i);
  }
  return -1;
}

std::pair<geom::Point, bool> RecursiveGrid::ZoomToPoint(geom::Point p, int depth) {
  while (depth_ < depth) {
    // Checking before picking keeps SelectCell from recording a final cell when the requested
    // depth is out of reach. The levels zoomed so far are kept.
    if (!CanDivide()) return {rectCenter(current_bounds_), true};
    const Cell cell = CellForPoint(p);
    if (cell < 0) return {rectCenter(current_bounds_), true};
    const auto [point, done] = SelectCell(cell);
    if (done) return {point, true};
  }
  return {rectCenter(current_bounds_), false};
}

std::pair<geom::Point, bool> RecursiveGrid::MoveDirection(domain::Direction direction, int count) {
  if (count <= 0) count = 1;
  bool moved = false;
  for (int i = 0; i < count; ++i) {
    if (!MoveOnce(direction)) break;
    moved = true;
  }
  return {SelectionCenter(), moved};
}

bool RecursiveGrid::MoveOnce(domain::Direction direction) {
  const geom::Rect selection = EffectiveBounds();
  if (selection.Empty()) return false;
  const auto [dx, dy] = domain::Delta(direction);
  const geom::Point shift{dx * selection.Dx(), dy * selection.Dy()};
  const geom::Point target = rectCenter(selection.Add(shift));
  if (!initial_bounds_.Contains(target)) return false;

  const geom::Rect saved_bounds = current_bounds_;
  std::vector<geom::Rect> saved_history = history_;
  const int saved_depth = depth_;
  const Cell saved_final = final_cell_;
  const bool saved_has_final = has_final_cell_;

  // The neighbour may lie under another parent, so the path is rebuilt from the top. This wipes
  // the state, which is why all of it was copied first.
  Reset();
  ZoomToPoint(target, saved_depth);
  // A neighbouring parent can be a pixel smaller and refuse to divide, ending the zoom at a
  // shallower depth. Such a step counts as failed, and the copies are put back.
  if (depth_ == saved_depth) {
    if (!saved_has_final) return true;
    const Cell cell = CellForPoint(target);
    if (cell >= 0) {
      final_cell_ = cell;
      has_final_cell_ = true;
      return true;
    }
  }
  current_bounds_ = saved_bounds;
  history_ = std::move(saved_history);
  depth_ = saved_depth;
  final_cell_ = saved_final;
  has_final_cell_ = saved_has_final;
  return false;
}

}  // namespace mivo::recursivegrid
