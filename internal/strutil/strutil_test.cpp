/*
 * Pins the edge cases of the text helpers: invalid UTF-8, non-ASCII letters, empty input and the
 * characters a name may start with.
 */
#include "internal/strutil/strutil.hpp"

#include <gtest/gtest.h>

namespace mivo::strutil {
namespace {

TEST(TrimSpace, TrimsUnicodeWhiteSpaceAndStopsAtInvalidBytes) {
  EXPECT_EQ(TrimSpace("\u2003 a b\t\u00a0"), "a b");
  // The trailing pass removes the space, then meets the invalid byte and stops.
  EXPECT_EQ(TrimSpace("\xff "), "\xff");
  // The escaped bytes are U+3000 in UTF-8, so all three characters go and nothing is left.
  EXPECT_EQ(TrimSpace(" \xe3\x80\x80\u3000"), "");  // ideographic spaces
  EXPECT_EQ(TrimSpace("a\xc2"), "a\xc2");           // a truncated sequence is kept
  EXPECT_EQ(TrimSpace("\u200b"), "\u200b");         // zero-width space is no white space
}

TEST(ASCII, CaseTouchesOnlyASCIILetters) {
  EXPECT_EQ(ASCIILower("ÄbC-Z\xff"), "Äbc-z\xff");
  EXPECT_EQ(ASCIIUpper("äBc-z"), "äBC-Z");
  EXPECT_TRUE(EqualFoldASCII("Width", "wIDTH"));
  // The two letters have equal length but differ in their second byte, which ASCII folding leaves
  // alone.
  EXPECT_FALSE(EqualFoldASCII("Ä", "ä"));
  EXPECT_FALSE(EqualFoldASCII("x", "xy"));
  EXPECT_TRUE(IsASCII("plain text"));
  EXPECT_FALSE(IsASCII("caf\xc3\xa9"));
}

TEST(Names, IdentifiersAreALetterThenWordCharacters) {
  for (const char* ok : {"a", "Copy_line-2", "Z9", "work-1"}) EXPECT_TRUE(IsIdentifier(ok)) << ok;
  for (const char* bad : {"", "1a", "_a", "-a", "a b", "a.b", "é"})
    EXPECT_FALSE(IsIdentifier(bad)) << bad;
}

TEST(Names, BareKeysAreWordCharactersOnly) {
  // "1st" and "-x" pass here though IsIdentifier wants a letter first.
  for (const char* ok : {"a", "1st", "-x", "select_with", "Cmd-K"}) EXPECT_TRUE(IsBareKey(ok)) << ok;
  for (const char* bad : {"", "a b", "a.b", "Cmd+K", "é", "\"q\""}) EXPECT_FALSE(IsBareKey(bad)) << bad;
}

}  // namespace
}  // namespace mivo::strutil

namespace mivo::strutil {
namespace {

TEST(FieldsTest, SplitsAtRunsOfASCIIWhiteSpace) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(Fields("action  bisect\t--direction=up"), (V{"action", "bisect", "--direction=up"}));
  EXPECT_EQ(Fields("  lead and trail \n"), (V{"lead", "and", "trail"}));
  EXPECT_EQ(Fields(""), V{});
  // Blank input gives no words rather than one empty word.
  EXPECT_EQ(Fields(" \t "), V{});
}

}  // namespace
}  // namespace mivo::strutil
