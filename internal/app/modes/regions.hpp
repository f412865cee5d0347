// The region modes: grid (a labelled grid; a label then a subgrid key picks
// a point), recursive grid (each key zooms into one cell of a small grid
// until the cells get too small) and bisect (each cut keeps a half or a
// quarter of the region). Each chooses a selection point in global display
// coordinates; their models work relative to the active screen's top-left
// corner, which is added to every point taken from a model.
//
// The mode objects are views of the handler's state: the sessions live in
// the grid, recursive-grid and bisect components. Every operation runs with
// `mu` held and starts no task.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "internal/app/modes/mode.hpp"
#include "internal/app/modes/state.hpp"

namespace mivo::modes {

class GridMode : public Mode,
                 public CellNavigator,
                 public SelectionTracker,
                 public SelectionRegionReporter,
                 public CursorFollowSelector,
                 public ExitStepReporter,
                 public InputEditor,
                 public CaptureScopeReporter,
                 public HotkeyOverrideReporter,
                 public ScreenRefresher,
                 public ThemeRefresher {
 public:
  explicit GridMode(State& state) : state_(state) {}

  void Activate(const modecmd::Activation& activation) override;
  void Exit() override;
  void HandleKey(const std::string& key) override;
  void RefreshForMonitorMove(const ctx::Context& c, geom::Rect screen) override;

  void MoveCell(domain::Direction direction, int count) override;
  bool ClearSelectionPoint() override;
  void PlaceSelectionPoint(geom::Point point) override;
  std::optional<geom::Point> SelectionAnchor() override;
  std::optional<geom::Point> SelectionPoint() override;
  std::uint64_t SelectionWrites() override;
  std::optional<geom::Rect> SelectionRegion() override;
  CursorFollow ApplyCursorFollowSelection(std::optional<bool> value) override;
  CursorFollow CursorFollowSelection() override;
  std::vector<std::string> ExitSteps() override;
  void Backspace() override;
  void ResetInput() override;
  std::string ActiveCaptureScope() override;
  bool HasAppHotkeyOverrides() override;
  bool RefreshForScreenChange(const ctx::Context& c) override;
  bool RefreshForThemeChange() override;

 private:
  // The steps after the old mode was left: model, manager, first frame,
  // session flags. An error abandons the activation.
  derrors::Status Show(const modecmd::Activation& activation, bool rerun);
  void InitializeManager(grid::GridPtr built);
  void OnUpdate(bool restore);
  void OnShowSubgrid(const grid::CellRef& cell);
  void ApplyFlags(bool rerun, const modecmd::Activation& activation);

  State& state_;
};

class RecursiveGridMode : public Mode,
                          public CellNavigator,
                          public SelectionTracker,
                          public SelectionRegionReporter,
                          public CursorFollowSelector,
                          public ExitStepReporter,
                          public InputEditor,
                          public CaptureScopeReporter,
                          public HotkeyOverrideReporter,
                          public ScreenRefresher,
                          public ThemeRefresher {
 public:
  explicit RecursiveGridMode(State& state) : state_(state) {}

  void Activate(const modecmd::Activation& activation) override;
  void Exit() override;
  void HandleKey(const std::string& key) override;
  void RefreshForMonitorMove(const ctx::Context& c, geom::Rect screen) override;

  void MoveCell(domain::Direction direction, int count) override;
  bool ClearSelectionPoint() override;
  void PlaceSelectionPoint(geom::Point point) override;
  std::optional<geom::Point> SelectionAnchor() override;
  std::optional<geom::Point> SelectionPoint() override;
  std::uint64_t SelectionWrites() override;
  std::optional<geom::Rect> SelectionRegion() override;
  CursorFollow ApplyCursorFollowSelection(std::optional<bool> value) override;
  CursorFollow CursorFollowSelection() override;
  std::vector<std::string> ExitSteps() override;
  void Backspace() override;
  void ResetInput() override;
  std::string ActiveCaptureScope() override;
  bool HasAppHotkeyOverrides() override;
  bool RefreshForScreenChange(const ctx::Context& c) override;
  bool RefreshForThemeChange() override;

  // The minimum cell size in screen pixels: the configured size times the
  // active screen's backing scale.
  std::pair<int, int> MinSize() const;
  // A new manager over the region (relative to the active screen).
  void InitializeManager(geom::Rect region);
  ports::RecursiveGridFrame Frame() const;

 private:
  void UpdateOverlay();
  // Maps the current region, its history and depth proportionally onto the
  // region (relative to the active screen), or starts a manager over it, and
  // clears the selection point.
  void Remap(geom::Rect region);
  void SelectCenter(bool follow, std::string_view failure);
  void SettleAtCurrentCenter(std::string_view failure);
  void ApplyFlags(bool rerun, bool follow, const modecmd::Activation& activation);
  void MoveCursor(geom::Point point, std::string_view failure, bool warn);

  State& state_;
};

class BisectMode : public Mode,
                   public Bisector,
                   public InputEditor,
                   public SelectionTracker,
                   public SelectionRegionReporter,
                   public CursorFollowSelector,
                   public HotkeyOverrideReporter,
                   public CaptureScopeReporter,
                   public ThemeRefresher,
                   public ScreenRefresher {
 public:
  explicit BisectMode(State& state) : state_(state) {}

  void Activate(const modecmd::Activation& activation) override;
  void Exit() override;
  void HandleKey(const std::string&) override {}
  void RefreshForMonitorMove(const ctx::Context& c, geom::Rect screen) override;

  void Bisect(bisect::Cut cut, int count) override;
  void Backspace() override;
  void ResetInput() override;
  bool ClearSelectionPoint() override;
  void PlaceSelectionPoint(geom::Point point) override;
  std::optional<geom::Point> SelectionAnchor() override;
  std::optional<geom::Point> SelectionPoint() override;
  std::uint64_t SelectionWrites() override;
  std::optional<geom::Rect> SelectionRegion() override;
  CursorFollow ApplyCursorFollowSelection(std::optional<bool> value) override;
  CursorFollow CursorFollowSelection() override;
  bool HasAppHotkeyOverrides() override;
  std::string ActiveCaptureScope() override;
  bool RefreshForThemeChange() override;
  bool RefreshForScreenChange(const ctx::Context& c) override;

  ports::BisectFrame Frame();

 private:
  geom::Rect ReadScreen(geom::Rect fallback);
  void Remap(geom::Rect screen);
  geom::Point MarkSelection();
  void PlacePointer(geom::Point point, std::string_view failure);
  void Settle(std::string_view failure);

  State& state_;
};

// The four quadrant keys of a bisect keymap (up_left, up_right, down_left,
// down_right; a space where no one-character key cuts into that quadrant
// with its single step).
std::string BisectQuadrantKeys(const config::Keymap& keymap);

}  // namespace mivo::modes
