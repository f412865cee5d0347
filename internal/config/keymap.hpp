// Keymaps and key strings: the resolved, read-only binding table of one mode
// for one application; the normalisation of hotkey keys with the configured
// primary modifier; and the publication of that modifier process-wide.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "internal/config/values.hpp"

namespace mivo::config {

struct Config;

// One bound key.
struct Binding {
  std::string key;                 // as written in the table, not normalised
  std::vector<std::string> steps;  // the binding's own copy
  bool named = false;              // the written key is a named key (Escape, F5 ...)
  bool operator==(const Binding&) const = default;
};

// The bindings of one hotkey table keyed by normalised key. Never changed
// after NewKeymap; copies share the table, so a keymap may be read from any
// thread. The default keymap is empty: every lookup misses.
class Keymap {
 public:
  Keymap() = default;

  std::size_t Len() const;
  // The binding stored under exactly this (already normalised) key, or
  // nullptr. The pointer lives as long as any copy of the keymap.
  const Binding* Lookup(std::string_view key) const;
  // As Lookup, but a named key counts as a miss.
  const Binding* LookupSequence(std::string_view key) const;
  // Whether the one-byte key starts a two-letter sequence.
  bool IsSequenceStart(std::string_view key) const;
  // All bindings, by written key in ascending byte order.
  std::vector<Binding> Bindings() const;
  // The written keys in ascending byte order.
  std::vector<std::string> Keys() const;
  // The bindings whose normalised key holds cmd, alt or ctrl, without
  // sequence starts; the empty keymap when none does.
  Keymap ModifierChords() const;

 private:
  friend Keymap NewKeymap(const HotkeyMap& table, const PrimaryModifierConfig& primary);
  struct Data {
    std::unordered_map<std::string, Binding> by_key;
    std::unordered_set<std::string> sequence_starts;
  };
  std::shared_ptr<const Data> data_;
};

// Builds a keymap from a hotkey table. Of several written keys that
// normalise alike, the first in byte order wins.
Keymap NewKeymap(const HotkeyMap& table, const PrimaryModifierConfig& primary);

// The comparison form of the platform's primary modifier ("cmd", "alt",
// "ctrl" ...); a blank setting means Cmd on darwin and Ctrl elsewhere.
std::string PrimaryToken(const PrimaryModifierConfig& primary, std::string_view os);

// The comparable form of a key or chord, with "Primary" resolved to the
// macOS primary modifier.
std::string NormalizeKey(const PrimaryModifierConfig& primary, std::string_view key);

// Publishes the darwin primary modifier as the process-wide one: alt for
// "alt", cmd for "cmd", ctrl for anything else.
void UsePrimaryModifier(const PrimaryModifierConfig& primary);
void UsePrimaryModifier(const Config& config);

// The first key of the table whose normalised form equals the key's; the
// key itself when none does.
std::string FindNormalizedMapKey(const HotkeyMap& table, std::string_view key,
                                 const PrimaryModifierConfig& primary);

// A hotkey table with the normalised form of each of its keys, for merges
// that look up many keys: every key is normalised once, so merging n keys
// into a table of m costs (n + m) normalisations, not n * m. Lookups agree
// with FindNormalizedMapKey (of keys that normalise alike, the first in byte
// order is found). While it is in use, the table changes only through it.
class NormalizedTable {
 public:
  NormalizedTable(HotkeyMap& table, const PrimaryModifierConfig& primary);

  // Whether some key of the table normalises like key.
  bool Contains(std::string_view key) const;
  // Removes the binding whose key normalises like key; whether there was one.
  bool Erase(std::string_view key);
  // Removes the binding whose key normalises like key and binds key itself,
  // as written, to the steps.
  void Set(std::string_view key, StringOrStringArray steps);

 private:
  bool EraseNormalized(const std::string& normalized);

  HotkeyMap& table_;
  std::string primary_token_;
  std::unordered_map<std::string, std::set<std::string>> written_;  // normalised -> keys of the table
};

// The 20 names that may stand before a "+" in a hotkey, compared exactly.
const std::vector<std::string_view>& HotkeyModifierNames();
bool IsHotkeyModifierName(std::string_view name);

}  // namespace mivo::config
