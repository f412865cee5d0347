/*
 * Checks the Unicode layer against byte strings written out by hand. The cases go from single code
 * points to clusters, then to widths, case and scripts. Inputs are spelled as hex escapes so that
 * the exact bytes are visible, including sequences that no valid text contains. The tests share no
 * state and can run in any order.
 */
#include "sorn/unicode/unicode.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sorn::unicode {
namespace {

TEST(Decode, ValidAndInvalidSequences) {
  struct Case {
    std::string in;
    char32_t rune;
    int size;
  } cases[] = {
      {"a", 'a', 1},
      {"\xC3\xA9", 0xE9, 2},
      {"\xE2\x82\xAC", 0x20AC, 3},
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"\xC3", kReplacement, 1},              // truncated
      {"\xC0\x80", kReplacement, 1},          // overlong
      {"\xED\xA0\x80", kReplacement, 1},      // surrogate
      {"\xF4\x90\x80\x80", kReplacement, 1},  // beyond U+10FFFF
      {"\x80", kReplacement, 1},              // lone continuation
  };
  for (const auto& c : cases) {
    Decoded d = DecodeRune(c.in);
    EXPECT_EQ(d.rune, c.rune) << c.in;
    EXPECT_EQ(d.size, c.size) << c.in;
  }
  // Reading backwards, A9 is joined to the lead byte C3 before it. In the next check its neighbour
  // is a plain "a", so A9 counts as one invalid byte.
  EXPECT_EQ(DecodeLastRune("a\xC3\xA9").rune, 0xE9u);
  EXPECT_EQ(DecodeLastRune("a\xA9").size, 1);
  EXPECT_FALSE(ValidUtf8("ok\xFF"));
  EXPECT_TRUE(ValidUtf8("caf\xC3\xA9"));
  // A surrogate has no UTF-8 form, so the three bytes of U+FFFD come out instead.
  EXPECT_EQ(EncodeRune(0xD800), "\xEF\xBF\xBD");
}

// Both items read as the same rune, so only the size tells them apart: 1 byte for FF, 3 bytes for
// EF BF BD.
TEST(Decode, RuneIteratorSeparatesInvalidBytesFromAWrittenReplacement) {
  const std::string text = "a\xFF\xEF\xBF\xBD\xC3\xA9";  // a, an invalid byte, U+FFFD, e-acute
  std::vector<std::string> bytes;
  std::vector<char32_t> runes;
  std::vector<bool> invalid;
  for (RuneIterator it(text); !it.Done(); it.Next()) {
    bytes.emplace_back(it.Bytes());
    runes.push_back(it.Rune());
    invalid.push_back(it.Invalid());
  }
  EXPECT_EQ(bytes, (std::vector<std::string>{"a", "\xFF", "\xEF\xBF\xBD", "\xC3\xA9"}));
  EXPECT_EQ(runes, (std::vector<char32_t>{'a', kReplacement, kReplacement, 0xE9}));
  EXPECT_EQ(invalid, (std::vector<bool>{false, true, false, false}));
  // The constructor already decodes once, so an empty string has to survive that and be done at
  // offset 0.
  EXPECT_TRUE(RuneIterator("").Done());
}

TEST(Graphemes, ClustersFollowTheSegmentationRules) {
  // Man, joiner, woman, joiner, girl: 4+3+4+3+4 = 18 bytes that must stay one cluster.
  const std::string family =
      "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
  const std::string e_acute = "e\xCC\x81";
  const std::string flag = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";  // DE
  EXPECT_EQ(FirstGrapheme(family + "x"), family.size());
  EXPECT_EQ(FirstGrapheme(e_acute + "x"), e_acute.size());
  EXPECT_EQ(FirstGrapheme("\r\nx"), 2u);
  // Four regional indicators in a row pair off from the left, so the first cluster ends after 8 of
  // the 16 bytes.
  EXPECT_EQ(FirstGrapheme(flag + flag), flag.size());
  EXPECT_EQ(FirstGrapheme("\xFF\xCC\x81"), 1u);  // invalid byte stands alone
  EXPECT_EQ(FirstGrapheme(""), 0u);

  std::string text = "a" + e_acute + family + "\r\n" + flag;
  // The views point into the named strings above, which must outlive this vector.
  std::vector<std::string_view> want = {"a", e_acute, family, "\r\n", flag};
  EXPECT_EQ(Graphemes(text), want);
  EXPECT_EQ(GraphemeCount(text), 5u);
  EXPECT_EQ(LastGraphemeStart(text), text.size() - flag.size());
}

TEST(Width, CellsOfCharactersAndClusters) {
  struct Case {
    std::string s;
    int width;
  } cases[] = {
      {"a", 1},
      {"\xE4\xB8\xAD", 2},                      // CJK ideograph
      {"e\xCC\x81", 1},                         // combining accent on a base
      {"\xF0\x9F\x98\x80", 2},                  // emoji
      {"\xE2\x9D\xA4\xEF\xB8\x8F", 2},          // heart + VS16
      {"\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", 2},  // flag
      {"\xC2\xB1", 1},                          // ambiguous: narrow
      {"\xEF\xBC\xA1", 2},                      // fullwidth A
      {"\x01", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ClusterWidth(c.s), c.width) << c.s;
  // 1 + 2 + 1 cells. The literal is split because a hex escape would otherwise take the following
  // "e" as another digit.
  EXPECT_EQ(StringWidth("a\xE4\xB8\xAD" "e\xCC\x81"), 4);
}

TEST(Case, MappingFoldingAndOrbits) {
  EXPECT_EQ(Lower("\xC3\x89T\xC3\xA9"), "\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(Upper("stra\xC3\x9F" "e"), "STRA\xC3\x9F" "E");  // simple mapping keeps ß
  EXPECT_EQ(CaseFold("Stra\xC3\x9F" "e"), "strasse");
  EXPECT_TRUE(EqualFold("STRASSE", "stra\xC3\x9F" "e"));
  // Both fold to the small sigma U+03C3, although neither is the simple lower case of the other.
  EXPECT_TRUE(EqualFold("\xCE\xA3", "\xCF\x82"));  // Σ and final ς
  EXPECT_EQ(Lower("A\xFF"), "a\xFF");             // invalid bytes kept
  EXPECT_EQ(Lower("ÄbC\xffÉ"), "äbc\xffé");
  // k → K → KELVIN SIGN → k
  EXPECT_EQ(SimpleFold('k'), 0x212Au);
  // The orbit climbs by code point and wraps from the largest to the smallest: K (4B), k (6B),
  // U+212A, then K again.
  EXPECT_EQ(SimpleFold(0x212A), 'K');
  EXPECT_EQ(SimpleFold('K'), 'k');
  EXPECT_EQ(SimpleFold('1'), '1');
  EXPECT_TRUE(IsUpper(0xC9));
  EXPECT_TRUE(IsLower(0xE9));
  EXPECT_TRUE(IsLetter(0x4E2D));
  EXPECT_FALSE(IsLetter('_'));
  EXPECT_TRUE(IsMark(0x301));
  EXPECT_TRUE(IsSpace(0x3000));
  EXPECT_TRUE(IsPunct(','));
}

TEST(Scripts, RightToLeftScripts) {
  EXPECT_EQ(ScriptOf(0x05D0), Script::kHebrew);
  EXPECT_EQ(ScriptOf(0x0628), Script::kArabic);
  EXPECT_EQ(ScriptOf(0x0710), Script::kSyriac);
  EXPECT_EQ(ScriptOf(0x0780), Script::kThaana);
  EXPECT_EQ(ScriptOf(0x07CA), Script::kNko);
  EXPECT_FALSE(IsRightToLeft('a'));
  EXPECT_FALSE(IsRightToLeft(0x060C));  // Arabic comma is of the common script
  // One past the last code point: the lookup must answer for values outside Unicode too.
  EXPECT_FALSE(IsRightToLeft(0x110000));
}

}  // namespace
}  // namespace sorn::unicode
