// Screen rows, wrapping and virtual text: the row-breaking walk, the rows
// kept around the cursor and the screen-row motions.
#include "sorn/vim/rows.hpp"

#include <algorithm>
#include <string>

#include "sorn/vim/machine.hpp"
#include "sorn/vim/motions.hpp"
#include "sorn/vim/tables.hpp"

namespace sorn::vim {

// Breaks a line into the rows a wrapping view shows and moves the cursor by those rows. The base
// is walkFrom, which steps over the text from a row start and hands each shown character to a
// visitor; RowsFrom turns those steps into row starts, while rowSet::column and screenLine read
// columns from the same walk. To avoid laying out a long line from its beginning, rowsAt asks the
// host for a known row start near the cursor. For each motion registerRowMotions wraps the host's
// answers in a rowSource.
int64_t inlineWidth(std::string_view text) {
  std::string s(text);
  for (const auto& [from, to] : PackageTables().virtual_text) {
    std::string out;
    std::size_t at = 0;
    // The scan resumes behind each match, so a replacement is not searched again for the same
    // entry, but the next table entry does see it.
    for (std::size_t i; (i = s.find(from, at)) != std::string::npos; at = i + from.size()) {
      out.append(s, at, i - at);
      out += to;
    }
    out.append(s, at, std::string::npos);
    s = std::move(out);
  }
  return textWidth(s, 0, 1);
}

// Two columns run side by side: text_col counts the real text and decides tab widths, while screen
// adds virtual text and leaves out covered characters. With "abcd" and a five-column inline over
// [1, 3), a is visited at screen 0, b at 1 with width 5, c not at all, and d at screen 6 with text
// column 3.
void walkFrom(const Text& t, int64_t line_start, int64_t from, int64_t col, int64_t tab,
              const std::vector<Inline>& inlines, const RowVisit& visit) {
  int64_t le = LineEnd(t, line_start);
  // The index only moves forward, so the inlines must be sorted by start.
  std::size_t i = 0;
  while (i < inlines.size() && inlines[i].start < from) ++i;
  int64_t text_col = col;
  int64_t screen = col;
  int64_t hidden = -1;
  bool stopped = false;
  clusters(t, from, le, [&](int64_t pos, std::string_view s) {
    int64_t at = text_col;
    int64_t w = width(s, text_col, tab);
    // Covered characters still advance the text column, so a tab behind them keeps its stop.
    text_col += w;
    if (pos < hidden) return true;
    int64_t extra = 0;
    // An inline that starts inside a covered range is not lost: it waits here for the next shown
    // character, or for the line end below.
    for (; i < inlines.size() && inlines[i].start <= pos; ++i) {
      extra += inlineWidth(inlines[i].text);
      int64_t end = std::min(inlines[i].end, le);
      if (end > pos) hidden = std::max(hidden, end);
    }
    // A covering inline takes the place of the character's own width, yet the position is still
    // visited once to carry the inline's width.
    if (hidden > pos) w = 0;
    if (!visit(pos, screen, w + extra, s, at)) {
      stopped = true;
      return false;
    }
    screen += w + extra;
    return true;
  });
  // A visitor that ended the walk must not be called again for the line end.
  if (stopped) return;
  int64_t extra = 0;
  for (; i < inlines.size() && inlines[i].start <= le; ++i) extra += inlineWidth(inlines[i].text);
  // Without trailing virtual text there is no final call, so a visitor cannot count on seeing le.
  if (extra > 0) visit(le, screen, extra, {}, text_col);
}

namespace {

// Whether the line from line_start certainly fits one row: no virtual text
// inside it and its bytes, tabs widened, within width.
bool fitsOneRow(const Text& t, int64_t line_start, const RowLayout& layout) {
  if (layout.width == kNoWrap) return true;
  int64_t le = LineEnd(t, line_start);
  for (const Inline& in : layout.inlines) {
    if (in.start >= line_start && in.start <= le) return false;
  }
  // The plain byte count is tested first, which spares copying a long line.
  if (le - line_start > layout.width) return false;
  std::string s = sliceOf(t, line_start, le);
  // Every byte counts as one column and every tab as a full tab stop: 10 bytes with two tabs at
  // tab width 8 give 10 + 2 * 7 = 24. A false answer only sends RowsFrom into the full walk.
  int64_t n = static_cast<int64_t>(s.size()) +
              static_cast<int64_t>(std::count(s.begin(), s.end(), '\t')) * (layout.tab - 1);
  return n <= layout.width;
}

}  // namespace

std::vector<int64_t> RowsFrom(const Text& t, int64_t line_start, int64_t from, int64_t col, int64_t max_rows,
                              int64_t until, const Checkpoint& checkpoint, RowLayout layout) {
  std::vector<int64_t> out{from};
  // The layout is a copy, so these lower bounds do not reach the caller's values.
  layout.width = std::max<int64_t>(layout.width, 1);
  layout.tab = std::max<int64_t>(layout.tab, 1);
  layout.hang = std::max<int64_t>(layout.hang, 0);
  // The shortcut holds only from the line start; a later row begins at the hang, which fitsOneRow
  // does not count.
  if (from == line_start && fitsOneRow(t, line_start, layout)) return out;

  int64_t row_col = from == line_start ? 0 : layout.hang;
  // The column where the current row's own text begins; row_col above it means that the row
  // already holds something.
  int64_t content = row_col;
  int64_t brk = -1, brk_row_col = 0, brk_text_col = 0;
  auto add = [&](int64_t p, int64_t k) {
    // The test looks at the last start already stored, not at p. That lets one start beyond until
    // in, which callers use as the end of the row holding until.
    if (static_cast<int64_t>(out.size()) >= max_rows || out.back() > until) return false;
    out.push_back(p);
    if (checkpoint) checkpoint(p, k, false);
    content = layout.hang;
    return true;
  };
  walkFrom(t, line_start, from, col, layout.tab, layout.inlines,
           [&](int64_t pos, int64_t, int64_t w, std::string_view s, int64_t text_col) {
             // A row takes at least one character before it may break, so a character wider than
             // the row, or a hang as wide as the row, cannot loop here forever.
             while (row_col > content && row_col + w > layout.width) {
               // Breaks behind the last space if it lies in this row, and carries the text after
               // it along. With width 10, hang 2 and "hello world", the d finds row_col 10 and a
               // break at 6: the new row starts at 6 and row_col becomes 2 + (10 - 6) = 6.
               // Clearing brk makes a second overflow break before pos.
               if (layout.wordWrap && brk > out.back()) {
                 if (!add(brk, brk_text_col)) return false;
                 row_col = layout.hang + (row_col - brk_row_col);
                 brk = -1;
                 continue;
               }
               if (!add(pos, text_col)) return false;
               row_col = layout.hang;
             }
             row_col += w;
             if (layout.wordWrap && s == " ") {
               // The space stays on the row it ends; the next row may start behind it.
               brk = pos + 1;
               brk_row_col = row_col;
               brk_text_col = text_col + 1;
             }
             return true;
           });
  return out;
}

// Counts from the first start held, where col is already known, instead of from the line start. So
// col must be set before this is called.
int64_t rowSet::textColumn(const Text& t, std::size_t i, int64_t tab) const {
  return ColumnFrom(t, starts.front(), col, starts[i], tab);
}

int64_t rowSet::rowEnd(const Text& t, std::size_t i) const {
  return i + 1 < starts.size() ? starts[i + 1] : LineEnd(t, line_start);
}

// The hang is not included. A covered pos gets the column of the next shown character, and a pos
// with nothing shown at or after it gets the column behind the last one.
int64_t rowSet::column(const Text& t, std::size_t i, int64_t pos, int64_t tab) const {
  int64_t o = textColumn(t, i, tab);
  if (inlines.empty()) return ColumnFrom(t, starts[i], o, pos, tab) - o;
  int64_t answer = -1;
  int64_t after = o;
  // The walk begins at column o, so virtual text on earlier rows adds nothing, and taking o off
  // leaves the column within the row.
  walkFrom(t, line_start, starts[i], o, tab, inlines,
           [&](int64_t p, int64_t screen, int64_t w, std::string_view, int64_t) {
             if (p >= pos) {
               answer = screen;
               return false;
             }
             after = screen + w;
             return true;
           });
  return (answer >= 0 ? answer : after) - o;
}

// Lays out the row holding pos with up to before rows above and after rows below it, all in one
// line. The result has at least one start, and index is the last start not beyond pos.
rowSet rowsAt(const rowSource& src, int64_t line_start, int64_t pos, int64_t before, int64_t after) {
  const Text& t = *src.t;
  rowSet r;
  r.line_start = line_start;
  r.inlines = src.shown(line_start);
  r.hang = src.hang(line_start);
  if (src.width == kNoWrap) {
    r.starts = {line_start};
    return r;
  }
  RowLayout layout{src.width, r.hang, src.tab, r.inlines, src.wordWrap, nullptr};
  RowStart known{pos, 0};
  std::size_t i = 0;
  // Steps back from one known row start to the next until enough rows lie above pos or the line
  // start is reached. This relies on rowFrom answering a start no later than h.
  for (int64_t h = pos;;) {
    known = src.rowFrom(line_start, h);
    r.starts = RowsFrom(t, line_start, known.pos, known.col, kNoWrap, pos, nullptr, layout);
    i = 0;
    while (i + 1 < r.starts.size() && r.starts[i + 1] <= pos) ++i;
    if (static_cast<int64_t>(i) >= before || known.pos <= line_start) break;
    h = known.pos - 1;
  }
  std::size_t first = static_cast<int64_t>(i) > before ? i - static_cast<std::size_t>(before) : 0;
  r.starts.erase(r.starts.begin(), r.starts.begin() + static_cast<std::ptrdiff_t>(first));
  r.index = i - first;
  // Must follow the erase, since it belongs to the new first start, and precede textColumn below,
  // which reads it.
  r.col = ColumnFrom(t, known.pos, known.col, r.starts.front(), src.tab);

  int64_t k = static_cast<int64_t>(r.starts.size() - 1 - r.index);
  // With k at 0 the line ends on this row. Otherwise one start more than asked is fetched, to give
  // the last wanted row its end: after 3 and k 1 ask for 4 starts, the first of which repeats last
  // and is dropped.
  if (k >= 1 && k <= after) {
    int64_t last = r.starts.back();
    std::vector<int64_t> more = RowsFrom(t, line_start, last, r.textColumn(t, r.starts.size() - 1, src.tab),
                                         after - k + 2, kNoWrap, nullptr, layout);
    r.starts.insert(r.starts.end(), more.begin() + 1, more.end());
  }
  return r;
}

std::optional<int64_t> screenLine(const rowSource& src, int64_t pos, int64_t count, bool down) {
  const Text& t = *src.t;
  int64_t ls = LineStart(t, pos);
  rowSet r = rowsAt(src, ls, pos, down ? 0 : count, down ? count : 0);
  auto continuation = [&](const rowSet& rs, std::size_t i) { return rs.starts[i] != rs.line_start; };
  // The wanted column includes the hang, so it is a place on the screen: column 3 of a row hung by
  // 4 becomes 7, and on a line's first row the target is column 7.
  int64_t e = r.column(t, r.index, pos, src.tab) + (continuation(r, r.index) ? r.hang : 0);

  bool moved = false;
  // Rows already held are used up first; crossing into another line lays out only the rows still
  // to go. Running out of lines after at least one step is a success on the last row reached.
  for (int64_t left = count; left > 0; --left) {
    if (down) {
      if (r.index + 1 < r.starts.size()) {
        ++r.index;
      } else if (int64_t le = LineEnd(t, r.line_start); le < t.Len()) {
        r = rowsAt(src, le + 1, le + 1, 0, left - 1);
      } else {
        break;
      }
    } else {
      if (r.index > 0) {
        --r.index;
      } else if (r.line_start > 0) {
        int64_t prev = LineStart(t, r.line_start - 1);
        r = rowsAt(src, prev, LineEnd(t, prev), left - 1, 0);
      } else {
        break;
      }
    }
    moved = true;
  }
  if (!moved) return std::nullopt;

  if (continuation(r, r.index)) e = std::max<int64_t>(e - r.hang, 0);
  int64_t start = r.starts[r.index];
  int64_t end = r.rowEnd(t, r.index);
  int64_t o = r.textColumn(t, r.index, src.tab);
  int64_t target = start;
  walkFrom(t, r.line_start, start, o, src.tab, r.inlines,
           [&](int64_t p, int64_t screen, int64_t w, std::string_view s, int64_t) {
             // The second test keeps the target from slipping into the next row.
             if (s.empty() || (p >= end && p > start)) return false;
             target = p;
             // Goes on while the character ends at or before the wanted column, so the walk stops
             // on the one covering it, or on the row's last when the row is shorter.
             return screen - o + w <= e;
           });
  return clamp(t, target);
}

// inlineWidth reads this table, so both characters are measured as they are drawn.
void registerVirtualText(Tables& t) { t.virtual_text = {{"\n", "\u23CE"}, {"\t", " "}}; }

namespace {

// The screen row holding pos: its start, its end and its width.
struct screenRow {
  int64_t start = 0;
  int64_t end = 0;
  int64_t width = kNoWrap;
};

screenRow rowOf(const rowSource& src, const SidewaysView& sideways, int64_t pos) {
  const Text& t = *src.t;
  int64_t ls = LineStart(t, pos);
  int64_t le = LineEnd(t, ls);
  if (src.width == kNoWrap) {
    // With neither wrapping nor a sideways view, the whole line is the row.
    if (sideways.width <= 0) return {ls, le, kNoWrap};
    // In a sideways view the row is the slice of columns shown. The known start has to lie at or
    // left of the view's edge, because the column count runs forward from it.
    RowStart k = src.rowFrom(ls, pos);
    while (k.pos > ls && k.col > sideways.left) k = src.rowFrom(ls, k.pos - 1);
    int64_t start = ColumnStartFrom(t, k.pos, k.col, sideways.left, src.tab).pos;
    int64_t end = ColumnStartFrom(t, k.pos, k.col, sideways.left + sideways.width, src.tab).pos;
    return {start, end, sideways.width};
  }
  rowSet r = rowsAt(src, ls, pos, 0, 1);
  return {r.starts[r.index], r.rowEnd(t, r.index), src.width};
}

}  // namespace

void registerRowMotions(Tables& tables) {
  using M = Machine;
  using C = motionCall;
  // The host's layout answers, clamped into the line asked for.
  auto source = [](M& m, const C& c) {
    rowSource src;
    src.t = c.t;
    src.tab = m.tabWidth();
    src.width = m.viewport().width;
    src.wordWrap = m.host().WordWrap();
    // These callbacks hold the machine by reference, so the source must not outlive the motion.
    src.rowFrom = [&m](int64_t ls, int64_t pos) { return m.hostRowFrom(ls, pos); };
    src.hang = [&m](int64_t ls) { return m.hostHang(ls); };
    src.shown = [&m, t = c.t](int64_t ls) {
      int64_t le = LineEnd(*t, ls);
      std::vector<Inline> in;
      for (Inline& v : m.host().Shown(ls, le)) {
        if (v.start < ls || v.start > le) continue;
        // Keeps a virtual text from covering anything beyond its own line, and its end from lying
        // before its start.
        v.end = std::clamp(v.end, v.start, le);
        in.push_back(std::move(v));
      }
      // walkFrom needs this order; the stable sort leaves texts at the same place in the host's
      // order.
      std::stable_sort(in.begin(), in.end(), [](const Inline& a, const Inline& b) { return a.start < b.start; });
      return in;
    };
    return src;
  };
  auto vertical = [source](bool down) {
    return [source, down](M& m, const C& c) -> motionResult {
      // The count is charged before any row is laid out, so a huge one fails here and the cursor
      // stays.
      if (Error err = m.charge(c.n)) return {c.c, Kind::kFailed};
      std::optional<int64_t> to = screenLine(source(m, c), c.c, c.n, down);
      if (!to) return {c.c, Kind::kFailed};
      return {*to, Kind::kExclusive};
    };
  };
  auto& rows = tables.motions;
  rows["gj"] = {"moves down a row on the screen", vertical(true)};
  rows["gk"] = {"moves up a row on the screen", vertical(false)};
  rows["g0"] = {"goes to the start of the screen row", [source](M& m, const C& c) {
                  screenRow r = rowOf(source(m, c), m.hostSideways(), c.c);
                  return m.moved(r.start, Kind::kExclusive, false);
                }};
  rows["g^"] = {"goes to the first non-blank of the screen row", [source](M& m, const C& c) {
                  screenRow r = rowOf(source(m, c), m.hostSideways(), c.c);
                  return m.moved(clamp(*c.t, firstNonBlank(*c.t, r.start, r.end)), Kind::kExclusive, false);
                }};
  rows["gm"] = {"goes half a screen width along the screen row", [source](M& m, const C& c) {
                  rowSource src = source(m, c);
                  screenRow r = rowOf(src, m.hostSideways(), c.c);
                  return m.moved(atColumn(*c.t, r.start, r.width / 2, src.tab), Kind::kExclusive, false);
                }};
  rows["g$"] = {"goes to the end of the screen row", [source](M& m, const C& c) -> motionResult {
                  screenRow r = rowOf(source(m, c), m.hostSideways(), c.c);
                  // The largest possible column is remembered in place of the real one, so it lies
                  // beyond the end of any line.
                  m.motion_.want = std::numeric_limits<int64_t>::max();
                  m.motion_.want_set = true;
                  // An empty row has no last character, and looking for one could leave the row.
                  return {r.end > r.start ? lastChar(*c.t, r.end) : r.start, Kind::kInclusive};
                }};
}

}  // namespace sorn::vim
