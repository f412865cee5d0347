#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "internal/domain/screentext/layout.hpp"
#include "internal/domain/screentext/testwords.hpp"

namespace mivo::screentext {
namespace {

using geom::R;
using testwords::Boxed;
using testwords::Icon;
using testwords::W;

// The texts of each group, for readable expectations.
std::vector<std::vector<std::string>> Texts(const std::vector<Word>& words,
                                            const std::vector<Group>& groups) {
  std::vector<std::vector<std::string>> out;
  for (const Group& g : groups) {
    out.emplace_back();
    for (int k : g) out.back().push_back(words[k].text);
  }
  return out;
}

TEST(ContainersTest, LineTallStretchesShortLinesToTwoAndAHalfCells) {
  std::vector<Word> words = {W("a", 0, 100, 10, 108, 1), W("b", 20, 102, 30, 106, 1),
                             W("c", 0, 200, 10, 219, 2), W("icon", 0, 300, 10, 304, 0)};
  std::vector<Word> tall = lineTall(words, 8);
  // Line 1 runs 100..108 (8 high): 6 up and 6 down, for both its words.
  EXPECT_EQ(tall[0].bounds, R(0, 94, 10, 114));
  EXPECT_EQ(tall[1].bounds, R(20, 94, 30, 114));
  // 19 high: 0 up, 1 down.
  EXPECT_EQ(tall[2].bounds, R(0, 200, 10, 220));
  // Words without a line stay as they are.
  EXPECT_EQ(tall[3].bounds, words[3].bounds);
}

TEST(ContainersTest, NearOnOneRowDependsOnTheGapAndTheLineSpacing) {
  const int cell = 8;
  std::map<int, int> spacing = {{1, 10}, {2, 10}, {3, 30}, {4, 30}};
  struct Case {
    const char* name;
    Word a, b;
    const std::map<int, int>* spacing;
    bool want;
  };
  const Case cases[] = {
      {"same line, 4 cells", W("a", 0, 0, 16, 20, 1), W("b", 48, 0, 64, 20, 1), &spacing, true},
      {"same line, 4 cells + 1", W("a", 0, 0, 16, 20, 1), W("b", 49, 0, 64, 20, 1), &spacing, false},
      {"other lines, twice the spacing", W("a", 0, 0, 16, 20, 1), W("b", 36, 2, 50, 22, 2), &spacing,
       true},
      {"other lines, beyond twice the spacing", W("a", 0, 0, 16, 20, 1), W("b", 37, 2, 50, 22, 2),
       &spacing, false},
      {"wide spacing never raises the limit", W("a", 0, 0, 16, 20, 3), W("b", 49, 2, 60, 22, 4),
       &spacing, false},
      {"other lines, no spacing known", W("a", 0, 0, 16, 20, 1), W("b", 48, 2, 60, 22, 2), nullptr,
       true},
      {"half a height apart vertically", W("a", 0, 0, 16, 20, 1), W("b", 20, 30, 30, 50, 1), nullptr,
       true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(near(cell, c.spacing, c.a, c.b), c.want) << c.name;
    EXPECT_EQ(near(cell, c.spacing, c.b, c.a), c.want) << c.name << " (swapped)";
  }
}

TEST(ContainersTest, NearForIconsAndStackedWords) {
  const int cell = 8;
  Word icon = Icon(0, 0, 16, 16);
  struct Case {
    const char* name;
    Word a, b;
    bool want;
  };
  const Case cases[] = {
      {"icon, text 2 cells right", icon, W("t", 32, 0, 60, 16), true},
      {"icon, text 2 cells + 1 right", icon, W("t", 33, 0, 60, 16), false},
      {"icon, text just below", icon, W("t", 0, 18, 40, 34), false},
      // Stacked (more than half the smaller height apart).
      {"upper 1.6 times as tall", W("u", 0, 0, 40, 16), W("l", 0, 26, 40, 36), true},
      {"lower 1.6 times as tall", W("u", 0, 0, 40, 10), W("l", 0, 20, 40, 36), false},
      {"overlap of one cell", W("u", 0, 0, 40, 16), W("l", 32, 26, 80, 42), true},
      {"overlap below one cell", W("u", 0, 0, 40, 16), W("l", 33, 26, 80, 42), false},
      {"narrow words overlapping fully", W("u", 0, 0, 4, 16), W("l", 0, 26, 4, 42), true},
      {"gap of twice the height", W("u", 0, 0, 40, 16), W("l", 0, 48, 40, 64), true},
      {"gap beyond twice the height", W("u", 0, 0, 40, 16), W("l", 0, 49, 40, 65), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(near(cell, nullptr, c.a, c.b), c.want) << c.name;
    EXPECT_EQ(near(cell, nullptr, c.b, c.a), c.want) << c.name << " (swapped)";
  }
}

TEST(ContainersTest, WordBetweenLooksOnlyInTheGapAndTheSharedColumns) {
  const geom::Rect a = R(0, 0, 40, 10), b = R(10, 30, 60, 40);
  struct Case {
    const char* name;
    geom::Rect k;
    bool want;
  };
  for (const Case& c : {Case{"in the gap", R(20, 12, 30, 28), true},
                        Case{"touching both", R(20, 10, 30, 30), true},
                        Case{"outside the shared columns", R(0, 12, 10, 28), false},
                        Case{"reaching into the lower word", R(20, 12, 30, 31), false}}) {
    std::vector<Word> words = {W("a", 0, 0, 40, 10), W("b", 10, 30, 60, 40), W("k", c.k.min.x, c.k.min.y, c.k.max.x, c.k.max.y)};
    EXPECT_EQ(wordBetween(words, a, b), c.want) << c.name;
    EXPECT_EQ(wordBetween(words, b, a), c.want) << c.name << " (swapped)";
  }
  // Overlapping vertically, or apart horizontally: never.
  std::vector<Word> words = {W("k", 0, 0, 100, 100)};
  EXPECT_FALSE(wordBetween(words, R(0, 0, 10, 10), R(0, 5, 10, 20)));
  EXPECT_FALSE(wordBetween(words, R(0, 0, 10, 10), R(10, 30, 20, 40)));
}

TEST(ContainersTest, BordersAndColoursKeepWordsApart) {
  // Two stacked words of one column; the upper's separator line lies at the
  // lower's top edge.
  std::vector<Word> stacked = {Boxed("upper", 0, 0, 8, 16, 1), Boxed("lower", 0, 20, 8, 16, 2)};
  EXPECT_EQ(findContainers(stacked, 8).size(), 1u);
  stacked[0].border_below = 4;
  EXPECT_EQ(findContainers(stacked, 8).size(), 2u);
  stacked[0].border_below = 5;  // the line lies below the lower word's top
  EXPECT_EQ(findContainers(stacked, 8).size(), 1u);
  stacked[0].border_below = 0;
  stacked[1].border_above = 4;
  EXPECT_EQ(findContainers(stacked, 8).size(), 2u);

  struct Case {
    uint32_t a, b;
    size_t groups;
  };
  for (Case c : {Case{0x101010, 0x101029, 2}, Case{0x101010, 0x101028, 1},
                 Case{0x101010, 0x291010, 2}, Case{0x101010, 0x102810, 1}, Case{0, 0xFFFFFF, 1},
                 Case{0x0000FF, 0, 1}}) {
    std::vector<Word> row = {Boxed("left", 0, 0, 8, 16, 1), Boxed("right", 40, 0, 8, 16, 1)};
    row[0].background = c.a;
    row[1].background = c.b;
    EXPECT_EQ(findContainers(row, 8).size(), c.groups) << std::hex << c.a << " " << c.b;
  }
}

TEST(ContainersTest, HighlightedListItemJoinsItsNeighbours) {
  // One-word rows one cell high, tops 3 cells apart; the middle row is
  // highlighted.
  auto rows = [](int pitch) {
    std::vector<Word> words;
    for (int i = 0; i < 3; ++i) {
      words.push_back(W("item", 0, i * pitch, 32, i * pitch + 8, i + 1));
      words.back().background = i == 1 ? 0x3060C0 : 0x202020;
    }
    return words;
  };
  std::vector<Word> spaced = rows(24);
  std::vector<bool> no_gutter(3, false);
  EXPECT_EQ(highlightedItems(lineTall(spaced, 8), no_gutter, 8), (std::vector<Triple>{{0, 1, 2}}));
  EXPECT_EQ(Texts(spaced, findContainers(spaced, 8)),
            (std::vector<std::vector<std::string>>{{"item", "item", "item"}}));
  // Without the highlight, the outer rows are kept apart by the middle row.
  spaced[1].background = 0x202020;
  EXPECT_TRUE(highlightedItems(lineTall(spaced, 8), no_gutter, 8).empty());
  // Rows so close that their stretched extents overlap are no list rows.
  EXPECT_TRUE(highlightedItems(lineTall(rows(16), 8), no_gutter, 8).empty());
}

// A code view: line numbers at the left edge, code from four cells to their
// right.
std::vector<Word> CodeView(int code_x) {
  std::vector<Word> words;
  const char* lines[] = {"int main() {", "return 0;", "}"};
  for (int i = 0; i < 3; ++i) {
    const int y = i * 20;
    words.push_back(Boxed(std::to_string(i + 1), 0, y, 8, 16, i + 1));
    for (Word& w : testwords::Line(lines[i], code_x, y, i + 1)) words.push_back(w);
  }
  return words;
}

TEST(ContainersTest, LineNumberGutterIsItsOwnContainer) {
  std::vector<Word> code = CodeView(32);
  std::vector<bool> gutter = lineNumberGutter(code, 8);
  for (size_t i = 0; i < code.size(); ++i) {
    const bool number = code[i].text.size() == 1 && std::isdigit(code[i].text[0]);
    EXPECT_EQ(gutter[i], number) << code[i].text;
  }
  EXPECT_EQ(Texts(code, findContainers(code, 8)),
            (std::vector<std::vector<std::string>>{{"1", "2", "3"},
                                                   {"int", "main()", "{", "return", "0;", "}"}}));
  // Code one cell from the numbers: no gutter, one container.
  std::vector<Word> close = CodeView(16);
  std::vector<bool> none = lineNumberGutter(close, 8);
  EXPECT_EQ(std::count(none.begin(), none.end(), true), 0);
  EXPECT_EQ(findContainers(close, 8).size(), 1u);
}

TEST(ContainersTest, GutterNumbersAlignedByTheirRightEdge) {
  // "10" has its right neighbour too close to count, but its right edge
  // lines up with the marked single digits.
  std::vector<Word> words;
  for (int i = 0; i < 3; ++i) {
    words.push_back(Boxed(std::to_string(i + 7), 8, i * 20, 8, 16, i + 1));
    words.push_back(Boxed("code", 40, i * 20, 8, 16, i + 1));
  }
  words.push_back(Boxed("10", 0, 60, 8, 16, 4));
  words.push_back(Boxed("x", 24, 60, 8, 16, 4));
  std::vector<bool> gutter = lineNumberGutter(words, 8);
  EXPECT_TRUE(gutter[0] && gutter[2] && gutter[4]);
  EXPECT_TRUE(gutter[6]);
  EXPECT_FALSE(gutter[7]);
  // Signs, and numbers beyond 64 bits, are no line numbers.
  for (const char* text : {"+1", "-1", "99999999999999999999", "1.5"}) {
    std::vector<Word> w = words;
    w[6].text = text;
    EXPECT_FALSE(lineNumberGutter(w, 8)[6]) << text;
  }
}

TEST(ContainersTest, MergeNestedNeedsWordsOnOppositeSides) {
  std::vector<Word> words = {W("top", 0, 0, 100, 10), W("bottom", 0, 90, 100, 100),
                             W("inner", 40, 40, 60, 50), W("side", 80, 40, 100, 100)};
  // The small group lies inside the large one with words above and below.
  EXPECT_EQ(mergeNested(words, {{0, 1}, {2}}), (std::vector<Group>{{0, 1, 2}}));
  EXPECT_TRUE(nested(words, {2}, {0, 1}));
  // Words above and to the right only: not surrounded.
  EXPECT_EQ(mergeNested(words, {{0, 3}, {2}}), (std::vector<Group>{{0, 3}, {2}}));
  // Merging can make a later pair nested: both inner groups end in the first.
  std::vector<Word> more = words;
  more.push_back(W("inner2", 40, 60, 60, 70));
  EXPECT_EQ(mergeNested(more, {{2}, {0, 1}, {4}}), (std::vector<Group>{{2, 0, 1, 4}}));

  EXPECT_TRUE(mostlyInside(R(0, 0, 10, 10), R(5, 0, 100, 100)));
  EXPECT_FALSE(mostlyInside(R(0, 0, 10, 10), R(6, 0, 100, 100)));
  EXPECT_FALSE(mostlyInside(R(0, 0, 10, 10), R(10, 0, 100, 100)));
}

TEST(ContainersTest, FacingToleratesFourPixelsOfOverlap) {
  const geom::Rect c = R(0, 0, 100, 20);
  struct Case {
    const char* dir;
    geom::Rect k;
    Facing want;
  };
  const Case cases[] = {
      {"l", R(97, 0, 150, 20), {-3, 0, true}},
      {"l", R(95, 0, 150, 20), {-5, 0, false}},
      {"l", R(120, 30, 150, 40), {20, 10, true}},
      {"h", R(-50, 0, -10, 20), {10, 0, true}},
      {"k", R(110, -30, 150, -10), {10, 10, true}},
      {"j", R(0, 16, 100, 30), {-4, 0, true}},
      {"j", R(0, 15, 100, 30), {-5, 0, false}},
  };
  for (const Case& c2 : cases) {
    Facing f = facing(c2.dir, c, c2.k);
    EXPECT_EQ(f.ok, c2.want.ok) << c2.dir << c2.k;
    if (f.ok) {
      EXPECT_EQ(f.distance, c2.want.distance) << c2.dir << c2.k;
      EXPECT_EQ(f.offset, c2.want.offset) << c2.dir << c2.k;
    }
  }
}

// Three blocks: A and B side by side on top, C spanning the width below.
TextPtr ThreeBlocks() {
  std::vector<Word> words;
  for (Word& w : testwords::Line("alpha", 0, 0, 1)) words.push_back(w);
  for (Word& w : testwords::Line("beta", 200, 0, 1)) words.push_back(w);
  for (Word& w : testwords::Line("gamma delta epsilon zeta eta theta iota", 0, 100, 2)) words.push_back(w);
  return New(words);
}

TEST(ContainersTest, NeighborWalksReadingOrderAndTheTree) {
  TextPtr t = ThreeBlocks();
  ASSERT_EQ(t->Containers().size(), 3u);
  ASSERT_EQ(t->String().substr(0, 12), "alpha\n\nbeta\n");
  const auto& cs = t->Containers();
  auto start = [](std::optional<Container> c) { return c ? c->start : int64_t{-1}; };
  auto range = [](std::optional<Container> c) { return c ? Range{c->start, c->end} : Range{-1, -1}; };
  // Reading order wraps both ways.
  EXPECT_EQ(start(t->neighbor(2, "w")), cs[0].start);
  EXPECT_EQ(start(t->neighbor(0, "W")), cs[2].start);
  EXPECT_EQ(start(t->neighbor(0, "w")), cs[1].start);
  // A sibling to the right.
  EXPECT_EQ(start(t->neighbor(0, "l")), cs[1].start);
  EXPECT_EQ(start(t->neighbor(1, "h")), cs[0].start);
  // Nothing below A among its siblings: climb to the row and find C.
  EXPECT_EQ(start(t->neighbor(0, "j")), cs[2].start);
  EXPECT_EQ(start(t->neighbor(1, "j")), cs[2].start);
  // Up from C: the whole top row, an inner node spanning A and B.
  EXPECT_EQ(range(t->neighbor(2, "k")), (Range{cs[0].start, cs[1].end}));
  // Nothing right of B anywhere up the tree; bad directions and indices.
  EXPECT_FALSE(t->neighbor(1, "l"));
  EXPECT_FALSE(t->neighbor(0, "x"));
  EXPECT_FALSE(t->neighbor(3, "w"));
  EXPECT_FALSE(t->neighbor(-1, "w"));
}

TEST(ContainersTest, NeighborPrefersBlocksInLineOverNearerOnesOffTheLine) {
  // B lies right of A but lower; C lies on A's row, further away.
  std::vector<Word> words = {Boxed("alpha", 0, 0, 8, 16, 1), Boxed("beta", 200, 60, 8, 16, 2)};
  TextPtr two = New(words);
  ASSERT_EQ(two->Containers().size(), 2u);
  EXPECT_EQ(two->neighbor(0, "l")->start, two->Containers()[1].start);
  EXPECT_EQ(two->neighbor(1, "h")->start, 0);

  words.push_back(Boxed("gamma", 400, 0, 8, 16, 1));
  TextPtr three = New(words);
  ASSERT_EQ(three->String(), "alpha\n\nbeta\n\ngamma");
  EXPECT_EQ(three->neighbor(0, "l")->start, three->Containers()[2].start);
  // From C going left, A (in line) wins over the nearer B.
  EXPECT_EQ(three->neighbor(2, "h")->start, 0);
}

}  // namespace
}  // namespace mivo::screentext
