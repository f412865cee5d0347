// The ex line: the range in front of it, the command name, "|" chains and
// the command table. Unknown names go to the host.
#include <algorithm>
#include <map>
#include <optional>
#include <tuple>

#include "sorn/unicode/unicode.hpp"
#include "sorn/vim/columns.hpp"
#include "sorn/vim/exline.hpp"
#include "sorn/vim/machine.hpp"
#include "sorn/vim/motions.hpp"
#include "sorn/vim/pattern.hpp"
#include "sorn/vim/tables.hpp"

namespace sorn::vim {

// Lines are counted from 0. The floor keeps the result from being -1, the value that stands for
// address 0.
int64_t lastLine(const Text& t) { return std::max<int64_t>(t.Lines() - 1, 0); }

// Passes -1 on for address 0, the place above the first line, and takes a line past the end as the
// last one.
int64_t startOf(const Text& t, int64_t line) {
  if (line < 0) return -1;
  return t.LineStart(std::min(line, lastLine(t)));
}

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Reads digits at s[*i] into a saturated count; false when there are none.
bool readNumber(std::string_view s, size_t* i, int64_t* n) {
  size_t j = *i;
  int64_t v = 0;
  while (j < s.size() && isDigit(s[j])) v = addDigit(v, s[j++] - '0');
  // Without digits *i and *n stay as they were, so the caller's default holds, such as the 1 that
  // address() uses for a bare "+".
  if (j == *i) return false;
  *i = j;
  *n = v;
  return true;
}

// Commands whose argument may hold "|".
bool takesBar(const std::string& name, const std::string& arg) {
  // The names are compared as typed, before any table lookup, so a new short name for one of these
  // commands has to be added here as well.
  static const char* const kAll[] = {"!",    "g",      "v",   "g!",   "global",  "vglobal",
                                     "norm", "normal", "ter", "term", "terminal"};
  for (const char* n : kAll) {
    if (name == n) return true;
  }
  // exName has already dropped the blanks before the argument, so ":r !a|b" keeps its bar while
  // ":r a|b" is split.
  if (name == "r" || name == "read" || name == "w" || name == "write") {
    return !arg.empty() && arg[0] == '!';
  }
  return false;
}

// Index of the first "|" not preceded by a backslash, or npos.
size_t findBar(std::string_view s) {
  // The backslash is left in the text, so a pattern still receives "\|" as it was typed.
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '|' && (i == 0 || s[i - 1] != '\\')) return i;
  }
  return std::string_view::npos;
}

std::string trimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string trimLeft(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  return std::string(s.substr(i));
}

// Built on the first call and never freed. It points into the rows of PackageTables(), so those
// must not move or grow afterwards. If two rows share a name, the later row wins.
const std::map<std::string, const exCommand*>& exIndex() {
  static const auto* index = [] {
    auto* m = new std::map<std::string, const exCommand*>;
    for (const exCommand& row : PackageTables().ex_commands) {
      (*m)[row.command.Name] = &row;
      for (const std::string& s : row.command.Short) (*m)[s] = &row;
    }
    return m;
  }();
  return *index;
}

}  // namespace

// Finds whole names and listed short forms only; there is no matching by prefix. On null exRun
// hands the line to the host.
const exCommand* exLookup(const std::string& name) {
  const auto& index = exIndex();
  auto it = index.find(name);
  return it == index.end() ? nullptr : it->second;
}

// Splits a command into name and argument, and gives two empty strings when there are only blanks.
// Blanks are dropped after a name of letters but kept after a symbol; ">>2" gives ">" with ">2",
// so the further signs can be counted.
std::pair<std::string, std::string> exName(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  std::string_view s = text.substr(i);
  if (s.empty()) return {};
  if (s[0] == '>' || s[0] == '<') return {std::string(1, s[0]), std::string(s.substr(1))};
  // These two have to be tested before the rules below, which would read "&&" as "&" with the
  // argument "&", and "g!" as "g" with "!".
  if (s.rfind("&&", 0) == 0 || s.rfind("g!", 0) == 0) {
    return {std::string(s.substr(0, 2)), std::string(s.substr(2))};
  }
  size_t n = 0;
  while (n < s.size() && isLetter(s[n])) ++n;
  // Lets ":ka" set mark a without a blank. Just two letters in a row count, so "kab" stays one
  // name.
  if (n == 2 && s[0] == 'k') return {"k", std::string(s.substr(1))};
  if (n > 0) return {std::string(s.substr(0, n)), trimLeft(s.substr(n))};
  // Any other character is a name by itself. At least one byte is taken, so that a decoded size of
  // 0 cannot give an empty name.
  int64_t len = std::max<int64_t>(unicode::DecodeRune(s).size, 1);
  return {std::string(s.substr(0, static_cast<size_t>(len))),
          std::string(s.substr(static_cast<size_t>(len)))};
}

// For commands that work on the whole text when no range is given. Like first, last is the start
// of a line, not its end.
exCall rangeOrAll(const exCall& c) {
  if (c.ranged) return c;
  exCall out = c;
  out.first = 0;
  out.last = c.t->LineStart(lastLine(*c.t));
  return out;
}

exCall counted(const exCall& c) {
  std::string arg = trimRight(c.arg);
  size_t j = arg.size();
  while (j > 0 && isDigit(arg[j - 1])) --j;
  if (j == arg.size()) return c;
  int64_t n = 0;
  size_t i = j;
  readNumber(arg, &i, &n);
  if (n <= 0) return c;
  exCall out = c;
  const Text& t = *c.t;
  int64_t from = t.LineOf(c.last);
  out.first = c.last;
  out.last = t.LineStart(std::min(lastLine(t), from + n - 1));
  out.arg = trimRight(arg.substr(0, j));
  return out;
}

// Reads one address from the front of the text, counted from the line of c. The line is 0-based,
// with -1 for address 0. The rest is always a tail of the input, which ex() relies on to find its
// place in the line.
exAddress Machine::address(const Text& t, int64_t c, const std::string& text_in) {
  exAddress a;
  std::string_view s = text_in;
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  int64_t cur = t.LineOf(c);
  int64_t last = lastLine(t);
  a.line = cur;
  if (i < s.size()) {
    char ch = s[i];
    if (ch == '.') {
      a.found = true;
      ++i;
    } else if (ch == '$') {
      a.line = last;
      a.found = true;
      ++i;
    } else if (ch == '\'' && i + 1 < s.size()) {
      unicode::Decoded d = unicode::DecodeRune(s.substr(i + 1));
      TextPtr tp = text();
      std::optional<int64_t> p = markAt(tp, c, d.rune, false);
      if (!p) {
        a.err = Error::New("mark not set");
        return a;
      }
      a.line = tp->LineOf(*p);
      a.found = true;
      i += 1 + static_cast<size_t>(std::max<int64_t>(d.size, 1));
    } else if (ch == '/' || ch == '?') {
      size_t j = i + 1;
      // A backslash is skipped together with the character after it, so "\/" does not end the
      // pattern.
      while (j < s.size() && s[j] != ch) {
        if (s[j] == '\\' && j + 1 < s.size()) ++j;
        ++j;
      }
      std::string pat = splitDelim(s.substr(i + 1, j - i - 1), ch).front();
      if (pat.empty()) pat = searching_.last.pattern;
      if (pat.empty()) {
        a.err = Error::New("no previous search");
        return a;
      }
      int64_t ls = t.LineStart(cur);
      // Starting at the line's end, or at its start when going back, keeps a match on the current
      // line from being found first.
      int64_t from = ch == '/' ? LineEnd(t, ls) : ls;
      // seek reports a failure through loop_.msg. That text moves into the error and the message
      // shown before is put back, so reading an address leaves no message behind.
      std::string saved = loop_.msg;
      motionResult r = seek(from, pat, ch == '/', 1);
      if (r.kind == Kind::kFailed) {
        a.err = Error::New(loop_.msg);
        loop_.msg = saved;
        return a;
      }
      loop_.msg = saved;
      a.line = t.LineOf(r.pos);
      a.found = true;
      // The closing delimiter may be missing at the end of the line.
      i = j < s.size() ? j + 1 : j;
    } else if (isDigit(ch)) {
      int64_t n = 0;
      readNumber(s, &i, &n);
      a.line = n == 0 ? -1 : std::min(n - 1, last);
      a.found = true;
    }
  }
  while (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    bool up = s[i] == '-';
    ++i;
    int64_t n = 1;
    readNumber(s, &i, &n);
    int64_t base = std::max<int64_t>(a.line, 0);
    a.line = up ? std::max<int64_t>(base - n, 0) : std::min(base + std::min(n, last), last);
    a.found = true;
  }
  a.rest = std::string(s.substr(a.found ? i : 0));
  // Without an address even the blanks skipped above are given back.
  if (!a.found) a.rest = text_in;
  return a;
}

exRange Machine::lineRange(const Text& t, int64_t c, const std::string& line) {
  exRange r;
  if (!line.empty() && line[0] == '%') {
    r.first = 0;
    r.last = lastLine(t);
    r.rest = line.substr(1);
    r.ranged = true;
    return r;
  }
  exAddress a = address(t, c, line);
  if (a.err) {
    r.err = a.err;
    return r;
  }
  if (!a.found) {
    // The cursor's line is filled in, but ranged stays false, so that commands such as :sort can
    // take every line instead.
    r.first = r.last = t.LineOf(c);
    r.rest = line;
    return r;
  }
  r.ranged = true;
  r.first = r.last = a.line;
  r.zero = a.line < 0;
  r.rest = a.rest;
  if (r.rest.empty() || (r.rest[0] != ',' && r.rest[0] != ';')) return r;
  if (r.rest[0] == ';') {
    // Moves the real cursor, not just c, and keeps its column. The move stays even when the second
    // address fails, and it also happens when the range is read through LineRange.
    int64_t goal = keptColumn(t, c);
    c = atGoal(t, t.LineStart(std::max<int64_t>(a.line, 0)), goal);
    setCursor(c);
  }
  exAddress b = address(t, c, r.rest.substr(1));
  if (b.err) {
    r.err = b.err;
    return r;
  }
  if (!b.found) b.line = t.LineOf(c);
  r.first = std::min(a.line, b.line);
  r.last = std::max(a.line, b.line);
  r.zero = b.line < 0;
  r.rest = b.rest;
  return r;
}

Error Machine::ex(const std::string& whole) {
  mc_.once = true;
  ++loop_.inner;
  // Lowers the nesting count on every way out, the early returns with an error included.
  struct Lower {
    int& n;
    ~Lower() { --n; }
  } lower{loop_.inner};
  // The commands of a "|" chain run one after another, not nested, so a
  // long chain cannot exhaust the stack.
  std::string line = whole;
  for (;;) {
    // Reading a line costs in proportion to its length, so a chain of many
    // commands on a huge line runs out of work instead of hanging.
    if (Error e = charge(1 + static_cast<int64_t>(line.size() >> 8))) return e;

    // Text and cursor are read anew for each command, since the one before the bar may have
    // changed both.
    TextPtr t = text();
    int64_t c = cursor();
    exRange r = lineRange(*t, c, line);
    if (r.err) return r.err;
    // Read again because a ";" in the range may have moved the cursor.
    c = cursor();
    auto [name, arg] = exName(r.rest);
    // The command before a "|" runs with the range read above (read once:
    // a ";" has already moved the cursor), then the part after the bar.
    std::optional<std::string> next;
    if (!takesBar(name, arg)) {
      // Only the part after the range is searched, so a bar inside a pattern address, as in
      // ":/a|b/d", does not split the line.
      size_t bar = findBar(r.rest);
      if (bar != std::string::npos) {
        // r.rest is the tail of line, so the difference in length is where it starts.
        size_t at = line.size() - r.rest.size() + bar;
        next = trimLeft(std::string_view(line).substr(at + 1));
        // The line is cut to this one command, which is what the host gets if the name is unknown.
        // The part after the bar has to be copied out first.
        line = trimRight(line.substr(0, at));
        std::tie(name, arg) = exName(trimRight(r.rest.substr(0, bar)));
      }
    }
    // An error ends the chain, and the commands after the bar do not run.
    if (Error err = exRun(*t, c, r, name, arg, line)) return err;
    if (!next) return {};
    line = std::move(*next);
  }
}

Error Machine::exRun(const Text& t, int64_t c, const exRange& r, const std::string& name,
                     const std::string& arg, const std::string& line) {
  if (name.empty()) {
    if (r.ranged) {
      jumpFrom(c);
      int64_t ls = startOf(t, std::max<int64_t>(r.last, 0));
      setCursor(firstNonBlank(t, ls, LineEnd(t, ls)));
    }
    return {};
  }
  const exCommand* row = exLookup(name);
  if (!row) return host().Unhandled(":" + line);
  exCall call;
  call.t = &t;
  call.c = c;
  call.first = std::max<int64_t>(startOf(t, r.first), 0);
  call.last = std::max<int64_t>(startOf(t, r.last), 0);
  call.ranged = r.ranged;
  call.zero = r.zero;
  call.name = name;
  call.arg = arg;
  return row->run(*this, call);
}

LineSpan Machine::LineRange(const std::string& line) {
  TextPtr t = text();
  exRange r = lineRange(*t, cursor(), line);
  LineSpan out;
  out.err = r.err;
  if (r.err) return out;
  out.first = std::max<int64_t>(startOf(*t, r.first), 0);
  out.last = std::max<int64_t>(startOf(*t, r.last), 0);
  out.rest = r.rest;
  out.ranged = r.ranged;
  return out;
}

std::vector<Command> Machine::Commands() const {
  std::vector<Command> out;
  for (const exCommand& row : PackageTables().ex_commands) out.push_back(row.command);
  return out;
}

// Fills the table in the order in which Commands() lists it. Where two rows share a function, as
// copy and move do, it receives the name as the user typed it, so "t" and "co" arrive as well as
// "copy".
void registerExCommands(Tables& t) {
  using M = Machine;
  using C = exCall;
  auto add = [&t](std::string name, std::vector<std::string> shorts, std::string args,
                  std::string help, std::function<Error(M&, const C&)> run) {
    t.ex_commands.push_back(
        exCommand{Command{std::move(name), std::move(shorts), std::move(args), std::move(help)},
                  std::move(run)});
  };
  // Passes the stored flags on, where the row for "&" passes none: after ":s/a/b/g", "&&" replaces
  // every match on the line and "&" only the first.
  add("&&", {}, "", "repeats the last substitute with its flags", [](M& m, const C& c) {
    return m.substitute(c.first, c.last, m.sub_.last.pattern, m.sub_.last.rep, m.sub_.last.flags);
  });
  add("&", {}, "", "repeats the last substitute without its flags", [](M& m, const C& c) {
    return m.substitute(c.first, c.last, m.sub_.last.pattern, m.sub_.last.rep, "");
  });
  add(">", {}, "[>...] [count]",
      "indents the lines, or count lines from the last, once more for each >",
      [](M& m, const C& c) { return m.exShift(c); });
  add("<", {}, "[<...] [count]",
      "outdents the lines, or count lines from the last, once more for each <",
      [](M& m, const C& c) { return m.exShift(c); });
  add("copy", {"co", "t"}, "{address}", "copies the lines below the line at address, 0 for the top",
      [](M& m, const C& c) { return m.exCopyMove(c); });
  add("delete", {"d"}, "[x] [count]",
      "deletes the lines into register x, or count lines from the last",
      [](M& m, const C& c) { return m.exDeleteYank(c); });
  add("delmarks", {"delm"}, "{marks} | !",
      "deletes the marks, such as a-c, or with ! every mark from a to z",
      [](M& m, const C& c) { return m.exDelmarks(c); });
  add("global", {"g"}, "/{pattern}/{command}",
      "runs command on each line that matches. Without a range, every line",
      [](M& m, const C& c) { return m.exGlobal(c); });
  add("join", {"j"}, "[!] [count]",
      "joins the lines, or the line with the next, or count lines from the last. ! keeps their "
      "blanks",
      [](M& m, const C& c) { return m.exJoin(c); });
  add("mark", {"ma", "k"}, "{a-zA-Z}", "sets the mark at the start of the range's last line",
      [](M& m, const C& c) { return m.exMark(c); });
  add("move", {"m"}, "{address}", "moves the lines below the line at address, 0 for the top",
      [](M& m, const C& c) { return m.exCopyMove(c); });
  add("nohlsearch", {"noh"}, "", "hides the last search's highlight until the next search",
      [](M& m, const C&) {
        m.searching_.hl = false;
        return Error{};
      });
  add("normal", {"norm"}, "[!] {keys}",
      "types keys in normal mode at the start of each line. ! leaves out the mappings",
      [](M& m, const C& c) { return m.exNormal(c); });
  add("put", {"pu"}, "[!] [x]",
      "puts register x on lines of its own below the range's last line, or above it with ! or on "
      "line 0",
      [](M& m, const C& c) { return m.exPut(c); });
  add("redo", {"red"}, "", "redoes a change, as <C-r> does",
      [](M& m, const C&) { return m.undo(false, 1); });
  add("retab", {"ret"}, "[!]",
      "rewrites leading blanks as spaces with expand_tab, or as tabs with !. Without a range, "
      "every line",
      [](M& m, const C& c) {
        exCall r = rangeOrAll(c);
        return m.retab(r.first, r.last, !c.arg.empty() && c.arg[0] == '!');
      });
  add("substitute", {"s"}, "/{pattern}/{replacement}/[flags]",
      "replaces the first match of pattern on each line, or every match with g. i ignores case and "
      "I matches it",
      [](M& m, const C& c) { return m.exSubstitute(c); });
  add("select", {}, "{query}",
      "puts a cursor on each capture of a syntax query. Without a range, every line",
      [](M& m, const C& c) {
        exCall r = rangeOrAll(c);
        // r.last is the start of the last line, so its end has to be looked up for that line's
        // text to be included.
        return m.selectQuery(c.arg, r.first, LineEnd(*c.t, r.last));
      });
  add("sort", {"sor"}, "[!][n][i][u]",
      "sorts the lines. ! reverses, n sorts by number, i ignores case and u drops repeats. Without "
      "a range, every "
      "line",
      [](M& m, const C& c) {
        exCall r = rangeOrAll(c);
        return m.sortLines(r.first, r.last, c.arg);
      });
  add("undo", {"u"}, "", "undoes a change, as u does",
      [](M& m, const C&) { return m.undo(true, 1); });
  // "g!" works as a short form because exName cuts it off as one name; as "g" it would find the
  // row of :global.
  add("vglobal", {"v", "g!"}, "/{pattern}/{command}",
      "runs command on each line that does not match. Without a range, every line",
      [](M& m, const C& c) { return m.exGlobal(c); });
  add("yank", {"y"}, "[x] [count]", "yanks the lines into register x, or count lines from the last",
      [](M& m, const C& c) { return m.exDeleteYank(c); });
}

}  // namespace sorn::vim
