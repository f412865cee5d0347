/*
 * Splits a chord such as "Cmd+K" into modifier bits and a key part, and has the keyboard-layout
 * maps turn the key part into a code. The C entry point wraps the same parser, and two small loops
 * over the shared modifier table translate between bits and event flags.
 */
#include "internal/adapter/platform/darwin/keystring_native.hpp"

#include <utility>

#include "internal/adapter/platform/darwin/keymap_native.hpp"

namespace {

constexpr std::pair<std::string_view, std::uint8_t> kModifierWords[] = {
    {"Cmd", kMivoModCmd},          {"RightCmd", kMivoModCmd},      {"LeftCmd", kMivoModCmd},
    {"Shift", kMivoModShift},      {"RightShift", kMivoModShift},  {"LeftShift", kMivoModShift},
    {"Alt", kMivoModAlt},          {"Option", kMivoModAlt},        {"RightAlt", kMivoModAlt},
    {"RightOption", kMivoModAlt},  {"LeftAlt", kMivoModAlt},       {"LeftOption", kMivoModAlt},
    {"Ctrl", kMivoModCtrl},        {"RightCtrl", kMivoModCtrl},    {"LeftCtrl", kMivoModCtrl},
};

}  // namespace

std::string_view MivoTrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Flags outside the table are dropped: 0x130000 (Shift, Caps Lock and Cmd's 0x100000) gives 2 | 1
// = 3.
std::uint8_t MivoModifierBitsOfFlags(std::uint64_t flags) {
  std::uint8_t bits = 0;
  for (const MivoModifierKey& m : kMivoModifierKeys) {
    if (flags & m.flag) bits |= m.bit;
  }
  return bits;
}

std::uint64_t MivoFlagsOfModifierBits(std::uint8_t bits) {
  std::uint64_t flags = 0;
  for (const MivoModifierKey& m : kMivoModifierKeys) {
    if (bits & m.bit) flags |= m.flag;
  }
  return flags;
}

// The returned key is a view into the chord, so the chord's text must outlive the result.
MivoChordParts MivoSplitChord(std::string_view chord) {
  MivoChordParts out;
  // A trailing "+" leads to one more round with start at the end of the text, where substr yields
  // an empty part. "A+" therefore ends with an empty key, which replaces "A".
  for (std::size_t start = 0;;) {
    const std::size_t plus = chord.find('+', start);
    const std::string_view part = MivoTrimBlanks(chord.substr(start, plus == std::string_view::npos ? plus : plus - start));
    bool modifier = false;
    for (const auto& [word, bit] : kModifierWords) {
      if (part == word) {
        // Combining with OR makes order and repeats irrelevant: "Cmd+Cmd" stays 1.
        out.modifiers |= bit;
        modifier = true;
        break;
      }
    }
    if (!modifier) out.key = part;  // the last non-modifier part counts, an empty one too
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  return out;
}

std::optional<MivoChord> MivoParseChord(std::string_view chord) {
  const MivoChordParts parts = MivoSplitChord(chord);
  if (parts.key.empty()) return std::nullopt;
  const std::uint16_t code = MivoKeyNameToCode(parts.key);
  if (code == kMivoNoKeyCode) return std::nullopt;
  return MivoChord{code, parts.modifiers};
}

extern "C" int MivoParseKeyString(const char* key, std::uint16_t* key_code, std::uint8_t* modifiers) {
  // Cleared before the first check so that each failure leaves 0; the key code is written only on
  // success and otherwise keeps the caller's value.
  if (modifiers) *modifiers = 0;
  if (!key) return 0;
  const auto chord = MivoParseChord(key);
  if (!chord) return 0;
  if (key_code) *key_code = chord->key_code;
  if (modifiers) *modifiers = chord->modifiers;
  return 1;
}
