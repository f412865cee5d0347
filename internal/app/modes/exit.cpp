// Leaving a mode: the one exit path, in a fixed order (the mode's own
// clean-up, then indicators, held keys and buttons, the overlay, sticky
// modifiers, the keyboard capture, the published mode), the exit for a
// switch to another mode with its finishing step, and the exits of hints
// and grid mode.
#include "internal/app/modes/state.hpp"

namespace mivo::modes {

using ModeId = domain::Mode;

TransitionFinish& TransitionFinish::operator=(TransitionFinish&& other) noexcept {
  if (this != &other) {
    Run();
    state_ = std::exchange(other.state_, nullptr);
  }
  return *this;
}

void TransitionFinish::Run() {
  if (State* state = std::exchange(state_, nullptr)) state->releaseKeyboardIfNoModeEntered();
}

void State::exitCurrentMode(bool keep_tap) {
  AssertLocked();
  if (currentMode() == ModeId::kIdle) return;
  const std::string name = currModeString();
  if (keep_tap) app_state->SetModeExitReason(state::ModeExitReason::kSwitched);
  performModeSpecificCleanup();
  performCommonCleanup(keep_tap);
  cursor_state->Reset();
  if (scroll != nullptr) scroll->context.Reset();
  // The virtual pointer stands in for a hidden system cursor in idle too.
  if (system_cursor_hidden) startIndicatorPolling(ModeId::kIdle);
  logger->Info("Mode exited", logging::String("mode", name));
}

TransitionFinish State::exitModeForTransition() {
  AssertLocked();
  switch_pending = currentMode() != ModeId::kIdle;
  exitCurrentMode(true);
  return TransitionFinish(this);
}

void State::releaseKeyboardIfNoModeEntered() {
  AssertLocked();
  if (switch_pending) publishSwitch(state::ModeExitReason::kActionFailed);
  if (eventTapEnabled() && currentMode() == ModeId::kIdle) {
    logger->Debug("Mode transition abandoned; releasing the keyboard it kept");
    disableEventTap();
  }
}

void State::performModeSpecificCleanup() {
  if (Mode* mode = currentModeObject()) mode->Exit();
}

void State::performCommonCleanup(bool keep_tap) {
  stopIndicatorPolling();
  stopHeldRepeat();
  motion.ReleaseAll();
  hints_frame_on_screen = false;
  clearOverlayFrameForRedraw();
  forgetPendingKeys();
  if (!keep_tap) disableEventTap();
  releaseHeldButtons();
  setAppMode(ModeId::kIdle);
  startDeferredHotkeyRefresh();
}

void State::forgetPendingKeys() {
  if (refresh_hints_timer != nullptr) {
    refresh_hints_timer->Stop();
    refresh_hints_timer.reset();
  }
  hotkey_last_key.clear();
  hotkey_last_key_time = {};
  clearStickyModifiers();
}

void State::stopHeldRepeat() {
  if (held_repeating_cancel) held_repeating_cancel();
  held_repeating_cancel = nullptr;
  held_repeating_key.clear();
}

void State::releaseHeldButtons() {
  if (action_service == nullptr) return;
  if (auto status = action_service->ReleaseHeldButtons(ctx); !status) {
    logger->Debug("Failed to release held mouse buttons", logging::Err(status.error()));
  }
}

void State::startDeferredHotkeyRefresh() {
  if (!app_state->HotkeyRefreshPending()) return;
  app_state->SetHotkeyRefreshPending(false);
  // Still due when it could not start: the next mode exit tries again.
  if (refresh_hotkeys && !go(refresh_hotkeys)) app_state->SetHotkeyRefreshPending(true);
}

void State::cleanupHintsMode() {
  if (hints != nullptr) {
    if (auto status = hints->context.Reset(); !status) {
      logger->Error("Failed to reset hints context", logging::Err(status.error()));
    }
  }
  cycle_hint_index = -1;
  stopIndicatorPolling();
}

void State::cleanupGridMode() {
  if (grid != nullptr) {
    grid->context.SetPendingAction(std::nullopt);
    grid->context.SetOnExit({});
    grid->context.SetRepeat(false);
    if (grid->manager != nullptr) grid->manager->ResetSilent();
  }
  stopIndicatorPolling();
}

// --- Capture scope ------------------------------------------------------------

std::string State::focusedAppForCaptureScope(std::string_view mode_name) {
  if (action_service == nullptr) return {};
  auto [c, cancel] = ctx::WithTimeout(ctx, std::chrono::seconds(1));
  auto focused = action_service->FocusedAppBundleID(c);
  cancel();
  if (focused.has_value()) return std::move(*focused);
  logger->Debug("Failed to get the focused app for the capture scope", logging::String("mode", mode_name),
                logging::Err(focused.error()));
  return {};
}

geom::Rect State::captureStart(std::string_view mode_name, geom::Rect screen, std::string_view scope) {
  if (scope != services::kCaptureScopeWindow || system == nullptr) return screen;
  auto window = system->FocusedWindowBounds(ctx);
  if (!window.has_value()) {
    logger->Warn("Failed to get the focused window; using the screen", logging::String("mode", mode_name),
                 logging::Err(window.error()));
    return screen;
  }
  if (!window->found || window->bounds.Empty()) {
    logger->Debug("No focused window; using the screen", logging::String("mode", mode_name));
    return screen;
  }
  const geom::Rect clipped = window->bounds.Intersect(screen);
  return clipped.Empty() ? screen : clipped;
}

// --- The system cursor -----------------------------------------------------------

bool State::cursorVisibilitySupported() const {
  return dynamic_cast<ports::SystemCursorHider*>(system.get()) != nullptr;
}

void State::hideSystemCursor() {
  AssertLocked();
  if (system_cursor_hidden) return;
  if (auto* hider = dynamic_cast<ports::SystemCursorHider*>(system.get())) hider->HideSystemCursor();
  system_cursor_hidden = true;
  startIndicatorPolling(currentMode());
}

void State::showSystemCursor() {
  AssertLocked();
  if (!system_cursor_hidden) return;
  if (auto* hider = dynamic_cast<ports::SystemCursorHider*>(system.get())) hider->ShowSystemCursor();
  system_cursor_hidden = false;
  virtual_pointer->Hide();
  if (!shouldPollCursorOverlays(currentMode())) stopIndicatorPolling();
}

void State::rehideSystemCursor() {
  std::unique_lock lock(mu, std::try_to_lock);
  if (!lock.owns_lock() || !system_cursor_hidden) return;
  const clock::TimePoint now = clock->Now();
  if (last_cursor_rehide.has_value() && now - *last_cursor_rehide < std::chrono::milliseconds(500)) return;
  last_cursor_rehide = now;
  if (auto* hider = dynamic_cast<ports::SystemCursorHider*>(system.get())) hider->RehideSystemCursor();
}

// Sticky modifiers exist only inside a mode (leaving one clears them), so in
// idle only a hidden system cursor needs the task; otherwise a cursor hidden
// and shown again while idle would leave it ticking for good.
bool State::shouldPollCursorOverlays(ModeId mode) const {
  if (config == nullptr) return false;
  const bool sticky = config->sticky_modifiers.enabled && mode != ModeId::kIdle;
  return sticky || modeIndicatorEnabled(mode) || system_cursor_hidden;
}

}  // namespace mivo::modes
