// Key input of grid mode: collects the characters of a cell label, opens the
// chosen cell's subgrid where one more key picks a sub-cell, moves the chosen
// cell with direction keys and undoes input with backspace. No lock: the mode
// handler drives it under its own lock, one task at a time.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "internal/domain/domain.hpp"
#include "internal/domain/grid/grid.hpp"
#include "internal/geom/geom.hpp"
#include "internal/logging/logging.hpp"

namespace mivo::grid {

class Manager : public domain::BaseManager {
 public:
  // Called when the input changed; true when the main grid must be drawn again.
  using UpdateCallback = std::function<void(bool redraw)>;
  // Called to show the subgrid of the cell.
  using ShowSubgridCallback = std::function<void(const CellRef& cell)>;

  Manager(GridPtr grid, domain::GridDimensions sub_dims, std::string_view sub_keys,
          UpdateCallback on_update, ShowSubgridCallback on_show_sub, logging::LoggerPtr logger);

  // One typed key. Answers (point, complete): the sub-cell centre or, with the
  // subgrid off, the cell centre with complete true; the centre of a cell
  // whose subgrid opens with complete false; ((0,0), false) otherwise.
  std::pair<geom::Point, bool> HandleInput(std::string_view key);
  // Undoes the last key, or leaves the subgrid; always ((0,0), false).
  std::pair<geom::Point, bool> HandleBackspace();
  // Moves the chosen cell while its subgrid is shown.
  std::pair<geom::Point, bool> MoveDirection(domain::Direction direction, int count);
  void Reset();
  void ResetSilent();

  const GridPtr& CurrentGrid() const { return grid_; }
  const GridPtr& Grid() const { return grid_; }
  std::pair<CellRef, bool> SelectedCell() const {
    return {selected_cell_, selected_cell_ != nullptr};
  }
  void SetSubgridEnabled(bool enabled) { subgrid_off_ = !enabled; }
  void UpdateGrid(GridPtr grid);
  void UpdateSubKeys(std::string_view keys);

  bool InSubgrid() const { return in_subgrid_; }
  const std::string& MainGridInput() const { return main_grid_input_; }
  const std::string& SubKeys() const { return sub_keys_; }
  int LabelLength() const { return label_length_; }

 private:
  std::pair<geom::Point, bool> CompleteLabel();
  std::pair<geom::Point, bool> SelectSubCell(std::string_view key) const;
  CellRef Neighbour(const Cell& cell, domain::Direction direction) const;
  void Notify(bool redraw) const {
    if (on_update_) on_update_(redraw);
  }

  GridPtr grid_;
  std::string main_grid_input_;
  int label_length_ = 3;
  UpdateCallback on_update_;
  ShowSubgridCallback on_show_sub_;
  bool in_subgrid_ = false;
  bool subgrid_off_ = false;
  CellRef selected_cell_;
  domain::GridDimensions sub_dims_;
  std::string sub_keys_;
};

// What a routed key produced.
class KeyResult {
 public:
  KeyResult() = default;
  KeyResult(geom::Point target_point, bool complete)
      : target_point_(target_point), complete_(complete) {}
  geom::Point TargetPoint() const { return target_point_; }
  bool Complete() const { return complete_; }

 private:
  geom::Point target_point_;
  bool complete_ = false;
};

// The key router of grid mode: only a complete selection carries a point.
class Router : public domain::Router {
 public:
  Router(std::shared_ptr<Manager> manager, logging::LoggerPtr logger)
      : domain::Router(std::move(logger)), manager_(std::move(manager)) {}
  KeyResult RouteKey(std::string_view key);

 private:
  std::shared_ptr<Manager> manager_;
};

// A manager over the grid with the subgrid on, nothing typed and nothing
// selected; the sub keys are the first rows x cols distinct keys of the text.
inline std::shared_ptr<Manager> NewManager(GridPtr grid, domain::GridDimensions sub_dims,
                                           std::string_view sub_keys,
                                           Manager::UpdateCallback on_update,
                                           Manager::ShowSubgridCallback on_show_sub,
                                           logging::LoggerPtr logger) {
  return std::make_shared<Manager>(std::move(grid), sub_dims, sub_keys, std::move(on_update),
                                   std::move(on_show_sub), std::move(logger));
}

}  // namespace mivo::grid
