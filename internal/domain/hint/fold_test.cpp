#include "internal/domain/hint/fold.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/domain/hint/search.hpp"
#include "internal/domain/hint/translit.hpp"

namespace mivo::hint {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(Fold, TransliteratesClusterByCluster) {
  Folded f = Fold("Café");  // precomposed é
  EXPECT_EQ(f.text, "Cafe");
  EXPECT_THAT(f.spans, ElementsAre(Span{0, 1}, Span{1, 2}, Span{2, 3}, Span{3, 5}));

  f = Fold("ß");
  EXPECT_EQ(f.text, "ss");
  EXPECT_THAT(f.spans, ElementsAre(Span{0, 2}, Span{0, 2}));

  // A base letter with a combining accent is one cluster; the accent folds to
  // nothing and every output byte points at the whole cluster.
  f = Fold("e\xCC\x81x");
  EXPECT_EQ(f.text, "ex");
  EXPECT_THAT(f.spans, ElementsAre(Span{0, 3}, Span{3, 4}));

  // An invalid byte stands for U+FFFD.
  f = Fold("a\xFF" "b");
  EXPECT_EQ(f.text, std::string("a") + std::string(Transliterate(0xFFFD)) + "b");
  EXPECT_EQ(f.spans.back(), (Span{2, 3}));

  EXPECT_EQ(Fold("Жук").text, "Zhuk");
  EXPECT_EQ(Fold("").text, "");
}

TEST(Transliterate, PublishedTable) {
  const std::pair<char32_t, std::string_view> cases[] = {
      {U'a', "a"}, {U'é', "e"}, {U'ß', "ss"}, {U'Ж', "Zh"}, {U'Æ', "AE"}, {U'ø', "o"},
      {0x10FFFF, ""},  // no data
  };
  for (const auto& [rune, want] : cases) EXPECT_EQ(Transliterate(rune), want) << static_cast<int>(rune);
}

std::string Marks(std::string_view text) {
  const std::vector<bool> starts = WordStarts(text);
  std::string out;
  for (bool s : starts) out += s ? '^' : '.';
  return out;
}

TEST(WordStarts, Table) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"openFile2D", "^...^...^^"},
      {"HTMLParser", "^...^....."},
      {"foo_bar", "^...^.."},
      {"abc123def", "^..^..^.."},
      {"  x-y", "..^.^"},
      {"A", "^"},
      {"ABc", "^^."},
      {"", ""},
  };
  for (const auto& [text, marks] : cases) EXPECT_EQ(Marks(text), marks) << text;
}

TEST(Initials, SpellsAcrossWordsOnOneLine) {
  const auto initials = [](std::string_view text, std::string_view query, std::size_t p) {
    return Initials(text, WordStarts(text), query, p);
  };
  EXPECT_THAT(initials("open file", "of", 0), ElementsAre(5));
  EXPECT_THAT(initials("open new file", "of", 0), IsEmpty());  // never jumps over "new"
  EXPECT_THAT(initials("a\nb", "ab", 0), IsEmpty());            // never across lines
  EXPECT_THAT(initials("open file", "opf", 0), ElementsAre(5));
  // camelCase words count (starts judged before lower-casing); bytes compare exactly.
  EXPECT_THAT(Initials("openfile", WordStarts("openFile"), "of", 0), ElementsAre(4));
  EXPECT_THAT(initials("openFile", "of", 0), IsEmpty());
  // Both continuations survive: "oo" directly and through the next word.
  EXPECT_THAT(initials("oo ox", "oo", 0), ElementsAre(1, 3));
  EXPECT_THAT(initials("open file", "of", 1), IsEmpty());  // not a word start
  EXPECT_THAT(initials("open file", "", 0), IsEmpty());
  EXPECT_THAT(initials("open file", "of", 99), IsEmpty());
  EXPECT_THAT(initials("open file", "x", 0), IsEmpty());
}

TEST(RankText, Examples) {
  const struct {
    std::string_view text;
    std::string_view query;
    MatchRank want;
  } cases[] = {
      {"save", "save", MatchRank::kExact},
      {"Save", "save", MatchRank::kExact},
      {"save as", "save", MatchRank::kPrefix},
      {"quick save", "save", MatchRank::kWordStart},
      {"quickSave", "save", MatchRank::kWordStart},
      {"unsaved", "save", MatchRank::kSubstring},
      {"Straße", "se", MatchRank::kNone},  // only inside the "ss" made from ß
      {"Straßen se", "se", MatchRank::kWordStart},
      {"open file", "of", MatchRank::kInitials},
      {"proof", "of", MatchRank::kSubstring},
      {"open new file", "of", MatchRank::kNone},
      {"a\nb", "ab", MatchRank::kNone},
      {"Café", "cafe", MatchRank::kExact},
      {"", "x", MatchRank::kNone},
      {"abc", "", MatchRank::kNone},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RankText(FoldForSearch(c.text), FoldForSearch(c.query).text), c.want)
        << c.text << " / " << c.query;
  }
}

}  // namespace
}  // namespace mivo::hint
