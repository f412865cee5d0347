/*
 * Runs ValidateHints over tables of named rows, each pairing a change to a Config with the error
 * text it must produce. An empty expected text means the configuration is accepted, and the row
 * that changes nothing shows that the defaults pass. Rows that break two rules at once pin which
 * one is reported. Expected texts leave out the leading error code, except where an inner error is
 * quoted inside an outer one.
 */
#include <gtest/gtest.h>

#include "internal/config/validate.hpp"
#include "internal/config/validate_testing.hpp"

namespace mivo::config {
namespace {

using testing::RunCases;

// Gives ValidateHints the one-argument shape the rows are run with, passing null as its second
// argument.
derrors::MaybeError Hints(const Config& c) { return ValidateHints(c, nullptr); }

// The hint_characters rows fix an order of checks as well as the rules. Two spaces are reported as
// empty although " ab" shows that a space may be a label, and "aa" followed by a non-ASCII
// character is reported for the encoding, not for the repeated a. Duplicates ignore case and are
// named in upper case, so "aA" yields 'A'.
TEST(ValidateHintsTest, RolesAndCharacters) {
  RunCases(
      Hints,
      {
          {"defaults", [](Config&) {}, ""},
          {"disabled with no roles still checks the rest",
           [](Config& c) {
             // Turning hints off lifts the demand for a non-empty role list but not the other
             // checks, so the bad font size must still be found.
             c.hints.enabled = false;
             c.hints.clickable_roles.clear();
             c.hints.ui.font_size = 0;
           },
           "hints.ui.font_size must be between 1 and 2147483647"},
          {"enabled with no roles", [](Config& c) { c.hints.clickable_roles.clear(); },
           "hints.clickable_roles cannot be empty when hints are enabled"},
          {"blank roles are not empty", [](Config& c) { c.hints.clickable_roles = {" "}; }, ""},
          {"native and foreign vocabularies",
           [](Config& c) {
             // Vocabularies of two platforms may be mixed in one list, so one configuration can
             // serve several systems.
             c.hints.clickable_roles = {"ax:AXButton", "uia:Button"};
           },
           ""},
          {"unknown role",
           [](Config& c) {
             c.hints.clickable_roles = {"button", "wobble"};
           },
           "hints.clickable_roles: unknown role \"wobble\" (run `mivo roles` for the accepted role "
           "names)"},
          {"entry roles",
           [](Config& c) {
             AppConfig entry;
             entry.bundle_id = "x";
             // Both faults must appear in one message, joined by a semicolon, with the advice on
             // accepted names given once at the end.
             entry.additional_clickable = {"zz:Thing", "wobble"};
             c.hints.app_configs.push_back(entry);
           },
           "hints.app_configs[0].additional_clickable_roles: unknown role vocabulary in "
           "\"zz:Thing\": expected a "
           "semantic role or one of \"ax\", \"atspi\", \"uia\"; unknown role \"wobble\" (run `mivo "
           "roles` for the "
           "accepted role names)"},
          {"space is a label character", [](Config& c) { c.hints.hint_characters = " ab"; }, ""},
          {"blank", [](Config& c) { c.hints.hint_characters = "  "; },
           "hint_characters cannot be empty"},
          {"one", [](Config& c) { c.hints.hint_characters = "a"; },
           "hint_characters must contain at least 2 characters"},
          {"non-ASCII", [](Config& c) { c.hints.hint_characters = "\xC3\xA9"; },
           "hint_characters can only contain ASCII characters"},
          {"ASCII pass runs before duplicates",
           [](Config& c) { c.hints.hint_characters = "aa\xC3\xA9"; },
           "hint_characters can only contain ASCII characters"},
          {"case duplicate", [](Config& c) { c.hints.hint_characters = "aA"; },
           "hint_characters contains duplicate character 'A'"},
          {"tab duplicate", [](Config& c) { c.hints.hint_characters = "a\t\t"; },
           "hint_characters contains duplicate character '\\t'"},
      });
}

// Limits differ by kind of value: radius and padding go down to -1, border widths stop at 0, and
// the search width starts at 1. An empty placement is accepted whereas an empty search position is
// refused. The search font row uses 2147483648, one above the largest signed 32-bit integer, so
// the field must be wide enough to hold a value past the limit.
TEST(ValidateHintsTest, LookAndPlacement) {
  // The colour row takes its expected text from Color::Validate, so new wording there needs no
  // edit here. substr(17) drops the 16 characters of [INVALID_CONFIG] and the space after it; a
  // code of another length would need another offset.
  RunCases(
      Hints,
      {
          {"colour", [](Config& c) { c.hints.boundary_highlight.border_color.light = "#GGG"; },
           testing::TextOf(Color{"#GGG", ""}.Validate("hints.boundary_highlight.border_color"))
               .substr(17)},
          {"radius -1", [](Config& c) { c.hints.ui.border_radius = -1; }, ""},
          {"radius -2", [](Config& c) { c.hints.ui.border_radius = -2; },
           "hints.ui.border_radius must be at least -1"},
          {"padding y", [](Config& c) { c.hints.ui.padding_y = -3; },
           "hints.ui.padding_y must be at least -1"},
          {"border", [](Config& c) { c.hints.ui.border_width = -1; },
           "hints.ui.border_width must be non-negative"},
          {"empty placement", [](Config& c) { c.hints.ui.placement = ""; }, ""},
          {"placement case", [](Config& c) { c.hints.ui.placement = "Bottom"; },
           "hints.ui.placement must be one of top, center, bottom"},
          {"search font", [](Config& c) { c.hints.search_input_ui.font_size = 2147483648; },
           "hints.search_input_ui.font_size must be between 1 and 2147483647"},
          {"search padding", [](Config& c) { c.hints.search_input_ui.padding_x = -2; },
           "hints.search_input_ui.padding_x must be at least -1"},
          {"search border", [](Config& c) { c.hints.search_input_ui.border_width = -1; },
           "hints.search_input_ui.border_width must be non-negative"},
          {"highlight border", [](Config& c) { c.hints.boundary_highlight.border_width = -1; },
           "hints.boundary_highlight.border_width must be non-negative"},
          {"highlight radius", [](Config& c) { c.hints.boundary_highlight.border_radius = -2; },
           "hints.boundary_highlight.border_radius must be at least -1"},
          {"empty position", [](Config& c) { c.hints.search_input_ui.position = ""; },
           "hints.search_input_ui.position must be one of top_left, top_center, top_right, center, "
           "bottom_left, "
           "bottom_center, bottom_right"},
          {"width", [](Config& c) { c.hints.search_input_ui.width = 0; },
           "hints.search_input_ui.width must be at least 1"},
          {"depth -1", [](Config& c) { c.hints.max_depth = -1; },
           "hints.max_depth must be at least 0"},
          {"depth 0", [](Config& c) { c.hints.max_depth = 0; }, ""},
      });
}

// The hook rules form a chain: hook steps need detection, and detection needs dock hints. The
// first row also holds an unknown command, yet the missing detection is what gets reported. Choice
// values are compared by exact case, so "AXTree" is refused, while an empty strategy passes.
TEST(ValidateHintsTest, MissionControlAndVocabulary) {
  RunCases(
      Hints,
      {
          {"hook steps need detection",
           [](Config& c) { c.hints.on_mission_control_activated = {"bogus"}; },
           "hints.on_mission_control_activated/deactivated requires hints.detect_mission_control = "
           "true"},
          {"detection needs dock hints", [](Config& c) { c.hints.detect_mission_control = true; },
           "hints.detect_mission_control requires hints.include_dock_hints = true (dock windows "
           "are the only element "
           "source available during Mission Control)"},
          {"hook steps checked",
           [](Config& c) {
             // Both switches have to be on, or the error would be about them and not about the
             // steps.
             c.hints.detect_mission_control = c.hints.include_dock_hints = true;
             // The valid step at index 0 puts the fault at [1]. The inner error keeps its own code
             // when wrapped, so [INVALID_CONFIG] stands in the middle of the text.
             c.hints.on_mission_control_deactivated = {"idle", "bogus"};
           },
           "hints.on_mission_control_deactivated[1]: [INVALID_CONFIG] unknown command: bogus"},
          {"blank hook step",
           [](Config& c) {
             c.hints.detect_mission_control = c.hints.include_dock_hints = true;
             // A step of one space counts as empty and gets a message with no inner error quoted.
             c.hints.on_mission_control_activated = {" "};
           },
           "hints.on_mission_control_activated[0] cannot be empty"},
          {"strategy", [](Config& c) { c.hints.strategy = "AXTree"; },
           "hints.strategy must be \"axtree\", \"vision\", \"contour\", or \"segment\""},
          {"empty strategy", [](Config& c) { c.hints.strategy = ""; }, ""},
          {"targets", [](Config& c) { c.hints.segment.targets = "lines"; },
           "hints.segment.targets must be \"words\", \"phrases\", or \"controls\""},
          {"scope", [](Config& c) { c.hints.capture_scope = "display"; },
           "hints.capture_scope must be \"window\" or \"screen\""},
          {"direction", [](Config& c) { c.hints.label_direction = "up"; },
           "hints.label_direction must be \"reverse\" or \"normal\""},
          {"alternation", [](Config& c) { c.hints.label_alternation = "thirds"; },
           "hints.label_alternation must be \"none\" or \"halves\""},
      });
}

// Several rows sit right on a limit to pin whether it is included: 1530 passes and 1531 fails for
// the high edge threshold, and a merge threshold of 0 is refused. Others change one side of a pair
// and lean on the default of the other: button_min_aspect 9 must exceed the default maximum, and
// flat_line_height 50 must be no less than the default container_height. Changing those defaults
// can turn such a row around.
TEST(ValidateHintsTest, RecognitionThresholds) {
  RunCases(
      Hints,
      {
          {"no detector",
           [](Config& c) { c.hints.vision.detect_text = c.hints.vision.detect_rectangles = false; },
           "hints.vision must enable detect_text or detect_rectangles"},
          {"vision timeout", [](Config& c) { c.hints.vision.request_timeout_ms = 0; },
           "hints.vision.request_timeout_ms must be greater than 0"},
          {"candidates", [](Config& c) { c.hints.vision.rectangle_max_candidates = -1; },
           "hints.vision.rectangle_max_candidates must be greater than 0"},
          {"confidence", [](Config& c) { c.hints.vision.minimum_confidence = 1.5; },
           "hints.vision.minimum_confidence must be between 0 and 1"},
          {"iou zero", [](Config& c) { c.hints.vision.merge_iou_threshold = 0; },
           "hints.vision.merge_iou_threshold must be between 0 (exclusive) and 1 (inclusive)"},
          {"equal aspects pass",
           [](Config& c) {
             // The rule is min <= max, so equal aspects form a valid range.
             c.hints.vision.rectangle_min_aspect = c.hints.vision.rectangle_max_aspect = 2;
           },
           ""},
          {"aspect order", [](Config& c) { c.hints.vision.button_min_aspect = 9; },
           "hints.vision button aspect limits must be > 0 and min <= max"},
          {"sizes", [](Config& c) { c.hints.vision.checkbox_max_size = 0; },
           "hints.vision size thresholds must be greater than 0"},
          {"link aspect", [](Config& c) { c.hints.vision.link_min_aspect = 0; },
           "hints.vision.link_min_aspect must be greater than 0"},
          {"contour timeout", [](Config& c) { c.hints.contour.request_timeout_ms = 0; },
           "hints.contour.request_timeout_ms must be greater than 0"},
          {"edge 1530", [](Config& c) { c.hints.contour.edge_high_threshold = 1530; }, ""},
          {"edge 1531", [](Config& c) { c.hints.contour.edge_high_threshold = 1531; },
           "hints.contour edge thresholds must be > 0, at most 1530, and low <= high"},
          {"equal edges",
           [](Config& c) {
             // Low and high edges may meet, since the rule is low <= high.
             c.hints.contour.edge_low_threshold = c.hints.contour.edge_high_threshold = 100;
           },
           ""},
          {"equal widths",
           [](Config& c) {
             // Target widths need min < max, unlike the aspects and edges above, so 50 and 50 must
             // fail.
             c.hints.contour.min_target_width = c.hints.contour.max_target_width = 50;
           },
           "hints.contour target width limits must be > 0 and min < max"},
          {"heights", [](Config& c) { c.hints.contour.min_target_height = 0; },
           "hints.contour target height limits must be > 0 and min < max"},
          {"slack", [](Config& c) { c.hints.contour.same_center_slack = 0; },
           "hints.contour size thresholds must be greater than 0"},
          {"flat line", [](Config& c) { c.hints.contour.flat_line_height = 50; },
           "hints.contour.flat_line_height must be less than container_height"},
      });
}

}  // namespace
}  // namespace mivo::config
