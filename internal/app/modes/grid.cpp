// Grid mode: the active screen (or the focused window) covered with labelled
// cells. Typing a cell's label opens its 3 x 3 subgrid; one more key picks a
// sub-cell, whose centre becomes the selection point where the pending
// action runs. With --no-subgrid the label alone picks the cell's centre.
// With cursor follow on the pointer jumps to the cell as its subgrid opens;
// in hold mode only the grid pointer dot shows the selection.
#include "internal/app/modes/regions.hpp"

namespace mivo::modes {

namespace {

// Passed to activationLogFields for grid activations, whichever action is pending.
constexpr std::string_view kMoveMouse = "move_mouse";

}  // namespace

// The show and announce steps hold the activation by reference, so they may run only while this
// call lasts. Without a config the mode counts as enabled.
void GridMode::Activate(const modecmd::Activation& activation) {
  state_.activateTargetingMode({
      .mode = domain::Mode::kGrid,
      .enabled = state_.config == nullptr || state_.config->grid.enabled,
      .show = [this, &activation](bool rerun) { return Show(activation, rerun); },
      .announce =
          [this, &activation](bool) {
            // Read back from the context, where Show stores the resolved scope, instead of from
            // the activation, which may not name one.
            const std::string scope = ActiveCaptureScope();
            const auto fields = state_.activationLogFields(kMoveMouse, scope, activation);
            state_.logger->Log(logging::Level::kInfo, "Grid mode activated", fields, std::source_location::current());
          },
  });
}

// Builds the grid and a new manager, draws, and applies the flags last. If drawing fails, the
// pending action, flags and selection keep their earlier values, though the grid and manager are
// already new. Without grid state it succeeds and draws nothing.
derrors::Status GridMode::Show(const modecmd::Activation& activation, bool rerun) {
  State& s = state_;
  std::string scope = activation.capture_scope.value_or("screen");
  if (s.config != nullptr) scope = s.resolveCaptureScope("grid", s.config->grid, activation);
  grid::GridPtr built = s.createGridInstance(scope);
  if (s.grid == nullptr) return {};
  if (s.grid->manager != nullptr) s.grid->manager->Reset();
  InitializeManager(built);
  if (s.overlay != nullptr) {
    derrors::Status shown = s.showFrameResult(ports::GridFrame{built, ""}, "show grid overlay");
    if (!shown) return shown;
  }
  // Has to precede SetSubgridEnabled, which reads the no-subgrid flag set here. The manager is new
  // on each Show and must be told again.
  ApplyFlags(rerun, activation);
  components::grid::Context& context = s.grid->context;
  context.SetCaptureScope(scope);
  s.grid->manager->SetSubgridEnabled(!context.NoSubgrid());
  context.ClearSelectionPoint();
  s.refreshGridVirtualPointer();
  return {};
}

// The callbacks hold this, so the mode must outlive the manager. The router is replaced along with
// it, as it would otherwise go on feeding keys to the old manager.
void GridMode::InitializeManager(grid::GridPtr built) {
  State& s = state_;
  const std::string keys = s.config != nullptr ? s.config->grid.sublayer_keys : std::string();
  s.grid->manager = grid::NewManager(
      std::move(built), components::kSubgridDimensions, keys, [this](bool restore) { OnUpdate(restore); },
      [this](const grid::CellRef& cell) { OnShowSubgrid(cell); }, s.logger);
  s.grid->router = std::make_shared<grid::Router>(s.grid->manager, s.logger);
}

void GridMode::OnUpdate(bool restore) {
  State& s = state_;
  if (s.grid == nullptr || s.grid->manager == nullptr) {
    s.logger->Error("Grid manager is nil during update callback");
    return;
  }
  const std::string input = s.grid->manager->CurrentInput();
  // The whole frame goes first, so that the match update below applies to what is then on screen.
  if (restore) s.redrawFrame(ports::GridFrame{s.grid->manager->CurrentGrid(), input}, "restore grid overlay");
  if (s.overlay != nullptr) {
    const bool hide = s.config != nullptr && s.config->grid.hide_unmatched;
    // With nothing typed, hiding is switched off even when the config asks for it, so the whole
    // grid shows.
    s.overlay->SetGridHideUnmatched(hide && !input.empty());
    s.overlay->UpdateGridMatches(input);
  }
  s.refreshGridVirtualPointer();
}

// Opening a subgrid already selects the cell's centre, before a sub-cell is picked. A failed
// cursor move is logged and the subgrid still opens.
void GridMode::OnShowSubgrid(const grid::CellRef& cell) {
  State& s = state_;
  if (cell == nullptr) {
    s.logger->Debug("Subgrid cell is nil, ignoring");
    return;
  }
  // Cells are relative to the screen, selection points are global: a centre of (100,50) on a
  // screen starting at (1440,0) becomes (1540,50). The overlay below still gets the cell in its
  // own coordinates.
  const geom::Point point = cell->Center() + s.screen_bounds.min;
  bool following = true;
  if (s.grid != nullptr) {
    s.grid->context.SetSelectionPoint(point);
    following = s.grid->context.CursorFollowSelection();
  }
  if (following && s.action_service != nullptr) {
    if (auto status = s.action_service->MoveCursorToPoint(s.ctx, point); !status) {
      s.logger->Error("Failed to move cursor", logging::Err(status.error()));
    }
  }
  if (s.overlay != nullptr) s.overlay->ShowGridSubgrid(cell, s.gridPointer());
}

// A first run sets each flag, with defaults for the absent ones. A rerun changes just the flags it
// carries: one with repeat alone keeps the earlier action, modifier and exit steps. The grid state
// must exist, which Show checks before calling.
void GridMode::ApplyFlags(bool rerun, const modecmd::Activation& a) {
  components::grid::Context& context = state_.grid->context;
  if (!rerun) {
    context.SetPendingAction(a.action);
    context.SetOnExit(a.on_exit.value_or(std::vector<std::string>{}));
    context.SetPendingModifier(a.modifier);
    context.SetRepeat(a.repeat.value_or(false));
    context.SetNoSubgrid(a.no_subgrid.value_or(false));
    context.SetCursorFollowSelection(a.cursor_follow_selection.value_or(true));
    return;
  }
  if (a.action.has_value()) context.SetPendingAction(a.action);
  if (a.on_exit.has_value()) context.SetOnExit(*a.on_exit);
  if (a.modifier.has_value()) context.SetPendingModifier(a.modifier);
  if (a.repeat.has_value()) context.SetRepeat(*a.repeat);
  if (a.cursor_follow_selection.has_value()) context.SetCursorFollowSelection(*a.cursor_follow_selection);
  if (a.no_subgrid.has_value()) context.SetNoSubgrid(*a.no_subgrid);
}

void GridMode::HandleKey(const std::string& key) {
  State& s = state_;
  // The local copy keeps the router alive during this call, even if the mode is activated again
  // and InitializeManager replaces it.
  const std::shared_ptr<grid::Router> router = s.grid != nullptr ? s.grid->router : nullptr;
  if (router == nullptr) {
    s.logger->Debug("Grid router is nil, ignoring key press");
    return;
  }
  const grid::KeyResult result = router->RouteKey(key);
  // Until a key completes a selection there is nothing to do here; partial input is shown through
  // the manager's callbacks.
  if (!result.Complete()) return;
  const geom::Point point = result.TargetPoint() + s.screen_bounds.min;
  components::grid::Context& context = s.grid->context;
  context.SetSelectionPoint(point);
  s.logger->Debug("Grid move mouse", logging::Int("x", point.x), logging::Int("y", point.y));

  // Carries the current flags into a possible next round. on_exit stays unset, which ApplyFlags
  // reads on a rerun as keeping the stored steps.
  modecmd::Activation again;
  again.mode = domain::Mode::kGrid;
  again.action = context.PendingAction();
  again.modifier = context.PendingModifier();
  again.repeat = context.Repeat();
  again.cursor_follow_selection = context.CursorFollowSelection();
  again.capture_scope = context.CaptureScope();
  again.no_subgrid = context.NoSubgrid();
  // In hold mode with no action and no repeat, the real cursor stays put and only the pointer is
  // refreshed. The optionals read here were filled just above.
  if (again.action.has_value() || *again.repeat || *again.cursor_follow_selection) {
    s.moveCursorAndHandleAction(point, again.action, again.modifier, *again.repeat,
                                [this, again] { Activate(again); });
    return;
  }
  s.refreshGridVirtualPointer();
}

// Takes the bounds it is given instead of asking the system, and covers the whole screen whatever
// the capture scope.
void GridMode::RefreshForMonitorMove(const ctx::Context&, geom::Rect screen) {
  State& s = state_;
  s.screen_bounds = screen;
  if (s.overlay != nullptr) s.overlay->SetActiveScreen(screen);
  // Moves the screen to the origin: {1440,0}-{2880,900} gives {0,0}-{1440,900}.
  const geom::Rect local = geom::Rect{{0, 0}, screen.Size()}.Canon();
  grid::GridPtr built = grid::NewGridWithOptions(s.gridOptionsFor(screen), s.logger, local);
  if (s.grid == nullptr) return;
  s.grid->context.SetGridInstanceValue(built);
  if (s.grid->manager != nullptr) {
    s.grid->manager->UpdateGrid(built);
    s.grid->manager->Reset();
  }
  s.grid->context.ClearSelectionPoint();
  // The pointer is refreshed when there is no overlay or the frame was drawn. A failed frame has
  // already been logged by showFrameResult.
  if (s.overlay == nullptr || s.showFrameResult(ports::GridFrame{built, ""}, "refresh grid after monitor move")) {
    s.refreshGridVirtualPointer();
  }
}

void GridMode::Exit() { state_.cleanupGridMode(); }

void GridMode::MoveCell(domain::Direction direction, int count) {
  if (state_.grid != nullptr && state_.grid->manager != nullptr) {
    state_.grid->manager->MoveDirection(direction, count);
  }
}

// True says that grid state exists, not that a point had been set.
bool GridMode::ClearSelectionPoint() {
  if (state_.grid == nullptr) return false;
  state_.grid->context.ClearSelectionPoint();
  state_.refreshGridVirtualPointer();
  return true;
}

// The point is stored as it comes, so it must be in global coordinates like those HandleKey
// stores.
void GridMode::PlaceSelectionPoint(geom::Point point) {
  if (state_.grid == nullptr) return;
  state_.grid->context.SetSelectionPoint(point);
  state_.refreshGridVirtualPointer();
}

// Gives a point in hold mode alone. While the cursor follows, the answer is empty even if a cell
// is selected.
std::optional<geom::Point> GridMode::SelectionAnchor() {
  if (state_.grid == nullptr || state_.grid->context.CursorFollowSelection()) return std::nullopt;
  return SelectionPoint();
}

std::optional<geom::Point> GridMode::SelectionPoint() {
  if (state_.grid == nullptr) return std::nullopt;
  const auto [point, present] = state_.grid->context.SelectionPoint();
  return present ? std::optional(point) : std::nullopt;
}

std::uint64_t GridMode::SelectionWrites() {
  return state_.grid != nullptr ? state_.grid->context.SelectionWrites() : 0;
}

// The selected cell's bounds, shifted from screen-relative to global coordinates; empty until a
// cell is selected.
std::optional<geom::Rect> GridMode::SelectionRegion() {
  if (state_.grid == nullptr || state_.grid->manager == nullptr) return std::nullopt;
  const auto [cell, selected] = state_.grid->manager->SelectedCell();
  if (!selected) return std::nullopt;
  return cell->Bounds().Add(state_.screen_bounds.min);
}

// The flag is stored before the pointer is refreshed and the cursor moved, so both act on the new
// setting. An empty result means there is no grid state.
CursorFollow GridMode::ApplyCursorFollowSelection(std::optional<bool> value) {
  if (state_.grid == nullptr) return {};
  const bool following = state_.applyCursorFollow(state_.grid->context, value);
  state_.refreshGridVirtualPointer();
  state_.moveCursorToSelection(following, [this] { return SelectionPoint(); });
  return {following, true};
}

CursorFollow GridMode::CursorFollowSelection() {
  if (state_.grid == nullptr) return {};
  return {state_.grid->context.CursorFollowSelection(), true};
}

std::vector<std::string> GridMode::ExitSteps() {
  return state_.grid != nullptr ? state_.grid->context.OnExit() : std::vector<std::string>{};
}

// The input is read for the redraw after Reset, so the frame shows the cleared input and not the
// keys typed before.
void GridMode::ResetInput() {
  State& s = state_;
  if (s.grid == nullptr || s.grid->manager == nullptr) return;
  s.grid->manager->Reset();
  s.grid->context.ClearSelectionPoint();
  const auto& slot = s.grid->context.GridInstance();
  if (slot != nullptr && slot->grid != nullptr) {
    s.redrawFrame(ports::GridFrame{slot->grid, s.grid->manager->CurrentInput()}, "redraw grid after reset");
    s.refreshGridVirtualPointer();
  }
}

void GridMode::Backspace() {
  if (state_.grid != nullptr && state_.grid->manager != nullptr) state_.grid->manager->HandleBackspace();
}

std::string GridMode::ActiveCaptureScope() {
  return state_.grid != nullptr ? state_.grid->context.CaptureScope() : std::string();
}

bool GridMode::HasAppHotkeyOverrides() {
  return state_.config != nullptr && config::HasAppHotkeyOverrides(state_.config->grid);
}

// False is kept for a missing config or a disabled grid. A refresh that could not be drawn still
// counts as handled. The state lock must be held, as refreshGridForScreenChange asserts it.
bool GridMode::RefreshForScreenChange(const ctx::Context&) {
  if (state_.config == nullptr || !state_.config->grid.enabled) return false;
  if (state_.refreshGridForScreenChange()) {
    state_.logger->Debug("Grid overlay resized and regenerated for new screen bounds");
  } else {
    state_.logger->Debug("Grid screen-change refresh was not drawn");
  }
  return true;
}

// Redraws the existing grid with the input typed so far, so neither cells nor selection change. A
// failed redraw is logged and still answers true; false means there was no grid to redraw.
bool GridMode::RefreshForThemeChange() {
  State& s = state_;
  if (s.grid == nullptr) return false;
  const auto& slot = s.grid->context.GridInstance();
  if (slot == nullptr || slot->grid == nullptr) return false;
  const std::string input = s.grid->manager != nullptr ? s.grid->manager->CurrentInput() : std::string();
  s.redrawFrame(ports::GridFrame{slot->grid, input}, "refresh grid after theme change");
  s.refreshGridVirtualPointer();
  return true;
}

}  // namespace mivo::modes
