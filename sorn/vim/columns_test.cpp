#include "sorn/vim/columns.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sorn/unicode/unicode.hpp"
#include "sorn/vim/testing/host.hpp"

namespace sorn::vim {
namespace {

using testing::ChunkedText;
using testing::StringText;

const std::string kFamily =
    "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
const std::string kEAcute = "e\xCC\x81";
const std::string kHan = "\xE4\xB8\xAD";

// Records the widest slice any function asked for.
class CountingText : public StringText {
 public:
  using StringText::StringText;
  std::string Slice(int64_t from, int64_t to) const override {
    widest = std::max(widest, to - from);
    return StringText::Slice(from, to);
  }
  mutable int64_t widest = 0;
};

// A text whose line index lies: every answer is far outside the text.
class LyingText : public StringText {
 public:
  using StringText::StringText;
  int64_t LineOf(int64_t) const override { return 1'000'000; }
  int64_t LineStart(int64_t) const override { return -5'000; }
  int64_t Lines() const override { return -3; }
};

TEST(Columns, WidthOfCharacters) {
  struct Case {
    std::string s;
    int64_t col;
    int64_t want;
  } cases[] = {
      {"\t", 3, 5}, {"\t", 8, 8}, {"\t", 0, 8}, {"a", 0, 1},     {"\x01", 0, 2},
      {"\x7F", 0, 2}, {kHan, 0, 2}, {kEAcute, 0, 1}, {kFamily, 0, 2},
  };
  for (const auto& c : cases) EXPECT_EQ(width(c.s, c.col, 8), c.want) << c.s;
  EXPECT_EQ(width("\t", 5, 0), 1);  // a tab width below 1 counts as 1
  EXPECT_EQ(textWidth("ab\t" + kHan, 0, 8), 10);
}

TEST(Columns, LineLimits) {
  StringText t("ab\n\ncd");
  EXPECT_EQ(LineStart(t, 0), 0);
  EXPECT_EQ(LineStart(t, 2), 0);  // the newline belongs to its line
  EXPECT_EQ(LineStart(t, 3), 3);
  EXPECT_EQ(LineStart(t, 6), 4);
  EXPECT_EQ(LineEnd(t, 0), 2);
  EXPECT_EQ(LineEnd(t, 3), 3);
  EXPECT_EQ(LineEnd(t, 5), 6);
  StringText empty("");
  EXPECT_EQ(LineStart(empty, 0), 0);
  EXPECT_EQ(LineEnd(empty, 0), 0);
  StringText two("ab\n");
  EXPECT_EQ(two.Lines(), 2);
  EXPECT_EQ(two.LineStart(1), 3);
  EXPECT_EQ(LineStart(two, 3), 3);
}

TEST(Columns, LongLinesUseTheLineIndexWithBoundedReads) {
  std::string line(10'000, 'x');
  CountingText t("ab\n" + line + "\ncd");
  EXPECT_EQ(LineStart(t, 3 + 9'000), 3);
  EXPECT_EQ(LineEnd(t, 3 + 10), 3 + 10'000);
  EXPECT_EQ(LineStart(t, 2), 0);
  EXPECT_EQ(ColumnFrom(t, 3, 0, 3 + 10'000, 8), 10'000);
  EXPECT_LE(t.widest, 4096);

  // A host whose index lies still gets answers inside the text.
  LyingText lying("ab\n" + line);
  int64_t s = LineStart(lying, 5'000);
  EXPECT_GE(s, 0);
  EXPECT_LE(s, 5'000);
  int64_t e = LineEnd(lying, 5);
  EXPECT_GE(e, 5);
  EXPECT_LE(e, lying.Len());
}

TEST(Columns, CharacterSteps) {
  std::string text = "a" + kEAcute + kFamily + "\r\nb";
  StringText t(text);
  std::vector<int64_t> stops;
  for (int64_t p = 0; p < t.Len(); p = next(t, p, t.Len())) stops.push_back(p);
  int64_t fam = 1 + static_cast<int64_t>(kEAcute.size());
  int64_t crlf = fam + static_cast<int64_t>(kFamily.size());
  EXPECT_EQ(stops, (std::vector<int64_t>{0, 1, fam, crlf, crlf + 2}));
  std::vector<int64_t> back;
  for (int64_t p = t.Len(); p > 0; p = prev(t, 0, p)) back.push_back(prev(t, 0, p));
  EXPECT_EQ(back, (std::vector<int64_t>{crlf + 2, crlf, fam, 1, 0}));

  EXPECT_EQ(next(t, 3, 3), 3);   // at the limit
  EXPECT_EQ(next(t, 1, 2), 2);   // never past the limit, even inside a cluster
  EXPECT_EQ(prev(t, 5, 5), 5);   // at lo
  // Never below lo: a cluster cut by lo is segmented from lo on.
  EXPECT_EQ(prev(t, fam + 2, crlf), fam + 7);
  EXPECT_EQ(next(t, t.Len(), t.Len() + 10), t.Len());
  EXPECT_EQ(prev(t, -4, 0), 0);
}

TEST(Columns, FirstNonBlank) {
  StringText t(" \t x\n    ");
  EXPECT_EQ(firstNonBlank(t, 0, 4), 3);
  EXPECT_EQ(firstNonBlank(t, 5, 9), 9);
  std::string many(600, ' ');
  StringText wide(many + "z");
  EXPECT_EQ(firstNonBlank(wide, 0, wide.Len()), 600);
}

TEST(Columns, DisplayColumns) {
  StringText t("abc\tx" + kHan + "y");
  EXPECT_EQ(ColumnFrom(t, 0, 0, 3, 8), 3);
  EXPECT_EQ(ColumnFrom(t, 0, 0, 4, 8), 8);   // the tab at column 3 is 5 wide
  EXPECT_EQ(ColumnFrom(t, 0, 0, 5, 8), 9);
  EXPECT_EQ(ColumnFrom(t, 0, 0, 8, 8), 11);  // the ideograph is 2 wide
  EXPECT_EQ(ColumnFrom(t, 4, 8, 5, 8), 9);   // walking from a known column

  // A target inside the tab answers the character after it.
  EXPECT_EQ(ColumnStartFrom(t, 0, 0, 5, 8), (ColumnStart{4, 8}));
  EXPECT_EQ(ColumnStartFrom(t, 0, 0, 2, 8), (ColumnStart{2, 2}));
  EXPECT_EQ(ColumnStartFrom(t, 0, 0, 10, 8), (ColumnStart{8, 11}));
  EXPECT_EQ(ColumnStartFrom(t, 0, 0, 99, 8), (ColumnStart{9, 12}));

  EXPECT_EQ(atColumn(t, 0, 1, 8), 1);
  EXPECT_EQ(atColumn(t, 0, 6, 8), 3);   // inside the tab
  EXPECT_EQ(atColumn(t, 0, 10, 8), 5);  // second cell of the ideograph
  EXPECT_EQ(atColumn(t, 0, 99, 8), 8);  // beyond the line: its last character
  StringText empty_line("ab\n\ncd");
  EXPECT_EQ(atColumn(empty_line, 3, 4, 8), 3);
}

// Every way of walking a text must hand over the same characters as plain
// segmentation of the whole string, each exactly once, also where a cluster
// straddles a window or chunk boundary.
TEST(Columns, WalksMatchSegmentationAcrossWindows) {
  std::vector<std::string> texts = {
      std::string(4095, 'a') + kEAcute + "bc",
      std::string(4094, 'a') + kFamily + "z",
      std::string(4095, 'a') + "\r\nq",
      std::string(4096, 'a') + "\xCC\x81" + "b",
      "x" + kHan + "\ty" + kEAcute + kEAcute + "\x01" + kFamily + "\xFF" + "end",
  };
  for (const std::string& s : texts) {
    std::vector<std::pair<int64_t, std::string>> want;
    for (unicode::GraphemeIterator it(s); !it.Done(); it.Next()) {
      want.emplace_back(static_cast<int64_t>(it.Offset()), std::string(it.Cluster()));
    }
    auto collect = [&](const Text& t, bool runs) {
      std::vector<std::pair<int64_t, std::string>> got;
      PlainRun plain;
      if (runs) {
        plain = [&](int64_t pos, int64_t n) {
          for (int64_t i = 0; i < n; ++i) got.emplace_back(pos + i, s.substr(pos + i, 1));
          return true;
        };
      }
      clusters(
          t, 0, t.Len(),
          [&](int64_t pos, std::string_view c) {
            got.emplace_back(pos, std::string(c));
            return true;
          },
          plain);
      return got;
    };
    StringText whole(s);
    EXPECT_EQ(collect(whole, false), want);
    EXPECT_EQ(collect(whole, true), want);
    for (std::size_t chunk : {1u, 3u, 7u, 4096u}) {
      ChunkedText chunked(s, chunk);
      EXPECT_EQ(collect(chunked, false), want) << "chunk " << chunk;
      EXPECT_EQ(collect(chunked, true), want) << "chunk " << chunk;
    }
  }
}

TEST(Columns, WalkStopsWhenTheCallbackSaysSo) {
  StringText t("abcdef");
  int calls = 0;
  clusters(t, 0, t.Len(), [&](int64_t, std::string_view) { return ++calls < 2; });
  EXPECT_EQ(calls, 2);
}

TEST(Columns, CheckpointsOnLongLines) {
  std::string s(70'000, 'a');
  s[100] = '\t';
  s += std::string(70'000, 'b');
  StringText t(s);
  struct Seen {
    int64_t pos, col;
    bool plain;
  };
  std::vector<Seen> seen;
  int64_t col = ColumnFrom(t, 0, 0, t.Len(), 8, [&](int64_t pos, int64_t c, bool plain) {
    seen.push_back({pos, c, plain});
  });
  EXPECT_EQ(col, static_cast<int64_t>(s.size()) + 3);  // the tab at 100 is 4 wide
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_GE(seen[0].pos, 65'536);
  EXPECT_LT(seen[0].pos, 65'536 + 4096);
  EXPECT_EQ(seen[0].col, seen[0].pos + 3);
  EXPECT_FALSE(seen[0].plain);  // the tab came before it
  EXPECT_GE(seen[1].pos - seen[0].pos, 65'536);
  EXPECT_TRUE(seen[1].plain);

  std::vector<Seen> none;
  ColumnFrom(t, 0, 0, 65'000, 8, [&](int64_t p, int64_t c, bool pl) { none.push_back({p, c, pl}); });
  EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace sorn::vim
