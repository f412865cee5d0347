// The remaining sections: [vim], [virtual_pointer], [mouse_action_indicator],
// [scroll], [mode_indicator], [sticky_modifiers], [smooth_cursor],
// [smooth_scroll] and [held_repeat].
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "internal/config/general.hpp"
#include "internal/domain/motion/motion.hpp"

namespace mivo::config {

struct VimUI {
  std::int64_t font_size = 13;
  std::string font_family;
  Color cursor_color;
  Color selection_color;
  Color match_color;
  Color container_color;
  Color status_background_color;
  Color status_text_color;

  static const RecordDesc& Descriptor();
  bool operator==(const VimUI&) const = default;
};

// Key remappings inside the vim mode, in the vim engine's key notation.
struct VimKeymaps {
  std::map<std::string, std::string> normal;
  std::map<std::string, std::string> visual;

  static const RecordDesc& Descriptor();
  bool operator==(const VimKeymaps&) const = default;
};

struct VimConfig {
  bool enabled = true;
  std::string capture_scope = "window";
  VimUI ui;
  std::vector<AppConfig> app_configs;
  VimKeymaps keymaps;
  HotkeyMap hotkeys;  // keys taken away from the mode

  static const RecordDesc& Descriptor();
  bool operator==(const VimConfig&) const = default;
};

struct VirtualPointerUI {
  std::string character = "\u25CF";  // TOML key "char": one code point
  std::int64_t font_size = 8;
  std::string font_family;
  Color text_color;

  static const RecordDesc& Descriptor();
  bool operator==(const VirtualPointerUI&) const = default;
};

struct VirtualPointerConfig {
  VirtualPointerUI ui;

  static const RecordDesc& Descriptor();
  bool operator==(const VirtualPointerConfig&) const = default;
};

struct MouseActionUI {
  std::int64_t size = 36;
  std::int64_t border_width = 2;
  Color background_color;
  Color border_color;
  std::string shape = "circle";

  static const RecordDesc& Descriptor();
  bool operator==(const MouseActionUI&) const = default;
};

struct MouseActionAnimation {
  std::int64_t duration_ms = 260;
  double start_scale = 0.55;
  double end_scale = 1.35;
  double start_opacity = 0.85;
  double end_opacity = 0.0;
  std::string easing = "ease_out";

  static const RecordDesc& Descriptor();
  bool operator==(const MouseActionAnimation&) const = default;
};

struct MouseActionConfig {
  bool enabled = false;
  std::vector<std::string> actions{
      "left_click",        "right_click",       "middle_click",       "left_mouse_down",
      "left_mouse_up",     "right_mouse_down",  "right_mouse_up",     "middle_mouse_down",
      "middle_mouse_up",   "left_mouse_toggle", "right_mouse_toggle", "middle_mouse_toggle",
  };
  MouseActionUI ui;
  MouseActionAnimation animation;

  static const RecordDesc& Descriptor();
  bool operator==(const MouseActionConfig&) const = default;
};

struct ScrollConfig {
  std::int64_t scroll_step = 50;
  std::int64_t scroll_step_half = 500;
  std::int64_t scroll_step_full = 1000000;
  bool invert_scroll = false;
  std::vector<AppConfig> app_configs;
  HotkeyMap hotkeys = DefaultHotkeys();

  static HotkeyMap DefaultHotkeys();
  static const RecordDesc& Descriptor();
  bool operator==(const ScrollConfig&) const = default;
};

// The indicator of one built-in mode; empty colours take the shared ui ones.
struct ModeIndicatorModeConfig {
  bool enabled = false;
  std::string text;
  Color background_color;
  Color text_color;
  Color border_color;

  static const RecordDesc& Descriptor();
  bool operator==(const ModeIndicatorModeConfig&) const = default;
};

struct ModeIndicatorUI {
  std::int64_t font_size = 10;
  std::string font_family;
  Color background_color;
  Color text_color;
  Color border_color;
  std::int64_t border_width = 1;
  std::int64_t padding_x = -1;
  std::int64_t padding_y = -1;
  std::int64_t border_radius = -1;
  std::int64_t indicator_x_offset = 20;
  std::int64_t indicator_y_offset = 20;

  static const RecordDesc& Descriptor();
  bool operator==(const ModeIndicatorUI&) const = default;
};

struct ModeIndicatorConfig {
  ModeIndicatorModeConfig scroll{.enabled = true, .text = "Scroll"};
  ModeIndicatorModeConfig hints{.enabled = false, .text = "Hints"};
  ModeIndicatorModeConfig grid{.enabled = false, .text = "Grid"};
  ModeIndicatorModeConfig recursive_grid{.enabled = false, .text = "Recursive Grid"};
  ModeIndicatorModeConfig bisect{.enabled = false, .text = "Bisect"};
  ModeIndicatorModeConfig monitor_select{.enabled = false, .text = "Monitor Select"};
  ModeIndicatorModeConfig vim{.enabled = false, .text = "Vim"};
  ModeIndicatorUI ui;

  static const RecordDesc& Descriptor();
  bool operator==(const ModeIndicatorConfig&) const = default;
};

// The indicator of latched modifiers; the fields of ModeIndicatorUI with
// their own defaults.
struct StickyModifiersUI {
  std::int64_t font_size = 10;
  std::string font_family;
  Color background_color;
  Color text_color;
  Color border_color;
  std::int64_t border_width = 1;
  std::int64_t padding_x = -1;
  std::int64_t padding_y = -1;
  std::int64_t border_radius = -1;
  std::int64_t indicator_x_offset = -40;
  std::int64_t indicator_y_offset = 20;

  static const RecordDesc& Descriptor();
  bool operator==(const StickyModifiersUI&) const = default;
};

struct StickyModifiersConfig {
  bool enabled = true;
  std::int64_t tap_max_duration = 300;
  StickyModifiersUI ui;

  static const RecordDesc& Descriptor();
  bool operator==(const StickyModifiersConfig&) const = default;
};

struct SmoothCursorConfig {
  bool move_mouse_enabled = false;
  std::int64_t steps = 10;
  std::int64_t max_duration = 200;
  double duration_per_pixel = 0.1;
  std::int64_t relative_movement_duration = 50;

  static const RecordDesc& Descriptor();
  bool operator==(const SmoothCursorConfig&) const = default;
};

struct SmoothScrollConfig {
  bool enabled = false;
  std::int64_t steps = 20;
  std::int64_t max_duration = 180;
  double duration_per_pixel = 1.0;

  static const RecordDesc& Descriptor();
  bool operator==(const SmoothScrollConfig&) const = default;
};

// Continuous pointer motion driven by a held key.
struct HeldMotion {
  motion::Direction direction;  // unit vector of the step's delta
  double magnitude = 0;         // Euclidean length of the delta
  bool operator==(const HeldMotion&) const = default;
};

struct HeldRepeatConfig {
  bool enabled = false;
  std::int64_t initial_delay = 50;  // initial_delay_ms
  std::int64_t interval = 50;       // interval_ms
  bool accel_enabled = false;
  std::int64_t accel_ramp_ms = 500;
  double accel_max_multiplier = 4.0;
  std::vector<std::string> accel_targets{"move_mouse_relative"};

  // Whether the action accelerates while held: accel_enabled and the name
  // is one of accel_targets exactly.
  bool AccelAppliesTo(std::string_view action) const;

  // The glide of a binding whose single step is "action move_mouse_relative"
  // with integer --dx and --dy, not both 0; none otherwise or while held
  // repeat is off.
  std::optional<HeldMotion> HeldMotionFor(const StringOrStringArray& steps) const;

  // The speed ramp of held motion: interval_ms, and the acceleration when it
  // is on and move_mouse_relative is a target (otherwise multiplier 1 and no
  // ramp).
  motion::Ramp Ramp() const;

  static const RecordDesc& Descriptor();
  bool operator==(const HeldRepeatConfig&) const = default;
};

// The action name of a binding that holds exactly one "action <name> ..."
// step; empty otherwise.
std::string HeldRepeatActionName(const StringOrStringArray& steps);

}  // namespace mivo::config
