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

TEST(Multicursor, ForgetDropsEverything) {
  Session s = ThreeCursors();
  s.m->ForgetCursors();
  EXPECT_TRUE(s.m->Cursors().empty());
  ASSERT_FALSE(s.type("gQ"));
  EXPECT_TRUE(s.m->Cursors().empty());
}

}  // namespace
}  // namespace sorn::vim
