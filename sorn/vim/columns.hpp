// Line limits, character steps over extended grapheme clusters and display
// columns. Every function reads the Text through bounded windows (256 bytes
// for line limits, 128 for one character step, 4096 per scan window), so a
// host's text may be very large and lazily sliced; long lines are resolved
// through the Text's own line index.
#ifndef SORN_VIM_COLUMNS_HPP_
#define SORN_VIM_COLUMNS_HPP_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "sorn/vim/host.hpp"

namespace sorn::vim {

// Called at most every 65,536 bytes of a walk with the position, the display
// column reached there, and whether every character since the previous
// checkpoint was one printable ASCII byte. Hosts keep these to answer RowFrom.
using Checkpoint = std::function<void(int64_t pos, int64_t col, bool plain)>;

// Start of pos's line.
int64_t LineStart(const Text& t, int64_t pos);
// Position of the newline that ends pos's line, or Len() on the last line.
int64_t LineEnd(const Text& t, int64_t pos);
// Display column reached at `to` when walking from `from`, which stands at
// column col (pass 0 with `from` at a line start for the column on the line).
int64_t ColumnFrom(const Text& t, int64_t from, int64_t col, int64_t to,
                   int64_t tab, const Checkpoint& checkpoint = nullptr);

struct ColumnStart {
  int64_t pos = 0;
  int64_t col = 0;
  bool operator==(const ColumnStart&) const = default;
};
// The first character at or after `from` on its line whose starting column is
// at least target, with that column; (LineEnd, its column) when none reaches
// it. A target inside a tab or wide character answers the character after it.
ColumnStart ColumnStartFrom(const Text& t, int64_t from, int64_t col,
                            int64_t target, int64_t tab,
                            const Checkpoint& checkpoint = nullptr);

// ---- engine-internal ----

// Position after the character at pos, never beyond limit.
int64_t next(const Text& t, int64_t pos, int64_t limit);
// Start of the character that ends at pos, never below lo.
int64_t prev(const Text& t, int64_t lo, int64_t pos);
// First position in [from, to) that is neither a space nor a tab; to if none.
int64_t firstNonBlank(const Text& t, int64_t from, int64_t to);
// Display width of the single character s starting at column col.
int64_t width(std::string_view s, int64_t col, int64_t tab);
// Display width of the string s starting at column col.
int64_t textWidth(std::string_view s, int64_t col, int64_t tab);
// The character covering display column col (column 0 at `from`) on from's
// line; the line's last character when the line is narrower; `from` when the
// line is empty from there.
int64_t atColumn(const Text& t, int64_t from, int64_t col, int64_t tab);

using EachChar = std::function<bool(int64_t pos, std::string_view s)>;
using PlainRun = std::function<bool(int64_t pos, int64_t n)>;
using KnownPlain = std::function<int64_t(int64_t pos)>;
// Walks [from, to): each(pos, character) for every character, or plain(pos,
// n) for runs of n >= 2 printable ASCII bytes when plain is given. known tells
// how far from a position the host knows the text to be plain. A callback
// returning false ends the walk.
void clusters(const Text& t, int64_t from, int64_t to, const EachChar& each,
              const PlainRun& plain = nullptr, const KnownPlain& known = nullptr);

// Bytes [from, to) of t, with the bounds clamped into the text. The engine
// reads the host's text only through this.
std::string sliceOf(const Text& t, int64_t from, int64_t to);

}  // namespace sorn::vim

#endif  // SORN_VIM_COLUMNS_HPP_
