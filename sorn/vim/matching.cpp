// Matching a compiled pattern against a host's Text: find-all with the
// empty-match rule, window searches that start at the cursor's line and
// double, the literal scans, and the small text helpers searches share.
#include <re2/re2.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "sorn/unicode/unicode.hpp"
#include "sorn/vim/columns.hpp"
#include "sorn/vim/pattern.hpp"

namespace sorn::vim {
namespace {

// Size of the first window in first and last, which doubles until an answer is certain. A nearby
// match is thus found without reading much of a large text.
constexpr int64_t kFirstWindow = 1024;
// Range of match starts that the literal scans handle per read.
constexpr int64_t kChunk = 65536;
// How far near looks beyond its range on a long line before cutting the line.
constexpr int64_t kNear = 65536;

// Length of the UTF-8 sequence at buf[i] (1 for an invalid byte).
int64_t runeLen(std::string_view buf, int64_t i) {
  // The result is at least 1, so loops that advance by it always move on.
  int n = unicode::DecodeRune(buf.substr(static_cast<size_t>(i))).size;
  return n < 1 ? 1 : n;
}

// Fills m with the offsets of RE2's submatches, reusing its memory.
void fillSubmatch(const re2::StringPiece* sub, int nsub, const char* base, Submatch* m) {
  m->assign(static_cast<size_t>(2 * nsub), -1);
  for (int g = 0; g < nsub; ++g) {
    // RE2 gives a group that took no part a null pointer, and it stays -1. A group that matched
    // nothing has a real position and gets an empty range.
    if (sub[g].data() == nullptr) continue;
    (*m)[2 * g] = sub[g].data() - base;
    (*m)[2 * g + 1] = (*m)[2 * g] + static_cast<int64_t>(sub[g].size());
  }
}

// A per-thread buffer for the bytes of search windows. It keeps its capacity
// between searches (up to kKeep bytes), so that searching a large text does
// not allocate and fault in fresh memory on every call.
class scratch {
 public:
  // Takes the thread's buffer out of the pool, so a second scratch alive on the same thread gets a
  // string of its own instead of sharing this one.
  scratch() : buf_(std::move(pool())) { buf_.clear(); }
  ~scratch() {
    // A larger buffer is freed here, so one huge search does not pin its memory for the life of
    // the thread.
    if (buf_.capacity() <= kKeep) pool() = std::move(buf_);
  }
  scratch(const scratch&) = delete;
  scratch& operator=(const scratch&) = delete;
  std::string& get() { return buf_; }

 private:
  static constexpr size_t kKeep = size_t{16} << 20;
  static std::string& pool() {
    thread_local std::string s;
    return s;
  }
  std::string buf_;
};

// Folds ASCII letters and leaves bytes from 0x80 up alone, so multi-byte characters are not
// altered.
unsigned char lowerAscii(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
}

}  // namespace

// ---- text helpers ----

void appendSlice(std::string& buf, const Text& t, int64_t from, int64_t to) {
  int64_t len = std::max<int64_t>(t.Len(), 0);
  // Out-of-range bounds are pulled into the text, and a reversed range becomes empty.
  from = std::clamp<int64_t>(from, 0, len);
  to = std::clamp<int64_t>(to, from, len);
  if (from == to) return;
  if (const auto* a = dynamic_cast<const SliceAppender*>(&t)) {
    a->AppendSlice(buf, from, to);
  } else if (buf.empty() && buf.capacity() < static_cast<size_t>(to - from)) {
    buf = t.Slice(from, to);  // moved in: one copy, not two
  } else {
    buf += t.Slice(from, to);
  }
}

// Returns the range without copying when the text is contiguous; otherwise reads it into buf. The
// view may point into buf, so buf must outlive it and stay unchanged.
std::string_view bytesOf(const Text& t, int64_t from, int64_t to, std::string& buf) {
  if (const auto* c = dynamic_cast<const Contiguous*>(&t)) {
    int64_t len = std::max<int64_t>(t.Len(), 0);
    from = std::clamp<int64_t>(from, 0, len);
    return c->Bytes(from, std::clamp<int64_t>(to, from, len));
  }
  buf.clear();
  appendSlice(buf, t, from, to);
  return buf;
}

// Absence is reported as the buffer's size, not -1, so the smaller of two results is the nearer
// hit. i must not be negative.
int64_t nextByte(std::string_view buf, int64_t i, char b) {
  if (i >= static_cast<int64_t>(buf.size())) return static_cast<int64_t>(buf.size());
  const void* p = std::memchr(buf.data() + i, b, buf.size() - static_cast<size_t>(i));
  if (p == nullptr) return static_cast<int64_t>(buf.size());
  return static_cast<const char*>(p) - buf.data();
}

bool wordByte(const Text& t, int64_t pos) {
  // Positions outside the text count as non-word, so a word at either end of the text still has an
  // edge there.
  if (pos < 0 || pos >= t.Len()) return false;
  std::string s = t.Slice(pos, pos + 1);
  if (s.empty()) return false;
  unsigned char c = static_cast<unsigned char>(s[0]);
  return std::isalnum(c) || c == '_';
}

// Moves k characters, forward or back by its sign, and stops at the text's ends. At most one of
// the two loops does any work.
int64_t step(const Text& t, int64_t pos, int64_t k) {
  int64_t len = std::max<int64_t>(t.Len(), 0);
  pos = std::clamp<int64_t>(pos, 0, len);
  for (; k > 0 && pos < len; --k) pos = next(t, pos, len);
  for (; k < 0 && pos > 0; ++k) pos = prev(t, 0, pos);
  return pos;
}

int64_t lineBy(const Text& t, int64_t pos, int64_t k) {
  int64_t lines = std::max<int64_t>(t.Lines(), 1);
  int64_t line = t.LineOf(std::clamp<int64_t>(pos, 0, std::max<int64_t>(t.Len(), 0)));
  int64_t target = line + std::clamp<int64_t>(k, -lines, lines);
  return t.LineStart(std::clamp<int64_t>(target, 0, lines - 1));
}

namespace {

bool isWordAt(const Text& t, int64_t pos) {
  // Four bytes hold the longest UTF-8 sequence. This test knows Unicode letters, unlike wordByte,
  // which judges one byte.
  std::string s = sliceOf(t, pos, pos + 4);
  if (s.empty()) return false;
  char32_t r = unicode::DecodeRune(s).rune;
  return r == '_' || unicode::IsLetter(r) || unicode::IsDigit(r);
}

}  // namespace

// Finds the word at pos, or the next one on the same line, and widens it both ways. In "foo  bar",
// position 1 gives "foo" starting at 0 and position 3 gives "bar" starting at 5. start_out is
// written only on success.
std::optional<std::string> keywordAt(const Text& t, int64_t pos, int64_t* start_out) {
  int64_t start = LineStart(t, pos);
  int64_t end = LineEnd(t, pos);
  int64_t p = std::clamp<int64_t>(pos, start, end);
  while (p < end && !isWordAt(t, p)) p = next(t, p, end);
  if (p >= end) return std::nullopt;
  int64_t s = p;
  while (s > start) {
    int64_t b = prev(t, start, s);
    if (!isWordAt(t, b)) break;
    s = b;
  }
  int64_t e = p;
  while (e < end && isWordAt(t, e)) e = next(t, e, end);
  if (start_out != nullptr) *start_out = s;
  return sliceOf(t, s, e);
}

std::string wholeWord(const std::string& word) {
  auto ascii = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  if (word.empty()) return word;
  // A word edge is demanded just where the outer byte is an ASCII word byte: "foo" gets both
  // marks, while "café" gets only the leading one, as its last byte is not ASCII.
  return (ascii(word.front()) ? "\\<" : "") + word + (ascii(word.back()) ? "\\>" : "");
}

std::vector<std::string> splitDelim(std::string_view text, char delim) {
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\' && i + 1 < text.size()) {
      // An escaped delimiter loses its backslash; other pairs stay as they are. With "/" as
      // delimiter, a\/b/c\d gives "a/b" and "c\d". Both bytes of a pair are consumed, so the slash
      // after an escaped backslash still splits.
      if (text[i + 1] != delim) parts.back() += c;
      parts.back() += text[++i];
    } else if (c == delim) {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  return parts;
}

// ---- matching ----

int pattern::reportGroups() const {
  // How many submatches must be requested so that reported can see every group in spans: for
  // groups 1 and 3 that is 4, counting the whole match as group 0.
  if (spans.empty()) return 1;
  return *std::max_element(spans.begin(), spans.end()) + 1;
}

// The range shown to the user: the first group in spans that took part, or else the whole match.
// The size check allows for an m filled with fewer groups.
Range pattern::reported(const Submatch& m) const {
  for (int g : spans) {
    size_t i = static_cast<size_t>(2 * g);
    if (i + 1 < m.size() && m[i] >= 0) return {m[i], m[i + 1]};
  }
  return {m[0], m[1]};
}

bool pattern::leftmost(std::string_view s, int64_t a, int nsub, Submatch* m) const {
  if (a > static_cast<int64_t>(s.size())) return false;
  std::vector<re2::StringPiece> sub(static_cast<size_t>(nsub));
  // RE2 sees the text before a as context, so "^" after a "\n" and word
  // boundaries after a letter hold as they would in the whole text.
  if (!re->Match(re2::StringPiece(s.data(), s.size()), static_cast<size_t>(a), s.size(), RE2::UNANCHORED, sub.data(), nsub)) {
    return false;
  }
  fillSubmatch(sub.data(), nsub, s.data(), m);
  return true;
}

// Calls fn for successive matches in [from, to) until it returns false. Offsets are relative to
// from, not to the text, so callers add their window's start.
void pattern::each(const Text& t, int64_t from, int64_t to, int nsub,
                   const std::function<bool(const Submatch&)>& fn) const {
  nsub = std::clamp(nsub, 1, captures() + 1);
  int64_t len = std::max<int64_t>(t.Len(), 0);
  from = std::clamp<int64_t>(from, 0, len);
  to = std::clamp<int64_t>(to, from, len);
  if (sp) {
    // Folded matching runs on a respelled copy of the range, so offsets are translated back to the
    // text's before fn sees them. Groups that took no part keep their -1.
    spelling s = sp->spell(t, from, to);
    for (Submatch& m : spelled(s, nsub)) {
      for (size_t g = 0; g + 1 < m.size(); g += 2) {
        if (m[g] < 0) continue;
        Range r = s.out(m[g], m[g + 1]);
        m[g] = r.start;
        m[g + 1] = r.end;
      }
      if (!fn(m)) return;
    }
    return;
  }
  // Has to live until eachIn returns, because the view may point into it.
  scratch held;
  eachIn(bytesOf(t, from, to, held.get()), nsub, fn);
}

void pattern::eachIn(std::string_view buf, int nsub,
                     const std::function<bool(const Submatch&)>& fn) const {
  if (!lit.empty()) {
    eachLit(buf, nsub, fn);
    return;
  }
  std::string_view view = buf;
  std::vector<re2::StringPiece> sub(static_cast<size_t>(nsub));
  int64_t n = static_cast<int64_t>(buf.size());
  int64_t pos = 0;
  // No match can end at -1, so an empty match at offset 0 is reported.
  int64_t prev_end = -1;
  Submatch m;
  while (pos <= n) {
    if (!re->Match(re2::StringPiece(buf.data(), buf.size()), static_cast<size_t>(pos), buf.size(), RE2::UNANCHORED, sub.data(), nsub)) {
      return;
    }
    fillSubmatch(sub.data(), nsub, buf.data(), &m);
    int64_t a = m[0];
    int64_t b = m[1];
    // An empty match right where the previous one ended is dropped. a* on "baac" gives 0-0, then
    // 1-3; the empty match at 3 is skipped, and 4-4 at the end is reported.
    if (b > a || a != prev_end) {
      if (!fn(m)) return;
      prev_end = b;
    }
    // After an empty match the search moves on by a whole character, so it neither repeats nor
    // starts inside a sequence. At the end of the buffer n + 1 ends the loop.
    pos = b > a ? b : (b >= n ? n + 1 : b + runeLen(view, b));
  }
}

void pattern::eachLine(const Text& t, int64_t from, int64_t to, const std::function<void(int64_t)>& fn) const {
  int64_t len = std::max<int64_t>(t.Len(), 0);
  from = std::clamp<int64_t>(from, 0, len);
  to = std::clamp<int64_t>(to, from, len);
  if (sp) {
    // Folded matching spells the range once per pass: only a match over a
    // line break starts a new pass, from the line after its first.
    for (int64_t pos = from; pos <= to;) {
      int64_t again = -1;
      int64_t done = -1;  // last line end reported
      each(t, pos, to, 1, [&](const Submatch& m) {
        int64_t at = pos + m[0];
        // Another match on a line that has been reported already.
        if (at <= done) return true;
        fn(at - from);
        done = LineEnd(t, at);
        // This match runs into later lines and would hide matches beginning there, so the pass is
        // stopped and restarted on the next line.
        if (pos + m[1] > done && done < to) {
          again = done + 1;
          return false;
        }
        return true;
      });
      if (again < 0) break;
      pos = again;
    }
    return;
  }
  scratch held;
  std::string_view buf = bytesOf(t, from, to, held.get());
  auto n = static_cast<int64_t>(buf.size());
  Submatch m;
  // Each search starts at a line start and runs to the next match; the next
  // one starts on the line after that match's first, not after its end.
  for (int64_t pos = 0; pos <= n && leftmost(buf, pos, 1, &m);) {
    fn(m[0]);
    auto nl = buf.find('\n', static_cast<size_t>(m[0]));
    if (nl == std::string::npos) break;
    pos = static_cast<int64_t>(nl) + 1;
  }
}

// Collects matches with their capture groups; the offsets stay relative to from.
std::vector<Submatch> pattern::all(const Text& t, int64_t from, int64_t to) const {
  std::vector<Submatch> out;
  each(t, from, to, captures() + 1, [&](const Submatch& m) {
    out.push_back(m);
    return true;
  });
  return out;
}

// Finds the first reported start in [from, to). The limit of len + 1 admits an empty match at the
// very end of the text.
std::optional<int64_t> pattern::first(const Text& t, int64_t from, int64_t to) const {
  int64_t len = std::max<int64_t>(t.Len(), 0);
  int64_t limit = std::min(len + 1, to);
  from = std::max<int64_t>(from, 0);
  if (from >= limit) return std::nullopt;
  if (!lit.empty()) return firstLit(t, from, limit);
  // Matching begins at the line's start, not at from, so the result agrees with a left-to-right
  // scan of the line. Matches reported before from are skipped in visit.
  int64_t ws = LineStart(t, std::min(from, len));
  int nsub = std::clamp(reportGroups(), 1, captures() + 1);
  // The window only grows at its end: without folding its bytes are read
  // once, each pass appending what the doubled window adds.
  scratch held;
  std::string& buf = held.get();
  int64_t have = ws;
  for (int64_t size = kFirstWindow;; size *= 2) {
    // Ending on a line end keeps a match that lies within one line from being cut by the window.
    int64_t we = LineEnd(t, std::min(len, ws + size));
    bool deferred = false;
    bool stop = false;
    std::optional<int64_t> answer;
    auto visit = [&](const Submatch& m) {
      int64_t rs = ws + reported(m).start;
      if (rs < from) return true;
      // Starts come in ascending order, so the first one past the limit settles that there is no
      // answer.
      if (rs >= limit) {
        stop = true;
      } else if (ws + m[1] == we && we != len) {
        deferred = true;  // may grow in a larger window
      } else {
        answer = rs;
      }
      return false;
    };
    if (sp) {
      each(t, ws, we, nsub, visit);
    } else {
      // eachIn matches the whole buffer again from ws, so offsets keep the same base while the
      // window grows.
      appendSlice(buf, t, have, we);
      have = we;
      eachIn(buf, nsub, visit);
    }
    if (answer || stop || we >= len) return answer;
    // The window covers the limit, so a larger one is worth reading only for a match that touched
    // the window's end.
    if (we >= limit && !deferred) return std::nullopt;
  }
}

// Finds the last reported start in [from, to) by matching windows that grow backwards from the
// line holding the limit. Matches run left to right, so a window is walked to its end and the
// latest start below the limit is kept.
std::optional<int64_t> pattern::last(const Text& t, int64_t from, int64_t to) const {
  int64_t len = std::max<int64_t>(t.Len(), 0);
  int64_t limit = std::min(len + 1, to);
  from = std::max<int64_t>(from, 0);
  if (!lit.empty()) return lastLit(t, from, limit);
  if (limit <= 0) return std::nullopt;
  int64_t we = LineEnd(t, std::min(len, limit));
  int nsub = reportGroups();
  for (int64_t size = kFirstWindow;; size *= 2) {
    int64_t ws = LineStart(t, std::max<int64_t>(0, we - size));
    std::optional<int64_t> candidate;
    each(t, ws, we, nsub, [&](const Submatch& m) {
      int64_t rs = ws + reported(m).start;
      if (rs < limit) candidate = rs;
      return true;
    });
    if (candidate) {
      // A larger window would add earlier text, so a candidate below from ends the search.
      if (*candidate >= from) return candidate;
      return std::nullopt;
    }
    if (ws <= from) return std::nullopt;
  }
}

// Returns matches around [from, to] as ranges in the text. It covers whole lines, so the result
// can hold matches outside the range and callers must filter, as endAt does.
std::vector<Range> pattern::near(const Text& t, int64_t from, int64_t to) const {
  int64_t len = std::max<int64_t>(t.Len(), 0);
  from = std::clamp<int64_t>(from, 0, len);
  to = std::clamp<int64_t>(to, from, len);
  // On one line of 200000 bytes with from and to at 100000, the window is 34464 to 165536 and both
  // ends are cut.
  int64_t ws = std::max(LineStart(t, from), from - kNear);
  int64_t we = std::min(LineEnd(t, to), to + kNear);
  bool cut_start = ws != LineStart(t, ws);
  bool cut_end = we != LineEnd(t, we);
  std::vector<Range> out;
  each(t, ws, we, reportGroups(), [&](const Submatch& m) {
    // A match touching a cut edge may be a fragment of a longer one, so it is left out.
    if (cut_start && m[0] == 0) return true;
    if (cut_end && ws + m[1] == we) return true;
    Range r = reported(m);
    out.push_back({ws + r.start, ws + r.end});
    return true;
  });
  return out;
}

// End of the match whose reported start is exactly pos. Without one, a single character is taken,
// so the caller still has something to show or act on.
int64_t pattern::endAt(const Text& t, int64_t pos) const {
  for (const Range& r : near(t, pos, pos)) {
    if (r.start == pos) return r.end;
  }
  return next(t, pos, LineEnd(t, pos));
}

std::optional<int64_t> pattern::after(const Text& t, int64_t a,
                                      const std::function<int64_t(int64_t)>& place,
                                      bool forward, bool wrap) const {
  int64_t len = std::max<int64_t>(t.Len(), 0);
  if (forward) {
    // A match that starts before a can have its place after a, so the scan begins at the line's
    // start and tests the place, not the start.
    int64_t p = LineStart(t, std::clamp<int64_t>(a, 0, len));
    while (true) {
      std::optional<int64_t> m = first(t, p, len + 1);
      if (!m) {
        // When p is 0 the whole text has just been searched, and wrapping would only repeat it.
        if (!wrap || p == 0) return std::nullopt;
        wrap = false;
        p = 0;
        // With a at -1 any place in the text qualifies; clearing wrap limits this to one round.
        a = -1;
        continue;
      }
      if (place(*m) > a) return m;
      p = *m + 1;
    }
  }
  // A match at or after a never has its place before a (a place is at or
  // after its match's start), so the scan starts below a.
  int64_t limit = std::clamp<int64_t>(a, 0, len + 1);
  while (true) {
    std::optional<int64_t> m = last(t, 0, limit);
    if (!m) {
      if (!wrap) return std::nullopt;
      wrap = false;
      limit = len + 1;
      a = len + 1;
      continue;
    }
    if (place(*m) < a) return m;
    // The limit drops strictly below the rejected match, so the loop ends.
    limit = *m;
  }
}

// Continues a search that began at from, with at itself included. Going forward, at <= from means
// the search has already come round, so just at to from remains: with from 10, at 4 searches 4 to
// 10, while at 12 searches 12 to the end and then, if wrapping, 0 to 10. Backward is the mirror
// image.
std::optional<int64_t> pattern::on(const Text& t, int64_t from, int64_t at, bool forward,
                                   bool wrap) const {
  int64_t len = std::max<int64_t>(t.Len(), 0);
  if (forward) {
    if (at <= from) return first(t, at, from + 1);
    std::optional<int64_t> hit = first(t, at, len + 1);
    if (!hit && wrap) hit = first(t, 0, from + 1);
    return hit;
  }
  if (at >= from) return last(t, from, at + 1);
  std::optional<int64_t> hit = last(t, 0, at + 1);
  if (!hit && wrap) hit = last(t, from, len + 1);
  return hit;
}

// The match at from is tried last, after wrapping, so a text with a single match finds it again.
std::optional<int64_t> pattern::wrapped(const Text& t, int64_t from, bool forward,
                                        bool wrap) const {
  int64_t len = std::max<int64_t>(t.Len(), 0);
  std::optional<int64_t> hit;
  if (forward) {
    hit = first(t, from + 1, len + 1);
    if (!hit && wrap) hit = first(t, 0, from + 1);
  } else {
    hit = last(t, 0, from);
    if (!hit && wrap) hit = last(t, from, len + 1);
  }
  return hit;
}

// ---- literal scans ----

std::vector<int32_t> borders(std::string_view s) {
  // b[i] is the length of the longest proper prefix of s[0..i] that is also its suffix. For
  // "aabaa" the table is 0, 1, 0, 1, 2. After a mismatch scanLong uses it to resume without going
  // back in the text.
  std::vector<int32_t> b(s.size(), 0);
  int32_t k = 0;
  for (std::size_t i = 1; i < s.size(); ++i) {
    while (k > 0 && s[i] != s[static_cast<std::size_t>(k)]) k = b[static_cast<std::size_t>(k - 1)];
    if (s[i] == s[static_cast<std::size_t>(k)]) ++k;
    b[i] = k;
  }
  return b;
}

// Scans with the border table, in linear time even for repetitive literals. found receives an
// occurrence's start, and a negative answer stops the scan. Forward, an answer beyond o + 1 skips
// to that offset; backward, the answer's size is ignored and overlapping occurrences follow.
void pattern::scanLong(std::string_view buf, bool back, const std::function<int64_t(int64_t)>& found) const {
  const int64_t n = static_cast<int64_t>(lit.size());
  const int64_t size = static_cast<int64_t>(buf.size());
  const std::vector<int32_t>& b = back ? border_back : border;
  // The literal's k-th byte in reading order. Backward it is read from its end, which is why
  // border_back is needed.
  auto at = [&](int64_t k) { return lit[static_cast<std::size_t>(back ? n - 1 - k : k)]; };
  int64_t matched = 0;
  for (int64_t step = 0; step < size; ++step) {
    const int64_t j = back ? size - 1 - step : step;
    unsigned char raw = static_cast<unsigned char>(buf[static_cast<std::size_t>(j)]);
    // Only the buffer's byte is folded, so lit must already be in lower case when fold is set.
    const char c = static_cast<char>(fold ? lowerAscii(raw) : raw);
    while (matched > 0 && at(matched) != c) matched = b[static_cast<std::size_t>(matched - 1)];
    if (at(matched) == c) ++matched;
    if (matched < n) continue;
    const int64_t o = back ? j : j - n + 1;
    const int64_t next = found(o);
    if (next < 0) return;
    if (!back && next > o + 1) {
      // One less than the target, because the loop adds one. The partial match is dropped, since
      // bytes may have been skipped.
      step = next - 1;
      matched = 0;
    } else {
      // Keeps the part of this occurrence that can begin the next, so overlapping ones are found.
      matched = b[static_cast<std::size_t>(n - 1)];
    }
  }
}

pattern::litScan::litScan(const pattern& p, std::string_view buf)
    : p_(p), buf_(buf), lower_(p.lit[static_cast<size_t>(p.rare)]) {
  const bool both = p.fold && lower_ >= 'a' && lower_ <= 'z';
  upper_ = both ? static_cast<char>(lower_ - 32) : lower_;
  // The buffer's size means "no more hits", so the upper-case search is not made when there is no
  // second case to look for.
  next_upper_ = both ? -2 : static_cast<int64_t>(buf.size());
}

// Searches for the literal's byte at index rare and compares the whole literal around each hit; -1
// means none. The next hit of either case is remembered between calls, so a case that is absent is
// not searched for repeatedly. Successive calls must therefore not pass a smaller i.
int64_t pattern::litScan::next(int64_t i) {
  const int64_t n = static_cast<int64_t>(p_.lit.size());
  const int64_t size = static_cast<int64_t>(buf_.size());
  const int64_t rare = p_.rare;
  // The sought byte lies rare bytes into the literal: with rare 2, a hit at 7 means a start at 5.
  int64_t j = std::max<int64_t>(i, 0) + rare;
  while (j + (n - rare) <= size) {
    if (next_lower_ < j) next_lower_ = nextByte(buf_, j, lower_);
    if (next_upper_ < j) next_upper_ = nextByte(buf_, j, upper_);
    int64_t at = std::min(next_lower_, next_upper_);
    if (at >= size) return -1;
    int64_t start = at - rare;
    // The literal would run past the buffer, as it would for any later hit.
    if (start + n > size) return -1;
    const char* s = buf_.data() + start;
    bool equal;
    if (!p_.fold) {
      equal = std::memcmp(s, p_.lit.data(), static_cast<size_t>(n)) == 0;
    } else {
      equal = true;
      for (int64_t k = 0; k < n && equal; ++k) {
        equal = lowerAscii(static_cast<unsigned char>(s[k])) ==
                static_cast<unsigned char>(p_.lit[static_cast<size_t>(k)]);
      }
    }
    if (equal) return start;
    j = at + 1;
  }
  return -1;
}

int64_t pattern::index(std::string_view buf, int64_t i) const { return litScan(*this, buf).next(i); }

// The backward counterpart of litScan: gives the last occurrence that fits in buf, or -1,
// including when the literal is longer than buf.
int64_t pattern::lastIndex(std::string_view buf) const {
  const int64_t n = static_cast<int64_t>(lit.size());
  const int64_t size = static_cast<int64_t>(buf.size());
  const char lower = lit[static_cast<size_t>(rare)];
  const bool both = fold && lower >= 'a' && lower <= 'z';
  const char upper = both ? static_cast<char>(lower - 32) : lower;
  auto prevByte = [&](int64_t end, char b) -> int64_t {  // last b in [0, end)
    if (end <= 0) return -1;
    const void* p = memrchr(buf.data(), b, static_cast<size_t>(end));
    return p == nullptr ? -1 : static_cast<const char*>(p) - buf.data();
  };
  // Candidates for the rare byte lie in [rare, size - n + rare].
  int64_t end = size - n + rare + 1;
  // A value at or above end forces a lookup, while -1 marks the upper case as absent.
  int64_t last_lower = size + 1;
  int64_t last_upper = both ? size + 1 : -1;
  while (end > rare) {
    if (last_lower >= end) last_lower = prevByte(end, lower);
    if (last_upper >= end) last_upper = prevByte(end, upper);
    int64_t p = std::max(last_lower, last_upper);
    if (p < rare) return -1;
    int64_t start = p - rare;
    const char* s = buf.data() + start;
    bool equal;
    if (!fold) {
      equal = std::memcmp(s, lit.data(), static_cast<size_t>(n)) == 0;
    } else {
      equal = true;
      for (int64_t k = 0; k < n && equal; ++k) {
        equal = lowerAscii(static_cast<unsigned char>(s[k])) ==
                static_cast<unsigned char>(lit[static_cast<size_t>(k)]);
      }
    }
    if (equal) return start;
    end = p;
  }
  return -1;
}

bool pattern::edges(const Text& t, int64_t p) const {
  if (!words) return true;
  int64_t n = static_cast<int64_t>(lit.size());
  // An edge needs a word byte on one side only. "foo" inside "foobar" fails, as both "o" and "b"
  // are word bytes.
  return wordByte(t, p - 1) != wordByte(t, p) && wordByte(t, p + n - 1) != wordByte(t, p + n);
}

// Visits non-overlapping occurrences from q on, with positions in the text, until visit returns
// false. Word edges are checked against the text, so a chunk border does not count as one.
void pattern::walkLit(const Text& t, int64_t q, const std::function<bool(int64_t)>& visit) const {
  const int64_t n = static_cast<int64_t>(lit.size());
  const int64_t len = std::max<int64_t>(t.Len(), 0);
  scratch held;
  std::string& buf = held.get();
  while (q + n <= len) {
    buf.clear();
    // Reads n - 1 bytes beyond the chunk, so an occurrence starting on its last byte is complete.
    // Starts from kChunk on are left to the next round and so are not visited twice.
    appendSlice(buf, t, q, std::min(len, q + kChunk - 1 + n));
    int64_t i = 0;
    if (!border.empty()) {
      bool done = false;
      scanLong(buf, false, [&](int64_t o) -> int64_t {
        if (o >= kChunk) return -1;  // the next chunk's
        if (!edges(t, q + o)) return o + 1;
        if (!visit(q + o)) {
          done = true;
          return -1;
        }
        i = o + n;  // matches do not overlap
        return i;
      });
      if (done) return;
      q += std::max(kChunk, i);
      continue;
    }
    litScan scan(*this, buf);
    while (true) {
      int64_t o = scan.next(i);
      if (o < 0 || o >= kChunk) break;  // the next chunk's
      int64_t p = q + o;
      if (!edges(t, p)) {
        i = o + 1;
        continue;
      }
      if (!visit(p)) return;
      i = o + n;  // matches do not overlap
    }
    // If the last match ran over the chunk's end, the next chunk starts after it. With n 10, a
    // match at 65530 moves q by 65540 instead of 65536.
    q += std::max(kChunk, i);
  }
}

// A plain literal's matches are its occurrences, left to right and without
// overlap: byte scans find them without the expression engine, which a
// substitute over a large text would otherwise enter once per match. Word
// edges outside buf count as non-word bytes, as they do for the expression.
void pattern::eachLit(std::string_view buf, int nsub, const std::function<bool(const Submatch&)>& fn) const {
  const int64_t n = static_cast<int64_t>(lit.size());
  const int64_t size = static_cast<int64_t>(buf.size());
  auto word = [&](int64_t p) {
    if (p < 0 || p >= size) return false;
    auto c = static_cast<unsigned char>(buf[static_cast<size_t>(p)]);
    return std::isalnum(c) || c == '_';
  };
  auto at_edges = [&](int64_t p) { return !words || (word(p - 1) != word(p) && word(p + n - 1) != word(p + n)); };
  // Only the whole match is filled in; further groups that were asked for stay -1.
  Submatch m(static_cast<size_t>(2 * std::max(nsub, 1)), -1);
  auto visit = [&](int64_t o) {
    m[0] = o;
    m[1] = o + n;
    return fn(m);
  };
  if (!border.empty()) {
    scanLong(buf, false, [&](int64_t o) -> int64_t {
      if (!at_edges(o)) return o + 1;
      return visit(o) ? o + n : -1;
    });
    return;
  }
  litScan scan(*this, buf);
  for (int64_t i = 0;;) {
    int64_t o = scan.next(i);
    if (o < 0) return;
    if (!at_edges(o)) {
      // A rejected occurrence uses up no text, so one overlapping it may still match.
      i = o + 1;
      continue;
    }
    if (!visit(o)) return;
    i = o + n;
  }
}

// Occurrences are taken left to right from the line's start without overlap,
// as the expression's matches are, so that "aa" and 'a\{2}' find the same.
std::optional<int64_t> pattern::firstLit(const Text& t, int64_t from, int64_t limit) const {
  std::optional<int64_t> answer;
  walkLit(t, LineStart(t, from), [&](int64_t p) {
    if (p >= limit) return false;
    // Occurrences before from are passed over but still use up their bytes: for "aa" in "aaaa"
    // with from 1, the answer is 2, not 1.
    if (p < from) return true;
    answer = p;
    return false;
  });
  return answer;
}

// Works in two steps: a backward scan finds the nearest occurrence cheaply, then a forward walk
// over its line settles which one counts when occurrences overlap.
std::optional<int64_t> pattern::lastLit(const Text& t, int64_t from, int64_t limit) const {
  const int64_t n = static_cast<int64_t>(lit.size());
  const int64_t len = std::max<int64_t>(t.Len(), 0);
  // The rightmost occurrence before the limit, scanning back in chunks ...
  std::optional<int64_t> raw;
  {
    scratch held;
    std::string& buf = held.get();
    for (int64_t ce = std::min(limit, len + 1); ce > from && !raw;) {
      int64_t cs = std::max(from, ce - kChunk);
      buf.clear();
      // ce bounds the starts, so n - 1 more bytes are read to complete an occurrence starting just
      // below it.
      appendSlice(buf, t, cs, std::min(len, ce + n - 1));
      if (!border.empty()) {
        scanLong(buf, true, [&](int64_t o) -> int64_t {
          // Any non-negative answer lets the backward scan go on to the next occurrence to the
          // left.
          if (cs + o >= limit || !edges(t, cs + o)) return o;
          raw = cs + o;
          return -1;
        });
        ce = cs;
        continue;
      }
      std::string_view view = buf;
      while (true) {
        int64_t o = lastIndex(view);
        if (o < 0) break;
        int64_t p = cs + o;
        if (p < limit && edges(t, p)) {
          raw = p;
          break;
        }
        // Cuts off the rejected occurrence's last byte, so earlier ones that overlap it can still
        // be found.
        view = view.substr(0, static_cast<size_t>(o + n - 1));
      }
      ce = cs;
    }
  }
  if (!raw) return std::nullopt;
  // ... then the last of the line's non-overlapping occurrences before it.
  std::optional<int64_t> answer;
  // For "aa" in "aaa" the scan stops at 1, but counting from the line's start only the occurrence
  // at 0 stands, so 0 is the answer.
  walkLit(t, LineStart(t, *raw), [&](int64_t p) {
    if (p >= limit) return false;
    answer = p;
    return true;
  });
  // The settled occurrence can lie left of the raw one, and so before from.
  if (!answer || *answer < from) return std::nullopt;
  return answer;
}

}  // namespace sorn::vim
