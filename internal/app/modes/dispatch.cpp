// Key dispatch: what becomes of every key string that reaches the handler.
// In order, a key may release a held glide or held repeat, be swallowed as
// the keyboard's own auto-repeat of a held key, go to the hint search field,
// drive the sticky modifiers, pick a hint with a select-with chord, run a
// binding of the active mode's keymap (two-key sequences within 500 ms, then
// the global modifier chords), or reach the active mode's own HandleKey.
//
// Bindings run on tasks of their own through the daemon's action-sequence
// executor, never under `mu`, and at most one run per binding at a time
// (the in-flight slots, guarded by `seq_mu`). A few actions repeat while
// their key is held; a relative pointer move glides instead.
#include <algorithm>
#include <array>
#include <chrono>
#include <exception>

#include "internal/app/heldrepeat/heldrepeat.hpp"
#include "internal/app/modes/state.hpp"
#include "internal/domain/keyvocab/keyvocab.hpp"
#include "internal/strutil/strutil.hpp"

namespace mivo::modes {

namespace {

constexpr std::chrono::milliseconds kSequenceWindow{500};
constexpr std::string_view kKeyUpPrefix = "__keyup_";
constexpr std::string_view kModifierPrefix = "__modifier_";

// The actions whose bindings repeat while their key is held.
constexpr std::array<std::string_view, 9> kRepeatableActions{
    "snap",        "page_up",     "page_down",    "move_cell",          "scroll_up",
    "scroll_down", "scroll_left", "scroll_right", "move_mouse_relative"};

std::string_view AfterLastPlus(std::string_view key) {
  const auto plus = key.rfind('+');
  return plus == std::string_view::npos ? key : key.substr(plus + 1);
}

}  // namespace

std::string SequenceSlot(std::string_view mode_name, std::string_view bind_key) {
  std::string slot(mode_name);
  slot.push_back('\0');
  slot.append(bind_key);
  return slot;
}

std::string MotionKeyOf(std::string_view key) { return strutil::ASCIILower(AfterLastPlus(key)); }

std::string StripStickyModifiersFromKey(std::string_view key, action::Modifiers sticky) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const auto plus = key.find('+', start);
    parts.push_back(key.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  if (parts.size() < 2) return std::string(key);
  std::string out;
  bool first = true;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i + 1 < parts.size()) {
      const std::string word = strutil::ASCIILower(parts[i]);
      const bool latched = (word == "cmd" && sticky.Has(action::kCmd)) ||
                           (word == "shift" && sticky.Has(action::kShift)) ||
                           ((word == "alt" || word == "option") && sticky.Has(action::kAlt)) ||
                           (word == "ctrl" && sticky.Has(action::kCtrl));
      if (latched) continue;
    }
    if (!first) out.push_back('+');
    first = false;
    out.append(parts[i]);
  }
  return out;
}

void State::handleKeyPress(const std::string& key) {
  AssertLocked();
  // 1. A release reaches nothing but the glide or repeat it ends.
  if (key.size() >= 8 && key.starts_with(kKeyUpPrefix)) {
    const std::string_view name = std::string_view(key).substr(kKeyUpPrefix.size());
    motion.Release(MotionKeyOf(name));
    if (!held_repeating_key.empty() && strutil::EqualFoldASCII(name, AfterLastPlus(held_repeating_key))) {
      if (held_repeating_cancel) held_repeating_cancel();
      held_repeating_cancel = nullptr;
      held_repeating_key.clear();
    }
    return;
  }
  const bool modifier_event = key.starts_with(kModifierPrefix);
  auto dispatch_form = [&] {
    const action::Modifiers sticky = modifier_state != nullptr ? modifier_state->Current() : action::Modifiers{};
    return !sticky.Empty() && !modifier_event ? StripStickyModifiersFromKey(key, sticky) : key;
  };
  // 2. The keyboard's own repeats of a key that repeats or glides already.
  if (!held_repeating_key.empty() || !motion.Empty()) {
    const std::string k = dispatch_form();
    if (k == held_repeating_key) return;
    if (motion.IsHeld(MotionKeyOf(k))) return;
  }
  // 3. An open hint search takes every key as typed.
  if (currentMode() == domain::Mode::kHints && hints->context.SearchActive()) {
    handleSearchInputKey(key);
    return;
  }
  // 4. Modifiers held with an ordinary key take part in a chord.
  if (!modifier_event) noteChordKey();
  // 5. Sticky taps.
  if (handleModifierToggle(key)) return;
  // 6-9.
  const std::string k = dispatch_form();
  if (routeSelectWithLabelKey(k)) return;
  if (HotkeyMatch match = handleHotkey(k); match.handled) {
    if (!match.steps.empty()) maybeStartHeldRepeat(k, match.bind_key, match.mode_name, match.steps);
    return;
  }
  handleModeSpecificKey(k);
}

void State::handleModeSpecificKey(const std::string& key) {
  if (Mode* mode = currentModeObject()) mode->HandleKey(key);
}

HotkeyMatch State::handleHotkey(const std::string& k) {
  HotkeyMatch match;
  if (!execute_action_sequence) return match;
  settleKeymaps();
  const bool mode_table = !vimSessionTyping();
  const config::Keymap empty;
  const config::Keymap& table = mode_table ? keymap : empty;
  if (table.Len() == 0 && global_hotkeys.Len() == 0) return match;
  const std::string c = keyvocab::NormalizeKeyForComparison(k);
  match.mode_name = currModeString();
  auto dispatch = [&](const config::Binding& b) {
    dispatchHotkeyActions(match.mode_name, b.key, k, b.steps);
    match.handled = true;
    match.steps = b.steps;
    match.bind_key = b.key;
    return match;
  };

  if (!hotkey_last_key.empty()) {
    const std::string first = std::exchange(hotkey_last_key, {});
    const clock::TimePoint when = hotkey_last_key_time;
    hotkey_last_key_time = {};
    if (clock->Now() - when <= kSequenceWindow) {
      if (const config::Binding* b = table.LookupSequence(first + c)) return dispatch(*b);
    }
  }
  if (const config::Binding* b = table.Lookup(c)) return dispatch(*b);
  if (const config::Binding* b = global_hotkeys.Lookup(c)) return dispatch(*b);
  if (c.size() == 1 && table.IsSequenceStart(c)) {
    hotkey_last_key = c;
    hotkey_last_key_time = clock->Now();
    match.handled = true;
    return match;
  }
  return HotkeyMatch{};
}

void State::dispatchHotkeyActions(const std::string& mode_name, const std::string& bind_key,
                                  const std::string& key, const std::vector<std::string>& steps) {
  if (startMotion(key, steps)) return;
  const std::string slot = SequenceSlot(mode_name, bind_key);
  if (!fed_press && !beginSequence(slot)) {
    logger->Debug("Dropped a repeat of a binding still running", logging::String("mode", mode_name),
                  logging::String("bind_key", bind_key));
    return;
  }
  logger->Debug("Hotkey matched", logging::String("mode", mode_name), logging::String("bind_key", bind_key),
                logging::Int("action_count", static_cast<std::int64_t>(steps.size())));
  const bool guarded = !fed_press;
  if (!go([this, slot, bind_key, steps, guarded] { runSequence(slot, bind_key, steps, guarded); }) && guarded) {
    endSequence(slot);
  }
}

void State::runSequence(const std::string& slot, const std::string& bind_key,
                        const std::vector<std::string>& steps, bool guarded) {
  try {
    execute_action_sequence(bind_key, steps, {});
  } catch (...) {
    logger->Error("Panic in hotkey handler", logging::String("recover", FaultText(std::current_exception())),
                  logging::String("bind_key", bind_key));
  }
  if (guarded) endSequence(slot);
}

bool State::beginSequence(const std::string& slot) {
  std::scoped_lock lock(seq_mu);
  return seq_in_flight.insert(slot).second;
}

void State::endSequence(const std::string& slot) {
  std::scoped_lock lock(seq_mu);
  seq_in_flight.erase(slot);
}

void State::maybeStartHeldRepeat(const std::string& key, const std::string& bind_key,
                                 const std::string& mode_name, const std::vector<std::string>& steps) {
  if (held_repeating_cancel || config == nullptr) return;
  const config::HeldRepeatConfig& settings = config->held_repeat;
  if (!motion.Empty() && settings.HeldMotionFor(steps).has_value()) return;
  if (!settings.enabled) return;
  const std::string name = config::HeldRepeatActionName(steps);
  if (std::find(kRepeatableActions.begin(), kRepeatableActions.end(), name) == kRepeatableActions.end()) return;
  startHeldRepeat(key, bind_key, mode_name, steps);
}

void State::startHeldRepeat(const std::string& key, const std::string& bind_key, const std::string& mode_name,
                            const std::vector<std::string>& steps) {
  const config::HeldRepeatConfig settings = config->held_repeat;
  auto [repeat_ctx, cancel] = ctx::WithCancel(ctx);
  held_repeating_key = key;
  held_repeating_cancel = cancel;
  auto started = go([this, repeat_ctx = repeat_ctx, slot = SequenceSlot(mode_name, bind_key), bind_key, steps,
                     settings] {
    try {
      heldrepeat::Run(
          repeat_ctx, steps,
          [&](const heldrepeat::Steps& s) { dispatchRepeatedSequence(slot, bind_key, s); }, settings, clock);
    } catch (...) {
      logger->Error("Panic in held repeat handler",
                    logging::String("recover", FaultText(std::current_exception())),
                    logging::String("bind_key", bind_key));
    }
  });
  if (!started) {
    held_repeating_key.clear();
    held_repeating_cancel = nullptr;
  }
}

void State::dispatchRepeatedSequence(const std::string& slot, const std::string& bind_key,
                                     const std::vector<std::string>& steps) {
  if (!beginSequence(slot)) {
    logger->Debug("Dropped a repeat of a binding still running", logging::String("bind_key", bind_key));
    return;
  }
  if (!go([this, slot, bind_key, steps] { runSequence(slot, bind_key, steps, true); })) endSequence(slot);
}

bool State::startMotion(const std::string& key, const std::vector<std::string>& steps) {
  if (motion.Empty() || fed_press || config == nullptr) return false;
  const auto glide = config->held_repeat.HeldMotionFor(steps);
  if (!glide.has_value()) return false;
  if (auto* tracker = activeModeExtension<SelectionTracker>()) tracker->ClearSelectionPoint();
  return motion.Press(MotionKeyOf(key), glide->direction, glide->magnitude);
}

// The vim session's typing state: while it types, its keymap is not
// consulted.
bool State::vimSessionTyping() const {
  auto* typist = activeModeExtension<AppTypist>();
  return typist != nullptr && typist->TypingIntoApp();
}

}  // namespace mivo::modes
