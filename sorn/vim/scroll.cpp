// Scrolling and the viewport: the keys that move the host's view by lines,
// half views and whole views, put a line at the top, middle or bottom of the
// view, or scroll sideways, moving the cursor along so it stays visible.
#include <algorithm>

#include "sorn/vim/columns.hpp"
#include "sorn/vim/machine.hpp"
#include "sorn/vim/motions.hpp"
#include "sorn/vim/tables.hpp"

namespace sorn::vim {

namespace {

using M = Machine;
using C = scrollCall;

// The line a "z" key applies to: line count when one was typed, else the
// cursor's line.
int64_t at(const C& c) { return c.count > 0 ? down(*c.t, 0, c.count - 1) : c.line; }

// Lines one view step moves: two lines of context stay, at least one line.
int64_t viewStep(int64_t h) { return h > 2 ? h - 2 : 1; }

// The typed count, or half the view (at least one line).
int64_t halfStep(const C& c) { return c.count > 0 ? c.count : std::max<int64_t>(c.h / 2, 1); }

// The three results are the view's new top line, the cursor's line and whether the scroll
// happened, with lines given as offsets of their starts.
scrollResult toTop(const C& c) {
  int64_t l = at(c);
  return {l, l, true};
}

// With a height of 24, (24 - 1) / 2 = 11 lines are asked for above the line; with 25 it is 12, the
// exact middle.
scrollResult toMiddle(const C& c) {
  int64_t l = at(c);
  return {up(*c.t, l, (c.h - 1) / 2), l, true};
}

scrollResult toBottom(const C& c) {
  int64_t l = at(c);
  return {up(*c.t, l, c.h - 1), l, true};
}

}  // namespace

// False means that the key is in neither table. A key that is known but refuses to scroll still
// gives true.
bool Machine::scroll(const std::string& keys, int64_t count) {
  const Tables& tables = PackageTables();
  if (tables.sideways_keys.count(keys)) {
    mc_.once = true;
    scrollSideways(keys, std::max<int64_t>(count, 1));
    return true;
  }
  auto it = tables.scroll_keys.find(keys);
  if (it == tables.scroll_keys.end()) return false;
  mc_.once = true;

  TextPtr t = text();
  int64_t c = cursor();
  View v = viewport();
  scrollCall call;
  call.t = t.get();
  call.cmd = keys;
  // count keeps 0 for "none typed", which the z keys and half-view steps test, while n is the same
  // number with 1 as default.
  call.count = std::max<int64_t>(count, 0);
  call.n = count > 0 ? count : 1;
  // A height of at least 1 keeps h - 1 from going negative in the functions that use it.
  call.h = std::max<int64_t>(v.lines, 1);
  call.top = v.top;
  call.line = LineStart(*t, c);
  call.last = LineStart(*t, t->Len());
  // The call holds a plain pointer to the text, so the local t must stay alive across run.
  scrollResult r = it->second.run(*this, call);
  if (!r.ok) return true;

  host().SetTop(r.top);
  // These three keys go to the first non-blank even if the line stays the same, and drop the
  // column remembered for vertical motions.
  if (keys == "z." || keys == "z<CR>" || keys == "z-") {
    motion_.want_set = false;
    setCursor(firstNonBlank(*t, r.line, LineEnd(*t, r.line)));
  } else if (r.line != call.line) {
    setCursor(land(*t, toLine(*t, c, r.line)));
  }
  return true;
}

// Sets the left column first, then pulls the cursor into the columns shown. Without a sideways
// view nothing happens.
void Machine::scrollSideways(const std::string& keys, int64_t n) {
  SidewaysView sv = hostSideways();
  if (sv.width <= 0) return;
  const sidewaysKey& row = PackageTables().sideways_keys.at(keys);
  TextPtr t = text();
  int64_t c = cursor();
  int64_t tab = tabWidth();
  int64_t ls = LineStart(*t, c);
  int64_t e = ColumnFrom(*t, ls, 0, c, tab);

  int64_t left = 0;
  // "zs" and "ze" depend on the cursor's column and have no step function in the table, so they
  // must be handled before row.by is called.
  if (keys == "zs") {
    left = e;
  } else if (keys == "ze") {
    // The cursor takes the last visible column: column 100 in a view of 80 gives left 21, which
    // shows 21 to 100.
    left = e - sv.width + 1;
  } else {
    left = sv.left + row.by(n, sv.width);
  }
  // Stops at the first column: "zh" with count 10 at left 3 gives -7, which becomes 0.
  left = std::max<int64_t>(left, 0);
  host().SetLeft(left);

  // With left 10 and width 80, columns 10 to 89 show. A cursor at 95 goes to 89, and one at 4 to
  // the character at column 10.
  if (e < left) {
    setCursor(clamp(*t, ColumnStartFrom(*t, ls, 0, left, tab).pos));
  } else if (e >= left + sv.width) {
    setCursor(atColumn(*t, ls, left + sv.width - 1, tab));
  }
}

void registerScrollKeys(Tables& tables) {
  auto& rows = tables.scroll_keys;
  rows["<C-e>"] = {"scrolls the view down n lines", [](M&, const C& c) -> scrollResult {
                     int64_t top = down(*c.t, c.top, c.n);
                     // A greater offset is a lower line, so the maximum drags the cursor along
                     // only once its line has left the top.
                     return {top, std::max(c.line, top), true};
                   }};
  rows["<C-y>"] = {"scrolls the view up n lines", [](M&, const C& c) -> scrollResult {
                     int64_t top = up(*c.t, c.top, c.n);
                     // The bottom line of the view lies h - 1 below the top; a cursor below that
                     // is pulled up to it.
                     return {top, std::min(c.line, down(*c.t, top, c.h - 1)), true};
                   }};
  rows["<C-d>"] = {"scrolls down half a view, or n lines, with the cursor",
                   [](M& m, const C& c) -> scrollResult {
                     // On the last line the key beeps and hands back an empty result, so neither
                     // view nor cursor moves.
                     if (c.line == c.last) {
                       m.loop_.beep = true;
                       return {};
                     }
                     int64_t k = halfStep(c);
                     // The view stops once the last line is at its bottom, and the outer maximum
                     // keeps a view already past that from jumping back. With 100 lines numbered
                     // from 0, height 20, top 75 and k 10, the top goes to min(85, 80) = 80, while
                     // the cursor still moves 10.
                     int64_t top = std::max(c.top, std::min(down(*c.t, c.top, k), up(*c.t, c.last, c.h - 1)));
                     return {top, down(*c.t, c.line, k), true};
                   }};
  rows["<C-u>"] = {"scrolls up half a view, or n lines, with the cursor",
                   [](M& m, const C& c) -> scrollResult {
                     // Lines are offsets, so 0 is the first line.
                     if (c.line == 0) {
                       m.loop_.beep = true;
                       return {};
                     }
                     int64_t k = halfStep(c);
                     return {up(*c.t, c.top, k), up(*c.t, c.line, k), true};
                   }};
  rows["<C-f>"] = {"scrolls down n views", [](M&, const C& c) -> scrollResult {
                     // A view of 24 lines steps by 22, so a count of 2 moves the top by 44 lines.
                     int64_t top = down(*c.t, c.top, mulCount(c.n, viewStep(c.h)));
                     return {top, std::max(c.line, top), true};
                   }};
  rows["<C-b>"] = {"scrolls up n views", [](M&, const C& c) -> scrollResult {
                     int64_t top = up(*c.t, c.top, mulCount(c.n, viewStep(c.h)));
                     return {top, std::min(c.line, down(*c.t, top, c.h - 1)), true};
                   }};
  rows["zz"] = {"scrolls the cursor's line, or line n, to the middle of the view",
                [](M&, const C& c) { return toMiddle(c); }};
  rows["z."] = {"scrolls the cursor's line, or line n, to the middle of the view, at its first non-blank",
                [](M&, const C& c) { return toMiddle(c); }};
  rows["zt"] = {"scrolls the cursor's line, or line n, to the top of the view",
                [](M&, const C& c) { return toTop(c); }};
  rows["z<CR>"] = {"scrolls the cursor's line, or line n, to the top of the view, at its first non-blank",
                   [](M&, const C& c) { return toTop(c); }};
  rows["zb"] = {"scrolls the cursor's line, or line n, to the bottom of the view",
                [](M&, const C& c) { return toBottom(c); }};
  rows["z-"] = {"scrolls the cursor's line, or line n, to the bottom of the view, at its first non-blank",
                [](M&, const C& c) { return toBottom(c); }};
}

void registerSidewaysKeys(Tables& tables) {
  auto& rows = tables.sideways_keys;
  rows["zs"] = {"scrolls the view so the cursor is at its left edge", nullptr};
  rows["ze"] = {"scrolls the view so the cursor is at its right edge", nullptr};
  rows["zl"] = {"scrolls the view n columns right", [](int64_t n, int64_t) { return n; }};
  rows["zh"] = {"scrolls the view n columns left", [](int64_t n, int64_t) { return -n; }};
  // The typed count is ignored by this key and the next: a view of 81 columns moves by 40 whatever
  // the count.
  rows["zL"] = {"scrolls the view half its width right", [](int64_t, int64_t w) { return w / 2; }};
  rows["zH"] = {"scrolls the view half its width left", [](int64_t, int64_t w) { return -(w / 2); }};
}

}  // namespace sorn::vim
