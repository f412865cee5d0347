/*
 * Matches key-down and key-up events from one shared event tap against a list of registrations and
 * calls back the match. Creating and destroying a registration hop synchronously to the main
 * thread, where the tap callback also runs, so the list and the pressed flags need no lock. The
 * pressed flag ties the two halves together: a key-down sets it, and a key-up is claimed only by a
 * registration that has it set.
 */
#include "internal/adapter/hotkeys/darwin/hotkeytap_native.hpp"

#include <algorithm>
#include <vector>

#include "internal/adapter/eventtap/darwin/eventtap_native.hpp"
#include "internal/adapter/platform/darwin/keystring_native.hpp"
#include "macshim/ax/ax.hpp"
#include "macshim/dispatch/dispatch.hpp"
#include "macshim/events/events.hpp"

struct MivoHotkeyTap {
  int id = 0;
  std::uint16_t key_code = 0;
  std::uint8_t modifiers = 0;
  std::uint64_t flags = 0;  // the event flags of the modifiers
  MivoHotkeyCallback callback = nullptr;
  void* user_data = nullptr;
  bool pressed = false;  // between a delivered press and its release
};

namespace {

namespace dispatch = macshim::dispatch;
namespace events = macshim::events;
using events::EventRef;
using events::EventType;

// Main thread only.
struct Registry {
  std::vector<MivoHotkeyTap*> hotkeys;  // registration order
  events::TapRef tap;
};

Registry& R() {
  static auto* registry = new Registry();
  return *registry;
}

// The most recent registration that matches.
template <class Match>
MivoHotkeyTap* Latest(Match match) {
  // Searching from the back lets the newest match win: with Cmd+K registered as id 1 and then as
  // id 2, id 2 is found first.
  const auto& all = R().hotkeys;
  auto it = std::find_if(all.rbegin(), all.rend(), match);
  return it == all.rend() ? nullptr : *it;
}

EventRef HotkeyTapCallback(EventType type, const EventRef& event) {
  if (type == EventType::kTapDisabledByTimeout) {
    // The system has switched the tap off; unless it is enabled again here, no hotkey fires any
    // more.
    events::EnableTap(R().tap, true);
    return event;
  }
  if (!event || events::GetIntegerField(*event, events::Field::kSourceUserData) == kMivoOwnEventMarkerNoHotkey) {
    return event;
  }
  const auto code = static_cast<std::uint16_t>(events::GetIntegerField(*event, events::Field::kKeyboardKeycode));
  if (type == EventType::kKeyDown) {
    // The match is equality, not a subset test: Cmd+Shift+K does not fire a hotkey on Cmd+K. Bits
    // outside the mask are dropped first, as they would spoil the comparison.
    const std::uint64_t flags = event->flags & kMivoModifierMask;
    MivoHotkeyTap* hotkey = Latest([&](const MivoHotkeyTap* h) { return h->key_code == code && h->flags == flags; });
    if (!hotkey) return event;
    if (hotkey->pressed) return nullptr;  // an auto-repeat of the held chord
    hotkey->pressed = true;
    // Copied before the call, so that nothing below reads the registration after its callback has
    // run.
    const std::uint64_t hotkey_flags = hotkey->flags;
    hotkey->callback(hotkey->id, 1, hotkey->user_data);
    // Its modifiers took part in a chord: the mode tap reports no sticky
    // releases for them.
    if (hotkey_flags) MivoEventTapNoteHotkeyModifiers(hotkey_flags);
    return nullptr;
  }
  if (type == EventType::kKeyUp) {
    // Modifiers are not compared, so letting go of Cmd before K still ends a Cmd+K press. A key-up
    // without a recorded press goes on to the application.
    MivoHotkeyTap* hotkey = Latest([&](const MivoHotkeyTap* h) { return h->key_code == code && h->pressed; });
    if (!hotkey) return event;
    hotkey->pressed = false;
    hotkey->callback(hotkey->id, 2, hotkey->user_data);
    return nullptr;
  }
  return event;
}

bool InstallHotkeyOnMain(MivoHotkeyTap* hotkey) {
  Registry& r = R();
  // Room is made before the tap is, so push_back below cannot allocate and throw once a new tap is
  // running; a full list of 8 asks for 16.
  if (r.hotkeys.size() == r.hotkeys.capacity()) r.hotkeys.reserve(std::max<std::size_t>(8, r.hotkeys.size() * 2));
  if (!r.tap) {
    r.tap = events::CreateTap(events::TapLocation::kSession, events::TapOptions::kDefault,
                              events::MaskBit(EventType::kKeyDown) | events::MaskBit(EventType::kKeyUp),
                              [](EventType type, EventRef event) { return HotkeyTapCallback(type, event); });
    if (!r.tap) return false;
    events::AttachToMainLoop(r.tap);
    events::EnableTap(r.tap, true);
  }
  r.hotkeys.push_back(hotkey);
  return true;
}

void RemoveHotkeyOnMain(MivoHotkeyTap* hotkey) {
  Registry& r = R();
  auto it = std::find(r.hotkeys.begin(), r.hotkeys.end(), hotkey);
  if (it == r.hotkeys.end()) return;
  r.hotkeys.erase(it);
  if (!r.hotkeys.empty() || !r.tap) return;
  events::EnableTap(r.tap, false);
  events::DetachFromMainLoop(r.tap);
  events::InvalidateTap(r.tap);
  // The empty reference makes the next registration build a new tap.
  r.tap.reset();
}

}  // namespace

extern "C" {

MivoHotkeyTap* MivoCreateHotkeyTap(int id, std::uint16_t key_code, std::uint8_t modifiers,
                                   MivoHotkeyCallback callback, void* user_data) {
  if (!macshim::ax::IsProcessTrusted()) return nullptr;
  auto* hotkey = new MivoHotkeyTap{id, key_code, modifiers, MivoFlagsOfModifierBits(modifiers), callback, user_data};
  bool installed = false;
  // If the block does not run or the tap cannot be made, installed stays false and the object is
  // freed here.
  dispatch::MainQueue()->Sync([&] { installed = InstallHotkeyOnMain(hotkey); });
  if (!installed) {
    delete hotkey;
    return nullptr;
  }
  return hotkey;
}

void MivoDestroyHotkeyTap(MivoHotkeyTap* hotkey) {
  if (!hotkey) return;
  // Once the main loop is gone the tap may still hold it: it is kept for the
  // rest of the process.
  if (dispatch::MainQueue()->Sync([&] { RemoveHotkeyOnMain(hotkey); })) delete hotkey;
}

}  // extern "C"

bool MivoHotkeyTapExistsForTesting() {
  bool exists = false;
  dispatch::MainQueue()->Sync([&] { exists = R().tap != nullptr; });
  return exists;
}
