// Keymap settling: the three lookup tables key dispatch, passthrough and
// select-with consult (the current mode's keymap, the fallback table of
// global modifier chords, the select-with table of hints mode), cached
// against what they were computed from. Callers settle before every lookup;
// only a new mode, another user-declared mode, a new configuration snapshot
// or, when applications matter, another focused application recomputes.
#include "internal/app/modes/state.hpp"

namespace mivo::modes {

namespace {

// The name under which the configuration keeps the mode's bindings.
std::string KeymapModeName(const KeymapInputs& inputs) {
  switch (inputs.mode) {
    case domain::Mode::kMode:
      return inputs.name;
    case domain::Mode::kIdle:
    case domain::Mode::kHints:
    case domain::Mode::kGrid:
    case domain::Mode::kScroll:
    case domain::Mode::kRecursiveGrid:
    case domain::Mode::kBisect:
    case domain::Mode::kMonitorSelect:
    case domain::Mode::kVim:
      return std::string(domain::ModeString(inputs.mode));
  }
  return "unknown";
}

}  // namespace

bool State::activeModeHasAppHotkeyOverrides() const {
  auto* reporter = activeModeExtension<HotkeyOverrideReporter>();
  return reporter != nullptr && reporter->HasAppHotkeyOverrides();
}

bool State::focusedAppCanChangeWhatIsBound(domain::Mode mode) const {
  if (activeModeHasAppHotkeyOverrides()) return true;
  if (mode == domain::Mode::kIdle || config == nullptr) return false;
  return config::HasGlobalAppHotkeyOverrides(*config);
}

KeymapInputs State::keymapInputs() const {
  KeymapInputs inputs;
  inputs.mode = currentMode();
  inputs.name = app_state->CustomModeName();
  inputs.config = config;
  if (focusedAppCanChangeWhatIsBound(inputs.mode)) {
    if (auto published = focused_app.Load()) {
      inputs.focused_app = std::move(*published);
    } else {
      inputs.must_ask = true;
    }
  }
  return inputs;
}

std::string State::resolveFocusedApp(const KeymapInputs& inputs) {
  if (!inputs.must_ask) return inputs.focused_app;
  if (action_service == nullptr) return {};
  auto focused = action_service->FocusedAppBundleID(ctx);
  if (focused.has_value()) return std::move(*focused);
  logger->Debug("Failed to get the focused app for the keymap", logging::Err(focused.error()));
  return {};
}

void State::settleKeymaps() {
  AssertLocked();
  KeymapInputs inputs = keymapInputs();
  if (keymap_settled && inputs == keymap_settled_for) return;
  keymap = {};
  global_hotkeys = {};
  select_with = {};
  if (config != nullptr) {
    const std::string app = resolveFocusedApp(inputs);
    keymap = config::ResolveKeymap(*config, KeymapModeName(inputs), app);
    if (inputs.mode == domain::Mode::kHints) select_with = config::ResolveSelectWith(*config, app);
    if (inputs.mode != domain::Mode::kIdle) {
      global_hotkeys = config::ResolveGlobalKeymap(*config, app).ModifierChords();
    }
  }
  const bool asked = inputs.must_ask;
  keymap_settled_for = std::move(inputs);
  keymap_settled = true;
  logger->Debug("Keymap settled", logging::String("mode", currModeString()),
                logging::Int("binding_count", static_cast<std::int64_t>(keymap.Len())),
                logging::Int("global_fallback_count", static_cast<std::int64_t>(global_hotkeys.Len())),
                logging::Int("select_with_count", static_cast<std::int64_t>(select_with.Len())),
                logging::Bool("asked_the_platform", asked));
}

}  // namespace mivo::modes
