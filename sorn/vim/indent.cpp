// Typing aids of insert mode: automatic indentation on line breaks and
// closing brackets, <C-t> and <C-d>, wrapping at the text width with comment
// and list leaders, and abbreviations.
#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include <re2/re2.h>

#include "sorn/unicode/unicode.hpp"
#include "sorn/vim/columns.hpp"
#include "sorn/vim/machine.hpp"
#include "sorn/vim/tables.hpp"
#include "sorn/vim/words.hpp"

namespace sorn::vim {
namespace {

// The functions here compute an edit from the text and cursor, pass it to apply under the current
// insert's label, then set the cursor from the lengths they replaced. Breaking a line or opening
// one above records in ins_.auto_indent whether it left an indent, and dropIndent removes such an
// indent if nothing was typed after it. Abbreviations and closing-bracket indents must be settled
// before the key is typed, wrapping after it.
bool blank(char c) { return c == ' ' || c == '\t'; }

// The first match wins, so a longer leader must stand before its own prefix: with // ahead of ///,
// a /// line would repeat only two slashes.
constexpr std::string_view kCommentLeaders[] = {"///", "//!", "//", "#", "--", ";", "%", ">"};

}  // namespace

// The leader at the start of line (its blanks, then a comment leader and its
// blanks, or a list marker) and the leader to repeat on a wrapped line.
std::pair<std::string, std::string> leader(std::string_view line, int64_t tab) {
  std::size_t lead = 0;
  while (lead < line.size() && blank(line[lead])) ++lead;
  std::string_view rest = line.substr(lead);
  for (std::string_view c : kCommentLeaders) {
    if (rest.substr(0, c.size()) != c) continue;
    std::size_t end = lead + c.size();
    while (end < line.size() && blank(line[end])) ++end;
    std::string found(line.substr(0, end));
    return {found, found};
  }
  const RE2& marker = *PackageTables().list_leader;
  re2::StringPiece whole;
  if (marker.Match(re2::StringPiece(rest.data(), rest.size()), 0, rest.size(), RE2::ANCHOR_START, &whole, 1) &&
      !whole.empty()) {
    std::string_view m(whole.data(), whole.size());
    // Wrapped lines get spaces as wide as the marker instead of the marker: "  1. item" has the
    // leader "  1. " and repeats five spaces.
    std::string repeat(line.substr(0, lead));
    repeat.append(static_cast<std::size_t>(textWidth(m, 0, tab)), ' ');
    return {std::string(line.substr(0, lead + m.size())), repeat};
  }
  std::string blanks(line.substr(0, lead));
  return {blanks, blanks};
}

Error Machine::abbreviate() {
  if (loop_.mode != Mode::kInsert || typing_.abbrevs.empty()) return {};
  TextPtr t = text();
  int64_t c = cursor();
  int64_t ls = LineStart(*t, c);
  int64_t p = c;
  while (p > ls) {
    int64_t q = prev(*t, ls, p);
    if (!isWord(unicode::DecodeRune(sliceOf(*t, q, p)).rune)) break;
    p = q;
  }
  if (p == c) return {};
  auto it = typing_.abbrevs.find(sliceOf(*t, p, c));
  if (it == typing_.abbrevs.end()) return {};
  // A word that began before this insert is left alone unless it starts the line: with the insert
  // started at 5, a word from 3 to 7 stays.
  if (p != ls && p < std::min(c, ins_.start)) return {};
  if (Error err = apply({Edit{p, c, it->second}}, ins_.label)) return err;
  setCursor(p + static_cast<int64_t>(it->second.size()));
  return {};
}

Error Machine::wrapTyped() {
  if (loop_.mode != Mode::kInsert || typing_.text_width <= 0) return {};
  TextPtr t = text();
  int64_t c = cursor();
  int64_t ls = LineStart(*t, c);
  int64_t tab = tabWidth();
  if (ColumnFrom(*t, ls, 0, c, tab) <= typing_.text_width) return {};
  std::string line = sliceOf(*t, ls, c);
  auto [found, repeat] = leader(line, tab);
  std::size_t from = found.size();
  std::size_t brk = std::string::npos;
  int64_t col = textWidth(std::string_view(line).substr(0, from), 0, tab);
  // col is where the character at i starts, so a blank exactly at text_width still counts.
  // Scanning starts behind the leader, whose blanks must not become the break.
  for (std::size_t i = from; i < line.size();) {
    if (col > typing_.text_width) break;
    if (blank(line[i])) brk = i;
    std::size_t n = static_cast<std::size_t>(next(*t, ls + static_cast<int64_t>(i), c) - ls) - i;
    col += width(std::string_view(line).substr(i, std::max<std::size_t>(n, 1)), col, tab);
    i += std::max<std::size_t>(n, 1);
  }
  if (brk == std::string::npos) return {};
  // The whole run of blanks is swallowed: at width 10, "hello world" gives a = 5 and b = 6, and
  // "world" starts the new line.
  std::size_t a = brk;
  while (a > from && blank(line[a - 1])) --a;
  std::size_t b = brk + 1;
  while (b < line.size() && blank(line[b])) ++b;
  if (a == from) return {};
  std::string ins = "\n" + repeat;
  if (Error err = apply({Edit{ls + static_cast<int64_t>(a), ls + static_cast<int64_t>(b), ins}}, ins_.label)) return err;
  setCursor(c - static_cast<int64_t>(b - a) + static_cast<int64_t>(ins.size()));
  return {};
}

Error Machine::newline() {
  if (loop_.mode == Mode::kReplace) return overwrite("\n");
  TextPtr t = text();
  int64_t c = cursor();
  int64_t ls = LineStart(*t, c);
  int64_t le = LineEnd(*t, c);
  // Copied before dropIndent, which may erase these very blanks. That edit also makes the text and
  // positions stale, so they are read again below.
  std::string indent = sliceOf(*t, ls, std::min(firstNonBlank(*t, ls, le), c));
  if (Error err = dropIndent()) return err;
  t = text();
  c = cursor();
  ls = LineStart(*t, c);
  le = LineEnd(*t, c);
  std::string before = sliceOf(*t, ls, c);
  while (!before.empty() && blank(before.back())) before.pop_back();
  const auto& pairs = PackageTables().bracket_pairs;
  auto open = before.empty() ? pairs.end() : pairs.find(before.back());
  if (open != pairs.end()) {
    // After an opening bracket the new line goes one step deeper: indent 2 and width 4 give 6. A
    // matching closer that follows moves to a third line at the old indent.
    int64_t w = textWidth(indent, 0, tabWidth()) + indentWidth();
    if (w > kMaxTextBytes) return ErrTooLarge();
    std::string more = indentText(w);
    std::string ins = "\n" + more;
    std::string after = sliceOf(*t, firstNonBlank(*t, c, le), le);
    if (!after.empty() && after[0] == open->second) ins += "\n" + indent;
    if (Error err = apply({Edit{c, c, ins}}, ins_.label)) return err;
    setCursor(c + 1 + static_cast<int64_t>(more.size()));
    ins_.auto_indent = true;
    return {};
  }
  std::string ins = "\n" + indent;
  if (Error err = apply({Edit{c, c, ins}}, ins_.label)) return err;
  setCursor(c + static_cast<int64_t>(ins.size()));
  ins_.auto_indent = !indent.empty();
  return {};
}

// The edit goes in at the cursor, so the caller must have put it on a line start; elsewhere the
// line would be split.
Error Machine::openAbove() {
  TextPtr t = text();
  int64_t c = cursor();
  int64_t ls = LineStart(*t, c);
  int64_t le = LineEnd(*t, c);
  int64_t fnb = firstNonBlank(*t, ls, le);
  std::string indent = sliceOf(*t, ls, fnb);
  unsigned char first = fnb < le ? at(*t, fnb) : 0;
  if (first == ')' || first == ']' || first == '}') {
    int64_t w = textWidth(indent, 0, tabWidth()) + indentWidth();
    if (w > kMaxTextBytes) return ErrTooLarge();
    indent = indentText(w);
  }
  if (Error err = apply({Edit{c, c, indent + "\n"}}, ins_.label)) return err;
  setCursor(c + static_cast<int64_t>(indent.size()));
  ins_.auto_indent = !indent.empty();
  return {};
}

// Works only while nothing but blanks precede the cursor. The indent of the opener's line is
// copied byte for byte, and an indent that already agrees causes no edit.
Error Machine::closeIndent(const Text& t, int64_t c, const Key& key) {
  if (loop_.mode != Mode::kInsert || key.size() != 1) return {};
  char close = key[0];
  char open = 0;
  for (const auto& [o, cl] : PackageTables().bracket_pairs) {
    if (cl == close) open = o;
  }
  if (open == 0) return {};
  int64_t ls = LineStart(t, c);
  if (firstNonBlank(t, ls, c) < c) return {};
  int64_t o = outer(t, ls, 1, open, close);
  if (o < 0) return {};
  int64_t ols = LineStart(t, o);
  std::string want = sliceOf(t, ols, firstNonBlank(t, ols, LineEnd(t, ols)));
  if (want == sliceOf(t, ls, c)) return {};
  if (Error err = apply({Edit{ls, c, want}}, ins_.label)) return err;
  setCursor(ls + static_cast<int64_t>(want.size()));
  ins_.auto_indent = false;
  return {};
}

// Clearing the flag first means an automatic indent is considered once. The blanks go only if they
// fill the line and the cursor is at its end.
Error Machine::dropIndent() {
  if (!ins_.auto_indent) return {};
  ins_.auto_indent = false;
  TextPtr t = text();
  int64_t c = cursor();
  int64_t ls = LineStart(*t, c);
  int64_t le = LineEnd(*t, c);
  if (c != le || le == ls || firstNonBlank(*t, ls, le) != le) return {};
  if (Error err = apply({Edit{ls, le, ""}}, ins_.label)) return err;
  setCursor(ls);
  return {};
}

// Rebuilds the whole indent from its width, without rounding to a stop: at column 3 with width 4,
// more gives 7 and less gives 0.
Error Machine::indentLine(bool more) {
  TextPtr t = text();
  int64_t c = cursor();
  int64_t ls = LineStart(*t, c);
  int64_t fnb = firstNonBlank(*t, ls, LineEnd(*t, c));
  int64_t col = ColumnFrom(*t, ls, 0, fnb, tabWidth());
  int64_t w = more ? col + indentWidth() : std::max<int64_t>(col - indentWidth(), 0);
  if (w > kMaxTextBytes) return ErrTooLarge();
  std::string indent = indentText(w);
  if (Error err = apply({Edit{ls, fnb, indent}}, ins_.label)) return err;
  int64_t len = static_cast<int64_t>(indent.size());
  setCursor(c < fnb ? ls + len : c + len - (fnb - ls));
  return {};
}

// The blanks after the marker are required, so "12) x" is a list line and "-x" is not.
void registerListLeader(Tables& t) {
  t.list_leader = std::make_shared<const re2::RE2>("^([-*+]|[0-9]+[.)])[ \\t]+");
}

}  // namespace sorn::vim
