/*
 * Turns single keys into a grid cell and then a point inside it. Typed keys build up a label in
 * the current input; a full label selects a cell and either completes at its centre or opens its
 * subgrid, where each valid key answers a sub-cell centre and leaves the state as it was. The
 * current input, the saved main label, the selected cell and the subgrid flag change together, so
 * backspace, moves and resets must keep them in step.
 */
#include "internal/domain/grid/manager.hpp"

#include <algorithm>

#include "sorn/unicode/unicode.hpp"

namespace mivo::grid {
namespace {

// Takes the length in bytes from the first cell's label; a null or empty grid has none, so the
// caller's fallback stands.
int LabelLengthOf(const GridPtr& grid, int fallback) {
  if (grid == nullptr || grid->Cells().empty()) return fallback;
  return static_cast<int>(grid->Cells().front().coordinate.size());
}

}  // namespace

Manager::Manager(GridPtr grid, domain::GridDimensions sub_dims, std::string_view sub_keys,
                 UpdateCallback on_update, ShowSubgridCallback on_show_sub,
                 logging::LoggerPtr logger)
    : domain::BaseManager(std::move(logger)),
      grid_(std::move(grid)),
      label_length_(LabelLengthOf(grid_, 3)),
      on_update_(std::move(on_update)),
      on_show_sub_(std::move(on_show_sub)),
      sub_dims_(sub_dims) {
  UpdateSubKeys(sub_keys);
}

void Manager::UpdateSubKeys(std::string_view keys) {
  // Widened before multiplying so that large dimensions cannot overflow int; the product is
  // clamped before it is narrowed again.
  const long long count = static_cast<long long>(sub_dims_.rows) * sub_dims_.cols;
  sub_keys_ =
      EncodeUTF8(SubgridKeys(keys, static_cast<int>(std::clamp<long long>(count, -1, 1 << 20))));
}

// Typed input and the selected cell are kept, and an empty new grid leaves the old label length in
// force.
void Manager::UpdateGrid(GridPtr grid) {
  grid_ = std::move(grid);
  label_length_ = LabelLengthOf(grid_, label_length_);
}

std::pair<geom::Point, bool> Manager::HandleInput(std::string_view raw_key) {
  const std::string key = ToUpperUTF8(raw_key);
  bool valid = false;
  if (in_subgrid_) {
    valid = sub_keys_.find(key) != std::string::npos;
  } else {
    valid = grid_ != nullptr && grid_->ValidCharacters().find(key) != std::string::npos;
  }
  // Both sizes matter: a lone invalid byte grows to the three bytes of U+FFFD, and a two-byte
  // character may upper-case to one ASCII letter. An empty key is found in any string, so only the
  // size test rejects it.
  if (raw_key.size() != 1 || key.size() != 1 || !valid) return {{0, 0}, false};

  // Checked before the key is stored, so a key that leads to no label leaves the input unchanged
  // and sends no update.
  if (!in_subgrid_ && grid_ != nullptr && !grid_->HasCoordinatePrefix(CurrentInput() + key)) {
    return {{0, 0}, false};
  }
  if (in_subgrid_ && selected_cell_ != nullptr) return SelectSubCell(key);

  SetCurrentInput(CurrentInput() + key);
  if (!in_subgrid_ && CurrentInput().size() >= static_cast<std::size_t>(label_length_)) {
    return CompleteLabel();
  }
  Notify(false);
  return {{0, 0}, false};
}

std::pair<geom::Point, bool> Manager::CompleteLabel() {
  CellRef cell;
  if (grid_ != nullptr && !in_subgrid_) {
    // The input can be longer than the label when a grid with shorter labels was swapped in, so
    // only the leading part is looked up.
    cell = grid_->CellByCoordinate(
        std::string_view(CurrentInput()).substr(0, static_cast<std::size_t>(label_length_)));
  }
  if (cell == nullptr) {
    Reset();
    return {{0, 0}, false};
  }
  selected_cell_ = cell;
  // The full label stays in the input here, so a further key fails the prefix check until
  // backspace or a reset.
  if (subgrid_off_) {
    Notify(false);
    return {cell->center, true};
  }
  in_subgrid_ = true;
  // Saved before the input is cleared, because backspace rebuilds the label from it.
  main_grid_input_ = CurrentInput();
  SetCurrentInput("");
  if (on_show_sub_) on_show_sub_(cell);
  return {cell->center, false};
}

std::pair<geom::Point, bool> Manager::SelectSubCell(std::string_view key) const {
  const std::size_t byte_pos = sub_keys_.find(key);
  if (byte_pos == std::string::npos) return {{0, 0}, false};
  // Sub-cells are numbered by key, not by byte: skip continuation bytes of
  // any multi-byte key before this one.
  const std::size_t pos = sorn::unicode::RuneCount(std::string_view(sub_keys_).substr(0, byte_pos));
  const std::vector<geom::Rect> cells = SubgridCells(selected_cell_->bounds, sub_dims_);
  // There can be more keys than sub-cells, and a surplus key selects nothing.
  if (pos >= cells.size()) return {{0, 0}, false};
  const geom::Rect& r = cells[pos];
  const geom::Point p = CellCenter(r);
  const int index = static_cast<int>(pos);
  // Sub-cells run row by row: with 3 columns, index 5 is row 1, column 2.
  Logger()->Debug("Grid subgrid selection complete", logging::Int("row", index / sub_dims_.cols),
                  logging::Int("col", index % sub_dims_.cols), logging::Int("x", p.x),
                  logging::Int("y", p.y));
  return {p, true};
}

std::pair<geom::Point, bool> Manager::HandleBackspace() {
  if (!CurrentInput().empty()) {
    std::string input = CurrentInput();
    input.pop_back();
    SetCurrentInput(std::move(input));
    if (!in_subgrid_) selected_cell_ = nullptr;
    Notify(false);
  } else if (in_subgrid_) {
    in_subgrid_ = false;
    selected_cell_ = nullptr;
    // Leaving the subgrid also undoes the key that opened it: "AAA" returns as "AA".
    if (!main_grid_input_.empty()) {
      SetCurrentInput(main_grid_input_.substr(0, main_grid_input_.size() - 1));
    }
    Notify(true);
  }
  return {{0, 0}, false};
}

CellRef Manager::Neighbour(const Cell& cell, domain::Direction direction) const {
  if (cell.bounds.Empty()) return nullptr;
  const auto [dx, dy] = domain::Delta(direction);
  const int w = cell.bounds.Dx();
  const int h = cell.bounds.Dy();
  // The probe is the cell's centre shifted by one cell size: from x 0..30, a step right gives 0 +
  // 30 + 15 = 45, inside the next cell.
  const geom::Point probe{cell.bounds.min.x + dx * w + w / 2, cell.bounds.min.y + dy * h + h / 2};
  if (!grid_->Bounds().Contains(probe)) return nullptr;
  return grid_->CellForPoint(probe);
}

// Steps cell by cell and stops at the grid's edge; a shortened move still counts as moved. Without
// an open subgrid it answers (0,0) and does nothing.
std::pair<geom::Point, bool> Manager::MoveDirection(domain::Direction direction, int count) {
  if (!in_subgrid_ || selected_cell_ == nullptr || grid_ == nullptr) return {{0, 0}, false};
  if (count <= 0) count = 1;
  bool moved = false;
  for (int i = 0; i < count; ++i) {
    CellRef next = Neighbour(*selected_cell_, direction);
    if (next == nullptr) break;
    selected_cell_ = std::move(next);
    // The label follows the cell, so backspace after a move to "ADA" gives "AD", not part of the
    // label first typed.
    main_grid_input_ = selected_cell_->coordinate;
    moved = true;
  }
  Logger()->Debug("Grid directional move",
                  logging::String("direction", domain::DirectionString(direction)),
                  logging::Int("count", count), logging::Bool("moved", moved));
  if (!moved) return {selected_cell_->center, false};
  SetCurrentInput("");
  // Shown once, for the final cell, not for each one passed on the way.
  if (on_show_sub_) on_show_sub_(selected_cell_);
  return {selected_cell_->center, true};
}

void Manager::ResetSilent() {
  SetCurrentInput("");
  main_grid_input_.clear();
  in_subgrid_ = false;
  selected_cell_ = nullptr;
}

void Manager::Reset() {
  ResetSilent();
  Notify(false);
}

KeyResult Router::RouteKey(std::string_view key) {
  if (manager_ == nullptr) return {};
  const auto [point, complete] = manager_->HandleInput(key);
  // An opening subgrid also answers a cell centre, but incomplete, so its point is dropped here.
  if (!complete) return {};
  Logger()->Debug("Grid coordinate selection complete", logging::Int("x", point.x),
                  logging::Int("y", point.y));
  return {point, true};
}

}  // namespace mivo::grid
