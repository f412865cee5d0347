/*
 * Turns the overlay calls of the application into calls on a drawing manager. ShowFrame brings the
 * overlay up for a mode and draws its first frame, RedrawFrame draws later frames in place, and
 * both go through Draw, which picks the manager call by the frame's type; ClearFrame returns
 * everything to idle. Drawing uses a copy of the current style, and abilities that not every
 * manager has are found by dynamic_cast. destroyed_ gates the entry points: once it is set, they
 * no longer reach the manager. Two more flags remember whether a subgrid or monitor panels were
 * drawn and still need removing.
 */
#include "internal/adapter/overlay/adapter.hpp"

#include <type_traits>
#include <variant>

namespace mivo::overlay {
namespace {

constexpr std::string_view kDestroyedCall = "Overlay call ignored: the overlay has been destroyed";

// A manager failure as the caller sees it: NOT_SUPPORTED unchanged, anything
// else OVERLAY_FAILED with the operation's phrase.
derrors::Status Wrapped(derrors::Status st, std::string_view phrase) {
  // The success test must come first: error() may be read only when the status holds an error.
  if (st || derrors::IsNotSupported(st.error())) return st;
  return derrors::Fail(derrors::Error(derrors::kOverlayFailed, std::string(phrase), st.error()));
}

derrors::Status NotSupported(std::string message) {
  return derrors::Fail(derrors::New(derrors::kNotSupported, std::move(message)));
}

// An invisible pointer becomes a default state, so its position and style are not passed on. The
// values are matched to the fields by position, and the order differs from the one in Appearance
// below.
manager::VirtualPointerState PointerState(const VirtualPointerStyle& style, const ports::GridPointer& pointer) {
  if (!pointer.visible) return {};
  return {true, pointer.position, style.FontSize, style.FillColor, style.Char, style.FontFamily};
}

manager::PointerAppearance Appearance(const VirtualPointerStyle& style) {
  return {style.FillColor, style.FontFamily, style.Char, style.FontSize};
}

}  // namespace

// Gives a name for mode values 0 to 8 and nothing for others, such as -1 or 9. ShowFrame and
// RedrawFrame use it only as a test for a known mode, UpdateGridPointer also uses the name. A mode
// added above 8 is refused until the bound is raised.
std::optional<std::string> SurfaceName(domain::Mode mode) {
  const int id = static_cast<int>(mode);
  if (id < 0 || id > 8) return std::nullopt;
  return std::string(domain::ModeString(mode));
}

// The manager must not be null, since it is called without a check. The style owner may be null,
// and a null logger is replaced by one that discards.
Adapter::Adapter(std::shared_ptr<manager::Interface> manager, std::shared_ptr<StyleOwner> styles,
                 logging::LoggerPtr logger)
    : manager_(std::move(manager)),
      styles_(std::move(styles)),
      logger_(logging::OrDiscard(std::move(logger))->Named("overlay")) {}

// Returns a copy, so one draw works with one set of values even if the styles change meanwhile.
// Without a style owner the defaults apply.
Style Adapter::Snapshot() { return styles_ ? styles_->CurrentStyle() : Style{}; }

// Used by calls that return a Status: they answer success after destruction and leave a debug line
// with the call's name. The calls that return nothing mostly test the flag themselves and stay
// silent.
bool Adapter::Ignored(std::string_view call) {
  if (!destroyed_.load()) return false;
  logger_->Debug(kDestroyedCall, logging::String("call", call));
  return true;
}

void Adapter::ApplyConfig(const config::Config& config) {
  if (!destroyed_.load() && styles_) styles_->Apply(config);
}

void Adapter::RefreshStyles() {
  if (!destroyed_.load() && styles_) styles_->Refresh();
}

// The checks run before anything is touched, so a destroyed overlay, an ended context or an
// unknown mode changes nothing on screen.
derrors::Status Adapter::ShowFrame(const ctx::Context& c, const ports::Frame& frame) {
  if (Ignored("ShowFrame")) return {};
  if (auto err = ports::OverlayContextError(c)) return derrors::Fail(*err);
  const domain::Mode mode = ports::FrameMode(frame);
  if (!SurfaceName(mode)) return NotSupported("overlay frame names no mode this adapter knows");
  const std::string surface = ports::FrameSurface(frame);
  logger_->Debug("Showing overlay frame", logging::String("mode", surface));
  // Monitor selection draws its own panels, so the main overlay is neither resized nor shown for
  // it. Other modes first remove panels left from a monitor selection.
  if (mode != domain::Mode::kMonitorSelect) {
    HideMonitorSelectPanels();
    manager_->ResizeToActiveScreen();
    manager_->Show();
  }
  manager_->SwitchTo(surface);
  return Draw(frame, true);
}

// Leaves the window, its size and the current mode as they are; a frame for a mode that is not yet
// up has to go through ShowFrame.
derrors::Status Adapter::RedrawFrame(const ctx::Context& c, const ports::Frame& frame) {
  if (Ignored("RedrawFrame")) return {};
  if (auto err = ports::OverlayContextError(c)) return derrors::Fail(*err);
  if (!SurfaceName(ports::FrameMode(frame))) return NotSupported("overlay frame names no mode this adapter knows");
  return Draw(frame, false);
}

// Picks the branch at compile time from the frame's type; a type without a branch ends in
// NOT_SUPPORTED. When first is true, several branches clear what the previous mode left, while
// redraws normally skip that.
derrors::Status Adapter::Draw(const ports::Frame& frame, bool first) {
  const Style style = Snapshot();
  return std::visit(
      [&](const auto& f) -> derrors::Status {
        using F = std::decay_t<decltype(f)>;
        if constexpr (std::is_same_v<F, ports::HintsFrame>) {
          std::vector<render::hints::Hint> hints;
          hints.reserve(f.hints.size());
          for (const auto& h : f.hints) {
            // Null hints are skipped. Positions become relative to the screen: on a screen that
            // starts at (1440, 0), a hint at (1500, 100) is drawn at (60, 100).
            if (!h) continue;
            hints.push_back({h->Label(), h->Position() - f.screen.min, h->Bounds().Size(), h->MatchedPrefix()});
          }
          return Wrapped(manager_->DrawHintsWithStyle(hints, style.Hints), "failed to draw hints");
        } else if constexpr (std::is_same_v<F, ports::GridFrame>) {
          if (!f.grid) return NotSupported("grid frame carries no grid");
          // The exchange stands on the left so that it runs even when first is true. With the
          // operands swapped, a first draw would leave the flag set and the next redraw would
          // clear again for no reason. A redraw after a subgrid does need the clear, to remove its
          // cells.
          if (subgrid_drawn_.exchange(false) || first) manager_->Clear();
          return Wrapped(manager_->DrawGrid(f.grid, f.input, style.Grid), "failed to draw grid");
        } else if constexpr (std::is_same_v<F, ports::RecursiveGridFrame>) {
          if (first) manager_->Clear();
          return Wrapped(manager_->DrawRecursiveGrid(f.bounds, f.depth, f.layout.keys, f.layout.dimensions,
                                                     f.next_layout.keys, f.next_layout.dimensions,
                                                     style.RecursiveGrid, PointerState(style.VirtualPointer, f.pointer)),
                         "failed to draw recursive grid");
        } else if constexpr (std::is_same_v<F, ports::BisectFrame>) {
          if (first) manager_->Clear();
          return Wrapped(manager_->DrawBisect(f.bounds, f.depth, f.keys, style.Bisect,
                                              PointerState(style.VirtualPointer, f.pointer)),
                         "failed to draw bisect");
        } else if constexpr (std::is_same_v<F, ports::MonitorSelectFrame>) {
          auto* selector = dynamic_cast<manager::MonitorSelector*>(manager_.get());
          if (!selector) return NotSupported("monitor_select overlay is unavailable on this backend");
          // No targets means no panels: the ones on screen are hidden, and the call succeeds.
          if (f.targets.empty()) {
            HideMonitorSelectPanels();
            return {};
          }
          std::vector<manager::MonitorSelectTarget> targets;
          for (const auto& t : f.targets) {
            targets.push_back({t.bounds, t.label, t.name, t.selected, t.matched_prefix_len});
          }
          auto st = Wrapped(selector->DrawMonitorSelect(targets, style.MonitorSelect), "failed to draw monitor_select");
          // Set only after a successful draw. A failed redraw leaves the flag as it was, so panels
          // from an earlier draw can still be hidden.
          if (st) monitor_select_drawn_.store(true);
          return st;
        } else if constexpr (std::is_same_v<F, ports::VimFrame>) {
          auto* drawer = dynamic_cast<manager::VimDrawer*>(manager_.get());
          if (!drawer) return NotSupported("vim overlay is unavailable on this backend");
          // The scene uses coordinates relative to the screen, so the rectangles below are shifted
          // by the screen's origin.
          const geom::Point o = f.screen.min;
          manager::VimScene scene;
          scene.Region = f.region.Sub(o);
          scene.Cursor = f.cursor.Sub(o);
          scene.Pending = f.pending;
          for (const auto& r : f.selection) scene.Selection.push_back(r.Sub(o));
          for (const auto& r : f.matches) scene.Matches.push_back(r.Sub(o));
          scene.Current = f.current;
          scene.Container = f.container.Sub(o);
          scene.Block = f.block.Sub(o);
          scene.Mode = f.status.mode;
          const int kind = static_cast<int>(f.status.kind);
          // Kinds 0 and 1 pass through and any other value becomes 2, so the manager gets a number
          // from 0 to 2.
          scene.ModeKind = kind == 0 ? 0 : kind == 1 ? 1 : 2;
          scene.Status = f.status.text;
          scene.StatusRight = f.status.right;
          scene.StatusTyped = f.status.typed;
          scene.Lens[0] = f.lens.before;
          scene.Lens[1] = f.lens.at;
          scene.Lens[2] = f.lens.after;
          for (const auto& l : f.labels) scene.Labels.push_back({l.text, l.bounds.Sub(o)});
          scene.Notice = f.notice;
          return Wrapped(drawer->DrawVim(scene, style.Vim), "failed to draw vim");
        } else if constexpr (std::is_same_v<F, ports::ScrollFrame>) {
          // A scroll frame has no content of its own: showing it wipes the previous mode's
          // drawing, and redrawing it does nothing.
          if (first) {
            manager_->Clear();
            manager_->ClearCache();
          }
          return {};
        } else {
          return NotSupported("overlay frame cannot be drawn");
        }
      },
      frame);
}

// The exchange reads and resets the flag in one step, so of two calls in a row only the first
// reaches the manager.
void Adapter::HideMonitorSelectPanels() {
  if (!monitor_select_drawn_.exchange(false)) return;
  if (auto* selector = dynamic_cast<manager::MonitorSelector*>(manager_.get())) selector->HideMonitorSelect();
}

// Undoes what the modes may have left, not only the last frame: drawing, cache, monitor panels,
// the filter for unmatched cells and the grid pointer. The switch to kIdle is what IsVisible looks
// for.
derrors::Status Adapter::ClearFrame(const ctx::Context& c) {
  if (Ignored("ClearFrame")) return {};
  if (auto err = ports::OverlayContextError(c)) return derrors::Fail(*err);
  logger_->Debug("Clearing overlay frame");
  manager_->Clear();
  manager_->ClearCache();
  HideMonitorSelectPanels();
  manager_->SetHideUnmatched(false);
  manager_->HideGridPointer("grid");
  manager_->Hide();
  manager_->SwitchTo(std::string(manager::kIdle));
  subgrid_drawn_.store(false);
  return {};
}

// Places the search box relative to the screen from a named anchor and the configured offsets. An
// unknown anchor is logged and refused, and nothing is drawn.
derrors::Status Adapter::DrawHintSearch(const ports::HintSearch& search) {
  if (Ignored("DrawHintSearch")) return {};
  const Style style = Snapshot();
  const SearchInputLayout& layout = style.HintSearchLayout;
  const int W = search.screen.Dx(), H = search.screen.Dy();
  const int w = W > 0 && layout.Width > W ? W : layout.Width;
  // The free space beside and below the box. With W = 1440 and w = 400, fx is 1040, so top_center
  // without an offset starts at x = 520. For right and bottom anchors the offset is subtracted and
  // so counts inwards from the edge.
  const int fx = W - w, fy = H - layout.Height;
  const std::string& anchor = layout.Position;
  int x, y;
  if (anchor == "top_left") {
    x = layout.XOffset, y = layout.YOffset;
  } else if (anchor == "top_center") {
    x = layout.XOffset + fx / 2, y = layout.YOffset;
  } else if (anchor == "top_right") {
    x = fx - layout.XOffset, y = layout.YOffset;
  } else if (anchor == "center") {
    x = layout.XOffset + fx / 2, y = layout.YOffset + fy / 2;
  } else if (anchor == "bottom_left") {
    x = layout.XOffset, y = fy - layout.YOffset;
  } else if (anchor == "bottom_center") {
    x = layout.XOffset + fx / 2, y = fy - layout.YOffset;
  } else if (anchor == "bottom_right") {
    x = fx - layout.XOffset, y = fy - layout.YOffset;
  } else {
    logger_->Warn("Hint search input anchor not placed by the overlay", logging::String("position", anchor));
    return NotSupported("hint search input anchor is not placed by the overlay");
  }
  // Large offsets are pulled back onto the screen: with W = 1440 and w = 400, x = 1100 becomes
  // 1040. w is at most W when W is positive, so this shift cannot make x negative. A screen size
  // of zero skips the far-edge limit.
  x = std::max(x, 0);
  y = std::max(y, 0);
  if (W > 0 && x + w > W) x = W - w;
  if (H > 0 && y + layout.Height > H) y = H - layout.Height;
  return Wrapped(manager_->DrawHintSearchInput(search.query, search.result_count, {{x, y}, w}, style.HintSearchInput),
                 "failed to draw hint search input");
}

void Adapter::DrawModeIndicator(int x, int y) {
  if (!destroyed_.load()) manager_->DrawModeIndicator(x, y);
}

void Adapter::DrawMouseActionIndicator(geom::Point point, const ports::MouseActionIndicatorStyle& style) {
  if (!destroyed_.load()) manager_->DrawMouseActionIndicator(point, style);
}

void Adapter::DrawStickyModifiersIndicator(int x, int y, const std::string& text) {
  if (!destroyed_.load()) manager_->DrawStickyModifiersIndicator(x, y, text);
}

void Adapter::DrawVirtualPointer(int x, int y) {
  if (destroyed_.load()) return;
  const Style style = Snapshot();
  manager_->DrawVirtualPointer(x, y, style.VirtualPointer.FontSize, style.VirtualPointer.FillColor);
}

void Adapter::Flush() {
  if (!destroyed_.load()) manager_->Flush();
}

void Adapter::HideHintSearch() {
  if (!destroyed_.load()) manager_->HideHintSearchInput();
}

void Adapter::HideIndicator(ports::Indicator indicator) {
  if (!destroyed_.load()) manager_->HideIndicator(indicator);
}

void Adapter::ShowIndicator(ports::Indicator indicator) {
  if (!destroyed_.load()) manager_->ShowIndicator(indicator);
}

void Adapter::ResizeIndicatorToActiveScreen(ports::Indicator indicator) {
  if (!destroyed_.load()) manager_->ResizeIndicatorToActiveScreen(indicator);
}

// Visibility follows from the manager's current mode; no separate flag has to be kept in step.
bool Adapter::IsVisible() { return !destroyed_.load() && manager_->CurrentMode() != manager::kIdle; }

// Fits the overlay to the active screen but draws nothing; new content needs a frame call.
derrors::Status Adapter::Refresh(const ctx::Context& c) {
  if (Ignored("Refresh")) return {};
  if (auto err = ports::OverlayContextError(c)) return derrors::Fail(*err);
  logger_->Debug("Refreshing overlay");
  manager_->ResizeToActiveScreen();
  logger_->Debug("Overlay refreshed");
  return {};
}

// Only the origin is passed on; the size of the screen is not used.
void Adapter::SetActiveScreen(geom::Rect screen) {
  if (!destroyed_.load()) manager_->SetActiveScreenOrigin(screen.min);
}

void Adapter::SetGridHideUnmatched(bool hide) {
  if (!destroyed_.load()) manager_->SetHideUnmatched(hide);
}

void Adapter::SetHiddenInScreenShare(bool hidden) {
  if (!destroyed_.load()) manager_->SetSharingType(hidden);
}

// A null cell is ignored. The flag set at the end tells the next grid draw to clear first, even
// when it is a redraw.
void Adapter::ShowGridSubgrid(const grid::CellRef& cell, const ports::GridPointer& pointer) {
  if (destroyed_.load() || !cell) return;
  const Style style = Snapshot();
  manager_->ShowSubgrid(*cell, style.Grid, PointerState(style.VirtualPointer, pointer));
  subgrid_drawn_.store(true);
}

void Adapter::UpdateGridMatches(const std::string& input) {
  if (!destroyed_.load()) manager_->UpdateGridMatches(input);
}

void Adapter::UpdateGridPointer(domain::Mode mode, const ports::GridPointer& pointer) {
  if (destroyed_.load()) return;
  auto surface = SurfaceName(mode);
  if (!surface) {
    logger_->Debug("Grid pointer names no mode this adapter draws",
                   logging::String("mode", domain::ModeString(mode)));
    return;
  }
  // The style is read only for a visible pointer; hiding needs just the surface name.
  if (pointer.visible) {
    manager_->DrawGridPointer(*surface, pointer.position, Appearance(Snapshot().VirtualPointer));
  } else {
    manager_->HideGridPointer(*surface);
  }
}

// Works out the bar from the style after scaling, if the manager offers a scale for the screen.
// The scaling changes a local copy, so repeated calls do not add up. After destruction the result
// is an empty rectangle.
geom::Rect Adapter::VimStatusBar(geom::Rect screen) {
  if (destroyed_.load()) return {};
  manager::VimStyle style = Snapshot().Vim;
  if (auto* scaler = dynamic_cast<manager::VimScaler*>(manager_.get())) {
    style = manager::ScaleVimStyle(scaler->VimScale(screen), style);
  }
  return manager::VimStatusBar(screen, style);
}

// The compare-exchange lets one caller do the teardown; later callers wait until it is over, so
// the manager's Destroy has returned when they do. The manager must not call back into this method
// from its own Destroy, as that call would wait for itself.
void Adapter::Destroy() {
  bool expected = false;
  if (!destroyed_.compare_exchange_strong(expected, true)) {
    teardown_done_.Wait();
    return;
  }
  // Fires the signal from a destructor, so the waiting callers are let go even if the manager's
  // Destroy throws.
  struct Fire {
    syncutil::Signal& signal;
    ~Fire() { signal.Fire(); }
  } fire{teardown_done_};
  manager_->Destroy();
}

// A manager that does not report its abilities counts as supported; after destruction the status
// is a stub with the reason.
ports::FeatureCapability Adapter::OverlayCapabilities() {
  if (destroyed_.load()) return {std::string(ports::kStatusStub), std::string(ports::kOverlayDestroyed)};
  if (auto* reporter = dynamic_cast<ports::OverlayCapabilityReporter*>(manager_.get())) {
    return reporter->OverlayCapabilities();
  }
  return {std::string(ports::kStatusSupported), ""};
}

// Unlike the drawing calls, this one reports a destroyed overlay as an error. A headless manager
// counts as healthy; other statuses come back as NOT_SUPPORTED with the manager's detail.
derrors::Status Adapter::Health(const ctx::Context&) {
  if (destroyed_.load()) return NotSupported(std::string(ports::kOverlayDestroyed));
  auto* reporter = dynamic_cast<ports::OverlayCapabilityReporter*>(manager_.get());
  if (!reporter) return {};
  const ports::FeatureCapability cap = reporter->OverlayCapabilities();
  if (cap.status == ports::kStatusSupported || cap.status == ports::kStatusHeadless) return {};
  return NotSupported(cap.detail);
}

}  // namespace mivo::overlay
