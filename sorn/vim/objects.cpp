// Text objects: the built-in table and the host's own objects.
#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "sorn/vim/columns.hpp"
#include "sorn/vim/machine.hpp"
#include "sorn/vim/region.hpp"
#include "sorn/vim/tables.hpp"
#include "sorn/vim/words.hpp"

namespace sorn::vim {
namespace {

// A line break is not a blank here, so trimming with this never crosses a line.
bool blank(char c) { return c == ' ' || c == '\t'; }

// The end of the run of class cls starting at pos, within [pos, e).
int64_t runEnd(const Text& t, int64_t pos, int64_t e, bool big) {
  // The class is read before any bound check, so pos must lie below e; word() makes sure of that
  // before both of its calls.
  int cls = wordClass(t, pos, big);
  while (pos < e && wordClass(t, pos, big) == cls) pos = next(t, pos, e);
  return pos;
}

// Finds the run of one class around pos, then extends its end by count steps without leaving the
// line. For an inner object each run is a step, blank or not: 2iw at the start of "foo bar" goes
// to 3, then 4, giving [0, 4). With around, a step is a word and the blanks after it, or, when pos
// is on blanks, the blanks and the run after them.
bool word(const Text& t, int64_t pos, int64_t count, bool big, bool around, region* out) {
  if (emptyLine(t, pos)) return false;
  int64_t s = LineStart(t, pos);
  int64_t e = LineEnd(t, pos);
  // A position on the line break counts as the last character. The line is not empty at this
  // point, so there is one to step back to.
  if (pos >= e) pos = prev(t, s, e);
  int cls = wordClass(t, pos, big);
  int64_t start = pos;
  while (start > s) {
    int64_t p = prev(t, s, start);
    if (wordClass(t, p, big) != cls) break;
    start = p;
  }
  bool first_blank = cls == 0;
  int64_t at = pos;
  for (int64_t i = 0; i < count; ++i) {
    // A count that needs more runs than the line has left fails as a whole instead of selecting
    // what there is.
    if (at >= e) return false;
    at = runEnd(t, at, e, big);
    if (around && at < e && (first_blank || wordClass(t, at, big) == 0)) at = runEnd(t, at, e, big);
  }
  // No blanks were taken at the end, so the ones before the word are taken instead: aw on the last
  // word of "foo  bar" gives [3, 8).
  if (around && !first_blank && (at == start || wordClass(t, prev(t, s, at), big) != 0)) {
    while (start > s) {
      int64_t p = prev(t, s, start);
      if (wordClass(t, p, big) != 0) break;
      start = p;
    }
  }
  *out = region{start, at};
  return true;
}

// Picks the segment that holds pos and extends over the following ones. Sentences and the blanks
// between them are separate segments, so each uses up one of the count.
bool sentence(const Text& t, int64_t pos, int64_t count, bool around, region* out) {
  std::vector<seg> segs = segments(t, pos);
  if (segs.empty()) return false;
  std::size_t i = 0;
  while (i + 1 < segs.size() && segs[i].end <= pos) ++i;
  std::size_t j = i;
  for (int64_t k = 1; k < count; ++k) {
    if (j + 1 >= segs.size()) return false;
    ++j;
  }
  int64_t start = segs[i].start;
  // With a count of 1, a sentence takes the segment after it, or the one before it when it is the
  // last: in "One. Two. Three.", as on "Two." gives [5, 10) and on "Three." gives [9, 16).
  if (around) {
    if (segs[i].blank && j + 1 < segs.size()) {
      ++j;
    } else if (!segs[j].blank && j + 1 < segs.size()) {
      ++j;
    } else if (!segs[i].blank && i > 0) {
      start = segs[i - 1].start;
    }
  }
  int64_t end = segs[j].end;
  *out = region{start, end};
  // A range that ends at a line break and starts within or right after the indent covers whole
  // lines, so it is widened to the line start and marked linewise. In "  One two.\nx" the range
  // [2, 10) becomes [0, 10); the break itself stays outside.
  if (end < t.Len() && at(t, end) == '\n') {
    int64_t ls = LineStart(t, start);
    if (start <= firstNonBlank(t, ls, LineEnd(t, ls))) *out = region{ls, end, true, true};
  }
  return true;
}

// With around, pos plays no part and the result is the whole text. On a line of blanks the inner
// form still succeeds, with an empty range at the line's end.
bool line(const Text& t, int64_t pos, bool around, region* out) {
  if (around) {
    *out = region{0, t.Len(), true};
    return true;
  }
  int64_t s = LineStart(t, pos);
  int64_t e = LineEnd(t, pos);
  int64_t first = firstNonBlank(t, s, e);
  std::string rest = sliceOf(t, first, e);
  std::size_t n = rest.size();
  while (n > 0 && blank(rest[n - 1])) --n;
  *out = region{first, first + static_cast<int64_t>(n)};
  return true;
}

// Works on the cursor's line only, so a string that spans lines is not found. Quotes are paired
// from the start of the line: those at even indexes in qs open, those at odd indexes close.
bool quote(const Text& t, int64_t pos, char q, int64_t count, bool around, region* out) {
  int64_t s = LineStart(t, pos);
  int64_t e = LineEnd(t, pos);
  std::string l = sliceOf(t, s, e);
  std::vector<int64_t> qs;
  for (std::size_t i = 0; i < l.size(); ++i) {
    if (l[i] == '\\') {
      ++i;
      continue;
    }
    if (l[i] == q) qs.push_back(static_cast<int64_t>(i));
  }
  int64_t off = pos - s;
  int64_t q1 = -1;
  int64_t q2 = -1;
  auto on = std::find(qs.begin(), qs.end(), off);
  if (on != qs.end()) {
    std::size_t j = static_cast<std::size_t>(on - qs.begin());
    if (j % 2 == 1) {
      q1 = qs[j - 1];
      q2 = qs[j];
    } else if (j + 1 < qs.size()) {
      q1 = qs[j];
      q2 = qs[j + 1];
    }
  } else {
    // The cursor is not on a quote, so k is the number of quotes before it. Before the first one,
    // the first pair is used; otherwise the quotes on both sides are, even when they belong to
    // different strings: in "ab" x "cd" the text between the strings is found. After the last
    // quote nothing is.
    std::size_t k = static_cast<std::size_t>(std::upper_bound(qs.begin(), qs.end(), off) - qs.begin());
    if (k == 0 && qs.size() >= 2) {
      q1 = qs[0];
      q2 = qs[1];
    } else if (k > 0 && k < qs.size()) {
      q1 = qs[k - 1];
      q2 = qs[k];
    }
  }
  // q1 and q2 are set together, so testing one is enough.
  if (q1 < 0) return false;
  int64_t a = s + q1;
  int64_t b = s + q2;
  if (!around) {
    *out = count < 2 ? region{a + 1, b} : region{a, b + 1};
    return true;
  }
  int64_t end = b + 1;
  while (end < e && blank(l[static_cast<std::size_t>(end - s)])) ++end;
  // Blanks before the opening quote are taken only when none followed the closing one.
  if (end == b + 1) {
    while (a > s && blank(l[static_cast<std::size_t>(a - 1 - s)])) --a;
  }
  *out = region{a, end};
  return true;
}

bool block(const Text& t, int64_t pos, int64_t count, char open, char close, bool around, region* out) {
  // An open bracket under the cursor is itself the first level, so k is the number of levels still
  // to climb outwards. In "((a) b)" with the cursor on a, a count of 2 climbs two levels to offset
  // 0.
  int64_t k = count - (at(t, pos) == static_cast<unsigned char>(open) && pos < t.Len() ? 1 : 0);
  int64_t o = k > 0 ? outer(t, pos, k, open, close) : pos;
  // With too few enclosing brackets, the first open one from the cursor to the end of the line is
  // used, whatever the count: ib at the start of "x = f(a)" selects the a.
  if (o < 0) {
    int64_t e = LineEnd(t, pos);
    std::string rest = sliceOf(t, pos, e);
    std::size_t i = rest.find(open);
    if (i == std::string::npos) return false;
    o = pos + static_cast<int64_t>(i);
  }
  int64_t c = closer(t, o, open, close);
  if (c < 0) return false;
  if (around) {
    *out = region{o, c + 1};
    return true;
  }
  int64_t cs = LineStart(t, c);
  // When the open bracket ends its line and the close bracket is the first non-blank of its own,
  // the lines between are selected linewise. The range skips the break after the open bracket and
  // stops before the last one.
  if (at(t, o + 1) == '\n' && firstNonBlank(t, cs, LineEnd(t, cs)) == c && c - o >= 2) {
    // "{\n}" has no line in between: cs - 1 is 1, below o + 2, which is 2.
    if (cs - 1 < o + 2) return false;
    *out = region{o + 2, cs - 1, true};
    return true;
  }
  *out = region{o + 1, c};
  return true;
}

bool nameByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == ':' || c == '.';
}

// The tag name at s[i], empty when there is none.
std::string tagName(const std::string& s, std::size_t i) {
  // A name has to begin with a letter, so "a < b" and "<!--" are not taken for tags.
  if (i >= s.size() || !((s[i] >= 'a' && s[i] <= 'z') || (s[i] >= 'A' && s[i] <= 'Z'))) return "";
  std::size_t j = i;
  while (j < s.size() && nameByte(s[j])) ++j;
  return s.substr(i, j - i);
}

// The position after the ">" closing the tag that continues at i, or npos.
std::size_t tagEnd(const std::string& s, std::size_t i) {
  // Holds the quote character while inside an attribute value, where ">" does not end the tag.
  char quote = 0;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i + 1;
    }
  }
  return std::string::npos;
}

// Scans the whole text from its start, keeping the open tags on a stack. Pairs are completed
// innermost first, so counting those that contain pos counts outwards: in "<a><a>x</a></a>" with
// pos on x, the pair at 3 is the first and the one at 0 the second.
bool tag(const Text& t, int64_t pos, int64_t count, bool around, region* out) {
  struct open {
    std::string name;
    std::size_t start;
    std::size_t end;
  };
  // The slice starts at 0, so indexes into s are also text offsets.
  std::string s = sliceOf(t, 0, t.Len());
  auto p = static_cast<std::size_t>(pos);
  std::vector<open> stack;
  int64_t seen = 0;
  std::size_t i = 0;
  while ((i = s.find('<', i)) != std::string::npos) {
    std::size_t lt = i;
    bool closing = lt + 1 < s.size() && s[lt + 1] == '/';
    std::size_t name_at = lt + 1 + (closing ? 1 : 0);
    std::string name = tagName(s, name_at);
    std::size_t end = name.empty() ? std::string::npos : tagEnd(s, name_at + name.size());
    if (end == std::string::npos) {
      i = lt + 1;
      continue;
    }
    i = end;
    if (!closing) {
      // end is just past the ">", so end - 2 is the byte before it, a slash in a self-closing tag.
      if (s[end - 2] != '/') stack.push_back({name, lt, end});
      continue;
    }
    auto it = std::find_if(stack.rbegin(), stack.rend(), [&](const open& o) { return o.name == name; });
    if (it == stack.rend()) continue;
    open o = *it;
    // Drops the matched tag and everything opened after it, so an unclosed <br> inside <p> does
    // not block later matches. o is a copy because this destroys the entry.
    stack.erase(std::next(it).base(), stack.end());
    // seen goes up only for pairs that contain p, and a cursor on either tag counts as inside.
    if (o.start <= p && p < end && ++seen == count) {
      *out = around ? region{static_cast<int64_t>(o.start), static_cast<int64_t>(end)}
                    : region{static_cast<int64_t>(o.end), static_cast<int64_t>(lt)};
      return true;
    }
  }
  return false;
}

}  // namespace

// The first key chooses inner or around and the rest names the row. A count of 0, meaning none
// typed, becomes 1. The objects registered below write out only when they return true.
bool textObject(const Text& t, int64_t pos, int64_t count, std::string_view keys, region* out) {
  if (keys.size() < 2 || (keys[0] != 'i' && keys[0] != 'a')) return false;
  const auto& rows = PackageTables().text_objects;
  auto it = rows.find(std::string(keys.substr(1)));
  if (it == rows.end()) return false;
  return it->second.find(t, pos, std::max<int64_t>(count, 1), keys[0] == 'a', out);
}

// Returns the part of one line that lies between two screen columns. A character that starts at or
// before right is taken whole, even a tab that reaches beyond it: from column 1 with right at 3,
// one-column characters at 1, 2 and 3 are passed and the loop stops at 4.
std::pair<int64_t, int64_t> blockPart(const Text& t, int64_t line_start, int64_t left, int64_t right,
                                      int64_t tab) {
  ColumnStart a = ColumnStartFrom(t, line_start, 0, left, tab);
  int64_t e = LineEnd(t, line_start);
  if (right == kToLineEnd || a.pos >= e) return {a.pos, e};
  int64_t p = a.pos;
  int64_t col = a.col;
  while (p < e && col <= right) {
    int64_t n = next(t, p, e);
    col = ColumnFrom(t, p, col, n, tab);
    p = n;
  }
  return {a.pos, p};
}

// keys includes the i or a, so replacing "iw" leaves "aw" built in. An empty fn removes the host's
// object, and object() then falls back to the built-in one.
void Machine::Object(const std::string& keys, ObjectFunc fn) {
  if (!fn) {
    ext_.objects.erase(keys);
    return;
  }
  ext_.objects[keys] = std::make_shared<ObjectFunc>(std::move(fn));
}

bool Machine::object(const Text& t, int64_t pos, int64_t count, const std::string& keys, region* out) {
  auto it = ext_.objects.find(keys);
  if (it == ext_.objects.end()) return textObject(t, pos, count, keys, out);
  const ObjectFunc& fn = *it->second;
  // In visual mode the host starts from what is selected: whole lines for a
  // linewise selection, the lines' full width for a block.
  region r{pos, next(t, pos, LineEnd(t, pos))};
  if (loop_.mode == Mode::kVisual) {
    region sel = selection();
    r = region{sel.start, sel.end};
  }
  bool found = false;
  // Each round hands the host the range from the round before. The first miss ends the loop but
  // keeps what was found so far.
  for (int64_t i = 0; i < std::max<int64_t>(count, 1); ++i) {
    HostRange h = fn(t, r.start, r.end);
    if (!h.ok) break;
    // The end may be one past the text, which lets a host include the last line although no break
    // follows it.
    r = region{std::clamp<int64_t>(h.start, 0, t.Len()), std::clamp<int64_t>(h.end, 0, t.Len() + 1)};
    if (r.end < r.start) r.end = r.start;
    found = true;
  }
  if (!found) return false;
  // A range from a line start up to another line start, or past the text, is whole lines. Its last
  // break is left out and lines is set: [0, 8) over "one two\nthree" becomes [0, 7). An empty
  // range stays characterwise, since taking 1 off would put its end before its start.
  if (loop_.mode != Mode::kVisual && r.start == LineStart(t, r.start)) {
    if (r.end > t.Len() || (r.end > r.start && r.end == LineStart(t, r.end))) {
      r.end -= 1;
      r.lines = true;
    }
  }
  // In visual mode, or when the range starts inside a line, the end can still be one past the
  // text.
  r.end = std::min(r.end, t.Len());
  *out = r;
  return true;
}

void registerTextObjects(Tables& tables) {
  auto& rows = tables.text_objects;
  auto words = [](bool big) {
    return [big](const Text& t, int64_t c, int64_t n, bool around, region* out) {
      return word(t, c, n, big, around, out);
    };
  };
  rows["w"] = {"n words or blank runs", "n words with the blanks after", words(false)};
  rows["W"] = {"n words of non-blanks or blank runs", "n words of non-blanks with the blanks after", words(true)};
  rows["s"] = {"n sentences", "n sentences with the blanks after", sentence};
  rows["p"] = {"n paragraphs", "n paragraphs with the blank lines after",
               [](const Text& t, int64_t c, int64_t n, bool around, region* out) {
                 auto found = paragraph(t, c, n, around);
                 if (!found) return false;
                 *out = region{found->first, found->second, true};
                 return true;
               }};
  rows["l"] = {"the line without its leading and trailing blanks", "every line",
               [](const Text& t, int64_t c, int64_t, bool around, region* out) { return line(t, c, around, out); }};
  // The finder copies open and close because it stays in the table after this call has returned;
  // the same holds for q in the loop below.
  auto brackets = [&rows](std::initializer_list<const char*> keys, char open, char close) {
    std::string both{open, close};
    auto find = [open, close](const Text& t, int64_t c, int64_t n, bool around, region* out) {
      return block(t, c, n, open, close, around, out);
    };
    for (const char* k : keys) rows[k] = {"the text inside " + both, both + " and the text inside", find, true};
  };
  brackets({"(", ")", "b"}, '(', ')');
  brackets({"[", "]"}, '[', ']');
  brackets({"{", "}", "B"}, '{', '}');
  brackets({"<", ">"}, '<', '>');
  rows["t"] = {"the text inside n tag pairs", "n tag pairs and the text inside", tag};
  for (char q : {'"', '\'', '`'}) {
    std::string qq(2, q);
    rows[std::string(1, q)] = {"the text inside " + qq, qq + ", the text inside and the blanks after",
                               [q](const Text& t, int64_t c, int64_t n, bool around, region* out) {
                                 return quote(t, c, q, n, around, out);
                               },
                               true};
  }
}

}  // namespace sorn::vim
