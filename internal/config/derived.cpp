/*
 * Fills in what a configuration leaves open and answers lookups on the result. ResolveDerived
 * edits the record it is given, and DefaultConfig applies it to fresh platform defaults; the
 * lookups only read. HookSteps returns a reference into the hooks passed to it, so those must
 * outlive the result.
 */
#include "internal/config/derived.hpp"

#include <utility>

#include "internal/config/appconfig.hpp"
#include "internal/config/modesections.hpp"
#include "internal/config/theme.hpp"

namespace mivo::config {

Config DefaultConfig() {
  Config cfg = PlatformDefaultConfig();
  ResolveDerived(cfg);
  return cfg;
}

void ResolveDerived(Config& config) {
  ResolveThemeDefaults(config);
  config.ResolveGridLabels();
  config.ResolveSublayerKeys();
  // An empty search-input placement means the built-in one.
  if (config.hints.ui.placement.empty()) config.hints.ui.placement = "bottom";
}

bool ModeEnabled(const Config& config, std::string_view mode) {
  const ModeSection* section = FindModeSection(mode);
  // Two cases count as enabled before any key is read: a name without a section, and a section
  // without an accessor for the key. The order of the tests keeps null pointers from being used.
  return section == nullptr || !section->enabled || section->enabled(config);
}

const StringOrStringArray& HookSteps(const HooksConfig& hooks, std::string_view event) {
  // Pointers to members hold no values of their own, so one table serves any HooksConfig.
  static const std::pair<std::string_view, StringOrStringArray HooksConfig::*> kHooks[] = {
      {"mode_enter", &HooksConfig::on_mode_enter},
      {"mode_exit", &HooksConfig::on_mode_exit},
      {"select", &HooksConfig::on_select},
      {"app_focus", &HooksConfig::on_app_focus},
      {"enable", &HooksConfig::on_enable},
      {"disable", &HooksConfig::on_disable},
      {"config_reload", &HooksConfig::on_config_reload},
      {"mission_control_activated", &HooksConfig::on_mission_control_activated},
      {"mission_control_deactivated", &HooksConfig::on_mission_control_deactivated},
      {"scroll_invert", &HooksConfig::on_scroll_invert},
      {"screen_share_hide", &HooksConfig::on_screen_share_hide},
      {"cursor_save", &HooksConfig::on_cursor_save},
      {"cursor_restore", &HooksConfig::on_cursor_restore},
      {"sticky_modifiers", &HooksConfig::on_sticky_modifiers},
      {"monitor_move", &HooksConfig::on_monitor_move},
      {"screen_change", &HooksConfig::on_screen_change},
      {"ready", &HooksConfig::on_ready},
      {"quit", &HooksConfig::on_quit},
  };
  // Static, so that the reference returned for an unknown event stays valid after the call.
  static const StringOrStringArray kNone;
  for (const auto& [name, member] : kHooks) {
    if (name == event) return hooks.*member;
  }
  return kNone;
}

std::string LabelDirectionForApp(const HintsConfig& hints, std::string_view bundle_id) {
  const AppConfig* entry = AppConfigForBundleID(hints, bundle_id);
  // An entry with an empty direction does not end the search; the section's value is tried next.
  if (entry != nullptr && !entry->label_direction.empty()) return entry->label_direction;
  if (!hints.label_direction.empty()) return hints.label_direction;
  return "normal";
}

}  // namespace mivo::config
