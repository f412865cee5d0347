/*
 * Converts between byte positions, grapheme clusters and display columns in a host's text. The
 * column functions hand their callbacks to clusters, which skips host-known plain text, then feeds
 * chunks or slices to scan; scan cuts these into single characters and runs of printable ASCII.
 * Text at the edge of a window is held back until what follows shows that a character is complete.
 * Positions and index answers from the host are clamped before use, and nothing is kept between
 * calls.
 */
#include "sorn/vim/columns.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

#include "sorn/unicode/unicode.hpp"

namespace sorn::vim {
namespace {

constexpr int64_t kLineWindow = 256;
constexpr int64_t kStepWindow = 128;
// Also the least known-plain stretch for which scanChunks gives up its chunk walk.
constexpr int64_t kScanWindow = 4096;
constexpr int64_t kCheckpointEvery = 65536;

inline bool Printable(unsigned char b) { return b >= 32 && b <= 126; }

int64_t ClampPos(const Text& t, int64_t pos) {
  return std::clamp<int64_t>(pos, 0, std::max<int64_t>(t.Len(), 0));
}

// The line index of the Text, with its answers kept inside the text.
int64_t IndexLineStart(const Text& t, int64_t pos) {
  // At least one line is assumed, so the clamp below has a valid range even when the host reports
  // zero or fewer.
  int64_t lines = std::max<int64_t>(t.Lines(), 1);
  int64_t line = std::clamp<int64_t>(t.LineOf(pos), 0, lines - 1);
  return std::clamp<int64_t>(t.LineStart(line), 0, pos);
}

// What follows a scanned window.
struct After {
  // kEnd makes the window's last character final, kMore says that unseen text follows, and kByte
  // supplies the next byte so that the edge can often be settled at once.
  enum Kind { kEnd, kMore, kByte } kind = kEnd;
  unsigned char byte = 0;
};

// consumed counts the settled bytes; the caller must offer the rest again with more text. stopped
// means a callback returned false.
struct ScanResult {
  std::size_t consumed = 0;
  bool stopped = false;
};

// Returns the index of the first byte at or after i that is not printable ASCII, or s.size().
std::size_t PlainEnd(std::string_view s, std::size_t i) {
  // Eight bytes at a time while every byte is printable ASCII.
  while (i + 8 <= s.size()) {
    uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    constexpr uint64_t kOnes = 0x0101010101010101ULL;
    constexpr uint64_t kHigh = 0x8080808080808080ULL;
    // A byte is below 32 when (b - 32) borrows, 127 or above when (b + 1) sets
    // the high bit; either test failing means a slow look.
    uint64_t below = (w - kOnes * 32) & ~w & kHigh;
    uint64_t above = (w + kOnes) | w;
    // A borrow or carry can flag a neighbour of a bad byte too, but that only ends the fast loop
    // early; the byte loop below finds the exact end.
    if ((below | (above & kHigh)) != 0) break;
    i += 8;
  }
  while (i < s.size() && Printable(static_cast<unsigned char>(s[i]))) ++i;
  return i;
}

// True when the code point at s[i..] is cut short by the window's end.
bool Truncated(std::string_view s, std::size_t i) {
  if (i >= s.size() || static_cast<unsigned char>(s[i]) < 0x80) return false;
  // A UTF-8 code point has at most four bytes, so with four left it cannot be cut. Malformed bytes
  // near the end also count as cut, which merely delays them until more text or kEnd arrives.
  if (s.size() - i >= 4) return false;
  unicode::Decoded d = unicode::DecodeRune(s.substr(i));
  return d.rune == unicode::kReplacement && d.size == 1;
}

// Reports the characters of s, whose first byte is at position base. With "abe" and a combining
// acute, the run stops before the e: plain gets "ab" and each gets the three-byte cluster.
ScanResult scan(std::string_view s, int64_t base, After after,
                const EachChar& each, const PlainRun& plain) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    if (plain) {
      std::size_t j = PlainEnd(s, i);
      if (j > i) {
        if (j < n && static_cast<unsigned char>(s[j]) >= 0x80) {
          --j;  // a combining mark may join the run's last byte
        } else if (j == n && (after.kind == After::kMore ||
                              (after.kind == After::kByte && after.byte > 127))) {
          --j;
        }
      }
      // A lone byte goes to each, so plain only gets runs of two or more.
      if (j > i + 1) {
        if (!plain(base + static_cast<int64_t>(i), static_cast<int64_t>(j - i))) {
          return {j, true};
        }
        i = j;
        continue;
      }
    }
    auto b = static_cast<unsigned char>(s[i]);
    std::size_t len;
    // An ASCII byte before another ASCII byte is a character by itself, except that CR may join
    // LF. This avoids calling the segmenter for most ASCII text.
    if (b < 0x80 && (i + 1 == n || (static_cast<unsigned char>(s[i + 1]) < 0x80 && b != '\r'))) {
      len = 1;
    } else {
      len = std::max<std::size_t>(unicode::FirstGrapheme(s.substr(i)), 1);
    }
    // Lets a final ASCII byte be reported when the next byte is known to be ASCII. A CR before LF
    // must wait, as the two form one character.
    bool certain = len == 1 && b < 0x80 && after.kind == After::kByte &&
                   after.byte < 0x80 && !(b == '\r' && after.byte == '\n');
    if (after.kind != After::kEnd && !certain &&
        (i + len == n || Truncated(s, i + len))) {
      return {i, false};  // may continue in the next window
    }
    if (!each(base + static_cast<int64_t>(i), s.substr(i, len))) return {i + len, true};
    i += len;
  }
  return {n, false};
}

// Walks the chunks of a Chunker; returns true when the walk is over (finished
// or stopped), false with *resume set when known-plain text lies ahead.
bool scanChunks(const Chunker& c, int64_t from, int64_t to, const EachChar& each,
                const PlainRun& plain, const KnownPlain& known, int64_t* resume) {
  // Scanning runs one chunk behind: pending is scanned only when the next chunk supplies the byte
  // after it. An unsettled tail stays here and the new chunk is appended to it.
  std::string pending;
  int64_t pos = from;  // position of pending's first byte
  int64_t fed = from;  // position after the last byte taken from the chunks
  bool stopped = false;
  bool leave = false;
  c.Chunks(from, to, [&](std::string_view chunk) {
    if (fed >= to) return false;
    if (static_cast<int64_t>(chunk.size()) > to - fed) chunk = chunk.substr(0, to - fed);
    if (chunk.empty()) return true;
    if (!pending.empty()) {
      After after{After::kByte, static_cast<unsigned char>(chunk[0])};
      ScanResult r = scan(pending, pos, after, each, plain);
      if (r.stopped) {
        stopped = true;
        return false;
      }
      pending.erase(0, r.consumed);
      pos += static_cast<int64_t>(r.consumed);
      // Only an empty pending puts pos on a character boundary where the walk can be left. The
      // chunk in hand is dropped unread, and clusters starts again at pos.
      if (pending.empty() && known && known(pos) - pos > kScanWindow) {
        leave = true;
        return false;
      }
    }
    if (pending.empty()) pos = fed;
    pending.append(chunk);
    fed += static_cast<int64_t>(chunk.size());
    return true;
  });
  if (stopped) return true;
  if (leave) {
    *resume = pos;
    return false;
  }
  // No more chunks will come, so the tail is scanned as the end of the text and nothing is held
  // back.
  while (!pending.empty()) {
    ScanResult r = scan(pending, pos, After{}, each, plain);
    if (r.stopped || r.consumed == 0) return true;
    pending.erase(0, r.consumed);
    pos += static_cast<int64_t>(r.consumed);
  }
  return true;
}

// Offers checkpoints every kCheckpointEvery bytes of a walk.
class Checkpoints {
 public:
  Checkpoints(const Checkpoint& fn, int64_t start) : fn_(fn), last_(start) {}
  // Must be called before the character or run at pos is counted, so that col and plain_ describe
  // only what precedes pos. A long run can push a checkpoint well past the interval, since offers
  // come only at callbacks.
  void Offer(int64_t pos, int64_t col) {
    if (!fn_ || pos - last_ < kCheckpointEvery) return;
    fn_(pos, col, plain_);
    last_ = pos;
    plain_ = true;
  }
  void Saw(std::string_view s) {
    if (s.size() != 1 || !Printable(static_cast<unsigned char>(s[0]))) plain_ = false;
  }

 private:
  // Held by reference, so the callable must outlive this object.
  const Checkpoint& fn_;
  int64_t last_;
  bool plain_ = true;
};

}  // namespace

std::string sliceOf(const Text& t, int64_t from, int64_t to) {
  from = ClampPos(t, from);
  to = ClampPos(t, to);
  if (to <= from) return {};
  std::string s = t.Slice(from, to);
  // A host may return more than was asked for; the excess would shift the callers' position
  // arithmetic.
  if (static_cast<int64_t>(s.size()) > to - from) s.resize(static_cast<std::size_t>(to - from));
  return s;
}

int64_t LineStart(const Text& t, int64_t pos) {
  pos = ClampPos(t, pos);
  int64_t from = std::max<int64_t>(pos - kLineWindow, 0);
  // The slice excludes pos itself, so a newline at pos belongs to the line it ends. In "ab\n\ncd",
  // position 3 sees "ab\n" and answers 3.
  std::string s = sliceOf(t, from, pos);
  std::size_t nl = s.rfind('\n');
  if (nl != std::string::npos) return from + static_cast<int64_t>(nl) + 1;
  if (from == 0) return 0;
  return IndexLineStart(t, pos);
}

int64_t LineEnd(const Text& t, int64_t pos) {
  int64_t len = std::max<int64_t>(t.Len(), 0);
  pos = ClampPos(t, pos);
  int64_t to = std::min(pos + kLineWindow, len);
  std::string s = sliceOf(t, pos, to);
  std::size_t nl = s.find('\n');
  if (nl != std::string::npos) return pos + static_cast<int64_t>(nl);
  if (to >= len) return len;
  int64_t lines = std::max<int64_t>(t.Lines(), 1);
  int64_t line = std::clamp<int64_t>(t.LineOf(pos), 0, lines - 1);
  if (line + 1 < lines) {
    // The newline sits one byte before the next line's start. Clamping keeps a wrong index answer
    // between pos and the text's end.
    return std::clamp<int64_t>(t.LineStart(line + 1) - 1, pos, len);
  }
  return len;
}

int64_t firstNonBlank(const Text& t, int64_t from, int64_t to) {
  from = ClampPos(t, from);
  to = ClampPos(t, to);
  while (from < to) {
    int64_t end = std::min(from + kLineWindow, to);
    std::string s = sliceOf(t, from, end);
    std::size_t i = s.find_first_not_of(" \t");
    if (i != std::string::npos) return from + static_cast<int64_t>(i);
    // An empty slice would leave from unchanged and loop forever.
    if (s.empty()) break;
    from += static_cast<int64_t>(s.size());
  }
  return to;
}

int64_t next(const Text& t, int64_t pos, int64_t limit) {
  limit = ClampPos(t, limit);
  if (pos >= limit) return limit;
  pos = std::max<int64_t>(pos, 0);
  // A small window settles ASCII and short clusters; a cluster that may run
  // past it is measured in the full step window.
  for (int64_t size : {int64_t{16}, kStepWindow}) {
    int64_t end = std::min(pos + size, limit);
    std::string s = sliceOf(t, pos, end);
    if (s.empty()) return limit;
    auto n = static_cast<int64_t>(unicode::FirstGrapheme(s));
    // Four bytes beyond the cluster hold a whole following code point, so the cluster did end
    // there. An 18-byte emoji sequence fails this in the 16-byte window and is measured again in
    // 128; anything longer than 128 is split.
    if (end == limit || size == kStepWindow || n + 4 <= static_cast<int64_t>(s.size())) {
      return pos + std::max<int64_t>(n, 1);
    }
  }
  return limit;
}

int64_t prev(const Text& t, int64_t lo, int64_t pos) {
  lo = ClampPos(t, lo);
  pos = ClampPos(t, pos);
  if (pos <= lo) return lo;
  if (pos - lo >= 2) {
    std::string two = sliceOf(t, pos - 2, pos);
    if (two.size() == 2) {
      auto a = static_cast<unsigned char>(two[0]);
      auto b = static_cast<unsigned char>(two[1]);
      // After an ASCII byte, another ASCII byte starts its own character unless it is the LF of a
      // CR LF pair.
      if (a < 0x80 && b < 0x80 && b != '\n') return pos - 1;
    }
  }
  int64_t i = std::max(lo, pos - kStepWindow);
  std::string s = sliceOf(t, i, pos);
  std::size_t skip = 0;
  // The window may begin inside a code point; its leftover bytes would be segmented as stray
  // characters.
  while (skip < s.size() && unicode::IsContinuationByte(static_cast<unsigned char>(s[skip]))) {
    ++skip;
  }
  if (skip == s.size()) {
    // Nothing but continuation bytes: step back over one stray byte.
    return pos - 1;
  }
  return i + static_cast<int64_t>(skip + unicode::LastGraphemeStart(std::string_view(s).substr(skip)));
}

int64_t width(std::string_view s, int64_t col, int64_t tab) {
  tab = std::max<int64_t>(tab, 1);
  if (s.size() == 1) {
    auto b = static_cast<unsigned char>(s[0]);
    // A tab reaches the next multiple of tab: with tab 8 it is 5 wide at column 3 and 8 wide at
    // column 8.
    if (b == '\t') return tab - (std::max<int64_t>(col, 0) % tab);
    if (Printable(b)) return 1;
    if (b < 32 || b == 127) return 2;
  }
  return unicode::ClusterWidth(s);
}

int64_t textWidth(std::string_view s, int64_t col, int64_t tab) {
  int64_t start = col;
  for (unicode::GraphemeIterator it(s); !it.Done(); it.Next()) {
    col += width(it.Cluster(), col, tab);
  }
  return col - start;
}

void clusters(const Text& t, int64_t from, int64_t to, const EachChar& each,
              const PlainRun& plain, const KnownPlain& known) {
  from = ClampPos(t, from);
  to = ClampPos(t, to);
  const auto* chunker = dynamic_cast<const Chunker*>(&t);
  while (from < to) {
    if (plain && known) {
      int64_t c = std::min(known(from), to);
      // The byte after the known stretch may be a combining mark, so the last plain byte is left
      // to the scan. At to nothing follows, and the whole stretch is used.
      if (c < to) --c;
      if (c - from > 1) {
        if (!plain(from, c - from)) return;
        from = c;
        continue;
      }
    }
    if (chunker != nullptr) {
      int64_t resume = to;
      if (scanChunks(*chunker, from, to, each, plain, known, &resume)) return;
      if (resume <= from) return;  // no progress: never loop on a bad answer
      from = resume;
      continue;
    }
    int64_t end = std::min(from + kScanWindow, to);
    std::string s = sliceOf(t, from, end);
    if (s.empty()) return;
    After after{end >= to ? After::kEnd : After::kMore, 0};
    ScanResult r = scan(s, from, after, each, plain);
    if (r.stopped) return;
    // A single cluster fills the whole window. Scanning it again as the end of text splits it
    // there, which guarantees progress.
    if (r.consumed == 0) {
      r = scan(s, from, After{}, each, plain);
      if (r.stopped) return;
    }
    from += static_cast<int64_t>(r.consumed);
  }
}

int64_t ColumnFrom(const Text& t, int64_t from, int64_t col, int64_t to,
                   int64_t tab, const Checkpoint& checkpoint) {
  Checkpoints cps(checkpoint, from);
  clusters(
      t, from, to,
      [&](int64_t pos, std::string_view s) {
        cps.Offer(pos, col);
        cps.Saw(s);
        col += width(s, col, tab);
        return true;
      },
      [&](int64_t pos, int64_t n) {
        // Printable ASCII is one column per byte, so a run needs no width call and leaves the
        // checkpoint's plain flag alone.
        cps.Offer(pos, col);
        col += n;
        return true;
      });
  return col;
}

ColumnStart ColumnStartFrom(const Text& t, int64_t from, int64_t col,
                            int64_t target, int64_t tab,
                            const Checkpoint& checkpoint) {
  int64_t end = LineEnd(t, from);
  Checkpoints cps(checkpoint, from);
  std::optional<ColumnStart> found;
  clusters(
      t, from, end,
      [&](int64_t pos, std::string_view s) {
        // Tested before the width is added, so a target inside a wide character falls through to
        // the next one. With a tab from column 3 to 8, target 5 answers column 8.
        if (col >= target) {
          found = ColumnStart{pos, col};
          return false;
        }
        cps.Offer(pos, col);
        cps.Saw(s);
        col += width(s, col, tab);
        return true;
      },
      [&](int64_t pos, int64_t n) {
        if (target < col + n) {
          // Within a run columns and bytes advance together: a run at column 8 with target 10
          // answers pos + 2. A target already passed answers the run's start and its own column.
          found = ColumnStart{pos + std::max<int64_t>(target - col, 0), std::max(col, target)};
          return false;
        }
        cps.Offer(pos, col);
        col += n;
        return true;
      });
  if (found) return *found;
  return {end, col};
}

int64_t atColumn(const Text& t, int64_t from, int64_t col, int64_t tab) {
  from = ClampPos(t, from);
  int64_t end = LineEnd(t, from);
  int64_t answer = from;
  int64_t c = 0;
  clusters(
      t, from, end,
      [&](int64_t pos, std::string_view s) {
        // Recorded before the width is added, so the character that carries c past col is the
        // answer. In "abc\tx" with tab 8, column 6 gives the tab at position 3.
        answer = pos;
        c += width(s, c, tab);
        return c <= col;
      },
      [&](int64_t pos, int64_t n) {
        if (col < c + n) {
          answer = pos + std::max<int64_t>(col - c, 0);
          return false;
        }
        // Keeps the run's last byte as the answer in case the line ends before col is reached.
        answer = pos + n - 1;
        c += n;
        return true;
      });
  return answer;
}

}  // namespace sorn::vim
