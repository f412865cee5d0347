// The general-purpose sections of the configuration: [general], [theme],
// [hotkeys], [modes.<name>], [hooks], [logging], [systray], and the
// per-application entry shared by every app_configs list. Member
// initialisers hold the defaults.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/config/fields.hpp"
#include "internal/config/values.hpp"

namespace mivo::config {

struct GeneralConfig {
  std::vector<std::string> excluded_apps;
  bool passthrough_unbounded_keys = false;
  bool should_exit_after_passthrough = false;
  std::vector<std::string> passthrough_unbounded_keys_blacklist;
  bool hide_overlay_in_screen_share = false;
  PerPlatform<std::string> kb_layout_to_use;
  PerPlatform<std::vector<std::string>> shell{
      .darwin = {"/bin/bash", "-lc"},
      .linux = {"/bin/bash", "-lc"},
      .windows = {"C:\\Windows\\System32\\cmd.exe", "/c"},
  };
  // Older forms of the darwin shell program and arguments; absent differs
  // from empty.
  std::optional<std::string> exec_shell;
  std::optional<std::vector<std::string>> exec_shell_args;
  PrimaryModifierConfig primary_modifier{{.darwin = "Cmd", .linux = "Ctrl", .windows = "Ctrl"}};

  // The shell program followed by its arguments for the platform, without
  // the command; exec_shell and exec_shell_args replace their parts when set
  // and not empty.
  std::vector<std::string> ShellCommand(std::string_view os) const;

  static const RecordDesc& Descriptor();
  bool operator==(const GeneralConfig&) const = default;
};

// Five solid colours of one appearance.
struct ThemePalette {
  std::string surface;
  std::string accent;
  std::string accent_alt;
  std::string on_accent_alt;
  std::string text;

  static const RecordDesc& Descriptor();
  bool operator==(const ThemePalette&) const = default;
};

struct ThemeConfig {
  ThemePalette light{"#EEF2FF", "#465FBC", "#0B2377", "#F8FAFF", "#17327A"};
  ThemePalette dark{"#0A1338", "#6E82D6", "#8FA2F0", "#081022", "#E8EEFF"};

  static const RecordDesc& Descriptor();
  bool operator==(const ThemeConfig&) const = default;
};

// The global bindings, active whatever mode is current.
struct HotkeysConfig {
  HotkeyMap bindings{
      {"Primary+Shift+Space", {"hints"}}, {"Primary+Shift+G", {"grid"}},
      {"Primary+Shift+C", {"recursive_grid"}}, {"Primary+Shift+B", {"bisect"}},
      {"Primary+Shift+S", {"scroll"}},
  };

  static const RecordDesc& Descriptor();
  bool operator==(const HotkeysConfig&) const = default;
};

// One per-application entry. Which keys an entry may carry depends on the
// list it is in; the optional fields tell an absent key from a written one.
struct AppConfig {
  std::string bundle_id;
  std::string strategy;
  std::string capture_scope;
  std::string label_direction;
  std::vector<std::string> additional_clickable;  // additional_clickable_roles
  std::optional<bool> ignore_clickable_check;
  std::optional<bool> visible_check_enabled;
  std::optional<std::int64_t> scroll_step;
  std::optional<std::int64_t> scroll_step_half;
  std::optional<std::int64_t> scroll_step_full;
  HotkeyMap hotkeys;
  StepMap select_with;

  static const RecordDesc& Descriptor();
  bool operator==(const AppConfig&) const = default;
};

// A user-declared mode.
struct CustomModeConfig {
  std::string indicator;
  std::vector<AppConfig> app_configs;
  HotkeyMap hotkeys;  // read by the loader

  static const RecordDesc& Descriptor();
  bool operator==(const CustomModeConfig&) const = default;
};

// One step list per hook event; every list is empty by default.
struct HooksConfig {
  StringOrStringArray on_mode_enter;
  StringOrStringArray on_mode_exit;
  StringOrStringArray on_select;
  StringOrStringArray on_app_focus;
  StringOrStringArray on_enable;
  StringOrStringArray on_disable;
  StringOrStringArray on_config_reload;
  StringOrStringArray on_mission_control_activated;
  StringOrStringArray on_mission_control_deactivated;
  StringOrStringArray on_scroll_invert;
  StringOrStringArray on_screen_share_hide;
  StringOrStringArray on_cursor_save;
  StringOrStringArray on_cursor_restore;
  StringOrStringArray on_sticky_modifiers;
  StringOrStringArray on_monitor_move;
  StringOrStringArray on_screen_change;
  StringOrStringArray on_ready;
  StringOrStringArray on_quit;

  static const RecordDesc& Descriptor();
  bool operator==(const HooksConfig&) const = default;
};

struct LoggingConfig {
  std::string log_level = "info";
  std::string log_file;
  bool disable_file_logging = true;
  std::int64_t max_file_size = 10;
  std::int64_t max_backups = 5;
  std::int64_t max_age = 30;

  static const RecordDesc& Descriptor();
  bool operator==(const LoggingConfig&) const = default;
};

struct SystrayConfig {
  bool enabled = true;

  static const RecordDesc& Descriptor();
  bool operator==(const SystrayConfig&) const = default;
};

}  // namespace mivo::config
