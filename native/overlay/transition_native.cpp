// Grid and pointer transitions: the view keeps the start and end cells and
// a start time, a timer marks it for display at 120 Hz, and every display
// pass draws the cells at the current progress. The pointer label can ride
// on the same clock. The transition ends in the first display pass after
// its time (RenderLayers).
#include <algorithm>
#include <chrono>

#include "native/overlay/view_native.hpp"

namespace mivo::native::overlay {

namespace dispatch = macshim::dispatch;

std::optional<Rect> UnionOfCells(const GridCells& cells) {
  std::optional<Rect> u;
  for (const auto& c : cells) {
    const Rect& r = c->bounds;
    if (!u) {
      u = r;
      continue;
    }
    const double x0 = std::min(u->x, r.x), y0 = std::min(u->y, r.y);
    const double x1 = std::max(u->x + u->width, r.x + r.width), y1 = std::max(u->y + u->height, r.y + r.height);
    u = Rect{x0, y0, x1 - x0, y1 - y0};
  }
  return u;
}

namespace {

bool HasArea(const std::optional<Rect>& r) { return r && r->width > 0 && r->height > 0; }

double Lerp(double a, double b, double p) { return a + (b - a) * p; }

}  // namespace

GridTween::GridTween(const GridCells& from, const GridCells& to) : from_(from), to_(to) {
  std::optional<Rect> fu = UnionOfCells(from), tu = UnionOfCells(to);
  if (!fu) fu = tu ? *tu : Rect{};
  if (!tu) tu = fu;
  from_union_ = *fu;
  to_union_ = *tu;
}

GridTween::Cell GridTween::At(std::size_t i, double p) const {
  const GridCellItem* from = i < from_.size() ? from_[i].get() : nullptr;
  const GridCellItem* to = i < to_.size() ? to_[i].get() : nullptr;
  const Rect r0 = from ? from->bounds : from_union_;
  const Rect r1 = to ? to->bounds : to_union_;
  return {from, to,
          {Lerp(r0.x, r1.x, p), Lerp(r0.y, r1.y, p), Lerp(r0.width, r1.width, p), Lerp(r0.height, r1.height, p)}};
}

void OverlayView::StartGridTransitionToCells(const GridCells& cells, double duration) {
  if (cells.empty() || !(duration > 0) || grid_cells.empty()) {
    CancelGridTransition();
    CancelCursorIndicatorTransition();
    grid_cells = cells;
    SetNeedsDisplay(true);
    return;
  }
  const bool dot_visible = cursor_indicator_visible;
  bool running = grid_transition_active;
  const std::size_t n = cells.size();
  const std::size_t m = grid_cells.size();

  GridCells start;
  if (running) {
    const double d = grid_transition_duration > 0 ? grid_transition_duration : kDefaultTransitionDuration;
    start = InterpolatedGridCellsForProgress(
        std::clamp((layers::MediaTime() - grid_transition_start_time) / d, 0.0, 1.0));
  } else {
    start = grid_cells;
  }
  const Point dot_start = dot_visible ? CurrentCursorIndicatorPosition() : Point{};

  if (m != n) {
    // The new grid starts as itself fitted into the old grid's box.
    std::optional<Rect> from = UnionOfCells(start);
    std::optional<Rect> to = UnionOfCells(cells);
    if (!HasArea(from)) from = to ? *to : Rect{};
    if (!HasArea(to)) to = from;
    // Where neither box has an extent on an axis (the cells cover no area)
    // there is nothing to scale by: the cells start as themselves there.
    const Rect f = *from, t = *to;
    GridCells scaled;
    scaled.reserve(n);
    for (const auto& c : cells) {
      auto s = std::make_shared<GridCellItem>();
      s->label = c->label;
      const Rect& b = c->bounds;
      s->bounds.x = t.width > 0 ? f.x + f.width * (b.x - t.x) / t.width : b.x;
      s->bounds.width = t.width > 0 ? f.width * b.width / t.width : b.width;
      s->bounds.y = t.height > 0 ? f.y + f.height * (b.y - t.y) / t.height : b.y;
      s->bounds.height = t.height > 0 ? f.height * b.height / t.height : b.height;
      scaled.push_back(std::move(s));
    }
    start = std::move(scaled);
    running = false;  // a change of structure always eases
  }

  CancelGridTransition();
  if (dot_visible) {
    cursor_indicator_position = dot_start;
    CancelCursorIndicatorTransition();
  }
  transition_from_grid_cells = std::move(start);
  transition_to_grid_cells = cells;
  grid_cells = cells;
  grid_transition_duration = duration;
  grid_transition_start_time = layers::MediaTime();
  grid_transition_active = true;
  grid_transition_use_linear_easing = running;

  // The ticker only asks for display passes; it holds the view weakly.
  grid_transition_timer = dispatch::Timer::Create(
      dispatch::MainQueue(), [weak = std::weak_ptr<OverlayView>(
                                  std::static_pointer_cast<OverlayView>(shared_from_this()))] {
        if (auto view = weak.lock()) view->SetNeedsDisplay(true);
      });
  const auto tick = std::chrono::duration_cast<dispatch::Duration>(std::chrono::duration<double>(1.0 / 120));
  grid_transition_timer->Schedule(tick, tick, dispatch::Duration::zero());
  SetNeedsDisplay(true);
}

double OverlayView::CurrentGridTransitionProgress() const {
  if (!grid_transition_active) return 1;
  const double d = grid_transition_duration > 0 ? grid_transition_duration : kDefaultTransitionDuration;
  const double t = std::clamp((layers::MediaTime() - grid_transition_start_time) / d, 0.0, 1.0);
  if (grid_transition_use_linear_easing) return t;
  // The ease-in-ease-out curve's y polynomial (inner control points at 0
  // and 1) evaluated at t itself.
  const double y1 = 0, y2 = 1;
  return 3 * (1 - t) * (1 - t) * t * y1 + 3 * (1 - t) * t * t * y2 + t * t * t;
}

GridCells OverlayView::InterpolatedGridCellsForProgress(double p) const {
  const GridTween tween(transition_from_grid_cells, transition_to_grid_cells);
  GridCells out;
  out.reserve(tween.size());
  for (std::size_t i = 0; i < tween.size(); ++i) {
    const GridTween::Cell step = tween.At(i, p);
    const GridCellItem& source = step.to ? *step.to : *step.from;
    auto cell = std::make_shared<GridCellItem>();
    cell->label = source.label;
    cell->is_matched = source.is_matched;
    cell->is_subgrid = source.is_subgrid;
    cell->matched_prefix_length = source.matched_prefix_length;
    cell->bounds = step.bounds;
    out.push_back(std::move(cell));
  }
  return out;
}

void OverlayView::CancelGridTransition() {
  if (grid_transition_timer) grid_transition_timer->Cancel();
  grid_transition_timer.reset();
  grid_transition_active = false;
  grid_transition_use_linear_easing = false;
  transition_from_grid_cells.clear();
  transition_to_grid_cells.clear();
}

Point OverlayView::CurrentCursorIndicatorPosition() const {
  if (!cursor_indicator_transition_active) return cursor_indicator_position;
  const double p = CurrentGridTransitionProgress();
  return {Lerp(cursor_indicator_from_position.x, cursor_indicator_to_position.x, p),
          Lerp(cursor_indicator_from_position.y, cursor_indicator_to_position.y, p)};
}

void OverlayView::CancelCursorIndicatorTransition() {
  cursor_indicator_transition_active = false;
  cursor_indicator_from_position = {};
  cursor_indicator_to_position = {};
}

}  // namespace mivo::native::overlay
