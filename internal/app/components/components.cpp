/*
 * Builds the grid component around its manager and later carries config changes into that manager
 * while it is in use. An update compares the config with the grid the manager holds now, not with
 * an earlier config, and rebuilds only on a difference. A rebuilt grid goes to the manager first,
 * then to the context's slot if that showed the old one.
 */
#include "internal/app/components/components.hpp"

#include <string>

#include "internal/domain/grid/labels.hpp"
#include "internal/domain/grid/plan.hpp"

namespace mivo::components {

// Only the sublayer keys are read from the config here; the callbacks and logger are moved on into
// the manager.
std::unique_ptr<GridComponent> NewGridComponent(const config::Config& config,
                                                mivo::grid::Manager::UpdateCallback on_update,
                                                mivo::grid::Manager::ShowSubgridCallback on_show_sub,
                                                logging::LoggerPtr logger) {
  auto component = std::make_unique<GridComponent>();
  component->manager =
      mivo::grid::NewManager(nullptr, kSubgridDimensions, config.grid.sublayer_keys,
                             std::move(on_update), std::move(on_show_sub), std::move(logger));
  return component;
}

void GridComponent::UpdateConfig(const config::Config& config, const logging::LoggerPtr& logger) {
  // While the grid is disabled even new sublayer keys are held back, until a call with it enabled.
  if (!config.grid.enabled) return;
  if (manager == nullptr) return;
  // Taken before the swap, since the slot check below needs the replaced grid to compare with.
  const mivo::grid::GridPtr current = manager->Grid();
  if (current != nullptr && !config.grid.characters.empty()) {
    // The alphabets as the grid builder resolves them, so that an empty row
    // or column set compares equal to the main alphabet it stands for.
    const mivo::grid::Options options = config.GridOptions();
    const mivo::grid::detail::GridAlphabet wanted = mivo::grid::detail::newGridAlphabet(
        options.characters, options.row_labels, options.col_labels);
    const bool characters_changed = wanted.characters != current->Characters();
    const bool rows_changed = wanted.row_chars != current->RowChars();
    const bool cols_changed = wanted.col_chars != current->ColChars();
    // Comparing the normalized length avoids a rebuild when a different raw setting comes to the
    // length already in use.
    const bool length_changed =
        mivo::grid::NormalizeMaxLabelLength(options.max_label_length) != current->MaxLabelLength();
    if (characters_changed || rows_changed || cols_changed || length_changed) {
      logging::OrDiscard(logger)->Debug("Recreating grid due to config changes",
                                        logging::Bool("characters_changed", characters_changed),
                                        logging::Bool("row_labels_changed", rows_changed),
                                        logging::Bool("col_labels_changed", cols_changed),
                                        logging::Bool("max_label_length_changed", length_changed));
      // The old bounds carry over, so a config change relabels the same area.
      mivo::grid::GridPtr rebuilt =
          mivo::grid::NewGridWithOptions(options, logger, current->Bounds());
      manager->UpdateGrid(rebuilt);
      // The slot shows the grid that keys are routed on; keep it in step when
      // it held the grid just replaced.
      if (context.GridInstance() != nullptr && context.GridInstance()->grid == current) {
        context.SetGridInstanceValue(rebuilt);
      }
    }
  }
  // Runs without a rebuild too, as the comparison above does not cover these keys.
  manager->UpdateSubKeys(config.grid.sublayer_keys);
}

}  // namespace mivo::components
