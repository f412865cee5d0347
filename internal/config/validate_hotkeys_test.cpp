/*
 * Tests hotkey validation from the smallest unit up: single keys and chords, step strings, the
 * primary modifier, one table, conflicts within a table, and last a whole Config. Expected texts
 * are written without the leading error code, and an empty text stands for acceptance. The last
 * test alters a Config per row and covers what the smaller ones cannot: conflicts that appear when
 * app entries are merged into a table.
 */
#include <gtest/gtest.h>

#include "internal/config/validate.hpp"
#include "internal/config/validate_testing.hpp"

namespace mivo::config {
namespace {

using testing::Coded;
using testing::TextOf;

// Key names ignore case but modifier names do not: "Cmd+enter" passes and "cmd+a" fails. "esc" is
// no accepted name, alone or in a chord.
TEST(ValidateHotkeyTest, KeysAndChords) {
  const struct {
    std::string key;
    std::string want;
  } cases[] = {
      {"a", ""},
      {"A", ""},
      {"1", ""},
      {"gg", ""},
      {"F12", ""},
      {"Space", ""},
      {"Cmd+Shift+Space", ""},
      {"Primary+G", ""},
      {"Cmd+enter", ""},
      {"ab1", "k has invalid key format: ab1"},
      {"esc", "k has invalid key format: esc"},
      {"\xC3\xA9", "k must be ASCII"},
      {"\xFF", "k must be ASCII"},
      {"  ", "k cannot be empty"},
      {"cmd+a", "k has invalid modifier 'cmd'"},
      {"Cmd+", "k has empty key in combo"},
      {"Cmd+esc", "k has invalid key 'esc' in modifier combo"},
      {"F20", ""},
      {"Insert", ""},
      // F21 to F24 are named keys wherever the configuration is shared,
      // though no macOS keyboard has them.
      {"F21", ""},
      {"Cmd+f24", ""},
      {"+", "k has invalid modifier ''"},
      {"Cmd +A", ""},
      // The parts of a chord are trimmed, its key too.
      {"Cmd + A", ""},
      {"Cmd+Space ", ""},
      {"Cmd + esc ", "k has invalid key 'esc' in modifier combo"},
      {"Cmd +  ", "k has empty key in combo"},
  };
  for (const auto& c : cases) {
    // An empty want stays bare, since Coded would ask for an error code where there is no error.
    // The streamed key tells which row failed.
    EXPECT_EQ(TextOf(ValidateHotkey(c.key, "k")), c.want.empty() ? "" : Coded(c.want)) << c.key;
  }
}

// A bare exec or action lacks the space its prefix test needs, falls through to the command words
// and is unknown there. Command words match by exact case, so "Hints" fails. move_mouse is valid
// alone, arguments and all, but not in a chain, and a trailing or doubled comma leaves an empty
// action.
TEST(ValidateHotkeyActionStringTest, StepForms) {
  const struct {
    std::string step;
    std::string want;
  } cases[] = {
      {"hints --action left_click", ""},
      {"idle", ""},
      {"run hints grid", ""},
      {"macro x", ""},
      {"config reload", ""},
      {"toggle-screen-share", ""},
      {"exec anything at all", ""},
      {"  exec echo hi  ", ""},
      {"exec", "unknown command: exec"},
      {"action", "unknown command: action"},
      {"action left_click,right_click", ""},
      {"action move_mouse --x 1", ""},
      {"action left_click,move_mouse",
       "move_mouse cannot be used in an action chain; only mouse button actions are allowed"},
      {"action left_click,", "empty action in comma-separated list: left_click,"},
      {"action left_mouse_down,,left_mouse_up",
       "empty action in comma-separated list: left_mouse_down,,left_mouse_up"},
      {"action left_click,bogus", "unknown action subcommand: bogus"},
      {"action bogus", "unknown action subcommand: bogus"},
      {"Hints", "unknown command: Hints"},
      {"   ", "action cannot be empty"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TextOf(ValidateHotkeyActionString(c.step)), c.want.empty() ? "" : Coded(c.want))
        << c.step;
  }
}

TEST(ValidatePrimaryModifierTest, AcceptedNames) {
  PrimaryModifierConfig primary;
  // Neither the spaces around the name nor its case may matter.
  primary.SetAll(" option ");
  EXPECT_FALSE(ValidatePrimaryModifier(primary));
  // All three systems now hold the bad value, and the error names darwin because it is checked
  // first.
  primary.SetAll("Hyper");
  EXPECT_EQ(TextOf(ValidatePrimaryModifier(primary)),
            Coded("general.primary_modifier.darwin must be one of Cmd, Command, Super, Meta, Ctrl, "
                  "Control, Alt, "
                  "Option, got \"Hyper\""));
  // Restores good values everywhere before windows alone is spoiled, so the check has to get past
  // darwin and linux to find it.
  primary.SetAll("Ctrl");
  primary.windows = " ";
  EXPECT_EQ(TextOf(ValidatePrimaryModifier(primary)),
            Coded("general.primary_modifier.windows must be one of Cmd, Command, Super, Meta, "
                  "Ctrl, Control, Alt, "
                  "Option, got \" \""));
}

// The disable marker works when it is the sole step; after "idle" it is read as a command and
// refused at index 1. The key is checked before the steps, and an inner error keeps its code
// inside the outer text.
TEST(ValidateHotkeyTableTest, KeysThenSteps) {
  const struct {
    std::string name;
    HotkeyMap table;
    std::string want;
  } cases[] = {
      {"valid", {{"a", {"idle"}}, {"Escape", {"__disabled__"}}}, ""},
      {"bad key", {{"esc", {"idle"}}}, "hints.hotkeys.esc has invalid key format: esc"},
      {"no steps", {{"a", {}}}, "hints.hotkeys.a cannot be empty"},
      {"blank step", {{"a", {"idle", "  "}}}, "hints.hotkeys.a[1] cannot be empty"},
      {"marker among steps is a step",
       {{"a", {"idle", "__disabled__"}}},
       "hints.hotkeys.a[1]: [INVALID_CONFIG] unknown command: __disabled__"},
      {"inner error keeps its code",
       {{"a", {"bogus step"}}},
       "hints.hotkeys.a[0]: [INVALID_CONFIG] unknown command: bogus step"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TextOf(ValidateHotkeyTable("hints.hotkeys", c.table)),
              c.want.empty() ? "" : Coded(c.want))
        << c.name;
  }
}

// Modifier order and letter case must not hide a clash: "G" shadows "gg" just as "g" does, and the
// error quotes the keys as they were written.
TEST(CheckHotkeyConflictsTest, DuplicatesAndPrefixes) {
  PrimaryModifierConfig primary;
  // Cmd is fixed as the primary modifier so that "Primary+K" and "Cmd+K" become the same key.
  primary.SetAll("Cmd");
  const struct {
    std::string name;
    HotkeyMap table;
    std::string want;
  } cases[] = {
      {"g shadows gg",
       {{"g", {"idle"}}, {"gg", {"idle"}}},
       "t has a prefix conflict: single-key binding \"g\" shadows sequence \"gg\"; the single key "
       "is always "
       "matched first at runtime, so the sequence can never fire"},
      {"G shadows gg",
       {{"G", {"idle"}}, {"gg", {"idle"}}},
       "t has a prefix conflict: single-key binding \"G\" shadows sequence \"gg\"; the single key "
       "is always "
       "matched first at runtime, so the sequence can never fire"},
      {"named key is no sequence", {{"g", {"idle"}}, {"Up", {"idle"}}}, ""},
      {"modifier order",
       {{"Cmd+Shift+A", {"idle"}}, {"Shift+Cmd+A", {"idle"}}},
       "t has duplicate bindings (\"Cmd+Shift+A\" and \"Shift+Cmd+A\")"},
      {"primary is cmd",
       {{"Cmd+K", {"idle"}}, {"Primary+K", {"idle"}}},
       "t has duplicate bindings (\"Cmd+K\" and \"Primary+K\")"},
      {"distinct", {{"a", {"idle"}}, {"b", {"idle"}}, {"cd", {"idle"}}}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TextOf(CheckHotkeyConflicts("t", c.table, primary)),
              c.want.empty() ? "" : Coded(c.want))
        << c.name;
  }
}

// ValidateHotkeys already takes just a Config, so it is handed to RunCases without a wrapper.
// Errors carry the path of the table, such as modes.resize.hotkeys for a custom mode.
TEST(ValidateHotkeysTest, TablesAndMergedConflicts) {
  testing::RunCases(
      ValidateHotkeys,
      {
          {"defaults", [](Config&) {}, ""},
          {"mode table form", [](Config& c) { c.grid.hotkeys["Cmd+"] = {"idle"}; },
           "grid.hotkeys.Cmd+ has empty key in combo"},
          {"custom mode table", [](Config& c) { c.modes["resize"].hotkeys["x"] = {"nope"}; },
           "modes.resize.hotkeys.x[0]: [INVALID_CONFIG] unknown command: nope"},
          {"mode table conflict",
           [](Config& c) {
             // Replacing the whole table keeps the default bindings out of the result.
             c.scroll.hotkeys = {{"g", {"idle"}}, {"gg", {"idle"}}};
           },
           "scroll.hotkeys has a prefix conflict: single-key binding \"g\" shadows sequence "
           "\"gg\"; the single key is "
           "always matched first at runtime, so the sequence can never fire"},
          {"hints entry adds a shadowing key",
           [](Config& c) {
             // The sequence sits in the hints table and the single key in the app entry, so this
             // clash exists just in the merged table.
             c.hints.hotkeys["gg"] = {"idle"};
             AppConfig entry;
             entry.bundle_id = "com.example.App";
             entry.hotkeys = {{"g", {"idle"}}};
             c.hints.app_configs.push_back(entry);
           },
           "hints.hotkeys merged with hints.app_configs[0] (com.example.App) has a prefix "
           "conflict: single-key binding "
           "\"g\" shadows sequence \"gg\"; the single key is always matched first at runtime, so "
           "the sequence can never "
           "fire"},
          {"custom mode entry",
           [](Config& c) {
             AppConfig entry;
             entry.bundle_id = "com.example.App";
             // Both keys sit in the entry, whose own table is not checked separately, so it takes
             // the merged check to find the clash.
             entry.hotkeys = {{"x", {"idle"}}, {"xy", {"idle"}}};
             c.modes["resize"].app_configs.push_back(entry);
           },
           "modes.resize.hotkeys merged with modes.resize.app_configs[0] (com.example.App) has a "
           "prefix conflict: "
           "single-key binding \"x\" shadows sequence \"xy\"; the single key is always matched "
           "first at runtime, so "
           "the sequence can never fire"},
          {"top-level entry merges into the global table",
           [](Config& c) {
             AppConfig entry;
             entry.bundle_id = "com.example.App";
             entry.hotkeys = {{"Cmd+Shift+Space", {"grid"}}};
             c.app_configs.push_back(entry);
             // Where the primary modifier is Cmd, both spellings are the same chord, so the merge
             // has to keep just one of them for this row to pass without a duplicate error.
             c.hotkeys.bindings["Primary+Shift+Space"] = {"hints"};
           },
           ""},
          {"top-level entry duplicate",
           [](Config& c) {
             AppConfig entry;
             entry.bundle_id = "com.example.App";
             // A single key and a sequence that starts with it in one entry give a prefix conflict
             // in the merged global table.
             entry.hotkeys = {{"q", {"idle"}}, {"qq", {"idle"}}};
             c.app_configs.push_back(entry);
           },
           "hotkeys merged with app_configs[0] (com.example.App) has a prefix conflict: single-key "
           "binding \"q\" "
           "shadows sequence \"qq\"; the single key is always matched first at runtime, so the "
           "sequence can never "
           "fire"},
      });
}

}  // namespace
}  // namespace mivo::config
