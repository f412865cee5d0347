/*
 * Checks text objects at two levels. The built-in ones are called directly through textObject over
 * plain strings, with no machine involved. Objects supplied by a host are registered on a machine
 * and reached by feeding it keys, so those tests also cover the operator or visual selection
 * around them. The callbacks there either compute a range or record what they were given.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "sorn/vim/keys.hpp"
#include "sorn/vim/machine.hpp"
#include "sorn/vim/region.hpp"
#include "sorn/vim/testing/host.hpp"

namespace sorn::vim {
namespace {

using testing::StringText;

// cursor, start and end are offsets from 0 into text, and end is exclusive. For a case that
// expects nothing, start, end and lines are not compared.
struct ObjectCase {
  const char* what;
  std::string text;
  int64_t cursor;
  const char* keys;
  int64_t count;
  bool found;
  int64_t start;
  int64_t end;
  bool lines;
};

TEST(TextObjects, BuiltInObjects) {
  const ObjectCase cases[] = {
      {"iw on an empty line", "abc\n\nxyz", 4, "iw", 1, false, 0, 0, false},
      {"iw on blanks takes the blank run", "foo   bar", 4, "iw", 1, true, 3, 6, false},
      {"aw on the last word takes the blanks before", "foo  bar", 6, "aw", 1, true, 3, 8, false},
      {"aw takes the blanks after", "foo bar baz", 4, "aw", 1, true, 4, 8, false},
      {"2iw takes the word and the space", "foo bar", 0, "iw", 2, true, 0, 4, false},
      {"2aw takes two words with blanks", "foo bar baz", 0, "aw", 2, true, 0, 8, false},
      {"iW spans punctuation", "a.b c", 0, "iW", 1, true, 0, 3, false},
      {"iw stops at punctuation", "a.b c", 0, "iw", 1, true, 0, 1, false},
      {"i( on the open bracket", "f(a, b)", 1, "i(", 1, true, 2, 6, false},
      {"i( on the close bracket", "f(a, b)", 6, "i)", 1, true, 2, 6, false},
      {"i( before a later block", "x = f(a)", 0, "ib", 1, true, 6, 7, false},
      {"a( includes the brackets", "f(a)", 2, "a(", 1, true, 1, 4, false},
      {"2i( takes the outer block", "((a) b)", 2, "i(", 2, true, 1, 6, false},
      {"i{ over lines is linewise", "if {\n  x;\n  y;\n}", 6, "i{", 1, true, 5, 14, true},
      {"empty line block is not found", "{\n}", 0, "i{", 1, false, 0, 0, false},
      {"i{ on one line is characterwise", "{ a }", 2, "iB", 1, true, 1, 4, false},
      {"no bracket anywhere", "abc", 1, "i[", 1, false, 0, 0, false},
      {"i\" between two strings", "\"ab\" x \"cd\"", 5, "i\"", 1, true, 4, 7, false},
      {"i\" before the first quote", "x \"ab\" \"cd\"", 0, "i\"", 1, true, 3, 5, false},
      {"i\" after the last quote", "\"ab\" x", 5, "i\"", 1, false, 0, 0, false},
      {"i\" skips an escaped quote", "\"a\\\"b\"", 1, "i\"", 1, true, 1, 5, false},
      {"i\" on a closing quote", "\"ab\"", 3, "i\"", 1, true, 1, 3, false},
      {"2i\" includes the quotes only", " \"ab\" ", 2, "i\"", 2, true, 1, 5, false},
      {"a\" takes the blanks after", "x \"ab\"  y", 3, "a\"", 1, true, 2, 8, false},
      {"a\" takes blanks before without any after", "x  'ab'", 4, "a'", 1, true, 1, 7, false},
      {"it selects the innermost pair", "<a><a>x</a></a>", 6, "it", 1, true, 6, 7, false},
      {"2it selects the next pair out", "<a><a>x</a></a>", 6, "it", 2, true, 3, 11, false},
      {"at covers the tags", "<b>x</b>", 3, "at", 1, true, 0, 8, false},
      {"self-closing tags never count", "<p>a<br/>b</p>", 5, "it", 1, true, 3, 10, false},
      {"quoted > inside an attribute", "<a t=\">\">x</a>", 9, "it", 1, true, 9, 10, false},
      {"unmatched close tags are ignored", "<a>x</b></a>", 3, "it", 1, true, 3, 8, false},
      {"no tags", "abc", 1, "it", 1, false, 0, 0, false},
      {"is spanning whole lines is linewise", "  One two.\nx", 3, "is", 1, true, 0, 10, true},
      {"is inside a line", "One. Two. Three.", 6, "is", 1, true, 5, 9, false},
      {"as takes the blanks after", "One. Two. Three.", 6, "as", 1, true, 5, 10, false},
      {"ip is linewise", "a\nb\n\nc", 0, "ip", 1, true, 0, 3, true},
      {"al is every line", "a\n b\n", 3, "al", 1, true, 0, 5, true},
      {"il leaves the blanks out", "  ab c \t\nx", 0, "il", 1, true, 2, 6, false},
      {"il on a blank line is empty", "   \nx", 1, "il", 1, true, 3, 3, false},
      {"unknown object", "abc", 0, "iz", 1, false, 0, 0, false},
      {"not an object prefix", "abc", 0, "xw", 1, false, 0, 0, false},
  };
  for (const ObjectCase& c : cases) {
    StringText t(c.text);
    // Declared inside the loop so that no case can pass on the range left by the one before.
    region r;
    bool found = textObject(t, c.cursor, c.count, c.keys, &r);
    EXPECT_EQ(found, c.found) << c.what;
    // Without a range on both sides there is nothing to compare; a mismatch in found has already
    // been reported above.
    if (!found || !c.found) continue;
    EXPECT_EQ(r.start, c.start) << c.what;
    EXPECT_EQ(r.end, c.end) << c.what;
    EXPECT_EQ(r.lines, c.lines) << c.what;
  }
}

// A host object that grows the range to the whole line, then to the text.
HostRange growing(const Text& t, int64_t start, int64_t end) {
  int64_t ls = start;
  while (ls > 0 && t.Slice(ls - 1, ls) != "\n") --ls;
  int64_t le = end;
  while (le < t.Len() && t.Slice(le, le + 1) != "\n") ++le;
  // The range already touches both ends of its line, so the answer is the whole text, with an end
  // one past it to stand for the break after the last line.
  if (ls == start && le == end) return {0, t.Len() + 1, true};
  // Includes the line's break when there is one. From [4, 5) in "one two\nthree" the ends move to
  // 0 and 7, and the result is [0, 8).
  return {ls, le + (le < t.Len() ? 1 : 0), true};
}

TEST(TextObjects, HostObjectsReplaceBuiltInsAndEndLinewise) {
  auto host = testing::Host::FromLines({"one two", "three"}, 1, 5);
  auto m = New(host);
  // Only "iw" is replaced, and from here on the machine asks growing before its own table.
  m->Object("iw", growing);
  for (const Key& k : Keys("diw")) ASSERT_TRUE(m->Feed(k).Ok());
  // The whole first line with its break was found: deleted as a line.
  EXPECT_EQ(host->lines(), (std::vector<std::string>{"three"}));
  // The break in the register shows that the range was treated as linewise, though the host gave
  // only offsets.
  EXPECT_EQ(m->Register('"').text, "one two\n");

  // Removing the host's object brings the built-in iw back. It works by characters, so the
  // register gets no break and an emptied line stays behind.
  m->Object("iw", nullptr);
  for (const Key& k : Keys("diw")) ASSERT_TRUE(m->Feed(k).Ok());
  EXPECT_EQ(host->lines(), (std::vector<std::string>{""}));
  EXPECT_EQ(m->Register('"').text, "three");
}

// The text is five bytes long and the first range is [0, 1). Each call adds one byte, so the ends
// go 2, 3, 4, 5, and the fifth call finds the end already at 5 and misses. The count of 9 is never
// used up.
TEST(TextObjects, HostObjectCountRepeatsAndStopsAtTheFirstMiss) {
  auto host = testing::Host::FromLines({"ab", "cd"}, 1, 1);
  auto m = New(host);
  int calls = 0;
  m->Object("ic", [&](const Text& t, int64_t s, int64_t e) -> HostRange {
    ++calls;
    if (e >= t.Len()) return {};
    return {s, e + 1, true};
  });
  for (const Key& k : Keys("9yic")) ASSERT_TRUE(m->Feed(k).Ok());
  // The miss does not discard the earlier growth. The range [0, 5) starts a line but does not end
  // past a break, so it is yanked by characters, without a final break.
  EXPECT_EQ(m->Register('"').text, "ab\ncd");
  EXPECT_EQ(calls, 5);  // four growths, then the miss
}

// In visual mode a host object starts from the selection as it is drawn:
// whole lines for V, every selected line's full width for a block.
TEST(TextObjects, HostObjectInVisualModeStartsFromTheSelection) {
  struct Case {
    const char* keys;
    int64_t col;
    int64_t start;
    int64_t end;
  };
  // The text is "ab\ncd\nef", with line starts at 0, 3 and 6. vj from column 2 covers offsets 1 to
  // 4, hence [1, 5). Vj covers two lines without the last break, hence [0, 5), and going back up
  // with k leaves [0, 2). A block gives the same [0, 5) whichever column it ends in.
  const Case cases[] = {
      {"vj", 2, 1, 5},
      {"v$", 1, 0, 3},  // the line break is selected too
      {"Vj", 2, 0, 5},
      {"Vjk", 2, 0, 2},
      {"<C-v>j", 2, 0, 5},
      {"<C-v>jh", 2, 0, 5},
  };
  for (const Case& c : cases) {
    auto host = testing::Host::FromLines({"ab", "cd", "ef"}, 1, c.col);
    auto m = New(host);
    std::vector<std::pair<int64_t, int64_t>> seen;
    // Records the range and reports a miss, so the machine has nothing to select and the starting
    // range is all that gets tested.
    m->Object("ic", [&](const Text&, int64_t s, int64_t e) -> HostRange {
      seen.push_back({s, e});
      return {};
    });
    for (const Key& k : Keys(std::string(c.keys) + "ic")) ASSERT_TRUE(m->Feed(k).Ok()) << c.keys;
    // Exactly one call: the miss must neither be retried nor lead to a second request.
    ASSERT_EQ(seen.size(), 1u) << c.keys;
    EXPECT_EQ(seen[0], (std::pair<int64_t, int64_t>{c.start, c.end})) << c.keys;
    EXPECT_EQ(m->GetMode(), Mode::kVisual) << c.keys;  // nothing found: the selection stays
  }
}

}  // namespace
}  // namespace sorn::vim
