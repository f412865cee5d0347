/*
 * Checks macros, registers, undo, line undo and dot repeat by driving a machine over a test host
 * and comparing text, cursor, registers and error messages. Every test builds its own host and
 * machine, so nothing carries over between tests. Within a test the state builds up: later
 * expectations depend on the registers, cursor and history left by earlier keys, so the order of
 * the calls matters. Cursor positions are pairs of line and column, both counted from 1.
 */
#include <gtest/gtest.h>

#include "sorn/vim/engine_access_test.hpp"
#include "sorn/vim/testing/host.hpp"

namespace sorn::vim {
namespace {

using testing::Host;
using LineCol = std::pair<int64_t, int64_t>;

TEST(Macros, RecordAppendAndEscapeTheirKeys) {
  auto host = Host::FromLines({"abc def"});
  auto m = New(host);
  TypeAll(*m, "qaxq");  // the x itself may fail; the recording does not
  EXPECT_EQ(m->Recording(), 0u);
  EXPECT_EQ(m->Register('a').text, "x");
  TypeAll(*m, "qAdwq");
  EXPECT_EQ(m->Register('a').text, "xdw");
  EXPECT_EQ(m->Registers().at('a'), (Saved{"xdw", false, false}));

  TypeAll(*m, "qbi<lt><Esc>q");
  EXPECT_EQ(m->Register('b').text, "i<lt><Esc>");
  EXPECT_EQ(Keys(m->Register('b').text), (std::vector<Key>{"i", "<", "<Esc>"}));

  // A linewise register recorded into becomes characterwise.
  ASSERT_TRUE(m->SetRegister('c', Saved{"l\n", true, false}).Ok());
  // Appending an empty recording leaves the text alone but still clears the linewise flag.
  TypeAll(*m, "qCq");
  EXPECT_EQ(m->Registers().at('c'), (Saved{"l\n", false, false}));
}

TEST(Macros, ExecuteWithCountsAndRepeat) {
  auto host = Host::FromLines({std::string(20, 'x')});
  auto m = New(host);
  EXPECT_TRUE(Type(*m, "@@").Ok());  // nothing executed yet
  EXPECT_EQ(host->LineCol(), (LineCol{1, 1}));
  EXPECT_TRUE(Type(*m, "@z").Ok());  // an empty register does nothing
  EXPECT_TRUE(Type(*m, "qbllq").Ok());
  EXPECT_EQ(host->LineCol(), (LineCol{1, 3}));
  EXPECT_TRUE(Type(*m, "@b").Ok());
  EXPECT_EQ(host->LineCol(), (LineCol{1, 5}));
  EXPECT_TRUE(Type(*m, "3@b").Ok());
  EXPECT_EQ(host->LineCol(), (LineCol{1, 11}));
  // @@ repeats the macro but not its count: one round of ll moves from column 11 to 13, where a
  // remembered 3 would reach 17.
  EXPECT_TRUE(Type(*m, "@@").Ok());
  EXPECT_EQ(host->LineCol(), (LineCol{1, 13}));
}

TEST(Macros, StopAtTheFirstFailedMotion) {
  auto host = Host::FromLines({"aaaa", "bbbb", "cccc"});
  auto m = New(host);
  ASSERT_TRUE(m->SetRegister('q', Saved{"jl"}).Ok());
  EXPECT_TRUE(Type(*m, "9@q").Ok());
  EXPECT_EQ(host->LineCol(), (LineCol{3, 3}));
}

TEST(Macros, SelfCallStopsAtTheNestingLimit) {
  auto host = Host::FromLines({"abc"});
  auto m = New(host);
  // Register a is still unset while this is recorded, so the inner @a does nothing; only the later
  // run calls itself.
  EXPECT_TRUE(Type(*m, "qa@aq").Ok());
  EXPECT_EQ(m->Register('a').text, "@a");
  Error err = Type(*m, "@a");
  EXPECT_EQ(err.Text(), "macro nested too deeply");
  EXPECT_TRUE(m->Idle());
  // The machine works on afterwards.
  EXPECT_TRUE(Type(*m, "l").Ok());
  EXPECT_EQ(host->LineCol(), (LineCol{1, 2}));
}

TEST(Macros, EndlessCountRunsIntoTheWorkBudget) {
  auto host = Host::FromLines({"abc"});
  auto m = New(host);
  ASSERT_TRUE(m->SetRegister('n', Saved{"<Nop>"}).Ok());
  // <Nop> changes nothing, so it is the charge made for each round that ends this loop.
  EXPECT_EQ(Type(*m, "999999999@n").Text(), "too much work for one key");
}

TEST(Registers, ReadAndWrite) {
  auto host = Host::FromLines({"abc"});
  auto m = New(host);
  EXPECT_FALSE(m->Register('a').set);
  ASSERT_TRUE(m->SetRegister('a', Saved{"one"}).Ok());
  ASSERT_TRUE(m->SetRegister('A', Saved{"two", true}).Ok());  // replaces, unlike a yank
  EXPECT_EQ(m->Registers().at('a'), (Saved{"two", true, false}));
  EXPECT_EQ(m->Register('A').text, "two");

  // Without a clipboard the host's error comes through.
  EXPECT_EQ(m->Register('*').err.Text(), "there is no system clipboard");
  EXPECT_FALSE(m->Register('*').set);
  EXPECT_TRUE(m->SetRegister('+', Saved{"x"}).Is(ErrNoClipboard()));
  host->EnableClipboard("line\n");
  EXPECT_EQ(m->Register('+').text, "line\n");
  // The linewise flag cannot go with the text, and the register file gets no entry for the
  // clipboard.
  ASSERT_TRUE(m->SetRegister('*', Saved{"clip", true}).Ok());
  EXPECT_EQ(host->Clipboard().text, "clip");
  EXPECT_EQ(m->Registers().count('*'), 0u);

  EXPECT_EQ(m->Registers().count('/'), 0u);
  m->SetSearch("foo", false);
  host->SetFileName("notes.txt");
  auto all = m->Registers();
  EXPECT_EQ(all.at('/'), (Saved{"foo", false, false}));
  EXPECT_EQ(all.at('%'), (Saved{"notes.txt", false, false}));
  EXPECT_EQ(m->Search(), (std::pair<std::string, bool>{"foo", false}));
  EXPECT_EQ(m->Register('%').text, "notes.txt");

  std::string huge(static_cast<std::size_t>(kMaxTextBytes) + 1, 'x');
  // One byte over the limit must be refused without creating the register.
  EXPECT_TRUE(m->SetRegister('h', Saved{huge}).Is(ErrTooLarge()));
  EXPECT_EQ(m->Registers().count('h'), 0u);
}

TEST(Undo, StepsThroughTheHost) {
  auto host = Host::FromLines({"abc", "def"}, 2, 1);
  auto m = New(host);
  EXPECT_EQ(Type(*m, "u").Text(), "already at the oldest change");
  EXPECT_EQ(Type(*m, "<C-r>").Text(), "already at the newest change");
  ASSERT_TRUE(m->Paste("1").Ok());
  ASSERT_TRUE(m->Paste("2").Ok());
  EXPECT_EQ(host->str(), "abc\nd12ef");
  EXPECT_TRUE(Type(*m, "3u").Ok());  // two steps were there; no error
  EXPECT_EQ(host->str(), "abc\ndef");
  EXPECT_EQ(host->LineCol().first, 2);
  EXPECT_TRUE(Type(*m, "<C-r>").Ok());
  EXPECT_EQ(host->str(), "abc\nd1ef");
  EXPECT_EQ(Type(*m, "g-").Text(), "already at the oldest change");
  EXPECT_EQ(Type(*m, "g+").Text(), "already at the newest change");
}

TEST(Undo, LineUndoSwapsTheLineBack) {
  auto host = Host::FromLines({"abc", "def"}, 1, 1);
  auto m = New(host);
  EXPECT_TRUE(Type(*m, "U").Ok());  // nothing remembered: only a beep
  EXPECT_EQ(host->str(), "abc\ndef");
  ASSERT_TRUE(m->Paste("1").Ok());
  ASSERT_TRUE(m->Paste("2").Ok());
  EXPECT_EQ(host->str(), "a12bc\ndef");
  // One U takes back both pastes, because the copy dates from before the first; the next U swaps
  // them in again.
  EXPECT_TRUE(Type(*m, "U").Ok());
  EXPECT_EQ(host->str(), "abc\ndef");
  EXPECT_EQ(host->labels().back(), "U");
  EXPECT_TRUE(Type(*m, "U").Ok());
  EXPECT_EQ(host->str(), "a12bc\ndef");

  // A change on another line moves the memory there.
  EXPECT_TRUE(Type(*m, "j").Ok());
  ASSERT_TRUE(m->Paste("3").Ok());
  EXPECT_TRUE(Type(*m, "U").Ok());
  EXPECT_EQ(host->str(), "a12bc\ndef");

  // A change of several lines that touches the line forgets it.
  ASSERT_TRUE(m->Paste("4").Ok());
  // The paste of 4 makes this line the remembered one. The next paste contains a newline and
  // touches it, so U finds no memory and leaves the text alone.
  ASSERT_TRUE(m->Paste("x\ny").Ok());
  std::string before = host->str();
  EXPECT_TRUE(Type(*m, "U").Ok());
  EXPECT_EQ(host->str(), before);
}

// The remembered column belongs to the other version of the line; the
// cursor lands on the start of the character that covers it.
TEST(Undo, LineUndoLandsOnACharacter) {
  auto host = Host::FromLines({"a", "\u00e9"}, 1, 1);
  auto m = New(host);
  host->SetIndentWidth(8);
  ASSERT_TRUE(Type(*m, "ja<C-t><Esc>-UU").Ok());
  EXPECT_EQ(host->str(), "a\n\t\u00e9");
  EXPECT_EQ(host->LineCol(), (std::pair<int64_t, int64_t>{2, 2}));
}

TEST(Undo, LineMemoryBelongsToOneFile) {
  auto host = Host::FromLines({"abc"}, 1, 1);
  auto m = New(host);
  ASSERT_TRUE(m->Paste("1").Ok());
  host->SetFileName("other");
  EXPECT_TRUE(Type(*m, "U").Ok());
  // The text is the same, but the new file name makes the memory invalid, so the pasted 1 stays.
  EXPECT_EQ(host->str(), "a1bc");
}

TEST(Repeat, DotReplaysItsRecordWithANewCount) {
  auto host = Host::FromLines({std::string(20, 'x')});
  auto m = New(host);
  // With no change yet, a count given to "." stays pending for the next key.
  EXPECT_TRUE(Type(*m, "3.l").Ok());
  EXPECT_EQ(host->LineCol(), (LineCol{1, 4}));

  // Using a motion as the record makes the count visible: the stored 2 moves from column 4 to 6,
  // and the typed 5 replaces it, moving from 6 to 11.
  MachineTest::dot(*m) = change{2, 'a', {"l"}};
  EXPECT_TRUE(Type(*m, ".").Ok());
  EXPECT_EQ(host->LineCol(), (LineCol{1, 6}));
  EXPECT_TRUE(Type(*m, "5.").Ok());
  EXPECT_EQ(host->LineCol(), (LineCol{1, 11}));
}

}  // namespace
}  // namespace sorn::vim

namespace sorn::vim {
namespace {

using testing::Host;
using LineCol = std::pair<int64_t, int64_t>;

struct Session {
  explicit Session(std::vector<std::string> lines, int64_t line = 1, int64_t col = 1)
      : host(Host::FromLines(lines, line, col)), m(New(host)) {}
  // host must stay declared before m, since members are initialised in declaration order and m is
  // built from host.
  std::shared_ptr<Host> host;
  std::unique_ptr<Machine> m;
};

TEST(Changes, CountsAndRegistersReachTheOperator) {
  Session s({"a b c d e f g h"});
  // The counts multiply: 2 times 3 words removes a to f.
  EXPECT_TRUE(Type(*s.m, "2\"a3dw").Ok());
  EXPECT_EQ(s.host->str(), "g h");
  EXPECT_EQ(s.m->Register('a').text, "a b c d e f ");
  Session u({"a b c d e f g h"});
  EXPECT_TRUE(Type(*u.m, "2d3w").Ok());
  EXPECT_EQ(u.host->str(), "g h");
  Session v({"foo bar"});
  // Plain dw would stop before the b; v makes the motion's last character part of the cut.
  EXPECT_TRUE(Type(*v.m, "dvw").Ok());  // forced characterwise: inclusive
  EXPECT_EQ(v.host->str(), "ar");
  Session t({"one", "two", "three"});
  EXPECT_TRUE(Type(*t.m, "gUU").Ok());
  EXPECT_EQ(t.host->lines(), (std::vector<std::string>{"ONE", "two", "three"}));
  EXPECT_TRUE(Type(*t.m, "j2gUU").Ok());
  EXPECT_EQ(t.host->lines(), (std::vector<std::string>{"ONE", "TWO", "THREE"}));
}

TEST(Changes, DotTakesTheNewCount) {
  Session s({"a b c d e f g h i"});
  EXPECT_TRUE(Type(*s.m, "dw").Ok());
  EXPECT_EQ(s.host->str(), "b c d e f g h i");
  EXPECT_TRUE(Type(*s.m, "3.").Ok());
  EXPECT_EQ(s.host->str(), "e f g h i");
  // The count given to the previous dot was kept, so e, f and g go together.
  EXPECT_TRUE(Type(*s.m, ".").Ok());
  EXPECT_EQ(s.host->str(), "h i");
  // Undo and moves leave the record alone.
  EXPECT_TRUE(Type(*s.m, "ul.").Ok());
  // Undo restores "e f g h i" and l moves to the first blank. Three words from there remove " f g
  // ", which joins e to h.
  EXPECT_EQ(s.host->str(), "eh i");
}

TEST(Changes, DotRepeatsTheRegisterOfTheChange) {
  Session s({"one two three"});
  EXPECT_TRUE(Type(*s.m, "\"bdw.").Ok());
  EXPECT_EQ(s.host->str(), "three");
  // Both deletions went to b, and the second replaced the first.
  EXPECT_EQ(s.m->Register('b').text, "two ");
}

TEST(Changes, MacrosReplayEdits) {
  Session s({"abcdef"});
  EXPECT_TRUE(TypeAll(*s.m, "qaxq").Ok());
  EXPECT_EQ(s.m->Register('a').text, "x");
  EXPECT_TRUE(Type(*s.m, "2@a").Ok());
  EXPECT_EQ(s.host->str(), "def");
  EXPECT_TRUE(Type(*s.m, "@@").Ok());
  EXPECT_EQ(s.host->str(), "ef");
}

TEST(Changes, RecordedSpecialKeysReplayAsKeys) {
  Session s({"ab"});
  EXPECT_TRUE(Type(*s.m, "qbi<lt><Esc>q").Ok());
  EXPECT_EQ(s.m->Register('b').text, "i<lt><Esc>");
  EXPECT_EQ(s.host->str(), "<ab");
  EXPECT_TRUE(Type(*s.m, "@b").Ok());
  // The stored <lt> is replayed as one typed character, and <Esc> as the key that leaves insert
  // mode.
  EXPECT_EQ(s.host->str(), "<<ab");
  EXPECT_EQ(s.m->GetMode(), Mode::kNormal);
}

TEST(Changes, AtColonRepeatsTheLastExLine) {
  Session s({"a a", "a a", "a a"});
  EXPECT_TRUE(Type(*s.m, ":s/a/b/<CR>").Ok());
  EXPECT_EQ(s.m->Register(':').text, "s/a/b/");
  EXPECT_TRUE(Type(*s.m, "j@:j@@").Ok());
  EXPECT_EQ(s.host->lines(), (std::vector<std::string>{"b a", "b a", "b a"}));
}

TEST(Changes, LineUndoAfterEdits) {
  Session s({"abcd", "x"});
  EXPECT_TRUE(Type(*s.m, "xx").Ok());
  EXPECT_EQ(s.host->str(), "cd\nx");
  EXPECT_TRUE(Type(*s.m, "U").Ok());
  EXPECT_EQ(s.host->str(), "abcd\nx");
  EXPECT_TRUE(Type(*s.m, "U").Ok());
  EXPECT_EQ(s.host->str(), "cd\nx");
  // U is not the change "." repeats.
  EXPECT_TRUE(Type(*s.m, "U.").Ok());
  // The third U brings back "abcd" and the dot then deletes one character. Had U been recorded,
  // the dot would have swapped the line to "cd" instead.
  EXPECT_EQ(s.host->str(), "bcd\nx");

  Session o({"top"});
  EXPECT_TRUE(Type(*o.m, "oabc<Esc>").Ok());
  EXPECT_EQ(o.host->lines(), (std::vector<std::string>{"top", "abc"}));
  EXPECT_TRUE(Type(*o.m, "U").Ok());
  // U empties the opened line but does not remove it, as it restores one line's content and not
  // the line count.
  EXPECT_EQ(o.host->lines(), (std::vector<std::string>{"top", ""}));
}

}  // namespace
}  // namespace sorn::vim
