/*
 * Types keys into a Session and compares what comes out: the text, the cursor, the registers, the
 * messages and the labels of the changes the host was given. Lines and columns count from 1, while
 * the offsets handed to host functions are bytes from 0. Host operators, key commands and <Plug>
 * commands come first, then built-in operators and registers, and last the size limits. Steps
 * within a test build on each other, since the session keeps its text, cursor and registers from
 * one typed string to the next.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sorn/vim/test_session.hpp"

namespace sorn::vim {
namespace {

// A host operator that upper-cases its range and appends the typed
// characters, recording what it was given.
struct Recorder {
  int64_t start = -1;
  int64_t end = -1;
  bool linewise = false;
  std::vector<std::string> typed;
  // The function holds this recorder's address, so the recorder must outlive the keys typed with
  // it.
  EditFunc fn() {
    return [this](const Text& t, int64_t s, int64_t e, bool lines, const std::vector<std::string>& chars) {
      start = s;
      end = e;
      linewise = lines;
      typed = chars;
      std::string text = t.Slice(s, e);
      // The cast is needed because toupper is undefined for negative values other than EOF, which
      // a plain char may hold.
      for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      for (const std::string& ch : chars) text += ch;
      return std::vector<Edit>{Edit{s, e, text}};
    };
  }
};

TEST(HostOperators, WaitForCharactersAndLabelTheChange) {
  Session s({"foo bar"});
  Recorder rec;
  s.m->Operator("gs", 1, rec.fn());
  // The range is already fixed by "w", but the operator asked for one character, so the text stays
  // as it is until that is typed.
  ASSERT_TRUE(s.type("gsw").Ok());
  EXPECT_TRUE(s.m->Pending() || !s.m->Idle());  // waiting for its character
  EXPECT_EQ(s.lines(), Lines{"foo bar"});
  ASSERT_TRUE(s.type("!").Ok());
  EXPECT_EQ(s.lines(), Lines{"FOO !bar"});  // w covers the blank after foo
  EXPECT_EQ(rec.typed, std::vector<std::string>{"!"});
  EXPECT_EQ(s.host->labels().back(), "gsw!");

  // A special key drops the wait: nothing is applied.
  ASSERT_TRUE(s.type("wgsw<Esc>").Ok());
  EXPECT_EQ(s.lines(), Lines{"FOO !bar"});
  // The "w" typed before the dropped operator had moved to the "!", which is what "x" deletes.
  ASSERT_TRUE(s.type("x").Ok());  // an ordinary key again
  EXPECT_EQ(s.lines(), Lines{"FOO bar"});
}

TEST(HostOperators, DoubledActsOnTheLineAtItsFirstNonBlank) {
  Session s({"x", "  abc def", "y"}, 2, 7);
  Recorder rec;
  s.m->Operator("gs", 0, rec.fn());
  ASSERT_TRUE(s.type("gss").Ok());
  EXPECT_EQ(s.lines(), (Lines{"x", "  ABC DEF", "y"}));
  EXPECT_TRUE(rec.linewise);
  // "x\n" takes bytes 0 and 1, so the line starts at 2; its nine bytes end at 11, with the break
  // left out.
  EXPECT_EQ(rec.start, 2);
  EXPECT_EQ(rec.end, 11);
  // The cursor started in column 7; a doubled operator takes it to the first non-blank instead.
  EXPECT_EQ(s.at(), (At{2, 3}));
}

TEST(HostOperators, TakePrecedenceOverBuiltInsUntilRemoved) {
  Session s({"abc def"});
  Recorder rec;
  s.m->Operator("d", 0, rec.fn());
  ASSERT_TRUE(s.type("dw").Ok());
  EXPECT_EQ(s.lines(), Lines{"ABC def"});
  // An empty function removes the host's "d", and the built-in one is back for the next command.
  s.m->Operator("d", 0, nullptr);
  ASSERT_TRUE(s.type("0dw").Ok());
  EXPECT_EQ(s.lines(), Lines{"def"});
}

TEST(HostOperators, GwBorrowsGqAndKeepsTheCursor) {
  Session s({"abc", "def"}, 1, 2);
  ASSERT_TRUE(s.type("gww").Ok());  // no gq: nothing, no message
  EXPECT_EQ(s.lines(), (Lines{"abc", "def"}));
  EXPECT_EQ(s.m->Message(), "");
  Recorder rec;
  // Registering gq now is enough, as gw looks for it each time it is used.
  s.m->Operator("gq", 0, rec.fn());
  ASSERT_TRUE(s.type("gwj").Ok());
  EXPECT_EQ(s.lines(), (Lines{"ABC", "DEF"}));
  EXPECT_EQ(s.at(), (At{1, 2}));
}

TEST(HostCommands, PlugRunsEditsThenKeysWithTheCount) {
  Session s({"a", "b", "c", "d", "e"});
  int64_t seen = -1;
  s.m->HostCommand("drop", [&](const Text&, int64_t, int64_t count) {
    seen = count;
    return PlugResult{{}, "dd"};
  });
  // The count is used twice: the function receives 3, and the keys it returns run as "3dd", which
  // takes a, b and c.
  ASSERT_TRUE(s.type("3<Plug>(drop)").Ok());
  EXPECT_EQ(seen, 3);
  EXPECT_EQ(s.lines(), (Lines{"d", "e"}));

  s.m->HostCommand("mark", [](const Text&, int64_t c, int64_t) { return PlugResult{{Edit{c, c, "<>"}}, ""}; });
  ASSERT_TRUE(s.type("<Plug>(mark)").Ok());
  EXPECT_EQ(s.lines(), (Lines{"<>d", "e"}));
  EXPECT_EQ(s.host->labels().back(), "<Plug>(mark)");

  // In insert mode the cursor goes past the inserted text.
  ASSERT_TRUE(s.type("i<Plug>(mark)z<Esc>").Ok());
  // The command puts "<>" at 0 and the cursor at 2, so the "z" lands between the two pairs.
  EXPECT_EQ(s.lines(), (Lines{"<>z<>d", "e"}));

  // An unknown command does nothing and says nothing.
  ASSERT_TRUE(s.type("<Plug>(nothing)").Ok());
  EXPECT_EQ(s.m->Message(), "");
  // A removed command is as quiet as one that was never there.
  s.m->HostCommand("mark", nullptr);
  ASSERT_TRUE(s.type("<Plug>(mark)").Ok());
  EXPECT_EQ(s.lines(), (Lines{"<>z<>d", "e"}));
}

TEST(HostKeyCommands, SurroundLikeNormalCommandAndInsertKey) {
  Session s({"(abc)"}, 1, 3);
  s.m->Keyed(Mode::kNormal, "ds", 1, [](const Text& t, int64_t, int64_t, bool, const std::vector<std::string>& typed) {
    std::string line = t.Slice(0, t.Len());
    std::vector<Edit> out;
    if (typed == std::vector<std::string>{"("}) {
      out.push_back(Edit{0, 1, ""});
      // Both edits use offsets of the text before the change, so the second is [4, 5) although the
      // first removes a byte ahead of it.
      out.push_back(Edit{t.Len() - 1, t.Len(), ""});
    }
    return out;
  });
  ASSERT_TRUE(s.type("ds(").Ok());
  EXPECT_EQ(s.lines(), Lines{"abc"});
  EXPECT_EQ(s.host->labels().back(), "ds(");

  // Registered as "<c-l>" and typed as "<C-l>": the two meet because Keyed normalizes the name.
  s.m->Keyed(Mode::kInsert, "<c-l>", 0, [](const Text&, int64_t c, int64_t, bool, const std::vector<std::string>&) {
    return std::vector<Edit>{Edit{c, c, "=>"}};
  });
  ASSERT_TRUE(s.type("A<C-l>x<Esc>").Ok());
  EXPECT_EQ(s.lines(), Lines{"abc=>x"});
  // While the host prompts, insert keys are typed as they are.
  s.m->Prompt(true);
  ASSERT_TRUE(s.type("A<C-l>y<Esc>").Ok());
  // Had the host's key run again, a second "=>" would stand before the "y".
  EXPECT_EQ(s.lines(), Lines{"abc=>xy"});
}

TEST(Operators, SpanFailuresBeepWithoutChanges) {
  Session s({"abc"}, 1, 2);
  // A failed motion or object isn't an error, so type still answers Ok; the empty list of applied
  // edits shows that nothing reached the host.
  ASSERT_TRUE(s.type("dfz").Ok());  // no z on the line
  ASSERT_TRUE(s.type("di(").Ok());  // no block
  EXPECT_EQ(s.lines(), Lines{"abc"});
  EXPECT_TRUE(s.host->applied().empty());
}

TEST(Operators, FilterOpensTheCommandLine) {
  Session s({"a", "b", "c", "d"}, 1, 1);
  ASSERT_TRUE(s.type("!2j").Ok());
  EXPECT_EQ(s.m->GetMode(), Mode::kCommandLine);
  // "2j" covers three lines, the cursor's and two more, hence ".+2"; the leading ":" is the
  // prompt.
  EXPECT_EQ(s.m->Line(), ":.,.+2!");
}

TEST(Registers, NumberedSmallAndAppendRules) {
  Session s({"one", "two", "three", "four", "x y"});
  ASSERT_TRUE(s.type("dddd").Ok());
  // The yank goes to register 0 and doesn't shift the numbered ones; otherwise "three" would stand
  // in both 1 and 2 after the next "dd".
  ASSERT_TRUE(s.type("yy").Ok());
  ASSERT_TRUE(s.type("dd").Ok());
  EXPECT_EQ(s.m->Register('1').text, "three\n");
  EXPECT_EQ(s.m->Register('2').text, "two\n");
  EXPECT_EQ(s.m->Register('3').text, "one\n");
  EXPECT_EQ(s.m->Register('0').text, "three\n");
  // Less than a line goes to "-", and register 1 keeps the last deleted line.
  ASSERT_TRUE(s.type("j0dw").Ok());
  EXPECT_EQ(s.m->Register('-').text, "x ");
  EXPECT_EQ(s.m->Register('1').text, "three\n");

  // "a" first holds "y" without a break. Appending a line makes the whole register linewise, so
  // the old part gets a break too, and the unnamed register shows the joined text.
  ASSERT_TRUE(s.type("\"ayl\"Ayy").Ok());
  Saved a = s.m->Registers().at('a');
  EXPECT_EQ(a.text, "y\ny\n");
  EXPECT_TRUE(a.linewise);
  EXPECT_EQ(s.m->Register('"').text, "y\ny\n");

  // The black hole keeps everything as it was; read-only names only warn.
  ASSERT_TRUE(s.type("\"_dd").Ok());
  EXPECT_EQ(s.m->Register('"').text, "y\ny\n");
  s.host->SetText("abc");
  ASSERT_TRUE(s.type("\".x").Ok());
  // The warning doesn't stop the delete: "x" still removes the "a".
  EXPECT_EQ(s.m->Message(), "register . cannot be written");
  EXPECT_EQ(s.lines(), Lines{"bc"});
}

TEST(Registers, PutErrorsAndSizeLimit) {
  Session s({"abc"});
  EXPECT_EQ(s.type("\"qp").Text(), "nothing in register q");
  EXPECT_EQ(s.type("p").Text(), "nothing in register \"");
  ASSERT_TRUE(s.m->SetRegister('b', Saved{std::string(1 << 20, 'z'), false, false}).Ok());
  // The count times a 1 MiB register is far too much; it is refused with the text untouched, while
  // three copies fit.
  EXPECT_TRUE(s.type("999999999\"bp").Is(ErrTooLarge()));
  EXPECT_EQ(s.lines(), Lines{"abc"});
  ASSERT_TRUE(s.type("3\"bp").Ok());
  EXPECT_EQ(s.host->str().size(), 3u + 3u * (1u << 20));
}

TEST(Registers, YankAndPutFlash) {
  Session s({"abc def"});
  ASSERT_TRUE(s.type("yw").Ok());
  FlashRanges f = s.m->Flash();
  ASSERT_EQ(f.ranges.size(), 1u);
  EXPECT_EQ(f.ranges[0], (Range{0, 4}));
  EXPECT_FALSE(f.put);
  ASSERT_TRUE(s.type("$p").Ok());
  f = s.m->Flash();
  ASSERT_EQ(f.ranges.size(), 1u);
  // The cursor is on the last character, at 6, so the four bytes go in after it at [7, 11).
  EXPECT_EQ(f.ranges[0], (Range{7, 11}));
  EXPECT_TRUE(f.put);
}

TEST(Registers, ClipboardPutsAndStores) {
  Session s({"abc"});
  s.host->EnableClipboard("from elsewhere");
  s.m->UseClipboard(true);
  ASSERT_TRUE(s.type("P").Ok());
  EXPECT_EQ(s.lines(), Lines{"from elsewhereabc"});
  // A yank goes to the clipboard too; equal texts read the unnamed register
  // with its linewise flag.
  ASSERT_TRUE(s.type("yy").Ok());
  ASSERT_TRUE(s.type("p").Ok());
  EXPECT_EQ(s.lines(), (Lines{"from elsewhereabc", "from elsewhereabc"}));
}

TEST(Registers, BlockPutPadsAndAddsLines) {
  Session s({"abcdef", "ab"}, 1, 5);
  ASSERT_TRUE(s.m->SetRegister('a', Saved{"12\n34\n56", false, true}).Ok());
  ASSERT_TRUE(s.type("\"aP").Ok());
  // The block goes in at column 5: "ab" is padded with two blanks to reach it, and the third row
  // gets a new line with four.
  EXPECT_EQ(s.lines(), (Lines{"abcd12ef", "ab  34", "    56"}));
  EXPECT_EQ(s.at(), (At{1, 5}));
}

TEST(Registers, BlockChangeRepeatsOnLinesThatReachTheColumn) {
  Session s({"abcd", "", "abcd"}, 1, 2);
  ASSERT_TRUE(s.type("c<C-v>2jXY<Esc>").Ok());
  EXPECT_EQ(s.lines(), (Lines{"aXYcd", "", "aXYcd"}));
  // The empty line has nothing in that column but keeps its row in the register, so the rows still
  // match the lines.
  EXPECT_EQ(s.m->Register('"').text, "b\n\nb");
  EXPECT_TRUE(s.m->Registers().at('"').block);
}

TEST(Limits, AbsurdWidthsAndCountsAreRefused) {
  Session s({"a{"}, 1, 1);
  // One indent step would be 2^40 columns, so both the shift and the indent after "{" have to be
  // refused before such a string is built.
  s.host->SetIndentWidth(int64_t{1} << 40);
  EXPECT_TRUE(s.type(">>").Is(ErrTooLarge()));
  EXPECT_TRUE(s.type("A<CR>").Is(ErrTooLarge()));
  ASSERT_TRUE(s.type("<Esc>").Ok());
  EXPECT_EQ(s.lines(), Lines{"a{"});

  Session b({std::string(1000, 'x')}, 1, 1000);
  // 100000 breaks make 100001 empty rows. Padding the added lines to the cursor's column would
  // take about 100 million bytes, although the register itself is small.
  ASSERT_TRUE(b.m->SetRegister('a', Saved{std::string(100000, '\n'), false, true}).Ok());
  EXPECT_TRUE(b.type("\"ap").Is(ErrTooLarge()));
  EXPECT_EQ(b.host->str().size(), 1000u);

  // A cut larger than a register may hold is refused, unless it goes nowhere.
  Session big({std::string(static_cast<std::size_t>(kMaxTextBytes), 'x'), "y"});
  EXPECT_TRUE(big.type("dj").Is(ErrTooLarge()));
  EXPECT_EQ(big.host->str().size(), static_cast<std::size_t>(kMaxTextBytes) + 2);
  ASSERT_TRUE(big.type("\"_dd").Ok());
  EXPECT_EQ(big.lines(), Lines{"y"});

  Session i({""});
  EXPECT_TRUE(i.type("999999999ix<Esc>").Is(ErrTooLarge()));
  // The repeats are refused, but the "x" that was typed stays.
  EXPECT_EQ(i.lines(), Lines{"x"});

  // An append at the end of every line of a block ($A) repeats the typed
  // text on each line: too much in all is refused like any other edit.
  Session block(Lines(1000, "ab"));
  ASSERT_TRUE(block.type("<C-v>G$A").Ok());
  ASSERT_TRUE(block.m->Paste(std::string(70000, 'x')).Ok());
  // 70000 bytes on each of 1000 lines would be 70 million. The refusal comes with <Esc>, when the
  // text is repeated, and the second line shows that no repeat went in.
  EXPECT_TRUE(block.type("<Esc>").Is(ErrTooLarge()));
  EXPECT_EQ(block.lines()[1], "ab");
}

}  // namespace
}  // namespace sorn::vim
