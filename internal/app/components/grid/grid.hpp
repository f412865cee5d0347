// The session context of grid mode: the region-mode context plus the slot
// holding the current grid and the no-subgrid flag. The slot is shared with
// whoever was handed it, so a store through it changes the grid all holders
// see; the mode handler keeps one slot from session to session.
#pragma once

#include <memory>

#include "internal/app/components/base/base.hpp"
#include "internal/domain/grid/grid.hpp"

namespace mivo::components::grid {

struct GridSlot {
  mivo::grid::GridPtr grid;
};
using GridSlotPtr = std::shared_ptr<GridSlot>;

class Context : public base::Context {
 public:
  // A context with a new, empty slot.
  Context() : grid_instance_(std::make_shared<GridSlot>()) {}

  bool NoSubgrid() const { return no_subgrid_; }
  void SetNoSubgrid(bool no_subgrid) { no_subgrid_ = no_subgrid; }
  // The slot itself; null after Reset until SetGridInstance installs one.
  const GridSlotPtr& GridInstance() const { return grid_instance_; }
  // Replaces the slot.
  void SetGridInstance(GridSlotPtr slot) { grid_instance_ = std::move(slot); }
  // Stores the grid into the current slot, so every holder sees it; installs
  // a new slot when there is none.
  void SetGridInstanceValue(mivo::grid::GridPtr grid) {
    if (grid_instance_ == nullptr) grid_instance_ = std::make_shared<GridSlot>();
    grid_instance_->grid = std::move(grid);
  }

  // Clears the region-mode fields (not the write count), drops the slot and
  // the no-subgrid flag.
  void Reset() {
    base::Context::Reset();
    grid_instance_ = nullptr;
    no_subgrid_ = false;
  }

 private:
  GridSlotPtr grid_instance_;
  bool no_subgrid_ = false;
};

}  // namespace mivo::components::grid
