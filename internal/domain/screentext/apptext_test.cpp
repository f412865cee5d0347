#include <gtest/gtest.h>

#include "internal/domain/screentext/text.hpp"
#include "internal/domain/screentext/testwords.hpp"

namespace mivo::screentext {
namespace {

using testwords::Boxed;
using testwords::Icon;

// "ab cd" with 10-pixel cells and the given gap between the words.
TextPtr TwoWords(int gap) {
  return New({Boxed("ab", 0, 0, 10, 16, 1), Boxed("cd", 20 + gap, 0, 10, 16, 1)});
}

// "abcd\n    ef": the second line indented by four cells.
TextPtr Indented() {
  return New({Boxed("abcd", 0, 0, 10, 16, 1), Boxed("ef", 40, 20, 10, 16, 2)});
}

TEST(AppTextTest, GapsBetweenWordsCountTheirWidthInCells) {
  struct Case {
    int gap;
    int spaces;
  };
  for (Case c : {Case{30, 3}, Case{25, 3}, Case{24, 2}, Case{10, 1}, Case{0, 1}}) {
    TextPtr t = TwoWords(c.gap);
    ASSERT_EQ(t->String(), "ab cd") << c.gap;
    EXPECT_EQ(t->AppText(0, t->Len()), "ab" + std::string(c.spaces, ' ') + "cd") << c.gap;
    EXPECT_EQ(t->AppChars(0, t->Len()), 4 + c.spaces) << c.gap;
    EXPECT_EQ(t->appSpaces(2, t->Len()), c.spaces) << c.gap;
  }
}

TEST(AppTextTest, RunsOfLayoutSpacesCountOnceAndOnlyUpToTheEnd) {
  // "ab  d": the gap (20..50) and, where "c" was, a space of its box (50..60).
  TextPtr t = TwoWords(30)->Edit({{3, 4, " "}});
  ASSERT_EQ(t->String(), "ab  d");
  EXPECT_EQ(t->AppText(0, 5), "ab    d");
  struct Case {
    int64_t from, to, chars;
  };
  for (Case c : {Case{0, 5, 7}, Case{0, 4, 6}, Case{0, 3, 5},
                 // Starting inside the run counts it again from there.
                 Case{3, 5, 2}, Case{3, 4, 1},
                 // Clamped ranges.
                 Case{-3, 2, 2}, Case{0, 99, 7}, Case{4, 2, 0}, Case{9, 12, 0}}) {
    EXPECT_EQ(t->AppChars(c.from, c.to), c.chars) << c.from << ".." << c.to;
  }
}

TEST(AppTextTest, IndentationStaysInTheTextButCountsNothing) {
  TextPtr t = Indented();
  ASSERT_EQ(t->String(), "abcd\n    ef");
  EXPECT_EQ(t->AppText(0, t->Len()), "abcd\n    ef");
  EXPECT_EQ(t->AppText(-2, 99), "abcd\n    ef");
  // A range ending in the indentation loses its trailing blanks.
  EXPECT_EQ(t->AppText(0, 9), "abcd\n");
  EXPECT_EQ(t->AppChars(5, 9), 0);
  EXPECT_EQ(t->AppChars(7, 11), 2);
  EXPECT_EQ(t->AppChars(0, 5), 5);  // the "\n" counts one
  EXPECT_EQ(t->AppChars(0, t->Len()), 7);

  // Blanks at the end of any line go, not only the last.
  TextPtr trailing = t->Edit({{4, 4, "  "}});
  ASSERT_EQ(trailing->String(), "abcd  \n    ef");
  EXPECT_EQ(trailing->AppText(0, trailing->Len()), "abcd\n    ef");
}

TEST(AppTextTest, AppStartSkipsTheIndentation) {
  TextPtr t = Indented();
  struct Case {
    int64_t pos, want;
  };
  for (Case c : {Case{5, 9}, Case{7, 9}, Case{9, 9}, Case{10, 10}, Case{0, 0}, Case{2, 2},
                 Case{11, 11}, Case{-1, -1}}) {
    EXPECT_EQ(t->AppStart(c.pos), c.want) << c.pos;
  }
  EXPECT_TRUE(t->leading(0));
  EXPECT_TRUE(t->leading(5));
  EXPECT_TRUE(t->leading(9));
  EXPECT_FALSE(t->leading(10));
  EXPECT_FALSE(t->leading(4));

  // A line of spaces only: its "\n".
  TextPtr blank = t->Edit({{9, 11, "\nx"}});
  ASSERT_EQ(blank->String(), "abcd\n    \nx");
  EXPECT_EQ(blank->AppStart(6), 9);
}

TEST(AppTextTest, IconsAreNoCharactersOfTheApplication) {
  // An icon leading its line takes its blank with it.
  TextPtr lead = New({Icon(0, 0, 10, 16), Boxed("ab", 20, 0, 10, 16, 1)});
  ASSERT_EQ(lead->String(), "\u25A1 ab");
  EXPECT_EQ(lead->AppText(0, lead->Len()), "ab");
  EXPECT_EQ(lead->AppChars(0, lead->Len()), 2);
  EXPECT_EQ(lead->AppStart(0), 4);
  EXPECT_TRUE(lead->leading(4));

  // Between two words: the blank before it stays, the one after it goes.
  TextPtr mid =
      New({Boxed("ab", 0, 0, 10, 16, 1), Icon(30, 0, 40, 16), Boxed("cd", 50, 0, 10, 16, 1)});
  ASSERT_EQ(mid->String(), "ab \u25A1 cd");
  EXPECT_EQ(mid->AppText(0, mid->Len()), "ab cd");
  EXPECT_EQ(mid->AppChars(3, 6), 0);
  EXPECT_EQ(mid->AppStart(3), 3);

  // Right after a letter, the icon's blank stays as the gap between words.
  TextPtr glued = mid->Edit({{2, 3, ""}});
  ASSERT_EQ(glued->String(), "ab\u25A1 cd");
  EXPECT_EQ(glued->AppText(0, glued->Len()), "ab cd");
  EXPECT_EQ(glued->AppText(2, glued->Len()), "cd");

  // An icon last on its line, and a placeholder an edit has cut short.
  TextPtr last = New({Boxed("ab", 0, 0, 10, 16, 1), Icon(30, 0, 40, 16)});
  EXPECT_EQ(last->AppText(0, last->Len()), "ab");
  TextPtr cut = mid->Edit({{5, 6, ""}});
  ASSERT_EQ(cut->String(), "ab \xE2\x96 cd");
  EXPECT_TRUE(cut->IconStarts().empty());
  EXPECT_EQ(cut->AppText(0, cut->Len()), "ab \xE2\x96 cd");
}

}  // namespace
}  // namespace mivo::screentext
