// Motions and the goal column: the motion table and its dispatch, the
// character, line, window and mark motions, landing with virtual columns, and
// fold-aware line steps. The structure motions' scans live in words.cpp.
#include "sorn/vim/motions.hpp"

#include <algorithm>
#include <limits>

#include "sorn/unicode/unicode.hpp"
#include "sorn/vim/columns.hpp"
#include "sorn/vim/keys.hpp"
#include "sorn/vim/machine.hpp"
#include "sorn/vim/tables.hpp"
#include "sorn/vim/words.hpp"

namespace sorn::vim {
namespace {

// The "$" row stores this in motion_.want as the goal column, meaning the end of whatever line is
// reached. land and atGoal test for it before treating the goal as a real column, so it must not
// enter column arithmetic.
constexpr int64_t kEndOfLine = std::numeric_limits<int64_t>::max();

// Zero-based. The max gives 0 rather than -1 when the text reports no lines, which keeps the upper
// bound of the clamps in lineStartOf and lineOf from falling below their lower one.
int64_t lastLineOf(const Text& t) { return std::max<int64_t>(t.Lines(), 1) - 1; }
int64_t lineStartOf(const Text& t, int64_t line) {
  return t.LineStart(std::clamp<int64_t>(line, 0, lastLineOf(t)));
}
// Clamps twice: the position into the text, then the line number into the range that lineStartOf
// accepts.
int64_t lineOf(const Text& t, int64_t pos) {
  return std::clamp<int64_t>(t.LineOf(std::clamp<int64_t>(pos, 0, t.Len())), 0, lastLineOf(t));
}
int64_t column(const Text& t, int64_t pos, int64_t tab) {
  return ColumnFrom(t, LineStart(t, pos), 0, pos, tab);
}

// Keeps the cursor where the motion began, so a row can fail from any point by returning this.
motionResult failed(const motionCall& c) { return {c.c, Kind::kFailed}; }

// The mark name after the first byte of "'a" or "`a"; a back-quote names "'".
Mark markName(std::string_view cmd) {
  // For "`a" this decodes "a". For "``" it decodes a back-quote, which is mapped to a quote, so
  // both spellings of the previous-position mark look up one name.
  Mark name = unicode::DecodeRune(cmd.substr(1)).rune;
  return name == U'`' ? U'\'' : name;
}

}  // namespace

// Brings a position at or past the line's end back onto the last character. With a line from 10 to
// 13, position 13 goes to the character before it, at 12 if that is one byte long. An empty line
// has no character to step onto, so its position stays as it is.
int64_t clamp(const Text& t, int64_t pos) {
  int64_t start = LineStart(t, pos);
  int64_t end = LineEnd(t, pos);
  if (pos >= end && end > start) return prev(t, start, end);
  return pos;
}

// Finds the start of the character that holds pos, so that a cursor does not rest inside a
// multi-byte character. A line's start and the text's end are boundaries already and return at
// once.
int64_t characterStart(const Text& t, int64_t pos) {
  const int64_t ls = LineStart(t, pos);
  if (pos <= ls || pos >= t.Len()) return pos;
  // Between two ASCII bytes there is always a boundary, except inside CR LF;
  // the walk over characters starts at the nearest such pair before pos
  // (a short look back), else at the line's start.
  auto asciiPair = [](unsigned char a, unsigned char b) { return a < 0x80 && b < 0x80 && !(a == '\r' && b == '\n'); };
  // Every key settles the cursors here: the common case reads two bytes.
  const std::string pair = t.Slice(pos - 1, pos + 1);
  if (asciiPair(static_cast<unsigned char>(pair[0]), static_cast<unsigned char>(pair[1]))) return pos;
  // Bounds the backward scan on long lines. If no ASCII pair turns up in this many bytes, at stays
  // at the line's start and the walk below covers the whole stretch: slower, but with the same
  // result.
  constexpr int64_t kLookBack = 256;
  const int64_t from = std::max(ls, pos - kLookBack);
  const std::string back = t.Slice(from, pos + 1);
  const auto byte = [&](int64_t p) { return static_cast<unsigned char>(back[static_cast<std::size_t>(p - from)]); };
  int64_t at = ls;
  // Stopping at p > from keeps p - 1 inside the slice. The first pair met is the nearest to pos,
  // which makes the forward walk as short as it can be.
  for (int64_t p = pos - 1; p > from; --p) {
    if (asciiPair(byte(p - 1), byte(p))) {
      at = p;
      break;
    }
  }
  const int64_t end = LineEnd(t, pos);
  // A step that would pass pos means the character at "at" spans pos, so at is the answer. The n
  // <= at test ends the loop should next make no progress.
  while (at < pos) {
    const int64_t n = next(t, at, end);
    if (n > pos || n <= at) break;
    at = n;
  }
  return at;
}

int64_t lastChar(const Text& t, int64_t pos) { return prev(t, LineStart(t, pos), pos); }

// Returns the start of the line k below, stopping at the last line. A negative k counts as 0.
int64_t down(const Text& t, int64_t pos, int64_t k) {
  int64_t line = lineOf(t, pos);
  return lineStartOf(t, line + std::min(std::max<int64_t>(k, 0), lastLineOf(t)));
}

int64_t up(const Text& t, int64_t pos, int64_t k) {
  int64_t line = lineOf(t, pos);
  return lineStartOf(t, line - std::min(std::max<int64_t>(k, 0), line));
}

// Maps typed keys to the key of their row in the motion table. Exact names are tried first, and
// only then the forms that carry an argument, whose placeholder strings must match the row keys
// letter for letter.
std::optional<std::string> motionOf(std::string_view keys) {
  const auto& rows = PackageTables().motions;
  std::string k(keys);
  if (rows.count(k)) return k;
  if (keys.size() >= 2 && (keys[0] == '`' || keys[0] == '\'')) {
    std::string_view rest = keys.substr(1);
    // The rest must be one whole character: "'a" passes, while "'ab" does not because the decoded
    // size is 1 and the rest is 2 bytes.
    if (isCharKey(rest) && static_cast<std::size_t>(unicode::DecodeRune(rest).size) == rest.size()) {
      return keys[0] == '`' ? "`{mark}" : "'{mark}";
    }
  }
  if (!keys.empty() && keys[0] == '/') return "/{pattern}<CR>";
  if (!keys.empty() && keys[0] == '?') return "?{pattern}<CR>";
  // The '<' test keeps out named keys: "f<" is a find for a literal '<', but "f<Esc>" is longer
  // than two bytes and starts with '<' after the f, so it is no motion. A multi-byte character
  // after the f still passes.
  if (keys.size() >= 2 && (keys[0] == 'f' || keys[0] == 't' || keys[0] == 'F' || keys[0] == 'T') &&
      (keys.size() == 2 || keys[1] != '<')) {
    return std::string(1, keys[0]) + "{char}";
  }
  return std::nullopt;
}

bool isJump(std::string_view keys) {
  static const char* const kJumps[] = {"#", "%", "(", ")", "*", "G", "H", "L", "M", "N", "n", "{", "}",
                                       "[[", "[]", "][", "]]", "gD", "gd", "gg", "<C-End>"};
  for (const char* j : kJumps) {
    if (keys == j) return true;
  }
  // Marks and searches are told by their first byte, and need something after it: a lone "/" is
  // not a jump.
  return keys.size() > 1 && (keys[0] == '\'' || keys[0] == '`' || keys[0] == '/' || keys[0] == '?');
}

// ---- the machine's motion operations ----

std::string Machine::virtualWhere() const {
  // Goal(0) is used as a probe. If the host answers it, the host supplies the goal columns, and
  // virtual editing counts as off whatever the setting says.
  if (h_->Goal(0).has_value()) return "";
  return motion_.virtual_edit;
}

// Tells whether the cursor may stand in columns beyond the line's text. "onemore" gives false here
// because it allows just the line's end itself; land handles it through virtualWhere.
bool Machine::virtualOn() const {
  if (h_->Goal(0).has_value()) return false;
  if (motion_.virtual_edit == "all") return loop_.mode == Mode::kNormal || loop_.mode == Mode::kVisual;
  if (motion_.virtual_edit == "block") return loop_.mode == Mode::kVisual && vis_.kind == "<C-v>";
  return false;
}

// The number of columns the cursor stands beyond its line's end.
int64_t Machine::Past() const {
  if (!virtualOn()) return 0;
  TextPtr t = text();
  int64_t c = cursor();
  // The stored distance holds only while the cursor is at the place land recorded and that place
  // is still a line's end. After a move or an edit elsewhere a stale value therefore reads as 0
  // without being cleared.
  if (c != motion_.past_at || c != LineEnd(*t, c)) return 0;
  return motion_.past;
}

// The last field of the outcome tells whether the keys name a motion at all. A motion that is
// known but cannot move still gives true there, with Kind::kFailed as its kind.
motionOutcome Machine::motion(const std::string& keys, int64_t count, const std::string& op) {
  std::optional<std::string> pattern = motionOf(keys);
  if (!pattern) return {cursor(), Kind::kExclusive, false};
  // at() throws when the row is missing, so every pattern that motionOf can return needs a
  // registered row.
  const motionKey& row = PackageTables().motions.at(*pattern);
  // This local must outlive row.run, since the call carries just the raw pointer.
  TextPtr t = text();
  motionCall call;
  call.t = t.get();
  call.c = cursor();
  // count keeps 0 for "no count given", which G, % and gM need to tell apart from 1. n is the same
  // number with 1 as its default, for rows that simply repeat.
  call.count = std::max<int64_t>(count, 0);
  call.n = count > 0 ? count : 1;
  call.sol = LineStart(*t, call.c);
  call.cmd = keys;
  call.op = op;
  motionResult r = row.run(*this, call);
  return {r.pos, r.kind, true};
}

// With goal_set false the goal column is dropped, and the next vertical motion takes a new one
// from where the cursor then is. The old number stays in want but is not used while want_set is
// false.
motionResult Machine::moved(int64_t pos, Kind kind, bool goal_set) {
  motion_.want_set = goal_set;
  return {pos, kind};
}

// Settles where the cursor may rest after a motion. Without virtual editing it must be on a
// character; with it, or with "onemore" in normal mode, the line's end is allowed too.
int64_t Machine::land(const Text& t, int64_t pos) {
  motion_.past = 0;
  bool onemore = virtualWhere() == "onemore" && loop_.mode == Mode::kNormal;
  bool virt = virtualOn();
  if (!virt && !onemore) return clamp(t, pos);
  if (!motion_.want_set || motion_.want == kEndOfLine) return pos;
  int64_t e = LineEnd(t, pos);
  int64_t w = column(t, e, tabWidth());
  // A goal inside the line's text needs no adjusting. At or beyond the text's width, the cursor
  // goes to the line's end, and virtual editing also records the remainder: width 5 and goal 8
  // give a past of 3.
  if (motion_.want < w) return pos;
  if (virt) {
    motion_.past_at = e;
    motion_.past = motion_.want - w;
  }
  return e;
}

// Both from and line are byte positions, line being a line's start. The goal is taken just once in
// a run of vertical motions, so passing through a short line does not lose the column the run
// began with.
int64_t Machine::toLine(const Text& t, int64_t from, int64_t line) {
  if (!motion_.want_set) {
    motion_.want = goal(t, from);
    motion_.want_set = true;
  }
  return atGoal(t, line, motion_.want);
}

int64_t Machine::goal(const Text& t, int64_t pos) const {
  if (std::optional<int64_t> g = h_->Goal(pos)) return *g;
  return shownColumn(t, pos);
}

// Outside insert and replace modes the cursor on a tab counts as standing on the tab's last
// column. With a tab width of 8 and the tab at column 0, this gives 8 - 1 = 7, where insert mode
// gives 0.
int64_t Machine::shownColumn(const Text& t, int64_t pos) const {
  int64_t tab = tabWidth();
  int64_t col = column(t, pos, tab);
  if (loop_.mode != Mode::kInsert && loop_.mode != Mode::kReplace && pos < LineEnd(t, pos) && at(t, pos) == '\t') {
    return column(t, pos + 1, tab) - 1;
  }
  return col;
}

int64_t Machine::atGoal(const Text& t, int64_t line, int64_t col) const {
  // A host that supplies goal columns must also be the one to resolve them. The end-of-line goal
  // is no column of the host's, so it goes through atColumn.
  if (h_->Goal(0).has_value() && col != kEndOfLine) return hostAtGoal(line, col);
  return atColumn(t, line, col, tabWidth());
}

// Like goal, but a tab counts by its first column in every mode.
int64_t Machine::keptColumn(const Text& t, int64_t pos) const {
  if (std::optional<int64_t> g = h_->Goal(pos)) return *g;
  return column(t, pos, tabWidth());
}

int64_t Machine::foldDown(const Text& t, int64_t pos, int64_t k) const {
  int64_t line = lineOf(t, pos);
  int64_t lines = std::max<int64_t>(t.Lines(), 1);
  for (int64_t i = 0; i < k; ++i) {
    int64_t e = hostFold(line).last;
    // At the last line the steps already taken are kept. If there were none, the result is the
    // start of the line pos is on, which j and + compare with c.sol to detect failure.
    if (e + 1 >= lines) break;
    line = hostFold(e + 1).first;
  }
  return lineStartOf(t, line);
}

int64_t Machine::foldUp(const Text& t, int64_t pos, int64_t k) const {
  // Starting from the fold's first line keeps the lines of the cursor's own fold from being
  // counted as steps.
  int64_t line = hostFold(lineOf(t, pos)).first;
  for (int64_t i = 0; i < k && line > 0; ++i) line = hostFold(line - 1).first;
  return lineStartOf(t, line);
}

// Widens a range to whole folds. The results are line numbers, not positions, and the second one
// is included in the range.
std::pair<int64_t, int64_t> Machine::foldedLines(const Text& t, int64_t start, int64_t end) const {
  return {hostFold(lineOf(t, start)).first, hostFold(lineOf(t, end)).last};
}

// t is taken by reference because showing a mark can change which text is current. Callers must
// read the returned position against t as it is after the call.
std::optional<int64_t> Machine::markAt(TextPtr& t, int64_t pos, Mark name, bool op_pending) {
  switch (name) {
    case U'(':
      return sentenceBack(*t, pos, 1);
    case U')':
      return sentenceForward(*t, pos, 1);
    case U'{':
      return paragraphBack(*t, pos, 1);
    case U'}':
      return paragraphForward(*t, pos, 1);
    default:
      break;
  }
  if (std::optional<int64_t> p = mark(name)) return p;
  // With an operator pending the host is not asked to show the mark, so both ends of the
  // operator's range stay in the same text.
  if (name >= U'A' && name <= U'Z' && !op_pending && h_->ShowMark(name)) {
    t = text();
    return mark(name);
  }
  return std::nullopt;
}

int64_t Machine::window(const Text& t, const std::string& keys, int64_t n) {
  View v = viewport();
  int64_t top = LineStart(t, v.top);
  int64_t end = down(t, top, std::max<int64_t>(v.lines - 1, 0));
  if (keys == "H") return std::min(end, down(t, top, n - 1));
  if (keys == "L") return std::max(top, up(t, end, n - 1));
  int64_t k = lineOf(t, end) - lineOf(t, top);
  return down(t, top, k / 2);
}

// ---- the table ----

void registerMotions(Tables& tables) {
  // Rows may return a line's end as the position; bringing it onto a character is the work of
  // land. Rows that go through toLine keep the goal column, while those that pass false to moved
  // drop it.
  auto& rows = tables.motions;
  using M = Machine;
  using C = motionCall;

  rows["h"] = {"moves left", [](M& m, const C& c) -> motionResult {
                 const Text& t = *c.t;
                 int64_t n = c.n;
                 // An operator works on real text, so the columns beyond the line's end count just
                 // for plain moves.
                 int64_t past = c.op.empty() ? m.Past() : 0;
                 if (past > 0) {
                   // Still beyond the end after the move: the byte position stays and only the
                   // goal shrinks. With width 5, past 3 and n = 1 the goal is 7, from which land
                   // records a past of 2. A larger n first uses up the past columns, then steps
                   // over characters.
                   if (n < past) {
                     m.motion_.want = past + column(t, c.c, m.tabWidth()) - n;
                     m.motion_.want_set = true;
                     return {c.c, Kind::kExclusive};
                   }
                   n -= past;
                 }
                 int64_t pos = c.c;
                 for (int64_t i = 0; i < n && pos > c.sol; ++i) pos = prev(t, c.sol, pos);
                 return m.moved(pos, Kind::kExclusive, false);
               }};
  rows["l"] = {"moves right", [](M& m, const C& c) -> motionResult {
                 const Text& t = *c.t;
                 int64_t e = LineEnd(t, c.c);
                 int64_t pos = c.c;
                 for (int64_t i = 0; i < c.n && pos < e; ++i) pos = next(t, pos, e);
                 if (c.op.empty() && m.virtualOn() && pos >= e) {
                   m.motion_.want = m.shownColumn(t, c.c) + m.Past() + c.n;
                   m.motion_.want_set = true;
                   return {e, Kind::kExclusive};
                 }
                 return m.moved(pos, Kind::kExclusive, false);
               }};
  rows["j"] = {"moves down a line", [](M& m, const C& c) -> motionResult {
                 int64_t line = m.foldDown(*c.t, c.c, c.n);
                 // No line was gained, so the motion fails before toLine can touch the goal
                 // column.
                 if (line == c.sol) return failed(c);
                 return {m.toLine(*c.t, c.c, line), Kind::kLinewise};
               }};
  rows["k"] = {"moves up a line", [](M& m, const C& c) -> motionResult {
                 int64_t line = m.foldUp(*c.t, c.c, c.n);
                 if (line == c.sol) return failed(c);
                 return {m.toLine(*c.t, c.c, line), Kind::kLinewise};
               }};
  rows["gg"] = {"goes to the first line, or line n", [](M& m, const C& c) -> motionResult {
                  return {m.toLine(*c.t, c.c, down(*c.t, 0, c.n - 1)), Kind::kLinewise};
                }};
  rows["G"] = {"goes to the last line, or line n", [](M& m, const C& c) -> motionResult {
                 const Text& t = *c.t;
                 int64_t line = c.count > 0 ? down(t, 0, c.count - 1) : lineStartOf(t, lastLineOf(t));
                 return {m.toLine(t, c.c, line), Kind::kLinewise};
               }};
  rows["<C-End>"] = {"goes to the last character of the last line, or of line n",
                     [](M& m, const C& c) -> motionResult {
                       const Text& t = *c.t;
                       int64_t line = c.count > 0 ? down(t, 0, c.count - 1) : lineStartOf(t, lastLineOf(t));
                       return m.moved(lastChar(t, LineEnd(t, line)), Kind::kInclusive, false);
                     }};
  rows["<BS>"] = {"moves left, n characters, onto the line before at a line's start",
                  [](M& m, const C& c) -> motionResult {
                    const Text& t = *c.t;
                    if (c.c == 0) return failed(c);
                    m.motion_.wrapped = false;
                    int64_t pos = c.c;
                    for (int64_t i = 0; i < c.n && pos > 0; ++i) {
                      int64_t ls = LineStart(t, pos);
                      if (pos == ls) {
                        --pos;
                        // pos is now on the line break. A plain move goes on to the last character
                        // of that line, unless the line is empty. An operator stays on the break
                        // so that its range takes the break in: in "ab\ncd" from 3, a plain move
                        // gives 1 and an operator gives 2.
                        if (c.op.empty() && !emptyLine(t, pos)) pos = prev(t, LineStart(t, pos), pos);
                        m.motion_.wrapped = !c.op.empty();
                      } else {
                        pos = prev(t, ls, pos);
                      }
                    }
                    return m.moved(pos, Kind::kExclusive, false);
                  }};
  rows["go"] = {"goes to byte n", [](M& m, const C& c) -> motionResult {
                  const Text& t = *c.t;
                  // Bytes are counted from 1, so n = 1 is position 0. A target inside a multi-byte
                  // character is then backed up to the character's first byte.
                  int64_t pos = std::min(c.n - 1, t.Len());
                  while (pos > 0 && unicode::IsContinuationByte(at(t, pos))) --pos;
                  return m.moved(clamp(t, pos), Kind::kExclusive, false);
                }};
  auto window = [](M& m, const C& c) -> motionResult {
    return {m.toLine(*c.t, c.c, m.window(*c.t, c.cmd, c.n)), Kind::kLinewise};
  };
  rows["H"] = {"goes to the top line of the window, or line n from it", window};
  rows["M"] = {"goes to the middle line of the window", window};
  rows["L"] = {"goes to the bottom line of the window, or line n from it", window};
  rows["0"] = {"goes to the start of the line",
               [](M& m, const C& c) -> motionResult { return m.moved(c.sol, Kind::kExclusive, false); }};
  rows["^"] = {"goes to the first non-blank of the line", [](M& m, const C& c) -> motionResult {
                 return m.moved(firstNonBlank(*c.t, c.sol, LineEnd(*c.t, c.c)), Kind::kExclusive, false);
               }};
  rows["$"] = {"goes to the end of the line, or of the line n-1 below", [](M& m, const C& c) -> motionResult {
                 const Text& t = *c.t;
                 // Later j and k moves then follow the end of each line reached, however long it
                 // is.
                 m.motion_.want = kEndOfLine;
                 m.motion_.want_set = true;
                 return {lastChar(t, LineEnd(t, down(t, c.c, c.n - 1))), Kind::kInclusive};
               }};
  rows["g_"] = {"goes to the last non-blank of the line, or of the line n-1 below",
                [](M& m, const C& c) -> motionResult {
                  const Text& t = *c.t;
                  int64_t s = down(t, c.c, c.n - 1);
                  int64_t pos = LineEnd(t, s);
                  for (;;) {
                    // A line that is empty or all blanks ends the walk at its start instead of
                    // running into the line before.
                    if (pos <= s) {
                      pos = s;
                      break;
                    }
                    int64_t p = prev(t, s, pos);
                    unsigned char b = at(t, p);
                    if (b != ' ' && b != '\t') {
                      pos = p;
                      break;
                    }
                    pos = p;
                  }
                  return m.moved(pos, Kind::kInclusive, false);
                }};
  rows["|"] = {"goes to column n", [](M& m, const C& c) -> motionResult {
                 return m.moved(atColumn(*c.t, c.sol, c.n - 1, m.tabWidth()), Kind::kExclusive, false);
               }};
  auto firstDown = [](M& m, const C& c) -> motionResult {
    const Text& t = *c.t;
    int64_t line = m.foldDown(t, c.c, c.n);
    if (line == c.sol) return failed(c);
    return m.moved(firstNonBlank(t, line, LineEnd(t, line)), Kind::kLinewise, false);
  };
  rows["+"] = {"goes to the first non-blank n lines down", firstDown};
  rows["<CR>"] = {"goes to the first non-blank n lines down", firstDown};
  rows["-"] = {"goes to the first non-blank n lines up", [](M& m, const C& c) -> motionResult {
                 const Text& t = *c.t;
                 int64_t line = m.foldUp(t, c.c, c.n);
                 if (line == c.sol) return failed(c);
                 return m.moved(firstNonBlank(t, line, LineEnd(t, line)), Kind::kLinewise, false);
               }};
  rows["_"] = {"goes to the first non-blank of the line, or of the line n-1 below",
               [](M& m, const C& c) -> motionResult {
                 const Text& t = *c.t;
                 // Steps n - 1 lines, so a count of 1 stays on this line. Unlike + this does not
                 // fail when no line is gained.
                 int64_t line = m.foldDown(t, c.c, c.n - 1);
                 return m.moved(firstNonBlank(t, line, LineEnd(t, line)), Kind::kLinewise, false);
               }};
  rows["gM"] = {"goes to the middle of the line's text, or n% along it", [](M& m, const C& c) -> motionResult {
                  const Text& t = *c.t;
                  int64_t tab = m.tabWidth();
                  int64_t w = ColumnFrom(t, c.sol, 0, LineEnd(t, c.c), tab);
                  int64_t p = c.count > 0 ? std::min<int64_t>(c.count, 100) : 50;
                  // Computes w * p / 100 in two parts, so a very wide line does not make a large
                  // product. For w = 250 and p = 50 it is 2 * 50 + 50 * 50 / 100 = 125.
                  return m.moved(atColumn(t, c.sol, w / 100 * p + w % 100 * p / 100, tab), Kind::kExclusive,
                                 false);
                }};

  // Marks.
  rows["`{mark}"] = {"goes to the mark", [](M& m, const C& c) -> motionResult {
                       // Uses its own text pointer and not c.t, since markAt may replace it.
                       TextPtr t = m.text();
                       std::optional<int64_t> p = m.markAt(t, c.c, markName(c.cmd), !c.op.empty());
                       if (!p) {
                         m.loop_.msg = "mark not set";
                         return failed(c);
                       }
                       return {*p, Kind::kExclusive};
                     }};
  rows["'{mark}"] = {"goes to the first non-blank of the mark's line", [](M& m, const C& c) -> motionResult {
                       TextPtr t = m.text();
                       std::optional<int64_t> p = m.markAt(t, c.c, markName(c.cmd), !c.op.empty());
                       if (!p) {
                         m.loop_.msg = "mark not set";
                         return failed(c);
                       }
                       // Reads t after markAt, so the line's bounds come from the text that holds
                       // the mark.
                       int64_t s = LineStart(*t, *p);
                       return {firstNonBlank(*t, s, LineEnd(*t, s)), Kind::kLinewise};
                     }};

  // Words.
  auto word = [](bool back, bool end) {
    return [back, end](M& m, const C& c) -> motionResult {
      const Text& t = *c.t;
      char last = c.cmd.empty() ? 0 : c.cmd.back();
      // The case of the last key selects words of non-blanks, which covers both "W" and "gE".
      bool big = last >= 'A' && last <= 'Z';
      int64_t pos = !back ? (end ? wordEnd(t, c.c, c.n, big, false) : wordForward(t, c.c, c.n, big, false))
                          : (end ? wordEndBack(t, c.c, c.n, big) : wordBack(t, c.c, c.n, big));
      m.motion_.want_set = false;
      // Clamping first makes a result at the line's end count as no move when the cursor is
      // already on the last character: with the end at 13 and the cursor at 12, a result of 13
      // fails.
      if (clamp(t, pos) == c.c) return failed(c);
      return {pos, end ? Kind::kInclusive : Kind::kExclusive};
    };
  };
  rows["w"] = {"goes to the start of the next word", word(false, false)};
  rows["W"] = {"goes to the start of the next word of non-blanks", word(false, false)};
  rows["b"] = {"goes to the start of the word", word(true, false)};
  rows["B"] = {"goes to the start of the word of non-blanks", word(true, false)};
  rows["e"] = {"goes to the end of the word", word(false, true)};
  rows["E"] = {"goes to the end of the word of non-blanks", word(false, true)};
  rows["ge"] = {"goes back to the end of the word before", word(true, true)};
  rows["gE"] = {"goes back to the end of the word of non-blanks before", word(true, true)};

  // Characters on the line.
  auto findRow = [](M& m, const C& c) -> motionResult {
    m.motion_.want_set = false;
    // Stored before the search, so ; and , can repeat a find that failed here.
    m.motion_.find = c.cmd;
    std::optional<int64_t> p = findChar(*c.t, c.c, c.n, c.cmd, false);
    if (!p) return failed(c);
    return {*p, c.cmd[0] == 'f' || c.cmd[0] == 't' ? Kind::kInclusive : Kind::kExclusive};
  };
  rows["f{char}"] = {"goes to the next char on the line", findRow};
  rows["F{char}"] = {"goes back to char on the line", findRow};
  rows["t{char}"] = {"goes to just before the next char on the line", findRow};
  rows["T{char}"] = {"goes back to just after char on the line", findRow};
  auto repeatFind = [](M& m, const C& c) -> motionResult {
    m.motion_.want_set = false;
    if (m.motion_.find.empty()) return failed(c);
    // Works on a copy: , rewrites the first letter for this run alone, and a later ; still goes
    // the original way.
    std::string keys = m.motion_.find;
    if (c.cmd == ",") {
      const auto& rev = PackageTables().find_reversal;
      auto it = rev.find(keys.substr(0, 1));
      if (it == rev.end()) return failed(c);
      keys = it->second + keys.substr(1);
    }
    std::optional<int64_t> p = findChar(*c.t, c.c, c.n, keys, true);
    if (!p) return failed(c);
    // The kind follows the letter actually run, after any reversal, not the one that was typed
    // first.
    return {*p, keys[0] == 'f' || keys[0] == 't' ? Kind::kInclusive : Kind::kExclusive};
  };
  rows[";"] = {"repeats the last f, t, F or T", repeatFind};
  rows[","] = {"repeats the last f, t, F or T the other way", repeatFind};

  // Brackets, sentences, paragraphs, sections.
  rows["%"] = {"goes to the bracket matching the next one on the line, or n% down the file",
               [](M& m, const C& c) -> motionResult {
                 const Text& t = *c.t;
                 if (c.count > 0) {
                   int64_t lines = std::max<int64_t>(t.Lines(), 1);
                   // Rounds up: 50% of 7 lines is (350 + 99) / 100 = 4, the line with index 3. A
                   // percentage over 100 is brought back to the last line by lineStartOf.
                   int64_t line = (c.count * lines + 99) / 100;
                   return {m.toLine(t, c.c, lineStartOf(t, line - 1)), Kind::kLinewise};
                 }
                 m.motion_.want_set = false;
                 std::optional<int64_t> p = match(t, c.c);
                 if (!p) return failed(c);
                 return {*p, Kind::kInclusive};
               }};
  rows[")"] = {"goes to the next sentence", [](M& m, const C& c) -> motionResult {
                 return m.moved(sentenceForward(*c.t, c.c, c.n), Kind::kExclusive, false);
               }};
  rows["("] = {"goes to the start of the sentence", [](M& m, const C& c) -> motionResult {
                 return m.moved(sentenceBack(*c.t, c.c, c.n), Kind::kExclusive, false);
               }};
  rows["}"] = {"goes to the next blank line", [](M& m, const C& c) -> motionResult {
                 return m.moved(paragraphForward(*c.t, c.c, c.n), Kind::kExclusive, false);
               }};
  rows["{"] = {"goes to the blank line above", [](M& m, const C& c) -> motionResult {
                 return m.moved(paragraphBack(*c.t, c.c, c.n), Kind::kExclusive, false);
               }};
  auto unmatched = [](M& m, const C& c) -> motionResult {
    m.motion_.want_set = false;
    bool brace = c.cmd.find_first_of("{}") != std::string::npos;
    char open = brace ? '{' : '(';
    char close = brace ? '}' : ')';
    // The bracket key gives the direction: ] searches after the cursor, [ before it. A negative
    // result means there is no such unmatched bracket.
    int64_t p = c.cmd[0] == ']' ? outerClose(*c.t, c.c, c.n, open, close) : outer(*c.t, c.c, c.n, open, close);
    if (p < 0) return failed(c);
    return {p, Kind::kExclusive};
  };
  rows["[("] = {"goes to the n-th unmatched ( before the cursor", unmatched};
  rows["[{"] = {"goes to the n-th unmatched { before the cursor", unmatched};
  rows["])"] = {"goes to the n-th unmatched ) after the cursor", unmatched};
  rows["]}"] = {"goes to the n-th unmatched } after the cursor", unmatched};
  auto section = [](M& m, const C& c) -> motionResult {
    m.motion_.want_set = false;
    const Text& t = *c.t;
    char wanted = c.cmd == "][" || c.cmd == "[]" ? '}' : '{';
    bool forward = c.cmd[0] == ']';
    int64_t last = lastLineOf(t);
    int64_t line = lineOf(t, c.c);
    for (int64_t i = 0; i < c.n; ++i) {
      // Moves a line before testing, so a cursor already on a matching line goes on to another
      // one.
      for (;;) {
        if (forward) {
          // Running out of lines ends the motion at the text's edge, even with counts left, so
          // this row does not fail. The end is inclusive so that an operator takes in the last
          // character.
          if (line >= last) return {lastChar(t, t.Len()), Kind::kInclusive};
          ++line;
        } else {
          if (line <= 0) return {0, Kind::kExclusive};
          --line;
        }
        if (at(t, t.LineStart(line)) == static_cast<unsigned char>(wanted)) break;
        if (c.cmd == "]]" && !c.op.empty() && line > 0 && at(t, t.LineStart(line - 1)) == '}') break;
      }
    }
    return {t.LineStart(line), Kind::kExclusive};
  };
  rows["]]"] = {"goes to the next line starting with {", section};
  rows["]["] = {"goes to the next line starting with }", section};
  rows["[["] = {"goes to the line starting with { above", section};
  rows["[]"] = {"goes to the line starting with } above", section};
}

}  // namespace sorn::vim
