// Word, find, bracket, sentence, paragraph and section scans.
#include "sorn/vim/words.hpp"

#include <algorithm>
#include <cctype>
#include <string>

#include "sorn/unicode/unicode.hpp"
#include "sorn/vim/columns.hpp"
#include "sorn/vim/tables.hpp"

namespace sorn::vim {
namespace {

// Size in bytes of one cached slice.
constexpr int64_t kWindow = 4096;

// Reads single bytes of a Text through a cached window, forwards or
// backwards, so long scans do not slice the host's text byte by byte.
class Bytes {
 public:
  // The length is read once, so the text must not change while a scan holds this reader.
  explicit Bytes(const Text& t) : t_(t), len_(std::max<int64_t>(t.Len(), 0)) {}
  int64_t len() const { return len_; }
  // Positions outside the text read as 0, so callers may look one byte past either end. A miss
  // loads a window centred on pos, which serves scans in both directions: a read at 5000 loads
  // 2952 up to 7048, and a backward scan reloads only at 2951.
  unsigned char operator[](int64_t pos) {
    if (pos < 0 || pos >= len_) return 0;
    if (pos < base_ || pos >= base_ + static_cast<int64_t>(buf_.size())) {
      base_ = std::max<int64_t>(pos - kWindow / 2, 0);
      buf_ = sliceOf(t_, base_, std::min(base_ + kWindow, len_));
      // A slice that comes back shorter than asked must not be indexed past its end.
      if (pos >= base_ + static_cast<int64_t>(buf_.size())) return 0;
    }
    return static_cast<unsigned char>(buf_[static_cast<std::size_t>(pos - base_)]);
  }

 private:
  const Text& t_;
  int64_t len_;
  int64_t base_ = 0;
  std::string buf_;
};

// A carriage return is not a blank, so it counts as punctuation in the word scans.
bool blankByte(unsigned char b) { return b == ' ' || b == '\t' || b == '\n'; }

// Character steps and word classes for the word scans: ASCII runs are read
// from a cached window a byte at a time (two ASCII bytes other than CR LF are
// always two characters); anything else goes through the grapheme steps.
class Walker {
 public:
  // b_ is declared before len_, so it is already built when len_ reads its length; keep that
  // order.
  Walker(const Text& t, bool big) : t_(t), b_(t), big_(big), len_(b_.len()) {}
  int64_t len() const { return len_; }
  unsigned char at(int64_t pos) { return b_[pos]; }

  // Gives the same classes as wordClass() without slicing the text for ASCII: "a_1.b" reads as 2,
  // 2, 2, 1, 2. The two must stay in step, since non-ASCII bytes are passed on to wordClass().
  int cls(int64_t pos) {
    if (pos < 0 || pos >= len_) return 0;
    unsigned char c = b_[pos];
    if (blankByte(c)) return 0;
    if (big_) return 1;
    if (c < 0x80) return std::isalnum(c) || c == '_' ? 2 : 1;
    return wordClass(t_, pos, false);
  }
  int64_t next(int64_t pos) {
    if (pos >= len_) return len_;
    unsigned char a = b_[pos];
    if (a < 0x80) {
      if (pos + 1 >= len_) return len_;
      // The following byte must be ASCII too, because a combining mark after an ASCII letter
      // belongs to the same character.
      unsigned char n = b_[pos + 1];
      if (n < 0x80 && !(a == '\r' && n == '\n')) return pos + 1;
    }
    return sorn::vim::next(t_, pos, len_);
  }
  int64_t prev(int64_t pos) {
    if (pos <= 0) return 0;
    unsigned char b = b_[pos - 1];
    if (b < 0x80) {
      if (pos == 1) return 0;
      unsigned char a = b_[pos - 2];
      if (a < 0x80 && !(a == '\r' && b == '\n')) return pos - 1;
    }
    return sorn::vim::prev(t_, 0, pos);
  }
  // The text's end counts as an empty line when a line break stands right before it.
  bool emptyLine(int64_t pos) {
    if (pos < 0 || pos > len_) return false;
    if (pos < len_ && b_[pos] != '\n') return false;
    return pos == 0 || b_[pos - 1] == '\n';
  }

 private:
  const Text& t_;
  Bytes b_;
  bool big_;
  int64_t len_;
};
bool closingByte(unsigned char b) { return b == ')' || b == ']' || b == '"' || b == '\''; }

// The line holding only spaces and tabs (an empty line too).
bool blankLine(const Text& t, int64_t line) {
  int64_t s = t.LineStart(line);
  int64_t e = LineEnd(t, s);
  return firstNonBlank(t, s, e) >= e;
}

bool emptyLineAt(const Text& t, int64_t line) {
  int64_t s = t.LineStart(line);
  return LineEnd(t, s) == s;
}

int64_t lastLine(const Text& t) { return std::max<int64_t>(t.Lines(), 1) - 1; }

}  // namespace

// Maps each find letter to the same search in the other direction.
void registerFindReversal(Tables& t) { t.find_reversal = {{"f", "F"}, {"F", "f"}, {"t", "T"}, {"T", "t"}}; }

// Takes a slice for every call, so long scans go through Bytes instead.
unsigned char at(const Text& t, int64_t pos) {
  if (pos < 0 || pos >= t.Len()) return 0;
  std::string s = sliceOf(t, pos, pos + 1);
  return s.empty() ? 0 : static_cast<unsigned char>(s[0]);
}

bool isWord(char32_t r) { return r == U'_' || unicode::IsLetter(r) || unicode::IsDigit(r); }

int wordClass(const Text& t, int64_t pos, bool big) {
  if (pos < 0 || pos >= t.Len()) return 0;
  // Four bytes hold the longest UTF-8 sequence, enough to decode the character at pos.
  std::string s = sliceOf(t, pos, pos + 4);
  if (s.empty() || blankByte(static_cast<unsigned char>(s[0]))) return 0;
  if (big) return 1;
  return isWord(unicode::DecodeRune(s).rune) ? 2 : 1;
}

bool emptyLine(const Text& t, int64_t pos) {
  int64_t len = t.Len();
  if (pos < 0 || pos > len) return false;
  if (pos < len && at(t, pos) != '\n') return false;
  return pos == 0 || at(t, pos - 1) == '\n';
}

// Each count leaves the run of the current class, then skips blanks. In "foo bar\n  baz" from 4,
// the run "bar" ends at 7; the scan goes on to 10, or stops at 8, just after the break, when
// stop_at_end is set.
int64_t wordForward(const Text& t, int64_t pos, int64_t count, bool big, bool stop_at_end) {
  Walker w(t, big);
  int64_t d = w.len();
  for (int64_t i = 0; i < count && pos < d; ++i) {
    int c = w.cls(pos);
    if (c != 0) {
      while (pos < d && w.cls(pos) == c) pos = w.next(pos);
    }
    while (pos < d && w.cls(pos) == 0) {
      if (w.at(pos) == '\n') {
        ++pos;
        // An empty line counts as a word of its own, so the blank skip also stops when the next
        // byte is another line break.
        if ((stop_at_end && i == count - 1) || pos >= d || w.at(pos) == '\n') break;
      } else {
        pos = w.next(pos);
      }
    }
  }
  return pos;
}

// Answers the text's length when no further word is found.
int64_t wordEnd(const Text& t, int64_t pos, int64_t count, bool big, bool stay) {
  Walker w(t, big);
  int64_t d = w.len();
  for (int64_t i = 0; i < count && pos < d; ++i) {
    // Stepping off first keeps a repeated call from finding the same word end again. With stay,
    // the first count may finish in the word under pos, but from a blank it still moves on.
    if (!(stay && i == 0 && w.cls(pos) != 0)) pos = w.next(pos);
    while (pos < d && w.cls(pos) == 0) pos = w.next(pos);
    if (pos >= d) break;
    int c = w.cls(pos);
    for (;;) {
      int64_t n = w.next(pos);
      // Looks one character ahead so that pos stays on the run's last character; n == pos ends the
      // loop if a step makes no progress.
      if (n >= d || n == pos || w.cls(n) != c) break;
      pos = n;
    }
  }
  return pos;
}

// Steps back over blanks, then to the start of the run reached. In "foo bar\n  baz" from 10 it
// passes the indent and line break to 6 and goes on to 4. An empty line stops the blank skip and
// has class 0, so it is a target itself.
int64_t wordBack(const Text& t, int64_t pos, int64_t count, bool big) {
  Walker w(t, big);
  pos = std::min(pos, w.len());
  for (int64_t i = 0; i < count && pos > 0; ++i) {
    pos = w.prev(pos);
    while (pos >= 1 && w.cls(pos) == 0 && !w.emptyLine(pos)) pos = w.prev(pos);
    int c = w.cls(pos);
    if (c != 0) {
      while (pos > 0) {
        int64_t p = w.prev(pos);
        if (w.cls(p) != c) break;
        pos = p;
      }
    }
  }
  return pos;
}

int64_t wordEndBack(const Text& t, int64_t pos, int64_t count, bool big) {
  Walker w(t, big);
  pos = std::min(pos, w.len());
  for (int64_t i = 0; i < count && pos > 0; ++i) {
    int c = w.cls(pos);
    pos = w.prev(pos);
    // Only the rest of the current run is left here. After that and the blanks, the first
    // character met going backwards is already a word's last one, so no walk to a run's start
    // follows. In "a.b" from 2 the answer is 1.
    if (c != 0) {
      while (pos > 0 && w.cls(pos) == c) pos = w.prev(pos);
    }
    while (pos >= 1 && w.cls(pos) == 0 && !w.emptyLine(pos)) pos = w.prev(pos);
  }
  return pos;
}

std::optional<int64_t> findChar(const Text& t, int64_t pos, int64_t count, std::string_view keys,
                                bool repeat) {
  if (keys.size() < 2) return std::nullopt;
  char letter = keys[0];
  std::string_view ch = keys.substr(1);
  int64_t s = LineStart(t, pos);
  int64_t e = LineEnd(t, pos);
  std::string line = sliceOf(t, s, e);
  auto w = static_cast<int64_t>(ch.size());
  if (letter == 'f' || letter == 't') {
    // The search starts after the character at pos, so a match under the cursor does not count.
    int64_t from = next(t, pos, e);
    // After "t" the cursor stands just before its target, so a repeat would find the same one and
    // not move. In "axbxc" from 0, "tx" answers 0, and as a repeat it skips the first "x" and
    // answers 2.
    if (letter == 't' && repeat) from = next(t, from, e);
    int64_t last = -1;
    for (int64_t i = 0; i < count; ++i) {
      std::size_t idx = line.find(ch, static_cast<std::size_t>(from - s));
      if (idx == std::string::npos) return std::nullopt;
      last = s + static_cast<int64_t>(idx);
      from = last + w;
    }
    return letter == 'f' ? last : prev(t, s, last);
  }
  if (letter != 'F' && letter != 'T') return std::nullopt;
  int64_t end = pos;
  if (letter == 'T' && repeat) end = prev(t, s, pos);
  int64_t last = -1;
  for (int64_t i = 0; i < count; ++i) {
    // Without this check the subtraction below could go negative and turn into a huge unsigned
    // position.
    if (end - s < w) return std::nullopt;
    // rfind takes the latest start allowed for a match, so the width is subtracted to keep the
    // whole match before end.
    std::size_t idx = line.rfind(ch, static_cast<std::size_t>(end - s - w));
    if (idx == std::string::npos) return std::nullopt;
    last = s + static_cast<int64_t>(idx);
    end = last;
  }
  return letter == 'F' ? last : next(t, last, e);
}

// depth counts closes whose opens are still to come going backwards. In "(a(b)c" from 5, the ")"
// at 4 cancels the "(" at 2, so the "(" at 0 is the first unmatched one. A count below 1 acts as
// 1. open and close must differ, since a byte equal to both is taken as a close.
int64_t outer(const Text& t, int64_t pos, int64_t n, char open, char close) {
  Bytes b(t);
  int64_t depth = 0;
  for (int64_t p = std::min(pos, b.len()) - 1; p >= 0; --p) {
    unsigned char c = b[p];
    if (c == static_cast<unsigned char>(close)) {
      ++depth;
    } else if (c == static_cast<unsigned char>(open)) {
      if (depth > 0) {
        --depth;
      } else if (n <= 1) {
        return p;
      } else {
        --n;
      }
    }
  }
  return -1;
}

int64_t outerClose(const Text& t, int64_t pos, int64_t n, char open, char close) {
  Bytes b(t);
  int64_t depth = 0;
  // The byte at pos itself is skipped, which lets closer() start on an open bracket without
  // counting it.
  for (int64_t p = std::max<int64_t>(pos + 1, 0); p < b.len(); ++p) {
    unsigned char c = b[p];
    if (c == static_cast<unsigned char>(open)) {
      ++depth;
    } else if (c == static_cast<unsigned char>(close)) {
      if (depth > 0) {
        --depth;
      } else if (n <= 1) {
        return p;
      } else {
        --n;
      }
    }
  }
  return -1;
}

int64_t closer(const Text& t, int64_t pos, char open, char close) { return outerClose(t, pos, 1, open, close); }

std::optional<int64_t> match(const Text& t, int64_t pos) {
  static constexpr std::string_view kBrackets = "(){}[]";
  int64_t e = LineEnd(t, pos);
  std::string line = sliceOf(t, pos, e);
  std::size_t i = line.find_first_of(kBrackets);
  if (i == std::string::npos) return std::nullopt;
  int64_t p = pos + static_cast<int64_t>(i);
  std::size_t k = kBrackets.find(line[i]);
  // Opens stand at even indexes and their closes right after them, so clearing or setting the low
  // bit gives the pair: "]" at 5 yields 4 and 5.
  char open = kBrackets[k & ~std::size_t{1}];
  char close = kBrackets[k | 1];
  int64_t r = line[i] == close ? outer(t, p, 1, open, close) : closer(t, p, open, close);
  if (r < 0) return std::nullopt;
  return r;
}

// Closing brackets and quotes after the mark belong to the sentence. In "(Hi!) x" the ")" after
// index 3 is skipped and the space confirms the end, while in "e.g.x" index 1 is followed by a
// letter and does not count.
bool sentenceEnd(std::string_view s, std::size_t i) {
  if (i >= s.size()) return false;
  char c = s[i];
  if (c != '.' && c != '!' && c != '?') return false;
  std::size_t j = i + 1;
  while (j < s.size() && closingByte(static_cast<unsigned char>(s[j]))) ++j;
  return j >= s.size() || s[j] == ' ' || s[j] == '\t' || s[j] == '\n';
}

namespace {

// The last line of the run of lines of line's kind (blank or not) that goes
// on from line in the direction dir (1 down, -1 up).
int64_t runEnd(const Text& t, int64_t line, int64_t dir) {
  // Checking the bound first keeps line + dir inside the text.
  int64_t bound = dir > 0 ? lastLine(t) : 0;
  bool kind = blankLine(t, line);
  while (line != bound && blankLine(t, line + dir) == kind) line += dir;
  return line;
}

}  // namespace

std::optional<std::pair<int64_t, int64_t>> paragraph(const Text& t, int64_t pos, int64_t n, bool around) {
  int64_t last = lastLine(t);
  int64_t line = std::clamp<int64_t>(t.LineOf(std::clamp<int64_t>(pos, 0, t.Len())), 0, last);
  bool blank = blankLine(t, line);
  int64_t first = runEnd(t, line, -1);
  n = std::max<int64_t>(n, 1);
  // Runs that must all be there: n for the inner form; for the around form
  // n paragraphs with the blank lines between them, and after blank lines
  // those lines first.
  int64_t need = around ? 2 * n - (blank ? 0 : 1) : n;
  // Starts one line above the first run, so that the first turn below takes the run holding pos
  // itself.
  int64_t end = first - 1;
  for (int64_t i = 0; i < need; ++i) {
    if (end == last) return std::nullopt;
    end = runEnd(t, end + 1, 1);
  }
  // A paragraph takes the blank lines after it, or, where the text ends, the
  // blank lines before it.
  if (around && !blank) {
    if (end < last) {
      end = runEnd(t, end + 1, 1);
    } else {
      while (first > 0 && blankLine(t, first - 1)) --first;
    }
  }
  // The end offset leaves out the last line's own break, so callers add 1 to reach the next line.
  return std::pair<int64_t, int64_t>{t.LineStart(first), LineEnd(t, t.LineStart(end))};
}

paragraphReach paragraphsFrom(const Text& t, int64_t line, int64_t n, bool around, bool up) {
  int64_t dir = up ? -1 : 1;
  int64_t bound = up ? 0 : lastLine(t);
  line = std::clamp<int64_t>(line, 0, lastLine(t));
  for (int64_t i = 0; i < std::max<int64_t>(n, 1); ++i) {
    // Already at the edge with counts left: the caller gets the line reached and ok = false.
    if (line == bound) return {line, false};
    // Starts on the neighbouring line, so a cursor in the middle of a run takes the rest of it,
    // while one on the run's last line takes the whole next run.
    line = runEnd(t, line + dir, dir);
    // The second run is taken only if lines remain, so a last run without a partner still counts
    // as done.
    if (around && line != bound) line = runEnd(t, line + dir, dir);
  }
  return {line, true};
}

std::vector<seg> segments(const Text& t, int64_t pos) {
  // The inner form with a count of 1 always has a value, so it is read without a check.
  auto [ps, pe] = *paragraph(t, pos, 1, false);
  std::string s = sliceOf(t, ps, pe);
  std::vector<seg> out;
  // The pieces cover the paragraph without gaps. "One. (Two!) three" gives [0,4), blank [4,5),
  // [5,11), blank [11,12) and [12,17). A line break inside a sentence does not split it. Each turn
  // takes at least one byte, so the loop ends.
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t j = i;
    if (blankByte(static_cast<unsigned char>(s[i]))) {
      while (j < s.size() && blankByte(static_cast<unsigned char>(s[j]))) ++j;
      out.push_back({ps + static_cast<int64_t>(i), ps + static_cast<int64_t>(j), true});
    } else {
      while (j < s.size() && !sentenceEnd(s, j)) ++j;
      if (j < s.size()) ++j;
      while (j < s.size() && closingByte(static_cast<unsigned char>(s[j]))) ++j;
      out.push_back({ps + static_cast<int64_t>(i), ps + static_cast<int64_t>(j), false});
    }
    i = j;
  }
  return out;
}

// Sentence steps read each paragraph's segments once, however large the
// count, so a long paragraph is not sliced again for every sentence.
int64_t sentenceForward(const Text& t, int64_t pos, int64_t count) {
  int64_t len = t.Len();
  while (count > 0 && pos < len) {
    std::vector<seg> segs = segments(t, pos);
    for (const seg& g : segs) {
      // pos moves only to starts within this paragraph, so the list stays valid for the rest of
      // the loop.
      if (!g.blank && g.start > pos) {
        pos = g.start;
        if (--count == 0) break;
      }
    }
    if (count == 0) break;
    // With no later sentence in the paragraph, the step goes just past its line break and uses up
    // one count. A run of blank lines is crossed in one step, and the text's end is the limit.
    int64_t next_pos = std::min(paragraph(t, pos, 1, false)->second + 1, len);
    // Ends the loop if the step would not advance, whatever count is left.
    if (next_pos <= pos) break;
    pos = next_pos;
    --count;
  }
  return pos;
}

int64_t sentenceBack(const Text& t, int64_t pos, int64_t count) {
  while (count > 0 && pos > 0) {
    std::vector<seg> segs = segments(t, pos);
    for (auto it = segs.rbegin(); it != segs.rend() && count > 0; ++it) {
      if (!it->blank && it->start < pos) {
        pos = it->start;
        --count;
      }
    }
    if (count == 0) break;
    int64_t ps = paragraph(t, pos, 1, false)->first;
    // ps - 1 is the line break before the paragraph, so the step lands on the start of the line
    // above and uses up one count.
    int64_t back = ps == 0 ? 0 : LineStart(t, ps - 1);
    if (back >= pos) break;
    pos = back;
    --count;
  }
  return pos;
}

// Only lines without any characters separate paragraphs here; a line of spaces does not, unlike in
// paragraph(). Each count first leaves the empty lines under pos, then finds the next empty one.
// When there is none, pos stays at the text's length and the loop ends.
int64_t paragraphForward(const Text& t, int64_t pos, int64_t count) {
  int64_t len = t.Len();
  int64_t last = lastLine(t);
  for (int64_t i = 0; i < count && pos < len; ++i) {
    int64_t line = t.LineOf(pos);
    while (line < last && emptyLineAt(t, line)) ++line;
    pos = len;
    while (line < last) {
      ++line;
      if (emptyLineAt(t, line)) {
        pos = t.LineStart(line);
        break;
      }
    }
  }
  return pos;
}

int64_t paragraphBack(const Text& t, int64_t pos, int64_t count) {
  for (int64_t i = 0; i < count && pos > 0; ++i) {
    int64_t line = t.LineOf(pos);
    while (line > 0 && emptyLineAt(t, line)) --line;
    while (line > 0) {
      --line;
      if (emptyLineAt(t, line)) break;
    }
    pos = t.LineStart(line);
  }
  return pos;
}

}  // namespace sorn::vim
