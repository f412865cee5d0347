// Ex commands and line moves: the handlers of the ex table, and moving,
// copying and adding whole lines for the keys that share them.
#include <algorithm>
#include <charconv>

#include <re2/re2.h>

#include "sorn/unicode/unicode.hpp"
#include "sorn/vim/columns.hpp"
#include "sorn/vim/exline.hpp"
#include "sorn/vim/keys.hpp"
#include "sorn/vim/machine.hpp"
#include "sorn/vim/motions.hpp"
#include "sorn/vim/pattern.hpp"
#include "sorn/vim/region.hpp"
#include "sorn/vim/tables.hpp"

namespace sorn::vim {

// Matches an optional minus sign and a run of digits, which sortNumber looks for anywhere in a
// line. A plus sign is not part of the match.
void registerSignedNumber(Tables& t) { t.signed_number = std::make_shared<const re2::RE2>("-?[0-9]+"); }

namespace {

// Marks of the private-use plane the ex commands keep lines with.
constexpr Mark kNormalMark = 983040;
// Depth 0 uses kNormalMark, so the first value taken from here is 0xF7F01, at depth 1. An outer
// run still needs its mark while an inner one sets its own.
constexpr Mark kNestedNormalMark = 0xF7F00;  // + depth, for :normal inside :normal
constexpr Mark kGlobalMark = 983042;

// Strips spaces and tabs only, so a newline at either end stays. A blank string gives an empty
// one, as the loops stop where a meets b.
std::string trim(std::string_view s) {
  size_t a = 0;
  size_t b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
  return std::string(s.substr(a, b - a));
}

int64_t lineEndOf(const Text& t, int64_t ls) { return LineEnd(t, ls); }

// The number a :sort n reads from a line.
std::optional<int64_t> sortNumber(const std::string& line) {
  re2::StringPiece m;
  const re2::RE2& re = *PackageTables().signed_number;
  // The search is unanchored and takes the first number: "item-12 of 30" gives -12, the hyphen
  // counting as a sign.
  if (!re.Match(line, 0, line.size(), re2::RE2::UNANCHORED, &m, 1)) return std::nullopt;
  int64_t v = 0;
  auto [p, ec] = std::from_chars(m.data(), m.data() + m.size(), v);
  // Digits too large for int64_t count as no number, so such a line sorts with those that have
  // none.
  if (ec != std::errc() || p != m.data() + m.size()) return std::nullopt;
  return v;
}


}  // namespace

// Repeats of the command's character in the argument deepen the shift: for ":>>>", name ">" and
// argument ">>" make n 3. counted runs first, so a trailing count has already become part of the
// range.
Error Machine::exShift(const exCall& c) {
  exCall r = counted(c);
  int64_t n = 1 + static_cast<int64_t>(std::count(r.arg.begin(), r.arg.end(), c.name[0]));
  region reg;
  reg.start = r.first;
  reg.end = lineEndOf(*r.t, r.last);
  reg.lines = true;
  // Kept as a line number because the shift changes indents, and with them the offsets of later
  // line starts.
  int64_t last = r.t->LineOf(r.last);
  if (Error err = shift(c.name, ":" + c.name, n, reg)) return err;
  TextPtr t = text();
  int64_t ls = t->LineStart(std::min(last, lastLine(*t)));
  setCursor(firstNonBlank(*t, ls, LineEnd(*t, ls)));
  return {};
}

Error Machine::exCopyMove(const exCall& c) {
  exAddress a = address(*c.t, c.c, c.arg);
  if (a.err) return a.err;
  if (!a.found || !trim(a.rest).empty()) return Error::New("bad destination: " + c.arg);
  int64_t dest = startOf(*c.t, a.line);
  if (c.name[0] == 'm') return moveLines(c.first, c.last, dest, ":m");
  int64_t end = lineEndOf(*c.t, c.last);
  return putLines(sliceOf(*c.t, c.first, end), dest, ":t");
}

// The count comes off first and the rest is read as the register: ":d a 3" takes three lines from
// the range's last line and register a. Only the first character of the rest counts, and 0 means
// no register was given.
Error Machine::exDeleteYank(const exCall& c) {
  exCall r = counted(c);
  std::string arg = trim(r.arg);
  Mark reg = 0;
  if (!arg.empty()) reg = unicode::DecodeRune(arg).rune;
  bool del = c.name[0] == 'd';
  region reg_range;
  reg_range.start = r.first;
  reg_range.end = lineEndOf(*r.t, r.last);
  reg_range.lines = true;
  if (Error err = act(del ? "d" : "y", reg, del ? ":d" : ":y", reg_range)) return err;
  if (!del) {
    setCursor(c.c);
    return {};
  }
  TextPtr t = text();
  // After the text's last lines are deleted, r.first can lie beyond the new end; the cursor then
  // goes to the line that is now last.
  int64_t ls = r.first <= t->Len() ? LineStart(*t, r.first) : t->LineStart(lastLine(*t));
  setCursor(firstNonBlank(*t, ls, LineEnd(*t, ls)));
  return {};
}

// Drops spaces, then reads marks from left to right, with a hyphen making an inclusive range:
// "a-cx" deletes a, b, c and x. A backward range such as "c-a" deletes nothing, and a hyphen with
// no character after it is taken as a mark itself.
Error Machine::exDelmarks(const exCall& c) {
  std::string s;
  for (char ch : c.arg) {
    if (ch != ' ') s += ch;
  }
  if (s == "!") s = "a-z";
  if (s.empty()) return Error::New(":delmarks needs the marks to delete, or !");
  for (size_t i = 0; i < s.size(); ++i) {
    auto from = static_cast<unsigned char>(s[i]);
    if (i + 2 < s.size() && s[i + 1] == '-') {
      auto to = static_cast<unsigned char>(s[i + 2]);
      // The counter is wider than a byte, so a range that ends at 255 still terminates.
      for (unsigned m = from; m <= to; ++m) host().DeleteMark(static_cast<Mark>(m));
      i += 2;
      continue;
    }
    host().DeleteMark(static_cast<Mark>(from));
  }
  return {};
}

Error Machine::exGlobal(const exCall& c) {
  if (c.arg.empty()) return Error::New("missing pattern for :" + c.name);
  char delim = c.arg[0];
  std::vector<std::string> parts = splitDelim(std::string_view(c.arg).substr(1), delim);
  std::string cmd;
  // The command may contain the delimiter too, so the pieces after the pattern are joined again:
  // ":g/foo/s/a/b" splits into foo, s, a and b, and the command becomes "s/a/b".
  for (size_t i = 1; i < parts.size(); ++i) {
    if (i > 1) cmd += delim;
    cmd += parts[i];
  }
  exCall r = rangeOrAll(c);
  return global(r.first, r.last, parts[0], cmd, c.name == "g" || c.name == "global");
}

// Finds the lines first and marks their starts, then runs cmd at each mark. Commands can add or
// remove lines, which would make stored offsets wrong. An empty pattern reuses the last search,
// and the pattern becomes the last search even if no line matches.
Error Machine::global(int64_t first, int64_t last, const std::string& pat_in, const std::string& cmd,
                      bool matching) {
  // Nested runs would share the line marks and visit the wrong lines.
  if (ex_state_.in_global) return Error::New("a :global cannot run inside another");
  std::string pat = pat_in.empty() ? searching_.last.pattern : pat_in;
  if (pat.empty()) return Error::New("no previous search");
  auto compiled = compile(pat);
  std::shared_ptr<const pattern> p = compiled ? *compiled : nullptr;
  if (!p) return compiled.error();
  searching_.last.pattern = pat;
  searching_.last.forward = true;
  searching_.hl = true;

  TextPtr t = text();
  int64_t l0 = t->LineOf(first);
  int64_t l1 = std::min(t->LineOf(last), lastLine(*t));
  int64_t to = LineEnd(*t, t->LineStart(l1));
  std::vector<bool> hit(static_cast<size_t>(l1 - l0 + 1), false);
  int64_t from = t->LineStart(l0);
  // This relies on matches arriving in ascending order, so line only moves forward. With line
  // starts 0, 4 and 8, a match at 5 moves line to 1, because 4 <= 5 and 8 is past it.
  int64_t line = l0;
  p->eachLine(*t, from, to, [&](int64_t m) {
    int64_t at = from + m;
    while (line < l1 && t->LineStart(line + 1) <= at) ++line;
    hit[static_cast<size_t>(line - l0)] = true;
  });
  if (Error e = charge(l1 - l0 + 1)) return e;
  std::string plain = trim(cmd);
  // A bare delete needs no marks, as its lines are already known. With an argument, as in "d x",
  // it takes the general path below.
  if (plain == "d" || plain == "delete") return globalDelete(*t, l0, hit, matching);
  std::vector<Mark> marks;
  for (int64_t ln = l0; ln <= l1; ++ln) {
    if (hit[static_cast<size_t>(ln - l0)] != matching) continue;
    Mark m = kGlobalMark + static_cast<Mark>(marks.size());
    host().SetMark(m, t->LineStart(ln));
    marks.push_back(m);
  }
  ex_state_.in_global = true;
  host().BeginGroup();
  // The destructor runs on errors from ex too. If in_global stayed set, later :global commands
  // would be refused.
  struct Close {
    Machine& m;
    const std::vector<Mark>& marks;
    ~Close() {
      for (Mark k : marks) m.host().DeleteMark(k);
      m.host().EndGroup();
      m.ex_state_.in_global = false;
    }
  } close{*this, marks};
  for (Mark m : marks) {
    std::optional<int64_t> pos = mark(m);
    // An earlier command may have deleted this line, and then there is nothing to visit.
    if (!pos) continue;
    TextPtr now = text();
    setCursor(LineStart(*now, *pos));
    if (Error e = ex(cmd)) return e;
  }
  return {};
}

// :g/pat/d in one change: the same lines go, the registers end as the
// deletes one by one would leave them, and the cursor lands where the last
// of them would put it.
Error Machine::globalDelete(const Text& t, int64_t l0, const std::vector<bool>& hit, bool matching) {
  int64_t len = t.Len();
  int64_t last_line = lastLine(t);
  std::vector<Edit> edits;
  std::vector<int64_t> deleted;
  auto n = static_cast<int64_t>(hit.size());
  for (int64_t i = 0; i < n;) {
    if (hit[static_cast<size_t>(i)] != matching) {
      ++i;
      continue;
    }
    // Neighbouring lines merge into one edit, so a kept line lies between any two edits and they
    // stay ascending without overlap.
    int64_t j = i;
    while (j + 1 < n && hit[static_cast<size_t>(j + 1)] == matching) ++j;
    for (int64_t k = i; k <= j; ++k) deleted.push_back(l0 + k);
    int64_t first = l0 + i;
    int64_t last = l0 + j;
    if (last < last_line) {
      edits.push_back(Edit{t.LineStart(first), t.LineStart(last + 1), ""});
    } else {
      edits.push_back(Edit{first > 0 ? t.LineStart(first) - 1 : 0, len, ""});
    }
    i = j + 1;
  }
  // This also guards edits.back() below, which needs at least one edit.
  if (deleted.empty()) return {};
  // Only the last nine deletes stay in the numbered registers.
  size_t from = deleted.size() > 9 ? deleted.size() - 9 : 0;
  for (size_t k = from; k < deleted.size(); ++k) {
    int64_t ls = t.LineStart(deleted[k]);
    store(0, "d", sliceOf(t, ls, LineEnd(t, ls)) + "\n", true, false);
  }
  int64_t removed = 0;
  for (size_t k = 0; k + 1 < edits.size(); ++k) removed += edits[k].end - edits[k].start;
  // The last edit's start is an offset in the old text, so the bytes removed before it are
  // subtracted. Deleting the a lines of "a\nb\na\nc" gives [0, 2) and [4, 6), so at is 4 - 2 = 2,
  // the start of c.
  int64_t at = edits.back().start - removed;
  if (Error err = apply(edits, ":d")) return err;
  TextPtr now = text();
  int64_t ls = LineStart(*now, std::clamp<int64_t>(at, 0, now->Len()));
  setCursor(firstNonBlank(*now, ls, LineEnd(*now, ls)));
  return {};
}

// A range of four lines passes 3 to join, while a single line still passes 1 and not 0. The cursor
// is set first because join is given no position.
Error Machine::exJoin(const exCall& c) {
  exCall r = counted(c);
  bool bang = !r.arg.empty() && r.arg[0] == '!';
  int64_t lines = r.t->LineOf(r.last) - r.t->LineOf(r.first) + 1;
  setCursor(r.first);
  if (Error err = join(std::max<int64_t>(lines - 1, 1), !bang)) return err;
  TextPtr t = text();
  int64_t ls = LineStart(*t, std::min(r.first, t->Len()));
  setCursor(firstNonBlank(*t, ls, LineEnd(*t, ls)));
  return {};
}

Error Machine::exMark(const exCall& c) {
  bool letter = c.arg.size() == 1 &&
                ((c.arg[0] >= 'a' && c.arg[0] <= 'z') || (c.arg[0] >= 'A' && c.arg[0] <= 'Z'));
  if (!letter) return Error::New("a mark is a letter from a to z or A to Z");
  host().SetMark(static_cast<Mark>(c.arg[0]), c.last);
  return {};
}

// Drops leading spaces only; trailing ones stay, since a space can be a key. A leading ! makes
// remap false.
Error Machine::exNormal(const exCall& c) {
  bool bang = !c.arg.empty() && c.arg[0] == '!';
  std::string keys = bang ? c.arg.substr(1) : c.arg;
  size_t i = 0;
  while (i < keys.size() && keys[i] == ' ') ++i;
  return normalLines(c.first, c.last, keys.substr(i), !bang);
}

Error Machine::normalLines(int64_t first, int64_t last, const std::string& keys_text, bool remap) {
  std::vector<Key> keys = Keys(keys_text);
  TextPtr t = text();
  // The count is fixed before any key runs, so lines the keys add do not lengthen the run.
  int64_t n = std::min(t->LineOf(last), lastLine(*t)) - t->LineOf(first) + 1;
  // Each nesting level keeps its first line under a mark of its own.
  Mark m = ex_state_.normal_depth == 0 ? kNormalMark : kNestedNormalMark + static_cast<Mark>(ex_state_.normal_depth);
  host().SetMark(m, first);
  host().BeginGroup();
  ++ex_state_.normal_depth;
  // Restores the depth on errors too. The depth chooses the mark, so it must match the real
  // nesting.
  struct Close {
    Machine& m;
    ~Close() {
      --m.ex_state_.normal_depth;
      m.host().EndGroup();
    }
  } close{*this};
  for (int64_t k = 0; k < n; ++k) {
    TextPtr now = text();
    std::optional<int64_t> at = mark(m);
    if (!at) break;
    // Lines the keys deleted pull the later ones up: the k-th line is
    // counted from where the first one is now, and only reaching that line
    // itself again ends the run early.
    int64_t base = now->LineOf(*at);
    int64_t line = std::min(base + k, lastLine(*now));
    if (k > 0 && line == base) break;
    setCursor(now->LineStart(line));
    loop_.beep = false;
    if (Error err = run(keys, remap)) return err;
    // Keys can stop halfway through a command, so <Esc> is fed until the machine is idle before
    // the next line. The limit of 8 keeps this from looping forever.
    for (int guard = 0; !idle() && guard < 8; ++guard) {
      if (Error err = feed("<Esc>")) return err;
    }
  }
  return {};
}

Error Machine::exPut(const exCall& c) {
  bool bang = !c.arg.empty() && c.arg[0] == '!';
  std::string rest = trim(bang ? c.arg.substr(1) : c.arg);
  Mark reg = rest.empty() ? 0 : unicode::DecodeRune(rest).rune;
  Result<putSource> src = fetchPut(reg);
  if (!src) return src.error();
  const Saved& v = src->value;
  if (v.text.empty()) return Error::New("nothing in register " + unicode::EncodeRune(src->name));
  std::string s = v.text;
  // putLines adds its own newline, so one at the end is dropped. A register holding just "\n" puts
  // one empty line.
  if (!s.empty() && s.back() == '\n') s.pop_back();
  int64_t dest = c.last;
  // putLines inserts below dest, so putting above a line means naming the line before it, or -1
  // when there is none.
  if (bang || c.zero) {
    int64_t line = c.t->LineOf(c.last);
    dest = line == 0 ? -1 : c.t->LineStart(line - 1);
  }
  return putLines(s, dest, ":put");
}

// With no argument the last substitution's pattern and replacement run again without flags. An
// empty pattern between delimiters takes the last search pattern instead, which may differ.
Error Machine::exSubstitute(const exCall& c) {
  if (c.arg.empty()) return substitute(c.first, c.last, sub_.last.pattern, sub_.last.rep, "");
  char delim = c.arg[0];
  std::vector<std::string> parts = splitDelim(std::string_view(c.arg).substr(1), delim);
  // Padding to three makes a missing replacement or flags empty: ":s/foo" deletes what it matches.
  parts.resize(std::max<size_t>(parts.size(), 3));
  std::string pat = parts[0].empty() ? searching_.last.pattern : parts[0];
  return substitute(c.first, c.last, pat, parts[1], parts[2]);
}

// Expects first, last and dest to be line starts, with dest -1 for the top. The block and the
// lines it passes are swapped in a single edit, which places the newline between them and so also
// works when the last line has none.
Error Machine::moveLines(int64_t first, int64_t last, int64_t dest, const std::string& label) {
  TextPtr t = text();
  int64_t end = LineEnd(*t, last);
  std::string block = sliceOf(*t, first, end);
  if (dest >= first && dest <= last) return Error::New("cannot move lines into themselves");
  if (dest < first) {
    int64_t target = dest < 0 ? 0 : LineEnd(*t, dest) + 1;
    // The block already follows dest, so the text stays as it is and only the cursor moves.
    if (target == first) {
      cursorOnLast(first, block);
      return {};
    }
    // Moving c to the top of "a\nb\nc": target is 0, between is "a\nb" without its newline, and
    // [0, 5) becomes "c\na\nb".
    std::string between = sliceOf(*t, target, first - 1);
    if (Error err = apply({Edit{target, end, block + "\n" + between}}, label)) return err;
    cursorOnLast(target, block);
    return {};
  }
  int64_t dest_end = LineEnd(*t, dest);
  // Moving a below c in "a\nb\nc": between is "b\nc", [0, 5) becomes "b\nc\na", and the block
  // starts at 0 + 3 + 1 = 4.
  std::string between = sliceOf(*t, end + 1, dest_end);
  if (Error err = apply({Edit{first, dest_end, between + "\n" + block}}, label)) return err;
  cursorOnLast(first + static_cast<int64_t>(between.size()) + 1, block);
  return {};
}

// Expects s without a final newline. Above the first line the newline goes after s; elsewhere it
// goes before s at the end of dest's line, so the text's last line needs no newline of its own.
Error Machine::putLines(const std::string& s, int64_t dest, const std::string& label) {
  if (static_cast<int64_t>(s.size()) >= kMaxTextBytes) return ErrTooLarge();
  TextPtr t = text();
  if (dest < 0) {
    if (Error err = apply({Edit{0, 0, s + "\n"}}, label)) return err;
    cursorOnLast(0, s);
    return {};
  }
  int64_t end = LineEnd(*t, dest);
  if (Error err = apply({Edit{end, end, "\n" + s}}, label)) return err;
  cursorOnLast(end + 1, s);
  return {};
}

// Call it after the edit, since it reads the new text. With pos 10 and "a\nbc", the newline at 1
// gives 10 + 1 + 1 = 12, the start of "bc".
void Machine::cursorOnLast(int64_t pos, const std::string& s) {
  size_t nl = s.rfind('\n');
  int64_t ls = pos + (nl == std::string::npos ? 0 : static_cast<int64_t>(nl) + 1);
  TextPtr t = text();
  ls = LineStart(*t, std::clamp<int64_t>(ls, 0, t->Len()));
  setCursor(firstNonBlank(*t, ls, LineEnd(*t, ls)));
}

Error Machine::sortLines(int64_t first, int64_t last, const std::string& opts) {
  TextPtr t = text();
  int64_t end = LineEnd(*t, last);
  std::string body = sliceOf(*t, first, end);
  std::vector<std::string> lines;
  size_t at = 0;
  // The body stops before the last line's newline, so newlines only separate lines, and an empty
  // body still gives one empty line.
  while (true) {
    size_t nl = body.find('\n', at);
    lines.push_back(body.substr(at, nl == std::string::npos ? std::string::npos : nl - at));
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
  if (Error err = charge(static_cast<int64_t>(lines.size()))) return err;
  bool reverse = !opts.empty() && opts[0] == '!';
  bool numeric = opts.find('n') != std::string::npos;
  bool ignore_case = opts.find('i') != std::string::npos;
  // Sorting by number ignores case folding for the order, but "i" still builds the keys that equal
  // compares.
  bool fold = !numeric && ignore_case;
  bool unique = opts.find('u') != std::string::npos;

  struct item {
    std::string line;
    std::string key;
    std::optional<int64_t> num;
  };
  std::vector<item> items;
  items.reserve(lines.size());
  for (std::string& l : lines) {
    item it;
    if (numeric) it.num = sortNumber(l);
    if (ignore_case) it.key = unicode::Lower(l);
    it.line = std::move(l);
    items.push_back(std::move(it));
  }
  // Lines without a number come before those with one and are equal among themselves, which gives
  // std::stable_sort the consistent ordering it requires.
  auto less = [&](const item& a, const item& b) {
    if (numeric) {
      if (!a.num || !b.num) return !a.num && b.num.has_value();
      return *a.num < *b.num;
    }
    return fold ? a.key < b.key : a.line < b.line;
  };
  // Repeats are lines of the same text (ignoring case with "i"), also when
  // sorting by number: lines with equal numbers but other words all stay.
  auto equal = [&](const item& a, const item& b) { return ignore_case ? a.key == b.key : a.line == b.line; };
  std::stable_sort(items.begin(), items.end(), less);
  // Reversing after the sort also reverses lines that compare equal, and puts those without a
  // number last.
  if (reverse) std::reverse(items.begin(), items.end());
  std::string out;
  out.reserve(body.size());
  const item* prev_item = nullptr;
  for (const item& it : items) {
    if (unique && prev_item && equal(*prev_item, it)) continue;
    if (prev_item) out += '\n';
    out += it.line;
    prev_item = &it;
  }
  // Lines already in order cause no edit.
  if (out != body) {
    if (Error err = apply({Edit{first, end, out}}, ":sort")) return err;
  }
  setCursor(first);
  return {};
}

// Rewrites only the leading blanks: their width in columns is measured and indentText builds the
// indent for it. The edits are collected against one unchanged text, so their offsets stay valid
// until apply.
Error Machine::retab(int64_t first, int64_t last, bool bang) {
  if (!typing_.expand_tab && !bang) return {};
  TextPtr t = text();
  int64_t tab = tabWidth();
  std::vector<Edit> edits;
  int64_t l1 = std::min(t->LineOf(last), lastLine(*t));
  for (int64_t ln = t->LineOf(first); ln <= l1; ++ln) {
    int64_t ls = t->LineStart(ln);
    int64_t le = LineEnd(*t, ls);
    int64_t fnb = firstNonBlank(*t, ls, le);
    int64_t col = ColumnFrom(*t, ls, 0, fnb, tab);
    if (col <= 0) continue;
    std::string want = indentText(col);
    if (sliceOf(*t, ls, fnb) == want) continue;
    edits.push_back(Edit{ls, fnb, std::move(want)});
    if (Error err = charge(1)) return err;
  }
  if (edits.empty()) return {};
  int64_t c = cursor();
  if (Error err = apply(edits, ":retab")) return err;
  setCursor(std::min(c, text()->Len()));
  return {};
}

Result<int64_t> Machine::moveBy(int64_t first, int64_t last, int64_t n, const std::string& label) {
  TextPtr t = text();
  int64_t l0 = t->LineOf(first);
  int64_t l1 = t->LineOf(last);
  int64_t below = lastLine(*t) - l1;
  n = n > 0 ? std::min(n, below) : -std::min(-n, l0);
  if (n == 0) {
    loop_.beep = true;
    return 0;
  }
  int64_t dest = n > 0 ? t->LineStart(l1 + n) : (l0 + n - 1 < 0 ? -1 : t->LineStart(l0 + n - 1));
  if (Error err = moveLines(t->LineStart(l0), t->LineStart(l1), dest, label)) return std::unexpected(err);
  return n;
}

Error Machine::blankLines(int64_t pos, int64_t n) {
  TextPtr t = text();
  pos = std::min(pos, t->Len());
  n = std::clamp<int64_t>(n, 1, kMaxTextBytes);
  int64_t c = cursor();
  if (Error err = apply({Edit{pos, pos, std::string(static_cast<size_t>(n), '\n')}}, "blank lines")) return err;
  // A cursor at or after pos moves with its text: at 5 with pos 5 and two lines added, it goes to
  // 7.
  setCursor(c >= pos ? c + n : c);
  return {};
}

// Reads the anchor and cursor before the move, because moveLines sets the cursor itself. Each end
// then keeps its byte offset within its line, clamped to the line end, and moves by the distance
// moveBy reports.
Error Machine::moveSelection(int64_t n, const Key& key) {
  TextPtr t = text();
  int64_t c = cursor();
  int64_t a = vis_.anchor;
  int64_t lo = std::min(a, c);
  int64_t hi = std::max(a, c);
  Result<int64_t> went = moveBy(LineStart(*t, lo), LineStart(*t, hi), n, vis_.kind + key);
  if (!went) return went.error();
  int64_t moved = *went;
  if (moved == 0) return {};
  TextPtr now = text();
  auto shifted = [&](int64_t p) {
    int64_t off = p - LineStart(*t, p);
    int64_t ls = now->LineStart(std::clamp<int64_t>(t->LineOf(p) + moved, 0, lastLine(*now)));
    return std::min(ls + off, LineEnd(*now, ls));
  };
  vis_.anchor = shifted(a);
  setCursor(shifted(c));
  return {};
}

}  // namespace sorn::vim
