#include "internal/adapter/eventtap/darwin/eventtap_native.hpp"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "internal/adapter/platform/darwin/keymap_native.hpp"
#include "internal/adapter/platform/darwin/keystring_native.hpp"
#include "macshim/desktop/desktop.hpp"
#include "macshim/dispatch/dispatch.hpp"
#include "macshim/events/events.hpp"
#include "sorn/unicode/unicode.hpp"

namespace {

namespace dispatch = macshim::dispatch;
namespace events = macshim::events;
using events::EventRef;
using events::EventType;

// Packed key ids (key code × 16 + modifier bits); immutable once built.
using KeySet = std::unordered_set<std::uint32_t>;
using ChordList = std::vector<std::string>;

struct ModifierEvent {
  std::uint64_t flag;
  const char* down;
  const char* up;
};
// The order in which simultaneous changes are reported.
constexpr ModifierEvent kModifierEvents[] = {
    {kMivoFlagCmd, "__modifier_cmd_down", "__modifier_cmd_up"},
    {kMivoFlagShift, "__modifier_shift_down", "__modifier_shift_up"},
    {kMivoFlagAlt, "__modifier_alt_down", "__modifier_alt_up"},
    {kMivoFlagCtrl, "__modifier_ctrl_down", "__modifier_ctrl_up"},
};

// Prefixes of a delivered modifier chord, in this order.
constexpr std::pair<std::uint64_t, std::string_view> kPrefixes[] = {
    {kMivoFlagCmd, "Cmd+"}, {kMivoFlagShift, "Shift+"}, {kMivoFlagAlt, "Alt+"}, {kMivoFlagCtrl, "Ctrl+"}};

// Left Command, Shift, Option and Control.
constexpr struct {
  std::string_view name;
  std::uint16_t code;
  std::uint64_t flag;
} kPostableModifiers[] = {
    {"cmd", 55, kMivoFlagCmd}, {"shift", 56, kMivoFlagShift}, {"alt", 58, kMivoFlagAlt}, {"ctrl", 59, kMivoFlagCtrl}};

const char* SpecialKeyName(std::uint16_t code) {
  switch (code) {
    case 36: return "Return";
    case 48: return "Tab";
    case 49: return "Space";
    case 51: return "Delete";
    case 53: return "Escape";
    case 64: return "F17";
    case 79: return "F18";
    case 80: return "F19";
    case 90: return "F20";
    case 96: return "F5";
    case 97: return "F6";
    case 98: return "F7";
    case 99: return "F3";
    case 100: return "F8";
    case 101: return "F9";
    case 103: return "F11";
    case 105: return "F13";
    case 106: return "F16";
    case 107: return "F14";
    case 109: return "F10";
    case 111: return "F12";
    case 113: return "F15";
    case 115: return "Home";
    case 116: return "PageUp";
    case 118: return "F4";
    case 119: return "End";
    case 120: return "F2";
    case 121: return "PageDown";
    case 122: return "F1";
    case 123: return "Left";
    case 124: return "Right";
    case 125: return "Down";
    case 126: return "Up";
    default: return nullptr;
  }
}

// One replaceable key set with the chords it was built from. A setter bumps
// the generation; a layout recompilation stores its result only when no
// setter ran meanwhile.
struct KeySetCell {
  std::mutex mu;
  std::shared_ptr<const KeySet> set = std::make_shared<const KeySet>();
  std::shared_ptr<const ChordList> chords = std::make_shared<const ChordList>();
  std::uint64_t generation = 0;
};

std::shared_ptr<const KeySet> Compile(const ChordList& chords) {
  auto set = std::make_shared<KeySet>();
  for (const std::string& chord : chords) {
    if (auto parsed = MivoParseChord(chord)) {
      set->insert(MivoPackedKeyId(parsed->key_code, MivoFlagsOfModifierBits(parsed->modifiers)));
    }
  }
  return set;
}

ChordList CollectChords(const char** keys, int count) {
  ChordList out;
  if (!keys) return out;
  for (int i = 0; i < count; ++i) {
    if (!keys[i] || !*keys[i]) continue;
    std::string_view chord(keys[i]);
    if (!sorn::unicode::ValidUtf8(chord)) continue;
    out.emplace_back(chord);
  }
  return out;
}

}  // namespace

struct MivoEventTap {
  events::TapRef port;
  MivoEventTapKeyCallback key_callback = nullptr;
  void* user_data = nullptr;

  KeySetCell hotkeys;
  KeySetCell intercepted;
  KeySetCell blacklist;  // its lock also guards the two fields below
  bool passthrough_enabled = false;
  MivoEventTapPassthroughCallback passthrough_callback = nullptr;

  std::mutex sticky_mu;  // guards the four fields below
  std::uint64_t previous_flags = 0;
  std::uint64_t chord_modifiers = 0;
  std::uint64_t fresh_modifiers = 0;
  bool sticky_toggle = false;

  // Present while a tap created off the main thread waits to be attached;
  // touched on the main thread, and by the creator before it is queued.
  std::optional<dispatch::WorkItem> pending_attach;
};

namespace {

std::mutex g_current_mu;
MivoEventTap* g_current = nullptr;

std::shared_ptr<const KeySet> Current(KeySetCell& cell) {
  std::scoped_lock lock(cell.mu);
  return cell.set;
}

// Swaps in the chords and their compiled set. `also` runs under the same
// lock, for the fields the cell's lock guards besides its own.
void Replace(KeySetCell& cell, ChordList chords, const std::function<void()>& also = nullptr) {
  auto set = Compile(chords);
  auto list = std::make_shared<const ChordList>(std::move(chords));
  std::scoped_lock lock(cell.mu);
  cell.set = std::move(set);
  cell.chords = std::move(list);
  ++cell.generation;
  if (also) also();
}

void Recompile(KeySetCell& cell) {
  std::shared_ptr<const ChordList> chords;
  std::uint64_t generation;
  {
    std::scoped_lock lock(cell.mu);
    chords = cell.chords;
    generation = cell.generation;
  }
  if (chords->empty()) return;
  auto set = Compile(*chords);
  std::scoped_lock lock(cell.mu);
  if (cell.generation == generation) cell.set = std::move(set);
}

// Called on the main thread after every rebuild of the layout maps.
void RecompileEventTapKeySets() {
  std::scoped_lock lock(g_current_mu);
  if (!g_current) return;
  Recompile(g_current->hotkeys);
  Recompile(g_current->intercepted);
  Recompile(g_current->blacklist);
}

void Deliver(MivoEventTap* tap, const char* key) { tap->key_callback(key, tap->user_data); }
void Deliver(MivoEventTap* tap, const std::string& key) { Deliver(tap, key.c_str()); }

void AddChordModifiers(MivoEventTap* tap, std::uint64_t held) {
  std::scoped_lock lock(tap->sticky_mu);
  tap->chord_modifiers |= held;
}

// The bare key (rule 4): a special name, else the character the key types
// under the event's flags; swallowed when one was delivered.
EventRef PlainKey(MivoEventTap* tap, std::uint16_t code, std::uint64_t flags, const EventRef& event) {
  if (const char* special = SpecialKeyName(code)) {
    Deliver(tap, special);
    return nullptr;
  }
  if (auto character = MivoKeyCodeToCharacter(code, flags)) {
    Deliver(tap, *character);
    return nullptr;
  }
  return event;
}

std::optional<std::string> KeyName(std::uint16_t code) {
  if (auto name = MivoKeyCodeToName(code)) return name;
  if (const char* special = SpecialKeyName(code)) return std::string(special);
  return std::nullopt;
}

EventRef KeyDown(MivoEventTap* tap, const EventRef& event) {
  const auto code = static_cast<std::uint16_t>(events::GetIntegerField(*event, events::Field::kKeyboardKeycode));
  const std::uint64_t flags = event->flags;
  const std::uint64_t held = flags & kMivoModifierMask;
  const std::uint32_t packed = MivoPackedKeyId(code, flags);

  if (Current(tap->hotkeys)->contains(packed)) {
    if (held) AddChordModifiers(tap, held);
    return event;  // the system, and the hotkey tap with it, gets the chord
  }
  if (held & (kMivoFlagCmd | kMivoFlagAlt | kMivoFlagCtrl)) {
    AddChordModifiers(tap, held);
    bool passthrough;
    std::shared_ptr<const KeySet> blacklist;
    MivoEventTapPassthroughCallback notice;
    {
      std::scoped_lock lock(tap->blacklist.mu);
      passthrough = tap->passthrough_enabled;
      blacklist = tap->blacklist.set;
      notice = tap->passthrough_callback;
    }
    const bool deliver = !passthrough || Current(tap->intercepted)->contains(packed) || blacklist->contains(packed);
    if (!deliver) {
      if (notice) notice(tap->user_data);
      return event;
    }
    if (auto name = KeyName(code)) {
      std::string chord;
      chord.reserve(24);
      for (const auto& [flag, prefix] : kPrefixes) {
        if (held & flag) chord += prefix;
      }
      chord += *name;
      Deliver(tap, chord);
      return nullptr;
    }
    return PlainKey(tap, code, flags, event);
  }
  if (held == kMivoFlagShift) {
    if (auto name = KeyName(code)) {
      Deliver(tap, "Shift+" + *name);
      return nullptr;
    }
  }
  return PlainKey(tap, code, flags, event);
}

EventRef KeyUp(MivoEventTap* tap, const EventRef& event) {
  const auto code = static_cast<std::uint16_t>(events::GetIntegerField(*event, events::Field::kKeyboardKeycode));
  if (const char* special = SpecialKeyName(code)) {
    Deliver(tap, std::string("__keyup_") + special);
  } else if (auto character = MivoKeyCodeToCharacter(code, 0)) {
    Deliver(tap, "__keyup_" + *character);
  }
  return event;  // releases always reach the application
}

EventRef FlagsChanged(MivoEventTap* tap, const EventRef& event) {
  const std::uint64_t current = event->flags;
  std::uint64_t changed;
  {
    std::scoped_lock lock(tap->sticky_mu);
    if (!tap->sticky_toggle) {
      tap->previous_flags = current;
      // With every modifier up no chord is in progress: a chord made while
      // the toggle was off must not swallow a later lone tap's release.
      if (!(current & kMivoModifierMask)) tap->chord_modifiers = tap->fresh_modifiers = 0;
      return event;
    }
    changed = tap->previous_flags ^ current;
    tap->previous_flags = current;
  }
  bool delivered = false;
  for (const ModifierEvent& m : kModifierEvents) {
    if (!(changed & m.flag)) continue;
    const bool down = current & m.flag;
    {
      std::scoped_lock lock(tap->sticky_mu);
      // A chord modifier going down again went up unseen (the tap was off
      // meanwhile): it takes part in no chord any more.
      if (down && (tap->chord_modifiers & m.flag)) tap->chord_modifiers &= ~m.flag;
      if (down && tap->chord_modifiers && !(tap->chord_modifiers & m.flag)) tap->fresh_modifiers |= m.flag;
      if (!down && (tap->chord_modifiers & m.flag)) {
        // A modifier that took part in a chord reports no release, unless
        // it went down while that chord was already held.
        if (!(tap->fresh_modifiers & m.flag)) continue;
        tap->chord_modifiers &= ~m.flag;
        tap->fresh_modifiers &= ~m.flag;
      }
    }
    Deliver(tap, down ? m.down : m.up);
    delivered = true;
  }
  {
    std::scoped_lock lock(tap->sticky_mu);
    if (!(current & kMivoModifierMask)) tap->chord_modifiers = tap->fresh_modifiers = 0;
  }
  return delivered ? nullptr : event;
}

// Takes the hardware's modifiers as the state last seen: the tap may have
// missed changes while it was off. Modifiers released meanwhile are in no
// chord any more. Under the sticky lock.
void ResyncModifiers(MivoEventTap* tap) {
  const std::uint64_t hardware = events::SourceFlagsState(events::SourceState::kHidSystem);
  tap->previous_flags = hardware;
  tap->chord_modifiers &= hardware;
  tap->fresh_modifiers &= hardware;
}

void EnablePort(MivoEventTap* tap) {
  events::EnableTap(tap->port, true);
  std::scoped_lock lock(tap->sticky_mu);
  ResyncModifiers(tap);
}

EventRef EventTapCallback(MivoEventTap* tap, EventType type, const EventRef& event) {
  if (!tap) return event;
  if (type == EventType::kTapDisabledByTimeout) {
    EnablePort(tap);
    return event;
  }
  if (!event || MivoIsOwnEvent(events::GetIntegerField(*event, events::Field::kSourceUserData))) return event;
  switch (type) {
    case EventType::kKeyDown: return KeyDown(tap, event);
    case EventType::kKeyUp: return KeyUp(tap, event);
    case EventType::kFlagsChanged: return FlagsChanged(tap, event);
    default: return event;
  }
}

void Attach(MivoEventTap* tap) { events::AttachToMainLoop(tap->port); }

void OnMain(std::function<void()> fn) { dispatch::MainQueue()->Async(std::move(fn)); }

}  // namespace

extern "C" {

MivoEventTap* MivoCreateEventTap(MivoEventTapKeyCallback callback, void* user_data) {
  auto tap = std::make_unique<MivoEventTap>();
  tap->key_callback = callback;
  tap->user_data = user_data;
  const std::uint64_t mask = events::MaskBit(EventType::kKeyDown) | events::MaskBit(EventType::kKeyUp) |
                             events::MaskBit(EventType::kFlagsChanged);
  MivoEventTap* raw = tap.get();
  tap->port = events::CreateTap(events::TapLocation::kSession, events::TapOptions::kDefault, mask,
                                [raw](EventType type, EventRef event) { return EventTapCallback(raw, type, event); });
  // A refused tap leaves the current one in place: it keeps its layout
  // recompilation and its notes from the hotkey tap.
  if (!tap->port) return nullptr;
  {
    std::scoped_lock lock(g_current_mu);
    g_current = raw;
  }
  MivoSetKeymapLayoutChangeCallback(&RecompileEventTapKeySets);
  if (dispatch::IsMainThread()) {
    Attach(raw);
  } else {
    // Attached by the main queue unless destroyed first; the destroy work
    // item, queued behind it, cancels nothing that already ran.
    dispatch::WorkItem attach([raw] {
      Attach(raw);
      raw->pending_attach.reset();
    });
    raw->pending_attach = attach;
    dispatch::MainQueue()->Async(attach);
  }
  return tap.release();
}

void MivoSetEventTapHotkeys(MivoEventTap* tap, const char** keys, int count) {
  if (tap) Replace(tap->hotkeys, CollectChords(keys, count));
}

void MivoSetEventTapModifierPassthrough(MivoEventTap* tap, int enabled, const char** keys, int count) {
  if (!tap) return;
  // The list and the switch change together, so the callback never sees one
  // without the other.
  Replace(tap->blacklist, CollectChords(keys, count), [tap, enabled] { tap->passthrough_enabled = enabled != 0; });
}

void MivoSetEventTapInterceptedModifierKeys(MivoEventTap* tap, const char** keys, int count) {
  if (tap) Replace(tap->intercepted, CollectChords(keys, count));
}

void MivoSetEventTapPassthroughCallback(MivoEventTap* tap, MivoEventTapPassthroughCallback callback) {
  if (!tap) return;
  std::scoped_lock lock(tap->blacklist.mu);
  tap->passthrough_callback = callback;
}

void MivoSetEventTapStickyModifierToggle(MivoEventTap* tap, int enabled) {
  if (!tap) return;
  std::scoped_lock lock(tap->sticky_mu);
  tap->sticky_toggle = enabled != 0;
  if (enabled) {
    ResyncModifiers(tap);  // modifiers held now report no press
  } else {
    tap->previous_flags = 0;
  }
}

void MivoPostEventTapModifierEvent(const char* modifier, int down) {
  if (!modifier) return;
  for (const auto& m : kPostableModifiers) {
    if (m.name != modifier) continue;
    const events::SourceRef source = events::CreateSource(events::SourceState::kHidSystem);
    if (!source) return;
    EventRef event = events::CreateKeyboardEvent(source, m.code, down != 0);
    if (!event) return;
    event->type = EventType::kFlagsChanged;
    event->flags = down ? (event->flags | m.flag) : (event->flags & ~m.flag);
    events::SetIntegerField(*event, events::Field::kSourceUserData, kMivoOwnEventMarker);
    events::Post(events::TapLocation::kHid, event);
    return;
  }
}

void MivoEnableEventTap(MivoEventTap* tap) {
  if (tap) OnMain([tap] { EnablePort(tap); });
}

void MivoDisableEventTap(MivoEventTap* tap) {
  if (tap) OnMain([tap] { events::EnableTap(tap->port, false); });
}

void MivoDestroyEventTap(MivoEventTap* tap) {
  if (!tap) return;
  OnMain([tap] {
    events::EnableTap(tap->port, false);
    events::DetachFromMainLoop(tap->port);
    if (tap->pending_attach) {
      tap->pending_attach->Cancel();
      tap->pending_attach.reset();
    }
    events::InvalidateTap(tap->port);
    tap->port.reset();
    bool was_current = false;
    {
      std::scoped_lock lock(g_current_mu);
      if (g_current == tap) {
        g_current = nullptr;
        was_current = true;
      }
    }
    if (was_current) MivoSetKeymapLayoutChangeCallback(nullptr);
    delete tap;  // the sets and chords go with it
  });
}

char* MivoCopySpecialKeyName(std::uint16_t code) {
  const char* name = SpecialKeyName(code);
  if (!name) return nullptr;
  const std::size_t n = std::strlen(name) + 1;
  char* out = static_cast<char*>(std::malloc(n));
  if (out) std::memcpy(out, name, n);
  return out;
}

}  // extern "C"

void MivoEventTapNoteHotkeyModifiers(std::uint64_t flags) {
  std::scoped_lock lock(g_current_mu);
  if (!g_current) return;
  std::scoped_lock sticky(g_current->sticky_mu);
  g_current->chord_modifiers = flags & kMivoModifierMask;
}

bool MivoEventTapIsActiveForTesting(MivoEventTap* tap) {
  if (!tap) return false;
  for (const auto& info : macshim::desktop::Desktop::Current().Taps()) {
    if (info.id == events::TapId(tap->port)) return info.attached && info.enabled;
  }
  return false;
}
