/*
 * Maps the sections of the configuration tree to their TOML keys, builds the default trees and
 * derives the grid's values. The derivations share one choice of alphabet, so a grid with blank
 * characters takes the hint characters for its options, labels and sublayer keys. The two Resolve
 * steps change the tree in place.
 */
#include "internal/config/config.hpp"

#include <algorithm>
#include <limits>

#include "internal/strutil/strutil.hpp"

namespace mivo::config {

// A section needs a row here, or the decoder reports its key as unknown. The table is built on the
// first call and kept for later ones.
const RecordDesc& Config::Descriptor() {
  using R = Config;
  static const RecordDesc desc = MakeRecord<R>(
      "Config",
      {
          Field<&R::general>("general"),
          Field<&R::theme>("theme"),
          LoaderHotkeys<&R::hotkeys>("hotkeys", "hotkeys"),
          Field<&R::macros>("macros"),
          Field<&R::modes>("modes"),
          Field<&R::hooks>("hooks"),
          Field<&R::hints>("hints"),
          Field<&R::grid>("grid"),
          Field<&R::recursive_grid>("recursive_grid"),
          Field<&R::bisect>("bisect"),
          Field<&R::vim>("vim"),
          Field<&R::monitor_select>("monitor_select"),
          Field<&R::virtual_pointer>("virtual_pointer"),
          Field<&R::mouse_action>("mouse_action_indicator", "mouseAction"),
          Field<&R::scroll>("scroll"),
          Field<&R::mode_indicator>("mode_indicator"),
          Field<&R::sticky_modifiers>("sticky_modifiers"),
          Field<&R::logging>("logging"),
          Field<&R::smooth_cursor>("smooth_cursor"),
          Field<&R::smooth_scroll>("smooth_scroll"),
          Field<&R::held_repeat>("held_repeat"),
          Field<&R::systray>("systray"),
          Field<&R::app_configs>("app_configs"),
      });
  return desc;
}

std::string Config::GridCharacters() const {
  // Only the test trims: written characters with spaces around them come back unchanged.
  if (strutil::TrimSpace(grid.characters).empty()) return hints.hint_characters;
  return grid.characters;
}

grid::Options Config::GridOptions() const {
  grid::Options options;
  options.characters = GridCharacters();
  options.row_labels = grid.row_labels;
  options.col_labels = grid.col_labels;
  constexpr std::int64_t kIntMax = std::numeric_limits<int>::max();
  // The setting has 64 bits and the option is an int, so 3000000000 becomes 2147483647 where int
  // has 32 bits, rather than wrapping in the cast.
  options.max_label_length = static_cast<int>(std::clamp(grid.max_label_length, -kIntMax, kIntMax));
  options.display_scale = 0;
  return options;
}

std::string Config::InferredGridKeys() const {
  return grid::ResolveLabels(GridCharacters(), "", "").first;
}

void Config::ResolveGridLabels() {
  auto [rows, cols] = grid::ResolveLabels(GridCharacters(), grid.row_labels, grid.col_labels);
  grid.row_labels = std::move(rows);
  grid.col_labels = std::move(cols);
}

// InferredGridKeys ignores the written labels, so this step and ResolveGridLabels can run in
// either order.
void Config::ResolveSublayerKeys() {
  if (strutil::TrimSpace(grid.sublayer_keys).empty()) grid.sublayer_keys = InferredGridKeys();
}

Config NewDefaultConfig() { return Config{}; }

Config PlatformDefaultConfig() {
  Config cfg = NewDefaultConfig();
  for (std::string& target : DefaultMenubarHintsTargets()) {
    cfg.hints.additional_menubar_hints_targets.push_back(std::move(target));
  }
  return cfg;
}

Config DefaultConfigForDecoding() { return PlatformDefaultConfig(); }

}  // namespace mivo::config
