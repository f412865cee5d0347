// Snap: the pointer moves onto a clickable element without hints, the one
// nearest a start point or the next one in a direction. In a mode with a
// selection (grid, recursive grid, bisect) the search stays inside the
// mode's selection region, starts from its selection point, and the target
// becomes the new selection point.
//
// The scan runs without `mu`; whatever the mode did meanwhile (a mode change,
// a new region or selection) turns the snap into "the mode moved on" rather
// than moving the pointer somewhere stale. Snaps run one at a time under
// their own lock, taken before `mu`.
#include <chrono>

#include "internal/app/modes/handler.hpp"
#include "internal/domain/element/snap.hpp"

namespace mivo::modes {

namespace {

constexpr std::chrono::seconds kFocusedAppTimeout{1};
constexpr std::chrono::seconds kScanTimeout{5};

// What a snap saw of the mode when it started.
struct SnapScope {
  // Stays empty for a bare snap and when the active mode reports no region; the search then covers
  // the whole screen.
  std::optional<geom::Rect> region;
  // Set only together with a region, so a bare snap starts from the cursor even in a mode that has
  // a selection point.
  std::optional<geom::Point> point;
  bool mode_active = false;
  bool bare = false;
  std::string mode;
  std::uint64_t session = 0;
  // The tracker's write count at the start. It stays 0 without a tracker, and a later mismatch
  // means the selection was written meanwhile.
  std::uint64_t selection_writes = 0;
  bool had_selection = false;
};

derrors::Error MovedOn() {
  return derrors::New(derrors::kContextCanceled, "the mode moved on during the scan");
}

// Reads live mode state, so the caller holds `mu`. The result is a copy that stays usable after
// the lock is released.
SnapScope ReadScope(State& s, bool bare) {
  SnapScope scope;
  scope.mode_active = s.currentMode() != domain::Mode::kIdle;
  scope.mode = s.currModeString();
  scope.session = s.mode_session;
  scope.bare = bare;
  auto* tracker = s.activeModeExtension<SelectionTracker>();
  if (tracker != nullptr) {
    scope.selection_writes = tracker->SelectionWrites();
    scope.had_selection = tracker->SelectionPoint().has_value();
  }
  if (!bare) {
    if (auto* reporter = s.activeModeExtension<SelectionRegionReporter>()) scope.region = reporter->SelectionRegion();
    if (scope.region.has_value() && tracker != nullptr) scope.point = tracker->SelectionPoint();
  }
  return scope;
}

// Expects `mu` held. The session is compared rather than the mode's name: leaving a mode and
// entering it again takes session 7 to 9, so the snap is stale although the name matches.
bool MovedOnSince(State& s, const SnapScope& scope) {
  if (s.mode_session != scope.session) return true;
  // A bare snap never used the region, so a changed region does not make it stale; the selection
  // checks below still apply to it.
  if (!scope.bare) {
    std::optional<geom::Rect> region;
    if (auto* reporter = s.activeModeExtension<SelectionRegionReporter>()) region = reporter->SelectionRegion();
    // Presence is compared first, which makes reading both regions on the next line valid.
    if (region.has_value() != scope.region.has_value()) return true;
    if (region.has_value() && (region->min != scope.region->min || region->max != scope.region->max)) return true;
  }
  if (auto* tracker = s.activeModeExtension<SelectionTracker>()) {
    if (tracker->SelectionWrites() != scope.selection_writes) return true;
    // Catches a selection that appeared or vanished even if the write count stayed the same.
    if (tracker->SelectionPoint().has_value() != scope.had_selection) return true;
  }
  return false;
}

}  // namespace

// Takes `mu` only for short reads and for the final check, and releases it around each query, the
// scan and the pointer move. The scope read first is what the later checks compare against.
derrors::Result<element::Target> Handler::Snap(const ctx::Context& c, const SnapOptions& options) {
  State& s = *state_;
  std::scoped_lock snap_lock(s.snap_mu);
  SnapScope scope;
  {
    std::scoped_lock lock(s.mu);
    scope = ReadScope(s, options.bare);
  }
  std::string bundle_id;
  {
    auto [app_ctx, cancel] = ctx::WithTimeout(c, kFocusedAppTimeout);
    auto focused = s.action_service->FocusedAppBundleID(app_ctx);
    cancel();
    if (focused.has_value()) {
      // A failed lookup is not fatal: the id stays empty and the snap goes on with it.
      bundle_id = std::move(*focused);
    } else {
      s.logger->Debug("Failed to get focused app bundle ID for snap", logging::Err(focused.error()));
    }
  }
  std::string strategy = options.strategy;
  bool needs_permission = false;
  {
    std::scoped_lock lock(s.mu);
    // A strategy given by the caller wins; the configured one for the focused application is
    // looked up only when none was given.
    if (strategy.empty() && s.config != nullptr) strategy = config::MergedForApp(s.config->hints, bundle_id).strategy;
    needs_permission = s.needsScreenCapturePermission(strategy);
  }
  if (needs_permission) {
    requestScreenCapturePermissionForSnap();
    return derrors::Fail(
        derrors::New(derrors::kActionFailed, "screen recording is not permitted, so a capture strategy cannot scan"));
  }
  geom::Point start;
  if (scope.point.has_value()) {
    start = *scope.point;
  } else {
    auto pointer = s.action_service->CursorPositionForAction(c);
    if (!pointer.has_value()) return derrors::Fail(pointer.error());
    start = *pointer;
  }
  geom::Rect bounds;
  if (scope.region.has_value()) {
    bounds = *scope.region;
  } else {
    auto screen = s.system != nullptr ? s.system->ScreenBounds(c)
                                      : derrors::Result<geom::Rect>(std::unexpected(derrors::New(
                                            derrors::kNotSupported, "system port unavailable")));
    if (!screen.has_value()) return derrors::Fail(screen.error());
    bounds = *screen;
  }
  // Takes `mu` itself, so call it without the lock. A failure after the mode changed is reported
  // as moved on, since the scan's own error would describe a state that is gone.
  const auto unless_moved_on = [&s, &scope](derrors::Error err) {
    std::scoped_lock lock(s.mu);
    return MovedOnSince(s, scope) ? MovedOn() : std::move(err);
  };

  services::SnapScan scan;
  scan.roles = options.roles;
  scan.text = options.text;
  scan.strategy = strategy;
  // Without a region the scan gets an empty rectangle, while `bounds` holds the screen for
  // choosing the target.
  scan.region = scope.region.value_or(geom::Rect{});
  scan.overlay_drawn = scope.mode_active;
  scan.bundle_id = bundle_id;
  auto [scan_ctx, cancel_scan] = ctx::WithTimeout(c, kScanTimeout);
  auto candidates = s.hint_service->SnapCandidates(scan_ctx, scan);
  cancel_scan();
  if (!candidates.has_value()) return derrors::Fail(unless_moved_on(candidates.error()));

  std::optional<element::Target> target =
      options.directed ? element::Toward(*candidates, start, bounds, options.direction)
                       : element::Nearest(*candidates, start, bounds);
  if (!target.has_value()) {
    std::string message = "no element to snap to";
    if (options.directed) message += " " + std::string(domain::DirectionString(options.direction)) + " of the cursor";
    return derrors::Fail(unless_moved_on(derrors::New(derrors::kElementNotFound, message)));
  }
  {
    // The check and the new selection point share one lock, so the mode cannot change between
    // them. The pointer moves only after the lock is released.
    std::scoped_lock lock(s.mu);
    if (MovedOnSince(s, scope)) return derrors::Fail(MovedOn());
    if (auto* tracker = s.activeModeExtension<SelectionTracker>()) tracker->PlaceSelectionPoint(target->point);
  }
  if (auto moved = s.action_service->MoveCursorToPointAndWait(c, target->point); !moved) {
    return derrors::Fail(moved.error());
  }
  // Reached only once the pointer has moved, so a failed move publishes no "select". The mode
  // named is the one read at the start.
  event::Event e;
  e.name = std::string(event::kSelect);
  e.mode = scope.mode;
  e.action = "snap";
  e.point = target->point;
  event::Publish(s.events, std::move(e));
  return *target;
}

void Handler::requestScreenCapturePermissionForSnap() {
  State& s = *state_;
  if (s.system == nullptr) return;
  bool expected = false;
  // Only the caller that turns the flag from false to true starts a request; snaps refused while
  // it is open return without a second one.
  if (!s.snap_permission_open.compare_exchange_strong(expected, true)) return;
  auto started = s.go([&s] {
    const ports::ScreenCaptureConsent consent = s.system->RequestScreenCapturePermission(s.ctx);
    if (consent == ports::ScreenCaptureConsent::kQuit) {
      // The request ran without `mu`; the lock is taken only to check that the handler's context
      // has not ended before shutting down.
      std::scoped_lock lock(s.mu);
      if (!s.ctx.Done() && s.shutdown) s.shutdown();
    }
    s.snap_permission_open = false;
  });
  // The task that would have cleared the flag never runs, so it is cleared here; otherwise no
  // later snap could ask again.
  if (!started) s.snap_permission_open = false;
}

}  // namespace mivo::modes
