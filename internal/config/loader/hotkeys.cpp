// Merging the hand-read hotkey tables of a configuration file over the
// defaults: keys compare after normalisation with the primary modifier, the
// marker "__disabled__" removes a binding, and a user's launcher of a mode
// replaces the default launchers of that mode.
#include <array>
#include <optional>
#include <set>

#include "internal/config/keymap.hpp"
#include "internal/config/modesections.hpp"
#include "internal/config/loader/internal.hpp"
#include "internal/config/tomlvalue.hpp"
#include "internal/strutil/strutil.hpp"

namespace mivo::loader {
namespace {

using config::HotkeyMap;
using config::PrimaryModifierConfig;
using derrors::kInvalidConfig;

// Compared as a whole step, with no trimming and no change of case.
constexpr std::string_view kDisabled = "__disabled__";

// The marker counts only as the sole step, so "__disabled__" and ["__disabled__"] both match,
// while a list that holds the marker beside another step is stored as an ordinary binding.
bool IsDisableMarker(const std::vector<std::string>& steps) {
  return steps.size() == 1 && steps[0] == kDisabled;
}

// The built-in mode a binding launches: a single step whose first word is
// one of the launcher modes.
std::optional<std::string_view> LauncherMode(const std::vector<std::string>& steps) {
  // A binding of several steps is no launcher even when one step starts a mode, so
  // RemoveLaunchersOf leaves such sequences in place.
  if (steps.size() != 1) return std::nullopt;
  std::string_view step = strutil::TrimSpace(steps[0]);
  // Only the first word decides, so flags after the mode name do not matter: "hints --x" yields
  // "hints". For a step of one word, end is npos and substr takes the whole step.
  const std::size_t end = step.find_first_of(" \t\n\r\v\f");
  const std::string_view first = step.substr(0, end);
  const config::ModeSection* section = config::FindModeSection(first);
  if (section == nullptr || !section->launcher) return std::nullopt;
  return section->name;
}

// LauncherMode gives an empty optional for a binding that launches no built-in mode, and an empty
// optional is not equal to any mode name, so those bindings stay.
void RemoveLaunchersOf(HotkeyMap& bindings, std::string_view mode) {
  std::erase_if(bindings, [&](const auto& entry) { return LauncherMode(entry.second) == mode; });
}

// A global entry's steps: a string, or a list of strings; nothing otherwise.
std::optional<std::vector<std::string>> ParseRawActions(const toml::node& node) {
  if (const auto* s = node.as_string()) return std::vector<std::string>{s->get()};
  const auto* array = node.as_array();
  if (array == nullptr) return std::nullopt;
  std::vector<std::string> steps;
  for (const toml::node& element : *array) {
    const auto* s = element.as_string();
    // One element that is not a string rejects the whole list, so a binding is not cut down to its
    // readable steps. An empty list passes as zero steps, which ApplyGlobalHotkeys reports with an
    // error of its own.
    if (s == nullptr) return std::nullopt;
    steps.push_back(s->get());
  }
  return steps;
}

// Lays the written entries over the mode's bindings one key at a time; defaults whose keys are not
// mentioned stay. Unlike the global table, a launcher written here removes no other launcher.
derrors::MaybeError MergeModeHotkeys(const toml::table& table, std::string_view mode_key, HotkeyMap& bindings,
                                     const PrimaryModifierConfig& primary, config::Warnings* warnings) {
  config::NormalizedTable merged(bindings, primary);
  for (const auto& [k, node] : table) {
    const std::string key(k.str());
    config::StringOrStringArray steps;
    if (auto decoded = config::DecodeSteps(node, steps); !decoded) {
      return derrors::Newf(kInvalidConfig, "%s.hotkeys.%s: %v", mode_key, key, decoded.error().Text());
    }
    if (IsDisableMarker(steps)) {
      // Disabling a key that has no binding is only worth a warning, and the rest of the table is
      // still merged.
      if (!merged.Erase(key)) {
        config::AddWarning(warnings, "%s.hotkeys.%s: __disabled__ has no default binding to disable", mode_key,
                           key);
      }
      continue;
    }
    merged.Set(key, std::move(steps));
  }
  return std::nullopt;
}

// A section without a hotkeys table leaves the bindings as they were, whereas an empty table
// clears them: writing the table with nothing in it is how a user drops the defaults of one mode.
derrors::MaybeError ApplyModeHotkeyTable(const toml::table& section, std::string_view mode_key, HotkeyMap& bindings,
                                         const PrimaryModifierConfig& primary, config::Warnings* warnings) {
  const toml::node* node = section.get("hotkeys");
  if (node == nullptr || !node->is_table()) return std::nullopt;
  const toml::table& table = *node->as_table();
  if (table.empty()) {
    bindings.clear();
    return std::nullopt;
  }
  const std::string label = std::string(mode_key) + ".hotkeys";
  // Must come before the merge. Once no two written keys share a normalised form, each entry
  // touches a binding of its own and the order of the merge cannot change the result.
  if (auto err = ValidateRawHotkeyTable(label, table, primary)) return err;
  return MergeModeHotkeys(table, mode_key, bindings, primary, warnings);
}

// Tolerates a list or an entry of the wrong type by skipping it, but a hotkeys value that is
// present and not a table fails in ValidateRawHotkeyTable. Entries are labelled by their
// zero-based index, so the second one under hints is "hints.app_configs[1].hotkeys".
derrors::MaybeError ValidateAppConfigsHotkeys(const toml::node* list, std::string_view prefix,
                                              const PrimaryModifierConfig& primary) {
  if (list == nullptr) return std::nullopt;
  const auto* array = list->as_array();
  if (array == nullptr) return std::nullopt;
  for (std::size_t i = 0; i < array->size(); ++i) {
    const auto* entry = (*array)[i].as_table();
    if (entry == nullptr) continue;
    const toml::node* hotkeys = entry->get("hotkeys");
    if (hotkeys == nullptr) continue;
    const std::string label = textfmt::Sprintf("%s.app_configs[%d].hotkeys", prefix, i);
    if (auto err = ValidateRawHotkeyTable(label, *hotkeys, primary)) return err;
  }
  return std::nullopt;
}

}  // namespace

// Checks the shape of the table and the uniqueness of its keys, not the steps bound to them. TOML
// itself only forbids identical spellings; two different spellings of one chord are caught here.
derrors::MaybeError ValidateRawHotkeyTable(std::string_view label, const toml::node& value,
                                           const PrimaryModifierConfig& primary) {
  const auto* table = value.as_table();
  if (table == nullptr) {
    return derrors::Newf(kInvalidConfig, "%s must be a TOML table, got %s", label, config::TOMLTypeName(value));
  }
  // toml::table iterates its keys in ascending byte order.
  std::map<std::string, std::string> seen;  // normalised -> first written key
  for (const auto& [k, node] : *table) {
    const std::string key(k.str());
    const std::string normalized = config::NormalizeKey(primary, key);
    // emplace leaves an existing entry alone, so on a clash it->second is still the earlier
    // spelling and the message can quote both.
    auto [it, inserted] = seen.emplace(normalized, key);
    if (!inserted) {
      return derrors::Newf(kInvalidConfig, "%s has duplicate bindings (%q and %q normalize to the same key)", label,
                           it->second, key);
    }
  }
  return std::nullopt;
}

// Works in a fixed order: validate the keys, parse the steps, drop the default launchers of modes
// the user binds again, then merge entry by entry. A missing table keeps the defaults and an empty
// one clears them.
derrors::Status ApplyGlobalHotkeys(config::Config& cfg, const toml::table& raw, config::Warnings* warnings) {
  const toml::node* node = raw.get("hotkeys");
  if (node == nullptr) return {};
  const auto* table = node->as_table();
  if (table == nullptr) {
    return derrors::Failf(kInvalidConfig, "[hotkeys] must be a TOML table, got %s", config::TOMLTypeName(*node));
  }
  HotkeyMap& bindings = cfg.hotkeys.bindings;
  if (table->empty()) {
    bindings.clear();
    return {};
  }
  const PrimaryModifierConfig& primary = cfg.general.primary_modifier;
  if (auto err = ValidateRawHotkeyTable("hotkeys", *table, primary)) return derrors::Fail(*err);

  // Entries whose value is neither a string nor a list of strings are left out here; the merge
  // loop below finds them missing and turns that into the error.
  std::map<std::string, std::vector<std::string>> parsed;
  for (const auto& [k, value] : *table) {
    if (k.str() == "app_configs") continue;
    if (auto steps = ParseRawActions(value)) parsed.emplace(std::string(k.str()), std::move(*steps));
  }
  // Copied before any launcher is removed, so the warning test asks about the real defaults. If
  // "A" launches hints by default and the user writes "B" = "hints" and "A" = "__disabled__", "A"
  // is already gone from bindings but still found here, and no warning is given.
  HotkeyMap defaults = bindings;
  const config::NormalizedTable default_keys(defaults, primary);
  std::set<std::string_view> rebound;
  for (const auto& [key, steps] : parsed) {
    if (IsDisableMarker(steps)) continue;
    if (auto mode = LauncherMode(steps)) rebound.insert(*mode);
  }
  // Has to run before the user's entries are set, or it would remove the very launchers the user
  // wrote.
  for (std::string_view mode : rebound) RemoveLaunchersOf(bindings, mode);
  config::NormalizedTable merged(bindings, primary);
  for (const auto& [k, value] : *table) {
    const std::string key(k.str());
    if (key == "app_configs") continue;
    auto it = parsed.find(key);
    if (it == parsed.end()) {
      return derrors::Failf(kInvalidConfig, "hotkeys.%s must be a string or array of strings, got %s", key,
                           config::TOMLTypeName(value));
    }
    const std::vector<std::string>& steps = it->second;
    if (steps.empty()) return derrors::Failf(kInvalidConfig, "hotkeys.%s must not be empty", key);
    if (IsDisableMarker(steps)) {
      if (!default_keys.Contains(key)) {
        config::AddWarning(warnings, "hotkeys.%s: __disabled__ has no default binding to disable", key);
      }
      merged.Erase(key);
      continue;
    }
    merged.Set(key, config::StringOrStringArray(steps));
  }
  return {};
}

// Built-in modes are handled first, then the custom ones. The first error ends the run, and a
// section that is absent or not a table is passed over.
derrors::Status ApplyModeHotkeys(config::Config& cfg, const toml::table& raw, config::Warnings* warnings) {
  const PrimaryModifierConfig& primary = cfg.general.primary_modifier;
  for (const config::ModeSection& mode : config::ModeSections()) {
    const toml::node* section = raw.get(mode.name);
    if (section == nullptr || !section->is_table()) continue;
    if (auto err = ApplyModeHotkeyTable(*section->as_table(), mode.name, mode.hotkeys(cfg), primary, warnings)) {
      return derrors::Fail(*err);
    }
  }
  return ApplyCustomModeHotkeys(cfg, raw, warnings);
}

derrors::Status ApplyCustomModeHotkeys(config::Config& cfg, const toml::table& raw, config::Warnings* warnings,
                                       const std::set<std::string>& settled) {
  const toml::table* modes = raw.get("modes") != nullptr ? raw.get("modes")->as_table() : nullptr;
  for (auto& [name, mode] : cfg.modes) {
    HotkeyMap bindings = mode.hotkeys;
    // Gives a custom mode without hotkeys a way out through Escape, unless its name is in settled.
    // The written table is merged afterwards, so it can add to this binding, disable it or clear
    // it with an empty table.
    if (bindings.empty() && !settled.contains(name)) bindings = HotkeyMap{{"Escape", {"idle"}}};
    if (modes != nullptr) {
      if (const toml::node* entry = modes->get(name); entry != nullptr && entry->is_table()) {
        if (auto err = ApplyModeHotkeyTable(*entry->as_table(), "modes." + name, bindings,
                                            cfg.general.primary_modifier, warnings)) {
          return derrors::Fail(*err);
        }
      }
    }
    // Assigned only after the merge has succeeded, so an error leaves this mode's hotkeys
    // untouched.
    mode.hotkeys = std::move(bindings);
  }
  return {};
}

// Only checks and changes nothing. It covers the app_configs lists at the top level, in the
// built-in sections that allow them and in the custom modes.
derrors::MaybeError ValidateNestedHotkeys(const toml::table& raw, const PrimaryModifierConfig& primary) {
  if (auto err = ValidateAppConfigsHotkeys(raw.get("app_configs"), "app_configs", primary)) return err;
  for (const config::ModeSection& section : config::ModeSections()) {
    const toml::node* node = raw.get(section.name);
    if (!section.app_configs || node == nullptr || !node->is_table()) continue;
    if (auto err = ValidateAppConfigsHotkeys(node->as_table()->get("app_configs"), section.name, primary)) {
      return err;
    }
  }
  if (const toml::node* modes = raw.get("modes"); modes != nullptr && modes->is_table()) {
    for (const auto& [name, node] : *modes->as_table()) {
      if (!node.is_table()) continue;
      const std::string prefix = "modes." + std::string(name.str());
      if (auto err = ValidateAppConfigsHotkeys(node.as_table()->get("app_configs"), prefix, primary)) return err;
    }
  }
  return std::nullopt;
}

void RemoveLauncherBindingsForDisabledModes(config::Config& cfg) {
  for (const config::ModeSection& section : config::ModeSections()) {
    // A section without an enabled predicate is not treated as disabled. Bindings carry no mark of
    // their origin, so a launcher the user wrote is removed just like a default one.
    if (section.launcher && section.enabled && !section.enabled(cfg)) RemoveLaunchersOf(cfg.hotkeys.bindings, section.name);
  }
}

}  // namespace mivo::loader
