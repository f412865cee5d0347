/*
 * Turns key presses into selections on a recursive grid. The constructor first repairs or drops
 * unusable settings, so that the number of keys matches the number of cells, and then builds the
 * grid. HandleInput looks a key up among the current keys, and its character position there is the
 * cell index given to the grid. Moves and zooms go to the grid directly. Successful operations
 * report the resulting point through OnUpdate or OnComplete, whichever are set.
 */
#include "internal/domain/recursivegrid/manager.hpp"

#include <algorithm>

#include "internal/domain/keyvocab/keyvocab.hpp"
#include "internal/strutil/strutil.hpp"
#include "sorn/unicode/unicode.hpp"

namespace mivo::recursivegrid {
namespace {

namespace uc = sorn::unicode;

// Splits UTF-8 text into its characters (an invalid byte stands alone).
std::vector<std::string_view> Characters(std::string_view text) {
  std::vector<std::string_view> out;
  for (uc::RuneIterator it(text); !it.Done(); it.Next()) out.push_back(it.Bytes());
  return out;
}

int CharacterCount(std::string_view text) { return static_cast<int>(uc::RuneCount(text)); }

}  // namespace

// The grid starts as a placeholder, because its real arguments are known only after the checks in
// the body, which then replaces it.
Manager::Manager(geom::Rect bounds, std::string_view keys, int min_width, int min_height,
                 int max_depth, domain::GridDimensions dims, DepthLayouts layouts,
                 std::unordered_map<int, std::string> layer_keys, SelectionCallbacks callbacks,
                 logging::LoggerPtr logger)
    : domain::BaseManager(std::move(logger)),
      grid_(bounds, 0, 0, 0, {3, 3}),
      callbacks_(std::move(callbacks)) {
  const logging::LoggerPtr& log = Logger();
  // Widened before multiplying so that large dimensions cannot overflow int. A grid of one cell is
  // refused too, as it would leave nothing to choose.
  const long long cells = static_cast<long long>(dims.rows) * dims.cols;
  if (dims.rows <= 0 || dims.cols <= 0 || cells < 2) {
    log->Debug("Invalid grid dimensions, using default", logging::Int("provided_cols", dims.cols),
               logging::Int("provided_rows", dims.rows));
    dims = {3, 3};
  }
  // Trimming only decides whether the keys are blank; otherwise the untrimmed text is used, so
  // surrounding spaces count as keys.
  std::string chosen = strutil::TrimSpace(keys).empty() ? std::string(kDefaultKeys) : std::string(keys);
  const int length = CharacterCount(chosen);
  // Counted in characters, not bytes, so a non-ASCII key counts once. On a mismatch keys and
  // dimensions are replaced together: six keys for a 4 by 2 grid give the default keys on a 3 by 3
  // grid.
  if (length != static_cast<long long>(dims.rows) * dims.cols) {
    log->Debug("Invalid key mapping length, using default", logging::Int("length", length),
               logging::Int("expected", dims.rows * dims.cols));
    chosen = kDefaultKeys;
    dims = {3, 3};
  }
  if (max_depth < 0) {
    log->Debug("Negative maximum depth, using 0", logging::Int("max_depth", max_depth));
    max_depth = 0;
  }

  // Keeps a layout only if its depth also has keys, one per cell. Erasing invalidates the current
  // iterator, so the loop continues from the one erase returns.
  for (auto it = layouts.begin(); it != layouts.end();) {
    const int depth = it->first;
    const DepthLayout layout = it->second;
    if (layout.GridCols < 1 || layout.GridRows < 1) {
      // Such a layer has no cells to pick; the configuration's checks refuse
      // it, but an unchecked one must not reach the division.
      log->Debug("Layer layout has no cells, dropping override", logging::Int("depth", depth),
                 logging::Int("cols", layout.GridCols), logging::Int("rows", layout.GridRows));
      layer_keys.erase(depth);
      it = layouts.erase(it);
      continue;
    }
    auto keys_it = layer_keys.find(depth);
    if (keys_it == layer_keys.end()) {
      log->Debug("Layer layout has no matching keys, dropping override",
                 logging::Int("depth", depth));
      it = layouts.erase(it);
      continue;
    }
    const long long expected = static_cast<long long>(layout.GridCols) * layout.GridRows;
    const int actual = CharacterCount(keys_it->second);
    if (expected != actual) {
      log->Debug("Layer keys length does not match layout dimensions, dropping override",
                 logging::Int("depth", depth), logging::Int("expected_keys", expected),
                 logging::Int("actual_keys", actual));
      // Both halves of the override go, so this depth falls back to the general keys.
      layer_keys.erase(keys_it);
      it = layouts.erase(it);
      continue;
    }
    ++it;
  }
  // The first pass visits only depths that have a layout, so keys without one are still here. Left
  // in place, KeysForDepth would return them for a depth whose layout they were never checked
  // against.
  for (auto it = layer_keys.begin(); it != layer_keys.end();) {
    if (!layouts.contains(it->first)) {
      log->Debug("Layer keys have no matching layout, dropping override",
                 logging::Int("depth", it->first));
      it = layer_keys.erase(it);
      continue;
    }
    ++it;
  }
  for (auto& [depth, k] : layer_keys) depth_keys_.emplace(depth, uc::Lower(k));

  grid_ = RecursiveGrid(bounds, max_depth, min_width, min_height, dims, std::move(layouts));
  keys_ = uc::Lower(chosen);
  dims_ = dims;
}

std::string Manager::KeysForDepth(int depth) const {
  if (auto it = depth_keys_.find(depth); it != depth_keys_.end()) return it->second;
  return keys_;
}

void Manager::UpdateKeys(std::string_view keys) {
  // A string of the wrong length is ignored and the old keys stay. Keys set for single depths are
  // not affected.
  if (CharacterCount(keys) == dims_.rows * dims_.cols) keys_ = uc::Lower(keys);
}

std::pair<geom::Point, bool> Manager::HandleInput(std::string_view key) {
  // The pressed key and each configured key go through the same normalisation and lower-casing, so
  // letter case does not matter.
  const std::string wanted = uc::Lower(keyvocab::NormalizeKeyForComparison(key));
  const std::string keys = Keys();
  Cell index = -1;
  Cell position = 0;
  for (std::string_view ch : Characters(keys)) {
    if (uc::Lower(keyvocab::NormalizeKeyForComparison(ch)) == wanted) {
      index = position;
      // The first match wins, so a repeated key selects the earlier cell.
      break;
    }
    ++position;
  }
  if (index < 0) {
    Logger()->Debug("Unmapped key pressed in recursive-grid mode");
    // The grid is left as it was and no callback runs.
    return {{0, 0}, false};
  }
  const auto [point, done] = grid_.SelectCell(index);
  Logger()->Debug("Cell selected", logging::Int("cell", index),
                  logging::Int("depth", grid_.CurrentDepth()), logging::Bool("complete", done),
                  logging::Int("center_x", point.x), logging::Int("center_y", point.y));
  // Exactly one kind of callback applies per selection: OnComplete when the grid reports the
  // selection as final, OnUpdate otherwise.
  if (done) {
    if (callbacks_.OnComplete) callbacks_.OnComplete(point);
    return {point, true};
  }
  if (callbacks_.OnUpdate) callbacks_.OnUpdate(point);
  return {point, false};
}

std::pair<geom::Point, bool> Manager::MoveDirection(domain::Direction direction, int count) {
  const auto [point, moved] = grid_.MoveDirection(direction, count);
  Logger()->Debug("Recursive-grid directional move",
                  logging::String("direction", domain::DirectionString(direction)),
                  logging::Int("count", count), logging::Int("depth", grid_.CurrentDepth()),
                  logging::Bool("moved", moved));
  // Here the second value tells whether the grid moved, not whether the selection is complete. A
  // move that fails triggers no callback, and a successful one calls OnUpdate only.
  if (!moved) return {point, false};
  if (callbacks_.OnUpdate) callbacks_.OnUpdate(point);
  return {point, true};
}

std::pair<geom::Point, bool> Manager::ZoomToPoint(geom::Point p, int depth) {
  const auto [point, done] = grid_.ZoomToPoint(p, depth);
  // Cleared before the callbacks run, so pending input does not outlast the jump.
  SetCurrentInput("");
  if (done) {
    if (callbacks_.OnComplete) callbacks_.OnComplete(point);
  } else if (callbacks_.OnUpdate) {
    callbacks_.OnUpdate(point);
  }
  return {point, done};
}

// Clears the input and resets the grid without notifying the callbacks; the keys and dimensions
// are kept.
void Manager::Reset() {
  SetCurrentInput("");
  grid_.Reset();
}

}  // namespace mivo::recursivegrid
