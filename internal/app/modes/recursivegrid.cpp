// Recursive grid mode: the active screen (or the focused window) split into
// a small grid, by default 3 x 3 keyed r t y / f g h / v b n. Each key zooms
// into its cell, which is split again, until the cells would be smaller
// than the minimum size or the maximum depth is reached; then the key
// completes at the chosen cell's centre and the pending action runs there.
// The selection point follows the centre of the current region at every
// step. Backspace goes up one level, reset starts over, move-cell slides the
// region to its neighbour at the same depth.
#include <cmath>
#include <unordered_map>

#include "internal/app/modes/regions.hpp"

namespace mivo::modes {

namespace {

constexpr std::string_view kMoveMouse = "move_mouse";

// Halves go away from zero: 37.5 becomes 38 and -37.5 becomes -38.
int RoundHalfAway(double v) { return static_cast<int>(std::lround(v)); }

}  // namespace

// Reads the scale of state_.screen_bounds, so the bounds have to be set before this is called. A
// configured width of 25 at scale 1.5 gives 37.5, rounded to 38. Without a configuration each side
// starts from 1.
std::pair<int, int> RecursiveGridMode::MinSize() const {
  const double scale = state_.screenScale(state_.screen_bounds);
  const double w = state_.config != nullptr ? static_cast<double>(state_.config->recursive_grid.min_size_width) : 1;
  const double h = state_.config != nullptr ? static_cast<double>(state_.config->recursive_grid.min_size_height) : 1;
  return {RoundHalfAway(w * scale), RoundHalfAway(h * scale)};
}

// Creates the component on first use and afterwards replaces only its manager, so the flags in the
// context survive a rebuild.
void RecursiveGridMode::InitializeManager(geom::Rect region) {
  State& s = state_;
  if (s.recursive_grid == nullptr) s.recursive_grid = std::make_shared<components::RecursiveGridComponent>();
  // Must live as long as `section`, which refers to it when there is no configuration.
  const config::RecursiveGridConfig defaults;
  const config::RecursiveGridConfig& section = s.config != nullptr ? s.config->recursive_grid : defaults;
  recursivegrid::DepthLayouts layouts;
  std::unordered_map<int, std::string> layer_keys;
  for (const config::RecursiveGridLayerConfig& layer : section.layers) {
    // Two layers with the same depth do not add up: the later one overwrites both the layout and
    // the keys.
    const int depth = static_cast<int>(layer.depth);
    layouts[depth] = {static_cast<int>(layer.grid_cols), static_cast<int>(layer.grid_rows)};
    layer_keys[depth] = layer.keys;
  }
  const auto [min_width, min_height] = MinSize();
  // The manager reports points relative to the screen. OnUpdate adds the origin of the screen
  // stored at that moment: (960, 540) on a screen starting at (1920, 0) becomes (2880, 540).
  // OnComplete merely logs, because HandleKey acts on the result that HandleInput returns. Both
  // callbacks hold `this`, so the mode must outlive the manager.
  recursivegrid::SelectionCallbacks callbacks{
      .OnUpdate =
          [this](geom::Point p) {
            const geom::Point point = p + state_.screen_bounds.min;
            if (state_.recursive_grid != nullptr) state_.recursive_grid->context.SetSelectionPoint(point);
            UpdateOverlay();
          },
      .OnComplete =
          [this](geom::Point p) {
            state_.logger->Debug("Recursive-grid selection complete", logging::Int("x", p.x), logging::Int("y", p.y));
          },
  };
  // GridDimensions takes rows first, whereas the layer layouts above are filled with columns
  // first. Swapping them would go unnoticed on a square grid.
  s.recursive_grid->manager = recursivegrid::NewManagerWithLayers(
      region, section.keys, min_width, min_height, static_cast<int>(section.max_depth),
      domain::GridDimensions{static_cast<int>(section.grid_rows), static_cast<int>(section.grid_cols)},
      std::move(layouts), std::move(layer_keys), std::move(callbacks), s.logger);
}

// Leaves the change of mode to activateTargetingMode and supplies the steps for showing and
// logging. Both lambdas hold `activation` by reference, so they have to run before the caller's
// object goes away. A missing configuration counts as enabled.
void RecursiveGridMode::Activate(const modecmd::Activation& activation) {
  State& s = state_;
  const bool enabled = s.config == nullptr || s.config->recursive_grid.enabled;
  s.activateTargetingMode({
      .mode = domain::Mode::kRecursiveGrid,
      .enabled = enabled,
      .show =
          [this, &activation](bool rerun) {
            State& st = state_;
            // Stays an empty rectangle at (0, 0) if the bounds cannot be read; the activation goes
            // on regardless. A platform without this query is passed over silently, and other
            // errors are logged.
            geom::Rect screen;
            if (st.system != nullptr) {
              auto bounds = st.system->ScreenBounds(st.ctx);
              if (bounds.has_value()) {
                screen = *bounds;
              } else if (!derrors::IsNotSupported(bounds.error())) {
                st.logger->Warn("Failed to get screen bounds for recursive grid", logging::Err(bounds.error()));
              }
            }
            // Stored before the manager is built, because MinSize and the conversion to global
            // points both read it.
            st.screen_bounds = screen;
            if (st.overlay != nullptr) st.overlay->SetActiveScreen(screen);
            std::string scope = activation.capture_scope.value_or("screen");
            if (st.config != nullptr) scope = st.resolveCaptureScope("recursive_grid", st.config->recursive_grid, activation);
            const geom::Rect capture = st.captureStart("recursive_grid", screen, scope);
            // The capture area is global and the model is relative to the screen. A window at
            // (2020, 50)-(2820, 650) on a screen starting at (1920, 0) becomes (100, 50)-(900,
            // 650).
            InitializeManager(capture.Sub(screen.min));
            auto& component = *st.recursive_grid;
            bool follow = activation.cursor_follow_selection.value_or(true);
            // A rerun that does not mention cursor following keeps the session's setting instead
            // of falling back to true.
            if (rerun && !activation.cursor_follow_selection.has_value()) {
              follow = component.context.CursorFollowSelection();
            }
            const std::int64_t zoom_depth = activation.zoom_to_depth.value_or(0);
            // Zooming belongs to a fresh start; a rerun begins from the whole region even if a
            // depth is given.
            const bool zoomed = zoom_depth > 0 && !rerun;
            if (zoomed && st.system != nullptr) {
              auto pointer = st.system->CursorPosition(st.ctx);
              if (pointer.has_value()) {
                // The pointer is global, so the screen origin is subtracted before the model sees
                // it.
                component.manager->ZoomToPoint(*pointer - screen.min, static_cast<int>(zoom_depth));
              } else {
                st.logger->Warn("Failed to get cursor position for zoom", logging::Err(pointer.error()));
              }
            }
            // Here the context does not hold the new flags yet, which is why `follow` is passed in
            // and not read back from it.
            if (!zoomed) SelectCenter(follow, "Failed to move cursor to initial center");
            ApplyFlags(rerun, follow, activation);
            component.context.SetCaptureScope(scope);
            // Also runs when the pointer could not be read; the selection then lands on the centre
            // of the unzoomed region.
            if (zoomed) SelectCenter(follow, "Failed to move cursor after zoom");
            // Drawn last, so the frame shows the final region and pointer. The result is dropped:
            // a failed draw does not undo the activation.
            if (st.overlay != nullptr) st.showFrameResult(Frame(), "show recursive-grid overlay");
            return derrors::Status{};
          },
      .announce =
          [this, &activation](bool) {
            const auto fields = state_.activationLogFields(kMoveMouse, ActiveCaptureScope(), activation);
            state_.logger->Log(logging::Level::kInfo, "Recursive-grid mode activated", fields,
                               std::source_location::current());
          },
  });
}

// A fresh start writes every flag, so values the request leaves out are cleared and nothing leaks
// in from an earlier session. A rerun writes just those it is given: one that carries only
// `repeat` keeps the pending action, modifier and exit steps. `follow` plays no part in a rerun.
void RecursiveGridMode::ApplyFlags(bool rerun, bool follow, const modecmd::Activation& a) {
  components::recursivegrid::Context& context = state_.recursive_grid->context;
  if (!rerun) {
    context.SetPendingAction(a.action);
    context.SetOnExit(a.on_exit.value_or(std::vector<std::string>{}));
    context.SetPendingModifier(a.modifier);
    context.SetRepeat(a.repeat.value_or(false));
    context.SetCursorFollowSelection(follow);
    return;
  }
  if (a.action.has_value()) context.SetPendingAction(a.action);
  if (a.on_exit.has_value()) context.SetOnExit(*a.on_exit);
  if (a.modifier.has_value()) context.SetPendingModifier(a.modifier);
  if (a.repeat.has_value()) context.SetRepeat(*a.repeat);
  if (a.cursor_follow_selection.has_value()) context.SetCursorFollowSelection(*a.cursor_follow_selection);
}

// A failure is logged and not returned, so a selection point set beforehand stays even if the
// cursor did not move. `warn` picks the log level.
void RecursiveGridMode::MoveCursor(geom::Point point, std::string_view failure, bool warn) {
  if (state_.action_service == nullptr) return;
  if (auto status = state_.action_service->MoveCursorToPoint(state_.ctx, point); !status) {
    if (warn) {
      state_.logger->Warn(failure, logging::Err(status.error()));
    } else {
      state_.logger->Error(failure, logging::Err(status.error()));
    }
  }
}

// Stores the centre as the selection point even when the cursor is not to follow; `follow` decides
// about the cursor alone.
void RecursiveGridMode::SelectCenter(bool follow, std::string_view failure) {
  State& s = state_;
  if (s.recursive_grid == nullptr || s.recursive_grid->manager == nullptr) return;
  const geom::Point point = s.recursive_grid->manager->CurrentCenter() + s.screen_bounds.min;
  s.recursive_grid->context.SetSelectionPoint(point);
  if (follow) MoveCursor(point, failure, true);
}

// Has no null checks of its own: ResetInput and Backspace make sure there is a manager before
// calling. The selection point is set before the redraw because the frame carries the pointer.
void RecursiveGridMode::SettleAtCurrentCenter(std::string_view failure) {
  State& s = state_;
  const geom::Point point = s.recursive_grid->manager->CurrentCenter() + s.screen_bounds.min;
  s.recursive_grid->context.SetSelectionPoint(point);
  UpdateOverlay();
  if (!s.recursive_grid->context.CursorFollowSelection()) {
    s.refreshRecursiveGridVirtualPointer();
    return;
  }
  MoveCursor(point, failure, false);
}

// Describes the current region in coordinates relative to the screen. Without a manager the frame
// is empty.
ports::RecursiveGridFrame RecursiveGridMode::Frame() const {
  const State& s = state_;
  if (s.recursive_grid == nullptr || s.recursive_grid->manager == nullptr) return {};
  const recursivegrid::Manager& m = *s.recursive_grid->manager;
  const recursivegrid::RecursiveGrid& g = m.CurrentGrid();
  const int depth = g.CurrentDepth();
  ports::RecursiveGridFrame frame;
  frame.bounds = g.CurrentBounds();
  frame.depth = depth;
  const recursivegrid::DepthLayout layout = g.LayoutForDepth(depth);
  frame.layout = {m.KeysForDepth(depth), {layout.GridRows, layout.GridCols}};
  // The next level's keys and layout are filled in only while the region can still be split; at
  // the last level next_layout keeps its default.
  if (g.CanDivide()) {
    const recursivegrid::DepthLayout next = g.LayoutForDepth(depth + 1);
    frame.next_layout = {m.KeysForDepth(depth + 1), {next.GridRows, next.GridCols}};
  }
  frame.pointer = s.recursiveGridPointer();
  return frame;
}

void RecursiveGridMode::UpdateOverlay() {
  if (state_.recursive_grid == nullptr || state_.recursive_grid->manager == nullptr) return;
  state_.redrawFrame(Frame(), "update recursive-grid overlay");
}

void RecursiveGridMode::HandleKey(const std::string& key) {
  State& s = state_;
  // A copy of the shared pointer keeps the manager alive while HandleInput runs its callbacks.
  const std::shared_ptr<recursivegrid::Manager> manager =
      s.recursive_grid != nullptr ? s.recursive_grid->manager : nullptr;
  if (manager == nullptr) {
    s.logger->Debug("Recursive-grid manager is nil, ignoring key press");
    return;
  }
  const auto [p, complete] = manager->HandleInput(key);
  components::recursivegrid::Context& context = s.recursive_grid->context;
  // `p` is relative to the screen and `point` is global; the context and the cursor take the
  // global one.
  const geom::Point point = p + s.screen_bounds.min;
  if (complete) {
    context.SetSelectionPoint(point);
    // The session's flags are copied out before the action runs, since Exit would clear them. The
    // callback holds its own copy, so it can start the mode again with the same settings. on_exit
    // is left out, which on a rerun leaves the stored steps as they are.
    modecmd::Activation again;
    again.mode = domain::Mode::kRecursiveGrid;
    again.action = context.PendingAction();
    again.modifier = context.PendingModifier();
    again.repeat = context.Repeat();
    again.cursor_follow_selection = context.CursorFollowSelection();
    again.capture_scope = context.CaptureScope();
    // The three optionals without a check of their own were filled just above, so reading them is
    // valid. With no action, no repeat and no cursor following there is nothing to carry out, and
    // the virtual pointer alone is updated.
    if (again.action.has_value() || *again.repeat || *again.cursor_follow_selection) {
      s.moveCursorAndHandleAction(point, again.action, again.modifier, *again.repeat,
                                  [this, again] { Activate(again); });
    } else {
      s.refreshRecursiveGridVirtualPointer();
    }
    return;
  }
  // A zero point means there is nothing to select. The test uses `p`, because on a screen whose
  // origin is not (0, 0) the global point would not be zero.
  if (p == geom::Point{}) return;
  context.SetSelectionPoint(point);
  if (context.CursorFollowSelection()) MoveCursor(point, "Failed to move cursor", false);
}

// Expects screen_bounds to be up to date already. The old selection point is dropped because it
// was worked out for the previous region.
void RecursiveGridMode::Remap(geom::Rect region) {
  State& s = state_;
  if (s.recursive_grid != nullptr && s.recursive_grid->manager != nullptr) {
    s.recursive_grid->manager->RemapToNewBounds(region);
    // The new screen may have another backing scale, so the minimum size is worked out again;
    // otherwise zooming would stop at the wrong depth.
    const auto [w, h] = MinSize();
    s.recursive_grid->manager->SetMinSize(w, h);
  } else {
    InitializeManager(region);
  }
  s.recursive_grid->context.ClearSelectionPoint();
}

void RecursiveGridMode::RefreshForMonitorMove(const ctx::Context&, geom::Rect screen) {
  State& s = state_;
  s.screen_bounds = screen;
  if (s.overlay != nullptr) s.overlay->SetActiveScreen(screen);
  // Covers the whole new screen whatever the capture scope was: (1920, 0)-(3840, 1080) becomes (0,
  // 0)-(1920, 1080).
  Remap(geom::Rect{{0, 0}, screen.Size()}.Canon());
  // Without an overlay the virtual pointer is still refreshed; with one, it is skipped if the
  // frame could not be shown.
  if (s.overlay == nullptr || s.showFrameResult(Frame(), "refresh recursive-grid after monitor move")) {
    s.refreshRecursiveGridVirtualPointer();
  }
}

// Wipes the session's flags but keeps the component and its manager, which is reset to its
// starting region. Indicator polling is stopped even if no component was ever made.
void RecursiveGridMode::Exit() {
  State& s = state_;
  if (s.recursive_grid != nullptr) {
    components::recursivegrid::Context& context = s.recursive_grid->context;
    context.SetPendingAction(std::nullopt);
    context.SetPendingModifier(std::nullopt);
    context.SetOnExit({});
    context.SetRepeat(false);
    context.SetCursorFollowSelection(false);
    context.SetCaptureScope("");
    context.ClearSelectionPoint();
    if (s.recursive_grid->manager != nullptr) s.recursive_grid->manager->Reset();
    if (s.overlay != nullptr) s.overlay->UpdateGridPointer(domain::Mode::kRecursiveGrid, {});
  }
  s.stopIndicatorPolling();
}

void RecursiveGridMode::MoveCell(domain::Direction direction, int count) {
  State& s = state_;
  if (s.recursive_grid == nullptr || s.recursive_grid->manager == nullptr) return;
  const auto [centre, moved] = s.recursive_grid->manager->MoveDirection(direction, count);
  // No move means no pointer refresh and no cursor movement.
  if (!moved) return;
  if (!s.recursive_grid->context.CursorFollowSelection()) {
    s.refreshRecursiveGridVirtualPointer();
    return;
  }
  MoveCursor(centre + s.screen_bounds.min, "Failed to move cursor after recursive-grid cell move", false);
}

// True says that a component exists, not that a point was set before the call.
bool RecursiveGridMode::ClearSelectionPoint() {
  if (state_.recursive_grid == nullptr) return false;
  state_.recursive_grid->context.ClearSelectionPoint();
  state_.refreshRecursiveGridVirtualPointer();
  return true;
}

// Expects a global point and stores it without adding the screen origin.
void RecursiveGridMode::PlaceSelectionPoint(geom::Point point) {
  if (state_.recursive_grid == nullptr) return;
  state_.recursive_grid->context.SetSelectionPoint(point);
  state_.refreshRecursiveGridVirtualPointer();
}

// Gives no anchor while the cursor follows the selection; otherwise it is the stored point, if
// there is one.
std::optional<geom::Point> RecursiveGridMode::SelectionAnchor() {
  if (state_.recursive_grid == nullptr || state_.recursive_grid->context.CursorFollowSelection()) {
    return std::nullopt;
  }
  return SelectionPoint();
}

std::optional<geom::Point> RecursiveGridMode::SelectionPoint() {
  if (state_.recursive_grid == nullptr) return std::nullopt;
  // The separate flag keeps a real selection at (0, 0) apart from no selection at all.
  const auto [point, present] = state_.recursive_grid->context.SelectionPoint();
  return present ? std::optional(point) : std::nullopt;
}

std::uint64_t RecursiveGridMode::SelectionWrites() {
  return state_.recursive_grid != nullptr ? state_.recursive_grid->context.SelectionWrites() : 0;
}

std::optional<geom::Rect> RecursiveGridMode::SelectionRegion() {
  if (state_.recursive_grid == nullptr || state_.recursive_grid->manager == nullptr) return std::nullopt;
  const recursivegrid::RecursiveGrid& g = state_.recursive_grid->manager->CurrentGrid();
  // The untouched starting region is not a selection. At depth 0 a region is reported only once a
  // final cell has been chosen.
  if (g.CurrentDepth() == 0 && !g.HasFinalCell()) return std::nullopt;
  return g.EffectiveBounds().Add(state_.screen_bounds.min);
}

// The flag is settled first, since the pointer refresh and the cursor move that follow depend on
// it. The default result is returned if there is no component to hold the setting.
CursorFollow RecursiveGridMode::ApplyCursorFollowSelection(std::optional<bool> value) {
  if (state_.recursive_grid == nullptr) return {};
  const bool following = state_.applyCursorFollow(state_.recursive_grid->context, value);
  state_.refreshRecursiveGridVirtualPointer();
  state_.moveCursorToSelection(following, [this] { return SelectionPoint(); });
  return {following, true};
}

CursorFollow RecursiveGridMode::CursorFollowSelection() {
  if (state_.recursive_grid == nullptr) return {};
  return {state_.recursive_grid->context.CursorFollowSelection(), true};
}

std::vector<std::string> RecursiveGridMode::ExitSteps() {
  return state_.recursive_grid != nullptr ? state_.recursive_grid->context.OnExit() : std::vector<std::string>{};
}

void RecursiveGridMode::ResetInput() {
  if (state_.recursive_grid == nullptr || state_.recursive_grid->manager == nullptr) return;
  state_.recursive_grid->manager->Reset();
  SettleAtCurrentCenter("Failed to move cursor after recursive-grid reset");
}

void RecursiveGridMode::Backspace() {
  if (state_.recursive_grid == nullptr || state_.recursive_grid->manager == nullptr) return;
  // If there is no level to go back to, neither the overlay nor the cursor is touched.
  if (!state_.recursive_grid->manager->Backtrack()) return;
  SettleAtCurrentCenter("Failed to move cursor after recursive-grid backspace");
}

std::string RecursiveGridMode::ActiveCaptureScope() {
  return state_.recursive_grid != nullptr ? state_.recursive_grid->context.CaptureScope() : std::string();
}

bool RecursiveGridMode::HasAppHotkeyOverrides() {
  return state_.config != nullptr && config::HasAppHotkeyOverrides(state_.config->recursive_grid);
}

// False means nothing was refreshed: no configuration, mode disabled or no component. If the
// bounds cannot be read, the previous ones stay in place and the rest still runs.
bool RecursiveGridMode::RefreshForScreenChange(const ctx::Context&) {
  State& s = state_;
  if (s.config == nullptr || !s.config->recursive_grid.enabled || s.recursive_grid == nullptr) return false;
  if (s.system != nullptr) {
    if (auto bounds = s.system->ScreenBounds(s.ctx); bounds.has_value()) {
      s.screen_bounds = *bounds;
      if (s.overlay != nullptr) s.overlay->SetActiveScreen(*bounds);
    } else if (!derrors::IsNotSupported(bounds.error())) {
      s.logger->Warn("Failed to refresh screen bounds for recursive grid", logging::Err(bounds.error()));
    }
  }
  // The session keeps its scope: a grid over the focused window stays over
  // that window, however the displays around it changed.
  const geom::Rect capture = s.captureStart("recursive_grid", s.screen_bounds, ActiveCaptureScope());
  // Comes after the new bounds are stored, as both the subtraction and the minimum size rely on
  // them.
  Remap(capture.Sub(s.screen_bounds.min));
  // The result is ignored on purpose, so the virtual pointer is refreshed even after a failed
  // draw.
  if (s.overlay != nullptr) (void)s.showFrameResult(Frame(), "refresh recursive grid after screen change");
  s.refreshRecursiveGridVirtualPointer();
  s.logger->Debug("Recursive-grid overlay resized and regenerated for new screen bounds");
  return true;
}

// Redraws the current frame without touching region, depth or selection; false if there is no
// manager to draw from.
bool RecursiveGridMode::RefreshForThemeChange() {
  if (state_.recursive_grid == nullptr || state_.recursive_grid->manager == nullptr) return false;
  UpdateOverlay();
  state_.refreshRecursiveGridVirtualPointer();
  return true;
}

}  // namespace mivo::modes
