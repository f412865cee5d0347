#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "internal/domain/screentext/layout.hpp"
#include "internal/domain/screentext/testwords.hpp"

namespace mivo::screentext {
namespace {

using geom::R;
using testwords::Boxed;
using testwords::Icon;
using testwords::W;

std::vector<geom::Rect> Boxes(const Text& t, int64_t from, int64_t to) {
  std::vector<geom::Rect> out;
  for (int64_t p = from; p < to; ++p) out.push_back(*t.Box(p));
  return out;
}

TEST(BuildTest, NothingToLayOut) {
  Word inverted = W("y", 0, 0, 1, 1);
  inverted.bounds = geom::Rect{{0, 10}, {10, 5}};
  for (const std::vector<Word>& words :
       {std::vector<Word>{}, std::vector<Word>{W(" \t\u00a0", 0, 0, 10, 10), W("", 0, 0, 10, 10)},
        std::vector<Word>{W("x", 10, 0, 10, 10), inverted}}) {
    TextPtr t = New(words);
    EXPECT_EQ(t->String(), "");
    EXPECT_EQ(t->Lines(), 1);
    EXPECT_EQ(t->LineStart(0), 0);
    EXPECT_FALSE(t->Box(0));
    EXPECT_TRUE(t->Containers().empty());
    EXPECT_TRUE(t->Tree().empty());
    EXPECT_EQ(t->CellWidth(), 1);
  }
}

TEST(BuildTest, OneWordIsOneContainer) {
  TextPtr t = New({W("hello", 100, 0, 150, 10, 1)});
  EXPECT_EQ(t->String(), "hello");
  EXPECT_EQ(t->Lines(), 1);
  EXPECT_EQ(Boxes(*t, 0, 5), (std::vector<geom::Rect>{R(100, 0, 110, 10), R(110, 0, 120, 10),
                                                      R(120, 0, 130, 10), R(130, 0, 140, 10),
                                                      R(140, 0, 150, 10)}));
  ASSERT_EQ(t->Containers().size(), 1u);
  EXPECT_EQ(t->Containers()[0].start, 0);
  EXPECT_EQ(t->Containers()[0].end, 5);
  EXPECT_EQ(t->Containers()[0].bounds, R(100, 0, 150, 10));
  EXPECT_EQ(t->Tree(), t->Containers());
  EXPECT_EQ(t->Words(), std::vector<geom::Rect>{R(100, 0, 150, 10)});
}

TEST(BuildTest, BlocksAreSeparatedByABlankLine) {
  TextPtr t = New({Boxed("ab", 0, 0, 8, 16, 1), Boxed("cd", 400, 30, 8, 16, 2)});
  ASSERT_EQ(t->String(), "ab\n\ncd");
  EXPECT_EQ(t->CellWidth(), 8);
  // The first "\n" is a pixel wide at the end of the first block's last word;
  // the second is a cell square just above the second block.
  EXPECT_EQ(*t->Box(2), R(16, 0, 17, 16));
  EXPECT_EQ(*t->Box(3), R(400, 22, 408, 30));
  EXPECT_EQ(t->LineStart(1), 3);
  EXPECT_EQ(t->LineStart(2), 4);
  ASSERT_EQ(t->Containers().size(), 2u);
  EXPECT_EQ(t->Containers()[1].start, 4);
  EXPECT_EQ(t->Containers()[1].end, 6);
  EXPECT_EQ(t->Tree()[0].start, 0);
  EXPECT_EQ(t->Tree()[0].end, 6);
}

TEST(BuildTest, OneSpaceBetweenWordsHoweverWide) {
  // "cd" is 40 pixels right of "ab"; the long word below holds the block
  // together.
  TextPtr t = New({Boxed("ab", 0, 0, 8, 16, 1), Boxed("cd", 56, 0, 8, 16, 1),
                   Boxed("efghijklm", 0, 20, 8, 16, 2)});
  ASSERT_EQ(t->String(), "ab cd\nefghijklm");
  EXPECT_EQ(*t->Box(2), R(16, 0, 56, 16));
  // Touching or overlapping words still give their space a pixel.
  TextPtr touching = New({Boxed("ab", 0, 0, 8, 16, 1), Boxed("cd", 14, 0, 8, 16, 1)});
  ASSERT_EQ(touching->String(), "ab cd");
  EXPECT_EQ(*touching->Box(2), R(16, 0, 17, 16));
}

TEST(BuildTest, IndentationIsMeasuredInCells) {
  struct Case {
    int x;
    std::string want;
  };
  for (const Case& c : {Case{35, "abcdefghij\n    xy"}, Case{34, "abcdefghij\n   xy"},
                        Case{0, "abcdefghij\nxy"}}) {
    TextPtr t = New({Boxed("abcdefghij", 0, 0, 10, 16, 1), Boxed("xy", c.x, 20, 10, 16, 2)});
    EXPECT_EQ(t->String(), c.want) << c.x;
  }
  // The spaces share the stretch from the block's edge to the word.
  TextPtr t = New({Boxed("abcdefghij", 0, 0, 10, 16, 1), Boxed("xy", 35, 20, 10, 16, 2)});
  EXPECT_EQ(Boxes(*t, 11, 15), (std::vector<geom::Rect>{R(0, 20, 8, 36), R(8, 20, 17, 36),
                                                       R(17, 20, 26, 36), R(26, 20, 35, 36)}));
}

TEST(BuildTest, AWordJoinsALineWhenItsCentreLiesInside) {
  std::vector<Word> words = {W("line", 0, 0, 40, 16), W("w", 50, 0, 60, 31), W("w", 50, 0, 60, 32),
                             W("w", 50, -16, 60, 16), W("w", 50, -18, 60, 16)};
  EXPECT_TRUE(sameLine(words, {0}, words[1]));   // centre 15
  EXPECT_FALSE(sameLine(words, {0}, words[2]));  // centre 16, the bottom edge
  EXPECT_TRUE(sameLine(words, {0}, words[3]));   // centre 0, the top edge
  EXPECT_FALSE(sameLine(words, {0}, words[4]));  // centre -1
  EXPECT_EQ(groupLines(words, {0, 2}), (std::vector<Group>{{0}, {2}}));
  // The line grows with each word that joins it.
  EXPECT_EQ(groupLines(words, {0, 1, 2}), (std::vector<Group>{{0, 1, 2}}));
}

TEST(BuildTest, BlankLinesFollowTheLinePitch) {
  // Lines 4 pixels high, their tops 5 apart, then a gap of some pitches; the
  // 8-pixel cells stretch each line to 20 pixels, which keeps them together.
  struct Case {
    int gap;
    std::string want;
  };
  for (const Case& c : {Case{5, "abcd\nabcd\nabcd"}, Case{10, "abcd\nabcd\n\nabcd"},
                        Case{12, "abcd\nabcd\n\nabcd"}, Case{15, "abcd\nabcd\n\n\nabcd"},
                        Case{30, "abcd\nabcd\n\n\nabcd"}}) {
    TextPtr t = New({Boxed("abcd", 0, 0, 8, 4, 1), Boxed("abcd", 0, 5, 8, 4, 2),
                     Boxed("abcd", 0, 5 + c.gap, 8, 4, 3)});
    EXPECT_EQ(t->String(), c.want) << c.gap;
    ASSERT_EQ(t->Containers().size(), 1u) << c.gap;
  }
  TextPtr t = New({Boxed("abcd", 0, 0, 8, 4, 1), Boxed("abcd", 0, 5, 8, 4, 2),
                   Boxed("abcd", 0, 15, 8, 4, 3)});
  // A blank line's box: a cell wide, two thirds of a pitch high, one pitch
  // below the previous line's top.
  EXPECT_EQ(*t->Box(10), R(0, 10, 8, 13));
  EXPECT_EQ(t->LineStart(2), 10);
  EXPECT_EQ(t->LineStart(3), 11);
}

TEST(BuildTest, WordBoxesAreKeptOnlyForAnUnchangedText) {
  Word own = Boxed("abc", 0, 0, 7, 16, 1);
  own.boxes[1] = R(7, 0, 9, 16);
  TextPtr t = New({own});
  EXPECT_EQ(Boxes(*t, 0, 3), own.boxes);

  // Blanks at the ends go.
  EXPECT_EQ(New({W(" \txy\u00a0", 0, 0, 20, 16, 1)})->String(), "xy");

  Word spaced = W("a  b", 0, 0, 30, 16, 1);
  spaced.boxes = {R(0, 0, 1, 16), R(1, 0, 2, 16), R(2, 0, 3, 16)};  // count matches "a b"
  TextPtr s = New({spaced});
  EXPECT_EQ(s->String(), "a b");
  EXPECT_EQ(Boxes(*s, 0, 3), (std::vector<geom::Rect>{R(0, 0, 10, 16), R(10, 0, 20, 16),
                                                     R(20, 0, 30, 16)}));
}

TEST(BuildTest, SharesFollowDisplayWidthAndScriptDirection) {
  EXPECT_EQ(shares({0, 0}, {30, 10}, {"a", "\u4e16"}),
            (std::vector<geom::Rect>{R(0, 0, 10, 10), R(10, 0, 30, 10)}));
  // Hebrew: the first cluster takes the right end.
  EXPECT_EQ(shares({100, 0}, {130, 10}, Characters("\u05e9\u05dc\u05dd")),
            (std::vector<geom::Rect>{R(120, 0, 130, 10), R(110, 0, 120, 10), R(100, 0, 110, 10)}));
  for (const char* ltr : {"123", "a\u05e9", "(x)"}) {
    EXPECT_FALSE(rightToLeft(ltr)) << ltr;
  }
  EXPECT_TRUE(rightToLeft("12 \u0627\u0628"));
  // Narrower than its clusters: each slice still gets a pixel.
  EXPECT_EQ(shares({0, 0}, {2, 10}, {"a", "b", "c"}),
            (std::vector<geom::Rect>{R(0, 0, 1, 10), R(0, 0, 1, 10), R(1, 0, 2, 10)}));
  EXPECT_TRUE(shares({0, 0}, {10, 10}, {}).empty());
}

TEST(BuildTest, IconWordsLayOutAsPlaceholders) {
  TextPtr t = New({Icon(0, 0, 16, 16)});
  ASSERT_EQ(t->String(), "\u25A1");
  EXPECT_EQ(t->IconStarts(), std::vector<int64_t>{0});
  for (int64_t p = 0; p < 3; ++p) {
    EXPECT_TRUE(t->IsIcon(p));
    EXPECT_EQ(*t->Box(p), R(0, 0, 16, 16));
  }
  EXPECT_EQ(t->CellWidth(), 1);  // icons give no cell samples
}

TEST(BuildTest, CellWidthIsTheUpperMedianOfAdvances) {
  Word boxed = W("abcd", 0, 0, 30, 16);
  boxed.boxes = {R(0, 0, 7, 16), R(7, 0, 16, 16), R(16, 0, 23, 16), R(23, 0, 30, 16)};
  EXPECT_EQ(cellWidth({boxed}), 7);
  EXPECT_EQ(cellWidth({W("0123456789", 0, 0, 60, 10), W("abcdefghij", 0, 20, 60, 30)}), 6);
  // Wide characters count two cells; boxes that do not advance give nothing.
  Word wide = W("\u4e16\u754c", 0, 0, 40, 16);
  wide.boxes = {R(0, 0, 20, 16), R(20, 0, 40, 16)};
  EXPECT_EQ(cellWidth({wide}), 10);
  Word still = W("ab", 0, 0, 40, 16);
  still.boxes = {R(0, 0, 20, 16), R(0, 0, 20, 16)};
  EXPECT_EQ(cellWidth({still}), 1);
  EXPECT_EQ(cellWidth({W("ab", 0, 0, 1, 16)}), 1);
  EXPECT_EQ(cellWidth({}), 1);
}

TEST(BuildTest, AbsurdCoordinatesStayBounded) {
  // A word two billion pixels right of its block's edge: the indentation is
  // capped instead of filling memory.
  Word wide = W("ab", 0, 0, 2'000'000'000, 16, 1);
  wide.boxes = {R(0, 0, 5, 16), R(5, 0, 10, 16)};
  TextPtr t = New({wide, W("b", 1'999'999'990, 20, 2'000'000'000, 36, 2)});
  EXPECT_LT(t->Len(), 20000);
  EXPECT_EQ(t->String().back(), 'b');
}

// Random words of every kind (icons, blanks, wide and right-to-left text,
// overlaps, inverted boxes) must always give a well-formed text whose
// questions all answer.
TEST(BuildTest, RandomScreensKeepTheInvariants) {
  std::mt19937 rng(20);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const char* texts[] = {"word", "a  b", " x ", "\u4e16\u754c", "\u05e9\u05dc\u05dd", "12",
                         "e\u0301t\u00e9", "\t", "", "\xff\xfe", "if(x)", "\U0001F600"};
  for (int round = 0; round < 200; ++round) {
    std::vector<Word> words;
    const int n = pick(0, 60);
    for (int i = 0; i < n; ++i) {
      Word w;
      if (pick(0, 9) == 0) {
        const int x = pick(-50, 800), y = pick(-50, 600);
        w = Icon(x, y, x + pick(1, 30), y + pick(1, 30));
      } else {
        const int x = pick(-50, 800), y = pick(-50, 600);
        w = W(texts[pick(0, 11)], x, y, x + pick(-5, 120), y + pick(-5, 30), pick(0, 8));
        if (pick(0, 2) == 0) {
          for (int k = 0; k < pick(0, 4); ++k) w.boxes.push_back(geom::R(x + 7 * k, y, x + 7 * k + 7, y + 16));
        }
        w.background = pick(0, 3) == 0 ? 0 : static_cast<uint32_t>(pick(0, 0xFFFFFF));
        w.border_above = pick(-2, 6);
        w.border_below = pick(-2, 6);
      }
      words.push_back(w);
    }
    TextPtr t = New(words);
    const std::string& s = t->String();
    ASSERT_EQ(t->Len(), static_cast<int64_t>(s.size()));
    if (!s.empty()) {
      ASSERT_TRUE(t->Box(t->Len() - 1));
      ASSERT_NE(s.back(), '\n');
    }
    ASSERT_FALSE(t->Box(t->Len()));
    ASSERT_EQ(t->Lines(), 1 + std::count(s.begin(), s.end(), '\n'));
    for (int64_t l = 1; l < t->Lines(); ++l) ASSERT_EQ(s[t->LineStart(l) - 1], '\n');

    const auto& tree = t->Tree();
    const auto& cs = t->Containers();
    for (size_t i = 0; i < tree.size(); ++i) {
      ASSERT_EQ(tree[i].node, static_cast<int>(i));
      ASSERT_LT(tree[i].parent, static_cast<int>(i));
      if (i > 0) {
        ASSERT_GE(tree[i].parent, 0);
        ASSERT_LE(tree[tree[i].parent].start, tree[i].start);
        ASSERT_GE(tree[tree[i].parent].end, tree[i].end);
      }
    }
    for (size_t i = 0; i < cs.size(); ++i) {
      ASSERT_EQ(cs[i], tree[cs[i].node]);
      ASSERT_LT(cs[i].start, cs[i].end);
      if (i > 0) {
        ASSERT_EQ(cs[i].start, cs[i - 1].end + 2);
        ASSERT_EQ(s.substr(cs[i - 1].end, 2), "\n\n");
      }
    }
    if (!cs.empty()) {
      ASSERT_EQ(cs.front().start, 0);
      ASSERT_EQ(cs.back().end, t->Len());
    }
    for (int64_t h : t->IconStarts()) ASSERT_EQ(s.substr(h, 3), kIconText);

    // Every question answers, whatever the position.
    for (int k = 0; k < 20; ++k) {
      const int64_t a = pick(-3, static_cast<int>(t->Len()) + 3);
      const int64_t b = pick(-3, static_cast<int>(t->Len()) + 3);
      const int64_t p = t->Nearest({pick(-100, 900), pick(-100, 700)});
      ASSERT_GE(p, 0);
      ASSERT_LE(p, std::max<int64_t>(t->Len() - 1, 0));
      t->ContainerAt(a);
      t->IconAfter(a, pick(-2, 3), pick(0, 1) == 1);
      t->enclosing(std::min(a, b), std::max(a, b), pick(0, 1) == 1);
      for (const char* dir : {"w", "W", "h", "j", "k", "l"}) t->neighbor(pick(-1, 5), dir);
      t->AppText(a, b);
      const int64_t chars = t->AppChars(std::min(a, b), std::max(a, b));
      ASSERT_GE(chars, 0);
      const int64_t start = t->AppStart(a);
      if (a >= 0 && a < t->Len()) {
        ASSERT_GE(start, a);
      }
      TextPtr e = t->Edit({{std::min(a, b), std::max(a, b), "xy\n"}});
      ASSERT_TRUE(e->Box(e->Len() - 1));
      for (int64_t h : e->IconStarts()) ASSERT_EQ(e->String().substr(h, 3), kIconText);
    }
  }
}

// A window: a file sidebar, an editor, and a status line along the bottom.
std::vector<Word> Window() {
  std::vector<Word> words;
  auto add = [&](std::vector<Word> ws) {
    for (Word& w : ws) words.push_back(std::move(w));
  };
  const struct {
    const char* text;
    int x;
  } sidebar[] = {{"Files", 8}, {"src", 8}, {"main.cpp", 24}, {"util.cpp", 24}, {"README", 8}};
  for (int i = 0; i < 5; ++i) add(testwords::Line(sidebar[i].text, sidebar[i].x, 40 + 24 * i, 1 + i));
  const struct {
    const char* text;
    int x;
  } code[] = {{"int main() {", 232}, {"int x = 1;", 264}, {"return x;", 264}, {"}", 232}};
  for (int i = 0; i < 4; ++i) {
    add(testwords::Line(code[i].text, code[i].x, 40 + 20 * i, 10 + i));
  }
  add(testwords::Line("NORMAL main.cpp utf-8", 8, 580, 20));
  return words;
}

TEST(BuildTest, TwoColumnWindowReadsSidebarEditorThenStatus) {
  TextPtr t = New(Window());
  EXPECT_EQ(t->CellWidth(), 8);
  const std::string sidebar = "Files\nsrc\n  main.cpp\n  util.cpp\nREADME";
  const std::string code = "int main() {\n    int x = 1;\n    return x;\n}";
  const std::string status = "NORMAL main.cpp utf-8";
  ASSERT_EQ(t->String(), sidebar + "\n\n" + code + "\n\n" + status);

  // Tree: root → (top row → (sidebar, editor), status).
  const auto& tree = t->Tree();
  ASSERT_EQ(tree.size(), 5u);
  std::vector<int> parents;
  for (const Container& c : tree) parents.push_back(c.parent);
  EXPECT_EQ(parents, (std::vector<int>{-1, 0, 1, 1, 0}));

  const auto& cs = t->Containers();
  ASSERT_EQ(cs.size(), 3u);
  std::vector<std::string> blocks;
  for (const Container& c : cs) blocks.push_back(t->Slice(c.start, c.end));
  EXPECT_EQ(blocks, (std::vector<std::string>{sidebar, code, status}));
  for (size_t i = 1; i < cs.size(); ++i) EXPECT_EQ(cs[i].start, cs[i - 1].end + 2);
  for (const Container& c : cs) EXPECT_EQ(c, tree[c.node]);
  EXPECT_EQ(tree[0].start, 0);
  EXPECT_EQ(tree[0].end, t->Len());
  EXPECT_EQ(tree[1].end, cs[1].end);

  // Moving around: sidebar → editor, down to the status line, and up from
  // the status line to the whole top row.
  EXPECT_EQ(t->neighbor(0, "l")->start, cs[1].start);
  EXPECT_EQ(t->neighbor(1, "h")->start, cs[0].start);
  EXPECT_EQ(t->neighbor(1, "j")->start, cs[2].start);
  EXPECT_EQ(t->neighbor(0, "j")->start, cs[2].start);
  EXPECT_EQ(t->neighbor(2, "k")->node, 1);
  // The editor's words keep their pixels: "return" starts at x 264.
  const int64_t ret = static_cast<int64_t>(t->String().find("return"));
  EXPECT_EQ(t->Box(ret)->min, (geom::Point{264, 80}));
  EXPECT_EQ(t->Nearest({266, 85}), ret);
  EXPECT_EQ(*t->ContainerAt(ret), 1);
  // The engine's view of the editor block: its second line is indented.
  EXPECT_EQ(t->Slice(t->LineStart(t->LineOf(ret)), ret), "    ");
}

}  // namespace
}  // namespace mivo::screentext
