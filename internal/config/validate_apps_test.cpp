/*
 * Exercises the validators of per-application lists and custom modes through tables of cases. Each
 * row holds a name, a lambda that edits a Config and the error text expected, and RunCases applies
 * one validator to the whole table. Several rows break two rules at once, so their expected text
 * also fixes which check comes first. Reordering checks in the validators can therefore fail these
 * tests even when the same inputs are still refused.
 */
#include <gtest/gtest.h>

#include "internal/config/validate.hpp"
#include "internal/config/validate_testing.hpp"

namespace mivo::config {
namespace {

using testing::RunCases;

// Builds an entry with nothing but its bundle id set, so whatever a case adds afterwards is the
// cause of the error it expects.
AppConfig Entry(std::string bundle_id) {
  AppConfig entry;
  entry.bundle_id = std::move(bundle_id);
  return entry;
}

// The rows follow the order of the walk: bundle id, duplicates and hotkeys from the shared part,
// then the rules that belong to hints entries alone.
TEST(ValidateAppConfigsTest, CommonWalk) {
  RunCases(ValidateAppConfigs,
           {
               {"empty bundle first",
                [](Config& c) {
                  // A single space is empty once trimmed. The scroll step set next is also
                  // forbidden in a hints entry, but the per-entry check is not reached.
                  AppConfig e = Entry(" ");
                  e.scroll_step = 3;
                  c.hints.app_configs = {e};
                },
                "hints.app_configs[0].bundle_id cannot be empty"},
               {"duplicate as written",
                [](Config& c) {
                  // The ids differ in case and in a leading space, yet normalise alike. The
                  // expected text has two spaces before com.a, one from the message format and one
                  // from the id as written.
                  c.hints.app_configs = {Entry("com.A"), Entry(" com.a")};
                },
                "duplicate hints.app_configs bundle_id:  com.a"},
               {"hotkeys",
                [](Config& c) {
                  AppConfig e = Entry("com.a");
                  // The name esc is not an accepted key form, so the table is refused although its
                  // step is a valid one.
                  e.hotkeys = {{"esc", {"idle"}}};
                  c.hints.app_configs = {e};
                },
                "hints.app_configs[0].hotkeys.esc has invalid key format: esc"},
               {"scroll fields before strategy",
                [](Config& c) {
                  AppConfig e = Entry("com.a");
                  // The value 1 would satisfy the minimum of a scroll entry; here its mere
                  // presence is the error, and it is reported ahead of the bogus strategy.
                  e.scroll_step_full = 1;
                  e.strategy = "bogus";
                  c.hints.app_configs = {e};
                },
                "hints.app_configs[0].scroll_step_full is only valid for scroll mode"},
               {"strategy",
                [](Config& c) {
                  AppConfig e = Entry("com.a");
                  // The capital letter alone makes this fail, since strategies are compared
                  // exactly.
                  e.strategy = "Vision";
                  c.hints.app_configs = {e};
                },
                "hints.app_configs[0].strategy must be \"axtree\", \"vision\", \"contour\", or "
                "\"segment\""},
               {"scope",
                [](Config& c) {
                  AppConfig e = Entry("com.a");
                  e.capture_scope = "all";
                  c.hints.app_configs = {e};
                },
                "hints.app_configs[0].capture_scope must be \"window\" or \"screen\""},
               {"direction",
                [](Config& c) {
                  AppConfig e = Entry("com.a");
                  e.label_direction = "sideways";
                  // The valid entry in front moves the faulty one to index 1, which proves that
                  // the message carries the real position.
                  c.hints.app_configs = {Entry("com.b"), e};
                },
                "hints.app_configs[1].label_direction must be \"reverse\" or \"normal\""},
               {"hints keys accepted",
                [](Config& c) {
                  AppConfig e = Entry("com.a");
                  // The three fields set here are refused by RejectHintsFields in scroll and
                  // custom-mode lists, so this row shows that the hints list does not apply that
                  // check.
                  e.additional_clickable = {"button"};
                  e.ignore_clickable_check = true;
                  e.select_with = {{"shift", {"idle"}}};
                  c.hints.app_configs = {e};
                },
                ""},
           });
}

// Covers two lists with opposite rules for scroll steps from those of hints, and the shared
// refusal of select_with.
TEST(ValidateAppConfigsTest, ScrollAndTopLevel) {
  RunCases(ValidateScroll, {
                               {"section step", [](Config& c) { c.scroll.scroll_step_half = 0; },
                                "scroll.scroll_step_half must be at least 1"},
                               {"entry step",
                                [](Config& c) {
                                  AppConfig e = Entry("com.a");
                                  // A present zero differs from an unset step: it reaches the
                                  // minimum rule and fails, where an unset one would be skipped.
                                  e.scroll_step = 0;
                                  c.scroll.app_configs = {e};
                                },
                                "scroll.app_configs[0].scroll_step must be at least 1"},
                               {"select_with before steps",
                                [](Config& c) {
                                  AppConfig e = Entry("com.a");
                                  // Breaks both the minimum rule and the hints-only rule; the
                                  // second must win because foreign fields are looked at first.
                                  e.scroll_step = 0;
                                  e.select_with = {{"shift", {"idle"}}};
                                  c.scroll.app_configs = {e};
                                },
                                "scroll.app_configs[0].select_with is only valid for hints mode"},
                               {"false flag passes",
                                [](Config& c) {
                                  AppConfig e = Entry("com.a");
                                  // A flag written as false does not count as set, and a strategy
                                  // is not examined outside hints, so neither line causes an
                                  // error.
                                  e.visible_check_enabled = false;
                                  e.strategy = "anything";
                                  c.scroll.app_configs = {e};
                                },
                                ""},
                           });
  RunCases(ValidateGlobalAppConfigs,
           {
               {"scroll step passes",
                [](Config& c) {
                  AppConfig e = Entry("com.a");
                  // The top-level list may carry scroll steps, unlike the hints list, where the
                  // same field is an error.
                  e.scroll_step = 5;
                  c.app_configs = {e};
                },
                ""},
               {"select_with",
                [](Config& c) {
                  AppConfig e = Entry("com.a");
                  // The doubled app_configs in the expected path comes from passing that word as
                  // the section name to the shared walk.
                  e.select_with = {{"shift", {"idle"}}};
                  c.app_configs = {e};
                },
                "app_configs.app_configs[0].select_with is only valid for hints mode"},
               {"empty bundle", [](Config& c) { c.app_configs = {Entry("")}; },
                "app_configs.app_configs[0].bundle_id cannot be empty"},
           });
}

// Name rules come first, then the entries of each mode, which may hold neither scroll nor hints
// fields.
TEST(ValidateCustomModesTest, NamesAndEntries) {
  RunCases(
      ValidateCustomModes,
      {
          {"built-in", [](Config& c) { c.modes["hints"]; },
           "modes.hints: \"hints\" is a built-in mode command and cannot be declared"},
          {"letter case", [](Config& c) { c.modes["Hints"]; }, ""},
          {"digit first", [](Config& c) { c.modes["1x"]; },
           "modes.1x: a mode name starts with a letter and continues with letters, digits, _ or -"},
          {"space", [](Config& c) { c.modes["my mode"]; },
           "modes.my mode: a mode name starts with a letter and continues with letters, digits, _ "
           "or -"},
          {"entries",
           [](Config& c) {
             AppConfig e = Entry("com.a");
             // The flag must be true to be refused; false would pass.
             e.ignore_clickable_check = true;
             c.modes["resize"].app_configs = {e};
           },
           "modes.resize.app_configs[0].ignore_clickable_check is only valid for hints mode"},
          {"scroll first",
           [](Config& c) {
             AppConfig e = Entry("com.a");
             // Set before the scroll step here, yet reported after it: the order of checks
             // decides, not the order of assignment.
             e.select_with = {{"shift", {"idle"}}};
             e.scroll_step = 1;
             c.modes["resize"].app_configs = {e};
           },
           "modes.resize.app_configs[0].scroll_step is only valid for scroll mode"},
      });
}

}  // namespace
}  // namespace mivo::config
