// The region-mode sections: [grid], [recursive_grid], [bisect] and
// [monitor_select].
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "internal/config/general.hpp"

namespace mivo::config {

// The thirteen default bindings shared by grid and recursive grid.
HotkeyMap DefaultRegionHotkeys();

struct GridUI {
  std::int64_t font_size = 10;
  std::string font_family;
  std::int64_t border_width = 1;
  Color background_color;
  Color text_color;
  Color matched_text_color;
  Color matched_background_color;
  Color matched_border_color;
  Color border_color;

  static const RecordDesc& Descriptor();
  bool operator==(const GridUI&) const = default;
};

struct GridConfig {
  bool enabled = true;
  std::string capture_scope = "screen";
  std::string characters = "abcdefghijklmnpqrstuvwxyz";
  std::string sublayer_keys = "abcdefghijklmnpqrstuvwxyz";
  std::int64_t max_label_length = 4;
  std::string row_labels;
  std::string col_labels;
  GridUI ui;
  bool live_match_update = true;
  bool hide_unmatched = true;
  bool prewarm_enabled = true;
  bool enable_gc = false;
  std::vector<AppConfig> app_configs;
  HotkeyMap hotkeys = DefaultRegionHotkeys();

  static const RecordDesc& Descriptor();
  bool operator==(const GridConfig&) const = default;
};

struct RecursiveGridAnimationConfig {
  bool enabled = true;
  std::int64_t duration_ms = 50;

  static const RecordDesc& Descriptor();
  bool operator==(const RecursiveGridAnimationConfig&) const = default;
};

// One [[recursive_grid.layers]] entry: the grid shape and keys at a depth.
struct RecursiveGridLayerConfig {
  std::int64_t depth = 0;
  std::int64_t grid_cols = 0;
  std::int64_t grid_rows = 0;
  std::string keys;

  static const RecordDesc& Descriptor();
  bool operator==(const RecursiveGridLayerConfig&) const = default;
};

// Drawing of the recursive grid; the bisect section uses the same record
// with the same defaults.
struct RecursiveGridUI {
  Color line_color;
  std::int64_t line_width = 1;
  Color highlight_color;
  Color text_color;
  std::int64_t font_size = 10;
  std::string font_family;
  std::int64_t min_font_size = 6;
  bool label_background = false;
  Color label_background_color;
  std::int64_t label_background_padding_x = -1;
  std::int64_t label_background_padding_y = -1;
  std::int64_t label_background_border_radius = -1;
  std::int64_t label_background_border_width = 1;
  std::string label_char;
  double label_autohide_multiplier = 1.5;
  bool sub_key_preview = false;
  std::int64_t sub_key_preview_font_size = 8;
  double sub_key_preview_autohide_multiplier = 1.5;
  Color sub_key_preview_text_color;
  std::string sub_key_preview_label_char;

  static const RecordDesc& Descriptor();
  bool operator==(const RecursiveGridUI&) const = default;
};

struct RecursiveGridConfig {
  bool enabled = true;
  std::string capture_scope = "screen";
  RecursiveGridAnimationConfig animation;
  std::int64_t grid_cols = 3;
  std::int64_t grid_rows = 3;
  std::string keys = "rtyfghvbn";
  RecursiveGridUI ui;
  std::int64_t min_size_width = 1;
  std::int64_t min_size_height = 1;
  std::int64_t max_depth = 10;
  std::vector<RecursiveGridLayerConfig> layers;
  std::vector<AppConfig> app_configs;
  HotkeyMap hotkeys = DefaultRegionHotkeys();

  // Every key of the section and then of its layers, each code point once,
  // in the order first met; nothing is case-folded.
  std::string AllKeysIncludingLayers() const;

  static const RecordDesc& Descriptor();
  bool operator==(const RecursiveGridConfig&) const = default;
};

struct BisectConfig {
  bool enabled = true;
  std::string capture_scope = "screen";
  RecursiveGridAnimationConfig animation;
  RecursiveGridUI ui;
  std::vector<AppConfig> app_configs;
  HotkeyMap hotkeys = DefaultHotkeys();

  // The settings the bisect region is drawn with: this section's enabled,
  // animation and ui; every other field zero or empty.
  RecursiveGridConfig RenderConfig() const;

  static HotkeyMap DefaultHotkeys();
  static const RecordDesc& Descriptor();
  bool operator==(const BisectConfig&) const = default;
};

struct MonitorSelectUI {
  std::int64_t font_size = 96;
  std::string font_family;
  std::int64_t border_radius = -1;
  std::int64_t padding_x = -1;
  std::int64_t padding_y = -1;
  std::int64_t border_width = 1;
  Color background_color;
  Color text_color;
  Color matched_text_color;
  Color border_color;
  Color backdrop_color;
  std::int64_t subtitle_font_size = 18;
  std::string subtitle_font_family;
  Color subtitle_text_color;

  static const RecordDesc& Descriptor();
  bool operator==(const MonitorSelectUI&) const = default;
};

struct MonitorSelectConfig {
  bool enabled = false;
  std::string characters = "123456789";
  MonitorSelectUI ui;
  HotkeyMap hotkeys{{"Escape", {"idle"}}};

  static const RecordDesc& Descriptor();
  bool operator==(const MonitorSelectConfig&) const = default;
};

}  // namespace mivo::config
