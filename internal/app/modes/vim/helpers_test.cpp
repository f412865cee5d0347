#include <gtest/gtest.h>

#include "internal/app/modes/vim/session.hpp"
#include "internal/app/modes/vim/testpieces.hpp"
#include "internal/domain/element/element.hpp"

namespace mivo::modes::vim {
namespace {

using geom::R;
using vimtest::Pieces;

screentext::TextPtr TextOf(const std::vector<ports::TextLine>& lines) {
  return screentext::New(Words(lines, {}));
}

TEST(WordsTest, BoxesOnlyWhenEveryPieceIsOneCharacter) {
  const std::vector<ports::TextLine> lines{{
      {"a", R(0, 0, 10, 20), 0},
      {"b", R(10, 0, 20, 20), 0},
      {"cd", R(40, 0, 60, 20), 1},
      {"e", R(60, 0, 70, 20), 1},
  }};
  const auto words = Words(lines, {});
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ(words[0].text, "ab");
  EXPECT_EQ(words[0].boxes, (std::vector<geom::Rect>{R(0, 0, 10, 20), R(10, 0, 20, 20)}));
  EXPECT_EQ(words[0].line, 1);
  EXPECT_EQ(words[1].text, "cde");
  EXPECT_TRUE(words[1].boxes.empty());
  EXPECT_EQ(words[1].bounds, R(40, 0, 70, 20));
}

TEST(WordsTest, PiecesOutsideTheRegionAreSkippedWithoutSplittingTheWord) {
  const std::vector<ports::TextLine> lines{
      {{"a", R(0, 0, 10, 20), 0}, {"x", R(500, 0, 510, 20), 0}, {"b", R(10, 0, 20, 20), 0}},
      {{"far", R(600, 40, 630, 60), 0}},
  };
  const auto words = Words(lines, R(0, 0, 100, 100));
  ASSERT_EQ(words.size(), 1u);
  EXPECT_EQ(words[0].text, "ab");
  EXPECT_EQ(Words(lines, R(0, 0, 0, 100)).size(), 2u);  // an empty region takes every piece
  EXPECT_TRUE(Words(lines, R(700, 0, 800, 100)).empty());
}

TEST(IconsTest, SizeAndCoverDecide) {
  auto element = [](geom::Rect r) { return element::NewElement("e", r, "AXButton").value(); };
  struct Case {
    geom::Rect bounds;
    geom::Rect word;
    bool icon;
  } cases[] = {
      {R(200, 0, 361, 40), R(0, 0, 1, 1), false},    // 161 wide
      {R(200, 0, 360, 160), R(0, 0, 1, 1), true},    // 160 x 160, uncovered
      {R(0, 0, 160, 160), R(0, 0, 160, 80), false},  // half covered
      {R(0, 0, 160, 160), R(0, 0, 160, 32), true},   // covered by exactly a fifth
      {R(0, 0, 160, 160), R(0, 0, 160, 33), false},  // a little more
      {R(2000, 0, 2010, 10), R(0, 0, 1, 1), false},  // centre outside the region
  };
  for (const Case& c : cases) {
    const std::vector<screentext::Word> words{{.text = "w", .bounds = c.word}};
    const auto icons = Icons({element(c.bounds)}, words, R(0, 0, 1000, 1000));
    EXPECT_EQ(icons.size(), c.icon ? 1u : 0u) << c.bounds << " " << c.word;
    if (!icons.empty()) {
      EXPECT_TRUE(icons[0].icon);
      EXPECT_EQ(icons[0].text, screentext::kIconText);
      EXPECT_EQ(icons[0].boxes, std::vector<geom::Rect>{c.bounds});
    }
  }
}

TEST(CaretTest, PointsFollowTheCharacterBoxes) {
  const auto t = TextOf({Pieces("ab cd", 100, 100), Pieces("ef", 100, 140)});
  const std::string& s = t->String();
  const auto at = [&](std::string_view what) { return static_cast<int64_t>(s.find(what)); };
  // The first character of a line: a quarter into it.
  EXPECT_EQ(CaretIn(*t, 0), geom::Point(102, 110));
  EXPECT_EQ(CaretIn(*t, at("e")), geom::Point(102, 150));
  // Between two touching characters: their shared edge.
  EXPECT_EQ(CaretIn(*t, 1), geom::Point(110, 110));
  // At a line break: two pixels right of the character before it.
  EXPECT_EQ(CaretIn(*t, at("\n")), geom::Point(152, 110));
  // Past the end: after the last character.
  EXPECT_EQ(CaretIn(*t, t->Len() + 5), geom::Point(122, 150));
  // A text without boxes has no place to click.
  EXPECT_EQ(CaretIn(screentext::Text(), 0), std::nullopt);
}

TEST(EditKeysTest, PlaceholdersAndIndentTypeNothing) {
  EXPECT_EQ(EditKeys("\u25A1 ok"), (std::vector<std::string>{"o", "k"}));
  EXPECT_EQ(EditKeys("a\n    b"), (std::vector<std::string>{"a", "Return", "b"}));
  EXPECT_EQ(EditKeys("x y"), (std::vector<std::string>{"x", "Space", "y"}));
  EXPECT_EQ(EditKeys("caf\u00e9"), std::nullopt);
  EXPECT_EQ(WithoutIndent("  \n  x\n\ty"), "\nx\ny");
  EXPECT_EQ(WithoutIndent("  x"), "  x");
}

TEST(LandLevelTest, TheLeastDetailedLevelThatSeesTheChange) {
  EXPECT_EQ(LandLevel("foo bar", "foo"), 0);
  EXPECT_EQ(LandLevel("a1b", "alb"), 1);   // level 0 drops both 1 and l
  EXPECT_EQ(LandLevel("ab", "a.b"), 2);
  EXPECT_EQ(LandLevel("a b", "a  b"), std::nullopt);  // blanks only
  EXPECT_EQ(LandLevel("caf\u00e9", "caf\u00e8"), std::nullopt);
  EXPECT_EQ(LandKey(0, "Hello, W0rld1"), "heoword");
}

TEST(BreakBeforeTest, WholeLinesAtTheEndOfABlockTakeTheBreakBefore) {
  const auto t = TextOf({Pieces("one", 0, 0), Pieces("two", 0, 30), Pieces("six", 0, 60)});
  const std::string& s = t->String();
  const auto two = static_cast<int64_t>(s.find("two"));
  // The last two lines with their final break (the end of the text).
  EXPECT_EQ(BreakBefore(*t, two, t->Len()), std::make_pair(two, t->Len()));
  const auto text = t->String() + "\n";
  (void)text;
  // A range that does not end in a line break is left alone.
  EXPECT_EQ(BreakBefore(*t, two, two + 2), std::make_pair(two, two + 2));
}

TEST(CountTest, CountsStayBelowTenThousand) {
  struct Case {
    std::string_view shown;
    std::string_view key;
    bool refused;
  } cases[] = {
      {"999", "9", false},  {"9999", "9", true}, {"2d", "4", false}, {"2d499", "9", false},
      {"2d500", "0", true}, {"9999f", "9", false}, {"9999\"", "9", false}, {"9999t", "1", false},
      {"\"9999", "9", false}, {"", "0", false},     {"50", "x", false},   {"9999@", "9", false},
  };
  for (const Case& c : cases) EXPECT_EQ(CountTooLong(c.shown, c.key), c.refused) << c.shown << " " << c.key;
  EXPECT_EQ(CountKeys(305), (std::vector<std::string>{"3", "0", "5"}));
  EXPECT_TRUE(CountKeys(0).empty());
}

TEST(ScrollPlugTest, TheTable) {
  auto left = ScrollPlug("<Plug>(scroll-left)");
  ASSERT_TRUE(left);
  EXPECT_EQ(left->direction, services::ScrollDirection::kLeft);
  EXPECT_EQ(left->columns, 8);
  auto page = ScrollPlug("<Plug>(scroll-page-up)");
  ASSERT_TRUE(page);
  EXPECT_DOUBLE_EQ(page->fraction, 0.85);
  EXPECT_TRUE(page->stays);
  EXPECT_FALSE(ScrollPlug("<Plug>(jump)"));
  EXPECT_FALSE(ScrollPlug("<Plug>"));
}

TEST(StatusPiecesTest, ChangeCountCompletionAndCopiedNotice) {
  EXPECT_EQ(ChangeCount(5), "5 to change");
  EXPECT_EQ(ChangeCount(70), "70 to change, more than 64 at once");
  Completion c;
  for (int i = 0; i < 20; ++i) c.matches.push_back("m" + std::to_string(i));
  c.at = 9;
  EXPECT_EQ(CompletionList(c), "< m8 [m9] m10 m11 m12 m13 m14 m15 >");
  c.at = 20;  // the typed text: the first page
  EXPECT_EQ(CompletionList(c), "m0 m1 m2 m3 m4 m5 m6 m7 >");
  EXPECT_EQ(CopiedNotice("hello"), "copied 5 characters");
  EXPECT_EQ(CopiedNotice("one\ntwo\n"), "copied 2 lines");
  EXPECT_EQ(CopiedNotice("one\n"), "copied 4 characters");
}

TEST(LensTest, TheWordAroundTheCursor) {
  const auto t = TextOf({Pieces("ab cde", 0, 0)});
  EXPECT_EQ(Lens(*t, 4), (ports::VimLens{"c", "d", "e"}));
  EXPECT_EQ(Lens(*t, 2), ports::VimLens{});  // a blank
  EXPECT_EQ(Lens(*t, 99), ports::VimLens{});
}

TEST(MoveFrameTest, CursorStaysInsideWhileMatchesLeave) {
  ports::VimFrame f;
  f.cursor = R(10, 10, 20, 30);
  f.matches = {R(10, 10, 20, 30), R(500, 10, 520, 30)};
  f.current = 1;
  f.labels = {{"a", R(10, 10, 20, 30)}};
  MoveFrame(f, -100, 0, R(0, 0, 600, 400));
  EXPECT_EQ(f.cursor, R(0, 10, 10, 30));
  EXPECT_EQ(f.matches, std::vector<geom::Rect>{R(400, 10, 420, 30)});
  EXPECT_EQ(f.current, 0);
  EXPECT_TRUE(f.labels.empty());
}

TEST(TypingTest, CursorLandsOnTheLastCharacterTyped) {
  const auto t = TextOf({Pieces("xabcz", 100, 100)});
  const geom::Point at{110, 110};  // the caret before "a"
  EXPECT_EQ(TypedLength({"a", "b", "c"}), 3);
  EXPECT_EQ(TypedLength({"a", "Delete", "Delete", "Delete"}), std::nullopt);
  EXPECT_EQ(TypedLength({"Return"}), std::nullopt);
  EXPECT_EQ(TypedLength({"Shift+A", "Space"}), 2);
  EXPECT_EQ(CursorAfterTyping(*t, at, {"a", "b", "c"}), 3);
  EXPECT_EQ(CursorAfterTyping(*t, at, {"a", "b", "Delete"}), 1);
  EXPECT_EQ(CursorAfterTyping(*t, at, {"Return"}), 1);
}

TEST(JumpTest, SmartCaseLiteralAndInitials) {
  const auto t = TextOf({Pieces("Open file OpenFile", 0, 0)});
  Jump j = FindJumpTargets(*t, "of", 0);
  // "of" spells "Open file" and "OpenFile" by initials; no literal "of".
  ASSERT_EQ(j.matches.size(), 2u);
  EXPECT_EQ(j.matches[0], (screentext::Range{0, 6}));
  EXPECT_EQ(j.labels.size(), 2u);
  // Lower case matches upper case; an upper-case letter only itself.
  EXPECT_EQ(FindJumpTargets(*t, "open", 0).matches.size(), 2u);
  EXPECT_EQ(FindJumpTargets(*t, "oPen", 0).matches.size(), 0u);
  // A literal match is not found again as initials at the same place.
  const auto lit = FindJumpTargets(*t, "fi", 0);
  EXPECT_EQ(lit.matches.size(), 2u);  // "fi" of "file" and of "File"
  // Labels never use a letter that could continue the query.
  for (const std::string& label : lit.labels) EXPECT_NE(label, "l");
  EXPECT_TRUE(FindJumpTargets(*t, "", 0).matches.empty());
}

TEST(JumpTest, TheAlphabetRunsOut) {
  std::string words;
  for (int i = 0; i < 30; ++i) words += "q ";
  const auto t = TextOf({Pieces(words, 0, 0)});
  const Jump j = FindJumpTargets(*t, "q", 0);
  ASSERT_EQ(j.matches.size(), 30u);
  // "q" is followed by a blank and the next word starts with q: one letter of
  // the alphabet continues the query.
  const auto labelled = std::ranges::count_if(j.labels, [](const std::string& l) { return !l.empty(); });
  EXPECT_EQ(labelled, 25);
  EXPECT_TRUE(j.labels.back().empty());
}

TEST(JumpTest, LabelBoxAtTheEndOfALine) {
  const auto t = TextOf({Pieces("ab", 100, 100), Pieces("cd", 100, 140)});
  EXPECT_EQ(JumpLabelBox(*t, {0, 1}), R(110, 100, 120, 120));  // the next character
  EXPECT_EQ(JumpLabelBox(*t, {0, 2}), R(120, 100, 130, 120));  // just right of the last one
}

TEST(LineRectTest, OneRectanglePerLinePiece) {
  const auto t = TextOf({Pieces("ab", 100, 100), Pieces("cd", 100, 140)});
  EXPECT_EQ(LineSegments(*t, 0, t->Len()), (std::vector<std::pair<int64_t, int64_t>>{{0, 2}, {3, 5}}));
  EXPECT_EQ(LineRect(*t, 0, t->Len()), R(100, 100, 120, 120));
  EXPECT_EQ(LineRect(*t, 3, 5), R(100, 140, 120, 160));
}

}  // namespace
}  // namespace mivo::modes::vim
