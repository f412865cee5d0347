/*
 * Works out the shell command line and builds the descriptor tables of the general-purpose
 * sections. Each Descriptor() fills a function-local static on its first call and then returns the
 * same object, so pointers to it stay valid while the program runs. Building a table that holds
 * nested records calls their Descriptor() first, so records must not contain each other in a
 * cycle: the static would be entered again during its own initialisation.
 */
#include "internal/config/general.hpp"

namespace mivo::config {

// Starts from the platform's shell list, then lets exec_shell and exec_shell_args each replace
// their own part, whatever os is passed. With the list {"/bin/bash", "-lc"} and exec_shell set to
// "/bin/zsh", the result is {"/bin/zsh", "-lc"}: the arguments stay because exec_shell_args is
// unset.
std::vector<std::string> GeneralConfig::ShellCommand(std::string_view os) const {
  const std::vector<std::string>& list = shell.ForOS(os);
  // An empty list gives an empty program name, which is still pushed below, so the result has at
  // least one element and its front is the program.
  std::string program = list.empty() ? std::string() : list.front();
  std::vector<std::string> args;
  // The size test also covers the empty list, where begin() + 1 would be out of range.
  if (list.size() > 1) args.assign(list.begin() + 1, list.end());
  if (exec_shell && !exec_shell->empty()) program = *exec_shell;
  if (exec_shell_args && !exec_shell_args->empty()) args = *exec_shell_args;
  std::vector<std::string> out;
  out.reserve(args.size() + 1);
  out.push_back(std::move(program));
  out.insert(out.end(), args.begin(), args.end());
  return out;
}

const RecordDesc& GeneralConfig::Descriptor() {
  using R = GeneralConfig;
  // The static is required: the function returns a reference, and a parent's FieldDesc::record
  // keeps the address. Kinds follow the member types, so shell becomes kPlatformStringList while
  // exec_shell_args becomes kOptionalStringList, which keeps an absent key apart from an empty
  // array.
  static const RecordDesc desc = MakeRecord<R>(
      "GeneralConfig",
      {
          Field<&R::excluded_apps>("excluded_apps"),
          Field<&R::passthrough_unbounded_keys>("passthrough_unbounded_keys"),
          Field<&R::should_exit_after_passthrough>("should_exit_after_passthrough"),
          Field<&R::passthrough_unbounded_keys_blacklist>("passthrough_unbounded_keys_blacklist"),
          Field<&R::hide_overlay_in_screen_share>("hide_overlay_in_screen_share"),
          Field<&R::kb_layout_to_use>("kb_layout_to_use"),
          Field<&R::shell>("shell"),
          Field<&R::exec_shell>("exec_shell"),
          Field<&R::exec_shell_args>("exec_shell_args"),
          Field<&R::primary_modifier>("primary_modifier"),
      });
  return desc;
}

// The members are plain strings, so their kind is kString rather than kColor, and code that
// selects fields by kColor does not meet them.
const RecordDesc& ThemePalette::Descriptor() {
  using R = ThemePalette;
  static const RecordDesc desc = MakeRecord<R>("ThemePalette", {
                                                                   Field<&R::surface>("surface"),
                                                                   Field<&R::accent>("accent"),
                                                                   Field<&R::accent_alt>("accent_alt"),
                                                                   Field<&R::on_accent_alt>("on_accent_alt"),
                                                                   Field<&R::text>("text"),
                                                               });
  return desc;
}

const RecordDesc& ThemeConfig::Descriptor() {
  using R = ThemeConfig;
  // Both fields share the one ThemePalette table; Walk tells them apart by prefix, as in
  // "light.surface" and "dark.surface".
  static const RecordDesc desc =
      MakeRecord<R>("ThemeConfig", {Field<&R::light>("light"), Field<&R::dark>("dark")});
  return desc;
}

const RecordDesc& HotkeysConfig::Descriptor() {
  using R = HotkeysConfig;
  // The bindings sit directly in their table, so the field has no key of its own. FindTOMLKey
  // skips it, FindJSONName finds it as "bindings", and Walk reports it under its parent's path.
  static const RecordDesc desc =
      MakeRecord<R>("HotkeysConfig", {LoaderHotkeys<&R::bindings>("", "bindings")});
  return desc;
}

const RecordDesc& AppConfig::Descriptor() {
  using R = AppConfig;
  // The explicit JSON name replaces the default "additionalClickableRoles"; changing it changes
  // what FindJSONName matches. Here hotkeys uses Field, not LoaderHotkeys, so DecodedFromTOML() is
  // true for it, unlike the hotkeys of a custom mode.
  static const RecordDesc desc = MakeRecord<R>(
      "AppConfig",
      {
          Field<&R::bundle_id>("bundle_id"),
          Field<&R::strategy>("strategy"),
          Field<&R::capture_scope>("capture_scope"),
          Field<&R::label_direction>("label_direction"),
          Field<&R::additional_clickable>("additional_clickable_roles", "additionalClickable"),
          Field<&R::ignore_clickable_check>("ignore_clickable_check"),
          Field<&R::visible_check_enabled>("visible_check_enabled"),
          Field<&R::scroll_step>("scroll_step"),
          Field<&R::scroll_step_half>("scroll_step_half"),
          Field<&R::scroll_step_full>("scroll_step_full"),
          Field<&R::hotkeys>("hotkeys"),
          Field<&R::select_with>("select_with"),
      });
  return desc;
}

const RecordDesc& CustomModeConfig::Descriptor() {
  using R = CustomModeConfig;
  // Since app_configs is a vector of described records, it becomes kRecordList and Walk yields
  // paths such as "app_configs[0].bundle_id". FindTOMLKey still finds hotkeys, although the
  // generic decoder leaves it to the loader.
  static const RecordDesc desc = MakeRecord<R>("CustomModeConfig",
                                               {
                                                   Field<&R::indicator>("indicator"),
                                                   Field<&R::app_configs>("app_configs"),
                                                   LoaderHotkeys<&R::hotkeys>("hotkeys", "hotkeys"),
                                               });
  return desc;
}

// The members share one type and so one kind, kSteps. A hook added to the struct but not to this
// table would be passed over by Walk and both lookups.
const RecordDesc& HooksConfig::Descriptor() {
  using R = HooksConfig;
  static const RecordDesc desc = MakeRecord<R>(
      "HooksConfig",
      {
          Field<&R::on_mode_enter>("on_mode_enter"),
          Field<&R::on_mode_exit>("on_mode_exit"),
          Field<&R::on_select>("on_select"),
          Field<&R::on_app_focus>("on_app_focus"),
          Field<&R::on_enable>("on_enable"),
          Field<&R::on_disable>("on_disable"),
          Field<&R::on_config_reload>("on_config_reload"),
          Field<&R::on_mission_control_activated>("on_mission_control_activated"),
          Field<&R::on_mission_control_deactivated>("on_mission_control_deactivated"),
          Field<&R::on_scroll_invert>("on_scroll_invert"),
          Field<&R::on_screen_share_hide>("on_screen_share_hide"),
          Field<&R::on_cursor_save>("on_cursor_save"),
          Field<&R::on_cursor_restore>("on_cursor_restore"),
          Field<&R::on_sticky_modifiers>("on_sticky_modifiers"),
          Field<&R::on_monitor_move>("on_monitor_move"),
          Field<&R::on_screen_change>("on_screen_change"),
          Field<&R::on_ready>("on_ready"),
          Field<&R::on_quit>("on_quit"),
      });
  return desc;
}

const RecordDesc& LoggingConfig::Descriptor() {
  using R = LoggingConfig;
  // The sizes and counts must be std::int64_t to map to kInt; on the usual platforms a plain int
  // member has no FieldTraits and would not compile. The table carries no ranges and no list of
  // permitted log levels.
  static const RecordDesc desc = MakeRecord<R>("LoggingConfig",
                                               {
                                                   Field<&R::log_level>("log_level"),
                                                   Field<&R::log_file>("log_file"),
                                                   Field<&R::disable_file_logging>("disable_file_logging"),
                                                   Field<&R::max_file_size>("max_file_size"),
                                                   Field<&R::max_backups>("max_backups"),
                                                   Field<&R::max_age>("max_age"),
                                               });
  return desc;
}

const RecordDesc& SystrayConfig::Descriptor() {
  using R = SystrayConfig;
  static const RecordDesc desc = MakeRecord<R>("SystrayConfig", {Field<&R::enabled>("enabled")});
  return desc;
}

}  // namespace mivo::config
