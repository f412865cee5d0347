/*
 * Runs keys through the engine and applies the edits they cause. Feed takes a key from outside and
 * gives it to press, where mappings are considered; feed runs one key in the current mode, and run
 * replays a list through either. Edits go through apply, which checks them, passes them to the
 * host and moves the marks. What the host answers is clamped to the text before use. Nested calls
 * share one work budget, which the outermost call resets.
 */
#include "sorn/vim/machine.hpp"

#include <algorithm>
#include <limits>

#include "sorn/vim/columns.hpp"
#include "sorn/vim/keys.hpp"
#include "sorn/vim/tables.hpp"

namespace sorn::vim {

// Built on first use and returned by reference, as are the other fixed errors here.
const Error& ErrTooMuchWork() {
  static const Error e = Error::New("too much work for one key");
  return e;
}

const Error& ErrTooManyCursors() {
  static const Error e = Error::New("too many cursors");
  return e;
}

const Error& ErrTooLarge() {
  static const Error e = Error::New("text too large");
  return e;
}

namespace {

// Where a position moves when edits (ascending, in the old text's offsets)
// are applied: past an edit it shifts with it, inside replaced bytes it goes
// to the edit's start. Marks follow the same rule at the hosts that shift
// them.
int64_t followEdits(int64_t pos, const std::vector<Edit>& edits) {
  // Sums how much the edits before pos grew or shrank the text. With 0..2 replaced by "x" and "ab"
  // inserted at 5, position 7 becomes 7 - 1 + 2 = 8. An insertion exactly at pos pushes it right,
  // since neither test stops there.
  int64_t shift = 0;
  for (const Edit& e : edits) {
    if (pos < e.start) break;
    if (pos < e.end) return e.start + shift;
    shift += static_cast<int64_t>(e.text.size()) - (e.end - e.start);
  }
  return pos + shift;
}

const Error& ErrNestedTooDeeply() {
  static const Error e = Error::New("macro nested too deeply");
  return e;
}

const Error& ErrBadEdits() {
  static const Error e = Error::New("edits out of order or outside the text");
  return e;
}

// A Text for hosts that hand out none: empty.
class EmptyText : public Text {
 public:
  int64_t Len() const override { return 0; }
  int64_t LineOf(int64_t) const override { return 0; }
  int64_t LineStart(int64_t) const override { return 0; }
  // One line even with no bytes, so that the last line's index, Lines() - 1, is 0 and not
  // negative.
  int64_t Lines() const override { return 1; }
  std::string Slice(int64_t, int64_t) const override { return {}; }
};

}  // namespace

std::unique_ptr<Machine> New(std::shared_ptr<Host> host) {
  PackageTables();
  return std::unique_ptr<Machine>(new Machine(std::move(host)));
}

Machine::Machine(std::shared_ptr<Host> host) : h_(std::move(host)) {}
Machine::~Machine() = default;

// ---- host answers, clamped ----

TextPtr Machine::text() const {
  TextPtr t = h_->GetText();
  if (!t) t = std::make_shared<EmptyText>();
  return t;
}

// The host's cursor may lie outside the text; callers get a position from 0 to the length, the end
// included.
int64_t Machine::cursor() const {
  int64_t len = std::max<int64_t>(text()->Len(), 0);
  return std::clamp<int64_t>(h_->Cursor(), 0, len);
}

void Machine::setCursor(int64_t pos) {
  int64_t len = std::max<int64_t>(text()->Len(), 0);
  h_->SetCursor(std::clamp<int64_t>(pos, 0, len));
}

// A width of at least 1 lets column arithmetic divide by it.
int64_t Machine::tabWidth() const { return std::max<int64_t>(h_->TabWidth(), 1); }
int64_t Machine::indentWidth() const { return std::max<int64_t>(h_->IndentWidth(), 1); }

// An unset mark stays unset; only a position is clamped.
std::optional<int64_t> Machine::mark(Mark m) const {
  std::optional<int64_t> pos = h_->GetMark(m);
  if (!pos) return pos;
  return std::clamp<int64_t>(*pos, 0, std::max<int64_t>(text()->Len(), 0));
}

View Machine::viewport() const {
  View v = h_->Viewport();
  TextPtr t = text();
  v.top = LineStart(*t, v.top);
  v.lines = std::max<int64_t>(v.lines, 1);
  v.width = std::max<int64_t>(v.width, 1);
  return v;
}

// After clamping, first <= line <= last holds, so a fold contains the line asked about.
FoldRange Machine::hostFold(int64_t line) const {
  TextPtr t = text();
  int64_t last = std::max<int64_t>(t->Lines(), 1) - 1;
  line = std::clamp<int64_t>(line, 0, last);
  FoldRange f = h_->Fold(line);
  f.first = std::clamp<int64_t>(f.first, 0, line);
  f.last = std::clamp<int64_t>(f.last, line, last);
  return f;
}

// The answer is held within the line of pos, so a goal column cannot move the cursor to another
// line.
int64_t Machine::hostAtGoal(int64_t pos, int64_t goal) const {
  TextPtr t = text();
  pos = std::clamp<int64_t>(pos, 0, std::max<int64_t>(t->Len(), 0));
  int64_t start = LineStart(*t, pos);
  return std::clamp<int64_t>(h_->AtGoal(pos, goal), start, LineEnd(*t, pos));
}

RowStart Machine::hostRowFrom(int64_t line_start, int64_t pos) const {
  TextPtr t = text();
  pos = std::clamp<int64_t>(pos, 0, std::max<int64_t>(t->Len(), 0));
  line_start = LineStart(*t, std::clamp<int64_t>(line_start, 0, pos));
  RowStart r = h_->RowFrom(line_start, pos);
  // Position and column belong together, so a bad answer is dropped whole, not clamped, and the
  // row is taken to start with the line.
  if (r.pos < line_start || r.pos > pos || r.col < 0) return {line_start, 0};
  return r;
}

int64_t Machine::hostHang(int64_t line_start) const {
  return std::max<int64_t>(h_->Hang(line_start), 0);
}

SidewaysView Machine::hostSideways() const {
  SidewaysView v = h_->Sideways();
  v.left = std::max<int64_t>(v.left, 0);
  return v;
}

UndoStep Machine::hostUndo(bool redo) const {
  UndoStep s = redo ? h_->Redo() : h_->Undo();
  // The length is read after the undo or redo, because the positions refer to the text that step
  // produced.
  int64_t len = std::max<int64_t>(text()->Len(), 0);
  s.line_pos = std::clamp<int64_t>(s.line_pos, 0, len);
  s.cursor = std::clamp<int64_t>(s.cursor, 0, len);
  return s;
}

std::optional<int64_t> Machine::hostStep(int64_t n) const {
  std::optional<int64_t> pos = h_->Step(n);
  if (!pos) return pos;
  return std::clamp<int64_t>(*pos, 0, std::max<int64_t>(text()->Len(), 0));
}

// ---- budget ----

Error Machine::charge(int64_t n) {
  if (n < 0) n = 0;
  // Compares before adding, so a huge n cannot overflow. Once over the limit the total stays at
  // kMaxWork + 1, and later charges fail too until an outermost call resets it.
  loop_.work = loop_.work > kMaxWork - n ? kMaxWork + 1 : loop_.work + n;
  if (loop_.work > kMaxWork) return ErrTooMuchWork();
  return {};
}

// Appends a decimal digit, 4 and 2 giving 42. The limit is tested by division before multiplying,
// and a count that reached kMaxCount stays there.
int64_t addDigit(int64_t count, int digit) {
  if (count > (kMaxCount - digit) / 10) return kMaxCount;
  return count * 10 + digit;
}

// Zero or less stands for a count that was not given, so the other one decides: 0 and 3 give 3, 2
// and 3 give 6, 0 and 0 give 0.
int64_t mulCount(int64_t a, int64_t b) {
  if (a <= 0 || b <= 0) return std::max<int64_t>(std::max(a, b), 0);
  if (a > kMaxCount / b) return kMaxCount;
  return a * b;
}

// ---- states ----

bool Machine::idle() const {
  // True only in normal mode with nothing half typed: no pending keys, operator, count, register
  // or question to answer.
  return loop_.mode == Mode::kNormal && cmd_.pending.empty() && cmd_.op.empty() && cmd_.count == 0 &&
         cmd_.reg == 0 && !cmd_.wait && !sub_.confirm;
}

// Wider than idle: insert, replace and visual mode can rest too, each between its own keys. feed
// ends a multi-cursor step here, so the command line, which never rests, keeps the step open.
bool Machine::resting() const {
  switch (loop_.mode) {
    case Mode::kNormal:
      return idle();
    case Mode::kInsert:
    case Mode::kReplace:
      return cmd_.pending.empty() && !cmd_.wait;
    case Mode::kVisual:
      return cmd_.pending.empty() && cmd_.op.empty() && cmd_.count == 0 && cmd_.reg == 0 && !cmd_.wait;
    case Mode::kCommandLine:
      return false;
  }
  return false;
}

// ---- the key loop ----

Error Machine::Feed(const Key& key) {
  // Only the outermost call resets the budget and settles, so keys fed from within a running key
  // draw on the same allowance.
  bool outermost = !loop_.feeding;
  if (outermost) {
    loop_.feeding = true;
    loop_.work = 0;
  }
  loop_.beep = false;
  loop_.msg.clear();
  loop_.flash = {};
  loop_.flashes.clear();

  Error err;
  bool done = false;
  if (loop_.mode == Mode::kNormal) {
    // In normal mode the cursor belongs on a character, so one at the line's end moves back to the
    // last character. An empty line has none and is left alone, as are the two settings that allow
    // the end.
    std::string ve = virtualWhere();
    if (ve != "all" && ve != "onemore") {
      TextPtr t = text();
      int64_t c = cursor();
      int64_t end = LineEnd(*t, c);
      int64_t start = LineStart(*t, c);
      if (c >= end && end > start) setCursor(prev(*t, start, end));
    }
  }
  // "q" stops the recording only when nothing is waiting for a key; otherwise it is an argument
  // and is recorded. Keys are recorded as fed, before press sees them, and the closing "q" is not
  // part of the macro.
  if (repeat_.recording != 0) {
    if (key == "q" && loop_.mode == Mode::kNormal && cmd_.pending.empty() && cmd_.op.empty() &&
        cmd_.count == 0 && cmd_.reg == 0 && !cmd_.wait && !sub_.confirm && mapping_.held.empty()) {
      stopRecording();
      done = true;
    } else {
      repeat_.macro.push_back(key);
    }
  }
  if (!done) err = press(key);

  // Judged after the key ran: keys of an unfinished command pile up for Shown, and the key that
  // completes it clears them.
  bool keep = (!cmd_.pending.empty() || !cmd_.op.empty() || cmd_.count > 0 || cmd_.reg != 0 ||
               !mapping_.held.empty() || cmd_.wait) &&
              loop_.mode != Mode::kInsert && loop_.mode != Mode::kCommandLine &&
              loop_.mode != Mode::kReplace;
  if (keep) {
    cmd_.shown.push_back(key);
  } else {
    cmd_.shown.clear();
  }
  if (outermost) {
    settle();
    loop_.feeding = false;
  }
  return err;
}

// Called when no further key came in time: keys held for a longer mapping are flushed. With none
// held it returns before touching the budget.
Error Machine::Timeout() {
  loop_.beep = false;
  loop_.msg.clear();
  if (mapping_.held.empty()) return {};
  bool outermost = !loop_.feeding;
  if (outermost) {
    loop_.feeding = true;
    loop_.work = 0;
  }
  Error err = flush();
  if (outermost) {
    settle();
    loop_.feeding = false;
  }
  return err;
}

Error Machine::feed(const Key& key) {
  if (Error e = charge(1)) return e;
  if (sub_.confirm) return confirmKey(key);

  // Keys run inside another command or replayed for other cursors are not outer, so they neither
  // begin a step nor are added to it.
  bool outer = loop_.inner == 0 && !mc_.cascading;
  if (outer) {
    if (!mc_.stepping && !mc_.cursors.empty()) beginStep();
    if (mc_.stepping) mc_.step.push_back(key);
  }
  // A key arriving while idle begins a new command, so the key log kept for repeating starts over.
  if (idle()) {
    loop_.keys.clear();
    loop_.changed = false;
  }
  cmd_.counted = false;

  Key k = key;
  // Aliases apply only where a command may start; with keys pending, the key is an argument and
  // must stay as typed.
  if ((loop_.mode == Mode::kNormal || loop_.mode == Mode::kVisual) && cmd_.pending.empty()) {
    const auto& aliases = PackageTables().key_aliases;
    auto it = aliases.find(k);
    if (it != aliases.end()) k = it->second;
  }

  Error err;
  switch (loop_.mode) {
    case Mode::kInsert:
    case Mode::kReplace:
      err = insert(k);
      break;
    case Mode::kCommandLine:
      err = cmdline(k);
      break;
    case Mode::kNormal:
    case Mode::kVisual:
      err = normal(k);
      break;
  }

  // Count keys stay out of the log because the repeat keeps its count separately in dot_count.
  if (!cmd_.counted) loop_.keys.push_back(k);
  // The change becomes repeatable once the command is complete. Insert mode is not idle, so typed
  // text is gathered up to the key that returns to normal mode.
  if (idle() && loop_.changed) {
    repeat_.dot = change{repeat_.dot_count, repeat_.dot_reg, loop_.keys};
    loop_.changed = false;
  }

  // The key that set oneshot itself ends idle in normal mode, and that first rest only arms it;
  // the next rest means the one command is done. Visual mode keeps waiting, other modes cancel.
  if (ins_.oneshot) {
    if (loop_.mode != Mode::kNormal) {
      ins_.oneshot = loop_.mode == Mode::kVisual;
    } else if (idle()) {
      if (!ins_.armed) {
        ins_.armed = true;
      } else {
        ins_.oneshot = false;
        ins_.armed = false;
        loop_.mode = Mode::kInsert;
        // Typing resumes as a new insert: a new undo group, a new start at the wherever the
        // command left the cursor, and a new record for "U".
        h_->BeginGroup();
        ins_.start = cursor();
        ins_.fresh = true;
      }
    }
  }

  // The step is ended even when the key failed, so that it does not stay open; the key's own error
  // is reported first.
  if (outer && mc_.stepping && resting()) {
    Error step_err = endStep();
    return err ? err : step_err;
  }
  return err;
}

Error Machine::run(const std::vector<Key>& keys, bool remap) {
  // Limits macros and mappings that call themselves. The failing path lowers the depth by hand, as
  // the guard below does not exist yet.
  if (++loop_.depth > kMaxDepth) {
    --loop_.depth;
    return ErrNestedTooDeeply();
  }
  struct Lower {
    int& depth;
    ~Lower() { --depth; }
  } lower{loop_.depth};
  for (const Key& k : keys) {
    if (k == "<Nop>") continue;
    Error err = remap ? press(k) : feed(k);
    // A beep stops the remaining keys like an error does, yet returns no error, so a caller that
    // cares must look at loop_.beep.
    if (err || loop_.beep) {
      mapping_.held.clear();
      return err;
    }
  }
  // The list has ended, so no later key can complete a mapping and the held keys must run now.
  if (remap && !mapping_.held.empty()) return flush();
  return {};
}

// ---- changes ----

Error Machine::apply(const std::vector<Edit>& edits, const std::string& label) {
  // Only the length is kept: a host may edit its text in place when no one
  // else holds it.
  int64_t len = text()->Len();
  int64_t at = 0;
  int64_t added = 0;
  // The whole list is checked before anything changes. Edits must ascend without overlap but may
  // touch, as start may equal the previous end. Checking the size on each round keeps the sum from
  // growing far past the limit.
  for (const Edit& e : edits) {
    if (e.start < at || e.end < e.start || e.end > len) return ErrBadEdits();
    at = e.end;
    added += static_cast<int64_t>(e.text.size());
    if (added > kMaxTextBytes) return ErrTooLarge();
  }

  // Set before the host answers and for an empty list too, so a command that found nothing to
  // alter still counts as a change.
  loop_.changed = true;
  // The first edit of a multi-cursor step opens the undo group; later edits of the step join it.
  if (mc_.stepping && !mc_.cascading) {
    mc_.edited = true;
    if (!mc_.grouped) {
      h_->BeginGroup();
      mc_.grouped = true;
    }
  }
  // Must precede Apply, while the text still holds the line as it was.
  if (!edits.empty()) keepLine(edits);
  if (Error err = h_->Apply(edits, label)) return err;
  if (edits.empty()) return {};
  // The visual anchor is the engine's own; it moves with the text as the
  // cursor's marks do, so a selection never starts inside a character.
  vis_.anchor = followEdits(vis_.anchor, edits);

  // Offsets are in the old text, so the last edit moves by the growth of those before it. Deleting
  // 0..1 and inserting "xy" at 4 gives shift -1, a last start of 3 and an end of 5, so the marks
  // "[" and "]" become 0 and 4.
  int64_t shift = 0;
  for (std::size_t i = 0; i + 1 < edits.size(); ++i) {
    shift += static_cast<int64_t>(edits[i].text.size()) - (edits[i].end - edits[i].start);
  }
  const Edit& last = edits.back();
  int64_t last_start = last.start + shift;
  int64_t end = last_start + static_cast<int64_t>(last.text.size());
  int64_t first = edits.front().start;
  // While inserting, the changed range reaches back to where typing began, not just to the latest
  // character.
  if ((loop_.mode == Mode::kInsert || loop_.mode == Mode::kReplace) && ins_.start < first) {
    first = ins_.start;
  }
  changedText(first, end);
  // For a pure deletion the end equals the start, and the maximum keeps the mark from falling
  // before it.
  h_->SetMark('.', std::max(end - 1, last_start));
  return {};
}

// Takes an exclusive end but marks the last byte; an empty range puts both marks on start.
void Machine::changedText(int64_t start, int64_t end) {
  h_->SetMark('[', start);
  h_->SetMark(']', std::max(end - 1, start));
}

// ---- host-driven edits ----

Error Machine::Paste(const std::string& text_in) {
  if (static_cast<int64_t>(text_in.size()) > kMaxTextBytes) return ErrTooLarge();
  // The command line has one text however many cursors there are, so it is handled before the work
  // is repeated for each.
  if (loop_.mode == Mode::kCommandLine) return typeText(text_in);
  return everywhere([&]() -> Error {
    if (loop_.mode == Mode::kInsert || loop_.mode == Mode::kReplace) return typeText(text_in);
    TextPtr t = text();
    int64_t c = cursor();
    // Pastes after the character under the cursor, but not past the line's end, so an empty line
    // receives the text at its start. In "abc" at 0, "xy" goes in at 1 and the cursor ends on the
    // y, at 2.
    int64_t at = std::min(next(*t, c, t->Len()), LineEnd(*t, c));
    if (Error err = apply({Edit{at, at, text_in}}, "paste")) return err;
    if (text_in.empty()) return {};
    int64_t end = at + static_cast<int64_t>(text_in.size());
    TextPtr after = text();
    if (text_in.back() == '\n') {
      setCursor(end);
    } else {
      setCursor(prev(*after, at, end));
    }
    return {};
  });
}

// Replaces the n bytes before each cursor, with n limited to what lies there. At cursor 5 with n =
// 2, five new bytes start at 3 and leave the cursor at 8.
Error Machine::Complete(int64_t n, const std::string& text_in) {
  if (static_cast<int64_t>(text_in.size()) > kMaxTextBytes) return ErrTooLarge();
  return everywhere([&]() -> Error {
    int64_t c = cursor();
    int64_t from = c - std::clamp<int64_t>(n, 0, c);
    if (Error err = apply({Edit{from, c, text_in}}, "completion")) return err;
    setCursor(from + static_cast<int64_t>(text_in.size()));
    return {};
  });
}

// ---- queries ----

std::string Machine::Shown() const {
  std::string s;
  for (const Key& k : cmd_.shown) s += k;
  return s;
}

// An empty main range is left out. The sort is stable, so ranges with the same start keep their
// order.
FlashRanges Machine::Flash() const {
  FlashRanges out;
  if (loop_.flash.start < loop_.flash.end) out.ranges.push_back(loop_.flash);
  out.ranges.insert(out.ranges.end(), loop_.flashes.begin(), loop_.flashes.end());
  std::stable_sort(out.ranges.begin(), out.ranges.end(),
                   [](const Range& a, const Range& b) { return a.start < b.start; });
  out.put = loop_.flash_put;
  return out;
}

std::vector<std::string> Machine::History(const std::string& kind) const {
  auto it = cmdline_.history.find(kind);
  if (it == cmdline_.history.end()) return {};
  return it->second;
}

// Text over the limit is cut to that many bytes, and the cursor goes to the end of what is kept.
void Machine::SetLine(std::string text_in) {
  if (static_cast<int64_t>(text_in.size()) > kMaxTextBytes) text_in.resize(kMaxTextBytes);
  cmdline_.text = std::move(text_in);
  cmdline_.at = static_cast<int64_t>(cmdline_.text.size());
}

void Machine::SetHistory(const std::string& kind, std::vector<std::string> list) {
  cmdline_.history[kind] = std::move(list);
}

// Claims the loop as Feed does, so keys the command feeds count against one budget.
Error Machine::Ex(const std::string& line) {
  bool outermost = !loop_.feeding;
  if (outermost) {
    loop_.feeding = true;
    loop_.work = 0;
  }
  Error err = ex(line);
  if (outermost) loop_.feeding = false;
  return err;
}

}  // namespace sorn::vim
