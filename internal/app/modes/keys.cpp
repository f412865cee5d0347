// The keyboard side of the handler as mode changes see it: the sticky
// modifiers cleared on every change, the tap's sticky-modifier toggle, and
// the hooks key dispatch fills (keymap settling, modifier passthrough,
// pending modifier taps), which every mode change calls in a fixed order.
#include "internal/app/modes/names.hpp"
#include "internal/app/modes/state.hpp"

namespace mivo::modes {

// Key dispatch proper (releases, held keys, search, sticky taps, select-with
// and the keymaps) stands in front of the mode's own handler; without a
// keymap every key reaches the mode.
void State::handleKeyPress(const std::string& key) { handleModeSpecificKey(key); }

void State::handleModeSpecificKey(const std::string& key) {
  if (Mode* mode = currentModeObject()) mode->HandleKey(key);
}

void State::clearStickyModifiers() {
  if (modifier_state == nullptr) return;
  const action::Modifiers latched = modifier_state->Current();
  if (event_tap != nullptr) {
    for (const ModifierName& m : kModifierNames) {
      if (latched.Has(m.bit)) event_tap->PostModifierEvent(std::string(m.name), false);
    }
  }
  modifier_state->Reset();
  held_modifiers = {};
  if (!latched.Empty()) publishStickyModifiers({});
}

void State::publishStickyModifiers(action::Modifiers modifiers) {
  event::Event e;
  e.name = std::string(event::kStickyModifiers);
  e.modifiers = modifiers.Canonical();
  event::Publish(events, std::move(e));
}

void State::syncStickyModifierToggle(domain::Mode mode) {
  if (event_tap == nullptr) return;
  event_tap->SetStickyModifierToggle(mode != domain::Mode::kIdle && config != nullptr &&
                                     config->sticky_modifiers.enabled);
}

// No modifier tap is timed until sticky taps are dispatched.
void State::cancelPendingModifierToggle() {}

// The handler keeps no settled keymap until keys are dispatched by keymap.
void State::settleKeymaps() {}

// Passthrough of unbound modifier chords needs the settled keymaps; until
// then the tap keeps its own default, capturing every chord.
void State::syncModifierPassthrough(domain::Mode) {}

}  // namespace mivo::modes
