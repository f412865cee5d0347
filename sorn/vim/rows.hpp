// Screen rows: how a host that wraps long lines (optionally after spaces,
// with indented continuation rows) and draws virtual text inside lines lays
// a line out, and the row record the screen-row motions read.
#ifndef SORN_VIM_ROWS_HPP_
#define SORN_VIM_ROWS_HPP_

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "sorn/vim/columns.hpp"
#include "sorn/vim/host.hpp"

namespace sorn::vim {

inline constexpr int64_t kNoWrap = std::numeric_limits<int64_t>::max();

// How RowsFrom breaks a line: columns per row, indentation of continuation
// rows, tab width, the line's virtual texts sorted by start, whether rows
// break only after spaces, and the optional known-plain callback.
struct RowLayout {
  int64_t width = kNoWrap;
  int64_t hang = 0;
  int64_t tab = 8;
  std::vector<Inline> inlines;
  bool wordWrap = false;
  KnownPlain known;
};

// The starts of the screen rows of the line beginning at line_start, from the
// row that starts at from (standing at text column col) on: at most max_rows
// starts, and none after the first start beyond until. The first is from.
std::vector<int64_t> RowsFrom(const Text& t, int64_t line_start, int64_t from, int64_t col, int64_t max_rows,
                              int64_t until, const Checkpoint& checkpoint, RowLayout layout);

// ---- engine-internal ----

// Display width of a virtual text, its newlines and tabs drawn as one column.
int64_t inlineWidth(std::string_view text);

// Called for every shown character with its screen column, its width plus
// that of the virtual texts in front of it, and its text column; once more at
// the line end (s empty) for trailing virtual text. False ends the walk.
using RowVisit = std::function<bool(int64_t pos, int64_t screen_col, int64_t width, std::string_view s,
                                    int64_t text_col)>;
void walkFrom(const Text& t, int64_t line_start, int64_t from, int64_t col, int64_t tab,
              const std::vector<Inline>& inlines, const RowVisit& visit);

// The host answers the row layout needs, read once per motion.
struct rowSource {
  const Text* t = nullptr;
  int64_t tab = 8;
  int64_t width = kNoWrap;  // the view's row width
  bool wordWrap = false;
  std::function<RowStart(int64_t line_start, int64_t pos)> rowFrom;
  std::function<int64_t(int64_t line_start)> hang;
  std::function<std::vector<Inline>(int64_t line_start)> shown;  // sorted, inside the line
};

// Rows of one line around the cursor: the row starts (the first may lie
// after the line start), the cursor's row, the text column at the first
// start, the line's virtual texts and its hang.
struct rowSet {
  int64_t line_start = 0;
  std::vector<int64_t> starts;
  std::size_t index = 0;
  int64_t col = 0;
  std::vector<Inline> inlines;
  int64_t hang = 0;

  // Text column at the start of row i.
  int64_t textColumn(const Text& t, std::size_t i, int64_t tab) const;
  // End of row i: the next start, or the line end.
  int64_t rowEnd(const Text& t, std::size_t i) const;
  // Screen column of pos counted from the start of row i.
  int64_t column(const Text& t, std::size_t i, int64_t pos, int64_t tab) const;
};

rowSet rowsAt(const rowSource& src, int64_t line_start, int64_t pos, int64_t before, int64_t after);

// The target of "gj" (down) and "gk": count rows away, or nothing when no row
// lies that way.
std::optional<int64_t> screenLine(const rowSource& src, int64_t pos, int64_t count, bool down);

}  // namespace sorn::vim

#endif  // SORN_VIM_ROWS_HPP_
