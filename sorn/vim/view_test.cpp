// Scrolling through the host's view, the row-breaking walk and the
// screen-row motions.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sorn/vim/keys.hpp"
#include "sorn/vim/machine.hpp"
#include "sorn/vim/rows.hpp"
#include "sorn/vim/testing/host.hpp"

namespace sorn::vim {
namespace {

// A test host with a view that follows SetTop and SetLeft, optional wrapping,
// continuation indent, word wrap and virtual text.
class ViewHost : public testing::Host {
 public:
  ViewHost(std::string text, int64_t cursor) : testing::Host(std::move(text), cursor) {}
  View Viewport() override { return {top(), lines, width}; }
  SidewaysView Sideways() override { return {left, side}; }
  void SetLeft(int64_t column) override { left = column; }
  int64_t Hang(int64_t) override { return hang; }
  bool WordWrap() override { return word_wrap; }
  std::vector<Inline> Shown(int64_t from, int64_t to) override {
    std::vector<Inline> out;
    for (const Inline& in : inlines) {
      if (in.start >= from && in.start <= to) out.push_back(in);
    }
    return out;
  }

  int64_t lines = 10;
  int64_t width = kNoWrap;
  int64_t left = 0;
  int64_t side = 0;
  int64_t hang = 0;
  bool word_wrap = false;
  std::vector<Inline> inlines;
};

struct View : ::testing::Test {
  void Open(const std::string& text, int64_t cursor = 0) {
    host = std::make_shared<ViewHost>(text, cursor);
    m = New(host);
  }
  void Type(std::string_view keys) {
    for (const Key& k : Keys(keys)) ASSERT_FALSE(m->Feed(k)) << keys;
  }
  // 0-based line of a position.
  int64_t LineOf(int64_t pos) { return host->GetText()->LineOf(pos); }
  int64_t Start(int64_t line) { return host->GetText()->LineStart(line); }
  int64_t TopLine() { return LineOf(host->top()); }
  int64_t CursorLine() { return LineOf(host->Cursor()); }

  std::shared_ptr<ViewHost> host;
  std::unique_ptr<Machine> m;
};

std::string Numbered(int n) {
  std::string s;
  for (int i = 1; i <= n; ++i) s += (i > 1 ? "\n" : "") + std::string("line ") + std::to_string(i);
  return s;
}

TEST_F(View, HalfViewsMoveTopAndCursorAndStopAtTheEnd) {
  Open(Numbered(30));
  Type("<C-d>");
  EXPECT_EQ(TopLine(), 5);
  EXPECT_EQ(CursorLine(), 5);
  Type("3<C-d>");
  EXPECT_EQ(TopLine(), 8);
  EXPECT_EQ(CursorLine(), 8);
  Type("<C-u>");  // the count of 3 is not kept: half a view again
  EXPECT_EQ(TopLine(), 3);
  EXPECT_EQ(CursorLine(), 3);

  host->SetTop(Start(18));
  host->SetCursor(Start(24));
  Type("2l<C-d>");
  EXPECT_EQ(TopLine(), 20);  // the last line stands at the view's bottom
  EXPECT_EQ(CursorLine(), 29);
  EXPECT_EQ(host->Cursor(), Start(29) + 2);  // the column is kept
}

TEST_F(View, HalfViewsAtTheTextEdgesChangeNothing) {
  Open(Numbered(30));
  host->SetTop(Start(20));
  host->SetCursor(Start(29) + 1);
  Type("<C-d>");
  EXPECT_EQ(TopLine(), 20);
  EXPECT_EQ(host->Cursor(), Start(29) + 1);
  host->SetTop(0);
  host->SetCursor(3);
  Type("<C-u>");
  EXPECT_EQ(TopLine(), 0);
  EXPECT_EQ(host->Cursor(), 3);
}

TEST_F(View, LineScrollsCarryTheCursorAtTheEdges) {
  Open(Numbered(30));
  Type("<C-e>");
  EXPECT_EQ(TopLine(), 1);
  EXPECT_EQ(CursorLine(), 1);
  Type("5j2<C-e>");
  EXPECT_EQ(TopLine(), 3);
  EXPECT_EQ(CursorLine(), 6);  // still visible: stays
  host->SetTop(Start(10));
  host->SetCursor(Start(19));
  Type("<C-y>");
  EXPECT_EQ(TopLine(), 9);
  EXPECT_EQ(CursorLine(), 18);
  Type("20<C-y>");
  EXPECT_EQ(TopLine(), 0);
  EXPECT_EQ(CursorLine(), 9);
}

TEST_F(View, WholeViewsKeepTwoLinesOrMoveOne) {
  Open(Numbered(30));
  Type("<C-f>");
  EXPECT_EQ(TopLine(), 8);
  EXPECT_EQ(CursorLine(), 8);
  Type("<C-b>");
  EXPECT_EQ(TopLine(), 0);
  EXPECT_EQ(CursorLine(), 8);
  host->lines = 2;
  Type("3<C-f>");
  EXPECT_EQ(TopLine(), 3);
  Type("999999999<C-f>");
  EXPECT_EQ(TopLine(), 29);  // may scroll until the last line is the top
}

TEST_F(View, ZKeysPlaceALineInTheView) {
  Open(Numbered(30) + "\n    indented");
  host->SetCursor(Start(4) + 3);
  Type("zt");
  EXPECT_EQ(TopLine(), 4);
  EXPECT_EQ(host->Cursor(), Start(4) + 3);
  Type("10zt");
  EXPECT_EQ(TopLine(), 9);
  EXPECT_EQ(host->Cursor(), Start(9) + 3);
  Type("zz");
  EXPECT_EQ(TopLine(), 5);
  Type("zb");
  EXPECT_EQ(TopLine(), 0);
  Type("31z.");
  EXPECT_EQ(TopLine(), 26);
  EXPECT_EQ(host->Cursor(), Start(30) + 4);
  Type("20z<CR>");
  EXPECT_EQ(TopLine(), 19);
  EXPECT_EQ(host->Cursor(), Start(19));
  Type("z-");
  EXPECT_EQ(TopLine(), 10);
}

TEST_F(View, SidewaysScrolling) {
  std::string line(100, 'x');
  Open(line + "\nab", 40);
  Type("zl");  // no sideways view: nothing
  EXPECT_EQ(host->left, 0);
  EXPECT_EQ(host->Cursor(), 40);

  host->side = 30;
  Type("zh");
  EXPECT_EQ(host->left, 0);
  EXPECT_EQ(host->Cursor(), 29);  // beyond the right edge: pulled in
  host->SetCursor(40);
  Type("zs");
  EXPECT_EQ(host->left, 40);
  Type("ze");
  EXPECT_EQ(host->left, 11);
  EXPECT_EQ(host->Cursor(), 40);

  host->left = 0;
  host->SetCursor(2);
  Type("5zl");
  EXPECT_EQ(host->left, 5);
  EXPECT_EQ(host->Cursor(), 5);  // pushed to the new left edge
  host->SetCursor(30);
  Type("zH");
  EXPECT_EQ(host->left, 0);
  EXPECT_EQ(host->Cursor(), 29);  // pulled to the right edge
  Type("zL");
  EXPECT_EQ(host->left, 15);
}

std::vector<int64_t> Rows(const std::string& line, RowLayout layout) {
  testing::StringText t(line);
  return RowsFrom(t, 0, 0, 0, kNoWrap, kNoWrap, nullptr, std::move(layout));
}

TEST(Rows, BreakingALine) {
  using V = std::vector<int64_t>;
  std::string s25(25, 'a');
  struct Case {
    const char* name;
    std::string line;
    RowLayout layout;
    V want;
  };
  const Case cases[] = {
      {"short", "abc", {10}, {0}},
      {"plain", s25, {10}, {0, 10, 20}},
      {"hang", s25, {10, 2}, {0, 10, 18}},
      {"word wrap", "abc def ghi", {8, 0, 8, {}, true}, {0, 8}},
      {"long word", "abcdefghijkl", {5, 0, 8, {}, true}, {0, 5, 10}},
      {"wide", "a\u4e16b", {1}, {0, 1, 4}},
      {"inline", "abcdefghijklmnopqrst", {10, 0, 8, {{3, 3, "XXXX"}}}, {0, 6, 16}},
      {"hidden", "abcdefghijklmnopqrst", {10, 0, 8, {{2, 5, "#"}}}, {0, 12}},
      {"trailing", "abcdefghij", {10, 0, 8, {{10, 10, "++"}}}, {0, 10}},
      {"newline inline", "abcdefgh", {10, 0, 8, {{8, 8, "\n\n\n"}}}, {0, 8}},
      {"tab after inline", "\tab", {10, 0, 8, {{0, 0, "xx"}}}, {0, 1}},
  };
  for (const Case& c : cases) EXPECT_EQ(Rows(c.line, c.layout), c.want) << c.name;
}

TEST(Rows, LimitsAndStartingLater) {
  testing::StringText t(std::string(50, 'a'));
  RowLayout layout{10};
  EXPECT_EQ(RowsFrom(t, 0, 0, 0, 2, kNoWrap, nullptr, layout), (std::vector<int64_t>{0, 10}));
  EXPECT_EQ(RowsFrom(t, 0, 0, 0, kNoWrap, 15, nullptr, layout), (std::vector<int64_t>{0, 10, 20}));
  layout.hang = 2;
  EXPECT_EQ(RowsFrom(t, 0, 10, 10, kNoWrap, kNoWrap, nullptr, layout), (std::vector<int64_t>{10, 18, 26, 34, 42}));
}

TEST_F(View, ScreenRowMotionsOnWrappedLines) {
  Open(std::string(25, 'a') + "\nshort", 3);
  host->width = 10;
  Type("gj");
  EXPECT_EQ(host->Cursor(), 13);
  Type("gj");
  EXPECT_EQ(host->Cursor(), 23);
  Type("gj");
  EXPECT_EQ(host->Cursor(), 29);  // next line, same screen column
  Type("gj");
  EXPECT_EQ(host->Cursor(), 29);  // no row below: fails in place
  Type("gk");
  EXPECT_EQ(host->Cursor(), 23);
  Type("2gk");
  EXPECT_EQ(host->Cursor(), 3);
  Type("gk");
  EXPECT_EQ(host->Cursor(), 3);

  host->SetCursor(13);
  Type("3gj");
  EXPECT_EQ(host->Cursor(), 29);  // two rows left: stops on the last
  host->SetCursor(13);
  Type("g0");
  EXPECT_EQ(host->Cursor(), 10);
  Type("gm");
  EXPECT_EQ(host->Cursor(), 15);
  Type("g$");
  EXPECT_EQ(host->Cursor(), 19);  // the row's last character, not the line's
  Type("j");
  EXPECT_EQ(host->Cursor(), 30);  // g$ leaves the goal at the line's end
}

TEST_F(View, ScreenRowsWithHangAndVirtualText) {
  Open(std::string(30, 'a') + "\nbbbbbbbbbbbbbbbbbbbb", 4);
  host->width = 10;
  host->hang = 2;
  Type("gj");
  EXPECT_EQ(host->Cursor(), 12);  // rows 0, 10, 18: same screen column 4
  Type("gj");
  EXPECT_EQ(host->Cursor(), 20);

  // Characters 33..36 of the second line are hidden behind "#": gj from
  // screen column 4 of its first row lands on the first shown character.
  host->hang = 0;
  host->inlines = {{33, 37, "#"}};
  // Shown: 31 32 # 37 38 ... 43 | 44 ...
  host->SetCursor(46);
  Type("gk");
  EXPECT_EQ(host->Cursor(), 33);  // the hidden range's start stands for "#"
  host->SetCursor(47);
  Type("gk");
  EXPECT_EQ(host->Cursor(), 37);
  host->SetCursor(35);  // inside the hidden range: counts as after "#"
  Type("gj");
  EXPECT_EQ(host->Cursor(), 47);
}

TEST_F(View, ScreenRowsWithoutWrapping) {
  Open("ab\tcd\n0123456789abc", 3);
  Type("gj");
  EXPECT_EQ(host->Cursor(), 6 + 8);  // screen column 8 on the next line
  Type("g$");
  EXPECT_EQ(host->Cursor(), 6 + 12);
  Type("g0");
  EXPECT_EQ(host->Cursor(), 6);

  host->side = 5;
  host->left = 4;
  host->SetCursor(6 + 6);
  Type("g0");
  EXPECT_EQ(host->Cursor(), 6 + 4);
  Type("g$");
  EXPECT_EQ(host->Cursor(), 6 + 8);
}

}  // namespace
}  // namespace sorn::vim
