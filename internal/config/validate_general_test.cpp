/*
 * Pins the messages and limits of the config section validators through tables of cases. Each row
 * holds a name, a lambda that edits a Config and the text the validator should give, where an
 * empty text means the edited config passes. RunCases takes the validator and its rows, so
 * validators that also take a Warnings pointer are wrapped in a lambda passing null. Rows that
 * break two rules at once fix which one is reported first. The last two tests work on Warnings
 * directly, checking that advice is collected without an error and how it is ordered.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "internal/config/validate.hpp"
#include "internal/config/validate_testing.hpp"

namespace mivo::config {
namespace {

using testing::Coded;
using testing::RunCases;
using testing::TextOf;

// The expected paths follow the config file's keys rather than the C++ members, so mouse_action is
// reported as mouse_action_indicator. Renaming a member must leave these texts alone.
TEST(ValidateFiniteTest, RefusesNaNAndInfinityByPath) {
  // NaN needs a check of its own because every ordered comparison with it is false. A range test
  // such as value <= 0 lets NaN through, and so does value > 100.
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  RunCases(
      ValidateFinite,
      {
          {"defaults", [](Config&) {}, ""},
          {"vision", [&](Config& c) { c.hints.vision.minimum_confidence = nan; },
           "hints.vision.minimum_confidence must be a finite number"},
          {"contour", [&](Config& c) { c.hints.contour.square_icon_slack = -inf; },
           "hints.contour.square_icon_slack must be a finite number"},
          {"bisect ui", [&](Config& c) { c.bisect.ui.sub_key_preview_autohide_multiplier = inf; },
           "bisect.ui.sub_key_preview_autohide_multiplier must be a finite number"},
          {"toml key differs from member",
           [&](Config& c) { c.mouse_action.animation.end_opacity = nan; },
           "mouse_action_indicator.animation.end_opacity must be a finite number"},
          {"first in walk order wins",
           [&](Config& c) {
             // The later section is assigned first on purpose. The message still names
             // smooth_cursor, which shows that the order of the walk decides the report, not the
             // order in which the fields were set.
             c.held_repeat.accel_max_multiplier = nan;
             c.smooth_cursor.duration_per_pixel = nan;
           },
           "smooth_cursor.duration_per_pixel must be a finite number"},
          {"largest finite passes",
           [](Config& c) {
             // The largest double is still finite, so this check passes it. It puts no limit on
             // magnitude; range rules belong to the validators of each section.
             c.smooth_scroll.duration_per_pixel = std::numeric_limits<double>::max();
           },
           ""},
      });
}

// Messages carry the platform key (darwin or linux) as part of the path, so a user with both set
// can tell which one was refused.
TEST(ValidateGeneralTest, Rules) {
  // ValidateGeneral has a second parameter for warnings. The lambda fixes it to null, which gives
  // the one-argument shape the table needs.
  RunCases(
      [](const Config& c) { return ValidateGeneral(c, nullptr); },
      {
          {"defaults", [](Config&) {}, ""},
          {"primary modifier", [](Config& c) { c.general.primary_modifier.darwin = "Hyper"; },
           "general.primary_modifier.darwin must be one of Cmd, Command, Super, Meta, Ctrl, "
           "Control, Alt, "
           "Option, got \"Hyper\""},
          {"layout blank", [](Config& c) { c.general.kb_layout_to_use.linux = " \t"; },
           "general.kb_layout_to_use.linux cannot be whitespace-only"},
          {"layout set",
           [](Config& c) { c.general.kb_layout_to_use.darwin = "com.apple.keylayout.US"; }, ""},
          {"blacklist form",
           [](Config& c) {
             // The first entry is valid, so the index in the message must be 1, counted from zero.
             // Lower-case "cmd" is refused where "Cmd" passes, which makes modifier names
             // case-sensitive.
             c.general.passthrough_unbounded_keys_blacklist = {"Cmd+Q", "cmd+w"};
           },
           "general.passthrough_unbounded_keys_blacklist[1] has invalid modifier 'cmd'"},
          {"blacklist needs modifier",
           [](Config& c) { c.general.passthrough_unbounded_keys_blacklist = {"Shift+A"}; },
           "general.passthrough_unbounded_keys_blacklist[0] must include Cmd, Ctrl, Alt, or "
           "Option: Shift+A"},
          {"primary counts",
           [](Config& c) { c.general.passthrough_unbounded_keys_blacklist = {"Primary+Q"}; }, ""},
          {"option counts",
           [](Config& c) { c.general.passthrough_unbounded_keys_blacklist = {"Option+Q"}; }, ""},
          {"shell",
           [](Config& c) {
             // The first element is the program, and "bash" has no leading slash, so it is refused
             // instead of being looked up on the search path. The message quotes that element
             // alone.
             c.general.shell.darwin = {"bash", "-c"};
           },
           "general.shell.darwin must start with an absolute path (got: \"bash\")"},
      });
}

// The rule needs one of the five flags named in the message. Adding a mode that should satisfy it
// means changing the message, the off lambda and these rows together.
TEST(ValidateModesTest, OneOfFiveModes) {
  const std::string msg =
      "at least one mode must be enabled: hints.enabled, grid.enabled, recursive_grid.enabled, "
      "bisect.enabled, "
      "or vim.enabled";
  // Clears all five flags in one chained assignment, so the rows do not depend on which modes the
  // defaults enable.
  auto off = [](Config& c) {
    c.hints.enabled = c.grid.enabled = c.recursive_grid.enabled = c.bisect.enabled = c.vim.enabled =
        false;
  };
  RunCases(ValidateModes, {
                              {"all off but monitor select",
                               [&](Config& c) {
                                 off(c);
                                 // monitor_select has an enabled flag too but is not among the
                                 // five, so switching it on leaves the config refused.
                                 c.monitor_select.enabled = true;
                               },
                               msg},
                              {"vim alone",
                               [&](Config& c) {
                                 off(c);
                                 // A single flag out of the five is enough, and vim is the last
                                 // one the message lists.
                                 c.vim.enabled = true;
                               },
                               ""},
                          });
}

// The colour rows build their expected text by calling Color::Validate with the same path, so a
// change in the colour wording needs no edit here. substr(17) drops the fixed lead that TextOf
// puts before the message; if the length of that lead changes, these rows fail. The numeric rows
// test both sides of a bound: padding -1 passes and -2 is refused.
TEST(ValidateModeIndicatorTest, Rules) {
  RunCases(
      ValidateModeIndicator,
      {
          {"font size 0", [](Config& c) { c.mode_indicator.ui.font_size = 0; },
           "mode_indicator.ui.font_size must be between 1 and 2147483647"},
          {"border width", [](Config& c) { c.mode_indicator.ui.border_width = -1; },
           "mode_indicator.ui.border_width must be at least 0"},
          {"padding -2", [](Config& c) { c.mode_indicator.ui.padding_x = -2; },
           "mode_indicator.ui.padding_x must be at least -1"},
          {"padding -1", [](Config& c) { c.mode_indicator.ui.padding_x = -1; }, ""},
          {"radius", [](Config& c) { c.mode_indicator.ui.border_radius = -5; },
           "mode_indicator.ui.border_radius must be at least -1"},
          {"shared colour", [](Config& c) { c.mode_indicator.ui.text_color.light = "red"; },
           TextOf(Color{"red", ""}.Validate("mode_indicator.ui.text_color")).substr(17)},
          {"per-mode colour",
           [](Config& c) { c.mode_indicator.recursive_grid.border_color.dark = "#12"; },
           TextOf(Color{"", "#12"}.Validate("mode_indicator.recursive_grid.border_color"))
               .substr(17)},
          {"monitor select colour",
           [](Config& c) { c.mode_indicator.monitor_select.text_color.light = "#1"; },
           TextOf(Color{"#1", ""}.Validate("mode_indicator.monitor_select.text_color")).substr(17)},
          {"scroll's colours are checked first",
           [](Config& c) {
             // Both colours are bad and hints is set first, yet the error must name scroll.
             // Reordering the colour checks in the validator would break this row.
             c.mode_indicator.hints.text_color.light = "#1";
             c.mode_indicator.scroll.text_color.light = "#2";
           },
           TextOf(Color{"#2", ""}.Validate("mode_indicator.scroll.text_color")).substr(17)},
      });
}

// Levels are compared exactly, without trimming or case folding: "info" passes, while "INFO" and
// "warn " with its trailing space are refused.
TEST(ValidateLoggingTest, ExactLevels) {
  RunCases(ValidateLogging, {
                                {"info", [](Config& c) { c.logging.log_level = "info"; }, ""},
                                {"error", [](Config& c) { c.logging.log_level = "error"; }, ""},
                                {"upper case", [](Config& c) { c.logging.log_level = "INFO"; },
                                 "log_level must be one of: debug, info, warn, error"},
                                {"padded", [](Config& c) { c.logging.log_level = "warn "; },
                                 "log_level must be one of: debug, info, warn, error"},
                            });
}

// Rows add to the table the config already holds. The duplicate row inserts just Cmd+Shift+Space
// and relies on the defaults binding Primary+Shift+Space, so changing that default breaks it. The
// two spellings clash because both name the same physical combination. A key of one space counts
// as empty.
TEST(ValidateHotkeyBindingsTest, GlobalTable) {
  RunCases(ValidateHotkeyBindings,
           {
               {"defaults", [](Config&) {}, ""},
               {"empty key", [](Config& c) { c.hotkeys.bindings[" "] = {"idle"}; },
                "hotkeys contains an empty key"},
               {"primary duplicates cmd",
                [](Config& c) { c.hotkeys.bindings["Cmd+Shift+Space"] = {"grid"}; },
                "hotkeys has duplicate bindings (\"Cmd+Shift+Space\" and \"Primary+Shift+Space\")"},
               {"key form", [](Config& c) { c.hotkeys.bindings["Cmd+esc"] = {"idle"}; },
                "hotkeys.Cmd+esc has invalid key 'esc' in modifier combo"},
               {"no steps", [](Config& c) { c.hotkeys.bindings["F5"] = {}; },
                "hotkeys.F5 cannot have an empty action list"},
               {"second step blank",
                [](Config& c) {
                  // Steps are checked one by one after trimming: "hints" at index 0 passes, then
                  // the two spaces at index 1 are reported as an empty step.
                  c.hotkeys.bindings["F5"] = {"hints", "  "};
                },
                "hotkeys.F5[1] cannot be empty"},
               {"step message without code",
                [](Config& c) { c.hotkeys.bindings["F5"] = {"action nope"}; },
                "hotkeys.F5[0]: unknown action subcommand: nope"},
           });
}

// The pointer character is counted in characters, not bytes. U+25CF takes three bytes in UTF-8 and
// passes as one, whereas 0xFF and 0xFE cannot begin a UTF-8 sequence and count as two. Font size
// runs from 0 to 2147483647 here, so 2147483648 is the first value refused; mode_indicator, by
// contrast, starts at 1.
TEST(ValidatePointerSectionsTest, VirtualPointerAndMouseAction) {
  RunCases(ValidateVirtualPointer,
           {
               {"three-byte character",
                [](Config& c) { c.virtual_pointer.ui.character = "\u25CF"; }, ""},
               {"empty", [](Config& c) { c.virtual_pointer.ui.character = ""; },
                "virtual_pointer.ui.char must be exactly 1 character"},
               {"two", [](Config& c) { c.virtual_pointer.ui.character = "ab"; },
                "virtual_pointer.ui.char must be exactly 1 character"},
               {"two invalid bytes", [](Config& c) { c.virtual_pointer.ui.character = "\xFF\xFE"; },
                "virtual_pointer.ui.char must be exactly 1 character"},
               {"negative size", [](Config& c) { c.virtual_pointer.ui.font_size = -1; },
                "virtual_pointer.ui.font_size must be >= 0"},
               {"zero size", [](Config& c) { c.virtual_pointer.ui.font_size = 0; }, ""},
               {"huge size", [](Config& c) { c.virtual_pointer.ui.font_size = 2147483648; },
                "virtual_pointer.ui.font_size must be <= 2147483647"},
           });
  // The scale and opacity messages cover a pair of fields, so a bad end_scale or start_opacity
  // alone yields the shared text. An empty shape passes while an unknown word fails. The opacity
  // 1.01 lies just past the inclusive upper bound.
  RunCases(ValidateMouseAction,
           {
               {"disabled still checked", [](Config& c) { c.mouse_action.ui.shape = "star"; },
                "mouse_action_indicator.ui.shape must be circle or square"},
               {"empty shape", [](Config& c) { c.mouse_action.ui.shape = ""; }, ""},
               {"size", [](Config& c) { c.mouse_action.ui.size = 0; },
                "mouse_action_indicator.ui.size must be >= 1"},
               {"border", [](Config& c) { c.mouse_action.ui.border_width = -1; },
                "mouse_action_indicator.ui.border_width must be >= 0"},
               {"duration", [](Config& c) { c.mouse_action.animation.duration_ms = 0; },
                "mouse_action_indicator.animation.duration_ms must be >= 1"},
               {"scale", [](Config& c) { c.mouse_action.animation.end_scale = -0.1; },
                "mouse_action_indicator.animation scales must be non-negative"},
               {"opacity", [](Config& c) { c.mouse_action.animation.start_opacity = 1.01; },
                "mouse_action_indicator.animation opacity values must be between 0 and 1"},
               {"easing", [](Config& c) { c.mouse_action.animation.easing = "bounce"; },
                "mouse_action_indicator.animation.easing must be linear, ease_in, ease_out, or "
                "ease_in_out"},
               {"no actions", [](Config& c) { c.mouse_action.actions.clear(); },
                "mouse_action_indicator.actions must contain at least one mouse button action"},
               {"not a button",
                [](Config& c) {
                  // "scroll" and the unknown "wiggle" get the same message, which differs just in
                  // the index. Here index 0 holds a valid button, so the report points at 1.
                  c.mouse_action.actions = {"left_click", "scroll"};
                },
                "mouse_action_indicator.actions[1] must be a mouse button action"},
               {"unknown", [](Config& c) { c.mouse_action.actions = {"wiggle"}; },
                "mouse_action_indicator.actions[0] must be a mouse button action"},
           });
}

// Covers the four motion sections in turn. Several rows sit right at a bound, so loosening or
// tightening a limit by one step shows up here.
TEST(ValidateMotionSectionsTest, StickySmoothAndHeldRepeat) {
  RunCases(ValidateStickyModifiers,
           {
               {"disabled skips",
                [](Config& c) {
                  // With the section disabled the bad duration below is ignored. The next row sets
                  // the same -1 without touching the flag and is refused, so together they pin the
                  // early return.
                  c.sticky_modifiers.enabled = false;
                  c.sticky_modifiers.tap_max_duration = -1;
                },
                ""},
               {"tap", [](Config& c) { c.sticky_modifiers.tap_max_duration = -1; },
                "sticky_modifiers.tap_max_duration must be >= 0"},
               {"font", [](Config& c) { c.sticky_modifiers.ui.font_size = 0; },
                "sticky_modifiers.ui.font_size must be between 1 and 2147483647"},
           });
  // The relative duration has a floor of 10, not 0: 9 is refused and 10 passes.
  RunCases(
      ValidateSmoothCursor,
      {
          {"relative 9", [](Config& c) { c.smooth_cursor.relative_movement_duration = 9; },
           "smooth_cursor.relative_movement_duration must be >= 10"},
          {"relative 10", [](Config& c) { c.smooth_cursor.relative_movement_duration = 10; }, ""},
          {"steps", [](Config& c) { c.smooth_cursor.steps = 0; },
           "smooth_cursor.steps must be >= 1"},
          {"per pixel", [](Config& c) { c.smooth_cursor.duration_per_pixel = -0.5; },
           "smooth_cursor.duration_per_pixel must be >= 0"},
      });
  // The cost per pixel may be exactly 0, since its lower bound is inclusive, but at least one step
  // is required.
  RunCases(ValidateSmoothScroll,
           {
               {"steps", [](Config& c) { c.smooth_scroll.steps = 0; },
                "smooth_scroll.steps must be >= 1"},
               {"max", [](Config& c) { c.smooth_scroll.max_duration = -1; },
                "smooth_scroll.max_duration must be >= 0"},
               {"per pixel", [](Config& c) { c.smooth_scroll.duration_per_pixel = 0; }, ""},
           });
  // Members and keys differ here as well: initial_delay is reported as initial_delay_ms and
  // interval as interval_ms. The multiplier range includes its upper end, so 100 passes and 0.5 is
  // below the floor of 1.
  RunCases(
      [](const Config& c) { return ValidateHeldRepeat(c, nullptr); },
      {
          {"delay", [](Config& c) { c.held_repeat.initial_delay = -1; },
           "held_repeat.initial_delay_ms must be >= 0"},
          {"interval", [](Config& c) { c.held_repeat.interval = 0; },
           "held_repeat.interval_ms must be >= 1"},
          {"ramp", [](Config& c) { c.held_repeat.accel_ramp_ms = -1; },
           "held_repeat.accel_ramp_ms must be >= 0"},
          {"multiplier", [](Config& c) { c.held_repeat.accel_max_multiplier = 0.5; },
           "held_repeat.accel_max_multiplier must be between 1 and 100"},
          {"multiplier 100", [](Config& c) { c.held_repeat.accel_max_multiplier = 100; }, ""},
          {"no targets",
           [](Config& c) {
             // Acceleration is switched on explicitly because an empty target list is an error
             // just while it is enabled.
             c.held_repeat.accel_enabled = true;
             c.held_repeat.accel_targets.clear();
           },
           "held_repeat.accel_targets must list at least one action while accel_enabled is true"},
          {"other target",
           [](Config& c) {
             // The first target is supported, so the error must quote the second by name. This
             // message gives the value rather than an index.
             c.held_repeat.accel_targets = {"move_mouse_relative", "scroll"};
           },
           "held_repeat.accel_targets only supports move_mouse_relative, got: scroll"},
      });
}

// A setting without effect is advice, not an error: the validator returns nothing and puts the
// text into the collector. Comparing the whole vector also proves that no other warning is raised
// for this config.
TEST(ValidateHeldRepeatTest, AccelWithoutRepeatWarns) {
  Config cfg = DefaultConfig();
  cfg.held_repeat.enabled = false;
  cfg.held_repeat.accel_enabled = true;
  Warnings warnings;
  EXPECT_FALSE(ValidateHeldRepeat(cfg, &warnings));
  EXPECT_EQ(warnings.Messages(),
            std::vector<std::string>{
                "held_repeat.accel_enabled has no effect while held_repeat.enabled is false"});
  // The outcome must not depend on whether someone collects warnings, so the same config is
  // validated again with null.
  EXPECT_FALSE(ValidateHeldRepeat(cfg, nullptr));
}

// The messages go in as "b" then "a" and must come out sorted, so callers see a stable order
// whatever order the checks ran in.
TEST(WarningsTest, MessagesAreSortedCopies) {
  Warnings warnings;
  warnings.Addf("%s", "b");
  warnings.Addf("%s", "a");
  EXPECT_EQ(warnings.Messages(), (std::vector<std::string>{"a", "b"}));
  // Adding after a read must still work, and the new entry has to land in its sorted place: "0"
  // comes before the letters in ASCII.
  warnings.Addf("%s", "0");
  EXPECT_EQ(warnings.Messages(), (std::vector<std::string>{"0", "a", "b"}));
}

}  // namespace
}  // namespace mivo::config
