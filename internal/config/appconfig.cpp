/*
 * Works out the settings in force for one application, and for one mode where hotkeys are
 * concerned, from the general sections and the per-application entries. For hotkeys, a mode name
 * leads to a base table and its entries, a matching entry is merged over a copy of the base, and
 * the result can be turned into a keymap. For hints, an entry adds clickable roles and replaces
 * single settings, and the roles are then resolved to native names. Tables without overrides are
 * borrowed from the Config, which must therefore outlive them and stay unchanged meanwhile.
 */
#include "internal/config/appconfig.hpp"

#include <algorithm>
#include <unordered_set>

#include "internal/config/modesections.hpp"
#include "internal/domain/element/roles.hpp"
#include "internal/strutil/strutil.hpp"
#include "sorn/unicode/unicode.hpp"

namespace mivo::config {
namespace {

constexpr std::string_view kDisableMarker = "__disabled__";

// The hotkey table and the per-application entries of a mode by name; null
// table for a name that is no mode, null entries where the mode takes none.
struct ModeTables {
  const HotkeyMap* hotkeys = nullptr;
  const std::vector<AppConfig>* entries = nullptr;
};

ModeTables TablesForMode(const Config& config, std::string_view mode) {
  // Sections found by name come first, so an entry of config.modes with the same name is not
  // reached.
  if (const ModeSection* section = FindModeSection(mode)) {
    return {&section->hotkeys(config), section->app_configs ? &section->app_configs(config) : nullptr};
  }
  auto it = config.modes.find(std::string(mode));
  if (it == config.modes.end()) return {};
  return {&it->second.hotkeys, &it->second.app_configs};
}

// Trimmed entries, each once, in walking order: base first, then extra.
std::vector<std::string> MergeClickableRoles(const std::vector<std::string>& base,
                                             const std::vector<std::string>& extra) {
  std::vector<std::string> merged;
  std::unordered_set<std::string> seen;
  for (const auto* list : {&base, &extra}) {
    for (const std::string& entry : *list) {
      std::string trimmed(strutil::TrimSpace(entry));
      // The first occurrence keeps its place: {" a", "b"} followed by {"b", "", "c"} gives a, b,
      // c.
      if (trimmed.empty() || !seen.insert(trimmed).second) continue;
      merged.push_back(std::move(trimmed));
    }
  }
  return merged;
}

bool HasBlankEntry(const std::vector<std::string>& entries) {
  return std::any_of(entries.begin(), entries.end(),
                     [](const std::string& e) { return strutil::TrimSpace(e).empty(); });
}

}  // namespace

std::string NormalizeBundleID(std::string_view bundle_id) {
  return sorn::unicode::Lower(strutil::TrimSpace(bundle_id));
}

bool SameBundleID(std::string_view a, std::string_view b) {
  a = strutil::TrimSpace(a);
  b = strutil::TrimSpace(b);
  // One non-ASCII id is enough to send both through the Unicode lowering. Plain ASCII ids,
  // compared for entry after entry in the searches below, need no lowered copies.
  if (!strutil::IsASCII(a) || !strutil::IsASCII(b)) return sorn::unicode::Lower(a) == sorn::unicode::Lower(b);
  return strutil::EqualFoldASCII(a, b);
}

// The first match wins when an id is listed twice. The pointer leads into `entries` and is good
// only as long as that vector is left alone. An empty id matches an entry whose id is blank.
const AppConfig* FindAppConfig(const std::vector<AppConfig>& entries, std::string_view bundle_id) {
  for (const AppConfig& entry : entries) {
    if (SameBundleID(entry.bundle_id, bundle_id)) return &entry;
  }
  return nullptr;
}

bool AnyAppHotkeys(const std::vector<AppConfig>& entries) {
  return std::any_of(entries.begin(), entries.end(),
                     [](const AppConfig& entry) { return !entry.hotkeys.empty(); });
}

HotkeyTable HotkeyTable::Borrowed(const HotkeyMap& table) {
  HotkeyTable out;
  out.table_ = &table;
  return out;
}

HotkeyTable HotkeyTable::Merged(HotkeyMap table) {
  HotkeyTable out;
  out.owned_ = std::make_shared<const HotkeyMap>(std::move(table));
  // Points at the shared map itself, not at a member of this object, so the address still holds
  // when the table is returned or moved.
  out.table_ = out.owned_.get();
  return out;
}

const HotkeyMap& HotkeyTable::Map() const {
  static const HotkeyMap kEmpty;
  // A table that was given no map reads as an empty one, so callers need no null check.
  return table_ != nullptr ? *table_ : kEmpty;
}

bool IsDisableMarker(const std::vector<std::string>& steps) {
  // The marker counts only as the sole step; among other steps it is treated like any of them.
  return steps.size() == 1 && steps.front() == kDisableMarker;
}

// Edits a copy of the base through the normalized view, key by key. With base {a: x, b: y} and
// overrides {a: marker, c: z}, a is erased, b stays and c is added. An override replaces the whole
// step list of its key and does not append to it.
HotkeyMap MergeAppHotkeys(const HotkeyMap& base, const HotkeyMap& overrides,
                          const PrimaryModifierConfig& primary) {
  HotkeyMap merged = base;
  NormalizedTable table(merged, primary);
  for (const auto& [key, steps] : overrides) {
    if (IsDisableMarker(steps)) {
      table.Erase(key);
    } else {
      table.Set(key, steps);
    }
  }
  return merged;
}

bool HasGlobalAppHotkeyOverrides(const Config& config) { return AnyAppHotkeys(config.app_configs); }

std::map<std::string, std::string> CustomModeIndicators(const Config& config) {
  std::map<std::string, std::string> indicators;
  for (const auto& [name, mode] : config.modes) {
    if (!mode.indicator.empty()) indicators.emplace(name, mode.indicator);
  }
  return indicators;
}

// Gives an empty table for an unknown mode, the mode's own table borrowed when the application
// changes nothing, and a merged copy only when a matching entry has hotkeys.
HotkeyTable HotkeysForModeAndApp(const Config& config, std::string_view mode,
                                 std::string_view bundle_id) {
  const ModeTables tables = TablesForMode(config, mode);
  if (tables.hotkeys == nullptr) return {};
  const HotkeyTable base = HotkeyTable::Borrowed(*tables.hotkeys);
  // An empty id must stop here, or it would pick up an entry with a blank id.
  if (bundle_id.empty() || tables.entries == nullptr) return base;
  const AppConfig* entry = FindAppConfig(*tables.entries, bundle_id);
  if (entry == nullptr || entry->hotkeys.empty()) return base;
  return HotkeyTable::Merged(
      MergeAppHotkeys(*tables.hotkeys, entry->hotkeys, config.general.primary_modifier));
}

HotkeyTable GlobalHotkeysForApp(const Config& config, std::string_view bundle_id) {
  const HotkeyMap& base = config.hotkeys.bindings;
  // Without hotkeys in any entry the base is the answer, and no ids need comparing.
  if (bundle_id.empty() || !HasGlobalAppHotkeyOverrides(config)) return HotkeyTable::Borrowed(base);
  const AppConfig* entry = FindAppConfig(config.app_configs, bundle_id);
  if (entry == nullptr || entry->hotkeys.empty()) return HotkeyTable::Borrowed(base);
  return HotkeyTable::Merged(
      MergeAppHotkeys(base, entry->hotkeys, config.general.primary_modifier));
}

Keymap ResolveKeymap(const Config& config, std::string_view mode, std::string_view bundle_id) {
  // The temporary table lives until the end of this full expression, so a merged map is still
  // there while NewKeymap reads it.
  return NewKeymap(HotkeysForModeAndApp(config, mode, bundle_id).Map(),
                   config.general.primary_modifier);
}

Keymap ResolveGlobalKeymap(const Config& config, std::string_view bundle_id) {
  // Kept in a named variable because Map returns a reference that, for a merged table, dies with
  // it.
  const HotkeyTable table = GlobalHotkeysForApp(config, bundle_id);
  if (table.Map().empty()) return Keymap();
  return NewKeymap(table.Map(), config.general.primary_modifier);
}

bool IsAppExcluded(const Config& config, std::string_view bundle_id) {
  // No application is known, so none is excluded, even if the list holds a blank entry.
  if (bundle_id.empty()) return false;
  return std::any_of(config.general.excluded_apps.begin(), config.general.excluded_apps.end(),
                     [&](const std::string& entry) { return SameBundleID(entry, bundle_id); });
}

namespace {

// The clickable roles of the section for an application's entry (or none).
std::vector<std::string> MergedRoles(const HintsConfig& hints, const AppConfig* entry) {
  // An entry causes a merge even when it adds no roles, which also trims the section's list and
  // drops its repeats. Without an entry the list is passed on as written, unless a blank in it
  // calls for the same tidying.
  if (entry != nullptr)
    return MergeClickableRoles(hints.clickable_roles, entry->additional_clickable);
  if (HasBlankEntry(hints.clickable_roles)) return MergeClickableRoles(hints.clickable_roles, {});
  return hints.clickable_roles;
}

}  // namespace

HintsConfig MergedForApp(const HintsConfig& hints, std::string_view bundle_id) {
  HintsConfig merged = hints;
  const AppConfig* entry = FindAppConfig(hints.app_configs, bundle_id);
  merged.clickable_roles = MergedRoles(hints, entry);
  if (entry == nullptr) return merged;
  // An empty string in the entry means "not set" and leaves the section's value. The two checks
  // further down are tested for presence instead, so an entry's explicit false still overrides a
  // true.
  if (!entry->strategy.empty()) merged.strategy = entry->strategy;
  if (!entry->capture_scope.empty()) merged.capture_scope = entry->capture_scope;
  if (!entry->label_direction.empty()) merged.label_direction = entry->label_direction;
  if (entry->ignore_clickable_check) merged.ignore_clickable_check = *entry->ignore_clickable_check;
  if (entry->visible_check_enabled) merged.visible_check_enabled = *entry->visible_check_enabled;
  return merged;
}

std::vector<std::string> ClickableRolesForApp(const HintsConfig& hints,
                                              std::string_view bundle_id) {
  // The include flags are not overridable per application, so the section's
  // own flags are the merged ones.
  std::vector<std::string> roles = MergedRoles(hints, FindAppConfig(hints.app_configs, bundle_id));
  // Added after the merge but before the resolving, so these two names are turned into native
  // roles like the configured ones.
  if (hints.include_menubar_hints) roles.emplace_back("menubar_item");
  if (hints.include_dock_hints) roles.emplace_back("dock_item");
  return element::ResolveRoles(roles, kDarwin).native;
}

std::vector<std::string> ClickableRolesForApp(const Config& config, std::string_view bundle_id) {
  return ClickableRolesForApp(config.hints, bundle_id);
}

// Covers the section's own list alone: neither application entries nor the menu bar and dock flags
// have a part in it.
std::vector<std::string> ResolvedClickableRoles(const HintsConfig& hints) {
  return element::ResolveRoles(hints.clickable_roles, kDarwin).native;
}

// Follows the same rule as MergedForApp for this one setting, without copying the whole section.
std::string StrategyForApp(const HintsConfig& hints, std::string_view bundle_id) {
  const AppConfig* entry = FindAppConfig(hints.app_configs, bundle_id);
  if (entry != nullptr && !entry->strategy.empty()) return entry->strategy;
  return hints.strategy;
}

bool ShouldIgnoreClickableCheckForApp(const Config& config, std::string_view bundle_id) {
  const AppConfig* entry = FindAppConfig(config.hints.app_configs, bundle_id);
  // Tests whether the entry sets the value, not what it is: a false here wins over the section's
  // true.
  if (entry != nullptr && entry->ignore_clickable_check) return *entry->ignore_clickable_check;
  return config.hints.ignore_clickable_check;
}

bool ShouldEnableVisibleCheckForApp(const Config& config, std::string_view bundle_id) {
  const AppConfig* entry = FindAppConfig(config.hints.app_configs, bundle_id);
  if (entry != nullptr && entry->visible_check_enabled) return *entry->visible_check_enabled;
  return config.hints.visible_check_enabled;
}

std::int64_t HintsMaxDepth(const Config& config) { return config.hints.max_depth; }

}  // namespace mivo::config
