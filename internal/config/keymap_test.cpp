/*
 * Checks the lookup rules of keymaps, the choice of the primary modifier and the merging of hotkey
 * tables. Most tests build a small table, pass it through NewKeymap with a chosen darwin modifier
 * and query it with keys normalised the same way. The publishing test works on process-wide state,
 * so each of its cases sets the modifier before reading it back. The last large test runs the
 * indexed table beside a plain map changed through FindNormalizedMapKey and compares the two after
 * each step.
 */
#include "internal/config/keymap.hpp"

#include <gtest/gtest.h>

#include "internal/config/config.hpp"
#include "internal/domain/action/action.hpp"

namespace mivo::config {
namespace {

// Starts from the default settings and replaces darwin alone, the one platform that NormalizeKey
// and UsePrimaryModifier consult.
PrimaryModifierConfig Primary(std::string darwin) {
  PrimaryModifierConfig pm = GeneralConfig{}.primary_modifier;
  pm.darwin = std::move(darwin);
  return pm;
}

TEST(KeymapTest, SequencesAndNamedKeys) {
  const PrimaryModifierConfig pm = Primary("Cmd");
  const Keymap keymap = NewKeymap({{"gg", {"action go_top"}}, {"Up", {"action scroll_up"}},
                                   {"F5", {"idle"}}, {"Enter", {"idle"}}, {"esc", {"idle"}}},
                                  pm);
  // None of the five written keys normalise alike, so none is dropped as a duplicate.
  EXPECT_EQ(keymap.Len(), 5u);
  ASSERT_NE(keymap.Lookup("gg"), nullptr);
  ASSERT_NE(keymap.LookupSequence("gg"), nullptr);
  EXPECT_EQ(keymap.Lookup("gg")->steps, std::vector<std::string>{"action go_top"});
  EXPECT_TRUE(keymap.IsSequenceStart("g"));
  EXPECT_FALSE(keymap.IsSequenceStart("gg"));

  const std::string up = NormalizeKey(pm, "Up");
  ASSERT_NE(keymap.Lookup(up), nullptr);
  EXPECT_TRUE(keymap.Lookup(up)->named);
  // The same key is found by Lookup and refused by LookupSequence, because its binding is named.
  EXPECT_EQ(keymap.LookupSequence(up), nullptr);
  EXPECT_FALSE(keymap.IsSequenceStart("u"));
  EXPECT_TRUE(keymap.Lookup(NormalizeKey(pm, "F5"))->named);
  EXPECT_TRUE(keymap.Lookup(NormalizeKey(pm, "Enter"))->named);
  // esc is no named key, though it normalises as Escape does.
  const Binding* esc = keymap.Lookup(NormalizeKey(pm, "Escape"));
  ASSERT_NE(esc, nullptr);
  EXPECT_FALSE(esc->named);
  EXPECT_EQ(esc->key, "esc");
}

TEST(KeymapTest, FirstWrittenKeyInByteOrderWins) {
  // 'G' is 0x47 and 'g' is 0x67, so "Gg" is visited first and its steps "a" are kept, although
  // "gg" stands first in the initialiser.
  const Keymap keymap = NewKeymap({{"gg", {"b"}}, {"Gg", {"a"}}}, Primary(""));
  EXPECT_EQ(keymap.Len(), 1u);
  EXPECT_EQ(keymap.Keys(), std::vector<std::string>{"Gg"});
  EXPECT_EQ(keymap.Lookup("gg")->steps, std::vector<std::string>{"a"});
}

TEST(KeymapTest, ListsSortedByWrittenKey) {
  const Keymap keymap = NewKeymap({{"b", {"2"}}, {"a", {"1"}}, {"Shift+A", {"3"}}}, Primary("Cmd"));
  // Upper case sorts before lower case in byte order: 'S' is 0x53 and 'a' is 0x61.
  EXPECT_EQ(keymap.Keys(), (std::vector<std::string>{"Shift+A", "a", "b"}));
  const std::vector<Binding> bindings = keymap.Bindings();
  ASSERT_EQ(bindings.size(), 3u);
  EXPECT_EQ(bindings[0].key, "Shift+A");
  EXPECT_EQ(bindings[2].steps, std::vector<std::string>{"2"});

  const Keymap empty;
  EXPECT_EQ(empty.Len(), 0u);
  EXPECT_TRUE(empty.Keys().empty());
  EXPECT_TRUE(empty.Bindings().empty());
  EXPECT_EQ(empty.Lookup("a"), nullptr);
  EXPECT_FALSE(empty.IsSequenceStart("a"));
  EXPECT_EQ(NewKeymap({}, Primary("Cmd")).Len(), 0u);
}

TEST(KeymapTest, ModifierChords) {
  const PrimaryModifierConfig pm = Primary("Cmd");
  const Keymap keymap = NewKeymap({{"Cmd+Shift+H", {"x"}}, {"Shift+J", {"y"}}, {"gg", {"z"}}}, pm);
  const Keymap chords = keymap.ModifierChords();
  // Shift alone does not qualify a chord, so "Shift+J" is left out along with "gg".
  EXPECT_EQ(chords.Keys(), std::vector<std::string>{"Cmd+Shift+H"});
  EXPECT_FALSE(chords.IsSequenceStart("g"));
  EXPECT_EQ(NewKeymap({{"a", {"x"}}, {"gg", {"y"}}}, pm).ModifierChords().Len(), 0u);
}

TEST(KeymapTest, PrimaryResolvesToConfiguredModifier) {
  const Keymap keymap = NewKeymap({{"Primary+Shift+Space", {"hints"}}}, Primary("Alt"));
  // "Primary" was resolved to alt when the keymap was built. The key looked up spells out Alt, so
  // the different primary modifier used to normalise it has no effect.
  EXPECT_NE(keymap.Lookup(NormalizeKey(Primary("Cmd"), "Alt+Shift+Space")), nullptr);
  EXPECT_EQ(keymap.Lookup(NormalizeKey(Primary("Cmd"), "Cmd+Shift+Space")), nullptr);
  // A darwin setting of one space falls back to Cmd, which makes both sides the same chord.
  EXPECT_EQ(NormalizeKey(Primary(" "), "Primary+K"), NormalizeKey(Primary("Cmd"), "Cmd+K"));
}

TEST(PrimaryModifierTest, Publishes) {
  struct Case {
    std::string darwin;
    action::Modifiers want;
  } cases[] = {
      {"Option", action::kAlt}, {"Command", action::kCmd}, {"Meta", action::kCmd},
      {"Control", action::kCtrl}, {"", action::kCmd}, {"  ", action::kCmd},
      {"Shift", action::kCtrl}, {"banana", action::kCtrl}, {"alt", action::kAlt},
  };
  for (const Case& c : cases) {
    UsePrimaryModifier(Primary(c.darwin));
    EXPECT_EQ(action::PrimaryModifier(), c.want) << c.darwin;
  }
  Config cfg;
  // Goes through the Config overload, with the defaults of a freshly constructed configuration.
  UsePrimaryModifier(cfg);
  EXPECT_EQ(action::PrimaryModifier(), action::kCmd);
}

TEST(PrimaryModifierTest, TokenDefaultsPerPlatform) {
  PrimaryModifierConfig pm;  // all blank
  EXPECT_EQ(PrimaryToken(pm, "darwin"), "cmd");
  EXPECT_EQ(PrimaryToken(pm, "linux"), "ctrl");
  EXPECT_EQ(PrimaryToken(pm, "windows"), "ctrl");
  pm.windows = "Super";
  // Super and Cmd share one comparison form, so the token is "cmd" on windows too.
  EXPECT_EQ(PrimaryToken(pm, "windows"), "cmd");
}

TEST(FindNormalizedMapKeyTest, Table) {
  const PrimaryModifierConfig pm = Primary("Cmd");
  const HotkeyMap table{{"cmd+shift+g", {"grid"}}, {"a", {"x"}}};
  EXPECT_EQ(FindNormalizedMapKey(table, "Primary+Shift+G", pm), "cmd+shift+g");
  EXPECT_EQ(FindNormalizedMapKey(table, "Shift+Cmd+G", pm), "cmd+shift+g");
  // On a miss the key comes back as it was passed in, not in normalised form.
  EXPECT_EQ(FindNormalizedMapKey(table, "Ctrl+G", pm), "Ctrl+G");
  EXPECT_EQ(FindNormalizedMapKey({}, "Cmd+K", pm), "Cmd+K");
}

// Merging through the index gives what looking every key up with
// FindNormalizedMapKey gives, also where the table holds two spellings of
// one chord (the first in byte order is the one found).
TEST(NormalizedTableTest, AgreesWithFindNormalizedMapKey) {
  const PrimaryModifierConfig pm = Primary("Cmd");
  // With Cmd as primary, "Cmd+G" and "Primary+G" are one chord in two spellings; "Cmd+G" is the
  // first in byte order.
  const HotkeyMap base{{"Cmd+G", {"grid"}}, {"Primary+G", {"other"}}, {"a", {"x"}}, {"Shift+Cmd+K", {"k"}}};
  struct Step {
    std::string key;
    bool erase;
  };
  // In the second script the first erase removes "Cmd+G", the second removes "Primary+G" and the
  // third finds nothing. In the last, setting "Primary+G" drops "Cmd+G" and rebinds "Primary+G",
  // which the following erase of "Cmd+G" then removes.
  const std::vector<std::vector<Step>> scripts = {
      {{"primary+g", true}},
      {{"Cmd+G", true}, {"Cmd+G", true}, {"cmd+g", true}},
      {{"Cmd+Shift+K", false}, {"Primary+Shift+K", false}},
      {{"Ctrl+G", true}, {"Ctrl+G", false}, {"ctrl+g", true}},
      {{"Primary+G", false}, {"Cmd+G", true}},
  };
  for (std::size_t i = 0; i < scripts.size(); ++i) {
    HotkeyMap expected = base;
    HotkeyMap got = base;
    NormalizedTable table(got, pm);
    for (const Step& step : scripts[i]) {
      const std::string found = FindNormalizedMapKey(expected, step.key, pm);
      // On a miss found is the step's own key, which the plain map does not hold, so both sides
      // are false.
      EXPECT_EQ(table.Contains(step.key), expected.contains(found)) << i << " " << step.key;
      // Runs for both kinds of step, since Set also removes the spelling it finds before binding
      // the new one.
      const bool had = expected.erase(found) > 0;
      if (step.erase) {
        EXPECT_EQ(table.Erase(step.key), had) << i << " " << step.key;
      } else {
        expected[step.key] = {"set"};
        table.Set(step.key, {"set"});
      }
      // Compares whole tables after each step, so a wrongly removed second spelling shows up at
      // the step that caused it.
      EXPECT_EQ(got, expected) << "script " << i << " after " << step.key;
    }
  }
}

TEST(HotkeyModifierNamesTest, ExactLetterCase) {
  EXPECT_EQ(HotkeyModifierNames().size(), 20u);
  EXPECT_TRUE(IsHotkeyModifierName("Primary"));
  EXPECT_TRUE(IsHotkeyModifierName("RightOption"));
  // The comparison does not fold case: "Cmd" is in the list, "cmd" is not.
  EXPECT_FALSE(IsHotkeyModifierName("cmd"));
  EXPECT_FALSE(IsHotkeyModifierName("Win"));
}

}  // namespace
}  // namespace mivo::config
