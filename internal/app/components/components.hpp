// The component records of the pointer-targeting modes: each groups a mode's
// session context with the domain manager, router or region that the mode
// drives. The daemon core builds them once, at start-up; the mode handler
// replaces the managers per activation and reads and writes everything under
// its main lock. Two of them follow configuration reloads.
#pragma once

#include <memory>

#include "internal/app/components/bisect/bisect.hpp"
#include "internal/app/components/grid/grid.hpp"
#include "internal/app/components/hints/hints.hpp"
#include "internal/app/components/recursivegrid/recursivegrid.hpp"
#include "internal/app/components/scroll/scroll.hpp"
#include "internal/config/config.hpp"
#include "internal/domain/bisect/bisect.hpp"
#include "internal/domain/grid/manager.hpp"
#include "internal/domain/recursivegrid/manager.hpp"
#include "internal/logging/logging.hpp"

namespace mivo::components {

struct HintsComponent {
  hints::Context context;
};

struct GridComponent {
  std::shared_ptr<mivo::grid::Manager> manager;
  std::shared_ptr<mivo::grid::Router> router;
  grid::Context context;

  // After a reload: rebuilds the manager's grid over the same bounds when the
  // grid's alphabets or label length changed, and refreshes the subgrid keys.
  // Nothing while [grid] is disabled.
  void UpdateConfig(const config::Config& config, const logging::LoggerPtr& logger);
};

// A grid component with a fresh context (and so a new, empty grid slot) and a
// manager without a grid, with a 3 x 3 subgrid keyed by [grid] sublayer_keys
// and the daemon core's callbacks.
std::unique_ptr<GridComponent> NewGridComponent(const config::Config& config,
                                                mivo::grid::Manager::UpdateCallback on_update,
                                                mivo::grid::Manager::ShowSubgridCallback on_show_sub,
                                                logging::LoggerPtr logger);

struct ScrollComponent {
  scroll::Context context;
  // Scroll settings live in the scroll service; nothing to follow here.
  void UpdateConfig(const config::Config&, const logging::LoggerPtr&) {}
};

struct RecursiveGridComponent {
  std::shared_ptr<mivo::recursivegrid::Manager> manager;
  recursivegrid::Context context;
};

struct BisectComponent {
  std::shared_ptr<mivo::bisect::Region> region;
  bisect::Context context;
};

// The 3 x 3 subgrid of every grid cell.
inline constexpr domain::GridDimensions kSubgridDimensions{3, 3};

}  // namespace mivo::components
