/*
 * Types key sequences into an in-memory editing session and checks the outcome through the engine:
 * selection, mode, registers and marks, and the resulting text and cursor. A session starts with
 * given lines and a 1-based line and column, while selection bounds and marks are byte offsets
 * into the whole text with a line break after each line but the last. Keys typed in later calls
 * continue from the state the earlier ones left, so the order of calls within a test matters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sorn/vim/test_session.hpp"

namespace sorn::vim {
namespace {

// Start and End form a half-open byte range. "v$" on "ab" ends at 3 because it includes the line
// break, while "Vj" over "ab" and "cd" ends at 5, before the break after "cd". For the block, 0 to
// 9 spans both whole lines, not the block's corners.
TEST(Visual, SelectionOfEachKind) {
  struct Case {
    const char* name;
    Lines lines;
    At at;
    const char* keys;
    const char* kind;
    int64_t start, end;
    bool block;
  };
  const Case cases[] = {
      {"v on an empty line takes its line break", {"", "b"}, {1, 1}, "v", "v", 0, 1, false},
      {"v then $ takes the line break", {"ab", "cd"}, {1, 1}, "v$", "v", 0, 3, false},
      {"v backwards", {"abcd"}, {1, 3}, "vh", "v", 1, 3, false},
      {"v at the text's end stays inside it", {"ab"}, {1, 2}, "v", "v", 1, 2, false},
      {"V covers whole lines", {"ab", "cd", "e"}, {1, 2}, "Vj", "V", 0, 5, false},
      {"block", {"abcd", "abcd"}, {1, 2}, "<C-v>jl", "<C-v>", 0, 9, true},
  };
  for (const Case& c : cases) {
    Session s(c.lines, c.at.first, c.at.second);
    ASSERT_TRUE(s.type(c.keys).Ok()) << c.name;
    std::optional<Selection> sel = s.m->GetSelection();
    ASSERT_TRUE(sel.has_value()) << c.name;
    EXPECT_EQ(sel->Kind, c.kind) << c.name;
    EXPECT_EQ(sel->Start, c.start) << c.name;
    EXPECT_EQ(sel->End, c.end) << c.name;
    EXPECT_EQ(sel->Block, c.block) << c.name;
  }
  // A session that has typed nothing is not in visual mode, so it has no selection.
  Session s({"a"});
  EXPECT_FALSE(s.m->GetSelection().has_value());
}

// With tab stops every 8 columns the tab after "a" fills screen columns 1 to 7, counted from 0. On
// the first line that is the single byte 1; the second line starts at byte 4, so the same columns
// are bytes 5 up to 12.
TEST(Visual, BlockOverATabTakesItsWholeWidth) {
  Session s({"a\tb", "abcdefghij"}, 1, 2);
  s.host->SetTabWidth(8);
  ASSERT_TRUE(s.type("<C-v>j").Ok());
  std::optional<Selection> sel = s.m->GetSelection();
  ASSERT_TRUE(sel.has_value());
  EXPECT_EQ(sel->Left, 1);
  EXPECT_EQ(sel->Right, 7);
  ASSERT_EQ(sel->Lines.size(), 2u);
  EXPECT_EQ(sel->Lines[0], (std::array<int64_t, 2>{1, 2}));
  EXPECT_EQ(sel->Lines[1], (std::array<int64_t, 2>{5, 12}));
  ASSERT_TRUE(s.type("$").Ok());
  // After "$" the block has no fixed right edge, which is expressed as the largest int64_t.
  EXPECT_EQ(s.m->GetSelection()->Right, std::numeric_limits<int64_t>::max());
}

TEST(Visual, YankOfLinesGoesToTheFirstLineStart) {
  Session s({"abc", "def", "ghi"}, 2, 2);
  ASSERT_TRUE(s.type("Vky").Ok());
  EXPECT_EQ(s.at(), (At{1, 1}));
  EXPECT_EQ(s.m->Register('"').text, "abc\ndef\n");
}

TEST(Visual, ShiftKeepsTheSelection) {
  Session s({"a", "b", "c"});
  s.host->SetIndentWidth(2);
  s.m->ExpandTab(true);
  // The count is the number of shifts, not of lines: three shifts of width 2 put six spaces before
  // both selected lines. The selection must survive, since the "d" below relies on it.
  ASSERT_TRUE(s.type("Vj3>").Ok());
  EXPECT_EQ(s.lines(), (Lines{"      a", "      b", "c"}));
  EXPECT_EQ(s.m->GetMode(), Mode::kVisual);
  ASSERT_TRUE(s.type("d").Ok());
  EXPECT_EQ(s.lines(), Lines{"c"});
}

// Repeating an object key extends the selection by the next piece: "foo" ends at 3, the space
// after it at 4, "bar" at 7. For brackets it moves out one level, from "bb" starting at 4 to
// "a(bb)c", which is bytes 2 up to 8.
TEST(Visual, GrowingByObjects) {
  Session s({"foo bar baz"});
  ASSERT_TRUE(s.type("viw").Ok());
  EXPECT_EQ(s.m->GetSelection()->End, 3);
  ASSERT_TRUE(s.type("iw").Ok());
  EXPECT_EQ(s.m->GetSelection()->End, 4);
  ASSERT_TRUE(s.type("iw").Ok());
  EXPECT_EQ(s.m->GetSelection()->End, 7);

  Session b({"f(a(bb)c)"}, 1, 5);
  ASSERT_TRUE(b.type("vib").Ok());
  EXPECT_EQ(b.m->GetSelection()->Start, 4);
  ASSERT_TRUE(b.type("ib").Ok());
  EXPECT_EQ(b.m->GetSelection()->Start, 2);
  EXPECT_EQ(b.m->GetSelection()->End, 8);
}

// The inside of an empty pair is taken with both delimiters: the anchor on the
// closing one, the cursor on the opening one, so an operator acts on the pair
// and the next object grows from it. Columns are 1-based, as in Vim.
TEST(Visual, InnerObjectOnAnEmptyPair) {
  struct Case {
    Lines lines;
    At at;
    const char* keys;
    Lines want;
    At cursor;
  };
  // In "(a())" the second "i(" grows from the empty pair to "a()", so "d" leaves "()". In the row
  // with two quoted strings the second "i\"" stays on the empty pair and does not reach "c".
  const Case cases[] = {
      {{"x\"\"y"}, {1, 2}, "vi\"d", {"xy"}, {1, 2}},
      {{"x\"\"y"}, {1, 3}, "vi\"d", {"xy"}, {1, 2}},
      {{"x\"\"y"}, {1, 1}, "vi\"d", {"xy"}, {1, 2}},
      {{"x\"\"y"}, {1, 2}, "vi\"<Esc>", {"x\"\"y"}, {1, 2}},
      {{"x``y"}, {1, 2}, "vi`d", {"xy"}, {1, 2}},
      {{"a '' b"}, {1, 1}, "vi'y", {"a '' b"}, {1, 3}},
      {{"ab x()y"}, {1, 1}, "vi(d", {"ab xy"}, {1, 5}},
      {{"ab x()y"}, {1, 1}, "vi(<Esc>", {"ab x()y"}, {1, 5}},
      {{"ab x[]y"}, {1, 1}, "vi[d", {"ab xy"}, {1, 5}},
      {{"ab x{}y"}, {1, 1}, "vi{d", {"ab xy"}, {1, 5}},
      {{"ab x<>y"}, {1, 1}, "vi<d", {"ab xy"}, {1, 5}},
      {{"(a())"}, {1, 4}, "vi(i(d", {"()"}, {1, 2}},
      {{"a \"\" b \"c\""}, {1, 1}, "vi\"i\"d", {"a  b \"c\""}, {1, 3}},
      // With the cursor on a bracket of the pair the pair is taken as well
      // (Vim would keep the one-character selection).
      {{"x()y"}, {1, 2}, "vi(d", {"xy"}, {1, 2}},
      {{"x()y"}, {1, 3}, "vi(d", {"xy"}, {1, 2}},
      // An empty tag pair's inside keeps the cursor where it starts.
      {{"x<a></a>y"}, {1, 3}, "vitd", {"x<a>/a>y"}, {1, 5}},
  };
  for (const Case& c : cases) {
    Session s(c.lines, c.at.first, c.at.second);
    ASSERT_TRUE(s.type(c.keys).Ok()) << c.keys << " on " << c.lines[0];
    EXPECT_EQ(s.lines(), c.want) << c.keys << " on " << c.lines[0] << " at " << c.at.second;
    EXPECT_EQ(s.at(), c.cursor) << c.keys << " on " << c.lines[0] << " at " << c.at.second;
  }
}

TEST(Visual, LeavingAndComingBack) {
  Session s({"abcdef"}, 1, 2);
  ASSERT_TRUE(s.type("vll<Esc>").Ok());
  // Both marks sit on characters, so '>' is 3, the last selected one, and not the exclusive end 4.
  EXPECT_EQ(s.host->GetMark('<'), 1);
  EXPECT_EQ(s.host->GetMark('>'), 3);
  // The "0" moves the cursor away first, so that landing on column 4 shows "gv" restoring the
  // saved end.
  ASSERT_TRUE(s.type("0gv").Ok());
  EXPECT_EQ(s.at(), (At{1, 4}));
  ASSERT_TRUE(s.type("ov").Ok());  // the kind's own key leaves
  EXPECT_EQ(s.m->GetMode(), Mode::kNormal);
  ASSERT_TRUE(s.type("gv").Ok());
  EXPECT_EQ(s.at(), (At{1, 2}));  // o left the cursor at the start
}

TEST(Visual, BlockOSwapsColumnsOnly) {
  Session s({"abcd", "abcd"}, 1, 2);
  ASSERT_TRUE(s.type("<C-v>jllO").Ok());
  EXPECT_EQ(s.at(), (At{2, 2}));
  ASSERT_TRUE(s.type("d").Ok());
  EXPECT_EQ(s.lines(), (Lines{"a", "a"}));
}

TEST(VisualCommands, BlockAppendPadsShortLines) {
  Session s({"abcd", "a", "abcd"}, 1, 2);
  // The block covers columns 2 and 3, so text is appended at column 4. The line "a" is filled with
  // two spaces to get there.
  ASSERT_TRUE(s.type("<C-v>jjlAX<Esc>").Ok());
  EXPECT_EQ(s.lines(), (Lines{"abcXd", "a  X", "abcXd"}));
}

TEST(VisualCommands, PutOverSelections) {
  Session s({"abc", "xyz"});
  // The register holds a whole line and the selection only "a", so the line "abc" is split around
  // the put line: nothing remains before it and "bc" follows.
  ASSERT_TRUE(s.type("jyykvp").Ok());
  EXPECT_EQ(s.lines(), (Lines{"", "xyz", "bc", "xyz"}));
  Session keep({"abc def"});
  // "P" over a selection leaves the unnamed register alone, so it still holds "abc" and not the
  // replaced "def".
  ASSERT_TRUE(keep.type("yiwwviwP").Ok());
  EXPECT_EQ(keep.lines(), Lines{"abc abc"});
  EXPECT_EQ(keep.m->Register('"').text, "abc");
  ASSERT_TRUE(keep.type("bviwp").Ok());
  EXPECT_EQ(keep.m->Register('"').text, "abc");
  Session empty({"abc"});
  // A failed put reports its error and still ends visual mode.
  EXPECT_EQ(empty.type("v\"qp").Text(), "nothing in register q");
  EXPECT_EQ(empty.m->GetMode(), Mode::kNormal);
}

TEST(VisualCommands, IncrementsAndReplaces) {
  Session s({"0", "0", "0"});
  // "g<C-a>" adds 1 to the first line, 2 to the second and 3 to the third.
  ASSERT_TRUE(s.type("VGg<C-a>").Ok());
  EXPECT_EQ(s.lines(), (Lines{"1", "2", "3"}));
  Session none({"a", "b"});
  // Lines without a number are no error: the text stays as it was and visual mode ends.
  ASSERT_TRUE(none.type("Vj<C-a>").Ok());
  EXPECT_EQ(none.m->GetMode(), Mode::kNormal);
  EXPECT_EQ(none.lines(), (Lines{"a", "b"}));
  Session r({"ab", "cd", "e"});
  // Each selected character is replaced, but line breaks are kept.
  ASSERT_TRUE(r.type("Vjrx").Ok());
  EXPECT_EQ(r.lines(), (Lines{"xx", "xx", "e"}));
  EXPECT_EQ(r.host->labels().back(), "rx");
}

TEST(VisualCommands, SearchForASelectionWithABackslash) {
  Session s({"a\\b", "x", "a\\b"});
  ASSERT_TRUE(s.type("vll*").Ok());
  EXPECT_EQ(s.at(), (At{3, 1}));
  // "\V" makes the characters after it literal except the backslash, so the one in the selected
  // text has to be doubled.
  EXPECT_EQ(s.m->Search().first, "\\Va\\\\b");
}

TEST(VisualCommands, JoinAndMoveSelectedLines) {
  Session s({"a", "b", "c"});
  ASSERT_TRUE(s.type("VJ").Ok());
  EXPECT_EQ(s.lines(), (Lines{"a b", "c"}));
  Session m({"1", "2", "3", "4"});
  // The selection moves with its lines, so the later "d" removes "1" and "2" at their new place.
  ASSERT_TRUE(m.type("Vj]e").Ok());
  EXPECT_EQ(m.lines(), (Lines{"3", "1", "2", "4"}));
  EXPECT_EQ(m.m->GetMode(), Mode::kVisual);
  ASSERT_TRUE(m.type("d").Ok());
  EXPECT_EQ(m.lines(), (Lines{"3", "4"}));
}

TEST(VisualCommands, ColonOpensTheSelectedRange) {
  Session s({"a", "b", "c", "d"}, 2);
  ASSERT_TRUE(s.type("Vj:").Ok());
  EXPECT_EQ(s.m->Line(), ":'<,'>");
  ASSERT_TRUE(s.type("d<CR>").Ok());
  EXPECT_EQ(s.lines(), (Lines{"a", "d"}));
}

}  // namespace
}  // namespace sorn::vim
