/*
 * Drives insert and replace mode from written keys and checks the text, the cursor, and where it
 * matters the mode, registers and error. Table tests hand their cases to RunAll, which gives each
 * case a session of its own, so no case sees what another typed. Tests that look at the state
 * between keys build a Session directly and type in several steps. The function leader is called
 * without a session.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "sorn/vim/edits.hpp"
#include "sorn/vim/test_session.hpp"

namespace sorn::vim {

// Declared by hand, outside the unnamed namespace so that it names the engine's function and not a
// local one. The first string is the leader found on the line, the second is what a continuation
// line starts with.
std::pair<std::string, std::string> leader(std::string_view line, int64_t tab);

namespace {

// One row of a table test: the text and cursor before, the keys typed, the text and cursor after.
struct KeysCase {
  const char* what;
  Lines lines;
  // Line and column, both counted from 1. Columns count bytes, so a character after a two-byte one
  // is at column 3.
  At from;
  const char* keys;
  Lines want;
  At at;
};

// The indent width is set to 4 before setup runs, so a setup may override it. Failures are EXPECTs
// labelled with `what`, so one bad case does not stop the others.
void RunAll(const std::vector<KeysCase>& cases, const std::function<void(Session&)>& setup = nullptr) {
  for (const KeysCase& c : cases) {
    Session s(c.lines, c.from.first, c.from.second);
    s.host->SetIndentWidth(4);
    if (setup) setup(s);
    Error err = s.type(c.keys);
    EXPECT_TRUE(err.Ok()) << c.what << ": " << err.Text();
    EXPECT_EQ(s.lines(), c.want) << c.what;
    EXPECT_EQ(s.at(), c.at) << c.what;
  }
}

// The first case shows the indent sums: the line is indented by 2, so the new line inside the
// braces gets 2 + 4 = 6 blanks and the closing brace returns to 2. After <Esc> the cursor sits on
// the last typed character, hence column 7.
TEST(Insert, IndentationAndErasing) {
  RunAll({
      {"<CR> between braces", {"  f() {}"}, {1, 8}, "i<CR>x<Esc>", {"  f() {", "      x", "  }"}, {2, 7}},
      {"two <CR> leave an empty line", {"  a"}, {1, 3}, "A<CR><CR>b<Esc>", {"  a", "", "  b"}, {3, 3}},
      {"only indented line is emptied on <Esc>", {"  a"}, {1, 3}, "o<Esc>", {"  a", ""}, {2, 1}},
      {"o after an open paren indents once more", {"  f("}, {1, 1}, "ox<Esc>", {"  f(", "      x"}, {2, 7}},
      {"O above a closing brace", {"  }"}, {1, 3}, "Ox<Esc>", {"      x", "  }"}, {1, 7}},
      {"2ofoo on an indented line", {"  ab"}, {1, 1}, "2ofoo<Esc>", {"  ab", "  foo", "  foo"}, {3, 5}},
      {"closing brace takes the opening line's indent", {"if {", "      x"}, {2, 7}, "A<CR>}<Esc>",
       {"if {", "      x", "}"}, {3, 1}},
      {"closing brace without an opener keeps its blanks", {"  x"}, {1, 1}, "o}<Esc>", {"  x", "  }"}, {2, 3}},
      {"<BS> over blanks goes back one indent stop", {"        "}, {1, 8}, "A<BS>x<Esc>", {"    x"}, {1, 5}},
      {"<BS> after text deletes one character", {"ab"}, {1, 2}, "A<BS><Esc>", {"a"}, {1, 1}},
      {"<BS> at a line start joins", {"ab", "cd"}, {2, 1}, "i<BS><Esc>", {"abcd"}, {1, 2}},
      {"<C-w> stops where the insert started", {"foo"}, {1, 3}, "Abar<C-w><Esc>", {"foo"}, {1, 3}},
      {"a second <C-w> goes on", {"foo x"}, {1, 5}, "Abar<C-w><C-w><Esc>", {"foo "}, {1, 4}},
      {"<C-w> twice over old text", {"foo"}, {1, 3}, "Abar<C-w><C-w><Esc>", {""}, {1, 1}},
      {"<C-d> removes a short indent", {"  ab"}, {1, 4}, "A<C-d><Esc>", {"ab"}, {1, 2}},
      {"<C-d> then <C-t>", {"  ab"}, {1, 4}, "A<C-d><C-t><Esc>", {"    ab"}, {1, 6}},
      {"replace then two <BS>", {"abc"}, {1, 1}, "Rxy<BS><BS><Esc>", {"abc"}, {1, 1}},
      {"replace <CR> and <BS>", {"abc"}, {1, 2}, "R<CR><BS><Esc>", {"abc"}, {1, 1}},
      {"<Insert> switches to replace", {"abc"}, {1, 1}, "ix<Insert>y<Esc>", {"xybc"}, {1, 2}},
      {"<C-g>u keeps typing", {""}, {1, 1}, "ia<C-g>ub<Esc>", {"ab"}, {1, 2}},
  });
  // The block's corner is taken with the tab in front of it; <C-d> removes
  // the tab, so the corner's byte falls inside the character.
  RunAll({{"block append after <C-d> lands on a character start", {"\u00e9"}, {1, 1}, "<C-v>>A<C-d><C-c>",
           {"\u00e9"}, {1, 1}}},
         [](Session& s) { s.host->SetIndentWidth(8); });
}

// With "ab" filling two columns and stops every 4, the tab becomes two blanks. <BS> goes the other
// way, from 8 blanks to the stop at 4.
TEST(Insert, ExpandTabTypesBlanksToTheNextIndentStop) {
  RunAll({{"tab at column 2", {"ab"}, {1, 2}, "A\tx<Esc>", {"ab  x"}, {1, 5}},
          {"<BS> at the end of 8 blanks", {"        "}, {1, 8}, "A<BS><Esc>", {"    "}, {1, 4}},
          {">> with blanks", {"a"}, {1, 1}, ">>", {"    a"}, {1, 5}}},
         [](Session& s) { s.m->ExpandTab(true); });
}

// Without ExpandTab an indent is written with tabs where they fit: two shifts make 8 columns, one
// whole tab, and shifting back leaves 4 columns, which only blanks can fill.
TEST(Insert, TabsAndIndentWidthsMix) {
  Session s({"a"});
  s.host->SetTabWidth(8);
  s.host->SetIndentWidth(4);
  ASSERT_TRUE(s.type(">>>>").Ok());
  EXPECT_EQ(s.lines(), Lines{"\ta"});
  ASSERT_TRUE(s.type("<<").Ok());
  EXPECT_EQ(s.lines(), Lines{"    a"});
}

// The width is 10. "aaaa bbbb c" would take 11 columns, so the line breaks at its last blank,
// while twelve letters without a blank stay on one line. A comment leader is repeated on the new
// line, but a list marker is replaced by blanks of the same width.
TEST(Insert, WrappingAtTheTextWidth) {
  RunAll({{"plain words", {""}, {1, 1}, "iaaaa bbbb c<Esc>", {"aaaa bbbb", "c"}, {2, 1}},
          {"comment leader repeats", {""}, {1, 1}, "i  // aaa bbb<Esc>", {"  // aaa", "  // bbb"}, {2, 8}},
          {"list marker indents", {""}, {1, 1}, "i- aaaa bbbbb<Esc>", {"- aaaa", "  bbbbb"}, {2, 7}},
          {"no blank to break at", {""}, {1, 1}, "iaaaaaaaaaaaa<Esc>", {"aaaaaaaaaaaa"}, {1, 12}}},
         [](Session& s) { s.m->TextWidth(10); });
}

// A numbered marker such as " 12) " is five columns wide and continues as five blanks, while
// comment leaders and plain indents continue as themselves. "-x" has no blank after the dash, so
// it is text and gives no leader.
TEST(Insert, LeadersFoundAtTheLineStart) {
  EXPECT_EQ(leader("  // x", 8), (std::pair<std::string, std::string>{"  // ", "  // "}));
  EXPECT_EQ(leader("/// x", 8), (std::pair<std::string, std::string>{"/// ", "/// "}));
  EXPECT_EQ(leader(" 12) x", 8), (std::pair<std::string, std::string>{" 12) ", "     "}));
  EXPECT_EQ(leader("\tx", 8), (std::pair<std::string, std::string>{"\t", "\t"}));
  EXPECT_EQ(leader("-x", 8), (std::pair<std::string, std::string>{"", ""}));
}

// An abbreviation expands only when the whole word was typed in this insert: "xteh" is a longer
// word, and the "teh" after "a " was there before.
TEST(Insert, Abbreviations) {
  RunAll({{"expands before a blank", {""}, {1, 1}, "iteh x<Esc>", {"the x"}, {1, 5}},
          {"part of a longer word stays", {""}, {1, 1}, "ixteh <Esc>", {"xteh "}, {1, 5}},
          {"text from before the insert stays", {"a teh"}, {1, 5}, "A <Esc>", {"a teh "}, {1, 6}},
          {"<C-]> only expands", {""}, {1, 1}, "iteh<C-]><Esc>", {"the"}, {1, 3}},
          {"<CR> expands then breaks", {""}, {1, 1}, "iteh<CR><Esc>", {"the", ""}, {2, 1}}},
         [](Session& s) { s.m->Abbreviate({{"teh", "the"}}); });
}

// <Up> from column 11 lands on column 4, just past "abc", but the wanted column is kept, so the
// next <Up> returns to 11.
TEST(Insert, GoalColumnOfUpAndDown) {
  Session s({"abcdefghijkl", "abc", "abcdefghijkl"}, 3, 11);
  ASSERT_TRUE(s.type("i<Up>").Ok());
  EXPECT_EQ(s.at(), (At{2, 4}));
  ASSERT_TRUE(s.type("<Up>").Ok());
  EXPECT_EQ(s.at(), (At{1, 11}));
  ASSERT_TRUE(s.type("<Up>").Ok());  // the first line: stays
  EXPECT_EQ(s.at(), (At{1, 11}));
}

TEST(Insert, RegistersAndRepeats) {
  Session s({"abc"});
  ASSERT_TRUE(s.m->SetRegister('a', Saved{"xy\n", true, false}).Ok());
  ASSERT_TRUE(s.type("i<C-r>a<C-r>z<Esc>").Ok());  // z is empty: nothing
  EXPECT_EQ(s.lines(), (Lines{"xy", "abc"}));
  EXPECT_EQ(s.m->Register('.').text, "xy\n");
  // <C-@> types the last inserted text again and leaves insert mode. The text ends in a line feed,
  // so it also opens an empty last line.
  ASSERT_TRUE(s.type("A<C-@>").Ok());
  EXPECT_EQ(s.m->GetMode(), Mode::kNormal);
  EXPECT_EQ(s.lines(), (Lines{"xy", "abcxy", ""}));
}

// The refusal must come before the mode changes or a register is written, so the checks cover the
// mode, the unnamed register and register 1 as well as the text.
TEST(Insert, EditableRefusalKeepsNormalMode) {
  Session s({"abc"});
  s.host->SetEditable(Error::New("read only"));
  EXPECT_EQ(s.type("i").Text(), "read only");
  EXPECT_EQ(s.m->GetMode(), Mode::kNormal);
  EXPECT_EQ(s.type("cw").Text(), "read only");
  // A refused delete leaves the registers as they were.
  ASSERT_TRUE(s.m->SetRegister('"', Saved{"kept", false, false}).Ok());
  EXPECT_EQ(s.type("dw").Text(), "read only");
  EXPECT_EQ(s.type("x").Text(), "read only");
  EXPECT_EQ(s.m->Register('"').text, "kept");
  EXPECT_EQ(s.m->Register('1').text, "");
  EXPECT_EQ(s.lines(), Lines{"abc"});
}

// A literal number ends at the first key that cannot continue it or when it is full: "65x" gives A
// and x, while "0657" takes 065 and leaves the 7 as text. Octal 101 is also 65.
TEST(Literal, NumbersKeysAndRefusedCodes) {
  RunAll({{"u20ac", {""}, {1, 1}, "i<C-v>u20ac<Esc>", {"\u20ac"}, {1, 1}},
          {"65 then x", {""}, {1, 1}, "i<C-v>65x<Esc>", {"Ax"}, {1, 2}},
          {"u then <Esc> types u and leaves", {""}, {1, 1}, "i<C-v>u<Esc>", {"u"}, {1, 1}},
          {"<CR> is a carriage return", {""}, {1, 1}, "i<C-v><CR><Esc>", {"\r"}, {1, 1}},
          {"<Left> is its name", {""}, {1, 1}, "i<C-v><Left><Esc>", {"<Left>"}, {1, 6}},
          {"<C-a> is a control character", {""}, {1, 1}, "i<C-v><C-a><Esc>", {"\x01"}, {1, 1}},
          {"three decimal digits end the number", {""}, {1, 1}, "i<C-v>0657<Esc>", {"A7"}, {1, 2}},
          {"octal", {""}, {1, 1}, "i<C-v>o101<Esc>", {"A"}, {1, 1}},
          {"digraph both orders", {""}, {1, 1}, "i<C-k>e:<C-k>:e<Esc>", {"\u00eb\u00eb"}, {1, 3}},
          {"NU is a line feed", {""}, {1, 1}, "i<C-k>NU<Esc>", {"", ""}, {2, 1}},
          {"euro and rouble", {""}, {1, 1}, "i<C-k>Eu<C-k>=R<Esc>", {"\u20ac\u20bd"}, {1, 4}},
          {"unknown pair types the second", {""}, {1, 1}, "i<C-k>xy<Esc>", {"y"}, {1, 1}},
          {"<Esc> cancels a digraph", {"a"}, {1, 1}, "i<C-k><Esc>b<Esc>", {"ba"}, {1, 1}}});
  // 110000 lies just past the last Unicode code point, 10FFFF, and d800 is a surrogate, so neither
  // can be typed. The mode is still insert because the <Esc> after the failing code is not
  // reached.
  for (const char* keys : {"i<C-v>U110000<Esc>", "i<C-v>Ud800<Esc>"}) {
    Session s({""});
    Error err = s.type(keys);
    ASSERT_FALSE(err.Ok()) << keys;
    EXPECT_EQ(err.Text().rfind("character ", 0), 0u) << err.Text();
    EXPECT_EQ(s.lines(), Lines{""});
    EXPECT_EQ(s.m->GetMode(), Mode::kInsert);
  }
}

}  // namespace
}  // namespace sorn::vim
