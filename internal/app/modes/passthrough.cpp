// Passthrough of unbound modifier chords: with general.passthrough_unbounded_keys
// on, a chord holding Cmd, Alt or Ctrl that the active mode does not use
// goes through to the focused application instead of being captured. The
// tap is told which chords the mode keeps, and runs a callback each time a
// chord went through: pending modifier taps are cancelled, and then the
// mode exits (should_exit_after_passthrough) or, in hints mode, the hints
// are refreshed 300 ms later (the application may have changed under them).
#include <algorithm>
#include <chrono>
#include <set>

#include "internal/app/modes/state.hpp"
#include "internal/domain/keyvocab/keyvocab.hpp"
#include "internal/strutil/strutil.hpp"

namespace mivo::modes {

namespace {

constexpr std::chrono::milliseconds kPassthroughRefreshDelay{300};

}  // namespace

// Collects the chords in a std::set, so a chord bound in both keymaps comes out once and the
// result is sorted by text, not by binding order. Canonical spelling is applied before the insert;
// otherwise two spellings of one chord would count as two.
std::vector<std::string> ModeModifierKeys(const config::Keymap& mode_keys, const config::Keymap& fallback,
                                          const std::vector<std::string>& extra) {
  std::set<std::string> chords;
  auto add = [&](std::string_view key) {
    const std::string_view trimmed = strutil::TrimSpace(key);
    // Blank entries and plain keys such as "x" or "Escape" are dropped here.
    if (trimmed.empty() || !keyvocab::HasPassthroughModifier(trimmed)) return;
    chords.insert(keyvocab::CanonicalHotkeyForPlatform(trimmed));
  };
  for (const std::string& key : mode_keys.Keys()) add(key);
  for (const std::string& key : fallback.Keys()) add(key);
  for (const std::string& key : extra) add(key);
  return {chords.begin(), chords.end()};
}

// Pairs each modifier set with each hint character in lower case: two sets and nine characters
// give up to 18 chords. A set without a passthrough modifier adds none.
std::vector<std::string> State::selectWithChords() const {
  std::vector<std::string> chords;
  if (config == nullptr || select_with.Len() == 0) return chords;
  const std::string characters = strutil::ASCIILower(config->hints.hint_characters);
  for (const std::string& set : select_with.ModifierSets()) {
    for (char c : characters) {
      std::string chord = set + "+" + c;
      if (keyvocab::HasPassthroughModifier(chord)) chords.push_back(std::move(chord));
    }
  }
  return chords;
}

// Needs `mu` held. Sends the tap the whole picture each time, so calling it with kIdle withdraws
// the callback and empties both lists.
void State::syncModifierPassthrough(domain::Mode mode) {
  AssertLocked();
  if (event_tap == nullptr) return;
  const bool enabled =
      config != nullptr && mode != domain::Mode::kIdle && config->general.passthrough_unbounded_keys;
  if (enabled) {
    // Captured by value, so a late callback still carries the session it was made for and
    // passthroughTick can tell it from the current one.
    const std::uint64_t session = mode_session;
    event_tap->SetPassthroughCallback([this, mode, session] { handlePassthrough(mode, session); });
  } else {
    event_tap->SetPassthroughCallback(nullptr);
  }
  std::vector<std::string> keep;
  std::vector<std::string> extra;
  if (enabled) {
    // Has to come before the reads of keymap and global_hotkeys, which build the lists from what
    // it leaves there.
    settleKeymaps();
    // The blacklist goes into `keep` alone, not into `extra`, so a blacklisted chord is not
    // reported as intercepted unless a binding also names it.
    keep = config->general.passthrough_unbounded_keys_blacklist;
    for (const std::string& key : keymap.Keys()) keep.push_back(keyvocab::CanonicalHotkeyForPlatform(key));
    for (const std::string& key : global_hotkeys.Keys()) keep.push_back(keyvocab::CanonicalHotkeyForPlatform(key));
    extra = selectWithChords();
    // The cast yields null both for a mode that keeps no chords of its own and for a mode that was
    // not found.
    if (auto* keeper = dynamic_cast<ChordKeeper*>(modes.Find(mode))) {
      for (std::string& chord : keeper->KeptChords()) extra.push_back(std::move(chord));
    }
    for (const std::string& chord : extra) keep.push_back(keyvocab::CanonicalHotkeyForPlatform(chord));
  }
  event_tap->SetModifierPassthrough(enabled, keep);
  event_tap->SetInterceptedModifierKeys(enabled ? ModeModifierKeys(keymap, global_hotkeys, extra)
                                                : std::vector<std::string>{});
}

// The tap's way in: takes `mu` itself before handing over to passthroughTick.
void State::handlePassthrough(domain::Mode mode, std::uint64_t session) {
  std::scoped_lock lock(mu);
  passthroughTick(mode, session);
}

void State::passthroughTick(domain::Mode mode, std::uint64_t session) {
  if (session != mode_session || mode != currentMode()) return;
  // Runs ahead of the exit and hints branches, so a pending tap is dropped whichever mode is
  // active.
  cancelPendingModifierToggle();
  if (config != nullptr && config->general.should_exit_after_passthrough) {
    logger->Debug("Exiting mode after passthrough", logging::String("mode", currModeString()),
                  logging::Uint("session", session));
    exitCurrentMode(false);
    return;
  }
  if (mode != domain::Mode::kHints) return;
  logger->Debug("Scheduling hint refresh after modifier passthrough");
  // Each chord restarts the wait: chords at 0 and 100 ms give one refresh, at 400 ms.
  if (refresh_hints_timer != nullptr) refresh_hints_timer->Stop();
  // The callback has to know its own timer, but the handle exists only once startTimer returns.
  // The shared cell is filled afterwards, and the callback reads it under `mu`.
  auto self = std::make_shared<TimerPtr>();
  *self = startTimer(kPassthroughRefreshDelay, [this, session, self] {
    std::scoped_lock lock(mu);
    if (mode_session != session || currentMode() != domain::Mode::kHints) return;
    // Clears the stored handle only if it is still this timer's, so a newer timer is not
    // forgotten.
    if (refresh_hints_timer == *self) refresh_hints_timer.reset();
    logger->Debug("Refreshing hints after modifier passthrough",
                  logging::Duration("delay", kPassthroughRefreshDelay));
    activateHintModeInternal(hintSessionActivation());
  });
  refresh_hints_timer = *self;
}

// Needs `mu` held. Resends the lists only when the newly focused application can alter the
// bindings, which spares the tap needless updates.
void State::refreshPassthroughForFocusedAppChange() {
  AssertLocked();
  if (!focused_app.Load().has_value() || config == nullptr) return;
  const domain::Mode mode = currentMode();
  if (mode == domain::Mode::kIdle || !config->general.passthrough_unbounded_keys) return;
  if (!focusedAppCanChangeWhatIsBound(mode)) return;
  syncModifierPassthrough(mode);
}

}  // namespace mivo::modes
