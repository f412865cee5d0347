// Which configuration words do something on which platform, and the warnings
// for words written in a configuration that do nothing here.
#include "internal/config/loader/inert.hpp"

#include <algorithm>
#include <deque>
#include <set>

#include "internal/config/loader/internal.hpp"
#include "internal/config/macros.hpp"
#include "internal/domain/action/action.hpp"
#include "internal/domain/domain.hpp"
#include "internal/domain/modecmd/modecmd.hpp"
#include "internal/strutil/strutil.hpp"

namespace mivo::loader {
namespace {

// The views are not owned here; they point at string literals in Groups, which last for the whole
// run. The note tells why the keys do nothing on the platforms left out, and is empty where the
// group names darwin, linux and windows together.
struct Group {
  std::vector<std::string_view> platforms;
  std::string_view note;
  std::vector<std::string_view> keys;
};

// Every configuration key in groups that share platforms and a note.
const std::vector<Group>& Groups() {
  // Built once, on the first call. Keys are full dotted paths, and the elements of an array of
  // tables share one path without an index, as in "hints.app_configs.bundle_id"; CollectWritten
  // builds its keys in the same form, and the two must agree for a lookup to succeed. An option
  // missing from this table cannot be reported as inert. One in a narrower group is reported on
  // the platforms that group omits: "grid.prewarm_enabled" on linux and windows, for example.
  static const std::vector<Group> groups = {
    {{"darwin", "windows"}, R"(hiding the overlay from a screen share is an NSWindow sharing level on macOS and a display affinity on Windows, with no X11 or Wayland counterpart)", {
        "general.hide_overlay_in_screen_share",
        "hooks.on_screen_share_hide",
    }},
    {{"darwin"}, R"(the menu bar, the Dock, Notification Center, Stage Manager, picture-in-picture and the screen-capture chrome are macOS surfaces with no counterpart)", {
        "hints.include_menubar_hints",
        "hints.additional_menubar_hints_targets",
        "hints.include_dock_hints",
        "hints.include_nc_hints",
        "hints.include_stage_manager_hints",
        "hints.include_pip_hints",
        "hints.include_screen_capture_hints",
    }},
    {{"darwin"}, R"(Mission Control is a macOS concept, so the detection never fires and the hooks never run)", {
        "hints.detect_mission_control",
        "hints.on_mission_control_activated",
        "hints.on_mission_control_deactivated",
        "hooks.on_mission_control_activated",
        "hooks.on_mission_control_deactivated",
    }},
    {{"darwin"}, R"(only the darwin grid overlay prewarms its layers; the other backends draw on demand)", {
        "grid.prewarm_enabled",
    }},
    {{"darwin", "linux", "windows"}, "", {
        "vim.enabled",
        "vim.capture_scope",
        "vim.ui.font_size",
        "vim.ui.font_family",
        "vim.ui.cursor_color",
        "vim.ui.selection_color",
        "vim.ui.match_color",
        "vim.ui.container_color",
        "vim.ui.status_background_color",
        "vim.ui.status_text_color",
        "vim.keymaps.normal",
        "vim.keymaps.visual",
        "mode_indicator.vim.enabled",
        "mode_indicator.vim.text",
        "mode_indicator.vim.background_color",
        "mode_indicator.vim.text_color",
        "mode_indicator.vim.border_color",
    }},
    {{"darwin", "linux"}, R"(Windows.Media.Ocr reports no per-word confidence, so every word scores one there and a floor keeps everything; the Vision framework and tesseract score each word)", {
        "hints.vision.minimum_confidence",
        "hints.vision.button_min_confidence",
        "hints.vision.generic_clickable_min_confidence",
    }},
    {{"darwin", "linux", "windows"}, "", {
        "recursive_grid.animation.enabled",
        "recursive_grid.animation.duration_ms",
    }},
    {{"darwin", "linux", "windows"}, "", {
        "monitor_select.enabled",
        "monitor_select.characters",
        "monitor_select.ui.font_size",
        "monitor_select.ui.font_family",
        "monitor_select.ui.border_radius",
        "monitor_select.ui.padding_x",
        "monitor_select.ui.padding_y",
        "monitor_select.ui.border_width",
        "monitor_select.ui.subtitle_font_size",
        "monitor_select.ui.subtitle_font_family",
        "monitor_select.ui.background_color",
        "monitor_select.ui.text_color",
        "monitor_select.ui.matched_text_color",
        "monitor_select.ui.border_color",
        "monitor_select.ui.backdrop_color",
        "monitor_select.ui.subtitle_text_color",
        "mode_indicator.monitor_select.enabled",
        "mode_indicator.monitor_select.text",
        "mode_indicator.monitor_select.background_color",
        "mode_indicator.monitor_select.text_color",
        "mode_indicator.monitor_select.border_color",
    }},
    {{"darwin", "linux", "windows"}, "", {
        "smooth_cursor.move_mouse_enabled",
        "smooth_cursor.steps",
        "smooth_cursor.max_duration",
        "smooth_cursor.duration_per_pixel",
        "smooth_cursor.relative_movement_duration",
    }},
    {{"darwin", "linux", "windows"}, "", {
        "smooth_scroll.enabled",
        "smooth_scroll.steps",
        "smooth_scroll.max_duration",
        "smooth_scroll.duration_per_pixel",
    }},
    {{"darwin", "linux", "windows"}, "", {
        "hints.capture_scope",
        "hints.app_configs.capture_scope",
        "grid.capture_scope",
        "grid.app_configs.capture_scope",
        "recursive_grid.capture_scope",
        "recursive_grid.app_configs.capture_scope",
        "bisect.app_configs.capture_scope",
        "bisect.capture_scope",
        "vim.app_configs.capture_scope",
        "scroll.app_configs.capture_scope",
        "app_configs.capture_scope",
    }},
    {{"darwin", "linux", "windows"}, "", {
        "hints.vision.detect_text",
        "hints.vision.detect_rectangles",
        "hints.vision.rectangle_max_candidates",
        "hints.vision.rectangle_min_size",
        "hints.vision.rectangle_min_aspect",
        "hints.vision.rectangle_max_aspect",
        "hints.vision.request_timeout_ms",
        "hints.vision.merge_iou_threshold",
        "hints.vision.button_min_aspect",
        "hints.vision.button_max_aspect",
        "hints.vision.button_icon_max_size",
        "hints.vision.link_min_aspect",
        "hints.vision.link_max_height",
        "hints.vision.link_min_width",
        "hints.vision.image_min_size",
        "hints.vision.checkbox_max_size",
    }},
    {{"darwin", "linux", "windows"}, "", {
        "hints.segment.targets",
        "hints.contour.request_timeout_ms",
        "hints.contour.edge_low_threshold",
        "hints.contour.edge_high_threshold",
        "hints.contour.min_target_width",
        "hints.contour.min_target_height",
        "hints.contour.max_target_width",
        "hints.contour.max_target_height",
        "hints.contour.flat_line_height",
        "hints.contour.container_height",
        "hints.contour.same_center_slack",
        "hints.contour.square_icon_size",
        "hints.contour.square_icon_slack",
    }},
    {{"darwin", "linux", "windows"}, "", {
        "general.passthrough_unbounded_keys",
        "general.passthrough_unbounded_keys_blacklist",
        "general.should_exit_after_passthrough",
    }},
    {{"darwin", "linux", "windows"}, "", {
        "general.excluded_apps",
        "general.exec_shell",
        "general.exec_shell_args",
        "general.kb_layout_to_use.darwin",
        "general.kb_layout_to_use.linux",
        "general.kb_layout_to_use.windows",
        "general.shell.darwin",
        "general.shell.linux",
        "general.shell.windows",
        "general.primary_modifier.darwin",
        "general.primary_modifier.linux",
        "general.primary_modifier.windows",
        "theme.light.surface",
        "theme.light.accent",
        "theme.light.accent_alt",
        "theme.light.on_accent_alt",
        "theme.light.text",
        "theme.dark.surface",
        "theme.dark.accent",
        "theme.dark.accent_alt",
        "theme.dark.on_accent_alt",
        "theme.dark.text",
        "macros",
        "modes",
        "hooks.on_mode_enter",
        "hooks.on_mode_exit",
        "hooks.on_select",
        "hooks.on_app_focus",
        "hooks.on_enable",
        "hooks.on_disable",
        "hooks.on_config_reload",
        "hooks.on_scroll_invert",
        "hooks.on_cursor_save",
        "hooks.on_cursor_restore",
        "hooks.on_sticky_modifiers",
        "hooks.on_monitor_move",
        "hooks.on_screen_change",
        "hooks.on_ready",
        "hooks.on_quit",
        "hints.enabled",
        "hints.strategy",
        "hints.hint_characters",
        "hints.label_direction",
        "hints.label_alternation",
        "hints.ui.font_size",
        "hints.ui.font_family",
        "hints.ui.border_radius",
        "hints.ui.padding_x",
        "hints.ui.padding_y",
        "hints.ui.border_width",
        "hints.ui.placement",
        "hints.search_input_ui.font_size",
        "hints.search_input_ui.font_family",
        "hints.search_input_ui.border_radius",
        "hints.search_input_ui.padding_x",
        "hints.search_input_ui.padding_y",
        "hints.search_input_ui.border_width",
        "hints.search_input_ui.position",
        "hints.search_input_ui.x_offset",
        "hints.search_input_ui.y_offset",
        "hints.search_input_ui.width",
        "hints.boundary_highlight.enabled",
        "hints.boundary_highlight.border_width",
        "hints.boundary_highlight.border_radius",
        "hints.clickable_roles",
        "hints.max_depth",
        "hints.visible_check_enabled",
        "hints.app_configs.visible_check_enabled",
        "grid.app_configs.visible_check_enabled",
        "recursive_grid.app_configs.visible_check_enabled",
        "bisect.app_configs.visible_check_enabled",
        "vim.app_configs.visible_check_enabled",
        "scroll.app_configs.visible_check_enabled",
        "app_configs.visible_check_enabled",
        "hints.ignore_clickable_check",
        "hints.app_configs.ignore_clickable_check",
        "grid.app_configs.ignore_clickable_check",
        "recursive_grid.app_configs.ignore_clickable_check",
        "bisect.app_configs.ignore_clickable_check",
        "vim.app_configs.ignore_clickable_check",
        "scroll.app_configs.ignore_clickable_check",
        "app_configs.ignore_clickable_check",
        "hints.app_configs",
        "hints.app_configs.bundle_id",
        "hints.app_configs.strategy",
        "hints.app_configs.label_direction",
        "hints.app_configs.additional_clickable_roles",
        "hints.app_configs.scroll_step",
        "hints.app_configs.scroll_step_half",
        "hints.app_configs.scroll_step_full",
        "hints.app_configs.hotkeys",
        "hints.app_configs.select_with",
        "hints.select_with",
        "grid.enabled",
        "grid.characters",
        "grid.sublayer_keys",
        "grid.max_label_length",
        "grid.row_labels",
        "grid.col_labels",
        "grid.ui.font_size",
        "grid.ui.font_family",
        "grid.ui.border_width",
        "grid.live_match_update",
        "grid.hide_unmatched",
        "grid.enable_gc",
        "grid.app_configs",
        "grid.app_configs.bundle_id",
        "grid.app_configs.strategy",
        "grid.app_configs.label_direction",
        "grid.app_configs.additional_clickable_roles",
        "grid.app_configs.scroll_step",
        "grid.app_configs.scroll_step_half",
        "grid.app_configs.scroll_step_full",
        "grid.app_configs.hotkeys",
        "grid.app_configs.select_with",
        "recursive_grid.enabled",
        "recursive_grid.grid_cols",
        "recursive_grid.grid_rows",
        "recursive_grid.keys",
        "recursive_grid.ui.line_width",
        "recursive_grid.ui.font_size",
        "recursive_grid.ui.font_family",
        "recursive_grid.ui.min_font_size",
        "recursive_grid.ui.label_background",
        "recursive_grid.ui.label_background_padding_x",
        "recursive_grid.ui.label_background_padding_y",
        "recursive_grid.ui.label_background_border_radius",
        "recursive_grid.ui.label_background_border_width",
        "recursive_grid.ui.label_char",
        "recursive_grid.ui.label_autohide_multiplier",
        "recursive_grid.ui.sub_key_preview",
        "recursive_grid.ui.sub_key_preview_font_size",
        "recursive_grid.ui.sub_key_preview_autohide_multiplier",
        "recursive_grid.ui.sub_key_preview_label_char",
        "recursive_grid.min_size_width",
        "recursive_grid.min_size_height",
        "recursive_grid.max_depth",
        "recursive_grid.layers",
        "recursive_grid.layers.depth",
        "recursive_grid.layers.grid_cols",
        "recursive_grid.layers.grid_rows",
        "recursive_grid.layers.keys",
        "recursive_grid.app_configs",
        "recursive_grid.app_configs.bundle_id",
        "recursive_grid.app_configs.strategy",
        "recursive_grid.app_configs.label_direction",
        "recursive_grid.app_configs.additional_clickable_roles",
        "recursive_grid.app_configs.scroll_step",
        "recursive_grid.app_configs.scroll_step_half",
        "recursive_grid.app_configs.scroll_step_full",
        "recursive_grid.app_configs.hotkeys",
        "recursive_grid.app_configs.select_with",
        "bisect.enabled",
        "bisect.animation.enabled",
        "bisect.animation.duration_ms",
        "bisect.ui.line_width",
        "bisect.ui.font_size",
        "bisect.ui.font_family",
        "bisect.ui.min_font_size",
        "bisect.ui.label_background",
        "bisect.ui.label_background_padding_x",
        "bisect.ui.label_background_padding_y",
        "bisect.ui.label_background_border_radius",
        "bisect.ui.label_background_border_width",
        "bisect.ui.label_char",
        "bisect.ui.label_autohide_multiplier",
        "bisect.ui.sub_key_preview",
        "bisect.ui.sub_key_preview_font_size",
        "bisect.ui.sub_key_preview_autohide_multiplier",
        "bisect.ui.sub_key_preview_label_char",
        "bisect.app_configs",
        "bisect.app_configs.bundle_id",
        "bisect.app_configs.strategy",
        "bisect.app_configs.label_direction",
        "bisect.app_configs.additional_clickable_roles",
        "bisect.app_configs.scroll_step",
        "bisect.app_configs.scroll_step_half",
        "bisect.app_configs.scroll_step_full",
        "bisect.app_configs.hotkeys",
        "bisect.app_configs.select_with",
        "vim.app_configs",
        "vim.app_configs.bundle_id",
        "vim.app_configs.strategy",
        "vim.app_configs.label_direction",
        "vim.app_configs.additional_clickable_roles",
        "vim.app_configs.scroll_step",
        "vim.app_configs.scroll_step_half",
        "vim.app_configs.scroll_step_full",
        "vim.app_configs.hotkeys",
        "vim.app_configs.select_with",
        "virtual_pointer.ui.char",
        "virtual_pointer.ui.font_size",
        "virtual_pointer.ui.font_family",
        "mouse_action_indicator.enabled",
        "mouse_action_indicator.actions",
        "mouse_action_indicator.ui.size",
        "mouse_action_indicator.ui.border_width",
        "mouse_action_indicator.ui.shape",
        "mouse_action_indicator.animation.duration_ms",
        "mouse_action_indicator.animation.start_scale",
        "mouse_action_indicator.animation.end_scale",
        "mouse_action_indicator.animation.start_opacity",
        "mouse_action_indicator.animation.end_opacity",
        "mouse_action_indicator.animation.easing",
        "scroll.scroll_step",
        "scroll.scroll_step_half",
        "scroll.scroll_step_full",
        "scroll.invert_scroll",
        "scroll.app_configs",
        "scroll.app_configs.bundle_id",
        "scroll.app_configs.strategy",
        "scroll.app_configs.label_direction",
        "scroll.app_configs.additional_clickable_roles",
        "scroll.app_configs.scroll_step",
        "scroll.app_configs.scroll_step_half",
        "scroll.app_configs.scroll_step_full",
        "scroll.app_configs.hotkeys",
        "scroll.app_configs.select_with",
        "mode_indicator.scroll.enabled",
        "mode_indicator.scroll.text",
        "mode_indicator.hints.enabled",
        "mode_indicator.hints.text",
        "mode_indicator.grid.enabled",
        "mode_indicator.grid.text",
        "mode_indicator.recursive_grid.enabled",
        "mode_indicator.recursive_grid.text",
        "mode_indicator.bisect.enabled",
        "mode_indicator.bisect.text",
        "mode_indicator.ui.font_size",
        "mode_indicator.ui.font_family",
        "mode_indicator.ui.border_width",
        "mode_indicator.ui.padding_x",
        "mode_indicator.ui.padding_y",
        "mode_indicator.ui.border_radius",
        "mode_indicator.ui.indicator_x_offset",
        "mode_indicator.ui.indicator_y_offset",
        "sticky_modifiers.enabled",
        "sticky_modifiers.tap_max_duration",
        "sticky_modifiers.ui.font_size",
        "sticky_modifiers.ui.font_family",
        "sticky_modifiers.ui.border_width",
        "sticky_modifiers.ui.padding_x",
        "sticky_modifiers.ui.padding_y",
        "sticky_modifiers.ui.border_radius",
        "sticky_modifiers.ui.indicator_x_offset",
        "sticky_modifiers.ui.indicator_y_offset",
        "logging.log_level",
        "logging.log_file",
        "logging.disable_file_logging",
        "logging.max_file_size",
        "logging.max_backups",
        "logging.max_age",
        "held_repeat.enabled",
        "held_repeat.initial_delay_ms",
        "held_repeat.interval_ms",
        "held_repeat.accel_enabled",
        "held_repeat.accel_ramp_ms",
        "held_repeat.accel_max_multiplier",
        "held_repeat.accel_targets",
        "systray.enabled",
        "app_configs",
        "app_configs.bundle_id",
        "app_configs.strategy",
        "app_configs.label_direction",
        "app_configs.additional_clickable_roles",
        "app_configs.scroll_step",
        "app_configs.scroll_step_half",
        "app_configs.scroll_step_full",
        "app_configs.hotkeys",
        "app_configs.select_with",
        "hints.ui.background_color",
        "hints.ui.text_color",
        "hints.ui.matched_text_color",
        "hints.ui.border_color",
        "hints.search_input_ui.background_color",
        "hints.search_input_ui.text_color",
        "hints.search_input_ui.border_color",
        "hints.boundary_highlight.border_color",
        "hints.boundary_highlight.background_color",
        "grid.ui.background_color",
        "grid.ui.text_color",
        "grid.ui.matched_text_color",
        "grid.ui.matched_background_color",
        "grid.ui.matched_border_color",
        "grid.ui.border_color",
        "recursive_grid.ui.line_color",
        "recursive_grid.ui.highlight_color",
        "recursive_grid.ui.text_color",
        "recursive_grid.ui.label_background_color",
        "recursive_grid.ui.sub_key_preview_text_color",
        "bisect.ui.line_color",
        "bisect.ui.highlight_color",
        "bisect.ui.text_color",
        "bisect.ui.label_background_color",
        "bisect.ui.sub_key_preview_text_color",
        "virtual_pointer.ui.text_color",
        "mouse_action_indicator.ui.background_color",
        "mouse_action_indicator.ui.border_color",
        "mode_indicator.scroll.background_color",
        "mode_indicator.scroll.text_color",
        "mode_indicator.scroll.border_color",
        "mode_indicator.hints.background_color",
        "mode_indicator.hints.text_color",
        "mode_indicator.hints.border_color",
        "mode_indicator.grid.background_color",
        "mode_indicator.grid.text_color",
        "mode_indicator.grid.border_color",
        "mode_indicator.recursive_grid.background_color",
        "mode_indicator.recursive_grid.text_color",
        "mode_indicator.recursive_grid.border_color",
        "mode_indicator.bisect.background_color",
        "mode_indicator.bisect.text_color",
        "mode_indicator.bisect.border_color",
        "mode_indicator.ui.background_color",
        "mode_indicator.ui.text_color",
        "mode_indicator.ui.border_color",
        "sticky_modifiers.ui.background_color",
        "sticky_modifiers.ui.text_color",
        "sticky_modifiers.ui.border_color",
    }},
  };
  return groups;
}

// The passthrough options are declared for linux as a whole, so the check by platform does not
// report them there. X11InertWords attaches this note to cover the one backend where they have no
// effect.
constexpr std::string_view kX11Note =
    "the X11 backend cannot pass an unbound chord through: XGrabKeyboard is all-or-nothing and XSendEvent is "
    "ignored by most applications, so passthrough needs the Wayland evdev backend (Known Gaps, "
    "docs/reference/platform-support.md)";

parity::Platforms PlatformsOf(const std::vector<std::string_view>& list) {
  parity::Platforms out;
  for (std::string_view p : list) out.push_back(std::string(p));
  return out;
}

// Tries the mode numbers from 0 up to one past kMode and compares their names exactly, so case
// matters. A word that matches none gives nothing, which WordsWritten takes to mean that the step
// starts no mode.
std::optional<domain::Mode> ModeNamed(std::string_view word) {
  for (int m = 0; m <= static_cast<int>(domain::Mode::kMode) + 1; ++m) {
    if (domain::ModeString(m) == word) return static_cast<domain::Mode>(m);
  }
  return std::nullopt;
}

bool HasPlaceholder(std::string_view step) {
  bool found = false;
  // The callback ignores the placeholder's number and position; being called at all is the answer.
  config::EachPlaceholder(step, [&](std::int64_t, std::size_t, std::size_t) { found = true; });
  return found;
}

}  // namespace

// Flattens the groups into one word per key, each with its own copy of the platforms and the note.
// The words keep the order of Groups, and the warnings inherit that order. The declaration is
// built anew on each call, so a caller that needs it repeatedly should hold on to the result, as
// LongestDeclaredName does with the length it derives.
parity::Declaration PlatformSupport() {
  std::vector<parity::Word> words;
  // Only a hint that avoids regrowth; the vector still grows if the groups come to hold more keys.
  words.reserve(429);
  for (const Group& g : Groups()) {
    for (std::string_view key : g.keys) {
      // The value is left empty, which makes the word stand for the option whatever it is set to.
      words.push_back(parity::Word{std::string(parity::kKindOption), std::string(key), "", PlatformsOf(g.platforms),
                                   std::string(g.note)});
    }
  }
  return parity::Declaration(std::move(words));
}

// Splits one step into the words whose platform support can be looked up: the action name for an
// action step, or one word per flag for a step that launches a mode. Other text gives an empty
// list, and callers rely on that, because CollectWritten hands over plain strings such as font
// names along with real steps.
std::vector<parity::Word> WordsWritten(std::string_view step) {
  step = strutil::TrimSpace(step);
  const std::vector<std::string> words = config::SplitStepArgs(step);
  // Only the action's name is reported and its arguments are ignored. This comes before the
  // placeholder test, so an action step whose arguments hold placeholders is still recognised. The
  // word "action" alone is too short and falls through to the mode lookup.
  if (words.size() >= 2 && words[0] == "action") {
    return {parity::Word{std::string(parity::kKindAction), words[1], "", {}, ""}};
  }
  // A step with a placeholder is incomplete until its arguments are filled in, so it is not parsed
  // as a mode command. The test for no words also protects words[0] and begin() + 1 below.
  if (words.empty() || HasPlaceholder(step)) return {};
  const std::optional<domain::Mode> mode = ModeNamed(words[0]);
  if (!mode) return {};
  const std::vector<std::string> args(words.begin() + 1, words.end());
  auto activation = modecmd::Parse(*mode, args);
  // A command that does not parse yields no words; this function reports no syntax errors.
  if (!activation) return {};
  // The flags are taken from the rendered activation and not from the text as typed, so the lookup
  // sees them in the one form that Render produces.
  std::vector<std::string> rendered = modecmd::Render(*activation);
  std::size_t first = 0;
  // For kMode, a first rendered word without "--" is not a flag. Without this skip it would be
  // looked up, and possibly reported, as a mode flag.
  if (*mode == domain::Mode::kMode && !rendered.empty() && !rendered[0].starts_with("--")) first = 1;
  std::vector<parity::Word> out;
  for (std::size_t i = first; i < rendered.size(); ++i) {
    std::string_view text = rendered[i];
    if (text.size() > 1 && text.starts_with("--")) text.remove_prefix(2);
    // Splits at the first equals sign only: "--a=b=c" becomes the name "a" with the value "b=c".
    // Without an equals sign, eq is npos, substr takes the whole text as the name and the value
    // stays empty. A flag written as "--a=" therefore looks the same as "--a".
    const std::size_t eq = text.find('=');
    parity::Word w{std::string(parity::kKindModeFlag), std::string(text.substr(0, eq)), "", {}, ""};
    if (eq != std::string_view::npos) w.value = std::string(text.substr(eq + 1));
    out.push_back(std::move(w));
  }
  return out;
}

// Walks the declaration and not the written options, so the result follows the order of the
// declaration and does not vary with the unordered map. With "grid.prewarm_enabled" written and
// linux as the platform, the word's only platform is darwin, the key is found, and the word is
// returned.
std::vector<parity::Word> InertOptions(const std::unordered_map<std::string, std::string>& options,
                                       std::string_view platform) {
  std::vector<parity::Word> out;
  for (const parity::Word& w : PlatformSupport()) {
    if (w.platforms.Supports(platform)) continue;
    // The trailing dot keeps the match on whole path elements: a declared "a.b" counts as written
    // when "a.b.c" is, but not because of "a.bc".
    const std::string prefix = w.name + ".";
    bool written = options.contains(w.name);
    if (!written) {
      // A hash map cannot be searched by prefix, so the options are scanned; one key below the
      // name is enough and the scan stops there.
      for (const auto& [key, value] : options) {
        if (key.starts_with(prefix)) {
          written = true;
          break;
        }
      }
    }
    if (!written) continue;
    // A word declared for one particular value counts only if the option itself was written as
    // exactly that string. A key below it is not enough, and neither is a number or a boolean,
    // since CollectWritten records those as empty text.
    if (!w.value.empty()) {
      auto it = options.find(w.name);
      if (it == options.end() || it->second != w.value) continue;
    }
    out.push_back(w);
  }
  return out;
}

// Looks up the words of the steps in the options, mode flags and actions joined together, and
// returns those that do not work on the platform, in the order the steps were first met.
std::vector<parity::Word> InertSteps(const std::vector<std::string>& steps, std::string_view platform) {
  const parity::Declaration reference =
      parity::Join({PlatformSupport(), modecmd::PlatformSupport(), action::PlatformSupport()});
  std::vector<parity::Word> out;
  std::set<std::string> reported;
  for (const std::string& step : steps) {
    for (const parity::Word& written : WordsWritten(step)) {
      // The lookup goes from the particular to the general: first the flag with its written value,
      // then the flag alone. A single value can thus be declared with narrower support than its
      // flag, and a value without an entry of its own takes the flag's platforms.
      std::optional<parity::Word> ref = reference.Lookup(written.kind, written.name, written.value);
      if (!ref && !written.value.empty()) ref = reference.Lookup(written.kind, written.name, "");
      // A word that no declaration knows is passed over silently, because nothing is known about
      // where it works.
      if (!ref || ref->platforms.Supports(platform)) continue;
      // The same word written in several steps is reported once; the set spans the whole list of
      // steps, not just one of them.
      if (!reported.insert(written.Written()).second) continue;
      // The declared word is returned and not the written one, because only the declared one
      // carries the platforms and the note that explains them.
      out.push_back(*ref);
    }
  }
  return out;
}

// Options come first and the words from steps after them, each in the order its own function
// gives. WarnInertWords prints the list in this order.
parity::Declaration InertWords(const Written& written, std::string_view platform) {
  std::vector<parity::Word> words = InertOptions(written.options, platform);
  for (parity::Word& w : InertSteps(written.steps, platform)) words.push_back(std::move(w));
  return parity::Declaration(std::move(words));
}

// Does not test which backend is running; the caller has to know that it is X11. The setting is
// read from the effective configuration while the keys are checked against what was written, so a
// default the user never touched brings no warning, and a blacklist written while passthrough is
// off brings none either.
parity::Declaration X11InertWords(const config::Config& cfg, const Written& written) {
  if (!cfg.general.passthrough_unbounded_keys) return {};
  std::vector<parity::Word> out;
  for (std::string_view key : {"general.passthrough_unbounded_keys", "general.passthrough_unbounded_keys_blacklist",
                               "general.should_exit_after_passthrough"}) {
    if (!written.options.contains(std::string(key))) continue;
    // The word names every platform as supported, since the limit lies in the backend; the reason
    // is carried by the note alone.
    out.push_back(parity::Word{std::string(parity::kKindOption), std::string(key), "", parity::Everywhere(),
                               std::string(kX11Note)});
  }
  return parity::Declaration(std::move(out));
}

// Reads the answer from the same declaration that drives the warnings, so the two cannot disagree:
// true for darwin and windows, false for linux. The name must match the key in Groups exactly; if
// the key were renamed there and not here, the loop would find nothing and the result would be
// false everywhere.
bool HidesFromScreenShare(std::string_view platform) {
  for (const parity::Word& w : PlatformSupport()) {
    if (w.kind == parity::kKindOption && w.name == "general.hide_overlay_in_screen_share" && w.value.empty()) {
      return w.platforms.Supports(platform);
    }
  }
  return false;
}

bool HidesFromScreenShareHere() { return HidesFromScreenShare(parity::kDarwin); }

// Writes each word much as a user would write it: an option with a value as "a = b", a mode flag
// as "--a" or "--a=b", and anything else, such as an action, by its bare name.
std::string ListInert(const std::vector<parity::Word>& words) {
  std::vector<std::string> items;
  for (const parity::Word& w : words) {
    if (w.kind == parity::kKindOption && !w.value.empty()) {
      items.push_back(w.name + " = " + w.value);
    } else if (w.kind == parity::kKindModeFlag) {
      items.push_back(w.value.empty() ? "--" + w.name : "--" + w.name + "=" + w.value);
    } else {
      items.push_back(w.name);
    }
  }
  // Joins the first n items with commas; n must not exceed the number of items, since the index is
  // not checked.
  auto join = [&](std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
      if (i > 0) out += ", ";
      out += items[i];
    }
    return out;
  };
  // Up to ten items are listed in full. With 12, the first ten are printed, followed by "and 2
  // more", which keeps the warning readable for a configuration with many inert settings.
  if (items.size() <= 10) return join(items.size());
  return textfmt::Sprintf("%s and %d more", join(10), items.size() - 10);
}

// Adds a single warning for the whole set, not one per word, and returns the words so that the
// caller can use them without computing them again.
std::vector<parity::Word> WarnInertWords(config::Warnings* warnings, const Written& written,
                                         std::string_view platform) {
  std::vector<parity::Word> words = InertWords(written, platform).Words();
  // Leaves before the message is built, so a configuration without inert words adds no warning
  // about 0 settings.
  if (words.empty()) return words;
  const bool one = words.size() == 1;
  // The three word choices make the sentence agree with the count: "1 setting in this
  // configuration does nothing on linux and is ignored", but "3 settings in this configuration do
  // nothing on linux and are ignored".
  config::AddWarning(warnings,
                     "%d %s in this configuration %s nothing on %s and %s ignored: %s. They load and the daemon "
                     "runs; `mivo doctor` lists them with why",
                     words.size(), one ? "setting" : "settings", one ? "does" : "do", platform, one ? "is" : "are",
                     ListInert(words));
  return words;
}

// Gives one reason for the whole list, taken from the first word, so the words passed in should
// share a note, as those from X11InertWords do. The check for an empty list is also what makes
// front() valid.
std::vector<parity::Word> WarnBackendInert(config::Warnings* warnings, const std::vector<parity::Word>& words) {
  if (words.empty()) return words;
  const bool one = words.size() == 1;
  config::AddWarning(warnings,
                     "%d %s in this configuration %s nothing here and %s ignored: %s, because %s. They load and the "
                     "daemon runs",
                     words.size(), one ? "setting" : "settings", one ? "does" : "do", one ? "is" : "are",
                     ListInert(words), words.front().note);
  return words;
}

namespace {

// The longest option name the declaration knows.
std::size_t LongestDeclaredName() {
  // Computed on the first call and kept, because CollectWritten asks for it at each recorded key
  // and PlatformSupport builds its whole list anew each time.
  static const std::size_t longest = [] {
    std::size_t n = 0;
    for (const parity::Word& w : PlatformSupport()) n = std::max(n, w.name.size());
    return n;
  }();
  return longest;
}

}  // namespace

// Adds to what written already holds: an option met again takes the later value, while steps are
// appended. WrittenConfiguration depends on this to lay the override file over the main one.
void CollectWritten(const toml::table& root, Written& written) {
  // Tables are walked breadth-first from a queue, so that a deep file costs
  // no stack, and elements of an array of tables, which share one prefix,
  // are walked in order (a later element's value wins). The keys below a
  // table are recorded only while that table's own key is no longer than
  // the longest declared option name: no key below a longer one can name or
  // lead to a declared option, and recording them would copy the long key
  // into each of them.
  struct Pending {
    // Points into the tree under root, which outlives the walk, so no table is copied.
    const toml::table* table;
    std::string key;  // empty for the root
    // When false, the table's keys are no longer put into options, but its strings are still
    // gathered as steps, so a step below a very long key is not lost.
    bool record;
  };
  std::deque<Pending> pending;
  pending.push_back(Pending{&root, "", true});
  while (!pending.empty()) {
    // Moved out first, because pop_front destroys the queue's element and the loop below still
    // needs the table and its key.
    const Pending p = std::move(pending.front());
    pending.pop_front();
    for (const auto& [k, v] : *p.table) {
      std::string key;
      // The root has an empty key, so its children get no leading dot: "hints", then "hints.ui",
      // then "hints.ui.font_size".
      if (p.record) key = p.key.empty() ? std::string(k.str()) : p.key + "." + std::string(k.str());
      // The limit applies to what lies below this key. The key itself is still recorded, even when
      // it is longer than any declared name.
      const bool record_below = p.record && key.size() <= LongestDeclaredName();
      auto walk = [&](const toml::table& t) {
        pending.push_back(Pending{&t, record_below ? key : std::string(), record_below});
      };
      if (const auto* t = v.as_table()) {
        // The table's own key is recorded with empty text, so a table written without any content
        // still counts as written.
        if (p.record) written.options[key] = "";
        walk(*t);
      } else if (const auto* a = v.as_array()) {
        if (p.record) written.options[key] = "";
        for (const toml::node& element : *a) {
          // Each table in an array is queued under the array's own key without an index, so two
          // entries of hints.app_configs both write "hints.app_configs.bundle_id". Strings in the
          // array become steps; elements of other types, including nested arrays, are not looked
          // into.
          if (const auto* et = element.as_table()) {
            walk(*et);
          } else if (const auto* s = element.as_string()) {
            written.steps.push_back(s->get());
          }
        }
      } else if (const auto* s = v.as_string()) {
        // A string is kept twice: as the option's value, which InertOptions can compare, and as a
        // possible step, since nothing here knows which options hold steps. WordsWritten sorts the
        // two apart later.
        if (p.record) written.options[key] = s->get();
        written.steps.push_back(s->get());
      } else if (p.record) {
        // Numbers, booleans and dates are recorded only as present, with empty text in place of
        // their value.
        written.options[key] = "";
      }
    }
  }
}

// Describes what the user wrote, without the defaults, which is what the warnings have to speak
// about. The main file must be collected first so that the override's values win. Steps from both
// files are kept, even where the override replaces the option that held them.
Written WrittenConfiguration(const toml::table& main, const std::string& override_path) {
  Written written;
  CollectWritten(main, written);
  if (!override_path.empty()) {
    // If the override yields no table, the result describes the main file alone, and no error is
    // raised from here.
    if (auto table = ReadOverride(override_path)) CollectWritten(*table, written);
  }
  return written;
}

}  // namespace mivo::loader
