/*
 * Exercises the checks that read the step texts of a configuration: the walk over bindings, the
 * search for a bound mode, and the validation of macros, hooks and mode commands. The tests either
 * edit a small configuration by hand or give RunCases a table of edits, and then compare whole
 * messages, so wording, path and index are all pinned. Errors come back as the return value, while
 * warnings gather in a Warnings object that may be null. Two helpers build quoted, nested "run"
 * steps to probe how deep the macro check looks.
 */
#include <gtest/gtest.h>

#include "internal/config/validate.hpp"
#include "internal/config/validate_testing.hpp"

namespace mivo::config {
namespace {

using testing::RunCases;
using testing::TextOf;

// A configuration with a single global binding, so that paths are easy to
// predict.
Config Small() {
  Config cfg = DefaultConfig();
  // Replaces the global table alone. The hotkey tables of the modes keep their defaults, so a test
  // that lists paths has to clear them itself.
  cfg.hotkeys.bindings = {{"F1", {"hints"}}};
  return cfg;
}

TEST(EachBindingActionTest, VisitsEveryTableInOrder) {
  Config cfg = Small();
  // Two steps, yet the path is expected once: the blank step is not handed to the visitor.
  cfg.hints.hotkeys = {{"a", {"idle", " "}}};
  cfg.grid.hotkeys.clear();
  cfg.recursive_grid.hotkeys.clear();
  cfg.bisect.hotkeys.clear();
  cfg.scroll.hotkeys.clear();
  cfg.monitor_select.hotkeys.clear();
  // Inserted before "aa" but expected after it, so modes are visited by name and not by insertion.
  cfg.modes["zz"].hotkeys = {{"z", {"idle"}}};
  cfg.modes["aa"].hotkeys = {{"a", {"idle"}}};
  AppConfig top;
  top.bundle_id = "t";
  top.hotkeys = {{"k", {"grid"}}};
  cfg.app_configs = {top};
  AppConfig hint;
  hint.bundle_id = "h";
  hint.hotkeys = {{"b", {"idle"}}};
  hint.select_with = {{"alt", {"idle"}}};
  cfg.hints.app_configs = {hint};
  cfg.hints.select_with = {{"shift", {"idle"}}};
  cfg.hints.on_mission_control_activated = {"idle"};
  // Set before on_mode_enter but expected after it: the order of hooks belongs to the walk, not to
  // the caller.
  cfg.hooks.on_quit = {"exec bye"};
  cfg.hooks.on_mode_enter = {"idle"};
  cfg.macros = {{"m", {"idle"}}};

  std::vector<std::string> paths;
  // The visitor returns an empty error for each step, so the walk runs through to the macros and
  // itself reports no error.
  EXPECT_FALSE(EachBindingAction(cfg, [&](std::string_view path, std::string_view) {
    paths.emplace_back(path);
    return derrors::MaybeError();
  }));
  EXPECT_EQ(paths,
            (std::vector<std::string>{
                "hotkeys.F1", "app_configs[0].hotkeys.k", "hints.hotkeys.a", "modes.aa.hotkeys.a",
                "modes.zz.hotkeys.z", "hints.app_configs[0].hotkeys.b", "hints.select_with.shift",
                "hints.app_configs[0].select_with.alt", "hints.on_mission_control_activated",
                "hooks.on_mode_enter", "hooks.on_quit", "macros.m"}));
}

TEST(BindsModeTest, FirstWordExactly) {
  Config cfg = Small();
  // Removes the default vim bindings, so that the first expectation starts with nothing that names
  // the mode.
  cfg.vim.hotkeys.clear();
  EXPECT_FALSE(BindsMode(cfg, "vim"));
  AppConfig entry;
  entry.bundle_id = "com.a";
  // Leading blanks and trailing flags do not matter: the first word is still "vim". The entry sits
  // in a per-application table, which shows that those are searched too.
  entry.hotkeys = {{"v", {"  vim --action x"}}};
  cfg.grid.app_configs = {entry};
  EXPECT_TRUE(BindsMode(cfg, "vim"));
  // Shares the prefix "vim" but is a different word, so a plain prefix comparison would fail here.
  cfg.grid.app_configs[0].hotkeys = {{"v", {"vimx"}}};
  EXPECT_FALSE(BindsMode(cfg, "vim"));
  EXPECT_TRUE(BindsMode(cfg, "hints"));
}

TEST(ValidateMacrosTest, DefinitionsCallsAndNesting) {
  RunCases(
      ValidateMacros,
      {
          {"defaults", [](Config&) {}, ""},
          {"name", [](Config& c) { c.macros["1x"] = {"idle"}; },
           "macros.1x is not a valid macro name: use letters, digits, '_' and '-', starting with a "
           "letter"},
          {"name with space", [](Config& c) { c.macros["a b"] = {"idle"}; },
           "macros.a b is not a valid macro name: use letters, digits, '_' and '-', starting with "
           "a letter"},
          {"no steps", [](Config& c) { c.macros["m"] = {}; },
           "macros.m must have at least one step"},
          {"blank step",
           [](Config& c) {
             // The index in the message counts from zero, so the blank second step is reported as
             // m[1].
             c.macros["m"] = {"idle", " "};
           },
           "macros.m[1] must not be empty"},
          {"bad step wraps", [](Config& c) { c.macros["m"] = {"bogus"}; },
           "macros.m[0]: [INVALID_CONFIG] unknown command: bogus"},
          {"call with arity",
           [](Config& c) {
             // The placeholders $1 and $2 make this a macro of two arguments. The call below
             // passes 100 and 70 and is accepted, although the second step uses neither.
             c.macros["window_click"] = {"action move_mouse --x $1 --y $2", "action left_click"};
             c.hotkeys.bindings["F2"] = {"macro window_click 100 70"};
           },
           ""},
          {"too few",
           [](Config& c) {
             c.macros["window_click"] = {"action move_mouse --x $1 --y $2"};
             // One argument for a macro that takes two is refused. The message names the binding
             // without a step index, even though the faulty call is its second step.
             c.hints.hotkeys["F2"] = {"idle", "macro window_click 100"};
           },
           "hints.hotkeys.F2: macro \"window_click\" takes 2 argument(s), got 1"},
          {"no name", [](Config& c) { c.hotkeys.bindings["F2"] = {"macro"}; },
           "hotkeys.F2: macro requires a name (e.g. \"macro window_click 100 70\")"},
          {"undeclared", [](Config& c) { c.hotkeys.bindings["F2"] = {"macro nope"}; },
           "hotkeys.F2: no macro named \"nope\""},
          {"nested run", [](Config& c) { c.hotkeys.bindings["F2"] = {"run idle 'bogus thing'"}; },
           "hotkeys.F2: [INVALID_CONFIG] unknown command: bogus thing"},
          {"on-exit macro",
           [](Config& c) { c.hotkeys.bindings["F2"] = {"hints --on-exit 'macro nope'"}; },
           "hotkeys.F2: no macro named \"nope\""},
          {"on-exit empty", [](Config& c) { c.hotkeys.bindings["F2"] = {"hints --on-exit="}; },
           "hotkeys.F2: [INVALID_CONFIG] action cannot be empty"},
          {"nested undeclared mode",
           [](Config& c) { c.hotkeys.bindings["F2"] = {"run 'mode resize'"}; },
           "hotkeys.F2: mode \"resize\" is not declared; declare it as [modes.resize]"},
      });
}

// Quotes a text so that step splitting reads it back as one word.
std::string QuoteWord(const std::string& text) {
  std::string out = "'";
  // A single quote cannot stand inside single quotes, so it closes the word, adds the quote in
  // double quotes and opens the word again: it's becomes 'it'"'"'s'.
  for (char c : text) out += c == '\'' ? std::string("'\"'\"'") : std::string(1, c);
  return out + "'";
}

// "run" steps nested so that `inner` stands at the given depth.
std::string NestedRun(const std::string& inner, int depth) {
  std::string step = inner;
  // Each round quotes the whole step built so far, so earlier quotes are escaped again. Depth 0
  // returns inner unchanged; depth 1 turns x into run 'x'.
  for (int d = 0; d < depth; ++d) step = "run " + QuoteWord(step);
  return step;
}

TEST(ValidateMacrosTest, NestingIsExaminedToDepthFour) {
  Config cfg = Small();
  cfg.hotkeys.bindings["F2"] = {NestedRun("bogus thing", 4)};
  EXPECT_EQ(TextOf(ValidateMacros(cfg)),
            testing::Coded("hotkeys.F2: [INVALID_CONFIG] unknown command: bogus thing"));
  // One level deeper, the same bad command is no longer examined and the configuration is
  // accepted. Changing the depth limit means changing both halves of this test.
  cfg.hotkeys.bindings["F2"] = {NestedRun("bogus thing", 5)};
  EXPECT_FALSE(ValidateMacros(cfg));
  // --on-exit values nest the same way and share the depth count.
  cfg.hotkeys.bindings["F2"] = {"hints --on-exit=" + QuoteWord(NestedRun("macro nope", 3))};
  // The --on-exit value counts as one level and the three runs add three, so the macro call stands
  // at depth four and is still found.
  EXPECT_EQ(TextOf(ValidateMacros(cfg)), testing::Coded("hotkeys.F2: no macro named \"nope\""));
  // One level for --on-exit plus four runs makes five, which is past the limit.
  cfg.hotkeys.bindings["F2"] = {"hints --on-exit=" + QuoteWord(NestedRun("macro nope", 4))};
  EXPECT_FALSE(ValidateMacros(cfg));
}

TEST(ValidateHooksTest, StepsAndWarnings) {
  // Passes null for the warnings: errors must be reported even when the caller collects no
  // warnings.
  RunCases([](const Config& c) { return ValidateHooks(c, nullptr); },
           {
               {"bad step",
                [](Config& c) {
                  c.hooks.on_select = {"exec ok", "nope"};
                },
                "hooks.on_select[1]: [INVALID_CONFIG] unknown command: nope"},
               {"blank step", [](Config& c) { c.hooks.on_ready = {""}; },
                "hooks.on_ready[0] cannot be empty"},
           });
  Config cfg = Small();
  // The second step is not an exec step, so it draws a warning instead of an error. That warning
  // counts steps from one ("step 2"), unlike the zero-based index in the error messages above.
  cfg.hooks.on_quit = {"exec say bye", "hints"};
  // Warns because hints.detect_mission_control is false. The test does not set that field, so it
  // relies on the default.
  cfg.hooks.on_mission_control_activated = {"idle"};
  cfg.sticky_modifiers.enabled = false;
  cfg.hooks.on_sticky_modifiers = {"idle"};
  cfg.hints.on_mission_control_deactivated = {"idle"};
  Warnings warnings;
  EXPECT_FALSE(ValidateHooks(cfg, &warnings));
  // Messages() sorts, so this list is alphabetical and says nothing about the order in which the
  // checks ran.
  EXPECT_EQ(
      warnings.Messages(),
      (std::vector<std::string>{
          "hints.on_mission_control_deactivated is deprecated and is removed in v2. Move it to "
          "hooks.on_mission_control_deactivated",
          "hooks.on_mission_control_activated/deactivated never run while "
          "hints.detect_mission_control is "
          "false",
          "hooks.on_quit step 2 never runs: only exec steps run on quit",
          "hooks.on_sticky_modifiers never runs while sticky_modifiers.enabled is false",
      }));
  // sticky_modifiers.enabled stays false: with no steps in the hook there is nothing to warn
  // about.
  cfg.hooks.on_sticky_modifiers.clear();
  cfg.hooks.on_mission_control_activated.clear();
  cfg.hints.on_mission_control_deactivated.clear();
  // The blank before the second exec does not stop it from counting as an exec step.
  cfg.hooks.on_quit = {"exec x", " exec y"};
  Warnings none;
  EXPECT_FALSE(ValidateHooks(cfg, &none));
  EXPECT_EQ(none.Messages(), std::vector<std::string>{});
}

TEST(ParseModeCommandTest, Recognition) {
  EXPECT_TRUE(ParseModeCommand(" hints --action left_click "));
  // Quotes group the two words into a single argument and are themselves removed.
  EXPECT_EQ(ParseModeCommand("grid 'a b'")->args, std::vector<std::string>{"a b"});
  // Mode names are matched with their case, and in the next line a mode name further on in the
  // step does not count.
  EXPECT_FALSE(ParseModeCommand("Hints --action x"));
  EXPECT_FALSE(ParseModeCommand("exec echo hints"));
  // A step with a placeholder is not recognised as a mode command, since its final text depends on
  // the macro's arguments. $0 is no placeholder, so the next step is recognised.
  EXPECT_FALSE(ParseModeCommand("grid --action $1"));
  EXPECT_TRUE(ParseModeCommand("grid --action $0"));
  // "$$" counts as a placeholder, while a lone "$" at the end does not.
  EXPECT_TRUE(HasPlaceholder("a $$ b"));
  EXPECT_FALSE(HasPlaceholder("price $"));
}

TEST(ValidateModeCommandsTest, RefusalsErrorsAndProblemsWarn) {
  RunCases([](const Config& c) { return ValidateModeCommands(c, nullptr); },
           {
               {"defaults", [](Config&) {}, ""},
               {"accepted",
                [](Config& c) { c.hotkeys.bindings["F2"] = {"hints --action left_click"}; }, ""},
               {"placeholder skipped", [](Config& c) { c.macros["m"] = {"grid --bogus $1"}; }, ""},
               {"undeclared mode", [](Config& c) { c.hints.hotkeys["F2"] = {"mode resize"}; },
                "hints.hotkeys.F2: mode \"resize\" is not declared; declare it as [modes.resize]"},
               {"declared mode",
                [](Config& c) {
                  c.hints.hotkeys["F2"] = {"mode resize"};
                  // Indexing inserts an empty table, and that alone declares the mode.
                  c.modes["resize"];
                },
                ""},
           });
  Config bogus = Small();
  bogus.hooks.on_ready = {"hints --bogus"};
  const derrors::MaybeError err = ValidateModeCommands(bogus, nullptr);
  // The grammar's refusal is shown without its own code.
  EXPECT_EQ(TextOf(err), testing::Coded("hooks.on_ready: unknown flag: --bogus"));

  Config warn = Small();
  // Unlike --bogus, this flag is known to the grammar but does not fit the hints mode, so
  // validation succeeds and leaves a warning.
  warn.hotkeys.bindings["F2"] = {"hints --no-subgrid"};
  Warnings warnings;
  EXPECT_FALSE(ValidateModeCommands(warn, &warnings));
  EXPECT_EQ(warnings.Messages(),
            std::vector<std::string>{"hotkeys.F2: hints does not accept --no-subgrid"});
}

}  // namespace
}  // namespace mivo::config
