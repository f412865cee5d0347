#include "internal/domain/screentext/keynames.hpp"

#include <gtest/gtest.h>

namespace mivo::screentext {
namespace {

TEST(Key, EventTapStrings) {
  struct Case {
    std::string_view in;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      // Named keys, whatever their case; Escape in all its spellings.
      {"Escape", "<Esc>"},
      {"ESC", "<Esc>"},
      {"\x1b", "<Esc>"},
      {"Ctrl+[", "<Esc>"},
      {"Return", "<CR>"},
      {"enter", "<CR>"},
      {"\r", "<CR>"},
      {"Delete", "<BS>"},
      {"BackSpace", "<BS>"},
      {"Space", " "},
      {"Tab", "\t"},
      {"PageDown", "<PageDown>"},
      {"home", "<Home>"},
      {"Left", "<Left>"},
      // Ctrl with a letter of any script, in any letter case.
      {"Ctrl+A", "<C-a>"},
      {"CTRL+A", "<C-a>"},
      {"ctrl+a", "<C-a>"},
      {"Ctrl+\u00c9", "<C-\u00e9>"},
      {"Ctrl+1", std::nullopt},
      {"Ctrl+", std::nullopt},
      {"Ctrl+ab", std::nullopt},
      {"Shift+Ctrl+a", std::nullopt},
      {"Ctrl+Shift+a", std::nullopt},
      // Shift: the US shifted symbols, letters upper-cased, other graphic
      // characters as they are.
      {"Shift+Tab", "<S-Tab>"},
      {"shift+TAB", "<S-Tab>"},
      {"Shift+Space", " "},
      {"Shift+1", "!"},
      {"Shift+/", "?"},
      {"Shift+`", "~"},
      {"Shift+a", "A"},
      {"Shift+\u00e9", "\u00c9"},
      {"Shift+!", "!"},
      {"Shift+Up", std::nullopt},
      {"Shift+", std::nullopt},
      {"Shift+\x01", std::nullopt},
      // Other modifiers, function keys and unknown names.
      {"Cmd+c", std::nullopt},
      {"Alt+x", std::nullopt},
      {"F1", std::nullopt},
      {"", std::nullopt},
      {"x", "x"},
      {"\u00e9", "\u00e9"},
      {"\xff", std::nullopt},
      {"\xc3", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(Key(c.in), c.want) << "key string " << c.in;
}

TEST(Key, CutModifierIgnoresCaseAndKeepsTheRest) {
  EXPECT_EQ(cutModifier("cTRL+x", "Ctrl+"), std::pair(std::string_view("x"), true));
  EXPECT_EQ(cutModifier("Ctrl", "Ctrl+"), std::pair(std::string_view("Ctrl"), false));
  EXPECT_EQ(cutModifier("Shift+x", "Ctrl+"), std::pair(std::string_view("Shift+x"), false));
}

TEST(FeedKeys, TypesEachCharacterAsItself) {
  using Keys = std::vector<std::string>;
  // Punctuation is typed as its own character, so the key feed picks the
  // key of the current layout rather than a US-layout Shift chord.
  EXPECT_EQ(FeedKeys("Hi!"), Keys({"H", "i", "!"}));
  EXPECT_EQ(FeedKeys("a b\tc\n"), Keys({"a", "Space", "b", "Tab", "c", "Return"}));
  EXPECT_EQ(FeedKeys("-=[]\\;',./`~_{}|:\"<>?@#$%^&*()+"),
            Keys({"-", "=", "[", "]", "\\", ";", "'", ",", ".", "/", "`", "~", "_", "{", "}", "|", ":",
                  "\"", "<", ">", "?", "@", "#", "$", "%", "^", "&", "*", "(", ")", "+"}));
  EXPECT_EQ(FeedKeys(""), Keys{});
}

TEST(FeedKeys, RefusesTextItCannotType) {
  for (std::string_view text : {"line\r\n", "caf\u00e9", "a\x7f", "\x01", "ok\xff"}) {
    EXPECT_EQ(FeedKeys(text), std::nullopt) << text;
  }
}

}  // namespace
}  // namespace mivo::screentext
