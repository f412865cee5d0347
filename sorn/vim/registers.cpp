// Registers, dot repeat, macros, undo and redo through the host, line undo
// (U), and the jump and change lists.
#include <algorithm>

#include "sorn/unicode/unicode.hpp"
#include "sorn/vim/columns.hpp"
#include "sorn/vim/keys.hpp"
#include "sorn/vim/machine.hpp"
#include "sorn/vim/motions.hpp"
#include "sorn/vim/tables.hpp"

namespace sorn::vim {
namespace {

// Mark of the start of the line U remembers.
constexpr Mark kLineMark = 0xF0001;

Mark lower(Mark c) { return unicode::ToLower(c); }

// Raises a counter for the life of the scope.
struct Raise {
  explicit Raise(int& n) : n_(n) { ++n_; }
  ~Raise() { --n_; }
  // A copy would lower the counter a second time when destroyed, so copying is disabled.
  Raise(const Raise&) = delete;
  Raise& operator=(const Raise&) = delete;
  int& n_;
};

}  // namespace

// ---- registers ----

Result<std::optional<Saved>> Machine::fetch(Mark name) const {
  // An empty result means unset, which differs from a clipboard error. Names are lowered, so A
  // reads a. The file name, clipboard and search pattern are taken from their owners at each call
  // and count as unset when empty.
  Saved value;
  if (name == U'%') {
    value.text = h_->FileName();
  } else if (name == U'*' || name == U'+') {
    ClipboardText c = h_->Clipboard();
    if (c.err) return std::unexpected(c.err);
    value.text = std::move(c.text);
    value.linewise = !value.text.empty() && value.text.back() == '\n';
  } else if (name == U'/') {
    value.text = searching_.last.pattern;
  } else {
    auto it = reg_file_.saved.find(lower(name));
    if (it == reg_file_.saved.end()) return std::nullopt;
    return it->second;
  }
  if (value.text.empty()) return std::nullopt;
  return value;
}

// Adds the search pattern and file name to a copy of the stored registers. The clipboard is not
// read, so * and + are not listed.
std::map<Mark, Saved> Machine::Registers() const {
  std::map<Mark, Saved> out(reg_file_.saved.begin(), reg_file_.saved.end());
  if (!searching_.last.pattern.empty()) out[U'/'] = Saved{searching_.last.pattern, false, false};
  std::string file = h_->FileName();
  if (!file.empty()) out[U'%'] = Saved{file, false, false};
  return out;
}

RegisterText Machine::Register(Mark name) const {
  Result<std::optional<Saved>> r = fetch(name);
  if (!r) return {"", false, r.error()};
  if (!*r) return {};
  return {(*r)->text, true, {}};
}

// An uppercase name replaces the register here, whereas store appends. A clipboard write passes on
// the text alone and leaves the stored registers untouched.
Error Machine::SetRegister(Mark name, const Saved& value) {
  if (static_cast<int64_t>(value.text.size()) > kMaxTextBytes) return ErrTooLarge();
  if (name == U'*' || name == U'+') return h_->SetClipboard(value.text);
  reg_file_.saved[lower(name)] = value;
  return {};
}

void Machine::SetSearch(std::string pattern, bool forward) {
  searching_.last.pattern = std::move(pattern);
  searching_.last.forward = forward;
  searching_.last.offset.clear();
  searching_.hl = true;
}

// ---- dot repeat ----

Error Machine::repeat(int64_t count) {
  // The record is turned back into typed keys: register a, count 2 and key l run as "a2l with the
  // quote in front. Working on a copy lets a new count replace the old one without touching the
  // record here.
  change rec = repeat_.dot;
  if (count > 0) rec.count = count;
  std::vector<Key> keys;
  if (rec.reg != 0) {
    keys.push_back("\"");
    keys.push_back(unicode::EncodeRune(rec.reg));
  }
  if (rec.count > 0) {
    for (char d : std::to_string(rec.count)) keys.emplace_back(1, d);
  }
  keys.insert(keys.end(), rec.keys.begin(), rec.keys.end());
  Raise in(loop_.inner);
  return run(keys, false);
}

// ---- macros ----

void Machine::stopRecording() {
  std::string text;
  // A typed < is written as <lt>, so that Keys reads it back as one character and not as the start
  // of a key name such as <Esc>.
  for (const Key& k : repeat_.macro) text += k == "<" ? "<lt>" : keysText({k});
  Mark name = repeat_.recording;
  repeat_.recording = 0;
  repeat_.macro.clear();
  if (name == 0) return;
  regValue& reg = reg_file_.saved[lower(name)];
  bool append = unicode::IsUpper(name) && name != lower(name);
  if (append) {
    if (static_cast<int64_t>(reg.text.size() + text.size()) > kMaxTextBytes) {
      loop_.msg = ErrTooLarge().Text();
      return;
    }
    reg.text += text;
  } else {
    if (static_cast<int64_t>(text.size()) > kMaxTextBytes) {
      loop_.msg = ErrTooLarge().Text();
      return;
    }
    reg.text = std::move(text);
  }
  // A macro is characterwise even when it was appended to a linewise register, or when nothing was
  // recorded.
  reg.linewise = false;
  reg.block = false;
}

// The name is remembered only once the register proves to hold text, so @@ after an empty register
// still runs the earlier macro. The count is not remembered.
Error Machine::execute(Mark name, int64_t count) {
  if (name == U'@') {
    name = repeat_.executed;
    if (name == 0) return {};
  }
  Result<std::optional<Saved>> r = fetch(name);
  if (!r) return r.error();
  if (!*r || (*r)->text.empty()) return {};
  // value belongs to the local result, and the keys are parsed once below, so a macro that
  // rewrites its own register does not change the rounds still to come.
  const Saved& value = **r;
  repeat_.executed = name;
  Raise in(loop_.inner);
  count = std::max<int64_t>(count, 1);
  if (name == U':') {
    for (int64_t i = 0; i < count; ++i) {
      if (Error e = charge(1)) return e;
      if (Error e = ex(value.text)) return e;
    }
    return {};
  }
  std::vector<Key> keys = Keys(value.text);
  for (int64_t i = 0; i < count; ++i) {
    // Each round costs work even if its keys do nothing, so a huge count ends in an error instead
    // of looping on.
    if (Error e = charge(1)) return e;
    loop_.beep = false;
    if (Error e = run(keys, true)) return e;
    if (loop_.beep) break;
  }
  return {};
}

// ---- undo ----

Error Machine::undo(bool undo, int64_t count) {
  count = std::max<int64_t>(count, 1);
  for (int64_t i = 0; i < count; ++i) {
    if (Error e = charge(1)) return e;
    UndoStep s = hostUndo(!undo);
    if (s.err.Is(ErrNoStep())) {
      // Running out of steps is an error only on the first round; 3u with two steps available
      // undoes both and succeeds.
      if (i > 0) break;
      return Error::New(undo ? "already at the oldest change" : "already at the newest change");
    }
    if (s.err) return s.err;
    TextPtr t = text();
    int64_t ls = LineStart(*t, s.line_pos);
    int64_t pos = s.cursor;
    // The host's cursor is used only if it lies on the changed line; otherwise the first non-blank
    // of that line is taken.
    if (pos < ls || LineStart(*t, pos) != ls) pos = firstNonBlank(*t, ls, LineEnd(*t, ls));
    setCursor(clamp(*t, pos));
  }
  return {};
}

Error Machine::stepHistory(int64_t n) {
  std::optional<int64_t> pos = hostStep(n);
  if (!pos) return Error::New(n < 0 ? "already at the oldest change" : "already at the newest change");
  TextPtr t = text();
  setCursor(clamp(*t, *pos));
  return {};
}

// ---- line undo ----

bool Machine::lineMemory(int64_t* start) const {
  // The memory counts only while its mark exists and the file name is the same. start is written
  // only on success.
  std::optional<int64_t> m = mark(kLineMark);
  if (!m || h_->FileName() != undo_line_.file) return false;
  TextPtr t = text();
  *start = LineStart(*t, *m);
  return true;
}

// Needs the text as it was before the edits, which must be in ascending order since only the first
// start and last end are compared. Further edits on the remembered line keep the older copy, so U
// takes back several at once.
void Machine::keepLine(const std::vector<Edit>& edits) {
  if (edits.empty()) return;
  TextPtr t = text();
  int64_t a = LineStart(*t, edits.front().start);
  int64_t b = LineEnd(*t, edits.front().start);
  bool single = edits.back().end <= b;
  for (const Edit& e : edits) {
    if (e.text.find('\n') != std::string::npos) single = false;
  }
  int64_t r = 0;
  bool current = lineMemory(&r);
  if (single) {
    if ((!current || r != a) && (ins_.fresh || (loop_.mode != Mode::kInsert && loop_.mode != Mode::kReplace))) {
      h_->SetMark(kLineMark, a);
      undo_line_.text = sliceOf(*t, a, b);
      undo_line_.file = h_->FileName();
      int64_t c = cursor();
      undo_line_.col = c >= a && c <= b ? c - a : 0;
    }
    ins_.fresh = false;
    return;
  }
  if (current) {
    int64_t re = LineEnd(*t, r);
    for (const Edit& e : edits) {
      // A multi-line change that overlaps or touches the remembered line makes its copy useless,
      // so dropping the mark disables U.
      if (e.start <= re && e.end >= r) {
        h_->DeleteMark(kLineMark);
        return;
      }
    }
  }
  ins_.fresh = false;
}

Error Machine::undoLine() {
  int64_t r = 0;
  if (!lineMemory(&r)) {
    loop_.beep = true;
    return {};
  }
  TextPtr t = text();
  int64_t e = LineEnd(*t, r);
  int64_t c = cursor();
  // The old text is moved out first because the current line then takes its place. This swap is
  // why a second U brings the changes back.
  std::string old_line = std::move(undo_line_.text);
  int64_t old_col = undo_line_.col;
  undo_line_.text = sliceOf(*t, r, e);
  if (c >= r && c <= e) undo_line_.col = c - r;
  Error err = apply({Edit{r, e, old_line}}, "U");
  // Cleared even when apply failed; "." after U is meant to repeat the edit before it.
  loop_.changed = false;
  if (err) return err;
  TextPtr after = text();
  // The column was taken from the other version of the line.
  setCursor(clamp(*after, characterStart(*after, r + std::min<int64_t>(static_cast<int64_t>(old_line.size()), old_col))));
  return {};
}

// ---- jumps and changes ----

void Machine::jumpFrom(int64_t pos) {
  h_->SetMark(U'\'', pos);
  h_->PushJump(pos);
}

// Any kind other than j walks the change list. The host moves the cursor, which may land inside a
// character, so it is then aligned and clamped.
void Machine::walk(char kind, int64_t n) {
  bool ok = kind == 'j' ? h_->Jump(n) : h_->Change(n);
  if (!ok) {
    loop_.beep = true;
    return;
  }
  TextPtr t = text();
  setCursor(clamp(*t, characterStart(*t, cursor())));
}

}  // namespace sorn::vim
