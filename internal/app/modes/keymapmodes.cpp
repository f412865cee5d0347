// Scroll mode and the user-declared modes, and the transition that enters
// them from another mode without passing through idle.
#include "internal/app/modes/keymapmodes.hpp"

#include "internal/config/appconfig.hpp"

namespace mivo::modes {

using ModeId = domain::Mode;

// --- Entering -----------------------------------------------------------------

void State::startInteractiveScroll() {
  AssertLocked();
  prepareForModeActivation();
  // A fresh scroll context is the starting point whether the old mode is idle, scroll or another
  // one; a null scroll session is tolerated and the mode is still entered.
  if (scroll != nullptr) scroll->context.Reset();
  if (currentMode() != ModeId::kIdle) cleanupForKeymapModeTransition();
  // Must follow the transition: scroll entered over scroll runs ScrollMode::Exit in the cleanup,
  // and its context reset would wipe a flag set earlier.
  if (scroll != nullptr) scroll->context.SetIsActive(true);
  enterMode(ModeId::kScroll);
  if (overlay != nullptr) (void)showFrameResult(ports::ScrollFrame{}, "show scroll overlay");
  logger->Info("Scroll mode activated");
}

void State::startCustomMode(const std::string& name) {
  AssertLocked();
  if (config == nullptr) return;
  // Tested before anything is touched, so a refused name leaves the running mode, its frame and
  // its session as they were.
  if (!config->modes.contains(name)) {
    logger->Warn("Custom mode activation refused: mode is not declared", logging::String("mode", name));
    return;
  }
  prepareForModeActivation();
  if (currentMode() != ModeId::kIdle) cleanupForKeymapModeTransition();
  // Written between cleanup and entry: the cleanup still finds the old name in the application
  // state, and the frame below is built from the new one. All declared modes share kMode, so the
  // name alone tells them apart.
  app_state->SetCustomModeName(name);
  enterMode(ModeId::kMode);
  if (overlay != nullptr) {
    (void)showFrameResult(ports::CustomFrame{app_state->CustomModeName()}, "show custom mode overlay");
  }
  startIndicatorPolling(ModeId::kMode);
  logger->Info("Custom mode activated", logging::String("mode", name));
}

// A missing configuration gives the same answer as an undeclared name.
bool State::declaresMode(std::string_view name) const {
  return config != nullptr && config->modes.contains(std::string(name));
}

// Unlike the common exit this keeps the mode (the next enter replaces it),
// the frame, the glides and the event tap, skips the cursor restoration, and
// does clear the modifier suppression.
void State::cleanupForKeymapModeTransition() {
  AssertLocked();
  logger->Info("Mode exited", logging::String("mode", currModeString()));
  // Recorded while the old mode is still current; its exit event then reads, for example,
  // "mode_exit hints switched".
  app_state->SetModeExitReason(state::ModeExitReason::kSwitched);
  performModeSpecificCleanup();
  stopHeldRepeat();
  forgetPendingKeys();
  releaseHeldButtons();
  suppressed_modifiers = {};
  suppressed_until.reset();
  cursor_state->Reset();
  // A hotkey refresh put off while a mode was up is started here, because this path never reaches
  // idle.
  startDeferredHotkeyRefresh();
}

// --- ScrollMode -----------------------------------------------------------------

void ScrollMode::Activate(const modecmd::Activation&) {
  state_.startInteractiveScroll();
  // Polling is started here because startInteractiveScroll leaves it out, whereas startCustomMode
  // starts its own.
  state_.startIndicatorPolling(ModeId::kScroll);
}

void ScrollMode::Exit() {
  state_.stopIndicatorPolling();
  state_.stopHeldRepeat();
  if (state_.scroll != nullptr) state_.scroll->context.Reset();
  state_.cursor_state->Reset();
}

void ScrollMode::RefreshForMonitorMove(const ctx::Context&, geom::Rect) {
  // The context and screen go unused, since the frame carries no geometry.
  if (state_.overlay == nullptr) return;
  (void)state_.showFrameResult(ports::ScrollFrame{}, "refresh scroll after monitor move");
}

bool ScrollMode::HasAppHotkeyOverrides() {
  return state_.config != nullptr && config::HasAppHotkeyOverrides(state_.config->scroll);
}

// --- CustomMode -------------------------------------------------------------------

void CustomMode::Activate(const modecmd::Activation& activation) { state_.startCustomMode(activation.name); }

void CustomMode::Exit() {
  state_.stopIndicatorPolling();
  state_.stopHeldRepeat();
  state_.cursor_state->Reset();
}

void CustomMode::RefreshForMonitorMove(const ctx::Context&, geom::Rect) {
  if (state_.overlay == nullptr) return;
  (void)state_.showFrameResult(ports::CustomFrame{state_.app_state->CustomModeName()},
                               "refresh custom mode after monitor move");
}

bool CustomMode::HasAppHotkeyOverrides() {
  if (state_.config == nullptr) return false;
  // Uses find because a reload may have dropped the active name; subscripting would insert an
  // empty mode instead of reporting no overrides.
  const auto it = state_.config->modes.find(state_.app_state->CustomModeName());
  return it != state_.config->modes.end() && config::AnyAppHotkeys(it->second.app_configs);
}

}  // namespace mivo::modes
