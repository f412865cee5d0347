// Sticky modifiers: tapping a lone modifier inside a mode latches it for the
// following actions until it is tapped again or the mode changes.
//
// A tap is a press and a release with no other key in between, within
// sticky_modifiers.tap_max_duration. It toggles 50 ms after the release, so
// that a second tap of the same modifier within 50 ms stops the first one's
// timer and the pair toggles once. The modifiers of the hotkey that opened a
// mode are still down when the mode starts; they are suppressed for 2 s so
// their release latches nothing.
#include <chrono>

#include "internal/app/modes/names.hpp"
#include "internal/app/modes/state.hpp"
#include "internal/domain/keyvocab/keyvocab.hpp"

namespace mivo::modes {

namespace {

constexpr std::chrono::milliseconds kModifierDebounce{50};
constexpr std::chrono::seconds kSuppression{2};

struct ModifierEvent {
  action::Modifiers bit;
  bool down = false;
};

// Both steps can fail: the string may not be a modifier toggle, or its modifier may have no bit.
// Either way the caller gets nullopt and treats the key as an ordinary one.
std::optional<ModifierEvent> ParseModifierEvent(std::string_view key) {
  auto toggle = keyvocab::ParseModifierToggle(key);
  if (!toggle.has_value()) return std::nullopt;
  auto bit = ModifierBit(toggle->modifier);
  if (!bit.has_value()) return std::nullopt;
  return ModifierEvent{*bit, toggle->down};
}

action::Modifiers Without(action::Modifiers set, action::Modifiers bit) {
  return action::Modifiers{set.bits & ~bit.bits};
}

logging::Field ModifierField(action::Modifiers bit) { return logging::String("modifier", bit.String()); }

// Compares whole sets, so the argument should hold exactly one modifier. A set that matches no
// table entry gives an empty name.
std::string_view NameOf(action::Modifiers bit) {
  for (const ModifierName& m : kModifierNames) {
    if (m.bit == bit) return m.name;
  }
  return {};
}

}  // namespace

// Suppression has no timer of its own. It lapses when the next key arrives, so callers run this
// before they read the suppressed set. The deadline itself counts as lapsed: suppressed at 0 s,
// the set is dropped by a key at 2 s but not by one at 1.999 s.
void State::expireSuppressedModifiersIfNeeded() {
  if (suppressed_modifiers.Empty() || !suppressed_until.has_value()) return;
  if (clock->Now() < *suppressed_until) return;
  suppressed_modifiers = {};
  used_in_chord_modifiers = {};
  suppressed_until.reset();
  modifier_fresh_press = {};
}

// Expiry must come first because it empties used_in_chord_modifiers, which would wipe the marks
// set on the next line. Cancelling then drops the recorded presses, so a modifier held during the
// chord finds no pending entry when it is released.
void State::noteChordKey() {
  expireSuppressedModifiersIfNeeded();
  used_in_chord_modifiers |= held_modifiers;
  cancelPendingModifierToggle();
}

// Returns true when the key was a modifier event and has been consumed, even if nothing will
// toggle, and false when the caller should handle it as a normal key. The caller must hold the
// state lock.
bool State::handleModifierToggle(const std::string& key) {
  AssertLocked();
  if (config == nullptr || !config->sticky_modifiers.enabled) return false;
  expireSuppressedModifiersIfNeeded();
  const auto event = ParseModifierEvent(key);
  if (!event.has_value()) return false;
  const action::Modifiers b = event->bit;
  const clock::TimePoint now = clock->Now();

  if (event->down) {
    // A new press of a suppressed modifier means the user wants it as a modifier now, so it leaves
    // the suppressed set. No pending entry is made. The fresh-press bit tells the release handling
    // below to treat it as a tap.
    if (suppressed_modifiers.Has(b)) {
      modifier_fresh_press |= b;
      suppressed_modifiers = Without(suppressed_modifiers, b);
      used_in_chord_modifiers = Without(used_in_chord_modifiers, b);
      held_modifiers |= b;
      pending_modifier_keys.erase(b.bits);
      stopPendingModifierTimer(b);
      return true;
    }
    // Pressing a modifier outside the suppressed set ends suppression for all of them. Each
    // suppressed modifier gets a pending entry as if pressed now, so its coming release can count
    // as a tap, with the hold measured from this moment and not from the real press.
    if (!suppressed_modifiers.Empty()) {
      for (const ModifierName& m : kModifierNames) {
        if (suppressed_modifiers.Has(m.bit)) pending_modifier_keys[m.bit.bits] = now;
      }
      used_in_chord_modifiers = {};
      suppressed_modifiers = {};
      suppressed_until.reset();
      logger->Debug("Suppression cleared by non-chord modifier press, pending keys created");
    }
    held_modifiers |= b;
    used_in_chord_modifiers = Without(used_in_chord_modifiers, b);
    // A second press within the debounce stops the first tap's timer. The new press time then
    // replaces the old one, so a callback that is already under way sees a different time and
    // gives up.
    stopPendingModifierTimer(b);
    pending_modifier_keys[b.bits] = now;
    logger->Debug("Modifier key down", ModifierField(b));
    return true;
  }

  held_modifiers = Without(held_modifiers, b);
  // This release belongs to a press made before suppression began. Clearing every trace of it lets
  // the next press and release of the same modifier work as a normal tap.
  if (suppressed_modifiers.Has(b)) {
    pending_modifier_keys.erase(b.bits);
    stopPendingModifierTimer(b);
    used_in_chord_modifiers = Without(used_in_chord_modifiers, b);
    suppressed_modifiers = Without(suppressed_modifiers, b);
    logger->Debug("Modifier key up ignored (suppressed activation modifier)", ModifierField(b));
    return true;
  }
  if (auto it = pending_modifier_keys.find(b.bits); it != pending_modifier_keys.end()) {
    const clock::TimePoint pressed = it->second;
    if (used_in_chord_modifiers.Has(b)) {
      pending_modifier_keys.erase(it);
      stopPendingModifierTimer(b);
      used_in_chord_modifiers = Without(used_in_chord_modifiers, b);
      logger->Debug("Modifier key up ignored (modifier was used in chord)", ModifierField(b));
      return true;
    }
    const std::int64_t max_ms = config->sticky_modifiers.tap_max_duration;
    const auto held = now - pressed;
    // A limit of zero or less means no limit. The comparison is strict: with 300, a hold of 300 ms
    // still counts as a tap and one of 301 ms is rejected.
    if (max_ms > 0 && held > std::chrono::milliseconds(max_ms)) {
      pending_modifier_keys.erase(it);
      logger->Debug("Modifier tap rejected (held too long)", ModifierField(b), logging::Duration("held", held),
                    logging::Int("tap_max_duration_ms", max_ms));
      return true;
    }
    // The pending entry stays in the map on purpose. The timer callback toggles only if it finds
    // the entry with this same press time, which is how a key typed during the debounce can still
    // cancel the tap.
    scheduleModifierToggle(b, pressed);
    return true;
  }
  // No press time was recorded on this path, so the release time serves as the press time. The
  // entry and the scheduled value must be equal, or the callback would take itself for a stale
  // one.
  if (modifier_fresh_press.Has(b)) {
    modifier_fresh_press = Without(modifier_fresh_press, b);
    pending_modifier_keys[b.bits] = now;
    scheduleModifierToggle(b, now);
    logger->Debug("Modifier key up (fresh press while suppressed, treating as tap)", ModifierField(b));
    return true;
  }
  logger->Debug("Modifier key up ignored (no matching pending down)", ModifierField(b),
                logging::Int("pending_count", static_cast<std::int64_t>(pending_modifier_keys.size())));
  used_in_chord_modifiers = Without(used_in_chord_modifiers, b);
  return true;
}

// Call with the lock held. The callback takes mu first, so it cannot read self before the timer
// has been stored there and filed in the table.
void State::scheduleModifierToggle(action::Modifiers b, clock::TimePoint pressed) {
  stopPendingModifierTimer(b);
  const std::uint64_t session = mode_session;
  logger->Debug("Scheduling modifier toggle debounce", ModifierField(b),
                logging::Duration("delay", kModifierDebounce));
  // The timer finds itself in the table by identity: a later press files
  // another timer under the same bit.
  auto self = std::make_shared<TimerPtr>();
  *self = startTimer(kModifierDebounce, [this, b, pressed, session, self] {
    std::scoped_lock lock(mu);
    auto forget = [&] {
      if (auto it = pending_modifier_timers.find(b.bits); it != pending_modifier_timers.end() && it->second == *self) {
        pending_modifier_timers.erase(it);
      }
    };
    // Stopping a timer may come too late for a callback already waiting for mu, so it checks
    // everything again: same mode session, entry still present, same press time. Failing any of
    // these, it removes only its own table entry and toggles nothing.
    if (mode_session != session) {
      forget();
      return;
    }
    auto candidate = pending_modifier_keys.find(b.bits);
    if (candidate == pending_modifier_keys.end()) {
      logger->Debug("Modifier toggle debounce canceled (regular key intervened)", ModifierField(b));
      forget();
      return;
    }
    if (candidate->second != pressed) {
      logger->Debug("Modifier toggle debounce skipped (stale timer from rapid double-tap)", ModifierField(b));
      forget();
      return;
    }
    pending_modifier_keys.erase(candidate);
    forget();
    // Toggle returns the whole latched set after the change. Whether it now contains b decides if
    // the event tap is told down or up.
    const action::Modifiers now_latched = modifier_state->Toggle(b);
    publishStickyModifiers(now_latched);
    if (event_tap != nullptr) {
      event_tap->PostModifierEvent(std::string(NameOf(b)), now_latched.Has(b));
    }
    logger->Debug("Sticky modifier toggled (after debounce)", ModifierField(b),
                  logging::String("state", now_latched.String()));
  });
  pending_modifier_timers[b.bits] = *self;
}

void State::stopPendingModifierTimer(action::Modifiers b) {
  auto it = pending_modifier_timers.find(b.bits);
  if (it == pending_modifier_timers.end()) return;
  if (it->second != nullptr) it->second->Stop();
  pending_modifier_timers.erase(it);
}

// Affects every modifier, not just one. Presses still held lose their entries too, so releasing
// them later does not schedule a toggle.
void State::cancelPendingModifierToggle() {
  if (!pending_modifier_keys.empty()) {
    pending_modifier_keys.clear();
    logger->Debug("Modifier tap canceled");
  }
  for (auto& [bit, timer] : pending_modifier_timers) {
    if (timer != nullptr) timer->Stop();
  }
  pending_modifier_timers.clear();
}

// Adds to the modifiers already suppressed and restarts the deadline for the whole set: cmd at 0 s
// and shift at 1.5 s both last until 3.5 s. Earlier taps of these modifiers are dropped so that a
// running debounce cannot latch them.
void State::suppressModifiers(action::Modifiers modifiers, bool for_hotkey) {
  AssertLocked();
  if (modifiers.Empty()) return;
  suppressed_modifiers |= modifiers;
  suppressed_until = clock::After(clock->Now(), kSuppression);
  for (const ModifierName& m : kModifierNames) {
    if (!modifiers.Has(m.bit)) continue;
    pending_modifier_keys.erase(m.bit.bits);
    stopPendingModifierTimer(m.bit);
    if (for_hotkey) {
      modifier_fresh_press = Without(modifier_fresh_press, m.bit);
      used_in_chord_modifiers |= m.bit;
    }
  }
}

// The latched set is read before the reset, since it decides which modifiers are posted as
// released. With nothing latched, no event is published, so listeners hear only of real changes.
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

// The tap reports modifier toggles only while a mode other than idle is active and the feature is
// enabled. A null config counts as disabled.
void State::syncStickyModifierToggle(domain::Mode mode) {
  if (event_tap == nullptr) return;
  event_tap->SetStickyModifierToggle(mode != domain::Mode::kIdle && config != nullptr &&
                                     config->sticky_modifiers.enabled);
}

}  // namespace mivo::modes
