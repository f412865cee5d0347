// Hints mode activation: a parsed hints command becomes a running session.
// The elements are collected and labelled by the hint service, kept to the
// active screen, handed to the hint manager (which narrows them as keys
// arrive) and drawn. A re-activation (any activation while hints mode is
// current: a new command, --repeat after a selection, a refresh) keeps the
// session and replaces its hints in place; when it fails it leaves the mode.
//
// Everything here runs with `mu` held, the scan included (at most 5 s), so
// keys and commands wait for it. The screen-recording permission dialog runs
// on a task of its own; its answer comes back under `mu` and is dropped when
// the mode session moved on meanwhile.
#include "internal/app/modes/hints.hpp"

#include "internal/app/modes/handler.hpp"

#include <chrono>

#include "internal/config/appconfig.hpp"
#include "internal/config/selectwith.hpp"
#include "internal/domain/hint/collection.hpp"

namespace mivo::modes {

namespace {

// The lookup of the focused app runs with the main lock held, so it gets a short limit. When it
// fails, activation goes on with an empty bundle id.
constexpr std::chrono::seconds kFocusedAppDeadline{1};
constexpr std::chrono::seconds kScanDeadline{5};
// The action hints mode performs without one: the pointer only moves.
constexpr std::string_view kDefaultHintAction = "move_mouse";

// Used for the log only: corners (0, 0) and (1440, 900) give "(0, 0)-(1440, 900)".
std::string RectText(geom::Rect r) {
  return "(" + std::to_string(r.min.x) + ", " + std::to_string(r.min.y) + ")-(" + std::to_string(r.max.x) +
         ", " + std::to_string(r.max.y) + ")";
}

}  // namespace

// --- Flags and the session as an activation ---------------------------------

services::HintRequest SessionHintRequest(const components::hints::Context& context, std::string bundle_id) {
  // Passes on the session's own overrides, not values merged from the configuration. An empty
  // strategy, scope or label direction means that the session has no override for it.
  return services::HintRequest{
      .roles = context.FilterRoles(),
      .text_terms = context.FilterTextContains(),
      .bundle_id = std::move(bundle_id),
      .strategy = context.StrategyOverride(),
      .capture_scope = context.CaptureScopeOverride(),
      .label_direction = context.LabelDirectionOverride(),
      .split_word = context.SplitWord(),
  };
}

// Writes a command's flags into the session's context. A re-activation changes only what the
// command names; a fresh activation sets every field below, so nothing from an earlier session
// shows through.
void State::applyHintFlags(components::hints::Context& context, bool rerun, const modecmd::Activation& a) {
  // Targets are replaced in both cases: a re-activation without targets goes back to scanning.
  // hintSessionActivation copies the current targets for that reason, so a session resumed from
  // its own snapshot keeps them.
  context.SetTargets(a.targets);
  // An absent flag keeps its value. With strategy "axtree" in the session, a command that gives
  // only search=true turns the search on and leaves "axtree" in place. Repeat is not touched here
  // either, so a repeating session goes on repeating.
  if (rerun) {
    if (a.action) context.SetPendingAction(a.action);
    if (a.modifier) context.SetPendingModifier(a.modifier);
    if (a.on_exit) context.SetOnExit(*a.on_exit);
    if (a.cursor_follow_selection) context.SetCursorFollowSelection(*a.cursor_follow_selection);
    if (a.filter_roles) context.SetFilterRoles(*a.filter_roles);
    if (a.filter_text_contains) context.SetFilterTextContains(*a.filter_text_contains);
    if (a.search) context.SetStartWithSearch(*a.search);
    if (a.hide_on_empty_search) context.SetHideOnEmptySearch(*a.hide_on_empty_search);
    if (a.confirm_on_label) context.SetConfirmOnLabel(*a.confirm_on_label);
    if (a.exit_on_unmatched) context.SetExitOnUnmatched(*a.exit_on_unmatched);
    if (a.strategy) context.SetStrategyOverride(*a.strategy);
    if (a.capture_scope) context.SetCaptureScopeOverride(*a.capture_scope);
    if (a.label_direction) context.SetLabelDirectionOverride(*a.label_direction);
    if (a.split_word) context.SetSplitWord(*a.split_word);
    return;
  }
  // From here absent flags fall back to defaults: empty lists and strings, false for the switches,
  // and true for cursor following.
  context.SetPendingAction(a.action);
  context.SetPendingModifier(a.modifier);
  context.SetOnExit(a.on_exit.value_or(std::vector<std::string>{}));
  // Cleared even when the command asks for repeat; activateHintModeWithAction turns it on after
  // the activation has run.
  context.SetRepeat(false);
  context.SetCursorFollowSelection(a.cursor_follow_selection.value_or(true));
  context.SetFilterRoles(a.filter_roles.value_or(std::vector<std::string>{}));
  context.SetFilterTextContains(a.filter_text_contains.value_or(std::vector<std::string>{}));
  context.SetStartWithSearch(a.search.value_or(false));
  context.SetHideOnEmptySearch(a.hide_on_empty_search.value_or(false));
  context.SetConfirmOnLabel(a.confirm_on_label.value_or(false));
  context.SetExitOnUnmatched(a.exit_on_unmatched.value_or(false));
  context.SetStrategyOverride(a.strategy.value_or(""));
  context.SetCaptureScopeOverride(a.capture_scope.value_or(""));
  context.SetLabelDirectionOverride(a.label_direction.value_or(""));
  context.SetSplitWord(a.split_word.value_or(false));
}

// Turns the running session back into a command that can be passed to activateHintModeInternal.
// Fields left unset, such as the action and the on-exit steps, keep their context values when the
// snapshot is applied while hints mode is current. reactivateHintSession sets the action, modifier
// and repeat again for a repeating session.
modecmd::Activation State::hintSessionActivation() const {
  modecmd::Activation a;
  a.mode = domain::Mode::kHints;
  const components::hints::Context& context = hints->context;
  a.cursor_follow_selection = context.CursorFollowSelection();
  // The activation opens the search box from this field, so a session that started with the search
  // gets it again after a selection.
  a.search = context.StartWithSearch();
  a.confirm_on_label = context.ConfirmOnLabel();
  a.exit_on_unmatched = context.ExitOnUnmatched();
  a.split_word = context.SplitWord();
  a.strategy = context.StrategyOverride();
  a.capture_scope = context.CaptureScopeOverride();
  a.label_direction = context.LabelDirectionOverride();
  a.filter_roles = context.FilterRoles();
  a.filter_text_contains = context.FilterTextContains();
  a.targets = context.Targets();
  return a;
}

// True only for a strategy that captures the screen, and only while the permission is missing.
// Without a system port the answer is false, so callers that get true may use the port.
bool State::needsScreenCapturePermission(std::string_view strategy) {
  if (!services::IsCaptureStrategy(strategy) || system == nullptr) return false;
  return !system->CheckScreenCapturePermission(ctx);
}

// --- Activation -------------------------------------------------------------

void State::activateHintModeWithAction(const modecmd::Activation& activation) {
  // The order matters: a fresh activation resets repeat to false in applyHintFlags, so setting it
  // before this call would lose it.
  activateHintModeInternal(activation);
  if (activation.repeat.value_or(false) && hints != nullptr) hints->context.SetRepeat(true);
}

// Runs one activation from start to finish. The order is: leave or keep the current mode, fix the
// screen, store the flags, scan, filter to the screen, enter the mode, then hand over the hints.
// The mode is entered only once there are hints to show, so a fresh activation whose scan fails
// never enters hints mode.
void State::activateHintModeInternal(const modecmd::Activation& activation) {
  AssertLocked();
  // Read before anything below can change the mode; the later branches all depend on this first
  // answer.
  const bool rerun = currentMode() == domain::Mode::kHints;
  components::hints::Context& context = hints->context;
  if (rerun) {
    cycle_hint_index = -1;
    // An open search belongs to the old set of hints, which is about to be replaced, so it is
    // closed first.
    if (context.SearchActive()) cancelHintSearch();
  }
  const bool enabled = config == nullptr || config->hints.enabled;
  // A refusal on a fresh activation returns before the transition, so the mode that was current
  // stays. On a re-activation the running session is ended instead.
  if (!activateModeBase("hints", enabled)) {
    if (rerun) exitCurrentMode(false);
    return;
  }
  // Declared outside the branch so that the object returned by the transition lives until this
  // function returns, on the early returns too.
  TransitionFinish finish;
  if (rerun) {
    stopIndicatorPolling();
  } else {
    finish = exitModeForTransition();
  }

  // Emptied first so that a failed lookup cannot leave the bounds of an earlier session in use.
  screen_bounds = {};
  if (system != nullptr) {
    auto bounds = system->ScreenBounds(ctx);
    if (bounds.has_value()) {
      screen_bounds = *bounds;
    } else if (!derrors::IsNotSupported(bounds.error())) {
      logger->Warn("Failed to get screen bounds for hints", logging::Err(bounds.error()));
    }
  }
  if (overlay != nullptr) overlay->SetActiveScreen(screen_bounds);
  // A fresh session starts from a cleared overlay. A re-activation leaves its old hints up during
  // the scan, unless the capture check further down clears them.
  if (!rerun) {
    hints_frame_on_screen = false;
    clearOverlayFrameForRedraw();
  }
  // Must come before the strategy is chosen and the request is built, since both read the context
  // and not the command.
  applyHintFlags(context, rerun, activation);

  std::string bundle_id;
  if (action_service != nullptr) {
    auto [c, cancel] = ctx::WithTimeout(ctx, kFocusedAppDeadline);
    auto focused = action_service->FocusedAppBundleID(c);
    cancel();
    if (focused.has_value()) {
      bundle_id = std::move(*focused);
    } else {
      logger->Debug("Failed to get focused app bundle ID for hint generation", logging::Err(focused.error()));
    }
  }

  // Every return after this point has to call cancel_scan, either directly or through abandon.
  auto [scan, cancel_scan] = ctx::WithTimeout(ctx, kScanDeadline);
  const clock::TimePoint start = clock->Now();
  auto elapsed = [&] { return logging::Duration("elapsed", clock->Now() - start); };
  const config::HintsConfig merged =
      config != nullptr ? config::MergedForApp(config->hints, bundle_id) : config::HintsConfig{};
  // The session's override wins over the configuration merged for the focused app. A fresh command
  // without a strategy stores "", so the configured one is used.
  const std::string strategy =
      !context.StrategyOverride().empty() ? context.StrategyOverride() : merged.strategy;
  const bool with_targets = context.TargetsSupplied();

  // Supplied targets need no capture and so no permission. Otherwise this activation stops here,
  // and the task started below runs it again from the beginning once consent is given.
  if (!with_targets && needsScreenCapturePermission(strategy)) {
    requestScreenCapturePermissionAndResume(activation);
    cancel_scan();
    return;
  }
  // Records the strategy and scope actually in effect, which ActiveStrategy and ActiveCaptureScope
  // report; the overrides alone may be empty.
  context.SetActiveScan(strategy, !context.CaptureScopeOverride().empty() ? context.CaptureScopeOverride()
                                                                          : merged.capture_scope);
  // A re-activation still has its old labels on the screen. Where a capture would include the
  // program's own windows, they are removed first so that the scan does not read them as content.
  // A fresh activation has already cleared the overlay.
  if (rerun && !with_targets && services::IsCaptureStrategy(strategy) && hint_service->CaptureShowsOwnWindows()) {
    clearOverlayFrameForRedraw();
  }

  // Both sources give the same result type, so the filtering and error handling below are shared.
  // Supplied targets carry no timeout and no scan failure, hence the two empty fields.
  Result<services::HintScan> generated = [&]() -> Result<services::HintScan> {
    if (!with_targets) return hint_service->GenerateHints(scan, SessionHintRequest(context, bundle_id));
    auto labelled = hint_service->LabelTargets(scan, *context.Targets(), bundle_id, context.LabelDirectionOverride());
    if (!labelled.has_value()) return derrors::Fail(labelled.error());
    return services::HintScan{std::move(*labelled), std::nullopt, std::nullopt};
  }();
  // For failures before the mode is entered. The error is kept in activation_failure, and only a
  // re-activation has a hints session to leave; a fresh one has already left the previous mode.
  auto abandon = [&](derrors::Error failure) {
    activation_failure = std::move(failure);
    if (rerun) exitCurrentMode(false);
    cancel_scan();
  };
  if (!generated.has_value()) {
    logger->Error("Failed to show hints", logging::Err(generated.error()),
                  logging::String("action", kDefaultHintAction));
    abandon(generated.error());
    return;
  }
  logger->Debug("Hints generated", logging::Int("total_hints", static_cast<std::int64_t>(generated->hints.size())),
                elapsed());
  std::vector<hint::HintPtr> kept = FilterHintsForScreen(generated->hints, screen_bounds);
  logger->Debug("Filtered hints by screen",
                logging::Int("total_hints", static_cast<std::int64_t>(generated->hints.size())),
                logging::Int("filtered_hints", static_cast<std::int64_t>(kept.size())),
                logging::String("screen_bounds", RectText(screen_bounds)));
  // Reached both when the scan found nothing and when everything it found lies off the active
  // screen.
  if (kept.empty()) {
    logger->Warn("No hints generated for action", logging::String("action", kDefaultHintAction));
    // A scan that ran out of time or failed says so: the screen may hold
    // targets.
    std::string refusal = "no hints found on the active screen";
    // A limit of 5000 gives "no hints found on the active screen: the scan ran out of its 5000 ms
    // time limit (request_timeout_ms) before it finished". A timeout takes precedence over a
    // failure when both are set.
    if (generated->timed_out_ms) {
      refusal += ": the scan ran out of its " + std::to_string(*generated->timed_out_ms) +
                 " ms time limit (request_timeout_ms) before it finished";
    } else if (generated->failed) {
      refusal += ": the scan failed: " + derrors::Message(generated->failed);
    }
    abandon(derrors::New(derrors::kActionFailed, std::move(refusal)));
    return;
  }
  // Taken before the vector is moved into the collection, because the log line at the end still
  // needs it.
  const std::int64_t hint_count = static_cast<std::int64_t>(kept.size());
  hint::CollectionPtr collection = hint::NewCollection(std::move(kept));

  // The manager is made once and reused by later activations while the context holds it. Its
  // callback is drawHints, which is how a narrowed set of hints reaches the overlay.
  if (context.Manager() == nullptr) {
    auto manager = std::make_shared<hint::Manager>(logger, &mu.Owned());
    manager->SetUpdateCallback([this](const std::vector<hint::HintPtr>& shown) { drawHints(shown); });
    context.SetManager(std::move(manager));
  }
  // A re-activation stays in the same session, so it does not enter the mode again and only brings
  // the modifier passthrough up to date.
  if (rerun) {
    syncModifierPassthrough(domain::Mode::kHints);
  } else {
    enterMode(domain::Mode::kHints);
  }
  // The router gets a plain pointer to the manager, which the context's shared pointer keeps
  // alive. Replacing the manager means replacing the router too.
  context.SetRouter(std::make_shared<hint::Router>(context.Manager().get(), logger));
  // Reset before SetHints so that the first draw of the new set shows a new frame instead of
  // updating the old one.
  hints_frame_on_screen = false;
  // The mode has been entered by now, so a failure leaves it on a fresh activation as well, unlike
  // in abandon.
  if (auto status = context.SetHints(collection); !status) {
    logger->Error("Failed to set hints in manager", logging::Err(status.error()));
    activation_failure = status.error();
    exitCurrentMode(false);
    cancel_scan();
    return;
  }
  const std::vector<logging::Field> fields{elapsed(), logging::Int("hint_count", hint_count),
                                           logging::String("strategy", strategy)};
  if (activation.action.has_value()) {
    logger->Info("Hints mode activated", fields[0], fields[1], fields[2],
                 logging::String("action", *activation.action));
  } else {
    logger->Info("Hints mode activated", fields[0], fields[1], fields[2]);
  }
  // startHintSearch refuses unless hints mode is current and the source hints are set, so it can
  // only run here. If it fails, the session goes on with plain label typing.
  if (activation.search.value_or(false)) {
    if (auto status = startHintSearch(false); !status) {
      logger->Error("Failed to start hint search on activation", logging::Err(status.error()));
    }
  }
  startIndicatorPolling(domain::Mode::kHints);
  cancel_scan();
}

void State::requestScreenCapturePermissionAndResume(const modecmd::Activation& activation) {
  // Taken while the lock is still held, so that the answer can be matched to the session that
  // asked for it.
  const std::uint64_t session = mode_session;
  // The dialog can stay open for long, so the request runs without the main lock; only the
  // handling of the answer takes it. The activation is captured by copy because the caller's
  // object may be gone by then.
  auto started = go([this, activation, session] {
    const ports::ScreenCaptureConsent consent = system->RequestScreenCapturePermission(ctx);
    resumeHintActivationAfterPermission(consent, session, activation);
  });
  if (!started) activation_failure = started.error();
}

void State::resumeHintActivationAfterPermission(ports::ScreenCaptureConsent consent, std::uint64_t session,
                                                const modecmd::Activation& activation) {
  std::scoped_lock lock(mu);
  // Checked under the lock and before the answer is looked at, so that a late refusal cannot throw
  // the user out of a mode entered in the meantime.
  if (ctx.Done() || mode_session != session) {
    logger->Debug("Dropping screen-capture consent: state changed while the permission dialog was open");
    return;
  }
  switch (consent) {
    case ports::ScreenCaptureConsent::kGranted:
      // Activating while the check still fails would ask for the permission again, and could go
      // round in a loop of dialogs.
      if (system != nullptr && !system->CheckScreenCapturePermission(ctx)) {
        logger->Warn("Screen-capture consent granted but the permission check still fails; not retrying");
        return;
      }
      activateHintModeInternal(activation);
      return;
    case ports::ScreenCaptureConsent::kNotGranted:
      logger->Warn("Screen capture was not permitted, leaving hints mode");
      exitCurrentMode(false);
      return;
    case ports::ScreenCaptureConsent::kQuit:
      if (shutdown) shutdown();
      return;
  }
}

// --- The probe --------------------------------------------------------------

// Only fixed fields of the state are read here, and the services guard
// themselves, so the main lock is not needed.
Result<services::HintScan> Handler::ProbeHints(const ctx::Context& c, services::HintRequest request) {
  State& s = *state_;
  // A bundle id given by the caller is used as it is; the focused app is only a fallback, and
  // failing to find it does not end the probe.
  if (request.bundle_id.empty()) {
    auto focused = s.action_service->FocusedAppBundleID(c);
    if (focused.has_value()) {
      request.bundle_id = std::move(*focused);
    } else {
      s.logger->Debug("Failed to get the focused app for the hints probe", logging::Err(focused.error()));
    }
  }
  // Unlike in an activation, missing screen bounds are an error here, since the result must be
  // limited to that screen.
  auto screen = s.action_service->ScreenBounds(c);
  if (!screen.has_value()) return derrors::Fail(screen.error());
  auto probed = s.hint_service->ProbeHints(c, request);
  if (!probed.has_value()) return derrors::Fail(probed.error());
  probed->hints = FilterHintsForScreen(probed->hints, *screen);
  return probed;
}

// --- Drawing ----------------------------------------------------------------

void State::drawHints(const std::vector<hint::HintPtr>& shown) {
  if (overlay == nullptr) return;
  // Built in place: thousands of hints are copied once, not twice.
  const ports::Frame frame{std::in_place_type<ports::HintsFrame>, screen_bounds, shown};
  // The first draw of a set shows the frame and later ones redraw it. Activation and monitor moves
  // reset the flag to force a new show.
  if (hints_frame_on_screen) {
    redrawFrame(frame, "update hints overlay");
    return;
  }
  (void)showFrameResult(frame, "show hints overlay");
  hints_frame_on_screen = true;
}

// --- The mode object --------------------------------------------------------

void HintsMode::Activate(const modecmd::Activation& activation) { state_.activateHintModeWithAction(activation); }

void HintsMode::Exit() { state_.cleanupHintsMode(); }

// The empty name means that no select_with entry is looked up, so a matched label runs the
// session's own action.
void HintsMode::HandleKey(const std::string& key) { state_.handleHintsLabelKey(key, {}); }

// A monitor move re-activates the session on the new active screen.
void HintsMode::RefreshForMonitorMove(const ctx::Context& c, geom::Rect screen) {
  State& s = state_;
  if (s.hint_service == nullptr) {
    s.logger->Warn("Hint service unavailable after monitor move; exiting hints mode");
    s.exitCurrentMode(false);
    return;
  }
  components::hints::Context& context = s.hints->context;
  // Supplied targets came with the command and cannot be found again by a scan of the new screen,
  // so the session ends.
  if (context.TargetsSupplied()) {
    s.logger->Debug("Monitor moved under supplied hint targets; exiting hints mode");
    s.exitCurrentMode(false);
    return;
  }
  // The session scans the whole screen from now on: the focused window it
  // may have been scoped to stayed on the other display.
  context.SetCaptureScopeOverride(std::string(services::kCaptureScopeScreen));
  // The override steers the scan, while this updates the scope that ActiveCaptureScope reports.
  // The strategy stays the same.
  context.SetActiveScan(context.ActiveStrategy(), std::string(services::kCaptureScopeScreen));
  auto [scan, cancel] = ctx::WithTimeout(c, std::chrono::seconds(5));
  auto generated = s.hint_service->GenerateHints(scan, SessionHintRequest(context, {}));
  cancel();
  if (!generated.has_value()) {
    s.logger->Warn("Failed to refresh hints after monitor move", logging::Err(generated.error()));
    s.exitCurrentMode(false);
    return;
  }
  if (generated->hints.empty()) {
    s.logger->Warn("No hints generated on target monitor; exiting hints mode");
    s.exitCurrentMode(false);
    return;
  }
  // Set before SetHints, because drawHints puts these bounds into the frame it draws.
  s.screen_bounds = screen;
  if (s.overlay != nullptr) s.overlay->SetActiveScreen(screen);
  std::vector<hint::HintPtr> kept = FilterHintsForScreen(generated->hints, screen);
  if (kept.empty()) {
    s.logger->Warn("All hints filtered out on target monitor; exiting hints mode");
    s.exitCurrentMode(false);
    return;
  }
  // Makes the next draw show a new frame on the new screen rather than update the one from the old
  // screen.
  s.hints_frame_on_screen = false;
  if (auto status = context.SetHints(hint::NewCollection(std::move(kept))); !status) {
    s.logger->Warn("Failed to set hints after monitor move", logging::Err(status.error()));
    s.exitCurrentMode(false);
  }
}

void HintsMode::Backspace() {
  const auto& manager = state_.hints->context.Manager();
  if (manager != nullptr) {
    if (auto status = manager->HandleBackspace(); !status) {
      state_.logger->Error("Hint backspace failed", logging::Err(status.error()));
    }
  }
  // The set of visible hints may have changed, so cycling starts over instead of going on from an
  // old position.
  state_.cycle_hint_index = -1;
}

// Draws the hints already visible once more, without a scan, so typed input and the session are
// kept. Returns false when there are none to draw.
bool HintsMode::RefreshForThemeChange() {
  const auto& visible = state_.hints->context.Hints();
  if (visible == nullptr) return false;
  state_.redrawFrame(ports::HintsFrame{state_.screen_bounds, visible->All()}, "refresh hints after theme change");
  // The search box is drawn by a separate call, so it needs its own redraw while it is open.
  if (state_.hints->context.SearchActive()) state_.drawHintSearchInput();
  return true;
}

// False means only that hints are switched off or there is no configuration. A refresh that ended
// the mode still returns true, as the screen change has been dealt with.
bool HintsMode::RefreshForScreenChange(const ctx::Context& c) {
  if (state_.config == nullptr || !state_.config->hints.enabled) return false;
  if (state_.refreshHintsForScreenChange(c)) {
    state_.logger->Debug("Hint overlay resized and regenerated for new screen bounds");
  } else {
    state_.logger->Debug("Hints left the mode during the screen-change refresh");
  }
  return true;
}

CursorFollow HintsMode::ApplyCursorFollowSelection(std::optional<bool> value) {
  return {state_.applyCursorFollow(state_.hints->context, value), true};
}

CursorFollow HintsMode::CursorFollowSelection() { return {state_.hints->context.CursorFollowSelection(), true}; }

// Returns a copy, so the caller's list does not change when the context is reset.
std::vector<std::string> HintsMode::ExitSteps() { return state_.hints->context.OnExit(); }

// Overrides can come from two places: hotkeys in a per-app entry, or per-app select_with entries.
// One non-empty hotkey table is enough to answer true without looking further.
bool HintsMode::HasAppHotkeyOverrides() {
  if (state_.config == nullptr) return false;
  const config::HintsConfig& section = state_.config->hints;
  for (const config::AppConfig& entry : section.app_configs) {
    if (!entry.hotkeys.empty()) return true;
  }
  return config::HasAppSelectWithOverrides(section);
}

std::string HintsMode::ActiveStrategy() { return state_.hints->context.ActiveStrategy(); }

std::string HintsMode::ActiveCaptureScope() { return state_.hints->context.ActiveCaptureScope(); }

}  // namespace mivo::modes
