/*
 * Carries out pointer requests by checking the needed port, computing a target and handing it to
 * the system or mouse port. The clamped moves funnel into MoveMouseWithBounds: MoveMouseTo brings
 * the screen bounds, while the centre variants pass through MoveToCenterOf with the bounds of a
 * screen or window. MoveMouseRelative tries the port's own relative mover before joining that
 * path. Optional port abilities are found by dynamic cast, so a port without them still works. The
 * mouse-action settings are the state that changes after construction; drawing copies them under a
 * shared lock and UpdateConfig replaces them under an exclusive one.
 */
#include "internal/app/services/action.hpp"

#include <algorithm>
#include <chrono>
#include <mutex>

#include "internal/config/config.hpp"
#include "internal/geom/saturate.hpp"

namespace mivo::services {
namespace {

using I64 = std::int64_t;

// Deadline SyncCursorCache puts on a sync, so a query or action waiting for the cursor position is
// not held up for long.
constexpr std::chrono::milliseconds kCursorSyncLimit{150};

// The system port's appearance as a theme provider.
class SystemTheme : public config::ThemeProvider {
 public:
  // Borrows the port without a null check. DrawMouseActionIndicator may build this around null,
  // but then passes a null provider instead, so IsDarkMode is not reached.
  explicit SystemTheme(ports::SystemPort* system) : system_(system) {}
  bool IsDarkMode() const override { return system_->IsDarkMode(); }

 private:
  ports::SystemPort* system_;
};

// min + (max - min) / 2 per axis, without overflow.
geom::Point CenterOf(geom::Rect r) {
  // The subtraction is widened to 64 bits because the span of two ints can exceed int. For x from
  // 1440 to 3360 this gives 1440 + 1920 / 2 = 2400; for -10 to 11 the half of 21 truncates to 10,
  // giving 0.
  return {static_cast<int>(r.min.x + (static_cast<I64>(r.max.x) - r.min.x) / 2),
          static_cast<int>(r.min.y + (static_cast<I64>(r.max.y) - r.min.y) / 2)};
}

// The coordinate kept inside [lo, hi - 1] (just lo for an empty range).
I64 ClampExclusive(I64 v, int lo, int hi) {
  // The upper limit is raised to lo when hi - 1 falls below it, so lo wins for an empty range.
  // With [0, 1440), 1440 becomes 1439 and -50 becomes 0; with lo = hi = 5 the result is 5. It lies
  // within int, so callers can narrow it.
  return std::min(std::max<I64>(v, lo), std::max<I64>(static_cast<I64>(hi) - 1, lo));
}

// Shared error for a missing port, so absence is reported as ACTION_FAILED whichever port it is.
derrors::Error NoPort(std::string_view name) {
  return derrors::Newf(derrors::kActionFailed, "%s port not available", name);
}

}  // namespace

// Ports are stored as given, null included; the methods here test a port when they need it. The
// base class holds accessibility, overlay and system, while the mouse port is kept here.
ActionService::ActionService(std::shared_ptr<ports::AccessibilityPort> accessibility,
                             std::shared_ptr<ports::MousePort> mouse,
                             std::shared_ptr<ports::OverlayPort> overlay,
                             std::shared_ptr<ports::SystemPort> system, logging::LoggerPtr logger)
    : BaseService(std::move(accessibility), std::move(overlay), std::move(system)),
      mouse_(std::move(mouse)),
      logger_(logging::OrDiscard(std::move(logger))->Named("service.action")),
      config_(config::NewDefaultConfig().mouse_action) {}

std::unique_ptr<ActionService> NewActionService(std::shared_ptr<ports::AccessibilityPort> accessibility,
                                                std::shared_ptr<ports::MousePort> mouse,
                                                std::shared_ptr<ports::OverlayPort> overlay,
                                                std::shared_ptr<ports::SystemPort> system,
                                                logging::LoggerPtr logger) {
  return std::make_unique<ActionService>(std::move(accessibility), std::move(mouse),
                                         std::move(overlay), std::move(system), std::move(logger));
}

// Takes the exclusive lock, so a concurrent draw copies either the old settings or the new ones,
// not a mixture. A mark already being drawn from its own copy is unaffected.
void ActionService::UpdateConfig(config::MouseActionConfig config) {
  std::unique_lock lock(config_mu_);
  config_ = std::move(config);
}

// The returned pointer is borrowed: system_ keeps ownership, so it must not be deleted or kept
// beyond the service.
Result<ports::SystemPort*> ActionService::RequireSystem() const {
  if (system_ == nullptr) return derrors::Fail(NoPort("system"));
  return system_.get();
}

Status ActionService::PerformActionAtPoint(const ctx::Context& c, std::string_view action_name,
                                           geom::Point point, action::Modifiers modifiers) {
  // Parsing comes before the port check, so a bad name is reported as a configuration failure even
  // when there is no mouse port.
  Result<action::Type> type = action::ParseType(action_name);
  if (!type) return derrors::Fail(*derrors::WrapConfigFailed(type.error(), "validate action type"));
  const std::string name(action::String(*type));
  logger_->Debug("Performing action at point", logging::String("action", name),
                 logging::Int("x", point.x), logging::Int("y", point.y),
                 logging::String("modifiers", modifiers.Canonical()));
  Status done = mouse_ != nullptr ? mouse_->PerformActionAtPoint(c, *type, point, modifiers)
                                  : derrors::Fail(NoPort("mouse"));
  if (!done) return derrors::Fail(*derrors::WrapActionFailed(done.error(), name + " at point"));
  // Reached only after the port reports success, so a refused action leaves no mark. Drawing
  // returns no status and therefore cannot turn a performed action into a failure.
  DrawMouseActionIndicator(point, *type);
  return {};
}

void ActionService::DrawMouseActionIndicator(geom::Point point, action::Type type) {
  config::MouseActionConfig settings;
  {
    // The settings are copied so the lock is released before names are parsed and the overlay is
    // called; a slow overlay then cannot block UpdateConfig.
    std::shared_lock lock(config_mu_);
    settings = config_;
  }
  if (!settings.enabled || overlay_ == nullptr) return;
  // Compares parsed types rather than text, and a configured name that does not parse simply
  // matches nothing. An empty list therefore draws no mark.
  const bool listed = std::any_of(settings.actions.begin(), settings.actions.end(),
                                  [type](const std::string& name) {
                                    Result<action::Type> parsed = action::ParseType(name);
                                    return parsed && *parsed == type;
                                  });
  if (!listed) return;
  const SystemTheme theme(system_.get());
  // Without a system port the colours are resolved with a null provider. The theme object lives on
  // this stack frame, so the provider must not be used after the call returns.
  const config::ThemeProvider* provider = system_ != nullptr ? &theme : nullptr;
  ports::MouseActionIndicatorStyle style{
      .size = settings.ui.size,
      .border_width = settings.ui.border_width,
      .background_color = settings.ui.background_color.ForTheme(
          provider, kMouseActionBackgroundLight, kMouseActionBackgroundDark),
      .border_color = settings.ui.border_color.ForTheme(provider, kMouseActionBorderLight,
                                                        kMouseActionBorderDark),
      .shape = settings.ui.shape,
      .duration_ms = settings.animation.duration_ms,
      .start_scale = settings.animation.start_scale,
      .end_scale = settings.animation.end_scale,
      .start_opacity = settings.animation.start_opacity,
      .end_opacity = settings.animation.end_opacity,
      .easing = settings.animation.easing,
      .hide_in_screen_share = false,  // the overlay adds its own screen-share state
  };
  overlay_->DrawMouseActionIndicator(point, style);
}

void ActionService::SettleCursor(const ctx::Context& c) {
  // The cast yields null both for a missing system port and for one that cannot settle, so one
  // test covers the two cases.
  auto settler = std::dynamic_pointer_cast<ports::CursorSettler>(system_);
  if (settler == nullptr) return;
  // A failure is logged and swallowed because the callers continue regardless: a button still has
  // to be released and a position still read.
  if (Status settled = settler->SettleCursor(c); !settled) {
    logger_->Warn("Failed to settle cursor animation", logging::Err(settled.error()));
  }
}

Status ActionService::SyncCursorCache(const ctx::Context& c) {
  auto synchronizer = std::dynamic_pointer_cast<ports::CursorSynchronizer>(system_);
  // Having nothing to synchronise counts as success, so callers go on to read the position
  // directly. A missing system port is then reported by CursorPosition.
  if (synchronizer == nullptr) return {};
  // The limit is derived from the caller's context, so cancelling that context still applies. The
  // cancel call follows the sync on both outcomes, since the status is stored first and returned
  // afterwards.
  auto [limited, cancel] = ctx::WithTimeout(c, kCursorSyncLimit);
  Status synced = synchronizer->SyncCursorPosition(limited);
  cancel();
  return synced;
}

Status ActionService::ReleaseHeldButtons(const ctx::Context& c) {
  if (mouse_ == nullptr) return {};
  // Settling precedes the release so that a running animation does not carry on while the button
  // goes up. The mouse port is checked earlier, which avoids settling for nothing.
  SettleCursor(c);
  return mouse_->ReleaseHeldButtons(c);
}

Status ActionService::MoveCursorToPoint(const ctx::Context& c, geom::Point point) {
  Result<ports::SystemPort*> system = RequireSystem();
  if (!system) return derrors::Fail(system.error());
  // The final false leaves smooth movement on, and success does not mean the cursor has arrived;
  // MoveCursorToPointAndWait is the variant that waits.
  return (*system)->MoveCursorToPoint(c, point, false);
}

Status ActionService::MoveCursorToElement(const ctx::Context& c, const element::Element& element) {
  return MoveCursorToPoint(c, CenterOf(element.Bounds()));
}

Status ActionService::MoveCursorToPointAndWait(const ctx::Context& c, geom::Point point,
                                               bool bypass_smooth) {
  Result<ports::SystemPort*> system = RequireSystem();
  if (!system) return derrors::Fail(system.error());
  // A failed move returns at once, since there is no movement to wait for. Otherwise the status is
  // that of the wait.
  if (Status moved = (*system)->MoveCursorToPoint(c, point, bypass_smooth); !moved) return moved;
  return (*system)->WaitForCursorIdle(c);
}

// Common end of the clamped moves. Coordinates arrive as 64-bit values so that sums beyond int
// reach the clamp intact, and they are narrowed only afterwards.
Status ActionService::MoveMouseWithBounds(const ctx::Context& c, I64 x, I64 y, geom::Rect bounds,
                                          bool bypass_smooth, std::vector<logging::Field> extra) {
  Result<ports::SystemPort*> system = RequireSystem();
  if (!system) return derrors::Fail(system.error());
  const geom::Point target{static_cast<int>(ClampExclusive(x, bounds.min.x, bounds.max.x)),
                           static_cast<int>(ClampExclusive(y, bounds.min.y, bounds.max.y))};
  // Compares with the requested 64-bit values, so the log shows whether the request was altered.
  // For (-50, 99999) on a 1440 by 900 screen at the origin the target is (0, 899) and this is
  // true.
  const bool clamped = target.x != x || target.y != y;
  std::vector<logging::Field> fields{logging::Int("x", target.x), logging::Int("y", target.y),
                                     logging::Bool("clamped", clamped),
                                     logging::Bool("bypass_smooth", bypass_smooth)};
  for (logging::Field& field : extra) fields.push_back(std::move(field));
  if (logger_->Enabled(logging::Level::kDebug)) {
    logger_->Log(logging::Level::kDebug, "Moving mouse cursor", fields,
                 std::source_location::current());
  }
  if (Status moved = (*system)->MoveCursorToPoint(c, target, bypass_smooth); !moved) return moved;
  return (*system)->WaitForCursorIdle(c);
}

Status ActionService::MoveToCenterOf(const ctx::Context& c, geom::Rect bounds, I64 offset_x,
                                     I64 offset_y, std::vector<logging::Field> fields) {
  const geom::Point center = CenterOf(bounds);
  fields.push_back(logging::Int("offset_x", offset_x));
  fields.push_back(logging::Int("offset_y", offset_y));
  // The sum saturates because a wrapped one would change sign and clamp to the opposite edge.
  // Window bounds (100,100)-(500,400) with offsets of 5000 give (5300, 5250), which is then
  // clamped to (499, 399).
  return MoveMouseWithBounds(c, geom::SaturatingAdd(center.x, offset_x), geom::SaturatingAdd(center.y, offset_y),
                             bounds, false, std::move(fields));
}

Status ActionService::MoveMouseTo(const ctx::Context& c, I64 x, I64 y, bool bypass_smooth) {
  Result<geom::Rect> screen = ScreenBounds(c);
  if (!screen) return derrors::Fail(*derrors::WrapAccessibilityFailed(screen.error(), "get screen bounds"));
  return MoveMouseWithBounds(c, x, y, *screen, bypass_smooth, {});
}

Status ActionService::MoveMouseRelative(const ctx::Context& c, I64 dx, I64 dy, bool bypass_smooth) {
  // The relative mover animates its move, so a caller that asked to skip the
  // animation gets the plain clamped move.
  if (auto mover = std::dynamic_pointer_cast<ports::RelativeCursorMover>(system_);
      mover != nullptr && !bypass_smooth) {
    // The port takes int offsets, so larger ones are limited to the int range. An error here ends
    // the request; only a reply of false, meaning the move was declined, falls through to the
    // absolute path.
    Result<bool> taken = mover->MoveCursorBy(c, {geom::ClampToInt(dx), geom::ClampToInt(dy)});
    if (!taken) return derrors::Fail(taken.error());
    if (*taken) return {};
  }
  Result<geom::Point> at = CursorPosition(c);
  if (!at) return derrors::Fail(*derrors::WrapAccessibilityFailed(at.error(), "get cursor position"));
  // From (110, 80), an offset of (-500, 5) asks for (-390, 85), which MoveMouseTo clamps to (0,
  // 85).
  return MoveMouseTo(c, geom::SaturatingAdd(at->x, dx), geom::SaturatingAdd(at->y, dy), bypass_smooth);
}

Status ActionService::MoveMouseToCenter(const ctx::Context& c, I64 offset_x, I64 offset_y) {
  Result<geom::Rect> screen = ScreenBounds(c);
  if (!screen) return derrors::Fail(*derrors::WrapAccessibilityFailed(screen.error(), "get screen bounds"));
  return MoveToCenterOf(c, *screen, offset_x, offset_y, {});
}

Status ActionService::MoveMouseToCenterOfMonitor(const ctx::Context& c, std::string_view name,
                                                 I64 offset_x, I64 offset_y) {
  Result<ports::SystemPort*> system = RequireSystem();
  if (!system) return derrors::Fail(system.error());
  Result<std::vector<ports::Screen>> screens = (*system)->Screens(c);
  if (!screens) return derrors::Fail(*derrors::WrapAccessibilityFailed(screens.error(), "enumerate screens"));
  const std::optional<ports::Screen> screen = ports::ScreenByName(*screens, name);
  if (!screen) {
    std::string available;
    for (const std::string& each : ports::ScreenNames(*screens)) {
      // The heading is added with the first name and commas thereafter, so with no screens the
      // message ends after the requested name.
      available += available.empty() ? "; available monitors: " : ", ";
      available += each;
    }
    return derrors::Failf(derrors::kInvalidInput, "monitor not found: %s%s", name, available);
  }
  // Logs the name the system reports, which may differ in case from the requested one.
  return MoveToCenterOf(c, screen->bounds, offset_x, offset_y,
                        {logging::String("monitor", screen->name)});
}

Status ActionService::MoveMouseToCenterOfWindow(const ctx::Context& c, I64 offset_x, I64 offset_y) {
  Result<ports::FocusedWindow> window = FocusedWindowBounds(c);
  if (!window) {
    // Passed on unwrapped so the caller still sees a not-supported error rather than an
    // accessibility failure.
    if (derrors::IsNotSupported(window.error())) return derrors::Fail(window.error());
    return derrors::Fail(*derrors::WrapAccessibilityFailed(window.error(), "get focused window bounds"));
  }
  // A successful query may still report no focused window; its bounds must not be used in that
  // case.
  if (!window->found) {
    return derrors::Fail(derrors::New(derrors::kAccessibilityFailed, "no focused window found"));
  }
  return MoveToCenterOf(c, window->bounds, offset_x, offset_y, {});
}

Result<geom::Point> ActionService::CursorPositionForAction(const ctx::Context& c) {
  // Settling comes before the sync so that the position is refreshed after the animation has been
  // dealt with. Neither failure stops the read: an action gets a possibly stale target plus a
  // warning, whereas ObservedCursorPosition returns the sync error.
  SettleCursor(c);
  if (Status synced = SyncCursorCache(c); !synced) {
    logger_->Warn("Failed to sync cursor position; action target may be stale", logging::Err(synced.error()));
  }
  return CursorPosition(c);
}

Result<geom::Point> ActionService::ObservedCursorPosition(const ctx::Context& c) {
  if (Status synced = SyncCursorCache(c); !synced) return derrors::Fail(synced.error());
  return CursorPosition(c);
}

Result<geom::Point> ActionService::CursorPosition(const ctx::Context& c) {
  Result<ports::SystemPort*> system = RequireSystem();
  if (!system) return derrors::Fail(system.error());
  return (*system)->CursorPosition(c);
}

Result<ports::FocusedWindow> ActionService::FocusedWindowBounds(const ctx::Context& c) {
  Result<ports::SystemPort*> system = RequireSystem();
  if (!system) return derrors::Fail(system.error());
  return (*system)->FocusedWindowBounds(c);
}

Result<geom::Rect> ActionService::ScreenBounds(const ctx::Context& c) {
  Result<ports::SystemPort*> system = RequireSystem();
  if (!system) return derrors::Fail(system.error());
  return (*system)->ScreenBounds(c);
}

Result<std::string> ActionService::FocusedAppBundleID(const ctx::Context& c) {
  if (accessibility_ == nullptr) return derrors::Fail(NoPort("accessibility"));
  return accessibility_->FocusedAppBundleID(c);
}

Result<std::vector<Display>> ActionService::Displays(const ctx::Context& c) {
  Result<ports::SystemPort*> system = RequireSystem();
  if (!system) return derrors::Fail(system.error());
  Result<std::vector<ports::Screen>> screens = (*system)->Screens(c);
  if (!screens) return derrors::Fail(screens.error());
  std::vector<Display> out;
  out.reserve(screens->size());
  for (const ports::Screen& screen : *screens) {
    Result<double> scale = (*system)->ScreenScale(c, screen.bounds);
    // One screen's real scale failure discards the whole list; a not-supported error is tolerated
    // and gives that screen 1.0.
    if (!scale && !derrors::IsNotSupported(scale.error())) return derrors::Fail(scale.error());
    out.push_back({screen.name, screen.bounds, scale ? *scale : 1.0});
  }
  return out;
}

}  // namespace mivo::services
