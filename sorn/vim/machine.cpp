#include "sorn/vim/machine.hpp"

#include <algorithm>
#include <limits>

#include "sorn/vim/columns.hpp"
#include "sorn/vim/keys.hpp"
#include "sorn/vim/tables.hpp"

namespace sorn::vim {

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

int64_t Machine::cursor() const {
  int64_t len = std::max<int64_t>(text()->Len(), 0);
  return std::clamp<int64_t>(h_->Cursor(), 0, len);
}

void Machine::setCursor(int64_t pos) {
  int64_t len = std::max<int64_t>(text()->Len(), 0);
  h_->SetCursor(std::clamp<int64_t>(pos, 0, len));
}

int64_t Machine::tabWidth() const { return std::max<int64_t>(h_->TabWidth(), 1); }
int64_t Machine::indentWidth() const { return std::max<int64_t>(h_->IndentWidth(), 1); }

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

FoldRange Machine::hostFold(int64_t line) const {
  TextPtr t = text();
  int64_t last = std::max<int64_t>(t->Lines(), 1) - 1;
  line = std::clamp<int64_t>(line, 0, last);
  FoldRange f = h_->Fold(line);
  f.first = std::clamp<int64_t>(f.first, 0, line);
  f.last = std::clamp<int64_t>(f.last, line, last);
  return f;
}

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
  work_ = work_ > kMaxWork - n ? kMaxWork + 1 : work_ + n;
  if (work_ > kMaxWork) return ErrTooMuchWork();
  return {};
}

int64_t addDigit(int64_t count, int digit) {
  if (count > (kMaxCount - digit) / 10) return kMaxCount;
  return count * 10 + digit;
}

int64_t mulCount(int64_t a, int64_t b) {
  if (a <= 0 || b <= 0) return std::max<int64_t>(std::max(a, b), 0);
  if (a > kMaxCount / b) return kMaxCount;
  return a * b;
}

// ---- states ----

bool Machine::idle() const {
  return mode_ == Mode::kNormal && pending_.empty() && op_.empty() && count_ == 0 &&
         reg_ == 0 && !wait_ && !confirm_;
}

bool Machine::resting() const {
  switch (mode_) {
    case Mode::kNormal:
      return idle();
    case Mode::kInsert:
    case Mode::kReplace:
      return pending_.empty() && !wait_;
    case Mode::kVisual:
      return pending_.empty() && op_.empty() && count_ == 0 && reg_ == 0 && !wait_;
    case Mode::kCommandLine:
      return false;
  }
  return false;
}

// ---- the key loop ----

Error Machine::Feed(const Key& key) {
  bool outermost = !feeding_;
  if (outermost) {
    feeding_ = true;
    work_ = 0;
  }
  beep_ = false;
  msg_.clear();
  flash_ = {};
  flashes_.clear();

  Error err;
  bool done = false;
  if (mode_ == Mode::kNormal) {
    std::string ve = virtualWhere();
    if (ve != "all" && ve != "onemore") {
      TextPtr t = text();
      int64_t c = cursor();
      int64_t end = LineEnd(*t, c);
      int64_t start = LineStart(*t, c);
      if (c >= end && end > start) setCursor(prev(*t, start, end));
    }
  }
  if (recording_ != 0) {
    if (key == "q" && mode_ == Mode::kNormal && pending_.empty() && op_.empty() &&
        count_ == 0 && reg_ == 0 && !wait_ && !confirm_ && held_.empty()) {
      stopRecording();
      done = true;
    } else {
      macro_.push_back(key);
    }
  }
  if (!done) err = press(key);

  bool keep = (!pending_.empty() || !op_.empty() || count_ > 0 || reg_ != 0 ||
               !held_.empty() || wait_) &&
              mode_ != Mode::kInsert && mode_ != Mode::kCommandLine &&
              mode_ != Mode::kReplace;
  if (keep) {
    shown_.push_back(key);
  } else {
    shown_.clear();
  }
  if (outermost) {
    settle();
    feeding_ = false;
  }
  return err;
}

Error Machine::Timeout() {
  beep_ = false;
  msg_.clear();
  if (held_.empty()) return {};
  bool outermost = !feeding_;
  if (outermost) {
    feeding_ = true;
    work_ = 0;
  }
  Error err = flush();
  if (outermost) {
    settle();
    feeding_ = false;
  }
  return err;
}

Error Machine::feed(const Key& key) {
  if (Error e = charge(1)) return e;
  if (confirm_) return confirmKey(key);

  bool outer = inner_ == 0 && !cascading_;
  if (outer) {
    if (!stepping_ && !cursors_.empty()) beginStep();
    if (stepping_) step_.push_back(key);
  }
  if (idle()) {
    keys_.clear();
    changed_ = false;
  }
  counted_ = false;

  Key k = key;
  if ((mode_ == Mode::kNormal || mode_ == Mode::kVisual) && pending_.empty()) {
    const auto& aliases = PackageTables().key_aliases;
    auto it = aliases.find(k);
    if (it != aliases.end()) k = it->second;
  }

  Error err;
  switch (mode_) {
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

  if (!counted_) keys_.push_back(k);
  if (idle() && changed_) {
    dot_ = change{dot_count_, dot_reg_, keys_};
    changed_ = false;
  }

  if (oneshot_) {
    if (mode_ != Mode::kNormal) {
      oneshot_ = mode_ == Mode::kVisual;
    } else if (idle()) {
      if (!armed_) {
        armed_ = true;
      } else {
        oneshot_ = false;
        armed_ = false;
        mode_ = Mode::kInsert;
        h_->BeginGroup();
        ins_start_ = cursor();
        ins_fresh_ = true;
      }
    }
  }

  if (outer && stepping_ && resting()) {
    Error step_err = endStep();
    return err ? err : step_err;
  }
  return err;
}

Error Machine::run(const std::vector<Key>& keys, bool remap) {
  if (++depth_ > kMaxDepth) {
    --depth_;
    return ErrNestedTooDeeply();
  }
  struct Lower {
    int& depth;
    ~Lower() { --depth; }
  } lower{depth_};
  for (const Key& k : keys) {
    if (k == "<Nop>") continue;
    Error err = remap ? press(k) : feed(k);
    if (err || beep_) {
      held_.clear();
      return err;
    }
  }
  if (remap && !held_.empty()) return flush();
  return {};
}

// ---- changes ----

Error Machine::apply(const std::vector<Edit>& edits, const std::string& label) {
  TextPtr t = text();
  int64_t len = t->Len();
  int64_t at = 0;
  int64_t added = 0;
  for (const Edit& e : edits) {
    if (e.start < at || e.end < e.start || e.end > len) return ErrBadEdits();
    at = e.end;
    added += static_cast<int64_t>(e.text.size());
    if (added > kMaxTextBytes) return ErrTooLarge();
  }

  changed_ = true;
  if (stepping_ && !cascading_) {
    edited_ = true;
    if (!grouped_) {
      h_->BeginGroup();
      grouped_ = true;
    }
  }
  if (!edits.empty()) keepLine(edits);
  if (Error err = h_->Apply(edits, label)) return err;
  if (edits.empty()) return {};
  // The visual anchor is the engine's own; it moves with the text as the
  // cursor's marks do, so a selection never starts inside a character.
  anchor_ = followEdits(anchor_, edits);

  int64_t shift = 0;
  for (std::size_t i = 0; i + 1 < edits.size(); ++i) {
    shift += static_cast<int64_t>(edits[i].text.size()) - (edits[i].end - edits[i].start);
  }
  const Edit& last = edits.back();
  int64_t last_start = last.start + shift;
  int64_t end = last_start + static_cast<int64_t>(last.text.size());
  int64_t first = edits.front().start;
  if ((mode_ == Mode::kInsert || mode_ == Mode::kReplace) && ins_start_ < first) {
    first = ins_start_;
  }
  changedText(first, end);
  h_->SetMark('.', std::max(end - 1, last_start));
  return {};
}

void Machine::changedText(int64_t start, int64_t end) {
  h_->SetMark('[', start);
  h_->SetMark(']', std::max(end - 1, start));
}

// ---- host-driven edits ----

Error Machine::Paste(const std::string& text_in) {
  if (static_cast<int64_t>(text_in.size()) > kMaxTextBytes) return ErrTooLarge();
  if (mode_ == Mode::kCommandLine) return typeText(text_in);
  return everywhere([&]() -> Error {
    if (mode_ == Mode::kInsert || mode_ == Mode::kReplace) return typeText(text_in);
    TextPtr t = text();
    int64_t c = cursor();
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
  for (const Key& k : shown_) s += k;
  return s;
}

FlashRanges Machine::Flash() const {
  FlashRanges out;
  if (flash_.start < flash_.end) out.ranges.push_back(flash_);
  out.ranges.insert(out.ranges.end(), flashes_.begin(), flashes_.end());
  std::stable_sort(out.ranges.begin(), out.ranges.end(),
                   [](const Range& a, const Range& b) { return a.start < b.start; });
  out.put = flash_put_;
  return out;
}

std::vector<std::string> Machine::History(const std::string& kind) const {
  auto it = history_.find(kind);
  if (it == history_.end()) return {};
  return it->second;
}

void Machine::SetLine(std::string text_in) {
  if (static_cast<int64_t>(text_in.size()) > kMaxTextBytes) text_in.resize(kMaxTextBytes);
  line_ = std::move(text_in);
  line_at_ = static_cast<int64_t>(line_.size());
}

void Machine::SetHistory(const std::string& kind, std::vector<std::string> list) {
  history_[kind] = std::move(list);
}

Error Machine::Ex(const std::string& line) {
  bool outermost = !feeding_;
  if (outermost) {
    feeding_ = true;
    work_ = 0;
  }
  Error err = ex(line);
  if (outermost) feeding_ = false;
  return err;
}

}  // namespace sorn::vim
