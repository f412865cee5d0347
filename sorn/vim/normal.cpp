// Normal-mode parser and the normal keys: counts, registers, prefix keys and
// the pending operator are gathered one key at a time, and `command` decides
// what a complete command is.
#include <algorithm>
#include <cstdio>
#include <string_view>

#include "sorn/unicode/unicode.hpp"
#include "sorn/vim/columns.hpp"
#include "sorn/vim/keys.hpp"
#include "sorn/vim/machine.hpp"
#include "sorn/vim/motions.hpp"
#include "sorn/vim/tables.hpp"

namespace sorn::vim {
namespace {

// Compares the whole text, so a lone g waits for another key while a finished gg passes through.
// The window key and the i and a of text objects are not listed, because normal handles their
// waiting itself.
bool isPrefix(std::string_view text) {
  static constexpr std::string_view kPrefixes[] = {"g", "f", "t", "F", "T", "\"", "q", "@",
                                                   "r", "m", "`", "'", "z", "Z", "[", "]"};
  return std::find(std::begin(kPrefixes), std::end(kPrefixes), text) != std::end(kPrefixes);
}

// Marks m can set besides the letters.
bool markable(std::string_view rest) {
  // One byte is required, so special keys, characters of several bytes and an empty rest are
  // refused and the m falls through to command.
  if (rest.size() != 1) return false;
  char c = rest[0];
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '\'' || c == '`' || c == '[' ||
         c == ']' || c == '<' || c == '>';
}

// The character a register or macro key names; 0 for a special key.
Mark keyChar(std::string_view k) {
  if (!isCharKey(k)) return 0;
  return unicode::DecodeRune(k).rune;
}

std::string digits(int64_t n) { return std::to_string(n); }

}  // namespace

// Each call takes one key and either stores it in cmd_ and returns, or finishes a command and
// passes it on, mostly to command. The tests run in order and the first that fits wins, so moving
// one changes which meaning a key gets.
Error Machine::normal(const Key& key) {
  if (cmd_.wait) return takeChar(key);
  Key text = cmd_.pending + key;
  // Cleared before any branch, so a path that needs one more key has to set pending again, and the
  // others leave nothing half typed.
  cmd_.pending.clear();

  // A 0 is a digit only once a count has begun, otherwise it goes on as the motion to the line
  // start. In 10w it extends the 1, but in 2q=0 the q= has already reset the count, so the 0
  // moves. The size test keeps the 3 of f3 from being counted.
  if (text.size() == 1 && ((text[0] >= '1' && text[0] <= '9') || (text[0] == '0' && cmd_.count > 0))) {
    cmd_.count = addDigit(cmd_.count, text[0] - '0');
    cmd_.counted = true;
    return {};
  }

  if (!cmd_.op.empty()) {
    // A longer registered operator wins over a motion: with y pending and ys registered, an s
    // makes the operator ys instead of ending the command. Its counts stay as typed.
    if (ext_.ops.count(cmd_.op + text)) {
      cmd_.op += text;
      return {};
    }
    // Comes before the prefix test below, so a key that would normally wait for another one
    // completes the command here.
    if (keyedFor(Mode::kNormal, cmd_.op + text)) return command(text);
    // After an operator these keys are kept in force and do not start a selection; the operator
    // goes on waiting for its motion.
    if (text == "v" || text == "V" || text == "<C-v>") {
      cmd_.force = text;
      return {};
    }
    if (cmd_.op.size() == 2 && text.size() == 1 && text[0] == cmd_.op[1]) return command(text);
  }

  if (isPrefix(text)) {
    cmd_.pending = text;
    cmd_.counted = text == "\"";
    return {};
  }

  // Views into text, which lives until the end of this call. The text must not be empty, since
  // substr(1) throws on an empty one.
  std::string_view rest = std::string_view(text).substr(1);
  switch (text[0]) {
    case '"':
      cmd_.counted = true;
      // The count typed so far moves to before, which frees count for a second one. In 2"a3p
      // before is 2 and count is 3, and command multiplies them to 6.
      if (Mark c = keyChar(rest)) {
        cmd_.reg = c;
        cmd_.before = cmd_.count;
        cmd_.count = 0;
        return {};
      }
      // A special key where the register's name belongs ends the command
      // typed so far without effect, as <Esc> does: its count and register
      // are dropped.
      cmd_.count = 0;
      cmd_.before = 0;
      cmd_.reg = 0;
      // The beep sounds only when an operator was waiting; a bare register prefix is dropped
      // silently.
      if (!cmd_.op.empty()) {
        cmd_.op.clear();
        cmd_.op_count = 0;
        cmd_.force.clear();
        loop_.beep = true;
      }
      return {};
    case 'm':
      if (markable(rest)) {
        // The backtick and the quote name the same mark, so both are stored under the quote.
        host().SetMark(rest[0] == '`' ? U'\'' : static_cast<Mark>(rest[0]), cursor());
        return {};
      }
      break;
    default:
      break;
  }
  // A count of 1 turns following on, 2 turns it off and anything else flips it. This has to come
  // before the macro branch, which would take the = as a register name.
  if (text == "q=") {
    mc_.follow = cmd_.count == 1 ? true : cmd_.count == 2 ? false : !mc_.follow;
    cmd_.count = 0;
    return {};
  }
  // The count is taken and reset first, so a special key in place of the register name ends the
  // command with no count left over. Without a typed count, @ runs once.
  if ((text[0] == 'q' || text[0] == '@') && text.size() > 1) {
    int64_t n = std::max<int64_t>(cmd_.count, 1);
    cmd_.count = 0;
    Mark c = keyChar(rest);
    if (c == 0) return {};
    if (text[0] == 'q') {
      // The old keys are cleared so that the recording starts empty. The count plays no part here.
      repeat_.recording = c;
      repeat_.macro.clear();
      return {};
    }
    // The marks are set before ex runs because its range reads them, and min and max put them in
    // text order whichever end the anchor is on. The count n is not used on this path.
    if (loop_.mode == Mode::kVisual && vis_.kind == "V") {
      // The selection is left, then the register runs once on each line.
      int64_t a = std::min(vis_.anchor, cursor());
      int64_t b = std::max(vis_.anchor, cursor());
      host().SetMark('<', a);
      host().SetMark('>', b);
      vis_.last_kind = vis_.kind;
      loop_.mode = Mode::kNormal;
      vis_.kind.clear();
      return ex("'<,'>normal @" + unicode::EncodeRune(c));
    }
    return execute(c, n);
  }
  // Waits for one more key even when an operator is pending; that operator is then dropped below
  // with the register.
  if (text == "<C-w>") {
    cmd_.pending = text;
    return {};
  }
  if (text.rfind("<C-w>", 0) == 0) {
    // The count goes back in front as text, so 3<C-w>j reaches the host as one string. Without a
    // count only the keys are sent.
    std::string cmd = (cmd_.count > 0 ? digits(cmd_.count) : "") + text;
    cmd_.count = 0;
    cmd_.reg = 0;
    cmd_.op.clear();
    cmd_.op_count = 0;
    return host().Unhandled(cmd);
  }
  // With an operator or a selection, i and a begin a text object such as iw and need another key.
  // In plain normal mode they go on to command and start an insert.
  if (!cmd_.op.empty() || loop_.mode == Mode::kVisual) {
    if (text.size() > 1) return command(text);
    if (text == "i" || text == "a") {
      cmd_.pending = text;
      return {};
    }
  }
  // Nothing in cmd_ is reset here, so in d/ the operator and its count are still pending when the
  // line opens.
  if (text == "/" || text == "?") {
    enterLine(loop_.mode, text, "");
    return {};
  }
  return command(text);
}

// Decides a complete command by trying its meanings in a fixed order: placing along a motion,
// visual keys, the start of an operator, an operator with its motion, aliases, edits, motions,
// scrolls, plug names and at last the key table. A key claimed early never reaches a later step.
Error Machine::command(const std::string& text) {
  const Tables& tables = PackageTables();
  // A missing second count counts as 1, so 2"ap gives 2 and not 0.
  if (cmd_.before > 0) {
    cmd_.count = mulCount(cmd_.before, std::max<int64_t>(cmd_.count, 1));
    cmd_.before = 0;
  }
  // Handled like an operator: it is stored, and the next complete command arrives as the motion to
  // place cursors along. Both zq tests stand before the visual branch, so Vjzqw works on a
  // selection.
  if (text == "zq" && cmd_.op.empty()) {
    cmd_.op = "zq";
    cmd_.op_count = cmd_.count;
    cmd_.count = 0;
    return {};
  }
  if (cmd_.op == "zq") {
    // Stays 0 when no count was typed, which the motion can tell from 1: on "(a) (b)" zq% goes to
    // the partner bracket and places cursors, while 1zq% places none.
    int64_t n = cmd_.op_count > 0 ? mulCount(cmd_.op_count, std::max<int64_t>(cmd_.count, 1)) : cmd_.count;
    cmd_.count = 0;
    cmd_.op.clear();
    cmd_.op_count = 0;
    cmd_.reg = 0;
    return along(text, n);
  }
  if (loop_.mode == Mode::kVisual) {
    int64_t n = cmd_.count;
    Mark reg = cmd_.reg;
    // Kept for a later repeat before cmd_ is reset. The reset comes before visualKey runs, so the
    // next command starts clean however that call returns.
    repeat_.dot_count = n;
    repeat_.dot_reg = reg;
    cmd_.count = 0;
    cmd_.reg = 0;
    return visualKey(text, n, reg);
  }
  // The count moves to op_count so that the motion can have its own. The register stays in cmd_
  // until the motion completes the command.
  if (cmd_.op.empty() && (tables.operators.count(text) || ext_.ops.count(text))) {
    cmd_.op = text;
    cmd_.op_count = cmd_.count;
    cmd_.count = 0;
    return {};
  }

  // In 2d3w the result is 2 times 3, so 6; in 2dw it is 2 times 1. With no count at all it stays
  // 0, so later code can tell a missing count from a typed 1.
  int64_t n = cmd_.op_count > 0 ? mulCount(cmd_.op_count, std::max<int64_t>(cmd_.count, 1)) : cmd_.count;
  Mark reg = cmd_.reg;
  std::string op = cmd_.op;
  repeat_.dot_count = n;
  repeat_.dot_reg = reg;
  cmd_.count = 0;
  cmd_.op.clear();
  cmd_.op_count = 0;
  cmd_.reg = 0;

  // A doubled operator comes through here too: dd arrives as operator d with d as its motion text.
  if (!op.empty()) return operate(op, reg, text, n, op + text);
  // An alias holds a one-character operator followed by its motion, so dl is split into d and l.
  // An alias with an empty target is skipped and the key is tried further down.
  if (auto it = tables.aliases.find(text); it != tables.aliases.end() && !it->second.to.empty()) {
    const std::string& to = it->second.to;
    return operate(to.substr(0, 1), reg, to.substr(1), n, text);
  }
  // An empty optional means the key is not an edit; a filled one means it was handled, even when
  // the error inside is empty.
  if (std::optional<Error> done = edit(text, n)) return *done;

  motionOutcome r = motion(text, n, "");
  // The ok flag only says that the text is a motion. One that cannot move is reported by its kind,
  // and it beeps and clears went so that the cursors do not follow it.
  if (r.ok) {
    if (r.kind == Kind::kFailed) {
      loop_.beep = true;
      mc_.went = false;
      return {};
    }
    TextPtr t = this->text();
    // A one-shot command sets the position without passing it through land, and $ goes to the line
    // end itself.
    if (ins_.oneshot) {
      setCursor(text == "$" ? LineEnd(*t, r.pos) : r.pos);
    } else {
      // The jump is recorded before the cursor moves, while cursor() still gives the place it
      // leaves.
      if (isJump(text)) jumpFrom(cursor());
      setCursor(land(*t, r.pos));
    }
    // Motions like G and gg name a place in the text, so replaying them would bring all following
    // cursors to one spot. In follow mode w moves every cursor, but G moves the primary alone.
    mc_.went = !(text == "G" || text == "H" || text == "L" || text == "M" || text == "gg" || text == "go" ||
              text == "[C" || text == "]C" || text == "<C-End>" ||
              (text.size() > 1 && (text[0] == '\'' || text[0] == '`')));
    return {};
  }

  if (scroll(text, n)) return {};
  // Plain motions and scrolls have returned by now and keep the flag as they left it; the commands
  // from here on reset it.
  motion_.want_set = false;
  if (text.rfind("<Plug>(", 0) == 0) {
    // The opening "<Plug>(" is 7 characters long, so "<Plug>(name)" gives "name" once the closing
    // bracket is dropped.
    std::string name = text.substr(7);
    if (!name.empty() && name.back() == ')') name.pop_back();
    return plug(name, n, false);
  }

  // A tab character and <C-i> are the same key and share one row. A key without a row does nothing
  // and is no error.
  auto it = tables.normal_keys.find(text == "\t" ? "<C-i>" : text);
  if (it == tables.normal_keys.end()) return {};
  // The call holds a bare pointer, so t has to stay in scope until run returns. The offsets below
  // belong to this text and are out of date once a row's function has changed the buffer.
  TextPtr t = this->text();
  normalCall call;
  call.t = t.get();
  call.c = cursor();
  call.start = LineStart(*t, call.c);
  call.end = LineEnd(*t, call.c);
  call.k = text;
  // Passed as it is, 0 meaning none typed; each row chooses its own default.
  call.count = n;
  call.reg = reg;
  return it->second.run(*this, call);
}

Error Machine::visualMode(const Key& key) {
  loop_.mode = Mode::kVisual;
  // The key itself serves as the kind, which is why other code compares it with "V". The anchor
  // starts at the cursor, so the selection begins with both ends in one place.
  vis_.kind = key;
  vis_.anchor = cursor();
  return {};
}

// The values about the cursor are read before startInsert, which may change what they depend on.
Error Machine::insertAt(const std::function<int64_t(const Text&, int64_t)>& where, const normalCall& call) {
  int64_t past = Past();
  bool all = virtualWhere() == "all";
  bool at_end = call.c >= call.end;
  if (Error err = startInsert(call.k, where(*call.t, call.c))) return err;
  // Carries the columns past the line end into the insert. With "all" and the cursor at the line
  // end, a goes one further than i: from 3 columns past, i pads 3 and a pads 4.
  if (call.k == "i" || call.k == "a") ins_.pad = past + (call.k == "a" && all && at_end ? 1 : 0);
  ins_.count = call.count;
  return {};
}

// One character on screen can consist of several code points, and each is described in turn,
// joined by " + ". An e with a combining acute accent gives "65 + cc 81" in byte form. At the line
// end or on an empty line there is nothing to describe.
std::string Machine::describe(const Text& t, int64_t pos, int64_t end, bool bytes) const {
  if (pos >= end) return "no character under the cursor";
  std::string ch = sliceOf(t, pos, next(t, pos, end));
  std::string out;
  std::string_view rest = ch;
  while (!rest.empty()) {
    unicode::Decoded d = unicode::DecodeRune(rest);
    std::string_view raw = rest.substr(0, static_cast<std::size_t>(d.size));
    rest.remove_prefix(static_cast<std::size_t>(d.size));
    if (!out.empty()) out += " + ";
    char buf[64];
    if (bytes) {
      for (std::size_t i = 0; i < raw.size(); ++i) {
        // The cast keeps bytes above 7f at two digits; a signed char would be widened to a
        // negative number and print as ffffffcc.
        std::snprintf(buf, sizeof buf, i == 0 ? "%02x" : " %02x", static_cast<unsigned char>(raw[i]));
        out += buf;
      }
      continue;
    }
    auto v = static_cast<unsigned long>(d.rune);
    out += raw;
    std::snprintf(buf, sizeof buf, " is %lu, hex %lx, octal %lo", v, v, v);
    out += buf;
    // Several digraphs may give the same character. The smallest name is taken, so the answer does
    // not depend on the order of the table.
    const std::string* best = nullptr;
    for (const auto& [name, r] : PackageTables().digraphs) {
      if (r == d.rune && (!best || name < *best)) best = &name;
    }
    if (best) out += ", digraph " + *best;
  }
  return out;
}

// ---- the table ----

void registerNormalKeys(Tables& tables) {
  // Each row pairs a help text with the function that command runs as its last resort. Assigning a
  // key twice replaces the earlier row.
  auto& rows = tables.normal_keys;
  using M = Machine;
  using C = normalCall;
  auto at_least_1 = [](const C& c) { return std::max<int64_t>(c.count, 1); };
  auto unhandled = [](M& m, const std::string& cmd) { return m.host().Unhandled(cmd); };

  // The returned functions outlive this one, so they capture the three flags and at_least_1 by
  // value.
  auto put = [=](bool after, bool just_past, bool reindent) {
    return [=](M& m, const C& c) { return m.put(c.reg, after, at_least_1(c), just_past, reindent); };
  };
  rows["p"] = {"puts the register after the cursor, n times", put(true, false, false)};
  rows["P"] = {"puts the register before the cursor, n times", put(false, false, false)};
  rows["gp"] = {"puts the register after the cursor, n times, and moves just past it", put(true, true, false)};
  rows["gP"] = {"puts the register before the cursor, n times, and moves just past it", put(false, true, false)};
  rows["]p"] = {"puts the register after the cursor, its lines at the line's indent", put(true, false, true)};
  rows["[p"] = {"puts the register before the cursor, its lines at the line's indent", put(false, false, true)};
  rows["]P"] = {"puts the register before the cursor, its lines at the line's indent", put(false, false, true)};
  rows["[P"] = {"puts the register before the cursor, its lines at the line's indent", put(false, false, true)};
  // The empty pattern stands for the last search, ~ for the last replacement and the closing & for
  // the last flags.
  rows["g&"] = {"repeats the last substitute on every line, with the last search and its flags",
                [](M& m, const C&) { return m.ex("%s//~/&"); }};
  rows["ga"] = {"shows the number of the character under the cursor", [](M& m, const C& c) {
                  m.loop_.msg = m.describe(*c.t, c.c, c.end, false);
                  return Error();
                }};
  rows["g8"] = {"shows the bytes of the character under the cursor", [](M& m, const C& c) {
                  m.loop_.msg = m.describe(*c.t, c.c, c.end, true);
                  return Error();
                }};
  rows["u"] = {"undoes n changes", [](M& m, const C& c) { return m.undo(true, c.count); }};
  rows["<C-r>"] = {"redoes n changes", [](M& m, const C& c) { return m.undo(false, c.count); }};
  rows["U"] = {"undoes the latest changes on the last line changed, or the U before",
               [](M& m, const C&) { return m.undoLine(); }};
  rows["."] = {"repeats the last change, with n as its count", [](M& m, const C& c) { return m.repeat(c.count); }};
  // The raw count is passed on because 0 means toggle. Raising it to 1 would turn Q into 1Q, and
  // QQ would no longer remove the cursor it placed.
  rows["Q"] = {"toggles a multicursor, 1Q only adds one and 2Q only removes one",
               [](M& m, const C& c) { return m.toggle(c.count); }};
  rows["gQ"] = {"puts back the multicursors removed last", [](M& m, const C&) {
                  // Set so that the step is not run again at each of the cursors it has just put
                  // back.
                  m.mc_.once = true;
                  m.restore();
                  return Error();
                }};
  rows["g<C-a>"] = {"numbers the multicursors from n", [](M& m, const C& c) { return m.number(std::max<int64_t>(c.count, 1)); }};
  // The range includes the cursor's line, so a count of 3 gives ".,.+2".
  rows[":"] = {"opens the command line, with n lines from the cursor's as its range", [](M& m, const C& c) {
                 m.enterLine(Mode::kNormal, ":", c.count > 0 ? ".,.+" + digits(c.count - 1) : "");
                 return Error();
               }};
  rows["<C-l>"] = {"hides the last search's highlight and removes the multicursors", [](M& m, const C&) {
                     m.searching_.hl = false;
                     m.mc_.once = true;
                     return m.clearCursors();
                   }};
  rows["gn"] = {"selects the next match of the last search",
                [](M& m, const C&) { return m.selectMatch(false); }};
  rows["gN"] = {"selects the match of the last search before the cursor",
                [](M& m, const C&) { return m.selectMatch(true); }};
  rows["<C-n>"] = {"selects the word under the cursor, for multicursors at its matches",
                   [](M& m, const C&) { return m.addCursor(); }};
  // The same line is passed as first and last, and the sign of the distance gives the direction:
  // positive moves down, negative up.
  rows["]e"] = {"moves the line n lines down", [](M& m, const C& c) {
                  return ErrorOf(m.moveBy(c.start, c.start, std::max<int64_t>(c.count, 1), "]e"));
                }};
  rows["[e"] = {"moves the line n lines up", [](M& m, const C& c) {
                  return ErrorOf(m.moveBy(c.start, c.start, -std::max<int64_t>(c.count, 1), "[e"));
                }};
  rows["[ "] = {"adds n blank lines above the line, leaving the cursor on its text",
                [](M& m, const C& c) { return m.blankLines(c.start, std::max<int64_t>(c.count, 1)); }};
  // One past the line end is the start of the next line. On the last line it lies beyond the end
  // of the text, and blankLines has to cope with that.
  rows["] "] = {"adds n blank lines below the line",
                [](M& m, const C& c) { return m.blankLines(c.end + 1, std::max<int64_t>(c.count, 1)); }};
  rows["gv"] = {"selects the last selection again", [](M& m, const C&) {
                  m.reselect();
                  return Error();
                }};
  rows["gt"] = {"goes to the next tab page, or page n", [unhandled](M& m, const C& c) {
                  return unhandled(m, c.count > 0 ? ":tabnext " + digits(c.count) : ":tabnext");
                }};
  // The number is a distance here, unlike in gt where it names a page, so a missing count is sent
  // as 1.
  rows["gT"] = {"goes to the tab page before, or n pages back", [=](M& m, const C& c) {
                  return unhandled(m, ":tabprevious " + digits(at_least_1(c)));
                }};
  rows["ZZ"] = {"writes the buffer if it is modified, and closes the window",
                [unhandled](M& m, const C&) { return unhandled(m, ":x"); }};
  rows["ZQ"] = {"closes the window without writing", [unhandled](M& m, const C&) { return unhandled(m, ":q!"); }};
  rows["<C-^>"] = {"shows the buffer shown before, or buffer n", [unhandled](M& m, const C& c) {
                     return unhandled(m, c.count > 0 ? ":b " + digits(c.count) : ":b #");
                   }};
  // For walk, j picks the jump list and c the change list; a positive number goes back and a
  // negative one forward.
  rows["<C-o>"] = {"goes back n places in the jump list", [=](M& m, const C& c) {
                     m.walk('j', at_least_1(c));
                     return Error();
                   }};
  rows["<C-i>"] = {"goes forward n places in the jump list", [=](M& m, const C& c) {
                     m.walk('j', -at_least_1(c));
                     return Error();
                   }};
  rows["g-"] = {"goes n states back in the text's history",
                [=](M& m, const C& c) {
                  // The cursors are removed before the history moves, and an error there leaves
                  // the history step undone.
                  if (Error err = m.clearCursors()) return err;
                  return m.stepHistory(-at_least_1(c));
                }};
  rows["g+"] = {"goes n states forward in the text's history",
                [=](M& m, const C& c) {
                  if (Error err = m.clearCursors()) return err;
                  return m.stepHistory(at_least_1(c));
                }};
  rows["g;"] = {"goes back n places in the change list", [=](M& m, const C& c) {
                  m.walk('c', at_least_1(c));
                  return Error();
                }};
  rows["g,"] = {"goes forward n places in the change list", [=](M& m, const C& c) {
                  m.walk('c', -at_least_1(c));
                  return Error();
                }};
  rows["&"] = {"repeats the last substitute on the line, with its flags", [](M& m, const C&) { return m.ex("&&"); }};
  auto visual = [](M& m, const C& c) { return m.visualMode(c.k); };
  rows["v"] = {"selects characters", visual};
  rows["V"] = {"selects lines", visual};
  rows["<C-v>"] = {"selects a block", visual};

  auto insert = [](std::function<int64_t(const Text&, int64_t)> where) {
    return [where](M& m, const C& c) { return m.insertAt(where, c); };
  };
  auto here = [](const Text&, int64_t c) { return c; };
  rows["i"] = {"inserts before the cursor", insert(here)};
  rows["<Insert>"] = {"inserts before the cursor", insert(here)};
  // On the last character or an empty line, next could step over the line break; the smaller of
  // the two keeps the insert on this line.
  rows["a"] = {"inserts after the cursor",
               insert([](const Text& t, int64_t c) { return std::min(next(t, c, t.Len()), LineEnd(t, c)); })};
  rows["I"] = {"inserts before the line's first non-blank", insert([](const Text& t, int64_t c) {
                 return firstNonBlank(t, LineStart(t, c), LineEnd(t, c));
               })};
  rows["A"] = {"inserts at the end of the line", insert([](const Text& t, int64_t c) { return LineEnd(t, c); })};
  rows["gI"] = {"inserts at the start of the line",
                insert([](const Text& t, int64_t c) { return LineStart(t, c); })};
  rows["gi"] = {"inserts where insert mode was last left", [](M& m, const C& c) -> Error {
                  std::optional<int64_t> at = m.mark(U'^');
                  // Falls back to the cursor when the mark is not set.
                  if (Error err = m.startInsert(c.k, at ? *at : c.c)) return err;
                  m.ins_.count = c.count;
                  return {};
                }};
  // Insert starts at the line end, so the newline that follows opens the line below. The fresh
  // flag is set even when newline fails, and its error is returned afterwards.
  rows["o"] = {"opens a line below and inserts, n lines after <Esc>", [](M& m, const C& c) -> Error {
                 if (Error err = m.startInsert(c.k, c.end)) return err;
                 m.ins_.count = c.count;
                 Error err = m.newline();
                 m.ins_.fresh = true;
                 return err;
               }};
  rows["O"] = {"opens a line above and inserts, n lines after <Esc>", [](M& m, const C& c) -> Error {
                 // Starts at the beginning of the line, and openAbove makes the new line from
                 // there. The count is set only after startInsert succeeds.
                 if (Error err = m.startInsert(c.k, c.start)) return err;
                 m.ins_.count = c.count;
                 Error err = m.openAbove();
                 m.ins_.fresh = true;
                 return err;
               }};
}

}  // namespace sorn::vim
