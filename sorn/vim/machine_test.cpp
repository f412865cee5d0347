#include "sorn/vim/machine.hpp"

#include <gtest/gtest.h>

#include "sorn/vim/keys.hpp"
#include "sorn/vim/testing/host.hpp"

namespace sorn::vim {

// White-box access to the machine's internals.
struct MachineTest {
  static Error apply(Machine& m, const std::vector<Edit>& e, const std::string& label) {
    return m.apply(e, label);
  }
  static Error run(Machine& m, const std::vector<Key>& keys) { return m.run(keys, false); }
  static int& depth(Machine& m) { return m.loop_.depth; }
  static int64_t& work(Machine& m) { return m.loop_.work; }
  static Error feed(Machine& m, const Key& k) { return m.feed(k); }
  static void setMode(Machine& m, Mode mode) { m.loop_.mode = mode; }
  static int64_t& insStart(Machine& m) { return m.ins_.start; }
  static Mark& recording(Machine& m) { return m.repeat_.recording; }
  static std::vector<Key>& macro(Machine& m) { return m.repeat_.macro; }
  static int64_t& count(Machine& m) { return m.cmd_.count; }
  static bool& oneshot(Machine& m) { return m.ins_.oneshot; }
  static FoldRange fold(const Machine& m, int64_t line) { return m.hostFold(line); }
  static int64_t atGoal(const Machine& m, int64_t pos, int64_t goal) { return m.hostAtGoal(pos, goal); }
  static RowStart rowFrom(const Machine& m, int64_t ls, int64_t pos) { return m.hostRowFrom(ls, pos); }
  static UndoStep undo(const Machine& m) { return m.hostUndo(false); }
  static int64_t tab(const Machine& m) { return m.tabWidth(); }
  static int64_t indent(const Machine& m) { return m.indentWidth(); }
  static View view(const Machine& m) { return m.viewport(); }
  static std::optional<int64_t> mark(const Machine& m, Mark k) { return m.mark(k); }
  static int64_t cursor(const Machine& m) { return m.cursor(); }
};

namespace {

using testing::Host;

// A host that implements only the nine required operations.
class MinimalHost : public Defaults {
 public:
  Error Apply(const std::vector<Edit>&, const std::string&) override { return {}; }
  int64_t Cursor() override { return 0; }
  void DeleteMark(Mark) override {}
  std::optional<int64_t> GetMark(Mark) override { return std::nullopt; }
  void SetCursor(int64_t) override {}
  void SetMark(Mark, int64_t) override {}
  void SetTop(int64_t) override {}
  TextPtr GetText() override { return std::make_shared<testing::StringText>("abc"); }
  View Viewport() override { return {}; }
};

// A host whose answers are out of every range.
class HostileHost : public Host {
 public:
  using Host::Host;
  int64_t Cursor() override { return -42; }
  int64_t TabWidth() override { return 0; }
  int64_t IndentWidth() override { return -3; }
  View Viewport() override { return {-100, -1, 0}; }
  std::optional<int64_t> GetMark(Mark) override { return 1'000'000; }
  FoldRange Fold(int64_t) override { return {-7, 99}; }
  int64_t AtGoal(int64_t, int64_t) override { return 12345; }
  RowStart RowFrom(int64_t, int64_t) override { return {-3, -9}; }
  UndoStep Undo() override { return {-1, 777, {}}; }
};

TEST(Machine, DefaultsGiveNeutralAnswers) {
  auto host = std::make_shared<MinimalHost>();
  EXPECT_EQ(host->TabWidth(), 8);
  EXPECT_TRUE(host->Undo().err.Is(ErrNoStep()));
  EXPECT_EQ(host->Undo().err.Text(), "no step to move to");
  EXPECT_EQ(host->Clipboard().err.Text(), "there is no system clipboard");
  EXPECT_TRUE(host->SetClipboard("x").Is(ErrNoClipboard()));
  EXPECT_TRUE(host->Unhandled(":frobnicate").Ok());
  auto m = New(host);
  EXPECT_EQ(m->GetMode(), Mode::kNormal);
  EXPECT_TRUE(m->Idle());
}

TEST(Machine, ErrorsAreRecognisedByIdentity) {
  Error copy = ErrNoStep();
  EXPECT_TRUE(copy.Is(ErrNoStep()));
  EXPECT_FALSE(Error::New("no step to move to").Is(ErrNoStep()));
  EXPECT_TRUE(Error().Ok());
  EXPECT_EQ(NotBuilt("insert mode").Text(), "insert mode: not built yet");
}

TEST(Machine, PasteInsertsAfterTheCursorCharacter) {
  struct Case {
    std::string text;
    int64_t cursor;
    std::string paste;
    std::string want;
    int64_t want_cursor;
  } cases[] = {
      {"xy", 0, "ab", "xaby", 2},
      {"x\ny", 0, "ab", "xab\ny", 2},
      {"\ny", 0, "ab", "ab\ny", 1},        // empty line: at the line start
      {"xy", 0, "ab\n", "xab\ny", 4},      // ending in a newline: next line
      {"x\xC3\xA9z", 1, "-", "x\xC3\xA9-z", 3},  // after the whole character
  };
  for (const auto& c : cases) {
    auto host = std::make_shared<Host>(c.text, c.cursor);
    auto m = New(host);
    EXPECT_TRUE(m->Paste(c.paste).Ok());
    EXPECT_EQ(host->str(), c.want) << c.text;
    EXPECT_EQ(host->Cursor(), c.want_cursor) << c.text;
    EXPECT_EQ(host->labels().back(), "paste");
  }
}

TEST(Machine, CompleteReplacesBytesBeforeTheCursor) {
  auto host = std::make_shared<Host>("foo ba", 6);
  auto m = New(host);
  EXPECT_TRUE(m->Complete(2, "bar").Ok());
  EXPECT_EQ(host->str(), "foo bar");
  EXPECT_EQ(host->Cursor(), 7);
  EXPECT_EQ(host->labels().back(), "completion");
  // More bytes than there are before the cursor: only those.
  auto short_host = std::make_shared<Host>("ab", 1);
  EXPECT_TRUE(New(short_host)->Complete(10, "X").Ok());
  EXPECT_EQ(short_host->str(), "Xb");
}

TEST(Machine, ApplySetsChangeMarksInTheNewText) {
  auto host = std::make_shared<Host>("abcdefg", 0);
  auto m = New(host);
  // Two edits refer to the text before the change.
  ASSERT_TRUE(MachineTest::apply(*m, {{0, 1, "XYZ"}, {5, 6, "Q"}}, "x").Ok());
  EXPECT_EQ(host->str(), "XYZbcdeQg");
  EXPECT_EQ(host->GetMark('['), 0);
  EXPECT_EQ(host->GetMark(']'), 7);
  EXPECT_EQ(host->GetMark('.'), 7);
  // A deletion leaves "]" and "." at its start.
  ASSERT_TRUE(MachineTest::apply(*m, {{2, 4, ""}}, "x").Ok());
  EXPECT_EQ(host->GetMark('['), 2);
  EXPECT_EQ(host->GetMark(']'), 2);
  EXPECT_EQ(host->GetMark('.'), 2);
  // In insert mode the change starts at the insert's start.
  MachineTest::setMode(*m, Mode::kInsert);
  MachineTest::insStart(*m) = 1;
  ASSERT_TRUE(MachineTest::apply(*m, {{3, 3, "k"}}, "i").Ok());
  EXPECT_EQ(host->GetMark('['), 1);
}

TEST(Machine, ApplyRefusesBadEditsWithoutTouchingTheHost) {
  auto host = std::make_shared<Host>("abcdef", 0);
  auto m = New(host);
  std::vector<std::vector<Edit>> bad = {
      {{3, 4, ""}, {1, 2, ""}},     // out of order
      {{1, 3, ""}, {2, 4, ""}},     // overlapping
      {{4, 2, ""}},                 // reversed
      {{5, 9, ""}},                 // past the end
      {{-1, 0, "x"}},               // before the start
  };
  for (const auto& edits : bad) {
    EXPECT_FALSE(MachineTest::apply(*m, edits, "x").Ok());
  }
  EXPECT_EQ(host->str(), "abcdef");
  EXPECT_TRUE(host->applied().empty());
  std::vector<Edit> huge(1);
  huge[0].text.assign(static_cast<std::size_t>(kMaxTextBytes) + 1, 'x');
  EXPECT_TRUE(m->Paste(huge[0].text).Is(ErrTooLarge()));
  EXPECT_TRUE(MachineTest::apply(*m, huge, "x").Is(ErrTooLarge()));
}

TEST(Machine, RunStopsWhenNestedTooDeeply) {
  auto m = New(std::make_shared<Host>("abc"));
  MachineTest::depth(*m) = kMaxDepth;
  Error err = MachineTest::run(*m, {"x"});
  EXPECT_EQ(err.Text(), "macro nested too deeply");
  EXPECT_EQ(MachineTest::depth(*m), kMaxDepth);
  MachineTest::depth(*m) = 0;
  // <Nop> keys are skipped: nothing reaches the (unbuilt) handlers.
  EXPECT_TRUE(MachineTest::run(*m, {"<Nop>", "<Nop>"}).Ok());
  EXPECT_EQ(MachineTest::depth(*m), 0);
}

TEST(Machine, WorkBudgetAndSaturatingCounts) {
  auto m = New(std::make_shared<Host>("abc"));
  MachineTest::work(*m) = kMaxWork;
  EXPECT_TRUE(MachineTest::feed(*m, "x").Is(ErrTooMuchWork()));
  // A new Feed starts with a fresh budget.
  EXPECT_FALSE(m->Feed("x").Is(ErrTooMuchWork()));

  EXPECT_EQ(addDigit(12, 3), 123);
  EXPECT_EQ(addDigit(kMaxCount, 9), kMaxCount);
  EXPECT_EQ(addDigit(kMaxCount / 10, 9), kMaxCount);
  EXPECT_EQ(mulCount(3, 4), 12);
  EXPECT_EQ(mulCount(kMaxCount, kMaxCount), kMaxCount);
  EXPECT_EQ(mulCount(0, 5), 5);
}

TEST(Machine, FeedPutsTheCursorBackOnACharacter) {
  auto host = std::make_shared<Host>("abc\n\nxy", 3);  // on the first newline
  auto m = New(host);
  m->Feed("<F9>");
  EXPECT_EQ(host->Cursor(), 2);
  host->SetCursor(4);  // an empty line keeps its only position
  m->Feed("<F9>");
  EXPECT_EQ(host->Cursor(), 4);
  host->SetCursor(7);  // the text's end on the last line
  m->Feed("<F9>");
  EXPECT_EQ(host->Cursor(), 6);
  m->VirtualEdit("onemore");
  host->SetCursor(3);
  m->Feed("<F9>");
  EXPECT_EQ(host->Cursor(), 3);
}

TEST(Machine, FailingKeysLeaveNothingShown) {
  auto host = std::make_shared<Host>("abc");
  auto m = New(host);
  Error err = m->Feed("p");
  EXPECT_EQ(err.Text(), "nothing in register \"");
  EXPECT_EQ(m->Shown(), "");
  EXPECT_EQ(m->Message(), "");
  EXPECT_EQ(host->str(), "abc");
}

TEST(Machine, RecordingStopsOnQOnlyAtRest) {
  auto m = New(std::make_shared<Host>("abc"));
  MachineTest::recording(*m) = 'a';
  // Any other key is recorded and goes on to the handlers.
  EXPECT_FALSE(m->Feed("p").Ok());  // nothing to put
  EXPECT_EQ(MachineTest::macro(*m), (std::vector<Key>{"p"}));
  // After a count, q is not at rest: it is recorded and handled.
  MachineTest::count(*m) = 3;
  EXPECT_TRUE(m->Feed("q").Ok());
  EXPECT_EQ(MachineTest::macro(*m), (std::vector<Key>{"p", "q"}));
  EXPECT_EQ(m->Shown(), "q");  // the count keeps the command open
  EXPECT_TRUE(m->Feed("<Esc>").Ok());  // ends the q command: no register
  // At rest, q stops the recording and goes nowhere else.
  MachineTest::count(*m) = 0;
  EXPECT_TRUE(m->Feed("q").Ok());
  EXPECT_EQ(m->Recording(), Mark{0});
  EXPECT_EQ(m->Shown(), "");
}

TEST(Machine, OneShotReturnsToInsertAfterOneCommand) {
  auto host = std::make_shared<Host>("abc", 1);
  auto m = New(host);
  MachineTest::oneshot(*m) = true;
  m->Feed("<F9>");  // the key that started the one-shot arms it
  EXPECT_EQ(m->GetMode(), Mode::kNormal);
  m->Feed("<F9>");  // the command has run: back to insert at the cursor
  EXPECT_EQ(m->GetMode(), Mode::kInsert);
  EXPECT_EQ(MachineTest::insStart(*m), 1);
  EXPECT_FALSE(MachineTest::oneshot(*m));
}

TEST(Machine, HostAnswersAreClamped) {
  auto host = std::make_shared<HostileHost>("abc\ndef", 0);
  auto m = New(host);
  // Nothing here may divide by zero or read outside the text.
  EXPECT_TRUE(m->Paste("Z").Ok());
  EXPECT_EQ(host->str(), "aZbc\ndef");
  EXPECT_TRUE(m->Complete(5, "Q").Ok());
  EXPECT_EQ(host->str(), "QaZbc\ndef");
  m->Feed("<F9>");

  EXPECT_EQ(MachineTest::tab(*m), 1);
  EXPECT_EQ(MachineTest::indent(*m), 1);
  View v = MachineTest::view(*m);
  EXPECT_EQ(v.top, 0);
  EXPECT_EQ(v.lines, 1);
  EXPECT_EQ(v.width, 1);
  EXPECT_EQ(MachineTest::mark(*m, 'a'), 9);  // the text's end
  EXPECT_EQ(MachineTest::cursor(*m), 0);
  FoldRange f = MachineTest::fold(*m, 1);
  EXPECT_EQ(f.first, 0);
  EXPECT_EQ(f.last, 1);
  EXPECT_EQ(MachineTest::atGoal(*m, 7, 3), 9);   // stays on the asked line
  EXPECT_EQ(MachineTest::atGoal(*m, 2, 3), 5);
  RowStart r = MachineTest::rowFrom(*m, 6, 8);
  EXPECT_EQ(r.pos, 6);
  EXPECT_EQ(r.col, 0);
  UndoStep u = MachineTest::undo(*m);
  EXPECT_EQ(u.line_pos, 0);
  EXPECT_EQ(u.cursor, 9);
}

TEST(Machine, QueriesAndSetters) {
  auto m = New(std::make_shared<Host>(""));
  m->SetLine("s/a/b");
  EXPECT_EQ(m->Line(), "s/a/b");
  EXPECT_EQ(m->LineCursor(), 5);
  m->SetHistory(":", {"w", "q"});
  EXPECT_EQ(m->History(":"), (std::vector<std::string>{"w", "q"}));
  EXPECT_TRUE(m->History("/").empty());
  EXPECT_EQ(m->Recording(), Mark{0});
  EXPECT_TRUE(m->Flash().ranges.empty());
  EXPECT_FALSE(m->Pending());
  EXPECT_FALSE(m->Waiting());
  EXPECT_TRUE(m->Timeout().Ok());
}

}  // namespace
}  // namespace sorn::vim
