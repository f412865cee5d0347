#include "internal/domain/screentext/text.hpp"

#include <gtest/gtest.h>

#include "internal/domain/screentext/testwords.hpp"

namespace mivo::screentext {
namespace {

using geom::Pt;
using geom::R;
using testwords::Boxed;
using testwords::Icon;

// "ab\ncd": two stacked words of one block, 8-pixel cells.
TextPtr TwoLines() {
  return New({Boxed("ab", 0, 0, 8, 16, 1), Boxed("cd", 0, 20, 8, 16, 2)});
}

// "ab\n\ncd": two blocks side by side under one root.
TextPtr TwoBlocks() {
  return New({Boxed("ab", 0, 0, 8, 16, 1), Boxed("cd", 400, 0, 8, 16, 1)});
}

// "a □ b □": letters and icons on one line.
TextPtr WithIcons() {
  return New({Boxed("a", 0, 0, 8, 16, 1), Icon(16, 0, 24, 16), Boxed("b", 32, 0, 8, 16, 1),
              Icon(48, 0, 56, 16)});
}

TEST(TextTest, EmptyTextAnswersNotFoundEverywhere) {
  for (const TextPtr& t : {New({}), std::make_shared<const Text>()}) {
    EXPECT_EQ(t->String(), "");
    EXPECT_EQ(t->Lines(), 1);
    EXPECT_EQ(t->LineStart(0), 0);
    EXPECT_EQ(t->LineOf(0), 0);
    EXPECT_EQ(t->CellWidth(), 1);
    EXPECT_FALSE(t->Box(0));
    EXPECT_FALSE(t->Point(0));
    EXPECT_EQ(t->Nearest(Pt(5, 5)), 0);
    EXPECT_FALSE(t->ContainerAt(0));
    EXPECT_TRUE(t->Containers().empty());
    EXPECT_FALSE(t->enclosing(0, 0, false));
    EXPECT_FALSE(t->neighbor(0, "w"));
    EXPECT_FALSE(t->IconAfter(0, 1, false));
  }
}

TEST(TextTest, LinesAndSlices) {
  TextPtr t = TwoLines();
  ASSERT_EQ(t->String(), "ab\ncd");
  EXPECT_EQ(t->Lines(), 2);
  struct Case {
    int64_t pos, line;
  };
  for (Case c : {Case{-1, -1}, Case{0, 0}, Case{2, 0}, Case{3, 1}, Case{5, 1}, Case{100, 1}}) {
    EXPECT_EQ(t->LineOf(c.pos), c.line) << c.pos;
  }
  EXPECT_EQ(t->LineStart(1), 3);
  // Out-of-range questions are clamped, never undefined.
  EXPECT_EQ(t->LineStart(-4), 0);
  EXPECT_EQ(t->LineStart(9), 3);
  EXPECT_EQ(t->Slice(1, 4), "b\nc");
  EXPECT_EQ(t->Slice(-3, 99), "ab\ncd");
  EXPECT_EQ(t->Slice(4, 2), "");
  std::string buf = "x";
  t->AppendSlice(buf, 3, 5);
  EXPECT_EQ(buf, "xcd");
}

TEST(TextTest, PointsClampIntoTheText) {
  TextPtr t = TwoLines();
  EXPECT_EQ(*t->Box(0), R(0, 0, 8, 16));
  EXPECT_FALSE(t->Box(-1));
  EXPECT_FALSE(t->Box(t->Len()));
  EXPECT_EQ(*t->Point(-5), Pt(4, 8));
  EXPECT_EQ(*t->Point(t->Len() + 3), Pt(12, 28));
  EXPECT_EQ(t->boxAt(99), R(8, 20, 16, 36));
}

TEST(TextTest, NearestPrefersInsideLowerOffsetAndNeverANewline) {
  TextPtr t = TwoLines();
  // On the shared edge of "a" and "b": inside both, the lower offset wins.
  EXPECT_EQ(t->Nearest(Pt(8, 5)), 0);
  // Right of the first line: the "\n" box (16..17) is nearer than "b", but a
  // newline is never the answer.
  EXPECT_EQ(t->Nearest(Pt(17, 8)), 1);
  EXPECT_EQ(t->Nearest(Pt(100, 30)), 4);

  TextPtr blocks = TwoBlocks();
  ASSERT_EQ(blocks->String(), "ab\n\ncd");
  // Restricted to the second block, a point over the first block answers
  // the second block's nearest byte.
  EXPECT_EQ(blocks->NearestIn(blocks->Containers()[1], Pt(0, 0)), 4);
  Container newline_only;
  newline_only.start = 2;
  newline_only.end = 4;
  EXPECT_EQ(blocks->NearestIn(newline_only, Pt(0, 0)), 2);
}

TEST(TextTest, ContainerAtCoversEachBlockButNotTheSeparator) {
  TextPtr t = TwoBlocks();
  struct Case {
    int64_t pos;
    std::optional<int> want;
  };
  for (Case c : {Case{0, 0}, Case{1, 0}, Case{2, std::nullopt}, Case{3, std::nullopt}, Case{4, 1},
                 Case{5, 1}, Case{6, std::nullopt}, Case{-1, std::nullopt}}) {
    EXPECT_EQ(t->ContainerAt(c.pos), c.want) << c.pos;
  }
}

TEST(TextTest, IconAfterCountsStrictlyBeyondThePosition) {
  TextPtr t = WithIcons();
  ASSERT_EQ(t->String(), "a \u25A1 b \u25A1");
  ASSERT_EQ(t->IconStarts(), (std::vector<int64_t>{2, 8}));
  struct Case {
    int64_t pos;
    int n;
    bool backward;
    std::optional<int64_t> want;
  };
  for (Case c : {Case{0, 1, false, 2}, Case{0, 0, false, 2}, Case{0, -3, false, 2},
                 Case{2, 1, false, 8}, Case{0, 2, false, 8}, Case{0, 3, false, std::nullopt},
                 Case{10, 1, true, 8}, Case{8, 1, true, 2}, Case{8, 0, true, 2},
                 Case{11, 2, true, 2}, Case{2, 1, true, std::nullopt}}) {
    EXPECT_EQ(t->IconAfter(c.pos, c.n, c.backward), c.want)
        << c.pos << " " << c.n << " " << c.backward;
  }
  for (int64_t p = 0; p < t->Len(); ++p) {
    EXPECT_EQ(t->IsIcon(p), (p >= 2 && p < 5) || (p >= 8 && p < 11)) << p;
  }
}

TEST(TextTest, EnclosingWidensToTheParentAndAroundTakesTheBlankLine) {
  TextPtr t = TwoBlocks();
  ASSERT_EQ(t->Tree().size(), 3u);
  // A byte inside the first block: the block itself.
  EXPECT_EQ(t->enclosing(1, 1, false), (Range{0, 2}));
  // The exact block: its parent, the root.
  EXPECT_EQ(t->enclosing(0, 2, false), (Range{0, 6}));
  // The root's whole range: nothing encloses it.
  EXPECT_FALSE(t->enclosing(0, 6, false));
  // With around, the first block reaches to where the second starts.
  EXPECT_EQ(t->enclosing(0, 2, true), (Range{0, 4}));
  EXPECT_EQ(t->enclosing(0, 4, true), (Range{0, 6}));
  // The last block extends to the end of the text, which equals itself.
  EXPECT_EQ(t->enclosing(4, 6, true), (Range{0, 6}));
}

TEST(TextTest, EditWithoutEditsCopiesTextBoxesAndIconsButNoContainers) {
  TextPtr t = WithIcons();
  TextPtr e = t->Edit({});
  EXPECT_EQ(e->String(), t->String());
  for (int64_t p = 0; p < t->Len(); ++p) {
    EXPECT_EQ(e->Box(p), t->Box(p)) << p;
    EXPECT_EQ(e->IsIcon(p), t->IsIcon(p)) << p;
  }
  EXPECT_EQ(e->IconStarts(), t->IconStarts());
  EXPECT_EQ(e->Words(), t->Words());
  EXPECT_EQ(e->CellWidth(), t->CellWidth());
  EXPECT_TRUE(e->Containers().empty());
  EXPECT_TRUE(e->Tree().empty());
  // Without containers, the container objects and moves find nothing.
  EXPECT_FALSE(e->enclosing(1, 1, false));
  EXPECT_FALSE(e->neighbor(0, "w"));
  EXPECT_FALSE(e->ContainerAt(0));
}

TEST(TextTest, EditGivesInsertedBytesTheBoxOfTheEditPoint) {
  TextPtr t = New({Boxed("abcdefgh", 0, 0, 8, 16, 1)});
  TextPtr e = t->Edit({{4, 6, "XYZ"}});
  EXPECT_EQ(e->String(), "abcdXYZgh");
  for (int64_t p : {4, 5, 6}) EXPECT_EQ(*e->Box(p), *t->Box(4)) << p;
  EXPECT_EQ(*e->Box(7), *t->Box(6));
  EXPECT_EQ(*e->Box(8), *t->Box(7));
  EXPECT_FALSE(e->Box(9));

  TextPtr multi = t->Edit({{0, 1, ""}, {3, 3, "\n"}, {8, 8, "!"}});
  EXPECT_EQ(multi->String(), "bc\ndefgh!");
  EXPECT_EQ(multi->Lines(), 2);
  EXPECT_EQ(multi->LineStart(1), 3);
  EXPECT_EQ(*multi->Box(2), *t->Box(3));
  EXPECT_EQ(*multi->Box(8), *t->Box(7));  // appended past the end: the last box
}

TEST(TextTest, EditDropsTouchedIconsAndShiftsTheOthers) {
  TextPtr t = WithIcons();
  // Delete the last byte of the first placeholder.
  TextPtr e = t->Edit({{4, 5, ""}});
  EXPECT_EQ(e->IconStarts(), (std::vector<int64_t>{7}));
  for (int64_t p = 0; p < e->Len(); ++p) EXPECT_EQ(e->IsIcon(p), p >= 7 && p < 10) << p;
  // An insertion right before an icon leaves it whole.
  TextPtr ins = t->Edit({{2, 2, "zz"}});
  EXPECT_EQ(ins->IconStarts(), (std::vector<int64_t>{4, 10}));
}

TEST(TextTest, EditOnATextWithoutBoxesUsesTheZeroRectangle) {
  TextPtr e = New({})->Edit({{0, 0, "ab\nc"}});
  EXPECT_EQ(e->String(), "ab\nc");
  EXPECT_EQ(e->Lines(), 2);
  EXPECT_EQ(*e->Box(0), geom::Rect{});
  EXPECT_EQ(e->Box(0)->min, geom::Point{});
}

TEST(TextTest, EditClampsBrokenEditLists) {
  TextPtr t = New({Boxed("abcdefgh", 0, 0, 8, 16, 1)});
  // Past the end, then out of order: clamped into the text and into order.
  TextPtr e = t->Edit({{5, 100, "x"}, {2, 3, "y"}, {-4, -1, "z"}});
  EXPECT_EQ(e->String(), "abcdexyz");
  EXPECT_EQ(e->Len(), 8);
  EXPECT_TRUE(e->Box(7));
}

}  // namespace
}  // namespace mivo::screentext
