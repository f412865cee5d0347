// Activation and mode changes: a parsed mode command is refused, toggled
// off, advanced through its strategy or capture-scope cycle, or handed to
// its mode object; the shared gate and frame of the targeting activations;
// and the one setter of the current mode with the "mode_enter" and
// "mode_exit" events it publishes.
#include <chrono>

#include "internal/app/modes/state.hpp"

namespace mivo::modes {

namespace {

using ModeId = domain::Mode;

// The query runs with the mode lock held, so this bounds how long a slow answer can block other
// mode changes.
constexpr std::chrono::seconds kFocusedAppTimeout{2};
constexpr std::chrono::milliseconds kCursorSyncTimeout{150};

event::Event ModeEvent(std::string_view name, std::string mode) {
  event::Event e;
  e.name = std::string(name);
  e.mode = std::move(mode);
  return e;
}

}  // namespace

// --- Dispatch -------------------------------------------------------------

void State::activateMode(modecmd::Activation activation) {
  AssertLocked();
  const ModeId mode = activation.mode;
  // Idle passes even while stopped, so a running session can still be ended.
  if (mode != ModeId::kIdle && !app_state->IsEnabled()) {
    logger->Debug("Mivo is stopped, ignoring mode activation",
                  logging::String("mode", domain::ModeString(mode)));
    activation_refusal = derrors::New(derrors::kInvalidInput, "mivo is stopped");
    return;
  }
  // Custom modes share one id, so their names are compared too: toggling a different custom mode
  // is a switch, not an exit.
  if (activation.toggle.value_or(false) && mode == currentMode() &&
      (mode != ModeId::kMode || activation.name == app_state->CustomModeName())) {
    // With a cycle of a and b, a toggle while a is active falls through and advances; while b is
    // active it exits.
    if (cycleOnLastEntry(activation)) {
      exitCurrentMode(false);
      return;
    }
  }
  if (mode == ModeId::kIdle) {
    exitCurrentMode(false);
    return;
  }
  Mode* object = modes.Find(mode);
  if (object == nullptr) {
    logger->Warn("Unknown mode", logging::String("mode", domain::ModeString(mode)));
    return;
  }
  // Every activation through here carries an on-exit list, so a re-run
  // replaces (or clears) the steps the running session had.
  if (!activation.on_exit.has_value()) activation.on_exit.emplace();
  // Must run before Activate, because it reads the entry that the running session still reports as
  // active.
  advanceCycles(activation, object);
  object->Activate(activation);
}

// Changes the activation only when its mode is already running; a first activation keeps the
// strategy and scope it came with. Modes that lack a reporter interface are left alone, and so is
// a null mode, since the cast then gives null.
void State::advanceCycles(modecmd::Activation& activation, Mode* mode) const {
  if (activation.mode != currentMode()) return;
  if (auto* reporter = dynamic_cast<StrategyReporter*>(mode);
      reporter != nullptr && !activation.strategy_cycle.empty()) {
    activation.strategy = modecmd::NextInCycle(activation.strategy_cycle, reporter->ActiveStrategy());
  }
  if (auto* reporter = dynamic_cast<CaptureScopeReporter*>(mode);
      reporter != nullptr && !activation.capture_scope_cycle.empty()) {
    activation.capture_scope =
        modecmd::NextInCycle(activation.capture_scope_cycle, reporter->ActiveCaptureScope());
  }
}

// Decides whether a toggle ends the session. Without a cycle the answer is true, so a plain toggle
// exits on its second use. When both cycles apply, the strategy cycle alone decides.
bool State::cycleOnLastEntry(const modecmd::Activation& activation) const {
  Mode* mode = modes.Find(activation.mode);
  if (auto* reporter = dynamic_cast<StrategyReporter*>(mode);
      reporter != nullptr && !activation.strategy_cycle.empty()) {
    return reporter->ActiveStrategy() == activation.strategy_cycle.back();
  }
  if (auto* reporter = dynamic_cast<CaptureScopeReporter*>(mode);
      reporter != nullptr && !activation.capture_scope_cycle.empty()) {
    return reporter->ActiveCaptureScope() == activation.capture_scope_cycle.back();
  }
  return true;
}

// Modes without a switch of their own count as on, as does everything while there is no config.
bool State::modeSwitchedOn(ModeId mode) const {
  if (config == nullptr) return true;
  switch (mode) {
    case ModeId::kHints: return config->hints.enabled;
    case ModeId::kGrid: return config->grid.enabled;
    case ModeId::kRecursiveGrid: return config->recursive_grid.enabled;
    case ModeId::kBisect: return config->bisect.enabled;
    case ModeId::kVim: return config->vim.enabled;
    case ModeId::kMonitorSelect: return config->monitor_select.enabled;
    default: return true;
  }
}

// --- The shared gate --------------------------------------------------------

bool State::activateModeBase(std::string_view mode_name, bool enabled, std::string_view bundle_id) {
  AssertLocked();
  // A refusal is kept in activation_refusal as well as logged, so the reason outlives the plain
  // false returned here. Preparation starts only after all checks pass, so a refused activation
  // does not reset scroll state.
  if (auto refusal = validateModeActivation(bundle_id, mode_name, enabled)) {
    logger->Debug("Mode activation refused", logging::String("mode", mode_name), logging::Err(refusal));
    activation_refusal = std::move(refusal);
    return false;
  }
  prepareForModeActivation();
  return true;
}

// Returns nothing when the mode may start, otherwise the first reason against it. Secure input is
// checked first and also notifies the user; the focused application is queried last, after the
// cheaper checks.
derrors::MaybeError State::validateModeActivation(std::string_view bundle_id, std::string_view mode_name,
                                                  bool enabled) {
  if (system != nullptr && system->IsSecureInputEnabled()) {
    system->ShowSecureInputNotification();
    return derrors::New(derrors::kSecureInputEnabled,
                        "secure input is enabled - a password field may be focused");
  }
  if (!app_state->IsEnabled()) return derrors::New(derrors::kInvalidInput, "mivo is disabled");
  if (!enabled) return derrors::Newf(derrors::kInvalidInput, "mode %s is disabled", mode_name);
  std::string app(bundle_id);
  if (app.empty() && action_service != nullptr) {
    auto [c, cancel] = ctx::WithTimeout(ctx, kFocusedAppTimeout);
    auto focused = action_service->FocusedAppBundleID(c);
    cancel();
    if (focused.has_value()) {
      app = std::move(*focused);
    } else {
      // A failed query does not refuse the activation by itself; the exclusion check goes on with
      // the empty id.
      logger->Warn("Failed to check if app is excluded", logging::Err(focused.error()));
    }
  }
  if (config != nullptr && config::IsAppExcluded(*config, app)) {
    return derrors::New(derrors::kInvalidInput, "focused app is excluded");
  }
  return std::nullopt;
}

void State::prepareForModeActivation() {
  if (scroll != nullptr && scroll->context.IsActive()) {
    scroll->context.Reset();
    cursor_state->Reset();
  }
  syncCursorPosition();
}

void State::syncCursorPosition() {
  // Synchronizing is optional: a missing system port or one without this interface is skipped, and
  // a failure below is logged without stopping the activation.
  auto* synchronizer = dynamic_cast<ports::CursorSynchronizer*>(system.get());
  if (synchronizer == nullptr) return;
  auto [c, cancel] = ctx::WithTimeout(ctx, kCursorSyncTimeout);
  auto status = synchronizer->SyncCursorPosition(c);
  cancel();
  if (!status) {
    logger->Warn("Failed to sync cursor position; monitor selection may be stale",
                 logging::Err(status.error()));
  }
}

void State::activateTargetingMode(const TargetingActivation& activation) {
  AssertLocked();
  const ModeId mode = activation.mode;
  // Taken before anything can change the mode, since all later branches depend on whether this
  // session was already running.
  const bool rerun = currentMode() == mode;
  if (!activateModeBase(domain::ModeString(mode), activation.enabled)) {
    // A refused re-run ends the session it meant to renew, while a refused first activation leaves
    // the current mode in place.
    if (rerun) exitCurrentMode(false);
    return;
  }
  // Declared at function scope so that the value from exitModeForTransition lives until the
  // function returns, past enterMode.
  TransitionFinish finish;
  if (rerun) {
    stopIndicatorPolling();
  } else {
    finish = exitModeForTransition();
  }
  derrors::Status shown = activation.show ? activation.show(rerun) : derrors::Status{};
  if (!shown) {
    // Keeps a reason that show already recorded rather than overwriting it with the returned
    // error.
    if (!activation_refusal.has_value()) activation_refusal = shown.error();
    if (rerun) {
      exitCurrentMode(false);
    } else {
      // The new mode was not entered yet, so there is no session to exit; what may have been drawn
      // is cleared instead.
      hints_frame_on_screen = false;
      clearOverlayFrameForRedraw();
    }
    return;
  }
  // Entered only after show succeeded. A re-run skips this, so it does not go through setAppMode
  // here and publishes no mode change from it.
  if (!rerun) enterMode(mode);
  if (activation.announce) activation.announce(rerun);
  startIndicatorPolling(mode);
}

std::vector<logging::Field> State::activationLogFields(std::string_view action, std::string_view scope,
                                                       const modecmd::Activation& activation) const {
  std::vector<logging::Field> fields{logging::String("action", action), logging::String("scope", scope)};
  if (activation.action.has_value()) {
    fields.push_back(logging::String("pending_action", *activation.action));
    fields.push_back(logging::Bool("repeat", activation.repeat.value_or(false)));
  }
  return fields;
}

// --- Setting the mode ---------------------------------------------------------

void State::setAppMode(ModeId mode) {
  AssertLocked();
  const state::ModeExitReason reason = app_state->PendingModeExitReason();
  // Goes up on every call, even for the same mode, so a number noted earlier no longer matches.
  ++mode_session;
  app_state->SetMode(mode);
  if (mode != ModeId::kIdle) {
    hint_selected = false;
    selected_hint_text.clear();
  }
  // While a switch is pending, the idle step in between is silent. Going from hints through idle
  // to grid publishes nothing at idle, then the exit of hints and the entry of grid together.
  if (!switch_pending) {
    publishModeChange(reason);
  } else if (mode != ModeId::kIdle) {
    publishSwitch(state::ModeExitReason::kSwitched);
  }
  clearStickyModifiers();
  cancelPendingModifierToggle();
  settleKeymaps();
  syncModifierPassthrough(mode);
  syncStickyModifierToggle(mode);
}

// The mode and its keymaps are settled before the tap is enabled, so a captured key meets the new
// mode.
void State::enterMode(ModeId mode) {
  setAppMode(mode);
  enableEventTap();
}

void State::publishModeChange(state::ModeExitReason reason) {
  // Emptied before the early return, so an action left from this change cannot be attached to a
  // later exit.
  const std::string action = std::exchange(exit_action, {});
  std::string name = app_state->ModeName();
  if (name == published_mode) return;
  if (published_mode != "idle") {
    event::Event e = ModeEvent(event::kModeExit, published_mode);
    e.reason = std::string(state::ExitReasonText(reason));
    if (e.reason == event::kReasonCompleted) e.action = action;
    event::Publish(events, std::move(e));
  }
  if (name != "idle") event::Publish(events, ModeEvent(event::kModeEnter, name));
  published_mode = std::move(name);
}

// Unlike publishModeChange it does not compare names, so a switch from a mode to itself still
// publishes an exit and an entry.
void State::publishSwitch(state::ModeExitReason reason) {
  switch_pending = false;
  exit_action.clear();
  if (published_mode != "idle") {
    event::Event e = ModeEvent(event::kModeExit, published_mode);
    e.reason = std::string(state::ExitReasonText(reason));
    event::Publish(events, std::move(e));
  }
  std::string name = app_state->ModeName();
  if (name != "idle") event::Publish(events, ModeEvent(event::kModeEnter, name));
  published_mode = std::move(name);
}

}  // namespace mivo::modes
