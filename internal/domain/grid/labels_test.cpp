/*
 * Pins down how label text becomes alphabets: upper-casing, first occurrences, the fallback to the
 * default letters, and the limits on label length and display scale. The alphabet cases call
 * newGridAlphabet directly because it also exposes the row and column sets that ResolveLabels
 * turns into text.
 */
#include "internal/domain/grid/labels.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "internal/domain/grid/plan.hpp"

namespace mivo::grid {
namespace {

TEST(DistinctKeysTest, UpperCasesAndKeepsFirstOccurrences) {
  EXPECT_EQ(DistinctKeys("asdfa"), U"ASDF");
  EXPECT_EQ(DistinctKeys("a s"), U"A S");  // blanks count
  EXPECT_EQ(DistinctKeys("aA;;"), U"A;");
  EXPECT_EQ(DistinctKeys(""), U"");
  // Simple case mapping: the sharp s stays one character.
  EXPECT_EQ(DistinctKeys("\xC3\x9F\xC3\xA9\xC3\x89"), U"\u00DF\u00C9");
  // Invalid bytes read as one replacement character each.
  EXPECT_EQ(DistinctKeys("a\xFF\xFE"), U"A\uFFFD");
}

TEST(NormalizeTest, MaxLabelLengthAndScale) {
  // Pairs of input and expected length: 0 gives the maximum, while 1 and -3 rise to the minimum of
  // 2.
  const std::pair<int, int> lengths[] = {{0, 4}, {1, 2}, {-3, 2}, {2, 2}, {3, 3}, {4, 4}, {9, 4}};
  for (auto [in, want] : lengths) EXPECT_EQ(NormalizeMaxLabelLength(in), want) << in;
  EXPECT_EQ(NormalizeDisplayScale(0.5), 1);
  EXPECT_EQ(NormalizeDisplayScale(2), 2);
  EXPECT_EQ(NormalizeDisplayScale(std::nan("")), 1);
}

TEST(GridAlphabetTest, FallsBackToDefaultWithoutTwoDistinctCharacters) {
  // "aAa" has three characters but only one distinct key once upper-cased, so it falls back just
  // like the empty text.
  for (const char* main : {"", "a", "aAa"}) {
    const auto a = detail::newGridAlphabet(main, "", "");
    EXPECT_EQ(a.characters, "ABCDEFGHIJKLMNPQRSTUVWXYZ") << main;
    EXPECT_EQ(a.chars.size(), 25u);
    EXPECT_EQ(a.row_chars, a.chars);
    EXPECT_EQ(a.col_chars, a.chars);
  }
  const auto a = detail::newGridAlphabet("asd", "123", "");
  EXPECT_EQ(a.chars, U"ASD");
  EXPECT_EQ(a.row_chars, U"123");
  EXPECT_EQ(a.col_chars, U"ASD");
  // A blank is a non-empty label set.
  EXPECT_EQ(detail::newGridAlphabet("asd", "", " ").col_chars, U" ");
}

TEST(ResolveLabelsTest, UpperCasesGivenSetsAndFillsEmptyOnes) {
  EXPECT_EQ(ResolveLabels("", "qwe", ""),
            (std::pair<std::string, std::string>{"QWE", "ABCDEFGHIJKLMNPQRSTUVWXYZ"}));
  // The doubled Q survives here, while a doubled J in the main alphabet collapses below.
  EXPECT_EQ(ResolveLabels("jkl", "qqw", "ab").first, "QQW");  // not de-duplicated
  EXPECT_EQ(ResolveLabels("jkl", "qqw", "ab").second, "AB");
  EXPECT_EQ(ResolveLabels("jjkl", "", "").second, "JKL");
}

}  // namespace
}  // namespace mivo::grid
