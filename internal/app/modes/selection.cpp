// The selection point and cursor follow shared by the region modes: with
// cursor follow on, the real pointer jumps to each new selection; with it
// off (hold), the selection shows as a small dot, the grid pointer, drawn by
// the overlay relative to the active screen's top-left corner.
#include "internal/app/modes/state.hpp"

namespace mivo::modes {

namespace {

// The dot of a region context: visible only in hold mode with a selection.
ports::GridPointer PointerFor(const components::base::Context& context, geom::Point screen_min) {
  const bool following = context.CursorFollowSelection();
  const auto [point, present] = context.SelectionPoint();
  if (!present || following) return {};
  return {true, point - screen_min};
}

}  // namespace

bool State::applyCursorFollow(components::base::ActivationContext& context, std::optional<bool> value) {
  if (!value.has_value()) return context.ToggleCursorFollowSelection();
  context.SetCursorFollowSelection(*value);
  return *value;
}

void State::moveCursorToSelection(bool following,
                                  const std::function<std::optional<geom::Point>()>& selection) {
  if (!following || action_service == nullptr || !selection) return;
  const std::optional<geom::Point> point = selection();
  if (!point.has_value()) return;
  if (auto status = action_service->MoveCursorToPoint(ctx, *point); !status) {
    logger->Error("Failed to move cursor", logging::Err(status.error()));
  }
}

ports::GridPointer State::gridPointer() const {
  if (grid == nullptr) return {};
  return PointerFor(grid->context, screen_bounds.min);
}

ports::GridPointer State::recursiveGridPointer() const {
  if (recursive_grid == nullptr) return {};
  return PointerFor(recursive_grid->context, screen_bounds.min);
}

ports::GridPointer State::bisectPointer() const {
  if (bisect == nullptr) return {};
  return PointerFor(bisect->context, screen_bounds.min);
}

void State::refreshGridVirtualPointer() {
  if (grid == nullptr || overlay == nullptr) return;
  overlay->UpdateGridPointer(domain::Mode::kGrid, gridPointer());
}

void State::refreshRecursiveGridVirtualPointer() {
  if (overlay != nullptr) overlay->UpdateGridPointer(domain::Mode::kRecursiveGrid, recursiveGridPointer());
}

void State::refreshBisectVirtualPointer() {
  if (overlay != nullptr) overlay->UpdateGridPointer(domain::Mode::kBisect, bisectPointer());
}

}  // namespace mivo::modes
