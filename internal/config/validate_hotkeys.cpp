// Hotkey validation: key and chord forms, step forms, action chains, and the
// duplicate and prefix conflicts of every table as it applies at run time.
#include <array>
#include <map>
#include <string>

#include "internal/config/keymap.hpp"
#include "internal/config/modesections.hpp"
#include "internal/config/validate_internal.hpp"
#include "internal/domain/action/action.hpp"
#include "internal/domain/keyvocab/keyvocab.hpp"
#include "internal/domain/modecmd/modecmd.hpp"
#include "internal/strutil/strutil.hpp"
#include "sorn/unicode/unicode.hpp"

namespace mivo::config {

using validation::Invalid;

namespace {

// Spelling and order here are what the user reads in the error; the comparison itself ignores
// case.
constexpr std::array<std::string_view, 8> kPrimaryModifierChoices{
    "Cmd", "Command", "Super", "Meta", "Ctrl", "Control", "Alt", "Option"};

// First words accepted besides the mode names, matched by exact case. ValidateHotkeyActionString
// handles "exec " and "action " before it looks here, so a bare "exec" ends as an unknown command.
constexpr std::array<std::string_view, 6> kExtraCommandWords{"run",
                                                             "macro",
                                                             "config",
                                                             "toggle-screen-share",
                                                             "toggle-scroll-invert",
                                                             "toggle-cursor-follow-selection"};

// Named keys such as Up have this shape too, so a caller looking for two-key sequences must rule
// those out with IsNamedKey.
bool IsTwoLetterKey(std::string_view key) {
  return key.size() == 2 && strutil::IsASCIILetter(key[0]) && strutil::IsASCIILetter(key[1]);
}

bool IsNamedKey(std::string_view key) { return keyvocab::IsNamedKey(sorn::unicode::Lower(key)); }

bool IsCommandWord(std::string_view word) {
  if (modecmd::LookupMode(word)) return true;
  for (std::string_view w : kExtraCommandWords) {
    if (w == word) return true;
  }
  return false;
}

// Whether the action subcommand may stand in a chain: its type has a mouse
// button and a phase.
bool IsChainable(std::string_view name) {
  auto type = action::ParseType(name);
  return type.has_value() && action::MouseButtonPhase(*type).has_value();
}

std::string JoinChoices() {
  std::string out;
  for (std::string_view choice : kPrimaryModifierChoices) {
    if (!out.empty()) out += ", ";
    out += choice;
  }
  return out;
}

// Checks the parts before the last '+' as modifiers, then the last part as the key. "Cmd+" gives
// "Cmd" and an empty part and fails on the key; "+" gives two empty parts and fails on the
// modifier, which is tested first.
derrors::MaybeError ValidateModifierCombo(std::string_view key, std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // The index runs up to key.size(), so the end acts as one more '+' and parts holds at least one
  // entry, which parts.back() below relies on.
  for (std::size_t i = 0; i <= key.size(); ++i) {
    if (i == key.size() || key[i] == '+') {
      parts.push_back(key.substr(start, i - start));
      start = i + 1;
    }
  }
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string_view name = strutil::TrimSpace(parts[i]);
    if (!IsHotkeyModifierName(name)) return Invalid("%s has invalid modifier '%s'", path, name);
  }
  const std::string_view last = strutil::TrimSpace(parts.back());
  if (last.empty()) return Invalid("%s has empty key in combo", path);
  // size() counts bytes, so a multi-byte character is refused here, and so is a sequence such as
  // gg after a modifier.
  if (IsNamedKey(last) || last.size() == 1) return std::nullopt;
  return Invalid("%s has invalid key '%s' in modifier combo", path, last);
}

}  // namespace

// Checks the value for each of the three systems, not just the running one, and stops at the first
// bad one. Case and outer spaces are ignored in the comparison, so " option " passes, but the
// stored value is left as it is and the error quotes it unchanged.
derrors::MaybeError ValidatePrimaryModifier(const PrimaryModifierConfig& primary) {
  for (std::string_view os : {kDarwin, kLinux, kWindows}) {
    const std::string& value = primary.ForOS(os);
    const std::string lower = sorn::unicode::Lower(strutil::TrimSpace(value));
    bool ok = false;
    for (std::string_view choice : kPrimaryModifierChoices) {
      if (!lower.empty() && lower == sorn::unicode::Lower(choice)) ok = true;
    }
    if (!ok) {
      return Invalid("general.primary_modifier.%s must be one of %s, got %q", os, JoinChoices(),
                     value);
    }
  }
  return std::nullopt;
}

// The order of tests matters. A '+' sends the text to the chord check ahead of the
// single-character test, so "+" alone is read as a chord with an empty modifier. Text that fits no
// form, such as "ab1", reaches the last return.
derrors::MaybeError ValidateHotkey(std::string_view key, std::string_view path) {
  if (strutil::TrimSpace(key).empty()) return Invalid("%s cannot be empty", path);
  if (IsTwoLetterKey(key)) return std::nullopt;
  if (key.find('+') != std::string_view::npos) return ValidateModifierCombo(key, path);
  if (IsNamedKey(key)) return std::nullopt;
  // Counting characters instead of bytes gives a lone é, two bytes long, the ASCII message and not
  // the general format error.
  if (sorn::unicode::RuneCount(key) == 1) {
    if (static_cast<unsigned char>(key[0]) < 0x80) return std::nullopt;
    return Invalid("%s must be ASCII", path);
  }
  return Invalid("%s has invalid key format: %s", path, key);
}

// The end of the text acts as a last comma, so "left_click," yields the piece "left_click" and
// then an empty one, which is refused.
derrors::MaybeError ValidateActionChain(std::string_view chain) {
  std::size_t start = 0;
  for (std::size_t i = 0; i <= chain.size(); ++i) {
    if (i != chain.size() && chain[i] != ',') continue;
    const std::string_view piece = strutil::TrimSpace(chain.substr(start, i - start));
    start = i + 1;
    if (piece.empty()) return Invalid("empty action in comma-separated list: %s", chain);
    if (IsChainable(piece)) continue;
    // Tells a real action that cannot be chained, such as move_mouse, from an unknown name.
    if (action::IsKnownName(piece)) {
      return Invalid("%s cannot be used in an action chain; only mouse button actions are allowed",
                     piece);
    }
    return Invalid("unknown action subcommand: %s", piece);
  }
  return std::nullopt;
}

// Trimming comes first, so "exec" followed by nothing but spaces loses the space the prefix test
// needs and is refused. The text after "exec " is not examined, and for mode and other command
// words only the first word is.
derrors::MaybeError ValidateHotkeyActionString(std::string_view step) {
  const std::string_view trimmed = strutil::TrimSpace(step);
  if (trimmed.empty()) return Invalid("action cannot be empty");
  if (trimmed.starts_with("exec ")) return std::nullopt;
  if (trimmed.starts_with("action ")) {
    // 7 is the length of "action ". Only the first word is taken, so a chain has to be written
    // without spaces after its commas.
    const std::string_view sub = validation::FirstWord(trimmed.substr(7));
    if (sub.find(',') != std::string_view::npos) return ValidateActionChain(sub);
    if (!action::IsKnownName(sub)) return Invalid("unknown action subcommand: %s", sub);
    return std::nullopt;
  }
  if (!IsCommandWord(validation::FirstWord(trimmed)))
    return Invalid("unknown command: %s", trimmed);
  return std::nullopt;
}

derrors::MaybeError ValidateHotkeyTable(std::string_view prefix, const HotkeyMap& table) {
  for (const auto& [key, steps] : table) {
    const std::string path = JoinPath(prefix, key);
    if (auto err = ValidateHotkey(key, path)) return err;
    if (steps.empty()) return Invalid("%s cannot be empty", path);
    // The key of a disabled binding is still checked, but its marker is no command and would fail
    // the step check below.
    if (IsDisableMarker(steps)) continue;
    for (std::size_t i = 0; i < steps.size(); ++i) {
      if (strutil::TrimSpace(steps[i]).empty()) return Invalid("%s[%d] cannot be empty", path, i);
      if (auto err = ValidateHotkeyActionString(strutil::TrimSpace(steps[i]))) {
        return Invalid("%s[%d]: %v", path, i, *err);
      }
    }
  }
  return std::nullopt;
}

// Compares normalised keys, so "Cmd+K" and "Primary+K" collide when the primary modifier is Cmd.
// One pass reports duplicates and gathers the two-letter sequences; prefixes need another pass
// because a single key may come before its sequence in the table.
derrors::MaybeError CheckHotkeyConflicts(std::string_view label, const HotkeyMap& table,
                                         const PrimaryModifierConfig& primary) {
  // Each key is normalised once; the sequences are indexed by their first
  // byte, keeping the first sequence in table order for each.
  std::vector<std::pair<const std::string*, std::string>> normalized;
  normalized.reserve(table.size());
  // The views point into the strings held by normalized, which must not grow or change once this
  // map is being filled.
  std::map<std::string_view, const std::string*> seen;
  std::map<char, const std::string*> sequence_by_first;
  for (const auto& [key, steps] : table) {
    normalized.emplace_back(&key, NormalizeKey(primary, key));
  }
  for (const auto& [key, norm] : normalized) {
    auto [it, inserted] = seen.emplace(norm, key);
    if (!inserted) {
      return Invalid("%s has duplicate bindings (%q and %q)", label, *it->second, *key);
    }
    // The shape is tested on the key as written, but the index uses its normalised first byte, so
    // a single "G" is found to shadow "gg".
    if (IsTwoLetterKey(*key) && !IsNamedKey(*key)) sequence_by_first.emplace(norm[0], key);
  }
  for (const auto& [single, norm] : normalized) {
    if (norm.size() != 1) continue;
    auto it = sequence_by_first.find(norm[0]);
    if (it == sequence_by_first.end()) continue;
    return Invalid(
        "%s has a prefix conflict: single-key binding %q shadows sequence %q; the single key is "
        "always matched first at runtime, so the sequence can never fire",
        label, *single, *it->second);
  }
  return std::nullopt;
}

namespace {

// Points into a Config without owning the table, so the Config must outlive it.
struct ModeTable {
  std::string label;  // "hints", "modes.resize"
  const HotkeyMap* table;
};

// Built-in sections come before custom modes, and this order decides which table's error is
// reported first.
std::vector<ModeTable> ModeTablesInOrder(const Config& cfg) {
  std::vector<ModeTable> out;
  for (const ModeSection& section : ModeSections()) out.push_back({std::string(section.name), &section.hotkeys(cfg)});
  for (const auto& [name, mode] : cfg.modes) out.push_back({"modes." + name, &mode.hotkeys});
  return out;
}

// Tables without a conflict of their own can clash once merged, as with gg in the mode and g in
// the app's entry. Each entry is therefore checked in its merged form.
derrors::MaybeError CheckMergedTables(const Config& cfg, std::string_view mode,
                                      std::string_view label,
                                      const std::vector<AppConfig>& entries) {
  for (std::size_t j = 0; j < entries.size(); ++j) {
    const HotkeyTable merged = HotkeysForModeAndApp(cfg, mode, entries[j].bundle_id);
    const std::string name = textfmt::Sprintf("%s.hotkeys merged with %s.app_configs[%d] (%s)",
                                              label, label, j, entries[j].bundle_id);
    if (auto err = CheckHotkeyConflicts(name, merged.Map(), cfg.general.primary_modifier))
      return err;
  }
  return std::nullopt;
}

}  // namespace

derrors::MaybeError CheckHotkeysConflicts(const Config& cfg) {
  const PrimaryModifierConfig& primary = cfg.general.primary_modifier;
  for (const ModeTable& t : ModeTablesInOrder(cfg)) {
    if (auto err = CheckHotkeyConflicts(t.label + ".hotkeys", *t.table, primary)) return err;
  }
  for (const auto& [name, mode] : cfg.modes) {
    if (auto err = CheckMergedTables(cfg, name, "modes." + name, mode.app_configs)) return err;
  }
  for (const ModeSection& section : ModeSections()) {
    // A section may have no accessor for app entries, and it must not be called then.
    if (!section.app_configs) continue;
    if (auto err = CheckMergedTables(cfg, section.name, section.name, section.app_configs(cfg))) return err;
  }
  for (std::size_t j = 0; j < cfg.app_configs.size(); ++j) {
    const HotkeyTable merged = GlobalHotkeysForApp(cfg, cfg.app_configs[j].bundle_id);
    if (merged.Map().empty()) continue;
    const std::string name = textfmt::Sprintf("hotkeys merged with app_configs[%d] (%s)", j,
                                              cfg.app_configs[j].bundle_id);
    if (auto err = CheckHotkeyConflicts(name, merged.Map(), primary)) return err;
  }
  return std::nullopt;
}

// Key and step forms go first, so the conflict check meets mode tables whose keys have already
// passed ValidateHotkey.
derrors::MaybeError ValidateHotkeys(const Config& cfg) {
  for (const ModeTable& t : ModeTablesInOrder(cfg)) {
    if (auto err = ValidateHotkeyTable(t.label + ".hotkeys", *t.table)) return err;
  }
  return CheckHotkeysConflicts(cfg);
}

}  // namespace mivo::config
