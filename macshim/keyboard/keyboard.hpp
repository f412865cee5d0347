// Text input sources and key translation over the stand-in's desktop: the
// installed and enabled input sources with their ids, names, languages and
// layout data, the current keyboard layout, selecting a source (which posts
// the selected-source-changed notification), translating a key code under
// a modifier state with a dead-key state, and the secure event input state.
// Thread-safe; change observers run on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "macshim/desktop/model.hpp"

namespace macshim::keyboard {

using desktop::InputSource;
using desktop::KeyLayout;

// The enabled input sources (all installed ones with include_disabled), in
// the desktop's order.
std::vector<InputSource> ListInputSources(bool include_disabled = false);
// The selected source when it is a keyboard layout with layout data, else
// the first enabled one that is; none without any.
std::optional<InputSource> CurrentKeyboardLayoutSource();
// The same, limited to sources that can type ASCII.
std::optional<InputSource> CurrentAsciiCapableKeyboardLayoutSource();
bool SelectInputSource(const std::string& id);

// Modifier-state bits of a translation.
inline constexpr std::uint32_t kShiftState = 2;
inline constexpr std::uint32_t kCapsLockState = 4;
inline constexpr std::uint32_t kOptionState = 8;

// What the key types going down under the modifier state, composing with
// and updating *dead_key_state (start from 0). A dead key types nothing.
// Option is not modelled and types what the key types without it.
std::string TranslateKey(const KeyLayout& layout, std::uint16_t keycode, std::uint32_t modifier_state,
                         std::uint32_t* dead_key_state);
// The keyboard type passed to translations.
std::uint32_t KeyboardType();

// Calls fn on the main thread after every change of the selected source.
std::uint64_t ObserveSelectedSourceChanged(std::function<void()> fn);
void RemoveObserver(std::uint64_t token);

bool IsSecureEventInputEnabled();

}  // namespace macshim::keyboard
