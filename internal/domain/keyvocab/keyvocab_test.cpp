/*
 * Checks the key vocabulary mostly with tables of a spelling and its expected result. They cover
 * the comparison form, modifier words, pass-through chords, the display form, named keys and
 * sticky-modifier events. The primary modifier is process-wide state, so a test that needs another
 * one sets it through PrimaryGuard, which resets it at the end of its scope.
 */
#include "internal/domain/keyvocab/keyvocab.hpp"

#include <gtest/gtest.h>

#include "internal/domain/action/action.hpp"

namespace mivo::keyvocab {
namespace {

// Sets the primary modifier for one scope. The destructor puts back an empty value rather than the
// previous one, so guards must not be nested: the inner one would undo the outer one early.
class PrimaryGuard {
 public:
  explicit PrimaryGuard(action::Modifiers m) { action::UsePrimaryModifier(m); }
  ~PrimaryGuard() { action::UsePrimaryModifier(action::Modifiers{}); }
};

TEST(Comparison, Forms) {
  // Expected forms with "cmd" as the primary token, which is passed in, so this table does not
  // depend on the process-wide setting.
  const std::pair<std::string_view, std::string_view> cases[] = {
      // modifier order, case, synonyms, full width
      {"Shift+Cmd+A", "cmd+shift+a"},
      {"cmd+shift+a", "cmd+shift+a"},
      {"command+SHIFT+\uFF41", "cmd+shift+a"},
      {"\uFF23\uFF4D\uFF44+\uFF21", "cmd+a"},
      {"ctrl+option+leftshift+rightcmd+x", "alt+cmd+ctrl+shift+x"},
      {" Control + Meta +k", "cmd+ctrl+k"},
      // a chord's key is trimmed like its modifiers, before its alias is
      // looked up; a key of blanks only, and a lone key, stay as typed
      {"Cmd + A", "cmd+a"},
      {"Shift+Cmd+\tSpace ", "cmd+shift+space"},
      {"alt + Enter", "alt+return"},
      {"ctrl+ esc", "ctrl+escape"},
      {"cmd+\u00a0", "cmd+\u00a0"},
      {"cmd+ ", "cmd+ "},
      {" a", " a"},
      {"shift+shift+a", "shift+shift+a"},  // duplicates stay
      {"Primary+Enter", "cmd+return"},
      // control bytes and aliases
      {"\x1b", "escape"},
      {" ", "space"},
      {"\u3000", "space"},
      {"\x7f", "delete"},
      {"\x08", "delete"},
      {"\t", "tab"},
      {"\r", "return"},
      {"\n", "\n"},
      {"esc", "escape"},
      {"ESC", "escape"},
      {"cmd+Enter", "cmd+return"},
      {"Backspace", "delete"},
      {"cmd+esc", "cmd+escape"},
      {"escape", "escape"},
      {"enter+a", "enter+a"},  // aliases apply to the key part only
      // no sorting once a part is no modifier; a lone word is a key
      {"alt+fn+x", "alt+fn+x"},
      {"shift+fn+alt+x", "shift+fn+alt+x"},
      {"command", "command"},
      {"Shift", "shift"},
      {"cmd+", "cmd+"},
      {"+", "+"},
      {"", ""},
      {"A", "a"},
      {"Ä", "ä"},
      {"cmd+\xff", "cmd+\xff"},
  };
  // The key is printed on failure because all rows share one assertion; the remaining rows still
  // run.
  for (const auto& [key, want] : cases) EXPECT_EQ(NormalizeKeyWithPrimary(key, "cmd"), want) << key;
}

TEST(Comparison, PrimaryToken) {
  // "primary" is replaced before sorting, so "alt" takes part in the sort like any typed modifier.
  EXPECT_EQ(NormalizeKeyWithPrimary("primary+shift+a", "alt"), "alt+shift+a");
  EXPECT_EQ(NormalizeKeyWithPrimary("primary+shift+a", "super"), "super+shift+a");  // not canonical: not sorted
  EXPECT_EQ(PrimaryToken(), "cmd");
  EXPECT_EQ(PrimaryTokenFor(action::kAlt), "alt");
  // A combination equals neither cmd nor alt alone and falls through to "ctrl".
  EXPECT_EQ(PrimaryTokenFor(action::kCmd | action::kShift), "ctrl");
  EXPECT_EQ(NormalizeKeyForComparison("Primary+Enter"), "cmd+return");
  {
    // Each guard has a block of its own, so it is gone before the next one is made.
    PrimaryGuard guard(action::kCtrl);
    EXPECT_EQ(PrimaryToken(), "ctrl");
    EXPECT_EQ(NormalizeKeyForComparison("shift+primary+j"), "ctrl+shift+j");
  }
  {
    PrimaryGuard guard(action::kAlt);
    EXPECT_EQ(PrimaryToken(), "alt");
  }
  {
    PrimaryGuard guard(action::kShift);
    EXPECT_EQ(PrimaryToken(), "ctrl");  // anything but cmd and alt writes ctrl
  }
}

TEST(Comparison, ModifierWords) {
  EXPECT_EQ(ComparisonModifier("leftcmd", "cmd"), "cmd");
  EXPECT_EQ(ComparisonModifier(" RightOption ", "cmd"), "alt");
  EXPECT_EQ(ComparisonModifier("Primary", "ctrl"), "ctrl");
  EXPECT_EQ(ComparisonModifier(" Fn ", "cmd"), "fn");
  // The two functions differ on purpose-built words: "win" is left alone here but means cmd to
  // CanonicalModifier below, and "leftcmd" is the other way round.
  EXPECT_EQ(ComparisonModifier("win", "cmd"), "win");

  EXPECT_EQ(CanonicalModifier("leftcmd"), "");
  EXPECT_EQ(CanonicalModifier(" WIN "), "cmd");
  EXPECT_EQ(CanonicalModifier("Control"), "ctrl");
  EXPECT_EQ(CanonicalModifier("fn"), "");
}

TEST(Passthrough, Chords) {
  // "cmd" alone is false because a lone word is the key, and "fn+a" is false because fn is not one
  // of the three modifiers that count.
  const std::pair<std::string_view, bool> cases[] = {
      {"Ctrl+a", true},  {"Option+x", true}, {"cmd+shift+a", true}, {"primary+k", true},
      {"Shift+a", false}, {"a", false},      {"cmd", false},        {"fn+a", false},
      {"", false},
  };
  for (const auto& [key, want] : cases) EXPECT_EQ(HasPassthroughModifier(key), want) << key;
}

TEST(Display, CanonicalHotkey) {
  // Modifiers stay in typed order, as in "Shift+Cmd+PageUp", and a letter keeps its case, so
  // "ctrl+q" and "ctrl+Q" are shown differently.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"cmd+shift+space", "Cmd+Shift+Space"},
      {"primary+k", "Cmd+k"},
      {"option+f12", "Alt+F12"},
      {"ctrl+q", "Ctrl+q"},
      {"ctrl+Q", "Ctrl+Q"},
      {"shift+cmd+pageup", "Shift+Cmd+PageUp"},
      {"cmd+return", "Cmd+Return"},
      {"cmd+enter", "Cmd+Enter"},
      {"leftalt + FN + esc ", "Alt+fn+esc"},
      {"cmd+ Tab ", "Cmd+Tab"},
      {"escape", "Escape"},
      {"", ""},
  };
  for (const auto& [key, want] : cases) EXPECT_EQ(CanonicalHotkeyForPlatform(key), want) << key;
  // Made after the loop, so the table above runs with the default primary modifier and only the
  // last check sees ctrl.
  PrimaryGuard guard(action::kCtrl);
  EXPECT_EQ(CanonicalHotkeyForPlatform("primary+shift+c"), "Ctrl+Shift+c");
}

// Displaying a chord and reading it back names the same chord, and the
// comparison form is a fixed point.
TEST(Display, RoundTripsThroughComparison) {
  // The samples mix synonyms, aliases, full-width letters, a raw control byte and a word that is
  // no modifier, so that each normalizing step is passed through twice.
  for (std::string_view key : {"cmd+shift+space", "Primary+Enter", "option+f12", "alt+fn+x", "Shift+Cmd+A",
                               "command+SHIFT+\uFF41", "leftctrl+Backspace", "esc", "\x1b", "ctrl+alt+cmd+shift+=",
                               "PageDown", "cmd+F24"}) {
    const std::string normalized = NormalizeKeyForComparison(key);
    // "Primary+Enter" is shown as "Cmd+Enter", and both normalize to "cmd+return".
    EXPECT_EQ(NormalizeKeyForComparison(CanonicalHotkeyForPlatform(key)), normalized) << key;
    EXPECT_EQ(NormalizeKeyForComparison(normalized), normalized) << key;
  }
}

TEST(NamedKeys, LookupAndAliases) {
  EXPECT_TRUE(IsNamedKey("pageup"));
  EXPECT_TRUE(IsNamedKey("F24"));
  EXPECT_TRUE(IsNamedKey("f1"));
  // F24 is the last function key and F1 the first, so F25 and F0 test just outside both ends.
  EXPECT_FALSE(IsNamedKey("F25"));
  EXPECT_FALSE(IsNamedKey("F0"));
  // An alias need not be a named key: "esc" only leads to one. "enter" is both, so it is displayed
  // as "Enter" but resolves to "Return".
  EXPECT_FALSE(IsNamedKey("esc"));
  EXPECT_FALSE(IsNamedKey("a"));
  EXPECT_EQ(NamedKeyDisplay("PAGEDOWN"), "PageDown");
  EXPECT_EQ(NamedKeyDisplay("f12"), "F12");
  EXPECT_EQ(NamedKeyDisplay("enter"), "Enter");
  EXPECT_EQ(NamedKeyDisplay("x"), std::nullopt);
  EXPECT_EQ(ResolveAlias("Enter"), "Return");
  EXPECT_EQ(ResolveAlias("BACKSPACE"), "Delete");
  EXPECT_EQ(ResolveAlias("esc"), "Escape");
  EXPECT_EQ(ResolveAlias("Return"), std::nullopt);
}

TEST(StickyModifiers, ParseToggle) {
  using T = std::optional<ModifierToggle>;
  // The rejected rows each break one rule: an unknown word, a left form, a missing ending, an
  // empty word, a prefix in capitals or no prefix at all.
  const std::pair<std::string_view, T> cases[] = {
      {"__modifier_cmd_down", ModifierToggle{"cmd", true}},
      {"__modifier_Option_up", ModifierToggle{"alt", false}},
      {"__modifier_win_up", ModifierToggle{"cmd", false}},
      {"__modifier_CONTROL_DOWN", ModifierToggle{"ctrl", true}},
      {"__modifier_shift_up", ModifierToggle{"shift", false}},
      {"__modifier_fn_down", std::nullopt},
      {"__modifier_leftcmd_down", std::nullopt},
      {"__modifier_cmd", std::nullopt},
      {"__modifier_", std::nullopt},
      {"__modifier__down", std::nullopt},
      {"__MODIFIER_cmd_down", std::nullopt},
      {"cmd_down", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [key, want] : cases) EXPECT_EQ(ParseModifierToggle(key), want) << key;
}

}  // namespace
}  // namespace mivo::keyvocab
