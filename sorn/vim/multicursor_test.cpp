#include <gtest/gtest.h>

#include "sorn/vim/test_session.hpp"

namespace sorn::vim {
namespace {

// Cursors at the start of each of three words: "Q" places one at the primary,
// then the primary walks on.
Session ThreeCursors() {
  Session s({"one two three"});
  EXPECT_FALSE(s.type("Qw").Text().size());
  EXPECT_FALSE(s.type("Qw").Text().size());
  return s;
}

TEST(Multicursor, EditAtEveryCursorAndUndoAsOneStep) {
  Session s = ThreeCursors();
  EXPECT_EQ(s.m->Cursors(), (std::vector<int64_t>{0, 4}));
  ASSERT_FALSE(s.type("x"));
  EXPECT_EQ(s.lines(), (Lines{"ne wo hree"}));
  EXPECT_EQ(s.m->Cursors(), (std::vector<int64_t>{0, 3}));
  ASSERT_FALSE(s.type("u"));
  EXPECT_EQ(s.lines(), (Lines{"one two three"}));
}

TEST(Multicursor, InsertAtEveryCursor) {
  Session s = ThreeCursors();
  ASSERT_FALSE(s.type("iab<Esc>"));
  EXPECT_EQ(s.lines(), (Lines{"abone abtwo abthree"}));
}

TEST(Multicursor, MotionsFollowOnlyWhenAsked) {
  Session s = ThreeCursors();
  ASSERT_FALSE(s.type("0"));  // a motion alone is not replayed
  EXPECT_EQ(s.m->Cursors(), (std::vector<int64_t>{0, 4}));
  Session t({"aa bb cc dd"});
  ASSERT_FALSE(t.type("Qw"));
  ASSERT_FALSE(t.type("w"));
  EXPECT_EQ(t.m->Cursors(), (std::vector<int64_t>{0}));
  ASSERT_FALSE(t.type("G"));
  EXPECT_EQ(t.m->Cursors(), (std::vector<int64_t>{0}));
}

TEST(Multicursor, ToggleCounts) {
  struct Case {
    const char* keys;
    std::vector<int64_t> want;
  };
  for (const Case& c : std::vector<Case>{
           {"Q", {0}}, {"QQ", {}}, {"1Q1Q", {0}}, {"2Q", {}}, {"Q2Q", {}}, {"Qw1Q", {0, 3}}}) {
    Session s({"aa bb"});
    ASSERT_FALSE(s.type(c.keys)) << c.keys;
    EXPECT_EQ(s.m->Cursors(), c.want) << c.keys;
  }
}

TEST(Multicursor, ClearMergesRegistersAndRestoreBringsCursorsBack) {
  Session s = ThreeCursors();
  s.host->EnableClipboard();
  s.m->UseClipboard(true);
  ASSERT_FALSE(s.type("yiw"));
  ASSERT_FALSE(s.type("<C-l>"));
  EXPECT_TRUE(s.m->Cursors().empty());
  ASSERT_FALSE(s.type("P"));
  EXPECT_EQ(s.host->Clipboard().text, "one\ntwo\nthree\n");
  EXPECT_EQ(s.lines(), (Lines{"one", "two", "three", "one two three"}));
  ASSERT_FALSE(s.type("u"));
  ASSERT_FALSE(s.type("gQ"));
  EXPECT_EQ(s.m->Cursors(), (std::vector<int64_t>{0, 4}));
}

TEST(Multicursor, NumberingCountsInTextOrder) {
  Session s = ThreeCursors();
  ASSERT_FALSE(s.type("5g<C-a>"));
  EXPECT_EQ(s.lines(), (Lines{"5one 6two 7three"}));
  EXPECT_EQ(s.at(), At(1, 12));  // past the three numbers at or before it
}

TEST(Multicursor, CursorsThatMeetBecomeOne) {
  Session s({"ab"});
  ASSERT_FALSE(s.type("Ql"));
  ASSERT_FALSE(s.type("x"));
  EXPECT_EQ(s.lines(), (Lines{""}));
  EXPECT_TRUE(s.m->Cursors().empty());
}

// Joining a line that starts with a combining mark makes one character of
// the mark and the letter before it; every cursor then rests on its start.
TEST(Multicursor, CursorsRestOnCharacterStarts) {
  Session s({"ab", "\u0301c", "ab", "\u0301c"}, 1, 2);
  ASSERT_FALSE(s.type("Qjj"));
  ASSERT_FALSE(s.type("gJ"));
  EXPECT_EQ(s.lines(), (Lines{"ab\u0301c", "ab\u0301c"}));
  EXPECT_EQ(s.m->Cursors(), (std::vector<int64_t>{1}));
  EXPECT_EQ(s.at(), At(2, 2));
}

TEST(Multicursor, ForgetDropsEverything) {
  Session s = ThreeCursors();
  s.m->ForgetCursors();
  EXPECT_TRUE(s.m->Cursors().empty());
  ASSERT_FALSE(s.type("gQ"));
  EXPECT_TRUE(s.m->Cursors().empty());
}


TEST(Placing, AlongAMotion) {
  struct Case {
    const char* line;
    int64_t col;
    const char* keys;
    std::vector<int64_t> want;
    int64_t cursor;  // 0-based, after placing
  };
  for (const Case& c : std::vector<Case>{
           {"one two three", 1, "zqw", {0, 4, 8, 12}, 0},
           {"a b c d e f g", 1, "3zqw", {0, 6, 12}, 0},
           {"axbxcx", 1, "zqfx", {0, 1, 3, 5}, 0},
           {"axbxcx", 2, "zqfx", {3, 5}, 3},
           // Without a count the motion gets none: % goes to the partner.
           {"(a) (b)", 1, "zq%", {0, 2}, 0},
           {"(a) (b)", 1, "1zq%", {}, 0},
       }) {
    Session s({c.line}, 1, c.col);
    ASSERT_FALSE(s.type(c.keys)) << c.keys;
    EXPECT_EQ(s.m->Cursors(), c.want) << c.line << " " << c.keys;
    EXPECT_EQ(s.host->Cursor(), c.cursor) << c.line << " " << c.keys;
    EXPECT_EQ(s.m->GetMode(), Mode::kNormal);
  }
}

// A motion that runs out at the end of a text ending in a line break reaches
// the empty last line; that is the range's end, where no cursor goes.
TEST(Placing, AlongAMotionStopsBeforeTheEmptyLastLine) {
  struct Case {
    Lines lines;
    const char* keys;
    std::vector<int64_t> want;
  };
  const Case cases[] = {
      {{"one two", ""}, "zqw", {0, 4}},
      {{"a", "b", ""}, "zqj", {0, 2}},
      {{"a", "b", ""}, "zq}", {}},
      {{"ab cd", ""}, "Vjzqw", {0, 3}},
      {{"one two"}, "zqw", {0, 4, 6}},  // no line break: the last character is a stop
  };
  for (const Case& c : cases) {
    Session s(c.lines);
    ASSERT_FALSE(s.type(c.keys)) << c.keys;
    EXPECT_EQ(s.m->Cursors(), c.want) << c.keys << " over " << c.lines.size() << " lines";
    EXPECT_EQ(s.host->Cursor(), 0) << c.keys;
  }
}

TEST(Placing, AlongAMotionWithoutACountGoesWhereTheMotionAloneGoes) {
  Session s({"a", "b", "c"});
  ASSERT_FALSE(s.type("zqG"));
  EXPECT_EQ(s.m->Cursors(), (std::vector<int64_t>{0, 4}));
  Session two({"a", "b", "c"});
  ASSERT_FALSE(two.type("2zqG"));
  EXPECT_EQ(two.m->Cursors(), (std::vector<int64_t>{0, 2}));
}

TEST(Placing, AtEveryMatchOfASearch) {
  Session s({"foo bar foo", "foo"});
  ASSERT_FALSE(s.type("zq*"));
  EXPECT_EQ(s.m->Cursors(), (std::vector<int64_t>{0, 8, 12}));
  ASSERT_FALSE(s.type("ciwX<Esc>"));
  EXPECT_EQ(s.lines(), (Lines{"X bar X", "X"}));

  Session inside({"foo bar foo"}, 1, 2);
  ASSERT_FALSE(inside.type("zq*"));
  EXPECT_EQ(inside.m->Cursors(), (std::vector<int64_t>{8}));
}

TEST(Placing, EachSelectedLineFollows) {
  Session s({"ab", "cd", "ef"}, 1, 2);
  ASSERT_FALSE(s.type("jjQ"));  // not in visual: toggles
  s.m->ForgetCursors();
  ASSERT_FALSE(s.type("kkvjjQ"));
  EXPECT_EQ(s.m->GetMode(), Mode::kNormal);
  EXPECT_EQ(s.m->Cursors(), (std::vector<int64_t>{1, 4, 7}));
  ASSERT_FALSE(s.type("h"));  // follow is on: every cursor moves
  EXPECT_EQ(s.m->Cursors(), (std::vector<int64_t>{0, 3, 6}));
}

TEST(Placing, NextMatchOfTheWord) {
  Session s({"ab x ab y ab"}, 1, 1);
  ASSERT_FALSE(s.type("<C-n>"));
  EXPECT_EQ(s.m->GetMode(), Mode::kVisual);
  EXPECT_TRUE(s.m->Cursors().empty());
  ASSERT_FALSE(s.type("<C-n><C-n>"));
  EXPECT_EQ(s.m->Cursors(), (std::vector<int64_t>{1, 6}));
  EXPECT_EQ(s.host->Cursor(), 11);
  ASSERT_FALSE(s.type("<C-n>"));
  EXPECT_EQ(s.m->Message(), "no more matches");
  ASSERT_FALSE(s.type("cZ<Esc>"));
  EXPECT_EQ(s.lines(), (Lines{"Z x Z y Z"}));

  Session blank({"  ab"}, 1, 1);
  ASSERT_FALSE(blank.type("<C-n>"));
  EXPECT_EQ(blank.m->GetMode(), Mode::kNormal);
  Session lines({"ab", "ab"}, 1, 1);
  ASSERT_FALSE(lines.type("V<C-n>"));
  EXPECT_TRUE(lines.m->Cursors().empty());
}


TEST(Multicursor, GoingToCursorsWraps) {
  struct Case {
    const char* keys;
    At want;
  };
  // Cursors at "a", "c" and "e" of "a b c d e"; the primary on "a".
  for (const Case& c : std::vector<Case>{{"]C", {1, 5}},
                                         {"]C]C", {1, 9}},
                                         {"]C]C]C", {1, 5}},
                                         {"[C", {1, 9}},
                                         {"2[C", {1, 5}},
                                         {"3[C", {1, 9}},
                                         {"<C-l>]C", {1, 5}}}) {
    Session s({"a b c d e"});
    ASSERT_FALSE(s.type("wwQwwQ0"));
    ASSERT_FALSE(s.type(c.keys)) << c.keys;
    EXPECT_EQ(s.at(), c.want) << c.keys;
  }
  Session none({"a b"});
  ASSERT_FALSE(none.type("]C"));
  EXPECT_EQ(none.at(), At(1, 1));
}


TEST(Placing, SelectWithAHostQuery) {
  Session s({"ab cd ef"});
  EXPECT_EQ(s.m->Ex("select x").Text(), "nothing to select with");
  std::vector<Range> answer;
  s.m->Selector([&](const Text&, const std::string& q, int64_t, int64_t) -> Result<std::vector<Range>> {
    if (q == "fail") return std::unexpected(Error::New("bad query"));
    return answer;
  });
  EXPECT_EQ(s.m->Ex("select fail").Text(), "bad query");
  answer = {{4, 4}};
  EXPECT_EQ(s.m->Ex("select q").Text(), "the query selected nothing");
  // Unsorted and overlapping: the overlapping one is dropped.
  answer = {{6, 8}, {0, 2}, {1, 4}, {3, 5}};
  ASSERT_FALSE(s.m->Ex("select q"));
  EXPECT_EQ(s.m->GetMode(), Mode::kVisual);
  EXPECT_EQ(s.m->Cursors(), (std::vector<int64_t>{4, 7}));
  std::optional<Selection> sel = s.m->GetSelection();
  ASSERT_TRUE(sel);
  EXPECT_EQ(sel->Regions, (std::vector<std::array<int64_t, 2>>{{0, 2}, {3, 5}, {6, 8}}));
  ASSERT_FALSE(s.type("cX<Esc>"));
  EXPECT_EQ(s.lines(), (Lines{"X X X"}));
  // Byte ranges inside characters are widened to whole characters.
  Session wide({"\u00e9\u00e9 \u00e9\u00e9"});
  wide.m->Selector([](const Text&, const std::string&, int64_t, int64_t) {
    return Result<std::vector<Range>>({{1, 3}, {6, 8}});
  });
  ASSERT_FALSE(wide.m->Ex("select q"));
  std::optional<Selection> got = wide.m->GetSelection();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->Regions, (std::vector<std::array<int64_t, 2>>{{0, 4}, {5, 9}}));
  EXPECT_EQ(wide.m->Cursors(), (std::vector<int64_t>{7}));
}

// A cursor's visual anchor moves with its own edits during a replay, as its
// marks do: a cursor kept by ":select" then selects from a character start.
TEST(Placing, AnchorsFollowTheCursorsOwnEdits) {
  Session s({"aaa"});
  s.m->Selector([](const Text& t, const std::string& q, int64_t first, int64_t last) {
    std::vector<Range> out;
    std::string str = t.Slice(first, last);
    for (std::size_t at = str.find(q); at != std::string::npos; at = str.find(q, at + q.size())) {
      out.push_back({first + static_cast<int64_t>(at), first + static_cast<int64_t>(at + q.size())});
    }
    return Result<std::vector<Range>>(std::move(out));
  });
  ASSERT_FALSE(s.type(":select a<CR>yyyP"));
  ASSERT_FALSE(s.type("a\u4e2d<Esc>o<Esc>:select a<CR>y"));
  EXPECT_EQ(s.lines(), (Lines{"a\u4e2daa", "", "a\u4e2daa", "", "a\u4e2daa", "", "aaa"}));
  EXPECT_EQ(s.m->Cursors(), (std::vector<int64_t>{4, 5, 8, 12, 13, 15, 16, 20, 21, 23, 24, 25, 26}));
}

// Every placing command stops at kMaxCursors with an error, keeping the
// cursors placed so far; ":select" refuses before placing any.
TEST(Placing, StopsAtTheCursorLimit) {
  const Lines many(kMaxCursors + 200, "ab");
  struct {
    const char* keys;
    std::size_t cursors;
  } cases[] = {
      {"VGQ", kMaxCursors},
      {"zqj", kMaxCursors},
      {"zq*", kMaxCursors},
      {"VGQgg1Q", kMaxCursors},
      {"VGQggviw<C-n><C-n>", kMaxCursors},
      {":select ab<CR>", 0},
  };
  for (const auto& c : cases) {
    Session s(many);
    s.m->Selector([](const Text& t, const std::string&, int64_t, int64_t) {
      std::vector<Range> out;
      for (int64_t line = 0; line < t.Lines(); ++line) out.push_back({t.LineStart(line), t.LineStart(line) + 2});
      return Result<std::vector<Range>>(std::move(out));
    });
    std::string got;
    for (const Key& k : Keys(c.keys)) {
      if (Error err = s.m->Feed(k)) got = err.Text();
    }
    EXPECT_EQ(got, "too many cursors") << c.keys;
    EXPECT_EQ(s.m->Cursors().size(), c.cursors) << c.keys;
  }
}

TEST(Placing, RegionsAreEmptyInBlockMode) {
  Session s({"ab", "cd"});
  ASSERT_FALSE(s.type("Qj<C-v>"));
  ASSERT_TRUE(s.m->GetSelection());
  EXPECT_TRUE(s.m->GetSelection()->Regions.empty());
}


TEST(Multicursor, FollowModeAndHostPaste) {
  Session s({"aa bb cc dd"});
  ASSERT_FALSE(s.type("Qw1q="));
  ASSERT_FALSE(s.type("w"));
  EXPECT_EQ(s.m->Cursors(), (std::vector<int64_t>{3}));
  EXPECT_EQ(s.host->Cursor(), 6);
  ASSERT_FALSE(s.type("G"));  // a jump moves the primary only
  EXPECT_EQ(s.m->Cursors(), (std::vector<int64_t>{3}));
  ASSERT_FALSE(s.type("2q=0"));
  ASSERT_FALSE(s.type("i"));
  ASSERT_FALSE(s.m->Paste("X"));
  ASSERT_FALSE(s.type("<Esc>"));
  EXPECT_EQ(s.lines(), (Lines{"Xaa Xbb cc dd"}));
}

}  // namespace
}  // namespace sorn::vim
