// Frame hand-off: the modes never talk to the overlay directly; they show,
// redraw and clear frames through these steps, which report failures in one
// way, naming the operation. Also the screen-change refreshes of hints and
// grid mode, and the pieces of those modes they share.
#include <chrono>
#include <map>
#include <utility>

#include "internal/app/modes/state.hpp"
#include "internal/domain/hint/collection.hpp"

namespace mivo::modes {

namespace {

// Bounds the scan made by refreshHintsForScreenChange, which runs while the caller holds the state
// lock.
constexpr std::chrono::seconds kHintScanTimeout{5};

}  // namespace

// A missing overlay comes back as kNotSupported without a log line. Any failure from the overlay
// itself is logged here before it is returned, so callers need not log it again.
derrors::Status State::showFrameResult(const ports::Frame& frame, std::string_view phrase) {
  if (overlay == nullptr) return derrors::Fail(derrors::New(derrors::kNotSupported, "no overlay to draw on"));
  derrors::Status status = overlay->ShowFrame(ctx, frame);
  reportFrameError(derrors::ErrorOf(status), phrase);
  return status;
}

// For redraws whose outcome changes nothing for the caller: a failure ends in the log and is not
// returned.
void State::redrawFrame(const ports::Frame& frame, std::string_view phrase) {
  if (overlay == nullptr) return;
  reportFrameError(derrors::ErrorOf(overlay->RedrawFrame(ctx, frame)), phrase);
}

// Uses the background context instead of the state's ctx, so that a cancelled ctx does not stop
// the clear. It also bypasses reportFrameError, so a kNotSupported answer is logged as an error
// here.
void State::clearOverlayFrameForRedraw() {
  if (overlay == nullptr) return;
  if (auto status = overlay->ClearFrame(ctx::Context::Background()); !status) {
    logger->Error("Failed to clear overlay", logging::Err(status.error()));
  }
}

// An overlay that cannot draw such frames is an expected condition and stays at debug level; other
// errors are logged as errors. An empty err logs nothing.
void State::reportFrameError(const derrors::MaybeError& err, std::string_view phrase) const {
  if (!err.has_value()) return;
  if (derrors::IsNotSupported(err)) {
    logger->Debug("Overlay frame not drawn", logging::String("operation", phrase));
  } else {
    logger->Error("Overlay frame failed", logging::String("operation", phrase), logging::Err(err));
  }
}

// Keeps hints whose centre lies on the screen, one per centre, in the order the centres were first
// met. An untitled A at (30,20), an S elsewhere and a titled D at (30,20) give D, S. Null hints,
// hints without an element and an empty screen add nothing.
std::vector<hint::HintPtr> FilterHintsForScreen(const std::vector<hint::HintPtr>& hints, geom::Rect screen) {
  std::vector<hint::HintPtr> kept;
  if (screen.Empty()) return kept;
  std::map<std::pair<int, int>, std::size_t> at;  // centre -> its place in kept
  for (const hint::HintPtr& h : hints) {
    if (h == nullptr || h->Element() == nullptr) continue;
    const geom::Point centre = h->Bounds().Center();
    if (!screen.Contains(centre)) continue;
    // kept.size() is the index the hint gets if it is pushed. For a known centre emplace changes
    // nothing and place leads to the index of the hint already held.
    const auto [place, first] = at.emplace(std::pair{centre.x, centre.y}, kept.size());
    if (first) {
      kept.push_back(h);
      continue;
    }
    hint::HintPtr& held = kept[place->second];
    // Overwriting in place keeps the order and the indexes in the map valid. Once the held hint
    // has a title, later ones at that centre are dropped.
    if (held->Element()->Title().empty() && !h->Element()->Title().empty()) held = h;
  }
  return kept;
}

void State::cancelHintSearch() {
  if (hints == nullptr) return;
  components::hints::Context& context = hints->context;
  context.SetSearchQuery("");
  context.SetSearchActive(false);
  // The search may have narrowed the visible hints, so the full source set is put back. A failure
  // is logged and the rest of the cleanup still runs.
  if (context.SourceHints() != nullptr) {
    if (auto status = context.SetVisibleHints(context.SourceHints()); !status) {
      logger->Error("Failed to restore hints after search cancel", logging::Err(status.error()));
    }
  }
  if (overlay != nullptr) overlay->HideHintSearch();
  cycle_hint_index = -1;
}

// The lock must be held and hints must be set. True means the new hints are in the context; before
// each false return the mode has already been left.
bool State::refreshHintsForScreenChange(const ctx::Context& c) {
  AssertLocked();
  if (system != nullptr) {
    auto bounds = system->ScreenBounds(c);
    // If the lookup fails, screen_bounds keeps its previous value, and the filter below works with
    // that.
    if (bounds.has_value()) {
      screen_bounds = *bounds;
      if (overlay != nullptr) overlay->SetActiveScreen(screen_bounds);
    } else if (!derrors::IsNotSupported(bounds.error())) {
      logger->Warn("Failed to refresh screen bounds after screen change", logging::Err(bounds.error()));
    }
  }
  components::hints::Context& context = hints->context;
  // Done before the scan, so that the old query and index do not outlive the hints they belong to.
  if (context.SearchActive()) cancelHintSearch();
  // Supplied targets did not come from a scan, so a new scan could not bring them back.
  if (context.TargetsSupplied()) {
    logger->Debug("Screen changed under supplied hint targets; exiting hints mode");
    exitCurrentMode(false);
    return false;
  }
  auto [scan, cancel] = ctx::WithTimeout(c, kHintScanTimeout);
  auto generated = hint_service->GenerateHints(scan, SessionHintRequest(context, {}));
  cancel();
  if (!generated.has_value()) {
    logger->Warn("Failed to refresh hints after screen change", logging::Err(generated.error()));
    exitCurrentMode(false);
    return false;
  }
  if (generated->hints.empty()) {
    logger->Debug("No hints after screen change refresh");
    exitCurrentMode(false);
    return false;
  }
  std::vector<hint::HintPtr> kept = FilterHintsForScreen(generated->hints, screen_bounds);
  if (kept.empty()) {
    logger->Debug("No hints on active screen after filter; skipping refresh");
    exitCurrentMode(false);
    return false;
  }
  // Lowered before SetHints, so the old frame no longer counts as shown even if SetHints fails.
  hints_frame_on_screen = false;
  if (auto status = context.SetHints(hint::NewCollection(std::move(kept))); !status) {
    logger->Warn("Failed to refresh hints for screen change", logging::Err(status.error()));
    exitCurrentMode(false);
    return false;
  }
  return true;
}

grid::Options State::gridOptionsFor(geom::Rect screen) const {
  grid::Options options = config != nullptr ? config->GridOptions() : grid::Options{};
  options.display_scale = screenScale(screen);
  return options;
}

// Unlike the hints refresh, a failed or missing bounds lookup leaves an empty rectangle in
// screen_bounds. The new grid is also stored in the grid context, if there is one.
grid::GridPtr State::createGridInstance(std::string_view capture_scope) {
  geom::Rect screen;
  if (system != nullptr) {
    auto bounds = system->ScreenBounds(ctx);
    if (bounds.has_value()) {
      screen = *bounds;
    } else if (!derrors::IsNotSupported(bounds.error())) {
      logger->Warn("Failed to get screen bounds for grid", logging::Err(bounds.error()));
    }
  }
  screen_bounds = screen;
  if (overlay != nullptr) overlay->SetActiveScreen(screen);
  const geom::Rect capture = captureStart("grid", screen, capture_scope);
  // Cells are laid out relative to the screen's corner. A capture of {1440,0}-{2880,900} on that
  // same screen becomes {0,0}-{1440,900}.
  grid::GridPtr built = grid::NewGridWithOptions(gridOptionsFor(screen), logger, capture.Sub(screen.min));
  if (grid != nullptr) grid->context.SetGridInstanceValue(built);
  return built;
}

// Rebuilds with the capture scope already in use and drops typed input and selection. False means
// the frame failed; the grid and manager have been switched by then, but the pointer is not
// refreshed. Having no overlay counts as success, hence the check before showFrameResult.
bool State::refreshGridForScreenChange() {
  AssertLocked();
  const std::string scope = grid != nullptr ? grid->context.CaptureScope() : std::string();
  grid::GridPtr built = createGridInstance(scope);
  if (grid != nullptr) {
    if (grid->manager != nullptr) {
      grid->manager->UpdateGrid(built);
      grid->manager->Reset();
    }
    grid->context.ClearSelectionPoint();
  }
  if (overlay != nullptr) {
    if (!showFrameResult(ports::GridFrame{built, ""}, "refresh grid after screen change")) return false;
  }
  refreshGridVirtualPointer();
  return true;
}

}  // namespace mivo::modes
