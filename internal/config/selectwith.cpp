/*
 * Reduces select-with keys to canonical modifier sets, overlays an application's entries on the
 * global table and refuses settings that could not work. The resolver and the validator share
 * SelectWithModifiers, so they agree on which spellings name the same set. Resolving silently
 * skips a malformed key, which is why validation checks the form of the tables before it resolves
 * them for each application and looks for clashing hotkeys.
 */
#include "internal/config/selectwith.hpp"

#include <set>

#include "internal/config/config.hpp"
#include "internal/config/validate_internal.hpp"
#include "internal/strutil/strutil.hpp"
#include "sorn/unicode/unicode.hpp"

namespace mivo::config {

using validation::Invalid;

// The match is exact, so "shift+cmd" misses an entry stored as "cmd+shift". The pointer refers
// into the shared table and lasts as long as some copy of this object holds it.
const Binding* SelectWith::Lookup(std::string_view modifiers) const {
  if (!by_modifiers_) return nullptr;
  auto it = by_modifiers_->find(std::string(modifiers));
  return it == by_modifiers_->end() ? nullptr : &it->second;
}

std::size_t SelectWith::Len() const { return by_modifiers_ ? by_modifiers_->size() : 0; }

std::vector<std::string> SelectWith::ModifierSets() const {
  std::vector<std::string> out;
  if (!by_modifiers_) return out;
  for (const auto& [set, binding] : *by_modifiers_) out.push_back(set);
  return out;
}

std::optional<std::string> SelectWithModifiers(const PrimaryModifierConfig& primary,
                                               std::string_view key) {
  // A dummy "a" makes the key a full chord, so NormalizeKey can settle aliases, case and order.
  // "Shift+Cmd" becomes "cmd+shift+a", is split at "+", loses its last part and is joined again as
  // "cmd+shift".
  const std::string normalized = NormalizeKey(primary, std::string(key) + "+a");
  std::vector<std::string> parts;
  std::size_t start = 0;
  // Running one step past the end stores the last part, which has no "+" after it, and ensures
  // there is a part for pop_back to remove.
  for (std::size_t i = 0; i <= normalized.size(); ++i) {
    if (i == normalized.size() || normalized[i] == '+') {
      parts.push_back(normalized.substr(start, i - start));
      start = i + 1;
    }
  }
  parts.pop_back();
  std::string out;
  std::set<std::string> seen;
  for (const std::string& part : parts) {
    if (part != "alt" && part != "cmd" && part != "ctrl" && part != "shift") return std::nullopt;
    if (!seen.insert(part).second) return std::nullopt;
    if (!out.empty()) out += "+";
    out += part;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// Entries are overlaid by canonical set, not by spelling: "SHIFT" in an application entry replaces
// a global "shift", and its own spelling becomes the binding's key.
SelectWith ResolveSelectWith(const Config& cfg, std::string_view bundle_id) {
  const PrimaryModifierConfig& primary = cfg.general.primary_modifier;
  auto table = std::make_shared<std::map<std::string, Binding>>();
  for (const auto& [key, steps] : cfg.hints.select_with) {
    if (auto set = SelectWithModifiers(primary, key)) {
      (*table)[*set] = Binding{key, std::vector<std::string>(steps.begin(), steps.end()), false};
    }
  }
  if (!bundle_id.empty()) {
    if (const AppConfig* entry = FindAppConfig(cfg.hints.app_configs, bundle_id)) {
      for (const auto& [key, steps] : entry->select_with) {
        auto set = SelectWithModifiers(primary, key);
        if (!set) continue;
        // Erasing a set that the global table lacks does nothing.
        if (IsDisableMarker(steps)) {
          table->erase(*set);
        } else {
          (*table)[*set] =
              Binding{key, std::vector<std::string>(steps.begin(), steps.end()), false};
        }
      }
    }
  }
  SelectWith out;
  // An empty result keeps the pointer null, the same state as a default-constructed SelectWith.
  if (!table->empty()) out.by_modifiers_ = std::move(table);
  return out;
}

// An entry that holds nothing but disable markers counts too.
bool HasAppSelectWithOverrides(const HintsConfig& hints) {
  for (const AppConfig& entry : hints.app_configs) {
    if (!entry.select_with.empty()) return true;
  }
  return false;
}

namespace {

derrors::MaybeError ValidateSelectWithTable(const Config& cfg, std::string_view path,
                                            const StepMap& table, bool app_entry) {
  // Maps each canonical set to the key that first named it, so a duplicate's message can point to
  // the earlier spelling.
  std::map<std::string, std::string> seen;
  for (const auto& [key, steps] : table) {
    const std::string location = JoinPath(path, key);
    auto set = SelectWithModifiers(cfg.general.primary_modifier, key);
    if (!set) {
      return Invalid(
          "%s: key must be one or more of cmd, ctrl, alt, shift and primary, joined with +, each "
          "named once",
          location);
    }
    auto [it, inserted] = seen.emplace(*set, key);
    if (!inserted)
      return Invalid("%s: names the same modifiers as %s.%s", location, path, it->second);
    if (steps.empty()) return Invalid("%s cannot be empty", location);
    // The marker must be handled before the step loop, where it would be refused as an unknown
    // command.
    if (IsDisableMarker(steps)) {
      if (app_entry) continue;
      return Invalid("%s: %q only removes a global entry inside [[hints.app_configs]]", location,
                     validation::kDisabledStep);
    }
    for (std::size_t n = 0; n < steps.size(); ++n) {
      const std::string_view step = strutil::TrimSpace(steps[n]);
      if (step.empty()) return Invalid("%s[%d] cannot be empty", location, n);
      if (auto err = ValidateHotkeyActionString(step))
        return Invalid("%s[%d]: %v", location, n, *err);
    }
  }
  return std::nullopt;
}

derrors::MaybeError RefuseShadowedSelectWithFor(const Config& cfg, std::string_view bundle_id) {
  const SelectWith resolved = ResolveSelectWith(cfg, bundle_id);
  if (resolved.Len() == 0) return std::nullopt;
  const PrimaryModifierConfig& primary = cfg.general.primary_modifier;
  struct Described {
    Keymap keymap;
    std::string description;
  };
  // The hints keymap comes first, so it is the one named when both keymaps bind the chord.
  Described keymaps[] = {
      {ResolveKeymap(cfg, "hints", bundle_id), "hints.hotkeys"},
      {ResolveGlobalKeymap(cfg, bundle_id), "hotkeys"},
  };
  if (!bundle_id.empty()) {
    for (Described& d : keymaps)
      d.description = textfmt::Sprintf("%s with %s focused", d.description, bundle_id);
  }
  const std::string characters = sorn::unicode::Lower(cfg.hints.hint_characters);
  for (const std::string& set : resolved.ModifierSets()) {
    const Binding* select = resolved.Lookup(set);
    for (char c : characters) {
      // The chord goes through the same normalisation as other keys: set "shift" and character "a"
      // find a hotkey written "Shift+A".
      const std::string chord = NormalizeKey(primary, set + "+" + std::string(1, c));
      for (const Described& d : keymaps) {
        const Binding* hotkey = d.keymap.Lookup(chord);
        if (hotkey == nullptr) continue;
        const std::string ch(1, c);
        return Invalid(
            "select_with %q: %q is bound in %s, so a label ending in %q could never be selected "
            "with %s. "
            "Rebind %q or remove %q from hints.hint_characters",
            select->key, hotkey->key, d.description, ch, select->key, hotkey->key, ch);
      }
    }
  }
  return std::nullopt;
}

}  // namespace

derrors::MaybeError ValidateSelectWith(const Config& cfg) {
  if (auto err = ValidateSelectWithTable(cfg, "hints.select_with", cfg.hints.select_with, false))
    return err;
  for (std::size_t i = 0; i < cfg.hints.app_configs.size(); ++i) {
    const std::string path = textfmt::Sprintf("hints.app_configs[%d].select_with", i);
    if (auto err = ValidateSelectWithTable(cfg, path, cfg.hints.app_configs[i].select_with, true))
      return err;
  }
  // With no select-with entries there is nothing to shadow, so no keymaps are resolved.
  if (cfg.hints.select_with.empty() && !HasAppSelectWithOverrides(cfg.hints)) return std::nullopt;
  // The empty id stands for no particular application and is tried first, so a clash in the global
  // tables is reported without naming one. Ids from both entry lists are needed because either
  // kind can add hotkeys. A repeated id is just checked again.
  std::vector<std::string_view> contexts{""};
  for (const AppConfig& entry : cfg.hints.app_configs) contexts.push_back(entry.bundle_id);
  for (const AppConfig& entry : cfg.app_configs) contexts.push_back(entry.bundle_id);
  for (std::string_view bundle_id : contexts) {
    if (auto err = RefuseShadowedSelectWithFor(cfg, bundle_id)) return err;
  }
  return std::nullopt;
}

}  // namespace mivo::config
