// Keys of recursive-grid mode: each cell of the current division is bound to
// one key (by default r t y / f g h / v b n); a key picks its cell, which
// zooms in or ends the selection. Depths may have their own layout and keys.
// Inputs are checked once, at construction, falling back to 3 x 3 with the
// default keys where they do not fit. No lock: the mode handler calls it from
// one task at a time.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "internal/domain/domain.hpp"
#include "internal/domain/recursivegrid/recursivegrid.hpp"
#include "internal/geom/geom.hpp"
#include "internal/logging/logging.hpp"

namespace mivo::recursivegrid {

inline constexpr std::string_view kDefaultKeys = "rtyfghvbn";

struct SelectionCallbacks {
  std::function<void(geom::Point)> OnUpdate;    // the selection narrowed or moved
  std::function<void(geom::Point)> OnComplete;  // the selection ended there
};

class Manager : public domain::BaseManager {
 public:
  Manager(geom::Rect bounds, std::string_view keys, int min_width, int min_height, int max_depth,
          domain::GridDimensions dims, DepthLayouts layouts,
          std::unordered_map<int, std::string> layer_keys, SelectionCallbacks callbacks,
          logging::LoggerPtr logger);

  // Picks the cell bound to the key: (point, true) when the selection ended.
  // Unmapped keys answer ((0,0), false) and change nothing.
  std::pair<geom::Point, bool> HandleInput(std::string_view key);
  std::pair<geom::Point, bool> MoveDirection(domain::Direction direction, int count);
  std::pair<geom::Point, bool> ZoomToPoint(geom::Point p, int depth);
  bool Backtrack() { return grid_.Backtrack(); }
  void Reset();

  const RecursiveGrid& CurrentGrid() const { return grid_; }
  geom::Rect CurrentBounds() const { return grid_.CurrentBounds(); }
  int CurrentDepth() const { return grid_.CurrentDepth(); }
  bool CanDivide() const { return grid_.CanDivide(); }
  geom::Point CurrentCenter() const { return grid_.CurrentCenter(); }
  geom::Rect CellBounds(Cell cell) const { return grid_.CellBounds(cell); }
  bool HasHistory() const { return grid_.HasHistory(); }
  // Carries the zoom state over to a new screen rectangle.
  void RemapToNewBounds(geom::Rect bounds) { grid_.RemapToNewBounds(bounds); }
  // The smallest cell a key may still zoom into.
  void SetMinSize(int width, int height) { grid_.SetMinSize(width, height); }
  int GridCols() const { return grid_.GridCols(); }
  int GridRows() const { return grid_.GridRows(); }
  std::string Keys() const { return KeysForDepth(grid_.CurrentDepth()); }
  std::string KeysForDepth(int depth) const;
  // Replaces the default keys when the count matches the default layout.
  void UpdateKeys(std::string_view keys);
  domain::GridDimensions Dimensions() const { return dims_; }

 private:
  RecursiveGrid grid_;
  std::string keys_;
  std::unordered_map<int, std::string> depth_keys_;
  domain::GridDimensions dims_;
  SelectionCallbacks callbacks_;
};

// The manager built from checked inputs; see Manager.
inline std::unique_ptr<Manager> NewManagerWithLayers(
    geom::Rect bounds, std::string_view keys, int min_width, int min_height, int max_depth,
    domain::GridDimensions dims, DepthLayouts layouts,
    std::unordered_map<int, std::string> layer_keys, SelectionCallbacks callbacks,
    logging::LoggerPtr logger) {
  return std::make_unique<Manager>(bounds, keys, min_width, min_height, max_depth, dims,
                                   std::move(layouts), std::move(layer_keys), std::move(callbacks),
                                   std::move(logger));
}

}  // namespace mivo::recursivegrid
