/*
 * Supplies default lists and key bindings for hints and builds the descriptor tables of the hints
 * section and its sub-records. The default functions return a fresh value on each call, so a
 * caller may change its copy freely. The descriptors are the opposite: each is built once, on
 * first use, and shared by reference. HintsConfig's table sits at the top, and building it pulls
 * in the tables of the nested records it holds.
 */
#include "internal/config/hints.hpp"

namespace mivo::config {

// The entries are plain role words except the last, whose "ax:" prefix marks a macOS accessibility
// role name. Spelling matters, since these are bare strings that the compiler cannot check against
// anything.
std::vector<std::string> DefaultClickableRoles() {
  return {"button",    "menu_button", "popup_button", "combo_box", "checkbox", "radio",
          "switch",    "disclosure",  "link",         "text_field", "text_area", "slider",
          "tab",       "menu_item",   "cell",         "row",       "list_item",
          "ax:AXGenericElement"};
}

// The entries are application bundle identifiers rather than display names, so they do not vary
// with the system language.
std::vector<std::string> DefaultMenubarHintsTargets() {
  return {"com.apple.TextInputMenuAgent", "com.apple.controlcenter", "com.apple.MenuBarAgent",
          "com.apple.systemuiserver", "com.zarvane.mivo"};
}

HotkeyMap HintsConfig::DefaultHintsHotkeys() {
  // The vertical offsets take y as growing downwards: Up asks for --dy=-10 and Down for --dy=10.
  // Opposite arrows use equal amounts, so one press of each asks for a net offset of zero. Keep
  // the four in step when changing the distance.
  return {
      {"Escape", {"idle"}},
      {"/", {"action search_hints"}},
      {"Backspace", {"action backspace"}},
      {"Tab", {"action cycle_hint"}},
      {"Shift+Tab", {"action cycle_hint --backward"}},
      {"Shift+L", {"action left_click"}},
      {"Shift+R", {"action right_click"}},
      {"Shift+M", {"action middle_click"}},
      {"Shift+I", {"action left_click --state down"}},
      {"Shift+U", {"action left_click --state up"}},
      {"Up", {"action move_mouse_relative --dx=0 --dy=-10"}},
      {"Down", {"action move_mouse_relative --dx=0 --dy=10"}},
      {"Left", {"action move_mouse_relative --dx=-10 --dy=0"}},
      {"Right", {"action move_mouse_relative --dx=10 --dy=0"}},
  };
}

// The order of this table is the order in which Walk visits the fields, independent of the order
// of the struct's members. JSON names come from LowerCamel, so matched_text_color becomes
// "matchedTextColor".
const RecordDesc& HintsUI::Descriptor() {
  using R = HintsUI;
  static const RecordDesc desc = MakeRecord<R>("HintsUI",
                                               {
                                                   Field<&R::font_size>("font_size"),
                                                   Field<&R::font_family>("font_family"),
                                                   Field<&R::border_radius>("border_radius"),
                                                   Field<&R::padding_x>("padding_x"),
                                                   Field<&R::padding_y>("padding_y"),
                                                   Field<&R::border_width>("border_width"),
                                                   Field<&R::placement>("placement"),
                                                   Field<&R::background_color>("background_color"),
                                                   Field<&R::text_color>("text_color"),
                                                   Field<&R::matched_text_color>("matched_text_color"),
                                                   Field<&R::border_color>("border_color"),
                                               });
  return desc;
}

// Many keys here also appear in HintsUI. They do not clash, because lookups search one record's
// table at a time and Walk puts the parent's key in front: "ui.font_size" against
// "search_input_ui.font_size". A single letter before an underscore is kept as it is, so x_offset
// becomes "xOffset".
const RecordDesc& SearchInputUI::Descriptor() {
  using R = SearchInputUI;
  static const RecordDesc desc = MakeRecord<R>("SearchInputUI",
                                               {
                                                   Field<&R::font_size>("font_size"),
                                                   Field<&R::font_family>("font_family"),
                                                   Field<&R::border_radius>("border_radius"),
                                                   Field<&R::padding_x>("padding_x"),
                                                   Field<&R::padding_y>("padding_y"),
                                                   Field<&R::border_width>("border_width"),
                                                   Field<&R::position>("position"),
                                                   Field<&R::x_offset>("x_offset"),
                                                   Field<&R::y_offset>("y_offset"),
                                                   Field<&R::width>("width"),
                                                   Field<&R::background_color>("background_color"),
                                                   Field<&R::text_color>("text_color"),
                                                   Field<&R::border_color>("border_color"),
                                               });
  return desc;
}

// The enabled key here is separate from the one in HintsConfig: within that record the paths are
// "boundary_highlight.enabled" and "enabled". A search by bare key must therefore start from the
// right RecordDesc.
const RecordDesc& BoundaryHighlightUI::Descriptor() {
  using R = BoundaryHighlightUI;
  static const RecordDesc desc = MakeRecord<R>("BoundaryHighlightUI",
                                               {
                                                   Field<&R::enabled>("enabled"),
                                                   Field<&R::border_width>("border_width"),
                                                   Field<&R::border_radius>("border_radius"),
                                                   Field<&R::border_color>("border_color"),
                                                   Field<&R::background_color>("background_color"),
                                               });
  return desc;
}

// LowerCamel knows no acronyms, so merge_iou_threshold becomes "mergeIouThreshold" and
// request_timeout_ms becomes "requestTimeoutMs"; code that looks up JSON names must use these
// spellings.
const RecordDesc& HintsVisionConfig::Descriptor() {
  using R = HintsVisionConfig;
  // Paired limits such as rectangle_min_aspect and rectangle_max_aspect are independent entries. A
  // descriptor holds no range and no link to another field, so the table itself does not ensure
  // that a minimum stays below its maximum.
  static const RecordDesc desc = MakeRecord<R>(
      "HintsVisionConfig",
      {
          Field<&R::detect_text>("detect_text"),
          Field<&R::detect_rectangles>("detect_rectangles"),
          Field<&R::request_timeout_ms>("request_timeout_ms"),
          Field<&R::minimum_confidence>("minimum_confidence"),
          Field<&R::merge_iou_threshold>("merge_iou_threshold"),
          Field<&R::rectangle_max_candidates>("rectangle_max_candidates"),
          Field<&R::rectangle_min_size>("rectangle_min_size"),
          Field<&R::rectangle_min_aspect>("rectangle_min_aspect"),
          Field<&R::rectangle_max_aspect>("rectangle_max_aspect"),
          Field<&R::button_min_confidence>("button_min_confidence"),
          Field<&R::button_min_aspect>("button_min_aspect"),
          Field<&R::button_max_aspect>("button_max_aspect"),
          Field<&R::button_icon_max_size>("button_icon_max_size"),
          Field<&R::link_min_aspect>("link_min_aspect"),
          Field<&R::link_max_height>("link_max_height"),
          Field<&R::link_min_width>("link_min_width"),
          Field<&R::image_min_size>("image_min_size"),
          Field<&R::checkbox_max_size>("checkbox_max_size"),
          Field<&R::generic_clickable_min_confidence>("generic_clickable_min_confidence"),
      });
  return desc;
}

// The request_timeout_ms key is also in HintsVisionConfig, but each record has its own member, so
// setting one leaves the other alone. As there, the low and high thresholds and the minimum and
// maximum sizes are described separately, with no ordering between them expressed here.
const RecordDesc& HintsContourConfig::Descriptor() {
  using R = HintsContourConfig;
  static const RecordDesc desc = MakeRecord<R>("HintsContourConfig",
                                               {
                                                   Field<&R::request_timeout_ms>("request_timeout_ms"),
                                                   Field<&R::edge_low_threshold>("edge_low_threshold"),
                                                   Field<&R::edge_high_threshold>("edge_high_threshold"),
                                                   Field<&R::min_target_width>("min_target_width"),
                                                   Field<&R::min_target_height>("min_target_height"),
                                                   Field<&R::max_target_width>("max_target_width"),
                                                   Field<&R::max_target_height>("max_target_height"),
                                                   Field<&R::flat_line_height>("flat_line_height"),
                                                   Field<&R::container_height>("container_height"),
                                                   Field<&R::same_center_slack>("same_center_slack"),
                                                   Field<&R::square_icon_size>("square_icon_size"),
                                                   Field<&R::square_icon_slack>("square_icon_slack"),
                                               });
  return desc;
}

// Even a record with one key needs its own table: FieldTraits treats a type as a nested record
// only if it has a Descriptor() returning const RecordDesc&.
const RecordDesc& HintsSegmentConfig::Descriptor() {
  using R = HintsSegmentConfig;
  static const RecordDesc desc = MakeRecord<R>("HintsSegmentConfig", {Field<&R::targets>("targets")});
  return desc;
}

// Several keys, among them strategy, capture_scope and label_direction, also exist in AppConfig,
// so the same word can be met at the top level and inside an app_configs element. The path
// separates them, as in "strategy" and "app_configs[0].strategy".
const RecordDesc& HintsConfig::Descriptor() {
  using R = HintsConfig;
  // Field fills in the nested table for a member whose type is a described record, so Walk visits
  // "ui" and then its children before it reaches "search_input_ui". The hotkeys entry uses
  // LoaderHotkeys: it stays in the table, so FindTOMLKey("hotkeys") succeeds, but
  // DecodedFromTOML() is false and the generic decoder leaves it alone. Switching it to Field
  // would make that decoder read the table as well.
  static const RecordDesc desc = MakeRecord<R>(
      "HintsConfig",
      {
          Field<&R::enabled>("enabled"),
          Field<&R::strategy>("strategy"),
          Field<&R::capture_scope>("capture_scope"),
          Field<&R::hint_characters>("hint_characters"),
          Field<&R::label_direction>("label_direction"),
          Field<&R::label_alternation>("label_alternation"),
          Field<&R::max_depth>("max_depth"),
          Field<&R::ui>("ui"),
          Field<&R::search_input_ui>("search_input_ui"),
          Field<&R::boundary_highlight>("boundary_highlight"),
          Field<&R::vision>("vision"),
          Field<&R::contour>("contour"),
          Field<&R::segment>("segment"),
          Field<&R::include_menubar_hints>("include_menubar_hints"),
          Field<&R::additional_menubar_hints_targets>("additional_menubar_hints_targets"),
          Field<&R::include_dock_hints>("include_dock_hints"),
          Field<&R::include_nc_hints>("include_nc_hints"),
          Field<&R::include_stage_manager_hints>("include_stage_manager_hints"),
          Field<&R::include_pip_hints>("include_pip_hints"),
          Field<&R::include_screen_capture_hints>("include_screen_capture_hints"),
          Field<&R::detect_mission_control>("detect_mission_control"),
          Field<&R::on_mission_control_activated>("on_mission_control_activated"),
          Field<&R::on_mission_control_deactivated>("on_mission_control_deactivated"),
          Field<&R::clickable_roles>("clickable_roles"),
          Field<&R::ignore_clickable_check>("ignore_clickable_check"),
          Field<&R::visible_check_enabled>("visible_check_enabled"),
          Field<&R::app_configs>("app_configs"),
          Field<&R::select_with>("select_with"),
          LoaderHotkeys<&R::hotkeys>("hotkeys", "hotkeys"),
      });
  return desc;
}

}  // namespace mivo::config
