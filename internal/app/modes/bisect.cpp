// Bisect mode: a region of the active screen (or the focused window) that
// each cut halves (left, right, up, down) or quarters (the four diagonals);
// the region's centre is the selection. The mode has no keys of its own:
// its keymap binds keys to "action bisect --direction=...", reset and
// backspace, which reach Bisect, ResetInput and Backspace through the
// commands on the active mode's input. The overlay draws the region as a
// 2 x 2 grid labelled with the keys that cut into each quadrant.
#include <array>

#include "internal/app/modes/regions.hpp"
#include "internal/strutil/strutil.hpp"

namespace mivo::modes {

namespace {

// The cut a binding's single step names: "action bisect ... --direction X"
// or "--direction=X".
std::optional<bisect::Cut> CutOfStep(std::string_view step) {
  const std::vector<std::string_view> fields = strutil::Fields(step);
  if (fields.size() < 3 || fields[0] != "action" || fields[1] != "bisect") return std::nullopt;
  for (std::size_t i = 2; i < fields.size(); ++i) {
    std::string_view name;
    if (fields[i].starts_with("--direction=")) {
      // 12 is the length of "--direction=", so "--direction=left" leaves "left". Nothing after the
      // sign leaves an empty name, which is rejected below.
      name = fields[i].substr(12);
    } else if (fields[i] == "--direction" && i + 1 < fields.size()) {
      name = fields[i + 1];
    } else {
      continue;
    }
    if (name.empty()) return std::nullopt;
    auto cut = bisect::ParseCut(name);
    if (!cut.has_value()) return std::nullopt;
    return *cut;
  }
  return std::nullopt;
}

// Counts code points by skipping UTF-8 continuation bytes, which have the form 10xxxxxx. The two
// bytes 0xC3 0xA9 count as one. The text is not checked for being valid UTF-8.
std::size_t Utf8Length(std::string_view text) {
  std::size_t n = 0;
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

}  // namespace

// Returns one character per quadrant in the order up-left, up-right, down-left, down-right, with a
// space where no key is bound. Keys y for up-left and n for down-right give "y", two spaces, "n".
std::string BisectQuadrantKeys(const config::Keymap& keymap) {
  std::array<std::string, 4> slots{" ", " ", " ", " "};
  for (const config::Binding& binding : keymap.Bindings()) {
    // A label has room for one character, and a binding with several steps does more than cut, so
    // neither kind is shown.
    if (Utf8Length(binding.key) != 1 || binding.steps.size() != 1) continue;
    const std::optional<bisect::Cut> cut = CutOfStep(binding.steps[0]);
    if (!cut.has_value()) continue;
    int slot = -1;
    switch (*cut) {
      case bisect::Cut::kUpLeft: slot = 0; break;
      case bisect::Cut::kUpRight: slot = 1; break;
      case bisect::Cut::kDownLeft: slot = 2; break;
      case bisect::Cut::kDownRight: slot = 3; break;
      // Continues the loop over the bindings, not the switch: straight cuts belong to no single
      // quadrant.
      default: continue;
    }
    std::string& current = slots[static_cast<std::size_t>(slot)];
    // Of several keys for one quadrant the lowest in byte order wins, so the label does not depend
    // on the order of the bindings. With u and b both on up-left, b is shown.
    if (current == " " || binding.key < current) current = binding.key;
  }
  return slots[0] + slots[1] + slots[2] + slots[3];
}

// Gives the current screen bounds, or the fallback when there is no system or the query fails.
// Both callers pass the last known bounds.
geom::Rect BisectMode::ReadScreen(geom::Rect fallback) {
  State& s = state_;
  if (s.system == nullptr) return fallback;
  auto bounds = s.system->ScreenBounds(s.ctx);
  if (bounds.has_value()) return *bounds;
  // A platform that cannot report bounds is expected and stays silent; other errors are worth a
  // warning.
  if (!derrors::IsNotSupported(bounds.error())) {
    s.logger->Warn("Failed to get screen bounds for bisect", logging::Err(bounds.error()));
  }
  return fallback;
}

void BisectMode::Activate(const modecmd::Activation& activation) {
  State& s = state_;
  // Supplies the bisect parts of the shared activation: `show` prepares screen, region and
  // context, `announce` draws and moves the cursor. A missing configuration counts as enabled.
  // `show` holds the activation by reference, so it must not be called after this method returns.
  s.activateTargetingMode({
      .mode = domain::Mode::kBisect,
      .enabled = s.config == nullptr || s.config->bisect.enabled,
      .show =
          [this, &activation](bool rerun) {
            State& st = state_;
            const geom::Rect screen = ReadScreen(st.screen_bounds);
            st.screen_bounds = screen;
            if (st.overlay != nullptr) st.overlay->SetActiveScreen(screen);
            // Without a configuration the scope comes from the activation, or is "screen"; with
            // one, resolveCaptureScope decides.
            std::string scope = activation.capture_scope.value_or("screen");
            if (st.config != nullptr) scope = st.resolveCaptureScope("bisect", st.config->bisect, activation);
            if (st.bisect == nullptr) st.bisect = std::make_shared<components::BisectComponent>();
            // An explicit value wins. Without one, a re-run keeps the setting of the running
            // session and a fresh entry follows the selection.
            bool follow = activation.cursor_follow_selection.value_or(true);
            if (rerun && !activation.cursor_follow_selection.has_value()) {
              follow = st.bisect->context.CursorFollowSelection();
            }
            const geom::Rect capture = st.captureStart("bisect", screen, scope);
            // The region is kept relative to the screen's origin: on a screen starting at x =
            // 1920, a capture starting at x = 2020 is stored from x = 100. Replacing the object
            // also drops the cuts of an earlier run.
            st.bisect->region = std::make_shared<bisect::Region>(capture.Sub(screen.min));
            st.bisect->context.SetCursorFollowSelection(follow);
            st.bisect->context.SetCaptureScope(scope);
            return derrors::Status{};
          },
      .announce =
          [this](bool) {
            State& st = state_;
            // Relies on `show` having created the region, since MarkSelection does not check for
            // it. The point is stored before Frame collects the pointer.
            const geom::Point point = MarkSelection();
            if (st.overlay != nullptr) st.showFrameResult(Frame(), "show bisect overlay");
            PlacePointer(point, "Failed to move cursor to the bisect region center");
            st.logger->Info("Bisect mode activated", logging::String("scope", ActiveCaptureScope()));
          },
  });
}

ports::BisectFrame BisectMode::Frame() {
  State& s = state_;
  if (s.bisect == nullptr || s.bisect->region == nullptr) return {};
  // Has to come before s.keymap is read for the quadrant labels below.
  s.settleKeymaps();
  ports::BisectFrame frame;
  frame.bounds = s.bisect->region->Bounds();
  frame.depth = s.bisect->region->Depth();
  frame.keys = BisectQuadrantKeys(s.keymap);
  frame.pointer = s.bisectPointer();
  return frame;
}

// Stores the region's centre as the selection and returns it in global coordinates. A centre of
// (400, 300) on a screen whose origin is (1920, 0) becomes (2320, 300). Callers must have checked
// that the region exists.
geom::Point BisectMode::MarkSelection() {
  State& s = state_;
  const geom::Point point = s.bisect->region->Center() + s.screen_bounds.min;
  s.bisect->context.SetSelectionPoint(point);
  return point;
}

void BisectMode::PlacePointer(geom::Point point, std::string_view failure) {
  State& s = state_;
  // With following switched off the real cursor stays where it is and the stored selection point
  // alone moves.
  if (s.bisect != nullptr && !s.bisect->context.CursorFollowSelection()) return;
  if (s.system == nullptr) return;
  if (auto status = s.system->MoveCursorToPoint(s.ctx, point, false); !status) {
    s.logger->Error(failure, logging::Err(status.error()));
  }
}

// The common end of a cut, a reset and a backspace: store the new centre, redraw, then move the
// cursor. `failure` is the text logged if that last move fails.
void BisectMode::Settle(std::string_view failure) {
  State& s = state_;
  if (s.bisect == nullptr || s.bisect->region == nullptr) return;
  const geom::Point point = MarkSelection();
  s.redrawFrame(Frame(), "update bisect overlay");
  PlacePointer(point, failure);
}

void BisectMode::Bisect(bisect::Cut cut, int count) {
  State& s = state_;
  if (s.bisect == nullptr || s.bisect->region == nullptr) {
    s.logger->Debug("Bisect region is nil, ignoring key press");
    return;
  }
  // False means the region is unchanged, so the selection, the overlay and the cursor are left
  // alone.
  if (!s.bisect->region->ApplyTimes(cut, count)) {
    s.logger->Debug("Bisect cut changed nothing", logging::String("cut", bisect::String(cut)),
                    logging::Int("count", count));
    return;
  }
  s.logger->Debug("Bisect cut", logging::String("cut", bisect::String(cut)), logging::Int("count", count),
                  logging::Int("depth", s.bisect->region->Depth()));
  Settle("Failed to move cursor after bisect cut");
}

// Settles without asking whether anything changed, so a selection point placed elsewhere returns
// to the centre even if no cut was made.
void BisectMode::ResetInput() {
  if (state_.bisect == nullptr || state_.bisect->region == nullptr) return;
  state_.bisect->region->Reset();
  Settle("Failed to move cursor after bisect reset");
}

void BisectMode::Backspace() {
  if (state_.bisect == nullptr || state_.bisect->region == nullptr) return;
  // With no cut to take back, the selection and the cursor stay where they are.
  if (!state_.bisect->region->Backtrack()) return;
  Settle("Failed to move cursor after bisect backspace");
}

void BisectMode::Remap(geom::Rect screen) {
  State& s = state_;
  // Zero-based like the region, because the screen's origin is added when a point leaves this
  // class.
  const geom::Rect local = geom::Rect{{0, 0}, screen.Size()}.Canon();
  if (s.bisect == nullptr) s.bisect = std::make_shared<components::BisectComponent>();
  if (s.bisect->region != nullptr) {
    s.bisect->region->RemapToNewBounds(local);
  } else {
    s.bisect->region = std::make_shared<bisect::Region>(local);
  }
  // The stored point is in global coordinates of the old screen and would be wrong on the new one.
  s.bisect->context.ClearSelectionPoint();
}

void BisectMode::RefreshForMonitorMove(const ctx::Context&, geom::Rect screen) {
  State& s = state_;
  // Must change together with the region: MarkSelection and SelectionRegion add this origin to
  // local coordinates.
  s.screen_bounds = screen;
  if (s.overlay != nullptr) s.overlay->SetActiveScreen(screen);
  Remap(screen);
  if (s.overlay != nullptr) s.showFrameResult(Frame(), "refresh bisect after monitor move");
}

// Returns false, having changed nothing, when there is no configuration, the mode is disabled or
// no component exists yet.
bool BisectMode::RefreshForScreenChange(const ctx::Context&) {
  State& s = state_;
  if (s.config == nullptr || !s.config->bisect.enabled || s.bisect == nullptr) return false;
  const geom::Rect screen = ReadScreen(s.screen_bounds);
  s.screen_bounds = screen;
  if (s.overlay != nullptr) s.overlay->SetActiveScreen(screen);
  Remap(screen);
  if (s.overlay != nullptr) s.showFrameResult(Frame(), "refresh bisect after screen change");
  return true;
}

bool BisectMode::RefreshForThemeChange() {
  if (state_.bisect == nullptr || state_.bisect->region == nullptr) return false;
  // The region, the selection and the cursor stay as they are; the same frame is drawn again.
  state_.redrawFrame(Frame(), "refresh bisect after theme change");
  return true;
}

void BisectMode::Exit() {
  State& s = state_;
  if (s.bisect != nullptr) {
    s.bisect->context.Reset();
    // The component outlives the session and the region does not, which is why the other methods
    // test the two separately.
    s.bisect->region = nullptr;
    if (s.overlay != nullptr) s.overlay->UpdateGridPointer(domain::Mode::kBisect, {});
  }
  // Outside the check above, so polling and a held repeat stop even if the component was never
  // created.
  s.stopIndicatorPolling();
  s.stopHeldRepeat();
}

// True says that a component exists, not that a point was set before the call.
bool BisectMode::ClearSelectionPoint() {
  if (state_.bisect == nullptr) return false;
  state_.bisect->context.ClearSelectionPoint();
  state_.refreshBisectVirtualPointer();
  return true;
}

// Takes a global point and leaves the region alone, so the next cut still divides the old region
// and moves the selection to its new centre.
void BisectMode::PlaceSelectionPoint(geom::Point point) {
  if (state_.bisect == nullptr) return;
  state_.bisect->context.SetSelectionPoint(point);
  state_.refreshBisectVirtualPointer();
}

// Gives no anchor while the cursor follows the selection; otherwise it is the stored point, if
// there is one.
std::optional<geom::Point> BisectMode::SelectionAnchor() {
  if (state_.bisect == nullptr || state_.bisect->context.CursorFollowSelection()) return std::nullopt;
  return SelectionPoint();
}

std::optional<geom::Point> BisectMode::SelectionPoint() {
  if (state_.bisect == nullptr) return std::nullopt;
  const auto [point, present] = state_.bisect->context.SelectionPoint();
  return present ? std::optional(point) : std::nullopt;
}

// State::trackSelection compares this number before and after an operation to learn whether the
// selection was written.
std::uint64_t BisectMode::SelectionWrites() {
  return state_.bisect != nullptr ? state_.bisect->context.SelectionWrites() : 0;
}

std::optional<geom::Rect> BisectMode::SelectionRegion() {
  // An uncut region is the whole starting area and does not count as a selection.
  if (state_.bisect == nullptr || state_.bisect->region == nullptr || state_.bisect->region->Depth() == 0) {
    return std::nullopt;
  }
  return state_.bisect->region->Bounds().Add(state_.screen_bounds.min);
}

CursorFollow BisectMode::ApplyCursorFollowSelection(std::optional<bool> value) {
  if (state_.bisect == nullptr) return {};
  const bool following = state_.applyCursorFollow(state_.bisect->context, value);
  if (state_.bisect->region != nullptr) state_.redrawFrame(Frame(), "update bisect overlay");
  // The selection is passed as a function, not as a value, so it is read when the callee asks for
  // it.
  state_.moveCursorToSelection(following, [this] { return SelectionPoint(); });
  return {following, true};
}

CursorFollow BisectMode::CursorFollowSelection() {
  if (state_.bisect == nullptr) return {};
  return {state_.bisect->context.CursorFollowSelection(), true};
}

bool BisectMode::HasAppHotkeyOverrides() {
  return state_.config != nullptr && config::HasAppHotkeyOverrides(state_.config->bisect);
}

std::string BisectMode::ActiveCaptureScope() {
  return state_.bisect != nullptr ? state_.bisect->context.CaptureScope() : std::string();
}

}  // namespace mivo::modes
