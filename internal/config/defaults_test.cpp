/*
 * Pins the built-in default configuration to a hand-written table. Leaves walks the descriptor
 * tables over a Config and turns each leaf into text keyed by its dotted path, ExpectedDefaults
 * builds a map of the same shape by hand, and the first test compares the two in both directions.
 * The values are those before ResolveDerived has run, so theme-dependent colours and the grid
 * labels are still empty. The remaining tests cover decoding a nearly empty file, independence of
 * separately built records, and the JSON names in the descriptors. Expected text must match
 * Render's output to the character, including quotes and spaces.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "internal/config/config.hpp"
#include "internal/config/decode.hpp"
#include "internal/textfmt/textfmt.hpp"

namespace mivo::config {
namespace {

using textfmt::Sprintf;

// Quoting the elements keeps their boundaries visible: one element "a b" gives ["a b"], while two
// give ["a" "b"]. An empty list gives [].
std::string RenderList(const std::vector<std::string>& list) {
  std::string out = "[";
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out += " ";
    out += textfmt::Quote(list[i]);
  }
  return out + "]";
}

// Entries come out in the map's own iteration order, so expected text has to be built from a
// StepMap too, as Binds does. An empty map gives {}.
std::string RenderSteps(const StepMap& map) {
  std::string out = "{";
  for (const auto& [key, steps] : map) {
    // The text is longer than the opening brace only once an entry has been written, so the first
    // entry gets no separator.
    if (out.size() > 1) out += ", ";
    out += textfmt::Quote(key) + ": " + RenderList(steps);
  }
  return out + "}";
}

// One leaf of the tree in a compact text form.
std::string Render(const WalkItem& item) {
  // The kind decides which type is asked of As, so each case must name the C++ type that fields of
  // that kind really hold. A new kind needs a case of its own here.
  const FieldDesc& f = item.field;
  switch (f.kind) {
    case FieldKind::kBool: return item.As<bool>() ? "true" : "false";
    case FieldKind::kInt: return Sprintf("%d", item.As<std::int64_t>());
    case FieldKind::kFloat: return Sprintf("%v", item.As<double>());
    case FieldKind::kString: return textfmt::Quote(item.As<std::string>());
    case FieldKind::kStringList: return RenderList(item.As<std::vector<std::string>>());
    case FieldKind::kOptionalBool: {
      const auto& o = item.As<std::optional<bool>>();
      // An unset optional must not read like an explicit false, hence the third word.
      return o ? (*o ? "true" : "false") : "absent";
    }
    case FieldKind::kOptionalInt: {
      const auto& o = item.As<std::optional<std::int64_t>>();
      return o ? Sprintf("%d", *o) : "absent";
    }
    case FieldKind::kOptionalString: {
      const auto& o = item.As<std::optional<std::string>>();
      // A set string is quoted, so even one holding the word absent differs from an unset one.
      return o ? textfmt::Quote(*o) : "absent";
    }
    case FieldKind::kOptionalStringList: {
      const auto& o = item.As<std::optional<std::vector<std::string>>>();
      // Keeps an unset list, absent, apart from one set to nothing, which reads [].
      return o ? RenderList(*o) : "absent";
    }
    case FieldKind::kColor: {
      const Color& c = item.As<Color>();
      // Light comes first, then dark. With both empty the result is ""/"", the text kNoColor
      // holds.
      return textfmt::Quote(c.light) + "/" + textfmt::Quote(c.dark);
    }
    // A single step still renders as a list, for example ["idle"].
    case FieldKind::kSteps: return RenderList(item.As<StringOrStringArray>());
    case FieldKind::kStepMap: return RenderSteps(item.As<StepMap>());
    // Only the count is shown, which describes an empty map completely but says nothing of the
    // contents of a filled one.
    case FieldKind::kStringMap: return Sprintf("%d entries", item.As<std::map<std::string, std::string>>().size());
    case FieldKind::kPlatformString: {
      const auto& p = item.As<PerPlatform<std::string>>();
      // The order darwin, linux, windows is fixed here, and the expected rows rely on it.
      return RenderList({p.darwin, p.linux, p.windows});
    }
    case FieldKind::kPrimaryModifier: {
      const auto& p = item.As<PrimaryModifierConfig>();
      // Same order as for a platform string: Cmd on darwin and Ctrl on the other two reads ["Cmd"
      // "Ctrl" "Ctrl"].
      return RenderList({p.darwin, p.linux, p.windows});
    }
    case FieldKind::kPlatformStringList: {
      const auto& p = item.As<PerPlatform<std::vector<std::string>>>();
      // Three bracketed lists follow one another without a separator, so the default shell reads
      // as two bash lists directly followed by the cmd.exe list.
      return RenderList(p.darwin) + RenderList(p.linux) + RenderList(p.windows);
    }
    case FieldKind::kRecordList:
    // The element type is not known here, so the size comes from the field's container operations,
    // which work on the untyped value pointer. Fields of these kinds must therefore have a
    // container set. The entries' own fields are not rendered.
    case FieldKind::kRecordMap: return Sprintf("%d entries", f.container->size(item.value));
    // Leaves filters records out before it calls Render, so this text does not reach the
    // comparison.
    case FieldKind::kRecord: return "record";
  }
  // Reached when the kind matches no case above. No expected row holds this text, so such a field
  // fails the comparison instead of passing unnoticed.
  return "?";
}

// Collects path and text pairs through the callback given to Walk. The descriptor and the address
// passed to Walk have to belong to the same type, since the object goes in separately from its
// layout.
std::map<std::string, std::string> Leaves(const Config& cfg) {
  std::map<std::string, std::string> out;
  Walk(Config::Descriptor(), &cfg, [&](const WalkItem& item) {
    // A record is only a step on the way to its fields, which arrive as items with longer paths,
    // such as hints.ui.font_size below hints.ui. A row for the record itself would have no listed
    // counterpart.
    if (item.field.kind == FieldKind::kRecord) return;
    // emplace keeps the first value and reports false when the path is already present. Checking
    // that flag matters because the map alone would hide a second field with the same path.
    EXPECT_TRUE(out.emplace(std::string(item.path), Render(item)).second)
        << "two fields share the path " << item.path;
  });
  return out;
}

std::string Q(std::string_view s) { return textfmt::Quote(s); }
// A colour with neither variant set, spelled as the kColor case of Render spells it. The two must
// change together.
const std::string kNoColor = R"(""/"")";

// Builds the expected text of a hotkey table by giving each key a one-step list: Escape with idle
// becomes {"Escape": ["idle"]}. If a key is repeated, the later step replaces the earlier one.
std::string Binds(const std::vector<std::pair<std::string, std::string>>& binds) {
  StepMap map;
  for (const auto& [key, step] : binds) map[key] = {step};
  return RenderSteps(map);
}

// Used as it stands for grid and recursive_grid, and copied and extended for bisect, so an edit
// here changes what is expected of all three sections. In the mouse moves, up is a negative dy and
// left a negative dx.
const std::vector<std::pair<std::string, std::string>> kRegionBinds = {
    {"Escape", "idle"},
    {"`", "toggle-cursor-follow-selection"},
    {"Space", "action reset"},
    {"Backspace", "action backspace"},
    {"Shift+L", "action left_click"},
    {"Shift+R", "action right_click"},
    {"Shift+M", "action middle_click"},
    {"Shift+I", "action left_click --state down"},
    {"Shift+U", "action left_click --state up"},
    {"Up", "action move_mouse_relative --dx=0 --dy=-10"},
    {"Down", "action move_mouse_relative --dx=0 --dy=10"},
    {"Left", "action move_mouse_relative --dx=-10 --dy=0"},
    {"Right", "action move_mouse_relative --dx=10 --dy=0"},
};

// Every key of the file with its default, as the sections list them.
std::map<std::string, std::string> ExpectedDefaults() {
  std::map<std::string, std::string> e;
  // Prefix and key are joined without adding anything, so a prefix has to end in a dot: "grid.ui."
  // and "font_size" give grid.ui.font_size. A key listed twice keeps its later value.
  auto add = [&](const std::string& prefix, std::vector<std::pair<std::string, std::string>> rows) {
    for (auto& [k, v] : rows) e[prefix + k] = v;
  };
  const std::string empty_list = "[]";

  // The two exec_shell rows are unset optionals and so differ from an empty string or list. The
  // rows in raw strings take no escapes, so the doubled backslashes of the cmd.exe path are
  // literally part of the expected text.
  add("general.", {
      {"excluded_apps", empty_list},
      {"passthrough_unbounded_keys", "false"},
      {"should_exit_after_passthrough", "false"},
      {"passthrough_unbounded_keys_blacklist", empty_list},
      {"hide_overlay_in_screen_share", "false"},
      {"kb_layout_to_use", R"(["" "" ""])"},
      {"shell", R"(["/bin/bash" "-lc"]["/bin/bash" "-lc"]["C:\\Windows\\System32\\cmd.exe" "/c"])"},
      {"exec_shell", "absent"},
      {"exec_shell_args", "absent"},
      {"primary_modifier", R"(["Cmd" "Ctrl" "Ctrl"])"},
  });
  // Theme colours are plain strings, one record for light and one for dark, so they are listed as
  // a single quoted value and not in the slash form of a colour pair.
  add("theme.light.", {{"surface", Q("#EEF2FF")}, {"accent", Q("#465FBC")}, {"accent_alt", Q("#0B2377")},
                       {"on_accent_alt", Q("#F8FAFF")}, {"text", Q("#17327A")}});
  add("theme.dark.", {{"surface", Q("#0A1338")}, {"accent", Q("#6E82D6")}, {"accent_alt", Q("#8FA2F0")},
                      {"on_accent_alt", Q("#081022")}, {"text", Q("#E8EEFF")}});
  // The whole table is one leaf, because binding names are free text and not declared fields.
  // Primary stays as written at this stage and is not replaced by Cmd or Ctrl.
  e["hotkeys"] = Binds({{"Primary+Shift+Space", "hints"}, {"Primary+Shift+G", "grid"},
                        {"Primary+Shift+C", "recursive_grid"}, {"Primary+Shift+B", "bisect"},
                        {"Primary+Shift+S", "scroll"}});
  // An empty step map prints as {} and an empty record container or string map as a count, so this
  // row and the next also fix what sort of field each one is.
  e["macros"] = "{}";
  e["modes"] = "0 entries";
  // These are the file's keys, with the on_ prefix. HookSteps takes the event names, which lack
  // it.
  for (const char* hook :
       {"on_mode_enter", "on_mode_exit", "on_select", "on_app_focus", "on_enable", "on_disable",
        "on_config_reload", "on_mission_control_activated", "on_mission_control_deactivated",
        "on_scroll_invert", "on_screen_share_hide", "on_cursor_save", "on_cursor_restore",
        "on_sticky_modifiers", "on_monitor_move", "on_screen_change", "on_ready", "on_quit"}) {
    // The first operand must be a std::string, since two C string pointers cannot be added.
    e[std::string("hooks.") + hook] = empty_list;
  }

  // [hints]
  add("hints.", {
      {"enabled", "true"},
      {"strategy", Q("axtree")},
      {"capture_scope", Q("window")},
      {"hint_characters", Q("asdfghjkl")},
      {"label_direction", Q("normal")},
      {"label_alternation", Q("none")},
      {"max_depth", "50"},
      {"include_menubar_hints", "false"},
      {"additional_menubar_hints_targets",
       R"(["com.apple.TextInputMenuAgent" "com.apple.controlcenter" "com.apple.MenuBarAgent" )"
       R"("com.apple.systemuiserver" "com.zarvane.mivo"])"},
      {"include_dock_hints", "false"},
      {"include_nc_hints", "false"},
      {"include_stage_manager_hints", "false"},
      {"include_pip_hints", "false"},
      {"include_screen_capture_hints", "false"},
      {"detect_mission_control", "false"},
      {"on_mission_control_activated", empty_list},
      {"on_mission_control_deactivated", empty_list},
      {"clickable_roles",
       R"(["button" "menu_button" "popup_button" "combo_box" "checkbox" "radio" "switch" )"
       R"("disclosure" "link" "text_field" "text_area" "slider" "tab" "menu_item" "cell" "row" )"
       R"("list_item" "ax:AXGenericElement"])"},
      {"ignore_clickable_check", "false"},
      {"visible_check_enabled", "false"},
      {"app_configs", "0 entries"},
      {"select_with", "{}"},
      {"hotkeys", Binds({{"Escape", "idle"},
                         {"/", "action search_hints"},
                         {"Backspace", "action backspace"},
                         {"Tab", "action cycle_hint"},
                         {"Shift+Tab", "action cycle_hint --backward"},
                         {"Shift+L", "action left_click"},
                         {"Shift+R", "action right_click"},
                         {"Shift+M", "action middle_click"},
                         {"Shift+I", "action left_click --state down"},
                         {"Shift+U", "action left_click --state up"},
                         {"Up", "action move_mouse_relative --dx=0 --dy=-10"},
                         {"Down", "action move_mouse_relative --dx=0 --dy=10"},
                         {"Left", "action move_mouse_relative --dx=-10 --dy=0"},
                         {"Right", "action move_mouse_relative --dx=10 --dy=0"}})},
  });
  // The colours are empty because ResolveDerived fills them from the theme later. The placement,
  // by contrast, is already set here, so the fallback in ResolveDerived matters only when a
  // configuration blanks it.
  add("hints.ui.", {{"font_size", "10"}, {"font_family", Q("")}, {"border_radius", "-1"},
                    {"padding_x", "-1"}, {"padding_y", "-1"}, {"border_width", "1"},
                    {"placement", Q("bottom")}, {"background_color", kNoColor},
                    {"text_color", kNoColor}, {"matched_text_color", kNoColor},
                    {"border_color", kNoColor}});
  add("hints.search_input_ui.",
      {{"font_size", "10"}, {"font_family", Q("")}, {"border_radius", "-1"}, {"padding_x", "-1"},
       {"padding_y", "-1"}, {"border_width", "1"}, {"position", Q("bottom_center")},
       {"x_offset", "0"}, {"y_offset", "24"}, {"width", "320"}, {"background_color", kNoColor},
       {"text_color", kNoColor}, {"border_color", kNoColor}});
  add("hints.boundary_highlight.", {{"enabled", "false"}, {"border_width", "1"},
                                    {"border_radius", "-1"}, {"border_color", kNoColor},
                                    {"background_color", kNoColor}});
  // Whole values are listed without a decimal point, such as 10 for rectangle_max_aspect beside
  // 0.3 for rectangle_min_aspect, because that is how Render is expected to print them.
  add("hints.vision.", {
      {"detect_text", "true"}, {"detect_rectangles", "true"}, {"request_timeout_ms", "5000"},
      {"minimum_confidence", "0"}, {"merge_iou_threshold", "0.5"},
      {"rectangle_max_candidates", "100"}, {"rectangle_min_size", "0.01"},
      {"rectangle_min_aspect", "0.3"}, {"rectangle_max_aspect", "10"},
      {"button_min_confidence", "0.3"}, {"button_min_aspect", "0.8"},
      {"button_max_aspect", "8"}, {"button_icon_max_size", "48"}, {"link_min_aspect", "5"},
      {"link_max_height", "40"}, {"link_min_width", "50"}, {"image_min_size", "48"},
      {"checkbox_max_size", "32"}, {"generic_clickable_min_confidence", "0.5"},
  });
  add("hints.contour.", {
      {"request_timeout_ms", "2000"}, {"edge_low_threshold", "70"},
      {"edge_high_threshold", "220"}, {"min_target_width", "7"}, {"min_target_height", "3"},
      {"max_target_width", "650"}, {"max_target_height", "160"}, {"flat_line_height", "6"},
      {"container_height", "50"}, {"same_center_slack", "8"}, {"square_icon_size", "40"},
      {"square_icon_slack", "5"},
  });
  // The only row listed below hints.segment, so it is stored under its full path without the
  // helper.
  e["hints.segment.targets"] = Q("words");

  // [grid]
  add("grid.", {
      {"enabled", "true"}, {"capture_scope", Q("screen")},
      {"characters", Q("abcdefghijklmnpqrstuvwxyz")},
      {"sublayer_keys", Q("abcdefghijklmnpqrstuvwxyz")}, {"max_label_length", "4"},
      {"row_labels", Q("")}, {"col_labels", Q("")}, {"live_match_update", "true"},
      {"hide_unmatched", "true"}, {"prewarm_enabled", "true"}, {"enable_gc", "false"},
      {"app_configs", "0 entries"}, {"hotkeys", Binds(kRegionBinds)},
  });
  // The matched_ colours for background and border exist for the grid but are not listed for
  // hints.ui, so the two tables cannot share one helper.
  add("grid.ui.", {{"font_size", "10"}, {"font_family", Q("")}, {"border_width", "1"},
                   {"background_color", kNoColor}, {"text_color", kNoColor},
                   {"matched_text_color", kNoColor}, {"matched_background_color", kNoColor},
                   {"matched_border_color", kNoColor}, {"border_color", kNoColor}});

  // [recursive_grid] and [bisect]
  auto region_ui = [&](const std::string& prefix) {
    // Serves both recursive_grid.ui and bisect.ui, which must therefore declare the same keys with
    // the same defaults. A key added to just one of them has to be listed outside this helper, or
    // the other section fails as not declaring it.
    add(prefix, {
        {"line_color", kNoColor}, {"line_width", "1"}, {"highlight_color", kNoColor},
        {"text_color", kNoColor}, {"font_size", "10"}, {"font_family", Q("")},
        {"min_font_size", "6"}, {"label_background", "false"},
        {"label_background_color", kNoColor}, {"label_background_padding_x", "-1"},
        {"label_background_padding_y", "-1"}, {"label_background_border_radius", "-1"},
        {"label_background_border_width", "1"}, {"label_char", Q("")},
        {"label_autohide_multiplier", "1.5"}, {"sub_key_preview", "false"},
        {"sub_key_preview_font_size", "8"}, {"sub_key_preview_autohide_multiplier", "1.5"},
        {"sub_key_preview_text_color", kNoColor}, {"sub_key_preview_label_char", Q("")},
    });
  };
  // A dotted key in a row reaches into a nested table: animation.enabled ends up as
  // recursive_grid.animation.enabled. The nine characters of keys agree with 3 columns times 3
  // rows, so changing one of these defaults calls for a look at the others.
  add("recursive_grid.", {
      {"enabled", "true"}, {"capture_scope", Q("screen")}, {"animation.enabled", "true"},
      {"animation.duration_ms", "50"}, {"grid_cols", "3"}, {"grid_rows", "3"},
      {"keys", Q("rtyfghvbn")}, {"min_size_width", "1"}, {"min_size_height", "1"},
      {"max_depth", "10"}, {"layers", "0 entries"}, {"app_configs", "0 entries"},
      {"hotkeys", Binds(kRegionBinds)},
  });
  region_ui("recursive_grid.ui.");
  // Works on a copy, so the direction keys added below stay out of the bindings expected for grid
  // and recursive_grid.
  auto bisect_binds = kRegionBinds;
  for (const auto& [key, dir] : std::vector<std::pair<std::string, std::string>>{
           {"h", "left"}, {"j", "down"}, {"k", "up"}, {"l", "right"}, {"y", "up_left"},
           {"u", "up_right"}, {"b", "down_left"}, {"n", "down_right"}}) {
    // The pair h and left becomes the binding of h to "action bisect --direction=left". The eight
    // keys added here do not occur among the 13 shared ones, so bisect ends up with 21 bindings.
    bisect_binds.emplace_back(key, "action bisect --direction=" + dir);
  }
  add("bisect.", {
      {"enabled", "true"}, {"capture_scope", Q("screen")}, {"animation.enabled", "true"},
      {"animation.duration_ms", "50"}, {"app_configs", "0 entries"},
      {"hotkeys", Binds(bisect_binds)},
  });
  region_ui("bisect.ui.");

  // [vim]
  add("vim.", {{"enabled", "true"}, {"capture_scope", Q("window")}, {"app_configs", "0 entries"},
               {"keymaps.normal", "0 entries"}, {"keymaps.visual", "0 entries"},
               {"hotkeys", "{}"}});
  add("vim.ui.", {{"font_size", "13"}, {"font_family", Q("")}, {"cursor_color", kNoColor},
                  {"selection_color", kNoColor}, {"match_color", kNoColor},
                  {"container_color", kNoColor}, {"status_background_color", kNoColor},
                  {"status_text_color", kNoColor}});

  // [monitor_select]
  add("monitor_select.", {{"enabled", "false"}, {"characters", Q("123456789")},
                          {"hotkeys", Binds({{"Escape", "idle"}})}});
  // The subtitle has its own size, family and colour rows, so the main font rows do not cover it.
  add("monitor_select.ui.", {
      {"font_size", "96"}, {"font_family", Q("")}, {"border_radius", "-1"}, {"padding_x", "-1"},
      {"padding_y", "-1"}, {"border_width", "1"}, {"background_color", kNoColor},
      {"text_color", kNoColor}, {"matched_text_color", kNoColor}, {"border_color", kNoColor},
      {"backdrop_color", kNoColor}, {"subtitle_font_size", "18"},
      {"subtitle_font_family", Q("")}, {"subtitle_text_color", kNoColor},
  });

  // [virtual_pointer]
  add("virtual_pointer.ui.", {{"char", Q("\u25CF")}, {"font_size", "8"}, {"font_family", Q("")},
                              {"text_color", kNoColor}});

  // [mouse_action_indicator]
  add("mouse_action_indicator.", {
      {"enabled", "false"},
      {"actions",
       R"(["left_click" "right_click" "middle_click" "left_mouse_down" "left_mouse_up" )"
       R"("right_mouse_down" "right_mouse_up" "middle_mouse_down" "middle_mouse_up" )"
       R"("left_mouse_toggle" "right_mouse_toggle" "middle_mouse_toggle"])"},
      {"ui.size", "36"}, {"ui.border_width", "2"}, {"ui.background_color", kNoColor},
      {"ui.border_color", kNoColor}, {"ui.shape", Q("circle")},
      {"animation.duration_ms", "260"}, {"animation.start_scale", "0.55"},
      {"animation.end_scale", "1.35"}, {"animation.start_opacity", "0.85"},
      {"animation.end_opacity", "0"}, {"animation.easing", Q("ease_out")},
  });

  // [scroll]
  add("scroll.", {
      {"scroll_step", "50"}, {"scroll_step_half", "500"}, {"scroll_step_full", "1000000"},
      {"invert_scroll", "false"}, {"app_configs", "0 entries"},
      {"hotkeys", Binds({{"Escape", "idle"},
                         {"k", "action scroll_up"},
                         {"j", "action scroll_down"},
                         {"h", "action scroll_left"},
                         {"l", "action scroll_right"},
                         {"gg", "action go_top"},
                         {"Shift+G", "action go_bottom"},
                         {"u", "action page_up"},
                         {"PageUp", "action page_up"},
                         {"d", "action page_down"},
                         {"PageDown", "action page_down"},
                         {"Shift+L", "action left_click"},
                         {"Shift+R", "action right_click"},
                         {"Shift+M", "action middle_click"},
                         {"Shift+I", "action left_click --state down"},
                         {"Shift+U", "action left_click --state up"},
                         {"Up", "action move_mouse_relative --dx=0 --dy=-10"},
                         {"Down", "action move_mouse_relative --dx=0 --dy=10"},
                         {"Left", "action move_mouse_relative --dx=-10 --dy=0"},
                         {"Right", "action move_mouse_relative --dx=10 --dy=0"}})},
  });

  // [mode_indicator]
  for (const auto& [mode, enabled, text] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"scroll", "true", "Scroll"}, {"hints", "false", "Hints"}, {"grid", "false", "Grid"},
           {"recursive_grid", "false", "Recursive Grid"}, {"bisect", "false", "Bisect"},
           {"monitor_select", "false", "Monitor Select"}, {"vim", "false", "Vim"}}) {
    // The first tuple gives mode_indicator.scroll.enabled as true and mode_indicator.scroll.text
    // as "Scroll". The flag goes in bare and the text through Q, because Render quotes strings but
    // not booleans. Scroll is the one mode whose indicator starts enabled.
    add("mode_indicator." + mode + ".", {{"enabled", enabled}, {"text", Q(text)},
                                         {"background_color", kNoColor}, {"text_color", kNoColor},
                                         {"border_color", kNoColor}});
  }
  // Shared by mode_indicator.ui and sticky_modifiers.ui. The horizontal offset is a parameter
  // because it is the one default in which they differ: 20 for the first and -40 for the second,
  // with a vertical offset of 20 for both.
  auto indicator_ui = [&](const std::string& prefix, const std::string& x_offset) {
    add(prefix, {{"font_size", "10"}, {"font_family", Q("")}, {"background_color", kNoColor},
                 {"text_color", kNoColor}, {"border_color", kNoColor}, {"border_width", "1"},
                 {"padding_x", "-1"}, {"padding_y", "-1"}, {"border_radius", "-1"},
                 {"indicator_x_offset", x_offset}, {"indicator_y_offset", "20"}});
  };
  indicator_ui("mode_indicator.ui.", "20");

  // [sticky_modifiers]
  add("sticky_modifiers.", {{"enabled", "true"}, {"tap_max_duration", "300"}});
  indicator_ui("sticky_modifiers.ui.", "-40");

  add("logging.", {{"log_level", Q("info")}, {"log_file", Q("")}, {"disable_file_logging", "true"},
                   {"max_file_size", "10"}, {"max_backups", "5"}, {"max_age", "30"}});
  add("smooth_cursor.", {{"move_mouse_enabled", "false"}, {"steps", "10"}, {"max_duration", "200"},
                         {"duration_per_pixel", "0.1"}, {"relative_movement_duration", "50"}});
  add("smooth_scroll.", {{"enabled", "false"}, {"steps", "20"}, {"max_duration", "180"},
                         {"duration_per_pixel", "1"}});
  // accel_targets is a list, so its row has the brackets and inner quotes that RenderList writes,
  // even for a single element.
  add("held_repeat.", {{"enabled", "false"}, {"initial_delay_ms", "50"}, {"interval_ms", "50"},
                       {"accel_enabled", "false"}, {"accel_ramp_ms", "500"},
                       {"accel_max_multiplier", "4"},
                       {"accel_targets", R"(["move_mouse_relative"])"}});
  e["systray.enabled"] = "true";
  // This is the top-level list. The lists of the same name in hints, grid and other sections are
  // separate fields, kept apart by their longer paths.
  e["app_configs"] = "0 entries";
  return e;
}

// Every key the descriptor tables declare has exactly the default its
// section lists, and every listed key is declared.
TEST(DefaultsTest, EveryKeyHasItsDefault) {
  const std::map<std::string, std::string> want = ExpectedDefaults();
  // Takes the platform defaults and not DefaultConfig, whose derived colours and grid labels would
  // differ from the rows listed.
  const std::map<std::string, std::string> got = Leaves(PlatformDefaultConfig());
  // First direction: a listed key must exist and hold the listed text. This finds renamed or
  // removed fields as well as changed defaults.
  for (const auto& [key, value] : want) {
    auto it = got.find(key);
    if (it == got.end()) {
      // Records the failure and goes on, so one run reports all mismatches. The continue is needed
      // because the iterator is at the end and must not be read below.
      ADD_FAILURE() << "no field declares " << key;
      continue;
    }
    EXPECT_EQ(it->second, value) << key;
  }
  // Second direction: a declared field must have a row. A newly added field fails here until
  // ExpectedDefaults lists it, and the message shows the value it currently has.
  for (const auto& [key, value] : got) {
    EXPECT_TRUE(want.contains(key)) << "field " << key << " (" << value << ") has no listed default";
  }
  EXPECT_GT(want.size(), 300u);  // guards against a vacuous comparison
}

// Decoding writes into the record it is given, so keys the text leaves out must keep the values
// already there. The text here holds just a table header with no keys.
TEST(DefaultsTest, OnlyGeneralTableDecodesToDefaults) {
  Config cfg = PlatformDefaultConfig();
  auto unknown = DecodeTOML("[general]\n", cfg);
  // Must be an ASSERT, which ends the test on failure, because the next line reads the result's
  // value.
  ASSERT_TRUE(unknown.has_value()) << unknown.error();
  EXPECT_TRUE(unknown->empty());
  EXPECT_EQ(cfg, PlatformDefaultConfig());
  // The equality above compares two records from the same source. The count shows in addition that
  // the five default bindings are really there although the text has no hotkeys table.
  EXPECT_EQ(cfg.hotkeys.bindings.size(), 5u);
}

TEST(DefaultsTest, ConstructorsShareNothingAndDifferOnlyInMenubarTargets) {
  Config a = PlatformDefaultConfig();
  Config b = PlatformDefaultConfig();
  // Edits a map and a list in one record after both were built, so storage shared between the two
  // would show up in the other.
  a.hotkeys.bindings["Cmd+X"] = {"idle"};
  a.hints.clickable_roles.push_back("extra");
  EXPECT_EQ(b.hotkeys.bindings.size(), 5u);
  EXPECT_EQ(b.hints.clickable_roles, DefaultClickableRoles());

  Config bare = NewDefaultConfig();
  EXPECT_TRUE(bare.hints.additional_menubar_hints_targets.empty());
  // Fills in the one field known to differ and then compares whole records, which proves that no
  // other field differs.
  bare.hints.additional_menubar_hints_targets = DefaultMenubarHintsTargets();
  EXPECT_EQ(bare, PlatformDefaultConfig());
  EXPECT_EQ(DefaultConfigForDecoding(), PlatformDefaultConfig());
}

// JSON names are the TOML keys in lower camel case, but for the few the
// copy names on its own.
TEST(DefaultsTest, JsonNames) {
  const RecordDesc& root = Config::Descriptor();
  // An exception to the camel-case rule, which would give mouseActionIndicator. FindTOMLKey's
  // result is used directly, so the keys named in this test must be declared in their records.
  EXPECT_EQ(root.FindTOMLKey("mouse_action_indicator")->json_name, "mouseAction");
  EXPECT_EQ(root.FindTOMLKey("hotkeys")->json_name, "hotkeys");
  // The bindings field is fetched by position, so it has to stay the first field of HotkeysConfig.
  EXPECT_EQ(HotkeysConfig::Descriptor().fields.at(0).json_name, "bindings");
  EXPECT_EQ(GeneralConfig::Descriptor().FindTOMLKey("exec_shell")->json_name, "execShell");
  // This name and the next drop the unit: the rule alone would give initialDelayMs and intervalMs.
  EXPECT_EQ(HeldRepeatConfig::Descriptor().FindTOMLKey("initial_delay_ms")->json_name, "initialDelay");
  EXPECT_EQ(HeldRepeatConfig::Descriptor().FindTOMLKey("interval_ms")->json_name, "interval");
  // Another exception, as the rule would give additionalClickableRoles.
  EXPECT_EQ(AppConfig::Descriptor().FindTOMLKey("additional_clickable_roles")->json_name,
            "additionalClickable");
  EXPECT_EQ(HintsConfig::Descriptor().FindTOMLKey("hotkeys")->json_name, "hotkeys");
  // Follows the rule word by word, so an abbreviation gets one capital only: Nc and not NC.
  EXPECT_EQ(HintsConfig::Descriptor().FindTOMLKey("include_nc_hints")->json_name, "includeNcHints");

  // Within a record, JSON names are unique (the copy relies on it).
  std::vector<const RecordDesc*> pending{&root};
  // Visits the records with an explicit stack, starting at the root. Visited records are not
  // remembered, so the loop ends only because the descriptors contain no cycle, and a record type
  // used in several places is checked once for each use.
  while (!pending.empty()) {
    const RecordDesc* desc = pending.back();
    pending.pop_back();
    // Starts empty for each record, since names need to be unique only among siblings. A name such
    // as enabled may well occur in many sections.
    std::map<std::string, int> seen;
    for (const FieldDesc& f : desc->fields) {
      // A missing counter starts at zero, so the first sighting of a name gives 1. A second gives
      // 2 and fails, naming the record and the JSON name.
      EXPECT_EQ(++seen[f.json_name], 1) << desc->name << "." << f.json_name;
      // The pointer is null for fields without a nested descriptor, which have nothing further to
      // check.
      if (f.record != nullptr) pending.push_back(f.record);
    }
  }
}

}  // namespace
}  // namespace mivo::config
