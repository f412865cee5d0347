/*
 * Types keys into a machine wired to an in-memory host, then compares the cursor, the message or
 * the virtual columns with what Vim would give. Single motions run from one table, with a new host
 * and machine for each row. The later tests type several keys in turn into one machine, so every
 * expectation there depends on the steps before it. Small host subclasses override a hook or two
 * to show how the engine takes goals, folds and file marks from its host. LineCol counts lines and
 * byte columns from 1, while Cursor and the package helpers use byte offsets from 0.
 */
#include "sorn/vim/motions.hpp"

#include <gtest/gtest.h>

#include "sorn/vim/engine_access_test.hpp"
#include "sorn/vim/machine.hpp"
#include "sorn/vim/testing/host.hpp"

namespace sorn::vim {
namespace {

using testing::Host;

// One row of the table: the text, the start, the typed keys and the expected landing. Columns
// count bytes, so a two-byte letter takes two: in "été x" the x is at column 7.
struct MotionCase {
  const char* name;
  std::vector<std::string> lines;
  std::pair<int64_t, int64_t> from;  // 1-based line, byte column
  const char* keys;
  std::pair<int64_t, int64_t> to;
};

// Carries the parameter and nothing else. The plain TESTs below share the suite name but do not
// use this fixture; the table's rows are reported under Table/Motions.
class Motions : public ::testing::TestWithParam<MotionCase> {};

// A motion that cannot move, such as j on the last line, must still return Ok and leave the cursor
// in place, so rows for failing motions pass through the same three checks.
TEST_P(Motions, LandWhereVimLands) {
  const MotionCase& c = GetParam();
  auto host = Host::FromLines(c.lines, c.from.first, c.from.second);
  auto m = New(host);
  EXPECT_TRUE(Type(*m, c.keys).Ok());
  EXPECT_EQ(host->LineCol(), c.to) << c.keys;
  EXPECT_EQ(host->lines(), c.lines) << "a motion changed the text";
}

// The row's name becomes the test's name, so it must be unique and hold letters, digits and
// underscores only. Some landings need working out. A tab fills eight cells and the cursor counts
// as on the last one, so j lands on column 8. In "3go" byte 3 is the second half of the accented
// letter, which starts at column 2. With "tx;" the t already stands before the first x and stays
// at column 1; the semicolon has to pass that x and stop before the next, at column 3.
INSTANTIATE_TEST_SUITE_P(
    Table, Motions,
    ::testing::Values(
        // lines and the goal column
        MotionCase{"j_on_last_line_fails", {"ab", "cd"}, {2, 2}, "j", {2, 2}},
        MotionCase{"k_on_first_line_fails", {"ab", "cd"}, {1, 2}, "k", {1, 2}},
        MotionCase{"count_stops_at_last_line", {"a", "b", "c"}, {1, 1}, "5j", {3, 1}},
        MotionCase{"dollar_then_j_to_longer_line", {"ab", "abcdef"}, {1, 1}, "$j", {2, 6}},
        MotionCase{"bar_then_j_keeps_column", {"abcdef", "abcdef"}, {1, 1}, "3|j", {2, 3}},
        MotionCase{"bar_then_j_onto_shorter_line", {"abcdef", "a"}, {1, 1}, "3|j", {2, 1}},
        MotionCase{"goal_survives_a_short_line", {"abcdef", "ab", "abcdef"}, {1, 5}, "jj", {3, 5}},
        MotionCase{"tab_goal_is_its_last_cell", {"\tx", "abcdefghij"}, {1, 1}, "j", {2, 8}},
        MotionCase{"G_with_large_count", {"a", "b", "c"}, {1, 1}, "9G", {3, 1}},
        MotionCase{"G_keeps_goal", {"abc", "x", "abc"}, {1, 3}, "G", {3, 3}},
        MotionCase{"gg_goes_to_first_line", {"a", "b", "c"}, {3, 1}, "gg", {1, 1}},
        MotionCase{"gg_with_count", {"a", "b", "c"}, {3, 1}, "2gg", {2, 1}},
        MotionCase{"percent_with_count", {"a", "b", "c", "d"}, {1, 1}, "50%", {2, 1}},
        MotionCase{"plus_to_first_non_blank", {"a", "  b"}, {1, 1}, "+", {2, 3}},
        MotionCase{"minus_to_first_non_blank", {"\tx", "abc"}, {2, 2}, "-", {1, 2}},
        MotionCase{"underscore_with_count", {"a", "  b"}, {1, 1}, "2_", {2, 3}},
        MotionCase{"ctrl_end_to_last_char", {"a", "xyz"}, {1, 1}, "<C-End>", {2, 3}},
        // characters on the line
        MotionCase{"h_at_line_start_stays", {"ab", "cd"}, {2, 1}, "h", {2, 1}},
        MotionCase{"l_on_last_char_stays", {"ab"}, {1, 2}, "l", {1, 2}},
        MotionCase{"zero_after_count_is_a_digit", {"abcdefghijkl"}, {1, 1}, "10l", {1, 11}},
        MotionCase{"zero_alone_goes_to_line_start", {"abc"}, {1, 3}, "0", {1, 1}},
        MotionCase{"caret_skips_blanks", {" \t x"}, {1, 1}, "^", {1, 4}},
        MotionCase{"g_underscore_skips_trailing_blanks", {"ab  "}, {1, 1}, "g_", {1, 2}},
        MotionCase{"backspace_at_text_start", {"ab"}, {1, 1}, "<BS>", {1, 1}},
        MotionCase{"backspace_wraps_to_line_before", {"ab", "cd"}, {2, 1}, "<BS>", {1, 2}},
        MotionCase{"go_inside_multibyte_char", {"a\xC3\xA9" "b"}, {1, 1}, "3go", {1, 2}},
        MotionCase{"gM_goes_to_middle", {"abcdefghij"}, {1, 1}, "gM", {1, 6}},
        MotionCase{"l_steps_over_accent", {"e\xCC\x81x"}, {1, 1}, "l", {1, 4}},
        // words
        MotionCase{"w_stops_at_punctuation", {"foo.bar baz"}, {1, 1}, "w", {1, 4}},
        MotionCase{"W_skips_punctuation", {"foo.bar baz"}, {1, 1}, "W", {1, 9}},
        MotionCase{"w_on_last_word_goes_to_end", {"foo bar"}, {1, 5}, "w", {1, 7}},
        MotionCase{"w_stops_on_empty_line", {"a", "", "b"}, {1, 1}, "w", {2, 1}},
        MotionCase{"b_stops_on_empty_line", {"a", "", "b"}, {3, 1}, "b", {2, 1}},
        MotionCase{"ge_stops_on_empty_line", {"a", "", "b"}, {3, 1}, "ge", {2, 1}},
        MotionCase{"e_skips_empty_lines", {"a", "", "b"}, {1, 1}, "e", {3, 1}},
        MotionCase{"e_to_word_end", {"foo bar"}, {1, 1}, "e", {1, 3}},
        MotionCase{"b_counts", {"one two three"}, {1, 13}, "2b", {1, 5}},
        MotionCase{"ge_to_previous_end", {"foo bar"}, {1, 6}, "ge", {1, 3}},
        MotionCase{"word_chars_are_unicode_letters", {"\xC3\xA9t\xC3\xA9 x"}, {1, 1}, "w", {1, 7}},
        // find
        MotionCase{"f_twice_finds_next", {"axbxcx"}, {1, 1}, "fxfx", {1, 4}},
        MotionCase{"t_then_semicolon_moves_on", {"axbxcxd"}, {1, 1}, "tx;", {1, 3}},
        MotionCase{"comma_reverses", {"axbxcx"}, {1, 1}, "2fx,", {1, 2}},
        MotionCase{"F_with_count", {"axbxcx"}, {1, 6}, "2Fx", {1, 2}},
        MotionCase{"T_stops_after", {"axbxc"}, {1, 5}, "2Tx", {1, 3}},
        MotionCase{"f_multibyte", {"ab\xC3\xA9" "d"}, {1, 1}, "f\xC3\xA9", {1, 3}},
        MotionCase{"f_never_leaves_line", {"ab", "x"}, {1, 1}, "fx", {1, 1}},
        // brackets, sentences, paragraphs, sections
        MotionCase{"percent_to_matching_close", {"a(b[c]d)e"}, {1, 1}, "%", {1, 8}},
        MotionCase{"percent_back_to_open", {"a(b[c]d)e"}, {1, 8}, "%", {1, 2}},
        MotionCase{"percent_counts_quoted_brackets", {"(\")\")"}, {1, 1}, "%", {1, 3}},
        MotionCase{"unmatched_paren_count", {"((x))"}, {1, 3}, "2[(", {1, 1}},
        MotionCase{"unmatched_close_brace", {"{a{b}c}"}, {1, 2}, "]}", {1, 7}},
        MotionCase{"sentence_forward_to_next_line", {"One. Two.", "", "x"}, {1, 6}, ")", {2, 1}},
        MotionCase{"sentence_forward_in_paragraph", {"One. Two."}, {1, 1}, ")", {1, 6}},
        MotionCase{"sentence_back_to_line_before", {"a", "", "One. Two."}, {3, 1}, "(", {2, 1}},
        MotionCase{"paragraph_ignores_blank_lines", {"a", "  ", "b", "", "c"}, {1, 1}, "}", {4, 1}},
        MotionCase{"paragraph_back", {"a", "", "b", "c"}, {4, 1}, "{", {2, 1}},
        MotionCase{"section_forward_on_last_line", {"{", "x", "ab"}, {3, 1}, "]]", {3, 2}},
        MotionCase{"section_back_on_first_line", {"ab", "{"}, {1, 2}, "[[", {1, 1}},
        MotionCase{"section_forward", {"x", "y", "{", "z"}, {1, 1}, "]]", {3, 1}},
        MotionCase{"section_close_back", {"}", "x", "y"}, {3, 1}, "[]", {1, 1}}),
    [](const ::testing::TestParamInfo<MotionCase>& info) { return std::string(info.param.name); });

// The steps share one machine and host, so the marks and the jump list build up from line to line
// and the order matters.
TEST(Motions, MarksAndJumps) {
  auto host = Host::FromLines({"one", "  two", "three"}, 1, 2);
  auto m = New(host);
  EXPECT_TRUE(Type(*m, "'a").Ok());
  EXPECT_EQ(m->Message(), "mark not set");
  EXPECT_EQ(host->LineCol(), (std::pair<int64_t, int64_t>{1, 2}));

  EXPECT_TRUE(Type(*m, "majjl`a").Ok());
  EXPECT_EQ(host->LineCol(), (std::pair<int64_t, int64_t>{1, 2}));
  EXPECT_TRUE(Type(*m, "j'a").Ok());
  EXPECT_EQ(host->LineCol(), (std::pair<int64_t, int64_t>{1, 1}));

  // G is a jump: '' and `` come back, <C-o> walks the host's jump list.
  EXPECT_TRUE(Type(*m, "lG").Ok());
  // The l moved to column 2 first, and G keeps that goal column on the last line.
  EXPECT_EQ(host->LineCol(), (std::pair<int64_t, int64_t>{3, 2}));
  EXPECT_TRUE(Type(*m, "``").Ok());
  EXPECT_EQ(host->LineCol(), (std::pair<int64_t, int64_t>{1, 2}));
  EXPECT_TRUE(Type(*m, "''").Ok());
  EXPECT_EQ(host->LineCol(), (std::pair<int64_t, int64_t>{3, 1}));
  EXPECT_TRUE(Type(*m, "<C-o>").Ok());
  EXPECT_EQ(host->LineCol().first, 1);
  EXPECT_TRUE(Type(*m, "<C-i>").Ok());
  EXPECT_EQ(host->LineCol().first, 3);
}

TEST(Motions, WindowLines) {
  auto host = Host::FromLines({"a", "b", "c", "d", "e", "f"}, 1, 1);
  host->SetViewport(View{2, 3, 80});  // lines 2 to 4 shown
  auto m = New(host);
  for (auto [keys, line] : std::vector<std::pair<const char*, int64_t>>{
           {"H", 2}, {"L", 4}, {"M", 3}, {"2H", 3}, {"2L", 3}, {"9H", 4}}) {
    EXPECT_TRUE(Type(*m, keys).Ok());
    EXPECT_EQ(host->LineCol().first, line) << keys;
  }
}

TEST(Motions, VirtualColumnsBeyondTheLineEnd) {
  auto host = Host::FromLines({std::string(25, 'x'), "abcde"}, 1, 21);
  auto m = New(host);
  m->VirtualEdit("all");
  EXPECT_TRUE(Type(*m, "j").Ok());
  EXPECT_EQ(host->LineCol(), (std::pair<int64_t, int64_t>{2, 6}));  // on the line end
  EXPECT_EQ(m->Past(), 15);
  // Moving left uses up virtual columns first: 15 - 3 = 12, and the position in the text does not
  // change.
  EXPECT_TRUE(Type(*m, "3h").Ok());
  EXPECT_EQ(host->LineCol(), (std::pair<int64_t, int64_t>{2, 6}));
  EXPECT_EQ(m->Past(), 12);
  // Twelve steps use up the virtual columns, five more reach the line start, and the remaining
  // three have no effect.
  EXPECT_TRUE(Type(*m, "20h").Ok());
  EXPECT_EQ(m->Past(), 0);
  EXPECT_EQ(host->LineCol(), (std::pair<int64_t, int64_t>{2, 1}));
  // Five steps reach the line end from column 1, and the other two become virtual columns.
  EXPECT_TRUE(Type(*m, "7l").Ok());
  EXPECT_EQ(m->Past(), 2);

  m->VirtualEdit("");
  EXPECT_TRUE(Type(*m, "k").Ok());
  EXPECT_EQ(m->Past(), 0);
}

// A host that keeps pixel goals: ten pixels per byte from the line start.
class PixelHost : public Host {
 public:
  using Host::Host;
  // Returning a value makes the engine keep this goal in place of a column. Byte 2 of a line gives
  // 20.
  std::optional<int64_t> Goal(int64_t pos) override {
    int64_t start = pos;
    while (start > 0 && str()[static_cast<std::size_t>(start - 1)] != '\n') --start;
    return (pos - start) * 10;
  }
  // Takes pos as the start of the target line and does not look for that line's end, so a goal on
  // a short line can point past it and the engine has to clamp the answer.
  int64_t AtGoal(int64_t pos, int64_t goal) override { return pos + goal / 10; }
};

TEST(Motions, HostGoalsReplaceColumnsAndVirtualEdit) {
  auto host = std::make_shared<PixelHost>("\tabc\nab\n\tabcd", 2);
  auto m = New(host);
  m->VirtualEdit("all");
  EXPECT_TRUE(Type(*m, "j").Ok());
  EXPECT_EQ(host->Cursor(), 6);  // the host's answer, clamped onto the short line
  EXPECT_EQ(m->Past(), 0);
  EXPECT_TRUE(Type(*m, "j").Ok());
  EXPECT_EQ(host->Cursor(), 10);  // the goal (20 pixels) was kept: byte 2 of line 3
}

// Lines 2 to 4 (1 to 3 from 0) are one closed fold.
class FoldHost : public Host {
 public:
  using Host::Host;
  // Both ends of the range are inclusive and count from 0. A line outside the fold is a range of
  // its own.
  FoldRange Fold(int64_t line) override {
    if (line >= 1 && line <= 3) return {1, 3};
    return {line, line};
  }
};

// Each entry starts where the one before it ended. A step onto the fold lands on its first line,
// 2, and the next step down goes to 5. G2k starts on 6 and passes 5 to reach 2.
TEST(Motions, ClosedFoldCountsAsOneLine) {
  auto host = std::make_shared<FoldHost>("a\nb\nc\nd\ne\nf");
  auto m = New(host);
  for (auto [keys, line] : std::vector<std::pair<const char*, int64_t>>{
           {"j", 2}, {"j", 5}, {"k", 2}, {"k", 1}, {"2j", 5}, {"gg+", 2}, {"+", 5}, {"-", 2}, {"G2k", 2}}) {
    EXPECT_TRUE(Type(*m, keys).Ok());
    EXPECT_EQ(host->LineCol().first, line) << keys;
  }
}

// A host that holds file mark B in another text and switches to it when asked.
class FilesHost : public Host {
 public:
  using Host::Host;
  // Returning true promises that the new text and its mark are in place, so both are set first.
  // Offset 9 is the second letter of "file".
  bool ShowMark(Mark mark) override {
    if (mark != 'B') return false;
    SetText("other\n  file");
    SetMark('B', 9);
    return true;
  }
};

// A refusal from the host gives the same message as an unset mark.
TEST(Motions, FileMarkSwitchesTheText) {
  auto host = std::make_shared<FilesHost>("abc");
  auto m = New(host);
  EXPECT_TRUE(Type(*m, "'C").Ok());
  EXPECT_EQ(m->Message(), "mark not set");
  EXPECT_TRUE(Type(*m, "'B").Ok());
  EXPECT_EQ(host->str(), "other\n  file");
  EXPECT_EQ(host->Cursor(), 8);  // the first non-blank of the mark's line
}

// Offsets: the lines start at 0, 3 and 4, and the text ends at 6. The line at 3 is empty, so
// lastChar stays at its start.
TEST(Motions, PackageHelpers) {
  testing::StringText t("ab\n\ncd");
  EXPECT_EQ(clamp(t, 2), 1);
  EXPECT_EQ(clamp(t, 3), 3);  // an empty line stays
  EXPECT_EQ(clamp(t, 6), 5);
  EXPECT_EQ(lastChar(t, 3), 3);
  EXPECT_EQ(down(t, 0, 99), 4);
  EXPECT_EQ(up(t, 5, 1), 3);
  EXPECT_EQ(motionOf("fx"), "f{char}");
  // The two bytes of the accented letter count as one {char}, while a named key such as <Tab> does
  // not match the pattern.
  EXPECT_EQ(motionOf("f\xC3\xA9"), "f{char}");
  EXPECT_EQ(motionOf("f<Tab>"), std::nullopt);
  EXPECT_EQ(motionOf("'a"), "'{mark}");
  EXPECT_EQ(motionOf("`<Esc>"), std::nullopt);
  EXPECT_EQ(motionOf("/abc"), "/{pattern}<CR>");
  EXPECT_EQ(motionOf("zz"), std::nullopt);
  EXPECT_TRUE(isJump("G"));
  EXPECT_TRUE(isJump("'a"));
  EXPECT_FALSE(isJump("j"));
}

}  // namespace
}  // namespace sorn::vim
