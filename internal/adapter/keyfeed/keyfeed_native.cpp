/*
 * Turns a key string into a chord and posts it as keyboard events from a single event source.
 * Resolving comes first and has no side effects, so a key that cannot be typed returns 0 before
 * anything is posted. Posting then keeps two running sets, the flags held and the modifiers
 * pressed, and the release pass undoes just what those sets record. Both C entry points share this
 * path and differ only in the marker put on the events.
 */
#include "internal/adapter/keyfeed/keyfeed_native.hpp"

#include <cstdint>

#include "internal/adapter/platform/darwin/keymap_native.hpp"
#include "macshim/events/events.hpp"
#include "sorn/unicode/unicode.hpp"

namespace {

namespace events = macshim::events;

bool OneCharacter(std::string_view s) {
  return sorn::unicode::ValidUtf8(s) && sorn::unicode::RuneCount(s) == 1;
}

// Posts one marked event; false when it could not be made.
bool PostKey(const events::SourceRef& source, std::uint16_t code, bool down, bool flags_changed,
             std::uint64_t flags, std::int64_t marker) {
  events::EventRef event = events::CreateKeyboardEvent(source, code, down);
  if (!event) return false;
  if (flags_changed) event->type = events::EventType::kFlagsChanged;
  event->flags = flags;
  events::SetIntegerField(*event, events::Field::kSourceUserData, marker);
  events::Post(events::TapLocation::kHid, event);
  return true;
}

int Post(const MivoChord& chord, std::int64_t marker) {
  const events::SourceRef source = events::CreateSource(events::SourceState::kHidSystem);
  if (!source) return -1;
  int result = 1;
  std::uint64_t held = 0;
  std::uint8_t pressed = 0;
  for (const auto& m : kMivoModifierKeys) {
    if (!(chord.modifiers & m.bit)) continue;
    if (!PostKey(source, m.code, true, true, held | m.flag, marker)) {
      result = -1;
      break;
    }
    // Recorded only after the press was posted, so a press that failed is not released below. For
    // Cmd+Shift+K, held grows from none to Shift, then to Shift and Cmd.
    held |= m.flag;
    pressed |= m.bit;
  }
  if (result == 1) {
    const std::uint64_t all = MivoFlagsOfModifierBits(chord.modifiers);
    if (!PostKey(source, chord.key_code, true, false, all, marker) ||
        !PostKey(source, chord.key_code, false, false, all, marker)) {
      result = -1;
    }
  }
  for (auto it = std::rbegin(kMivoModifierKeys); it != std::rend(kMivoModifierKeys); ++it) {
    if (!(pressed & it->bit)) continue;
    held &= ~it->flag;
    if (!PostKey(source, it->code, false, true, held, marker)) result = -1;
  }
  return result;
}

}  // namespace

std::optional<MivoChord> MivoResolveFeedKey(std::string_view key) {
  key = MivoTrimBlanks(key);
  // A lone "+" skips the split, because there "+" is the separator.
  MivoChordParts parts = key == "+" ? MivoChordParts{0, key} : MivoSplitChord(key);
  if (parts.key.empty()) return std::nullopt;
  if (parts.key != "+") {
    const std::uint16_t code = MivoKeyNameToCode(parts.key);
    if (code != kMivoNoKeyCode) return MivoChord{code, parts.modifiers};
  }
  // Counts code points, not bytes: "é" goes on to the layout lookup, "Foo" stops here.
  if (!OneCharacter(parts.key)) return std::nullopt;
  const auto stroke = MivoKeyForCharacter(parts.key);
  if (!stroke) return std::nullopt;
  return MivoChord{stroke->key_code, static_cast<std::uint8_t>(parts.modifiers | (stroke->shift ? kMivoModShift : 0))};
}

extern "C" {

int MivoPostKeyFeed(const char* key) { return MivoPostKeyFeedForHotkey(key, nullptr); }

int MivoPostKeyFeedForHotkey(const char* key, const char* hotkey) {
  if (!key) return 0;
  const auto chord = MivoResolveFeedKey(key);
  if (!chord) return 0;
  const auto running = hotkey ? MivoParseChord(hotkey) : std::nullopt;
  // chord holds a value here, so a null or unparsable hotkey compares unequal and gets the
  // ordinary marker.
  return Post(*chord, running == chord ? kMivoOwnEventMarkerNoHotkey : kMivoOwnEventMarker);
}

}  // extern "C"
