// Per-application lookups over one configuration snapshot: which hotkey
// table applies to a mode (or the global table) for the focused application,
// the keymaps built from them, the per-application hints settings and
// clickable roles, the tree-walk settings, and excluded applications.
// Every operation only reads the configuration; nothing is cached.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/config/config.hpp"
#include "internal/config/keymap.hpp"

namespace mivo::config {

// Trims surrounding white space and lower-cases, as every bundle-identifier
// comparison does.
std::string NormalizeBundleID(std::string_view bundle_id);
// Whether two bundle identifiers are equal once normalised; allocates
// nothing when both are ASCII.
bool SameBundleID(std::string_view a, std::string_view b);

// The first entry whose normalised bundle_id equals the normalised argument;
// null when none does. The entry is the one inside the list.
const AppConfig* FindAppConfig(const std::vector<AppConfig>& entries, std::string_view bundle_id);

// The sections with per-application entries: hints, grid, recursive grid,
// bisect, scroll, vim and custom modes.
template <class Section>
concept AppConfigSection = requires(const Section& s) {
  { s.app_configs } -> std::convertible_to<const std::vector<AppConfig>&>;
  { s.hotkeys } -> std::convertible_to<const HotkeyMap&>;
};

template <AppConfigSection Section>
const AppConfig* AppConfigForBundleID(const Section& section, std::string_view bundle_id) {
  return FindAppConfig(section.app_configs, bundle_id);
}

// Whether any entry has a non-empty hotkeys table, so that a caller may skip
// asking for the focused application.
bool AnyAppHotkeys(const std::vector<AppConfig>& entries);
template <AppConfigSection Section>
bool HasAppHotkeyOverrides(const Section& section) {
  return AnyAppHotkeys(section.app_configs);
}

// Whether any entry sets a capture scope.
template <AppConfigSection Section>
bool HasAppCaptureScopeOverrides(const Section& section) {
  for (const AppConfig& entry : section.app_configs) {
    if (!entry.capture_scope.empty()) return true;
  }
  return false;
}

// The entry's capture scope when it sets one, else the section's.
template <AppConfigSection Section>
std::string CaptureScopeForApp(const Section& section, std::string_view bundle_id) {
  const AppConfig* entry = FindAppConfig(section.app_configs, bundle_id);
  if (entry != nullptr && !entry->capture_scope.empty()) return entry->capture_scope;
  return section.capture_scope;
}

// A hotkey table answered by a lookup: the configuration's own table (valid
// while the configuration is), a merged table held here, or no table at all
// (a mode that does not exist). Read-only.
class HotkeyTable {
 public:
  HotkeyTable() = default;
  static HotkeyTable Borrowed(const HotkeyMap& table);
  static HotkeyTable Merged(HotkeyMap table);

  // The bindings; empty when absent.
  const HotkeyMap& Map() const;
  bool Absent() const { return table_ == nullptr; }
  // Whether an application override built a table of its own.
  bool IsMerged() const { return owned_ != nullptr; }

 private:
  const HotkeyMap* table_ = nullptr;
  std::shared_ptr<const HotkeyMap> owned_;
};

// Applies an application's hotkeys to a copy of base: each key replaces the
// binding that normalises alike, and the single step "__disabled__" removes
// it instead.
HotkeyMap MergeAppHotkeys(const HotkeyMap& base, const HotkeyMap& overrides,
                          const PrimaryModifierConfig& primary);

// Whether a step list is exactly ["__disabled__"].
bool IsDisableMarker(const std::vector<std::string>& steps);

bool HasGlobalAppHotkeyOverrides(const Config& config);

// Each custom mode with an indicator, mapped to its indicator text.
std::map<std::string, std::string> CustomModeIndicators(const Config& config);

// The hotkey table of a mode for the application: the mode's own table,
// overridden key by key by the first matching entry of that mode's
// app_configs. "monitor_select" takes no overrides; a name that is no mode
// gives no table.
HotkeyTable HotkeysForModeAndApp(const Config& config, std::string_view mode,
                                 std::string_view bundle_id);

// The global table for the application, overridden by the first matching
// top-level app_configs entry.
HotkeyTable GlobalHotkeysForApp(const Config& config, std::string_view bundle_id);

Keymap ResolveKeymap(const Config& config, std::string_view mode, std::string_view bundle_id);
// The empty keymap when the global table for the application is empty.
Keymap ResolveGlobalKeymap(const Config& config, std::string_view bundle_id);

// Whether the application is listed in general.excluded_apps. An empty
// identifier is never excluded.
bool IsAppExcluded(const Config& config, std::string_view bundle_id);

// The hints section as it applies to the application: strategy, capture
// scope and label direction of the entry when set, its two check flags when
// present, its additional clickable roles appended. A copy the caller owns.
HintsConfig MergedForApp(const HintsConfig& hints, std::string_view bundle_id);

// The native role names for the application: the merged roles, then
// "menubar_item" and "dock_item" when their hints are on, resolved for
// darwin.
std::vector<std::string> ClickableRolesForApp(const HintsConfig& hints, std::string_view bundle_id);
std::vector<std::string> ClickableRolesForApp(const Config& config, std::string_view bundle_id);
// The section's own roles resolved for darwin, without any application entry.
std::vector<std::string> ResolvedClickableRoles(const HintsConfig& hints);

std::string StrategyForApp(const HintsConfig& hints, std::string_view bundle_id);

// The settings the accessibility tree walk reads.
bool ShouldIgnoreClickableCheckForApp(const Config& config, std::string_view bundle_id);
bool ShouldEnableVisibleCheckForApp(const Config& config, std::string_view bundle_id);
std::int64_t HintsMaxDepth(const Config& config);

}  // namespace mivo::config
