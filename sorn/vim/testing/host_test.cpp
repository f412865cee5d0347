#include "sorn/vim/testing/host.hpp"

#include <gtest/gtest.h>

#include <random>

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

// The text a list of edits should give, built the slow way.
std::string Rebuilt(const std::string& old, const std::vector<Edit>& edits) {
  std::string out;
  int64_t at = 0;
  for (const Edit& e : edits) {
    out += old.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(e.start - at));
    out += e.text;
    at = e.end;
  }
  return out + old.substr(static_cast<std::size_t>(at));
}

void ExpectSameText(const StringText& got, const std::string& want, const std::string& what) {
  StringText fresh(want);
  ASSERT_EQ(got.str(), want) << what;
  ASSERT_EQ(got.Lines(), fresh.Lines()) << what;
  for (int64_t line = 0; line < fresh.Lines(); ++line) {
    ASSERT_EQ(got.LineStart(line), fresh.LineStart(line)) << what << " line " << line;
  }
  for (int64_t pos = 0; pos <= fresh.Len(); ++pos) ASSERT_EQ(got.LineOf(pos), fresh.LineOf(pos)) << what;
}

// The host edits its text in place, moving bytes forward when edits only
// shrink it, backward when they only grow it, through a spare buffer when
// they do both, and shifts its line index instead of rescanning it. Random
// edit lists of each kind, with and without line breaks, must give the text
// and the index a fresh text would have; a text someone still holds keeps
// its bytes.
TEST(TestHost, EditsInPlaceAgreeWithARebuild) {
  std::mt19937 rng(44);
  auto piece = [&](int max) {
    std::string s;
    int n = static_cast<int>(rng() % static_cast<unsigned>(max + 1));
    for (int i = 0; i < n; ++i) s += "ab\n"[rng() % 3];
    return s;
  };
  enum Kind { kShrink, kGrow, kMixed };
  for (int round = 0; round < 600; ++round) {
    Host host(piece(40), 0);
    std::string initial = host.str();
    auto kind = static_cast<Kind>(round % 3);
    bool hold = round % 4 == 0;
    for (int step = 0; step < 4; ++step) {
      std::string old = host.str();
      auto len = static_cast<int64_t>(old.size());
      std::vector<Edit> edits;
      for (int64_t at = 0; at <= len;) {
        int64_t start = at + static_cast<int64_t>(rng() % 6);
        if (start > len) break;
        int64_t end = std::min<int64_t>(len, start + static_cast<int64_t>(rng() % 4));
        std::string text = piece(5);
        if (kind == kShrink) text.resize(std::min<std::size_t>(text.size(), static_cast<std::size_t>(end - start)));
        if (kind == kGrow) text += std::string(static_cast<std::size_t>(end - start), 'a');
        edits.push_back(Edit{start, end, text});
        at = std::max(end, start + 1);
      }
      TextPtr held = hold ? host.GetText() : nullptr;
      ASSERT_TRUE(host.Apply(edits, "x").Ok());
      std::string what = "round " + std::to_string(round) + " step " + std::to_string(step);
      ExpectSameText(dynamic_cast<const StringText&>(*host.GetText()), Rebuilt(old, edits), what);
      if (held) {
        EXPECT_EQ(held->Slice(0, held->Len()), old) << what;
      }
    }
    // Undo walks every step back through the same in-place edits.
    while (host.Undo().err.Ok()) {
    }
    ExpectSameText(dynamic_cast<const StringText&>(*host.GetText()), initial, "undone");
  }
}

// A text handed out before an edit stays as it was while it is held; once
// it is let go, the next copy reuses its memory instead of fresh memory.
TEST(TestHost, HeldTextsAreCopiedOnWrite) {
  Host host("one\ntwo", 0);
  TextPtr before = host.GetText();
  ASSERT_TRUE(host.Apply({{0, 3, "1"}}, "c").Ok());
  EXPECT_EQ(before->Slice(0, before->Len()), "one\ntwo");
  EXPECT_EQ(before->Lines(), 2);
  EXPECT_EQ(host.str(), "1\ntwo");
  const Text* spare = before.get();
  before.reset();
  TextPtr again = host.GetText();
  ASSERT_TRUE(host.Apply({{2, 5, "2"}}, "c").Ok());
  EXPECT_EQ(host.GetText().get(), spare);
  EXPECT_EQ(again->Slice(0, again->Len()), "1\ntwo");
  EXPECT_EQ(host.str(), "1\n2");
  again.reset();
  const Text* current = host.GetText().get();
  ASSERT_TRUE(host.Apply({{0, 0, "0"}}, "i").Ok());
  EXPECT_EQ(host.GetText().get(), current);  // no one held it: edited in place
  EXPECT_EQ(host.str(), "01\n2");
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
