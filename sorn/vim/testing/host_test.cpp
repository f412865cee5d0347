#include "sorn/vim/testing/host.hpp"

#include <gtest/gtest.h>

namespace sorn::vim::testing {
namespace {

TEST(TestHost, LineIndex) {
  StringText t("ab\n\ncd\n");
  EXPECT_EQ(t.Lines(), 4);
  EXPECT_EQ(t.LineOf(2), 0);
  EXPECT_EQ(t.LineOf(3), 1);
  EXPECT_EQ(t.LineOf(7), 3);
  EXPECT_EQ(t.LineStart(2), 4);
  EXPECT_EQ(t.LineStart(3), 7);
  StringText empty("");
  EXPECT_EQ(empty.Lines(), 1);
  EXPECT_EQ(empty.LineOf(0), 0);
}

TEST(TestHost, FromLinesAndLineCol) {
  auto host = Host::FromLines({"one", "two"}, 2, 3);
  EXPECT_EQ(host->str(), "one\ntwo");
  EXPECT_EQ(host->Cursor(), 6);
  EXPECT_EQ(host->LineCol(), (std::pair<int64_t, int64_t>{2, 3}));
  EXPECT_EQ(host->lines(), (std::vector<std::string>{"one", "two"}));
}

TEST(TestHost, MarksFollowEdits) {
  Host host("one\ntwo\nthree");
  host.SetMark('a', 4);    // start of "two"
  host.SetMark('b', 9);    // inside "three"
  host.SetMark('[', 5);    // inside "two"
  host.SetMark('c', 1);    // before every edit
  // Delete the whole line "two\n" and insert before "three"'s second byte.
  ASSERT_TRUE(host.Apply({{4, 8, ""}, {9, 9, "XX"}}, "dd").Ok());
  EXPECT_EQ(host.str(), "one\ntXXhree");
  EXPECT_EQ(host.GetMark('a'), std::nullopt);  // its line is gone
  EXPECT_EQ(host.GetMark('['), 4);             // other marks move to the start
  EXPECT_EQ(host.GetMark('b'), 7);
  EXPECT_EQ(host.GetMark('c'), 1);
}

TEST(TestHost, UndoRedoWithGroups) {
  Host host("abc", 1);
  host.BeginGroup();
  ASSERT_TRUE(host.Apply({{0, 0, "x"}}, "i").Ok());
  ASSERT_TRUE(host.Apply({{4, 4, "y"}}, "i").Ok());
  host.EndGroup();
  ASSERT_TRUE(host.Apply({{0, 1, ""}}, "x").Ok());
  EXPECT_EQ(host.str(), "abcy");
  EXPECT_TRUE(host.Undo().err.Ok());
  EXPECT_EQ(host.str(), "xabcy");
  UndoStep step = host.Undo();  // the whole group at once
  EXPECT_TRUE(step.err.Ok());
  EXPECT_EQ(host.str(), "abc");
  EXPECT_EQ(step.cursor, 1);
  EXPECT_TRUE(host.Undo().err.Is(ErrNoStep()));
  EXPECT_TRUE(host.Redo().err.Ok());
  EXPECT_EQ(host.str(), "xabcy");
  ASSERT_TRUE(host.Apply({{0, 0, "z"}}, "i").Ok());  // a new change drops redo
  EXPECT_TRUE(host.Redo().err.Is(ErrNoStep()));
}

// An undo inside an open group drops the group's entry; the group's next
// edit starts a new entry instead of writing past the emptied history.
TEST(TestHost, UndoInsideAnOpenGroup) {
  Host host("abc", 0);
  ASSERT_TRUE(host.Apply({{0, 0, "w"}}, "i").Ok());
  host.BeginGroup();
  ASSERT_TRUE(host.Apply({{0, 0, "x"}}, "i").Ok());
  EXPECT_TRUE(host.Undo().err.Ok());
  EXPECT_TRUE(host.Undo().err.Ok());
  ASSERT_TRUE(host.Apply({{0, 0, "y"}}, "i").Ok());
  EXPECT_TRUE(host.Redo().err.Is(ErrNoStep()));
  ASSERT_TRUE(host.Apply({{1, 1, "z"}}, "i").Ok());
  host.EndGroup();
  EXPECT_EQ(host.str(), "yzabc");
  EXPECT_TRUE(host.Undo().err.Ok());
  EXPECT_EQ(host.str(), "abc");
  EXPECT_TRUE(host.Undo().err.Is(ErrNoStep()));
}

TEST(TestHost, RefusesBadEdits) {
  Host host("abc");
  EXPECT_FALSE(host.Apply({{2, 1, ""}}, "x").Ok());
  EXPECT_FALSE(host.Apply({{0, 9, ""}}, "x").Ok());
  EXPECT_EQ(host.str(), "abc");
}

TEST(TestHost, JumpListAndClipboard) {
  Host host("a\nb\nc", 0);
  host.PushJump(0);
  host.SetCursor(4);
  EXPECT_TRUE(host.Jump(1));
  EXPECT_EQ(host.Cursor(), 0);
  EXPECT_TRUE(host.Jump(-1));
  EXPECT_EQ(host.Cursor(), 4);
  EXPECT_FALSE(host.Jump(5));
  EXPECT_TRUE(host.Clipboard().err.Is(ErrNoClipboard()));
  host.EnableClipboard("clip");
  EXPECT_EQ(host.Clipboard().text, "clip");
  EXPECT_TRUE(host.SetClipboard("new").Ok());
  EXPECT_EQ(host.Clipboard().text, "new");
}

}  // namespace
}  // namespace sorn::vim::testing
