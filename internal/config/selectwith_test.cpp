/*
 * Checks select-with handling in three stages: reducing a key to its modifier set, overlaying
 * application entries on the global table, and refusing bad settings. The validation tests are
 * tables of cases, each pairing an edit to the configuration with the exact error expected, or an
 * empty string when the settings are accepted. Most of them go through ValidateBare, so that the
 * default hints hotkeys do not cause a clash before the rule under test is reached.
 */
#include "internal/config/selectwith.hpp"

#include <gtest/gtest.h>

#include "internal/config/validate_testing.hpp"

namespace mivo::config {
namespace {

using testing::RunCases;

// Hotkeys default to none, so a case can set up a select-with table alone; passing an empty table
// with hotkeys tests the opposite side of a clash.
AppConfig Entry(std::string bundle_id, StepMap select_with, HotkeyMap hotkeys = {}) {
  AppConfig entry;
  entry.bundle_id = std::move(bundle_id);
  entry.select_with = std::move(select_with);
  entry.hotkeys = std::move(hotkeys);
  return entry;
}

TEST(SelectWithModifiersTest, CanonicalSets) {
  PrimaryModifierConfig primary;
  // Fixing the primary modifier to Cmd keeps the expected sets the same on each platform. It also
  // makes "primary+cmd" name one modifier twice, which yields no set.
  primary.SetAll("Cmd");
  const struct {
    std::string key;
    std::optional<std::string> want;
  } cases[] = {
      {"shift", "shift"}, {"Shift+Cmd", "cmd+shift"},    {"option+control", "alt+ctrl"},
      {"primary", "cmd"}, {"primary+cmd", std::nullopt}, {"shift+x", std::nullopt},
      {"", std::nullopt}, {"shift+shift", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(SelectWithModifiers(primary, c.key), c.want) << c.key;
}

TEST(ResolveSelectWithTest, ApplicationEntriesAddReplaceAndRemove) {
  Config cfg = DefaultConfig();
  cfg.hints.select_with = {{"shift", {"action right_click"}}, {"Cmd", {"action middle_click"}}};
  // The first entry removes "shift" and adds "alt". The second replaces "shift" using another
  // spelling, which shows that entries are matched by canonical set.
  cfg.hints.app_configs = {
      Entry("com.example.A", {{"shift", {"__disabled__"}}, {"alt", {"action left_click"}}}),
      Entry("com.example.B", {{"SHIFT", {"idle"}}}),
  };

  const SelectWith global = ResolveSelectWith(cfg, "");
  EXPECT_EQ(global.ModifierSets(), (std::vector<std::string>{"cmd", "shift"}));
  ASSERT_NE(global.Lookup("shift"), nullptr);
  EXPECT_EQ(global.Lookup("shift")->key, "shift");

  // The id differs from the entry's in case and has spaces around it, yet it matches. "shift" is
  // erased, "alt" is added and "cmd" is inherited from the global table.
  const SelectWith a = ResolveSelectWith(cfg, " COM.example.a ");
  EXPECT_EQ(a.ModifierSets(), (std::vector<std::string>{"alt", "cmd"}));
  EXPECT_EQ(a.Lookup("shift"), nullptr);

  const SelectWith b = ResolveSelectWith(cfg, "com.example.B");
  ASSERT_NE(b.Lookup("shift"), nullptr);
  // The replacing entry brings its own spelling, so the key is "SHIFT" although the set is still
  // looked up as "shift".
  EXPECT_EQ(b.Lookup("shift")->key, "SHIFT");
  EXPECT_EQ(b.Lookup("shift")->steps, std::vector<std::string>{"idle"});

  // An application without an entry gets the global table unchanged, here its two sets.
  EXPECT_EQ(ResolveSelectWith(cfg, "com.other").Len(), 2u);
  // The application entries are still present but do not apply to an empty id, so the table is
  // empty and Lookup returns nullptr.
  cfg.hints.select_with.clear();
  EXPECT_EQ(ResolveSelectWith(cfg, "").Len(), 0u);
  EXPECT_EQ(ResolveSelectWith(cfg, "").Lookup("cmd"), nullptr);
}

// The default hints table binds Shift+L and friends, which would shadow a
// "shift" entry; these tests start from a table that binds nothing else.
derrors::MaybeError ValidateBare(const Config& cfg) {
  // Works on a copy, after the case has made its edit. A case that bound one of these five keys
  // itself would lose it, so the clash tests below use Shift+A and Shift+Z.
  Config bare = cfg;
  bare.hints.hotkeys.erase("Shift+L");
  bare.hints.hotkeys.erase("Shift+R");
  bare.hints.hotkeys.erase("Shift+M");
  bare.hints.hotkeys.erase("Shift+I");
  bare.hints.hotkeys.erase("Shift+U");
  return ValidateSelectWith(bare);
}

// Runs against the default hotkeys. The search stops at the first clash in hint_characters order,
// so the message names just "l" although other Shift chords are bound as well.
TEST(ValidateSelectWithTest, DefaultHintsTableShadowsShift) {
  RunCases(
      ValidateSelectWith,
      {
          {"shift",
           [](Config& c) {
             c.hints.select_with = {{"shift", {"idle"}}};
           },
           "select_with \"shift\": \"Shift+L\" is bound in hints.hotkeys, so a label ending in "
           "\"l\" could never be "
           "selected with shift. Rebind \"Shift+L\" or remove \"l\" from hints.hint_characters"},
          {"ctrl is free",
           [](Config& c) {
             c.hints.select_with = {{"ctrl", {"idle"}}};
           },
           ""},
      });
}

TEST(ValidateSelectWithTest, Rules) {
  RunCases(
      ValidateBare,
      {
          {"empty", [](Config&) {}, ""},
          {"bad key",
           [](Config& c) {
             c.hints.select_with = {{"shift+x", {"idle"}}};
           },
           "hints.select_with.shift+x: key must be one or more of cmd, ctrl, alt, shift and "
           "primary, joined with +, "
           "each named once"},
          {"same set, byte order",
           [](Config& c) {
             // Table keys are visited in byte order, where "S" sorts before "c". "Shift+Cmd" is
             // therefore recorded first and "cmd+shift" is reported as the duplicate.
             c.hints.select_with = {{"Shift+Cmd", {"idle"}}, {"cmd+shift", {"idle"}}};
           },
           "hints.select_with.cmd+shift: names the same modifiers as hints.select_with.Shift+Cmd"},
          {"primary is cmd",
           [](Config& c) {
             // Both keys reduce to "cmd"; "primary" sorts later, so it is the one refused.
             c.hints.select_with = {{"cmd", {"idle"}}, {"primary", {"idle"}}};
           },
           "hints.select_with.primary: names the same modifiers as hints.select_with.cmd"},
          {"no steps",
           [](Config& c) {
             c.hints.select_with = {{"shift", {}}};
           },
           "hints.select_with.shift cannot be empty"},
          {"marker in global table",
           [](Config& c) {
             c.hints.select_with = {{"shift", {"__disabled__"}}};
           },
           "hints.select_with.shift: \"__disabled__\" only removes a global entry inside "
           "[[hints.app_configs]]"},
          {"marker in entry",
           [](Config& c) {
             // The marker refused in the global table above is accepted here, where it removes the
             // global "shift" entry.
             c.hints.select_with = {{"shift", {"idle"}}};
             c.hints.app_configs = {Entry("x", {{"shift", {"__disabled__"}}})};
           },
           ""},
          {"marker among steps",
           [](Config& c) {
             // The marker counts as one only when it stands alone. Beside another step it is
             // checked as a command and fails at index 1.
             c.hints.app_configs = {Entry("x", {{"alt", {"idle", "__disabled__"}}})};
           },
           "hints.app_configs[0].select_with.alt[1]: [INVALID_CONFIG] unknown command: "
           "__disabled__"},
          {"blank step",
           [](Config& c) {
             // Steps are trimmed before the check, so three spaces count as an empty step.
             c.hints.select_with = {{"shift", {"   "}}};
           },
           "hints.select_with.shift[0] cannot be empty"},
          {"unknown command",
           [](Config& c) {
             c.hints.select_with = {{"shift", {"frobnicate"}}};
           },
           "hints.select_with.shift[0]: [INVALID_CONFIG] unknown command: frobnicate"},
      });
}

TEST(ValidateSelectWithTest, RefusesChordsShadowedByHotkeys) {
  // The three clashing cases all meet on Shift+A, so their messages differ only in the table and
  // application they name.
  const std::string tail =
      ", so a label ending in \"a\" could never be selected with shift. Rebind \"Shift+A\" or "
      "remove \"a\" from "
      "hints.hint_characters";
  RunCases(ValidateBare,
           {
               {"hints table",
                [](Config& c) {
                  c.hints.select_with = {{"shift", {"idle"}}};
                  c.hints.hotkeys["Shift+A"] = {"idle"};
                },
                "select_with \"shift\": \"Shift+A\" is bound in hints.hotkeys" + tail},
               {"application hotkeys",
                [](Config& c) {
                  // The empty context passes, since the hotkey exists only for com.x. The clash
                  // appears when that id is checked and the message names it.
                  c.hints.select_with = {{"shift", {"idle"}}};
                  c.hints.app_configs = {Entry("com.x", {}, {{"Shift+A", {"idle"}}})};
                },
                "select_with \"shift\": \"Shift+A\" is bound in hints.hotkeys with com.x focused" +
                    tail},
               {"global table through a top-level entry",
                [](Config& c) {
                  // com.y appears only in the top-level list, so this case fails if validation
                  // takes its ids from the hints entries alone.
                  c.hints.select_with = {{"shift", {"idle"}}};
                  c.app_configs = {Entry("com.y", {}, {{"Shift+A", {"idle"}}})};
                },
                "select_with \"shift\": \"Shift+A\" is bound in hotkeys with com.y focused" + tail},
               {"character outside the alphabet",
                [](Config& c) {
                  // "z" is not among the hint characters, so no label can end in it and the chord
                  // Shift+Z is never formed.
                  c.hints.select_with = {{"shift", {"idle"}}};
                  c.hints.hotkeys["Shift+Z"] = {"idle"};
                },
                ""},
           });
}

}  // namespace
}  // namespace mivo::config
