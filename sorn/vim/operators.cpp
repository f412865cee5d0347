// Operators: the range a motion or object covers, what each operator does
// with it, and the host's own operators, key commands and <Plug> commands.
#include <algorithm>
#include <string>
#include <vector>

#include "sorn/vim/columns.hpp"
#include "sorn/vim/keys.hpp"
#include "sorn/vim/machine.hpp"
#include "sorn/vim/motions.hpp"
#include "sorn/vim/region.hpp"
#include "sorn/vim/tables.hpp"
#include "sorn/vim/words.hpp"

namespace sorn::vim {
namespace {

// Runs the typed characters together without a separator, so that a label reads like the keys:
// "gsw" and {"!"} give "gsw!".
std::string joined(const std::vector<std::string>& typed) {
  std::string out;
  for (const std::string& s : typed) out += s;
  return out;
}

// Host key commands of insert and visual mode are kept apart from the normal
// ones (which the parser finds by their plain name) by a mode prefix.
std::string keyedName(Mode mode, const std::string& name) {
  if (mode == Mode::kNormal) return name;
  return std::string(1, static_cast<char>('0' + static_cast<int>(mode))) + ":" + name;
}

// Lowers the machine's nesting counter again however a run ends.
struct Nested {
  explicit Nested(int& n) : n_(n) { ++n_; }
  ~Nested() { --n_; }
  // A copy would lower the counter a second time without having raised it, so copying is ruled
  // out.
  Nested(const Nested&) = delete;
  Nested& operator=(const Nested&) = delete;
  int& n_;
};

}  // namespace

// ---- host extensions ----

void Machine::Operator(const std::string& name, int chars, EditFunc apply) {
  if (!apply) {
    ext_.ops.erase(name);
    return;
  }
  // A negative count becomes 0, which act takes as "run at once". The entry is shared so that
  // hostOp can hold on to it while it runs, even if the host function replaces or removes its own
  // operator.
  ext_.ops[name] = std::make_shared<hostOperator>(hostOperator{std::max(chars, 0), std::move(apply)});
}

void Machine::Keyed(Mode mode, const std::string& name, int chars, EditFunc run) {
  std::string key = name;
  if (mode == Mode::kInsert) {
    // An insert key is stored in the spelling Keys gives it, so "<c-l>" is found when "<C-l>" is
    // typed. A name that isn't exactly one key is kept as given.
    std::vector<Key> keys = Keys(name);
    if (keys.size() == 1) key = keys[0];
  }
  key = keyedName(mode, key);
  if (!run) {
    ext_.keyed.erase(key);
    return;
  }
  ext_.keyed[key] = std::make_shared<hostOperator>(hostOperator{std::max(chars, 0), std::move(run)});
}

void Machine::HostCommand(const std::string& name, CommandFunc fn) {
  if (!fn) {
    ext_.cmds.erase(name);
    return;
  }
  ext_.cmds[name] = std::make_shared<CommandFunc>(std::move(fn));
}

// The pointer is good until the entry is replaced or removed; runKeyed copies the function out of
// it before calling it.
const hostOperator* Machine::keyedFor(Mode mode, const std::string& name) const {
  auto it = ext_.keyed.find(keyedName(mode, name));
  if (it == ext_.keyed.end()) return nullptr;
  return it->second.get();
}

// ---- operate, span, act ----

Error Machine::operate(const std::string& op, Mark reg, const std::string& m, int64_t count,
                       const std::string& label) {
  mc_.operated = true;
  // Operator and motion together may name a host command: "d" and "s" give "ds". This has to come
  // before span, which would take "s" for a motion. The command gets an empty range at the cursor.
  if (const hostOperator* k = keyedFor(Mode::kNormal, op + m)) {
    int64_t c = cursor();
    return runKeyed(k->chars, k->apply, op + m, region{c, c});
  }
  TextPtr t = text();
  region r;
  // A motion that fails is no error to the caller: it beeps, leaves the text alone and returns
  // success. span may have set a message first.
  if (!span(*t, cursor(), op, m, count, &r)) {
    loop_.beep = true;
    return {};
  }
  return act(op, reg, label, r);
}

bool Machine::span(const Text& t, int64_t c, const std::string& op, const std::string& m, int64_t count,
                   region* out) {
  // n is the count with "none given" turned into 1. The raw count still goes to object and motion,
  // which can then tell the two apart.
  int64_t n = std::max<int64_t>(count, 1);
  // The forced kind is taken and cleared at once, so that no way out of this method leaves it
  // behind for the next command.
  std::string force = cmd_.force;
  cmd_.force.clear();
  // Cleared before the motion runs, since the exclusive case below reads it and must not see what
  // an earlier search left.
  motion_.wrapped = false;
  bool host_object = ext_.objects.count(m) > 0;

  // A doubled operator means whole lines, either spelled out ("dd", "gugu") or by its last
  // character ("guu"). A host object with the operator's own name goes first in the spelled-out
  // form.
  if ((m == op && !host_object) || (op.size() == 2 && m.size() == 1 && m[0] == op[1])) {
    int64_t ls = LineStart(t, c);
    auto [first, last] = foldedLines(t, ls, foldDown(t, ls, n - 1));
    int64_t s = t.LineStart(std::clamp<int64_t>(first, 0, t.Lines() - 1));
    // Placeholder
    int64_t e = LineEnd(t, t.LineStart(std::clamp<int64_t>(last, 0, t.Lines() - 1)));
    *out = region{s, e, true};
    return true;
  }
  if (m == "gn" || m == "gN") {
    Result<Range> found = searchMatch(t, c, m == "gN");
    if (!found) {
      loop_.msg = found.error().Text();
      return false;
    }
    *out = region{found->start, found->end};
    return true;
  }
  // Objects are tried before motions, so a name known to both is an object. The mark tells act to
  // put the cursor at the start after a yank, even a linewise one.
  if (object(t, c, count, m, out)) {
    out->object = true;
    return true;
  }

  int64_t target = c;
  Kind kind = Kind::kExclusive;
  if (m == "w" || m == "W") {
    bool big = m == "W";
    // "cw" on a word stops at the word's end instead of the next word's start: on "foo bar" it
    // covers [0, 3) and leaves the blank, where "dw" covers [0, 4).
    if (op == "c" && wordClass(t, c, big) != 0) {
      target = wordEnd(t, c, n, big, true);
      kind = Kind::kInclusive;
    } else {
      target = wordForward(t, c, n, big, true);
      // The last word moved over ends its line: the range ends there, before
      // the line break, so the rule below that turns a range reaching a line
      // start into whole lines does not take the line ("dw" on a one-word
      // line leaves it empty, "yw" yanks the word). A break that ends an
      // empty line is crossed. A delete over several lines from the indent
      // still takes them whole ("d2w" over two one-word lines).
      int64_t ls = target > c ? LineStart(t, target - 1) : c;
      bool whole = op == "d" && force.empty() && ls > c;
      // In "foo\nbar" from 0 the target is 4, the break at 3 ends a line that has text, and the
      // target becomes 3. In "\nfoo" the break at 0 is also its line's start, so the target stays
      // 1.
      if (target > c && at(t, target - 1) == '\n' && target - 1 > ls && !whole) --target;
    }
  } else {
    motionOutcome mo = motion(m, count, op);
    if (!mo.ok || mo.kind == Kind::kFailed) return false;
    target = std::clamp<int64_t>(mo.pos, 0, t.Len());
    kind = mo.kind;
  }

  // Motions may run backwards; from here on the range is ordered, whichever end the cursor was on.
  int64_t lo = std::min(c, target);
  int64_t hi = std::max(c, target);
  if (force == "V") {
    kind = Kind::kLinewise;
  } else if (force == "v") {
    // "v" makes a linewise motion exclusive and swaps exclusive and inclusive, so it takes in or
    // drops the character at the far end.
    kind = kind == Kind::kLinewise    ? Kind::kExclusive
           : kind == Kind::kExclusive ? Kind::kInclusive
                                      : Kind::kExclusive;
  } else if (force == "<C-v>") {
    // The columns come from the two corners and are ordered apart from the offsets, because the
    // corner further down may be the one further left.
    int64_t a = keptColumn(t, c);
    int64_t b = keptColumn(t, target);
    region r{LineStart(t, lo), LineEnd(t, hi)};
    r.block = true;
    r.left = std::min(a, b);
    r.right = std::max(a, b);
    *out = r;
    return true;
  }
  switch (kind) {
    case Kind::kExclusive:
      if (lo < hi && hi == LineStart(t, hi) && !motion_.wrapped) {
        --hi;
        int64_t ls = LineStart(t, lo);
        if (firstNonBlank(t, ls, LineEnd(t, lo)) >= lo) {
          *out = region{ls, hi, true, true};
          return true;
        }
      }
      *out = region{lo, hi};
      return true;
    case Kind::kInclusive:
      *out = region{lo, next(t, hi, LineEnd(t, hi))};
      return true;
    default: {
      // The end lies before the last line's break, as in every linewise range built here; act adds
      // the break where it needs one.
      auto [first, last] = foldedLines(t, lo, hi);
      int64_t s = t.LineStart(std::clamp<int64_t>(first, 0, t.Lines() - 1));
      int64_t e = LineEnd(t, t.LineStart(std::clamp<int64_t>(last, 0, t.Lines() - 1)));
      *out = region{s, e, true};
      return true;
    }
  }
}

Error Machine::act(const std::string& op, Mark reg, const std::string& label, const region& r) {
  if (auto it = ext_.ops.find(op); it != ext_.ops.end()) {
    // Host operators are looked up before the built-in names, so the host can replace "d". With
    // characters to wait for, the range is kept by value and the name is looked up again in hostOp
    // once they are typed.
    std::shared_ptr<const hostOperator> h = it->second;
    if (h->chars == 0) return hostOp(op, label, {}, r);
    auto w = std::make_shared<charWait>();
    w->n = h->chars;
    w->run = [this, op, label, r](const std::vector<std::string>& typed) { return hostOp(op, label, typed, r); };
    cmd_.wait = w;
    return {};
  }
  int64_t c = cursor();
  // The wanted column counts for one operator, so it is read and cleared here, ahead of the early
  // returns, and used by the delete at the end.
  bool want_set = motion_.want_set;
  motion_.want_set = false;
  if (op == "g~" || op == "gu" || op == "gU" || op == "g?") return changeCase(op, label, r);
  if (op == "gw") {
    // Without this check act("gq") would find no host operator, match none of the names below and
    // end in the delete.
    if (!ext_.ops.count("gq")) return {};
    Error err = act("gq", reg, label, r);
    setCursor(c);
    return err;
  }
  if (op == "!") return filterLine(r);
  if (op == ">" || op == "<") return shift(op, label, 1, r);
  if (r.block) return actBlock(op, reg, label, r);
  // Nothing is covered: "c" still starts inserting, the others leave text and registers alone. An
  // empty line taken linewise goes on, since its break can still be cut.
  if (!r.lines && r.start == r.end) {
    if (op == "c") return startInsert(label, r.start);
    return {};
  }
  // A register never holds more than the size limit; rather than lose the
  // text, a cut that cannot be kept is refused unless it goes nowhere.
  if (reg != U'_' && r.end - r.start >= kMaxTextBytes) return ErrTooLarge();
  // A text that may not change keeps the registers as they were too.
  if (op != "y") {
    if (Error err = h_->Editable()) return err;
  }

  TextPtr t = text();
  if (reg != U'_') {
    std::string cut = sliceOf(*t, r.start, r.end);
    // The break is added here even for the last line of the text, which has none of its own, so a
    // linewise register ends in "\n".
    if (r.lines) cut += '\n';
    store(reg, op, cut, r.lines, false);
  }

  if (op == "y") {
    loop_.flash = {r.start, r.end};
    loop_.flash_put = false;
    changedText(r.start, r.end);
    // "yy" and "yj" start on the cursor's line and leave it in place; "yk" starts above, so the
    // cursor goes up to that line in its old column.
    if (!r.lines || r.object) {
      setCursor(r.start);
    } else if (t->LineOf(c) != t->LineOf(r.start)) {
      setCursor(atGoal(*t, LineStart(*t, r.start), keptColumn(*t, c)));
    }
    return {};
  }
  if (op == "c") {
    if (Error err = startInsert(label, r.start)) return err;
    if (r.lines) {
      // The lines shrink to one that keeps the first line's indent: "cj" on "  foo\n  bar"
      // replaces [0, 11) with "  " and puts the cursor at 2.
      std::string indent = sliceOf(*t, r.start, firstNonBlank(*t, r.start, LineEnd(*t, r.start)));
      if (Error err = apply({Edit{r.start, r.end, indent}}, label)) return err;
      setCursor(r.start + static_cast<int64_t>(indent.size()));
      return {};
    }
    if (Error err = apply({Edit{r.start, r.end, ""}}, label)) return err;
    setCursor(r.start);
    return {};
  }

  // Operators without a branch above end here, as "d" does. The column is worked out on the old
  // text, before the edit makes the cursor's offset meaningless.
  int64_t goal = want_set ? motion_.want : keptColumn(*t, c);
  int64_t s = r.start;
  int64_t e = r.end;
  if (r.lines) {
    if (e < t->Len()) {
      ++e;
    } else if (s > 0) {
      --s;
    }
  }
  if (Error err = apply({Edit{s, e, ""}}, label)) return err;
  TextPtr after = text();
  // After the last line is cut, s is the end of the remaining text, and LineStart then finds the
  // line that is now last.
  int64_t p = std::min(s, after->Len());
  if (r.lines) {
    int64_t ls = LineStart(*after, p);
    if (r.adjusted) {
      setCursor(firstNonBlank(*after, ls, LineEnd(*after, ls)));
    } else {
      setCursor(atGoal(*after, ls, goal));
    }
  } else {
    setCursor(clamp(*after, r.start));
  }
  return {};
}

Error Machine::filterLine(const region& r) {
  TextPtr t = text();
  int64_t first = t->LineOf(r.start);
  int64_t last = t->LineOf(std::max(r.start, r.end));
  // The range is written relative to ".", so the cursor must be on the first line before the
  // command line opens. Three lines give ".,.+2!", one gives ".!". Nothing is run here.
  setCursor(LineStart(*t, r.start));
  cmdline_.back = Mode::kNormal;
  loop_.mode = Mode::kCommandLine;
  cmdline_.prompt = ":";
  cmdline_.text = last > first ? ".,.+" + std::to_string(last - first) + "!" : ".!";
  cmdline_.at = static_cast<int64_t>(cmdline_.text.size());
  return {};
}

// Splits a region into one range per line, without the breaks: [1, 6) of "abc\ndef" gives {1, 3}
// and {4, 6}. There is at least one range, and a line may have an empty one. A block takes its
// columns on each line from blockSpan.
std::vector<Range> Machine::lineRanges(const Text& t, const region& r) const {
  std::vector<Range> out;
  int64_t len = t.Len();
  int64_t pos = std::clamp<int64_t>(r.start, 0, len);
  bool first = true;
  for (;;) {
    int64_t ls = LineStart(t, pos);
    int64_t le = LineEnd(t, pos);
    if (r.block) {
      auto [a, b] = blockSpan(t, ls, r);
      out.push_back({a, b});
    } else {
      out.push_back({first ? pos : ls, std::min(r.end, le)});
    }
    first = false;
    if (le >= r.end || le >= len) break;
    pos = le + 1;
  }
  return out;
}

Error Machine::hostOp(const std::string& op, const std::string& label, const std::vector<std::string>& typed,
                      const region& r) {
  // Looked up again because the host may have removed the operator while it waited for characters;
  // then nothing happens.
  auto it = ext_.ops.find(op);
  if (it == ext_.ops.end()) return {};
  std::shared_ptr<const hostOperator> h = it->second;
  TextPtr t = text();
  int64_t c = cursor();
  int64_t line = t->LineOf(r.start);
  int64_t ls = LineStart(*t, r.start);
  int64_t offset = r.start - ls;
  // Picks the column the cursor gets afterwards: the first non-blank for a doubled operator ("gss"
  // or "gsgs"), the cursor's own for a linewise range starting on its line, else the start of the
  // range.
  if (label == op + op.back() || label == op + op) {
    offset = firstNonBlank(*t, ls, LineEnd(*t, ls)) - ls;
  } else if (r.lines && t->LineOf(c) == line) {
    offset = c - LineStart(*t, c);
  }
  int64_t s = r.start;
  int64_t e = r.end;
  // The host function knows no blocks: it gets the whole lines the block touches, flagged as not
  // linewise.
  if (r.block) {
    s = ls;
    e = LineEnd(*t, r.end);
  }
  std::vector<Edit> edits = h->apply(*t, s, e, r.lines && !r.block, typed);
  if (!edits.empty()) {
    if (Error err = apply(edits, label + joined(typed))) return err;
  }
  TextPtr after = text();
  // The edits may have removed lines, so the line number from before is held to the last line and
  // the column to that line's end.
  int64_t l = std::min(line, after->Lines() - 1);
  int64_t nls = after->LineStart(std::max<int64_t>(l, 0));
  setCursor(clamp(*after, std::min(nls + offset, LineEnd(*after, nls))));
  return {};
}

Error Machine::runKeyed(int chars, const EditFunc& fn, const std::string& label, const region& r) {
  // The text is read when the command runs, after its characters are typed, while the range is the
  // one from the start. The cursor goes to the first edit in the list, so the host's order counts;
  // no edits leave it in place.
  auto run = [this, fn, label, r](const std::vector<std::string>& typed) -> Error {
    TextPtr t = text();
    std::vector<Edit> edits = fn(*t, r.start, r.end, r.lines, typed);
    if (edits.empty()) return {};
    if (Error err = apply(edits, label + joined(typed))) return err;
    setCursor(clamp(*text(), edits.front().start));
    return {};
  };
  if (chars <= 0) return run({});
  auto w = std::make_shared<charWait>();
  w->n = chars;
  w->run = run;
  cmd_.wait = w;
  return {};
}

Error Machine::takeChar(const Key& key) {
  std::shared_ptr<charWait> w = cmd_.wait;
  if (!w) return {};
  // A named key such as "<Esc>" cancels the wait; a lone "<" is one byte long and counts as a
  // character.
  if (key.empty() || (key.size() > 1 && key[0] == '<')) {
    cmd_.wait.reset();
    return {};
  }
  w->got.push_back(key);
  if (static_cast<int64_t>(w->got.size()) < w->n) return {};
  // Cleared before the call, so that a wait set up by the command itself survives. w keeps the old
  // one alive meanwhile.
  cmd_.wait.reset();
  return w->run(w->got);
}

Error Machine::plug(const std::string& name, int64_t count, bool insert) {
  auto it = ext_.cmds.find(name);
  if (it == ext_.cmds.end()) return {};
  // The function is copied, so it may replace or remove its own entry while it runs.
  CommandFunc fn = *it->second;
  TextPtr t = text();
  PlugResult res = fn(*t, cursor(), count);
  if (!res.edits.empty()) {
    if (Error err = apply(res.edits, "<Plug>(" + name + ")")) return err;
    const Edit& first = res.edits.front();
    if (insert) {
      setCursor(first.start + static_cast<int64_t>(first.text.size()));
    } else {
      setCursor(clamp(*text(), first.start));
    }
  }
  if (res.keys.empty()) return {};
  std::vector<Key> keys = Keys(res.keys);
  // The count goes in front as typed digits: 3 with "dd" runs as "3dd". Without a count the keys
  // run as they are.
  if (count > 0) {
    std::vector<Key> digits;
    for (char d : std::to_string(count)) digits.emplace_back(1, d);
    keys.insert(keys.begin(), digits.begin(), digits.end());
  }
  // Raised for the length of the nested run and lowered on return, also when the run fails.
  Nested in(loop_.inner);
  return run(keys, false);
}

// ---- the tables ----

void registerAliases(Tables& tables) {
  tables.aliases = {
      {"x", {"dl", "deletes the character under the cursor"}},
      {"X", {"dh", "deletes the character before the cursor"}},
      {"s", {"cl", "changes the character under the cursor"}},
      {"S", {"cc", "changes the line"}},
      {"D", {"d$", "deletes to the end of the line"}},
      {"C", {"c$", "changes to the end of the line"}},
      {"Y", {"y$", "yanks to the end of the line"}},
  };
}

void registerOperators(Tables& tables) {
  // These names are the ones act tells apart; one added here without a branch there would delete
  // its range.
  tables.operators = {
      {"d", "deletes the text a motion or object covers"},
      {"c", "deletes the text a motion or object covers, then inserts"},
      {"y", "yanks the text a motion or object covers"},
      {"g~", "switches the case of the text a motion or object covers"},
      {"gu", "lowercases the text a motion or object covers"},
      {"gU", "uppercases the text a motion or object covers"},
      {">", "indents the lines a motion or object covers"},
      {"<", "outdents the lines a motion or object covers"},
      {"g?", "rot13-encodes the text a motion or object covers"},
      {"!", "opens the command line to put the lines a motion or object covers through a shell command"},
      {"gw", "formats the lines a motion or object covers as gq does, leaving the cursor where it was"},
  };
}

}  // namespace sorn::vim
