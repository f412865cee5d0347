// The [hints] section: element source, labels, search input, boundary
// highlight, recognition thresholds, extra screen areas, clickable roles,
// selection overrides, per-application entries and the mode's bindings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "internal/config/general.hpp"

namespace mivo::config {

// The document writer walks the fields that Descriptor() lists, while the defaulted == compares
// every member. A new member takes part in comparison at once, but reaches the written document
// only when the descriptor names it too.
struct HintsUI {
  // Whole numbers are std::int64_t because the writer reads a kInt field as exactly that type;
  // another width here would no longer match the read.
  std::int64_t font_size = 10;
  std::string font_family;
  std::int64_t border_radius = -1;
  std::int64_t padding_x = -1;
  std::int64_t padding_y = -1;
  std::int64_t border_width = 1;
  std::string placement = "bottom";
  Color background_color;
  Color text_color;
  Color matched_text_color;
  Color border_color;

  static const RecordDesc& Descriptor();
  bool operator==(const HintsUI&) const = default;
};

// Shares no storage with HintsUI, though the font size, border and padding members start from the
// same defaults: changing one record leaves the other as it was.
struct SearchInputUI {
  std::int64_t font_size = 10;
  std::string font_family;
  std::int64_t border_radius = -1;
  std::int64_t padding_x = -1;
  std::int64_t padding_y = -1;
  std::int64_t border_width = 1;
  std::string position = "bottom_center";
  std::int64_t x_offset = 0;
  std::int64_t y_offset = 24;
  std::int64_t width = 320;
  Color background_color;
  Color text_color;
  Color border_color;

  static const RecordDesc& Descriptor();
  bool operator==(const SearchInputUI&) const = default;
};

struct BoundaryHighlightUI {
  bool enabled = false;
  std::int64_t border_width = 1;
  std::int64_t border_radius = -1;
  Color border_color;
  Color background_color;

  static const RecordDesc& Descriptor();
  bool operator==(const BoundaryHighlightUI&) const = default;
};

struct HintsVisionConfig {
  bool detect_text = true;
  bool detect_rectangles = true;
  std::int64_t request_timeout_ms = 5000;
  double minimum_confidence = 0.0;
  double merge_iou_threshold = 0.5;
  std::int64_t rectangle_max_candidates = 100;
  double rectangle_min_size = 0.01;
  // At the defaults the button aspect range, 0.8 to 8.0, lies inside the rectangle range, 0.3 to
  // 10.0. The members are independent, so moving one range does not move the other.
  double rectangle_min_aspect = 0.3;
  double rectangle_max_aspect = 10.0;
  double button_min_confidence = 0.3;
  double button_min_aspect = 0.8;
  double button_max_aspect = 8.0;
  std::int64_t button_icon_max_size = 48;
  double link_min_aspect = 5.0;
  std::int64_t link_max_height = 40;
  std::int64_t link_min_width = 50;
  std::int64_t image_min_size = 48;
  std::int64_t checkbox_max_size = 32;
  double generic_clickable_min_confidence = 0.5;

  static const RecordDesc& Descriptor();
  // The doubles are compared exactly, without a tolerance, and a NaN in one of them makes a record
  // unequal even to its own copy.
  bool operator==(const HintsVisionConfig&) const = default;
};

struct HintsContourConfig {
  std::int64_t request_timeout_ms = 2000;
  std::int64_t edge_low_threshold = 70;
  std::int64_t edge_high_threshold = 220;
  double min_target_width = 7.0;
  double min_target_height = 3.0;
  double max_target_width = 650.0;
  double max_target_height = 160.0;
  double flat_line_height = 6.0;
  double container_height = 50.0;
  double same_center_slack = 8.0;
  double square_icon_size = 40.0;
  double square_icon_slack = 5.0;

  static const RecordDesc& Descriptor();
  bool operator==(const HintsContourConfig&) const = default;
};

// Kept as a record although it holds a single string: with its own descriptor and equality it can
// gain members without a change to the type of HintsConfig::segment.
struct HintsSegmentConfig {
  std::string targets = "words";

  static const RecordDesc& Descriptor();
  bool operator==(const HintsSegmentConfig&) const = default;
};

// The eighteen built-in clickable roles; each call answers a fresh copy.
std::vector<std::string> DefaultClickableRoles();

// The status-bar owners labelled with the menu bar by default. The default
// constructors of the whole configuration append them; a bare HintsConfig
// holds none.
std::vector<std::string> DefaultMenubarHintsTargets();

// The nested records are held by value, so copying this struct copies the whole section and ==
// descends into each of them.
struct HintsConfig {
  bool enabled = true;
  std::string strategy = "axtree";
  std::string capture_scope = "window";
  std::string hint_characters = "asdfghjkl";
  std::string label_direction = "normal";
  std::string label_alternation = "none";
  std::int64_t max_depth = 50;
  HintsUI ui;
  SearchInputUI search_input_ui;
  BoundaryHighlightUI boundary_highlight;
  HintsVisionConfig vision;
  HintsContourConfig contour;
  HintsSegmentConfig segment;
  bool include_menubar_hints = false;
  std::vector<std::string> additional_menubar_hints_targets;
  bool include_dock_hints = false;
  bool include_nc_hints = false;
  bool include_stage_manager_hints = false;
  bool include_pip_hints = false;
  bool include_screen_capture_hints = false;
  bool detect_mission_control = false;
  StringOrStringArray on_mission_control_activated;
  StringOrStringArray on_mission_control_deactivated;
  // The initialiser runs for each object that does not set the member, so every such object owns
  // its list. It applies at construction only: a list emptied later stays empty.
  std::vector<std::string> clickable_roles = DefaultClickableRoles();
  bool ignore_clickable_check = false;
  bool visible_check_enabled = false;
  std::vector<AppConfig> app_configs;
  StepMap select_with;
  // The call may stand ahead of the function's declaration because default member initialisers are
  // compiled as if the class were complete.
  HotkeyMap hotkeys = DefaultHintsHotkeys();

  static HotkeyMap DefaultHintsHotkeys();
  static const RecordDesc& Descriptor();
  bool operator==(const HintsConfig&) const = default;
};

}  // namespace mivo::config
