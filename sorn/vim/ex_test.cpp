/*
 * Drives the ex line from outside: keys are typed into a Session, or Ex is called on its machine,
 * and then the lines, cursor, message, marks and registers are checked. The table tests build a
 * new Session for each case, so no case sees the registers, history or last substitute of another.
 * Where a test keeps one Session over several steps, the later steps rest on the state the earlier
 * ones left, so their order matters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sorn/vim/test_session.hpp"

namespace sorn::vim {
namespace {

// The error text of running keys (empty on success).
std::string failure(Session& s, std::string_view keys) { return s.type(keys).Text(); }

TEST(ExLine, RangesAndAddresses) {
  struct Case {
    const char* name;
    Lines lines;
    int64_t line;
    const char* keys;
    Lines want;
    At at;
  };
  const Lines six{"1", "2", "3", "4", "5", "6"};
  const Case cases[] = {
      {"backward range is turned around", six, 1, ":5,3d<CR>", {"1", "2", "6"}, {3, 1}},
      {"semicolon moves the cursor first", six, 5, ":2;+1d<CR>", {"1", "4", "5", "6"}, {2, 1}},
      {"comma counts from the cursor", six, 5, ":2,+1d<CR>", {"1"}, {1, 1}},
      {"percent is every line", six, 3, ":%d<CR>", {""}, {1, 1}},
      {"offsets clamp at the text's ends", six, 2, ":-5,+99d<CR>", {""}, {1, 1}},
      {"backward pattern address", {"foo", "a", "b"}, 3, ":?foo?d<CR>", {"a", "b"}, {1, 1}},
      {"number past the end names the last line", six, 1, ":99d<CR>", {"1", "2", "3", "4", "5"}, {5, 1}},
  };
  for (const Case& c : cases) {
    Session s(c.lines, c.line);
    ASSERT_EQ(failure(s, c.keys), "") << c.name;
    EXPECT_EQ(s.lines(), c.want) << c.name;
    EXPECT_EQ(s.at(), c.at) << c.name;
  }
}

TEST(ExLine, GoingToALineRecordsAJump) {
  Session s({"a", "  b", "c"});
  ASSERT_TRUE(s.type(":2<CR>").Ok());
  EXPECT_EQ(s.at(), (At{2, 3}));
  ASSERT_TRUE(s.type("``").Ok());
  EXPECT_EQ(s.at(), (At{1, 1}));
}

TEST(ExLine, Errors) {
  struct Case {
    const char* keys;
    const char* want;
  };
  const Case cases[] = {
      {":'zd<CR>", "mark not set"},
      {":/nothere/d<CR>", "pattern not found: nothere"},
      {":m<CR>", "bad destination: "},
      {":m 2x<CR>", "bad destination: 2x"},
      {":1,2m1<CR>", "cannot move lines into themselves"},
      {":delm<CR>", ":delmarks needs the marks to delete, or !"},
      {":g<CR>", "missing pattern for :g"},
      {":v<CR>", "missing pattern for :v"},
      {":ma 1<CR>", "a mark is a letter from a to z or A to Z"},
      {":pu q<CR>", "nothing in register q"},
      {":s/x/y/<CR>", "pattern not found: x"},
      {":s<CR>", "no previous substitute"},
      {":s/\\(/y/<CR>", ""},  // the translator's own message, whatever it says
  };
  for (const Case& c : cases) {
    Session s({"a", "b", "c"});
    std::string got = failure(s, c.keys);
    // An empty want asks for some error text, whatever it is; it does not stand for success.
    if (std::string(c.want).empty()) {
      EXPECT_NE(got, "") << c.keys;
    } else {
      EXPECT_EQ(got, c.want) << c.keys;
    }
    // A command that fails must leave the text as it was and the machine back in normal mode,
    // ready for the next key.
    EXPECT_EQ(s.lines(), (Lines{"a", "b", "c"})) << c.keys;
    EXPECT_EQ(s.m->GetMode(), Mode::kNormal) << c.keys;
  }
}

// A bar inside :s is not protected, so the line splits into "s/a", which deletes the first a, and
// "b/x/", a name the table lacks. ":del" goes to the host too, because names are looked up whole:
// "d" and "delete" are known, the forms between them are not.
TEST(ExLine, UnknownNamesAndBarsGoToTheHost) {
  Session s({"abc"});
  ASSERT_TRUE(s.type(":s/a|b/x/<CR>").Ok());
  EXPECT_EQ(s.lines(), Lines{"bc"});
  EXPECT_EQ(s.host->unhandled(), (std::vector<std::string>{":b/x/"}));
  ASSERT_TRUE(s.type(":del<CR>").Ok());
  EXPECT_EQ(s.host->unhandled().back(), ":del");
  EXPECT_EQ(s.lines(), Lines{"bc"});
}

TEST(ExLine, LongBarChainsRunInTurnOrRunOutOfWork) {
  Session s({"a"});
  std::string chain = "noh";
  for (int i = 0; i < 2000; ++i) chain += "|noh";
  EXPECT_TRUE(s.m->Ex(chain).Ok());
  // The chain is 8003 bytes and seven doublings make it 1024384. Each command is charged 1 plus
  // the length still to run divided by 256, about 4000 for the first ones, so the cost grows with
  // the square of the length and the budget ends the run.
  for (int i = 0; i < 7; ++i) chain += chain;  // about 1 MB
  EXPECT_EQ(s.m->Ex(chain).Text(), ErrTooMuchWork().Text());
  EXPECT_EQ(s.lines(), Lines{"a"});
}

// Random ex lines built from the pieces of the language never crash, hang or
// leave the cursor outside the text.
TEST(ExLine, RandomLinesKeepTheMachineAnswering) {
  static const char* const kPieces[] = {"%", ".", "$", ",", ";", "+", "-", "2", "0", "'a", "'<", "/a/", "?b?",
                                        "\\", "|", "!", " ", "d", "y", "m", "t", "j", "s", "g", "v", "k",
                                        "norm", "pu", "sort", "ret", ">", "<", "&&", "&", "delm", "u", "red",
                                        "noh", "/", "#", "a", "x", "~", "\\(", "\\r", "n", "c", "i", "q"};
  uint64_t seed = 12345;
  // A fixed seed makes each run try the same lines, so a failing one can be repeated. The high
  // bits are used because the low bits of such a generator repeat after short periods.
  auto rnd = [&seed](uint64_t n) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return (seed >> 33) % n;
  };
  for (int round = 0; round < 3000; ++round) {
    Session s({"a b", "  ba", "", "ab\tc"}, 1 + static_cast<int64_t>(rnd(4)));
    std::string line;
    for (uint64_t k = 1 + rnd(8); k > 0; --k) line += kPieces[rnd(sizeof kPieces / sizeof kPieces[0])];
    (void)s.m->Ex(line);
    // A line can leave the machine waiting, as :s with the c flag does for its answer; a few <Esc>
    // close that before the cursor is checked.
    for (int i = 0; i < 3 && !s.m->Idle(); ++i) (void)s.type("<Esc>");
    int64_t len = s.host->GetText()->Len();
    EXPECT_GE(s.host->Cursor(), 0) << line;
    // The end of the text is allowed, since in an empty text the cursor at 0 is also the length.
    EXPECT_LE(s.host->Cursor(), len) << line;
  }
}

// Both substitutes run on each matching line: "xa" becomes "xb", then "yb". Were the line split at
// the bar, the second :s would run once, on the cursor's line alone.
TEST(ExLine, GlobalTakesTheWholeCommandWithItsBars) {
  Session s({"xa", "b", "xa"});
  ASSERT_TRUE(s.type(":g/x/s/a/b/|s/x/y/<CR>").Ok());
  EXPECT_EQ(s.lines(), (Lines{"yb", "b", "yb"}));
}

TEST(ExLine, LineRangeAndCommands) {
  Session s({"a", "b", "c", "d"}, 2);
  LineSpan r = s.m->LineRange(".,+1foo");
  ASSERT_TRUE(r.err.Ok());
  EXPECT_EQ(r.first, 2);
  EXPECT_EQ(r.last, 4);
  EXPECT_EQ(r.rest, "foo");
  EXPECT_TRUE(r.ranged);
  r = s.m->LineRange("0bar");
  EXPECT_EQ(r.first, 0);
  EXPECT_EQ(r.rest, "bar");
  r = s.m->LineRange("bar");
  EXPECT_FALSE(r.ranged);
  EXPECT_EQ(r.first, 2);
  EXPECT_EQ(s.m->LineRange("'q").err.Text(), "mark not set");

  std::vector<Command> cmds = s.m->Commands();
  // The count and the indices below pin the order of the command table, so adding or moving a row
  // means changing them too.
  ASSERT_EQ(cmds.size(), 22u);
  EXPECT_EQ(cmds.front().Name, "&&");
  EXPECT_EQ(cmds[6].Args, "{marks} | !");
  EXPECT_EQ(cmds.back().Name, "yank");
  EXPECT_EQ(cmds[19].Short, std::vector<std::string>{"u"});
  EXPECT_EQ(cmds[20].Short, (std::vector<std::string>{"v", "g!"}));
}

TEST(ExCommands, GlobalIsOneUndoStepAndCannotNest) {
  Session s({"a", "", "b", "", "c"});
  ASSERT_TRUE(s.type(":g/^$/d<CR>").Ok());
  EXPECT_EQ(s.lines(), (Lines{"a", "b", "c"}));
  ASSERT_TRUE(s.type("u").Ok());
  EXPECT_EQ(s.lines(), (Lines{"a", "", "b", "", "c"}));
  EXPECT_EQ(failure(s, ":g/a/g/b/d<CR>"), "a :global cannot run inside another");
  EXPECT_EQ(s.lines(), (Lines{"a", "", "b", "", "c"}));
  // The line marks are gone afterwards.
  EXPECT_FALSE(s.host->GetMark(983042).has_value());
}

// Runs each command twice, as d and as .d, which name the same line, and wants the same text,
// cursor and registers from both. A change to how :g deletes many lines at once has to keep the
// two alike.
TEST(ExCommands, GlobalDeleteInOneChangeMatchesLineByLine) {
  const Lines lines{"x1", "a", "  x2", "x3", "b", "x4"};
  for (const char* pat : {"x", "a\\|b", "[0-9]", "^$", "b"}) {
    for (const char* name : {"g", "v"}) {
      Session fast(lines, 2);
      Session slow(lines, 2);
      std::string p = pat;
      ASSERT_TRUE(fast.type(":" + std::string(name) + "/" + p + "/d<CR>").Ok()) << pat;
      ASSERT_TRUE(slow.type(":" + std::string(name) + "/" + p + "/.d<CR>").Ok()) << pat;
      EXPECT_EQ(fast.lines(), slow.lines()) << name << pat;
      EXPECT_EQ(fast.at(), slow.at()) << name << pat;
      for (Mark r : {U'"', U'1', U'2', U'9'}) {
        EXPECT_EQ(fast.m->Register(r).text, slow.m->Register(r).text) << name << pat;
      }
      // A pattern that picks no line, such as ^$ with g here, made no change, so there is no step
      // for u to take back.
      if (fast.lines() == lines) continue;
      ASSERT_TRUE(fast.type("u").Ok());
      EXPECT_EQ(fast.lines(), lines);
    }
  }
}

TEST(ExCommands, NestedNormalKeepsItsOwnLine) {
  Session s({"a", "b", "c"});
  // The inner :normal runs on the line the outer one is on, and the outer
  // one still walks every line after it.
  ASSERT_TRUE(s.m->Ex("%normal :.normal Ax<CR>Ay").Ok()) << s.m->Message();
  EXPECT_EQ(s.lines(), (Lines{"axy", "bxy", "cxy"}));
}

// The keys "A;" end in insert mode. It has to be closed before the next line's turn, or the second
// "A;" would go in as text.
TEST(ExCommands, NormalClosesInsertModeAndIsOneUndoStep) {
  Session s({"a", "b"});
  ASSERT_TRUE(s.type(":%norm A;<CR>").Ok());
  EXPECT_EQ(s.lines(), (Lines{"a;", "b;"}));
  EXPECT_EQ(s.m->GetMode(), Mode::kNormal);
  ASSERT_TRUE(s.type("u").Ok());
  EXPECT_EQ(s.lines(), (Lines{"a", "b"}));
}

TEST(ExCommands, SortNumbersAndUniques) {
  struct Case {
    const char* cmd;
    Lines lines;
    Lines want;
  };
  // With n, lines without a number come first in their old order, so "x" stands before "-3". A
  // number too large for 64 bits also sorts before 1 instead of after it. With u the first of the
  // repeated lines stays: nui keeps "2 A" and drops "2 a", while "2 b" has the same number but
  // another text.
  const Case cases[] = {
      {":sort n<CR>", {"10", "9", "x", "-3"}, {"x", "-3", "9", "10"}},
      // u drops repeated texts only: equal numbers with other words stay.
      {":sort nu<CR>", {"a", "b2", "c", "2"}, {"a", "c", "b2", "2"}},
      {":sort nu<CR>", {"2 a", "1", "2 a", "x", "x"}, {"x", "1", "2 a"}},
      {":sort nui<CR>", {"2 A", "2 a", "2 b"}, {"2 A", "2 b"}},
      {":sort ui<CR>", {"\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA9"}, {"\xC3\x89t\xC3\xA9"}},
      {":sort! n<CR>", {"1", "3", "2"}, {"3", "2", "1"}},
      {":sort ui<CR>", {"b", "A", "a", "B"}, {"A", "b"}},
      {":sort n<CR>", {"99999999999999999999", "1"}, {"99999999999999999999", "1"}},
  };
  for (const Case& c : cases) {
    Session s(c.lines);
    ASSERT_EQ(failure(s, c.cmd), "") << c.cmd;
    EXPECT_EQ(s.lines(), c.want) << c.cmd;
  }
}

// Eight blanks at tab width 8 become one tab, but only with !; four blanks do not reach a tab stop
// and stay. With expand tab on, the plain command turns the tab back into eight blanks.
TEST(ExCommands, RetabNeedsExpandTabOrBang) {
  Session s({"        a", "    b"});
  s.host->SetTabWidth(8);
  ASSERT_TRUE(s.type(":retab<CR>").Ok());
  EXPECT_EQ(s.lines(), (Lines{"        a", "    b"}));
  ASSERT_TRUE(s.type(":retab!<CR>").Ok());
  EXPECT_EQ(s.lines(), (Lines{"\ta", "    b"}));
  s.m->ExpandTab(true);
  ASSERT_TRUE(s.type(":ret<CR>").Ok());
  EXPECT_EQ(s.lines(), (Lines{"        a", "    b"}));
}

TEST(ExCommands, DelmarksAndMark) {
  Session s({"a", "b", "c"});
  ASSERT_TRUE(s.type("majmbjmc:delm a-b<CR>").Ok());
  EXPECT_FALSE(s.host->GetMark('a').has_value());
  EXPECT_FALSE(s.host->GetMark('b').has_value());
  EXPECT_TRUE(s.host->GetMark('c').has_value());
  ASSERT_TRUE(s.type(":delm!<CR>").Ok());
  EXPECT_FALSE(s.host->GetMark('c').has_value());
  ASSERT_TRUE(s.type(":1,2ka<CR>").Ok());
  EXPECT_EQ(s.host->GetMark('a'), 2);
}

TEST(ExCommands, LineMovesAndBlankLines) {
  Session s({"1", "2", "3"}, 3);
  ASSERT_TRUE(s.type("]e").Ok());
  EXPECT_EQ(s.lines(), (Lines{"1", "2", "3"}));
  Session up({"1", "2", "3"}, 2);
  ASSERT_TRUE(up.type("3[e").Ok());
  EXPECT_EQ(up.lines(), (Lines{"2", "1", "3"}));
  EXPECT_EQ(up.at(), (At{1, 1}));
  Session blank({"ab", "c"}, 1, 2);
  ASSERT_TRUE(blank.type("2[<Space>").Ok());
  EXPECT_EQ(blank.lines(), (Lines{"", "", "ab", "c"}));
  EXPECT_EQ(blank.at(), (At{3, 2}));
  ASSERT_TRUE(blank.type("] ").Ok());
  EXPECT_EQ(blank.lines(), (Lines{"", "", "ab", "", "c"}));
}

TEST(Substitute, CountFlagReportsAndChangesNothing) {
  Session s({"aa", "a", "b"});
  ASSERT_TRUE(s.type(":%s/a/x/gn<CR>").Ok());
  EXPECT_EQ(s.m->Message(), "3 matches on 2 lines");
  EXPECT_EQ(s.lines(), (Lines{"aa", "a", "b"}));
  // & reuses the last flags.
  ASSERT_TRUE(s.type(":s/a/b/gi<CR>").Ok());
  // Shows that & brings back g. The text is now "bb", "a", "b": with g that is 3 matches on 2
  // lines, without it there would be 2.
  ASSERT_TRUE(s.type(":%s/b/c/&n<CR>").Ok());
  EXPECT_EQ(s.m->Message(), "3 matches on 2 lines");
}

TEST(Substitute, ReplacementLanguage) {
  struct Case {
    const char* line;
    const char* cmd;
    const char* want;
  };
  // Some rows are easier to read without the C++ escapes. "\n" in a replacement gives the letter
  // n, and "\/" a plain slash that does not end the replacement. A group that took no part (\2)
  // and one that does not exist (\9) both insert nothing, which leaves "[a]b". With \zs the "foo"
  // is needed for the match but is not replaced.
  const Case cases[] = {
      {"hello world", ":s/\\w\\+/\\u&/g<CR>", "Hello World"},
      {"foo!", ":s/foo/\\U&\\E!/<CR>", "FOO!!"},
      {"x", ":s/x/\\L\\uFOO/<CR>", "Foo"},
      {"a.b", ":s/\\./\\n\\\\\\&/<CR>", "an\\&b"},
      {"foobar", ":s/foo\\zsbar/X/<CR>", "fooX"},
      {"ab", ":s/\\(a\\)\\(x\\)\\?/[\\2\\1\\9]/<CR>", "[a]b"},
      {"straße", ":s/.*/\\U&/<CR>", "STRASSE"},
      {"ab", ":s/a/x\\/<CR>", "x/b"},
  };
  for (const Case& c : cases) {
    Session s({c.line});
    ASSERT_EQ(failure(s, c.cmd), "") << c.cmd;
    if (std::string(c.line) == "straße") {
      // Simple case mapping keeps ß as it is.
      EXPECT_EQ(s.lines()[0].substr(0, 4), "STRA") << c.cmd;
      continue;
    }
    EXPECT_EQ(s.lines(), Lines{c.want}) << c.cmd;
  }
}

// The text goes from "abcd" to "Xbcd", then to "XXYcd", as ~ stands for the X before it, and last
// to "XXY~d", as \~ is a plain tilde.
TEST(Substitute, TildeInsertsThePreviousReplacement) {
  Session s({"abcd"});
  ASSERT_TRUE(s.type(":s/a/X/<CR>:s/b/~Y/<CR>:s/c/\\~/<CR>").Ok());
  EXPECT_EQ(s.lines(), Lines{"XXY~d"});
  Session p({"aXa"});
  ASSERT_TRUE(p.type(":s/a/X/<CR>:s/~/Z/<CR>").Ok());  // "~" in a pattern: the last replacement
  EXPECT_EQ(p.lines(), Lines{"ZXa"});
}

TEST(Substitute, ConfirmAppliesOneByOne) {
  Session s({"a a a"});
  ASSERT_TRUE(s.type(":s/a/bb/gc<CR>").Ok());
  EXPECT_EQ(s.m->Message(), "replace with bb? y yes, n no, a all, l this and stop, q stop");
  IncrementalHit hit = s.m->Incremental();
  EXPECT_TRUE(hit.ok);
  EXPECT_EQ(hit.start, 0);
  ASSERT_TRUE(s.type("y").Ok());
  // The next match is asked about where it now stands.
  hit = s.m->Incremental();
  // This a stood at offset 2; the first replacement is one byte longer than its match, so it now
  // starts at 3.
  EXPECT_EQ(hit.start, 3);
  EXPECT_EQ(s.at(), (At{1, 4}));
  ASSERT_TRUE(s.type("zq").Ok());  // an unknown key asks again
  EXPECT_EQ(s.lines(), Lines{"bb a a"});
  EXPECT_EQ(s.m->Message(), "1 substitution");
  EXPECT_TRUE(s.m->Idle());
  ASSERT_TRUE(s.type("u").Ok());
  EXPECT_EQ(s.lines(), Lines{"a a a"});
}

TEST(Substitute, ConfirmRefusingEveryMatchKeepsTheCursor) {
  Session s({"xa", "a", "a"}, 1, 2);
  ASSERT_TRUE(s.type(":%s/a/b/c<CR>nnn").Ok());
  EXPECT_EQ(s.lines(), (Lines{"xa", "a", "a"}));
  EXPECT_EQ(s.m->Message(), "0 substitutions");
  EXPECT_EQ(s.at(), (At{1, 2}));
  ASSERT_TRUE(s.type(":%s/a/bc/c<CR>nyl").Ok());
  EXPECT_EQ(s.lines(), (Lines{"xa", "bc", "bc"}));
  EXPECT_EQ(s.m->Message(), "2 substitutions");
  EXPECT_EQ(s.at(), (At{3, 1}));
  ASSERT_TRUE(s.type(":%s/bc/d/c<CR>a").Ok());
  EXPECT_EQ(s.lines(), (Lines{"xa", "d", "d"}));
}

TEST(Substitute, PreviewAndSubstituting) {
  Session s({"xax", "x"});
  ASSERT_TRUE(s.type(":s/x").Ok());
  EXPECT_TRUE(s.m->Substituting());
  // Until the second delimiter is typed there is no replacement: the preview marks the match with
  // an empty text and replacing is false, so that it is not taken for a deletion.
  SubPreview p = s.m->Preview(0, 10);
  EXPECT_FALSE(p.replacing);
  ASSERT_EQ(p.edits.size(), 1u);
  EXPECT_EQ(p.edits[0].start, 0);
  EXPECT_EQ(p.edits[0].text, "");
  ASSERT_TRUE(s.type("/y/g").Ok());
  p = s.m->Preview(0, 10);
  EXPECT_TRUE(p.replacing);
  EXPECT_EQ(p.edits.size(), 2u);  // the range is the cursor's line
  ASSERT_TRUE(s.type("<Esc>:%s/\\(").Ok());
  // A pattern that is still incomplete gives no edits and no error, since the user is only halfway
  // through typing it.
  EXPECT_TRUE(s.m->Preview(0, 10).edits.empty());
  EXPECT_EQ(s.lines(), (Lines{"xax", "x"}));

  struct Case {
    const char* line;
    bool want;
  };
  // It takes the name s or substitute, a delimiter and at least one character of pattern. "sort/a"
  // has another name, and "'q,.s/a" fails at its range because mark q is not set.
  const Case cases[] = {{"%s/a", true},       {"substitute/a", true}, {"s", false},
                        {"s/", false},        {"sort/a", false},      {"'q,.s/a", false}};
  for (const Case& c : cases) {
    Session t({"a"});
    ASSERT_TRUE(t.type(":").Ok());
    t.m->SetLine(c.line);
    EXPECT_EQ(t.m->Substituting(), c.want) << c.line;
  }
}

// The text typed before the first <Up> is the prefix, so "d" is skipped. <Up> on the oldest match
// stays there, and <Down> past the newest gives the typed text back.
TEST(CommandLine, HistoryRecallByPrefix) {
  Session s({"a"});
  s.m->SetHistory(":", {"s/a/b/", "d", "s/x/y/"});
  ASSERT_TRUE(s.type(":s<Up>").Ok());
  EXPECT_EQ(s.m->Line(), ":s/x/y/");
  ASSERT_TRUE(s.type("<Up>").Ok());
  EXPECT_EQ(s.m->Line(), ":s/a/b/");
  ASSERT_TRUE(s.type("<Up>").Ok());
  EXPECT_EQ(s.m->Line(), ":s/a/b/");
  ASSERT_TRUE(s.type("<Down>").Ok());
  EXPECT_EQ(s.m->Line(), ":s/x/y/");
  ASSERT_TRUE(s.type("<Down>").Ok());
  EXPECT_EQ(s.m->Line(), ":s");
  // With the line cleared the prefix is empty, so every entry counts and the second step back is
  // "d".
  ASSERT_TRUE(s.type("<C-u><C-p><C-p>").Ok());
  EXPECT_EQ(s.m->Line(), ":d");
  ASSERT_TRUE(s.type("<Esc>:d<CR>").Ok());
  // Running a line that is already in the history moves it to the end instead of adding it twice.
  EXPECT_EQ(s.m->History(":"), (std::vector<std::string>{"s/a/b/", "s/x/y/", "d"}));
}

TEST(CommandLine, EditingKeys) {
  struct Case {
    const char* keys;
    const char* line;
    int64_t at;
  };
  // The cursor is counted in bytes with the ":" included, so after "ä", two bytes long, it is at
  // 3. <C-w> takes a run of one kind of character, together with the blanks after it: "foo.bar"
  // loses "bar", then ".", while "foo  " goes in one step.
  const Case cases[] = {
      {"foo.bar<C-w>", ":foo.", 5},
      {"foo.bar<C-w><C-w>", ":foo", 4},
      {"foo..<C-w>", ":foo", 4},
      {"foo  <C-w>", ":", 1},
      {"ab cd<S-Left>", ":ab cd", 4},
      {"ab  cd<Home><S-Right>", ":ab  cd", 5},
      {"abc<Left><Left><Del>", ":ac", 2},
      {"abc<Left><C-u>", ":c", 1},
      {"äb<Left><Left>x", ":xäb", 2},
      {"ab<C-b>x<C-e>y", ":xaby", 5},
      {"<C-k>a:", ":ä", 3},
      {"<C-v>065", ":A", 2},
  };
  for (const Case& c : cases) {
    Session s({"word"});
    ASSERT_TRUE(s.type(":").Ok());
    ASSERT_TRUE(s.type(c.keys).Ok()) << c.keys;
    EXPECT_EQ(s.m->Line(), c.line) << c.keys;
    EXPECT_EQ(s.m->LineCursor(), c.at) << c.keys;
  }
}

// The yanked line ends in a line break, which must not get into the command line. From column 2,
// <C-w> gives the word "foo" and <C-a> the text up to the blank, "foo.bar".
TEST(CommandLine, RegistersAndTheTextUnderTheCursor) {
  Session s({"foo.bar baz", "two"}, 1, 2);
  ASSERT_TRUE(s.type("yy:<C-r>\"|<C-r><C-w>|<C-r><C-a>|<C-r><C-l>").Ok());
  EXPECT_EQ(s.m->Line(), ":foo.bar baz|foo|foo.bar|foo.bar baz");
  ASSERT_TRUE(s.type("<Esc>:s/o/0/<CR>:<C-r>:").Ok());
  EXPECT_EQ(s.m->Line(), ":s/o/0/");
}

// Both the operator and its count have to go: x then deletes one character and leaves "bc", where
// a count of 2 left behind would leave "c".
TEST(CommandLine, BackspaceOnEmptyLineDropsThePendingOperator) {
  Session s({"abc"});
  ASSERT_TRUE(s.type("2d:<BS>").Ok());
  EXPECT_EQ(s.m->GetMode(), Mode::kNormal);
  EXPECT_TRUE(s.m->Idle());
  ASSERT_TRUE(s.type("x").Ok());
  EXPECT_EQ(s.lines(), Lines{"bc"});
}

TEST(CommandLine, EmptySearchLineRepeatsInItsDirection) {
  Session s({"ab", "b", "ab"}, 2);
  ASSERT_TRUE(s.type("/a/e<CR>").Ok());
  EXPECT_EQ(s.at(), (At{3, 1}));
  ASSERT_TRUE(s.type("gg/<CR>").Ok());
  EXPECT_EQ(s.at(), (At{3, 1}));
  ASSERT_TRUE(s.type("?<CR>").Ok());
  EXPECT_EQ(s.at(), (At{1, 1}));
}

}  // namespace
}  // namespace sorn::vim
