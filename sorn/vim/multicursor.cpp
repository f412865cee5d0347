// Multiple cursors: the cursor records kept in the host's mark table, the
// step that is replayed at every cursor, and the quiet host of a replay.
#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sorn/vim/machine.hpp"
#include "sorn/vim/motions.hpp"
#include "sorn/vim/multicursor.hpp"
#include "sorn/vim/region.hpp"
#include "sorn/vim/tables.hpp"

namespace sorn::vim {

namespace {

// From this mark on lie the positions of the last cleared set: the main cursor first, then the
// others in order. mc_.last is how many marks are in use, the main cursor's included.
constexpr Mark kRecordBase = 0xF8000;
// The marks a cursor keeps for itself, in the order of the bits of `has`.
constexpr std::array<Mark, 6> kSaved = {U'[', U']', U'<', U'>', U'.', U'^'};

// Answers the host's operations during a replay: the replayed cursors may
// edit, but never scroll, jump, write the clipboard or open undo groups.
class quiet : public Host {
 public:
  // Wraps the real host for the length of a cascade. Text, marks and the cursor go through to it,
  // so the replays work on the same text as the main cursor.
  explicit quiet(std::shared_ptr<Host> h) : h_(std::move(h)) {}
  Error Apply(const std::vector<Edit>& edits, const std::string& label) override {
    return h_->Apply(edits, label);
  }
  int64_t Cursor() override { return h_->Cursor(); }
  void DeleteMark(Mark mark) override { h_->DeleteMark(mark); }
  std::optional<int64_t> GetMark(Mark mark) override { return h_->GetMark(mark); }
  void SetCursor(int64_t pos) override { h_->SetCursor(pos); }
  // The quote mark holds the place to jump back to. It belongs to the main cursor, so a replay
  // must not overwrite it.
  void SetMark(Mark mark, int64_t pos) override {
    if (mark != U'\'') h_->SetMark(mark, pos);
  }
  void SetTop(int64_t) override {}
  TextPtr GetText() override { return h_->GetText(); }
  View Viewport() override { return h_->Viewport(); }
  int64_t AtGoal(int64_t pos, int64_t goal) override { return h_->AtGoal(pos, goal); }
  void BeginGroup() override {}
  bool Change(int64_t) override { return false; }
  ClipboardText Clipboard() override { return h_->Clipboard(); }
  Error Editable() override { return h_->Editable(); }
  void EndGroup() override {}
  std::string FileName() override { return h_->FileName(); }
  FoldRange Fold(int64_t line) override { return h_->Fold(line); }
  std::optional<int64_t> Goal(int64_t pos) override { return h_->Goal(pos); }
  int64_t Hang(int64_t line_start) override { return h_->Hang(line_start); }
  int64_t IndentWidth() override { return h_->IndentWidth(); }
  bool Jump(int64_t) override { return false; }
  void PushJump(int64_t) override {}
  UndoStep Redo() override { return h_->Redo(); }
  RowStart RowFrom(int64_t line_start, int64_t pos) override { return h_->RowFrom(line_start, pos); }
  // Reports success, so a yank or delete in a replay goes on as usual. clearCursors writes the
  // joined text to the clipboard later.
  Error SetClipboard(const std::string&) override { return {}; }
  void SetLeft(int64_t) override {}
  bool ShowMark(Mark) override { return false; }
  std::vector<Inline> Shown(int64_t from, int64_t to) override { return h_->Shown(from, to); }
  SidewaysView Sideways() override { return h_->Sideways(); }
  std::optional<int64_t> Step(int64_t n) override { return h_->Step(n); }
  int64_t TabWidth() override { return h_->TabWidth(); }
  UndoStep Undo() override { return h_->Undo(); }
  Error Unhandled(const std::string&) override { return {}; }
  bool WordWrap() override { return h_->WordWrap(); }

 private:
  std::shared_ptr<Host> h_;
};

}  // namespace

// The main cursor is not in the list. The order is that of mc_.cursors, which sortCursors keeps
// ascending; toCursor relies on this for its binary search.
std::vector<int64_t> Machine::Cursors() {
  std::vector<int64_t> out;
  out.reserve(mc_.cursors.size());
  for (const auto& c : mc_.cursors) out.push_back(posOf(*c));
  return out;
}

// Drops the cursors with no trace: unlike clearCursors it joins no registers, and it deletes the
// recorded positions too, so restore has nothing to bring back.
void Machine::ForgetCursors() {
  for (const auto& c : mc_.cursors) {
    // A cursor owns eleven slots: 0 position, 1 visual anchor, 2 insert start, 3 to 8 the marks of
    // kSaved, 9 and 10 the ends of its flash.
    for (int n = 0; n < 11; ++n) h_->DeleteMark(slot(c->id, n));
  }
  mc_.cursors.clear();
  mc_.free.clear();
  mc_.ids = 0;
  mc_.written.reset();
  for (int64_t i = 0; i < mc_.last; ++i) h_->DeleteMark(kRecordBase + static_cast<Mark>(i));
  mc_.last = 0;
}

// The position lives in the host's mark and not in the record. A missing mark reads as 0, and the
// clamp keeps the result inside the text.
int64_t Machine::posOf(const context& c) const {
  int64_t len = text()->Len();
  return std::clamp<int64_t>(h_->GetMark(slot(c.id, 0)).value_or(0), 0, len);
}

// Copies the machine's current state into the record, with positions going to marks and the rest
// to fields. load is its counterpart, so a field added to one must be added to the other.
void Machine::save(context& c) {
  h_->SetMark(slot(c.id, 0), cursor());
  h_->SetMark(slot(c.id, 1), vis_.anchor);
  h_->SetMark(slot(c.id, 2), ins_.start);
  // Ids are reused, and a slot can still hold a mark of the id's earlier owner. The bits tell
  // which slots were written by this save.
  c.has = 0;
  for (int i = 0; i < static_cast<int>(kSaved.size()); ++i) {
    if (std::optional<int64_t> p = h_->GetMark(kSaved[i])) {
      h_->SetMark(slot(c.id, 3 + i), *p);
      c.has |= 1 << i;
    }
  }
  c.regs = reg_file_.saved;
  c.want = motion_.want;
  c.want_set = motion_.want_set;
  c.anchor_first = vis_.anchor_first;
  c.last_visual = vis_.last_kind;
  c.auto_indent = ins_.auto_indent;
  c.ins_count = ins_.count;
  c.replaced = ins_.replaced;
  c.block_insert = ins_.block;
}

// Puts a record back into the machine. Mode, visual kind and pending keys are not part of it;
// cascade sets those itself. Positions are clamped because the text may have become shorter since
// the save.
void Machine::load(const context& c) {
  int64_t len = text()->Len();
  auto get = [&](int n) { return std::clamp<int64_t>(h_->GetMark(slot(c.id, n)).value_or(0), 0, len); };
  h_->SetCursor(get(0));
  vis_.anchor = get(1);
  ins_.start = get(2);
  for (int i = 0; i < static_cast<int>(kSaved.size()); ++i) {
    if (c.has & (1 << i)) h_->SetMark(kSaved[i], get(3 + i));
  }
  reg_file_.saved = c.regs;
  motion_.want = c.want;
  motion_.want_set = c.want_set;
  vis_.anchor_first = c.anchor_first;
  vis_.last_kind = c.last_visual;
  ins_.auto_indent = c.auto_indent;
  ins_.count = c.ins_count;
  ins_.replaced = c.replaced;
  ins_.block = c.block_insert;
}

// Adds a cursor at pos that inherits the machine's current registers, goal and insert state.
// Returns null when kMaxCursors are in use. The list is left unsorted, so callers run sortCursors
// afterwards.
std::shared_ptr<context> Machine::place(int64_t pos) {
  if (mc_.cursors.size() >= kMaxCursors) return nullptr;
  auto c = std::make_shared<context>();
  if (!mc_.free.empty()) {
    c->id = mc_.free.back();
    mc_.free.pop_back();
  } else {
    // New ids start at 1, because cascade uses id 0 for the main cursor.
    c->id = ++mc_.ids;
  }
  save(*c);
  // save has stored the main cursor's position in this slot, so the wanted one must be written
  // after it.
  h_->SetMark(slot(c->id, 0), pos);
  if (!mc_.written) mc_.written = std::make_shared<std::set<Mark>>();
  mc_.cursors.push_back(c);
  return c;
}

// An edit can join a combining mark to the character before a cursor (a
// deleted line break, a put), leaving the cursor inside the new character.
void Machine::settle() {
  if (loop_.mode != Mode::kNormal) return;
  TextPtr t = text();
  const int64_t c = cursor();
  if (const int64_t s = characterStart(*t, c); s != c) setCursor(s);
  bool moved = false;
  for (const auto& cur : mc_.cursors) {
    const int64_t p = posOf(*cur);
    if (const int64_t s = characterStart(*t, p); s != p) {
      h_->SetMark(slot(cur->id, 0), s);
      moved = true;
    }
  }
  // Two cursors inside the same character now share its start, and sorting merges them.
  if (moved) sortCursors();
}

// Drops the first cursor found at pos and tells whether there was one. Its id goes to the free
// list for place to reuse. The return must follow the erase, which invalidates the iterator.
bool Machine::remove(int64_t pos) {
  for (auto it = mc_.cursors.begin(); it != mc_.cursors.end(); ++it) {
    if (posOf(**it) == pos) {
      mc_.free.push_back((*it)->id);
      mc_.cursors.erase(it);
      return true;
    }
  }
  return false;
}

// Orders the cursors by position and merges those that share one. The sort is stable, so the
// earlier entry survives, and the id of a dropped one is freed.
void Machine::sortCursors() {
  std::vector<std::pair<int64_t, std::shared_ptr<context>>> keyed;
  keyed.reserve(mc_.cursors.size());
  for (auto& c : mc_.cursors) keyed.emplace_back(posOf(*c), c);
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  mc_.cursors.clear();
  for (std::size_t i = 0; i < keyed.size(); ++i) {
    if (i > 0 && keyed[i].first == keyed[i - 1].first) {
      mc_.free.push_back(keyed[i].second->id);
      continue;
    }
    mc_.cursors.push_back(keyed[i].second);
  }
}

// Ends multicursor editing: records the positions for restore, joins what the cursors wrote to
// registers, then deletes their marks. The positions have to be recorded first, while the slots
// still exist.
Error Machine::clearCursors() {
  if (mc_.cursors.empty()) return {};
  h_->SetMark(kRecordBase, cursor());
  for (std::size_t i = 0; i < mc_.cursors.size(); ++i) {
    h_->SetMark(kRecordBase + 1 + static_cast<Mark>(i), posOf(*mc_.cursors[i]));
  }
  mc_.last = static_cast<int64_t>(mc_.cursors.size()) + 1;

  struct held {
    int64_t pos;
    const std::map<Mark, regValue>* regs;
  };
  // The main cursor goes in first, so the stable sort puts it ahead of another cursor at the same
  // position and its registers are the ones kept.
  std::vector<held> all{{cursor(), &reg_file_.saved}};
  for (const auto& c : mc_.cursors) all.push_back({posOf(*c), &c->regs});
  std::stable_sort(all.begin(), all.end(), [](const held& a, const held& b) { return a.pos < b.pos; });
  std::vector<held> kept;
  for (const held& h : all) {
    if (kept.empty() || kept.back().pos != h.pos) kept.push_back(h);
  }
  // Collected apart because the held entries point into the live register maps; those must stay
  // unchanged until the loop is done. With "foo" yanked at 3 and "bar" at 8 the register becomes
  // "foo", newline, "bar", newline. A piece that ends in a newline gets no second one.
  std::map<Mark, regValue> merged;
  if (mc_.written) {
    for (Mark name : *mc_.written) {
      std::string joined;
      bool any = false;
      for (const held& h : kept) {
        auto it = h.regs->find(name);
        // A cursor without this register adds nothing, not even an empty line.
        if (it == h.regs->end()) continue;
        any = true;
        joined += it->second.text;
        if (joined.empty() || joined.back() != '\n') joined += '\n';
      }
      if (any) merged[name] = regValue{joined, true, false};
    }
  }
  for (auto& [name, value] : merged) reg_file_.saved[name] = value;
  Error err;
  if (mc_.written && mc_.written->count(U'"') && reg_file_.clipboard && merged.count(U'"')) {
    // A clipboard failure becomes a message, so the cursors are still cleared below.
    if (Error e = h_->SetClipboard(merged[U'"'].text)) loop_.msg = e.Text();
  }
  for (const auto& c : mc_.cursors) {
    for (int n = 0; n < 11; ++n) h_->DeleteMark(slot(c->id, n));
  }
  mc_.cursors.clear();
  mc_.free.clear();
  mc_.ids = 0;
  mc_.written.reset();
  return err;
}

// Brings back the set recorded by clearCursors, and does nothing while cursors exist or when none
// were recorded. The positions are clamped since the text may have changed, and sorting merges
// those that now coincide.
void Machine::restore() {
  if (!mc_.cursors.empty() || mc_.last == 0) return;
  for (int64_t i = 1; i < mc_.last; ++i) {
    std::optional<int64_t> p = h_->GetMark(kRecordBase + static_cast<Mark>(i));
    if (p) place(clamp(*text(), *p));
  }
  sortCursors();
  // The main cursor moves last; mark 0 of the record is its own.
  if (std::optional<int64_t> p = h_->GetMark(kRecordBase)) {
    setCursor(clamp(*text(), *p));
  }
}

// With 1 a cursor is added here, with 2 it is removed, and with another count it is removed if
// there is one and added if not.
Error Machine::toggle(int64_t n) {
  // Tells endStep not to replay these keys; otherwise every cursor would toggle at its own
  // position.
  mc_.once = true;
  mc_.follow = false;
  int64_t c = cursor();
  bool placed = true;
  if (n == 1) {
    placed = place(c) != nullptr;
  } else if (n == 2) {
    remove(c);
  } else if (!remove(c)) {
    placed = place(c) != nullptr;
  }
  sortCursors();
  return placed ? Error() : ErrTooManyCursors();
}

// Inserts n, n + 1 and so on at the cursors in text order, the main one included. A shared
// position gets one number.
Error Machine::number(int64_t n) {
  mc_.once = true;
  if (mc_.cursors.empty()) return {};
  std::vector<int64_t> at_list = Cursors();
  int64_t c = cursor();
  at_list.push_back(c);
  std::sort(at_list.begin(), at_list.end());
  at_list.erase(std::unique(at_list.begin(), at_list.end()), at_list.end());
  std::vector<Edit> edits;
  int64_t shift = 0;
  for (std::size_t k = 0; k < at_list.size(); ++k) {
    int64_t v = n + static_cast<int64_t>(k);
    std::string s = std::to_string(v);
    // The main cursor ends right after its own number. With n = 9, cursors at 0, 4 and 8 and the
    // main one at 4, "9" and "10" add 3, so it moves to 7.
    if (at_list[k] <= c) shift += static_cast<int64_t>(s.size());
    edits.push_back(Edit{at_list[k], at_list[k], s});
  }
  if (Error err = apply(edits, "g<C-a>")) return err;
  setCursor(c + shift);
  return {};
}

// Must run before the step changes anything: it keeps the mode the replays start from and the
// cursors that stand on the main one. Those are not replayed but follow it.
void Machine::note() {
  mc_.from = stepState{loop_.mode, vis_.kind, ins_.oneshot, ins_.armed};
  mc_.with.clear();
  int64_t c = cursor();
  for (const auto& cur : mc_.cursors) {
    if (posOf(*cur) == c) mc_.with.push_back(cur);
  }
}

void Machine::beginStep() {
  mc_.stepping = true;
  mc_.step.clear();
  mc_.edited = mc_.operated = mc_.went = mc_.once = mc_.grouped = false;
  note();
}

// Decides by the mode the step began in whether its keys run at the other cursors. A normal-mode
// step counts when it edited, ran an operator, left normal mode or moved while the cursors follow.
Error Machine::endStep() {
  mc_.stepping = false;
  if (mc_.once || mc_.cursors.empty()) return {};
  bool replay = false;
  switch (mc_.from.mode) {
    case Mode::kInsert:
    case Mode::kReplace:
      replay = !ins_.oneshot;
      break;
    case Mode::kVisual:
      replay = true;
      break;
    case Mode::kNormal:
    case Mode::kCommandLine:
      replay = mc_.edited || mc_.operated || (!mc_.from.oneshot && loop_.mode != Mode::kNormal) || (mc_.went && mc_.follow);
      break;
  }
  if (!replay) return {};
  // A group already opened during the step is used again, so the main edit and its replays undo
  // together. It is closed here in both cases.
  if (!mc_.grouped) {
    h_->BeginGroup();
    mc_.grouped = true;
  }
  // A copy, because the replays run on this machine and change its state.
  std::vector<Key> keys = mc_.step;
  Error err = cascade(mc_.from, [this, &keys]() { return run(keys, false); });
  if (mc_.grouped) {
    mc_.grouped = false;
    h_->EndGroup();
  }
  return err;
}

// Runs replay once for each cursor not in mc_.with, loading its state before and saving it after,
// then puts the main cursor back. The first error is returned, but the remaining cursors still
// run.
Error Machine::cascade(const stepState& st, const std::function<Error()>& replay) {
  // The main cursor is stored in marks as well, so its position can be read back after the replays
  // have edited the text. This needs a host that moves marks along with edits.
  auto primary = std::make_shared<context>();
  primary->id = 0;
  save(*primary);
  bool primary_flash = loop_.flash.start < loop_.flash.end;
  if (primary_flash) {
    h_->SetMark(slot(0, 9), loop_.flash.start);
    h_->SetMark(slot(0, 10), loop_.flash.end);
  }
  Mode primary_mode = loop_.mode;
  std::vector<std::shared_ptr<context>> with = mc_.with;
  auto in_with = [&](const std::shared_ptr<context>& c) {
    return std::find(with.begin(), with.end(), c) != with.end();
  };

  std::shared_ptr<Host> real = h_;
  // The snapshot undoes what the replays do to the machine itself. It is taken while h_ is still
  // the real host.
  Machine copy = *this;
  h_ = std::make_shared<quiet>(real);
  mc_.cascading = true;

  std::vector<std::shared_ptr<context>> kept;
  std::vector<std::shared_ptr<context>> flashed;
  Error first;
  // Walks a copy of the list, so a replay that changes mc_.cursors cannot invalidate the loop.
  for (const auto& c : std::vector<std::shared_ptr<context>>(mc_.cursors)) {
    if (in_with(c)) {
      kept.push_back(c);
      continue;
    }
    load(*c);
    loop_.mode = st.mode;
    vis_.kind = st.visual;
    ins_.oneshot = st.oneshot;
    ins_.armed = st.armed;
    // The keys are replayed from their beginning, so nothing half-typed may remain from the main
    // cursor or the cursor before.
    cmd_.pending.clear();
    cmd_.count = 0;
    cmd_.op.clear();
    cmd_.op_count = 0;
    cmd_.reg = 0;
    cmd_.wait.reset();
    loop_.beep = false;
    loop_.flash = {};
    Error err = replay();
    save(*c);
    if (loop_.flash.start < loop_.flash.end) {
      h_->SetMark(slot(c->id, 9), loop_.flash.start);
      h_->SetMark(slot(c->id, 10), loop_.flash.end);
      flashed.push_back(c);
    }
    if (err && !first) first = err;
    // All cursors share one mode. One that ends in a different mode from the main cursor, or still
    // waits for keys, cannot take part in the next step and is dropped.
    if (loop_.mode != primary_mode || !cmd_.pending.empty() || cmd_.wait) {
      mc_.free.push_back(c->id);
    } else {
      kept.push_back(c);
    }
  }

  // These outlive the snapshot: ids given out or freed during the replays must stay so, or two
  // cursors could share the same marks.
  std::vector<int64_t> freed = mc_.free;
  int64_t ids = mc_.ids;
  int64_t work = loop_.work;
  std::shared_ptr<std::set<Mark>> written = mc_.written;
  *this = std::move(copy);
  h_ = real;
  mc_.cascading = false;
  mc_.cursors = std::move(kept);
  mc_.free = std::move(freed);
  mc_.ids = ids;
  loop_.work = work;
  mc_.written = written;
  // Has to follow the assignment, which brought back the values from before the replays. The marks
  // hold where the main cursor is now.
  load(*primary);
  if (primary_flash) {
    loop_.flash.start = h_->GetMark(slot(0, 9)).value_or(loop_.flash.start);
    loop_.flash.end = h_->GetMark(slot(0, 10)).value_or(loop_.flash.end);
  }
  for (const auto& c : flashed) {
    // Read after the last replay, so later edits are taken into account. A range that has become
    // empty is left out.
    std::optional<int64_t> s = h_->GetMark(slot(c->id, 9));
    std::optional<int64_t> e = h_->GetMark(slot(c->id, 10));
    if (s && e && *s < *e) loop_.flashes.push_back(Range{*s, *e});
  }
  for (int n = 0; n < 11; ++n) h_->DeleteMark(slot(0, n));

  int64_t p = cursor();
  for (const auto& c : with) {
    // Cursors that stood on the main one take its new position and anchor.
    h_->SetMark(slot(c->id, 0), p);
    h_->SetMark(slot(c->id, 1), vis_.anchor);
  }
  std::vector<std::shared_ptr<context>> rest;
  for (const auto& c : mc_.cursors) {
    // A replayed cursor that ran into the main one is dropped. Those in with are meant to be there
    // and stay.
    if (!in_with(c) && posOf(*c) == p) {
      mc_.free.push_back(c->id);
    } else {
      rest.push_back(c);
    }
  }
  mc_.cursors = std::move(rest);
  sortCursors();
  return first;
}

// The counterpart of beginStep and endStep for a function instead of keys. If fn fails at the main
// cursor the others are not tried. It is called again for each replay, so it must read its
// position from the machine and not capture it.
Error Machine::everywhere(const std::function<Error()>& fn) {
  if (mc_.cursors.empty()) return fn();
  note();
  h_->BeginGroup();
  if (Error err = fn()) {
    h_->EndGroup();
    return err;
  }
  Error err = cascade(mc_.from, fn);
  h_->EndGroup();
  return err;
}


// Uses the live cursors, or the recorded ones when there are none, and wraps at both ends. With c
// itself as the sole candidate the motion fails.
motionResult Machine::toCursor(int64_t c, int64_t n, bool forward) {
  std::vector<int64_t> at_list = Cursors();
  if (at_list.empty()) {
    int64_t len = text()->Len();
    for (int64_t i = 1; i < mc_.last; ++i) {
      if (std::optional<int64_t> p = h_->GetMark(kRecordBase + static_cast<Mark>(i))) {
        at_list.push_back(std::clamp<int64_t>(*p, 0, len));
      }
    }
    std::sort(at_list.begin(), at_list.end());
  }
  std::erase(at_list, c);
  if (at_list.empty()) return {c, Kind::kFailed};
  auto size = static_cast<int64_t>(at_list.size());
  int64_t i = std::lower_bound(at_list.begin(), at_list.end(), c) - at_list.begin();
  // With c removed, i is the first cursor after it. For 2, 5 and 9 from 5 the list is 2 and 9 and
  // i is 1: forward gives 9, forward twice gives index 2, which wraps to 2, and backward gives 2.
  int64_t k = forward ? i + (n - 1) % size : i - n % size;
  // The remainder of a negative number is negative in C++, hence the second step.
  k = ((k % size) + size) % size;
  return {at_list[static_cast<std::size_t>(k)], Kind::kExclusive};
}


// Empty without extra cursors, outside visual mode and for block selections. Otherwise the main
// selection and the others, sorted by start; overlapping ranges are not joined.
std::vector<std::array<int64_t, 2>> Machine::selections() {
  std::vector<std::array<int64_t, 2>> out;
  if (mc_.cursors.empty() || loop_.mode != Mode::kVisual || vis_.kind == "<C-v>") return out;
  region r = selection();
  out.push_back({r.start, r.end});
  int64_t len = text()->Len();
  for (const auto& c : mc_.cursors) {
    int64_t a = std::clamp<int64_t>(h_->GetMark(slot(c->id, 1)).value_or(0), 0, len);
    region cr = selectionAt(a, posOf(*c));
    out.push_back({cr.start, cr.end});
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& x, const auto& y) { return x[0] < y[0]; });
  return out;
}

void registerCursorMotions(Tables& tables) {
  tables.motions["]C"] = {"goes to the next multicursor, n times",
                          [](Machine& m, const motionCall& c) { return m.toCursor(c.c, c.n, true); }};
  tables.motions["[C"] = {"goes to the previous multicursor, n times",
                          [](Machine& m, const motionCall& c) { return m.toCursor(c.c, c.n, false); }};
}

}  // namespace sorn::vim
