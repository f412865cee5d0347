/*
 * Picks input sources out of the shared desktop state and turns key codes into text. Between
 * translations the caller keeps a pending accent as a plain integer, an index into a process-wide
 * table guarded by a mutex. TranslateKey looks the accent up, lets the desktop's layout code
 * compose with it, and stores the index of what is pending afterwards.
 */
#include "macshim/keyboard/keyboard.hpp"

#include <mutex>
#include <vector>

#include "macshim/desktop/desktop.hpp"
#include "macshim/desktop/layouts.hpp"

namespace macshim::keyboard {
namespace {

desktop::Desktop& D() { return desktop::Desktop::Current(); }

// Dead-key states are small integers naming the pending accent.
std::mutex g_dead_mu;
// Slot 0 is taken from the start, so accents added later get 1, 2 and so on. Entries are not
// removed, which keeps ids already handed out valid. Hold g_dead_mu while using the reference.
std::vector<std::string>& DeadAccents() {
  static std::vector<std::string> accents{""};
  return accents;
}

// Search and append happen under one lock, so two threads cannot enter the same accent twice.
std::uint32_t DeadId(const std::string& accent) {
  std::scoped_lock lock(g_dead_mu);
  auto& v = DeadAccents();
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i] == accent) return static_cast<std::uint32_t>(i);
  }
  v.push_back(accent);
  return static_cast<std::uint32_t>(v.size() - 1);
}

std::string DeadAccent(std::uint32_t id) {
  std::scoped_lock lock(g_dead_mu);
  const auto& v = DeadAccents();
  // An id outside the table counts as no pending accent.
  return id < v.size() ? v[id] : "";
}

std::optional<InputSource> Current(bool ascii) {
  return D().Read([ascii](const desktop::State& s) -> std::optional<InputSource> {
    auto usable = [ascii](const InputSource& src) {
      return src.enabled && src.keyboard_layout && src.layout && (!ascii || src.ascii_capable);
    };
    // A usable selection wins; otherwise the first usable source in the desktop's order is taken.
    if (const InputSource* sel = s.SelectedSource(); sel && usable(*sel)) return *sel;
    for (const InputSource& src : s.sources) {
      if (usable(src)) return src;
    }
    return std::nullopt;
  });
}

}  // namespace

std::vector<InputSource> ListInputSources(bool include_disabled) {
  return D().Read([include_disabled](const desktop::State& s) {
    std::vector<InputSource> out;
    for (const InputSource& src : s.sources) {
      if (src.enabled || include_disabled) out.push_back(src);
    }
    return out;
  });
}

std::optional<InputSource> CurrentKeyboardLayoutSource() { return Current(false); }
std::optional<InputSource> CurrentAsciiCapableKeyboardLayoutSource() { return Current(true); }

bool SelectInputSource(const std::string& id) { return D().SelectInputSource(id); }

std::string TranslateKey(const KeyLayout& layout, std::uint16_t keycode, std::uint32_t modifier_state,
                         std::uint32_t* dead_key_state) {
  // Packs the modifiers into an index from 0 to 3: shift (2) gives 1, caps lock (4) gives 2, both
  // (6) give 3. Option (8) is dropped.
  const int state = ((modifier_state & kShiftState) ? 1 : 0) | ((modifier_state & kCapsLockState) ? 2 : 0);
  std::string dead = dead_key_state ? DeadAccent(*dead_key_state) : "";
  std::string out = desktop::TranslateKey(layout, keycode, state, &dead);
  // With a null pointer the key starts without an accent and a dead key's result is forgotten.
  if (dead_key_state) *dead_key_state = dead.empty() ? 0 : DeadId(dead);
  return out;
}

std::uint32_t KeyboardType() { return 40; }  // an ANSI keyboard

std::uint64_t ObserveSelectedSourceChanged(std::function<void()> fn) {
  return D().Observe(desktop::NoteKind::kInputSourceChanged, [fn = std::move(fn)](const desktop::Note&) { fn(); });
}

void RemoveObserver(std::uint64_t token) { D().Unobserve(token); }

bool IsSecureEventInputEnabled() {
  return D().Read([](const desktop::State& s) { return s.secure_input; });
}

}  // namespace macshim::keyboard
