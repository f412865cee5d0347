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

constexpr Mark kRecordBase = 0xF8000;
// The marks a cursor keeps for itself, in the order of the bits of `has`.
constexpr std::array<Mark, 6> kSaved = {U'[', U']', U'<', U'>', U'.', U'^'};

// Answers the host's operations during a replay: the replayed cursors may
// edit, but never scroll, jump, write the clipboard or open undo groups.
class quiet : public Host {
 public:
  explicit quiet(std::shared_ptr<Host> h) : h_(std::move(h)) {}
  Error Apply(const std::vector<Edit>& edits, const std::string& label) override {
    return h_->Apply(edits, label);
  }
  int64_t Cursor() override { return h_->Cursor(); }
  void DeleteMark(Mark mark) override { h_->DeleteMark(mark); }
  std::optional<int64_t> GetMark(Mark mark) override { return h_->GetMark(mark); }
  void SetCursor(int64_t pos) override { h_->SetCursor(pos); }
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

std::vector<int64_t> Machine::Cursors() {
  std::vector<int64_t> out;
  out.reserve(cursors_.size());
  for (const auto& c : cursors_) out.push_back(posOf(*c));
  return out;
}

void Machine::ForgetCursors() {
  for (const auto& c : cursors_) {
    for (int n = 0; n < 11; ++n) h_->DeleteMark(slot(c->id, n));
  }
  cursors_.clear();
  free_.clear();
  ids_ = 0;
  written_.reset();
  for (int64_t i = 0; i < last_; ++i) h_->DeleteMark(kRecordBase + static_cast<Mark>(i));
  last_ = 0;
}

int64_t Machine::posOf(const context& c) const {
  int64_t len = text()->Len();
  return std::clamp<int64_t>(h_->GetMark(slot(c.id, 0)).value_or(0), 0, len);
}

void Machine::save(context& c) {
  h_->SetMark(slot(c.id, 0), cursor());
  h_->SetMark(slot(c.id, 1), anchor_);
  h_->SetMark(slot(c.id, 2), ins_start_);
  c.has = 0;
  for (int i = 0; i < static_cast<int>(kSaved.size()); ++i) {
    if (std::optional<int64_t> p = h_->GetMark(kSaved[i])) {
      h_->SetMark(slot(c.id, 3 + i), *p);
      c.has |= 1 << i;
    }
  }
  c.regs = regs_;
  c.want = want_;
  c.want_set = want_set_;
  c.anchor_first = anchor_first_;
  c.last_visual = last_visual_;
  c.auto_indent = auto_indent_;
  c.ins_count = ins_count_;
  c.replaced = replaced_;
  c.block_insert = block_insert_;
}

void Machine::load(const context& c) {
  int64_t len = text()->Len();
  auto get = [&](int n) { return std::clamp<int64_t>(h_->GetMark(slot(c.id, n)).value_or(0), 0, len); };
  h_->SetCursor(get(0));
  anchor_ = get(1);
  ins_start_ = get(2);
  for (int i = 0; i < static_cast<int>(kSaved.size()); ++i) {
    if (c.has & (1 << i)) h_->SetMark(kSaved[i], get(3 + i));
  }
  regs_ = c.regs;
  want_ = c.want;
  want_set_ = c.want_set;
  anchor_first_ = c.anchor_first;
  last_visual_ = c.last_visual;
  auto_indent_ = c.auto_indent;
  ins_count_ = c.ins_count;
  replaced_ = c.replaced;
  block_insert_ = c.block_insert;
}

std::shared_ptr<context> Machine::place(int64_t pos) {
  if (cursors_.size() >= kMaxCursors) return nullptr;
  auto c = std::make_shared<context>();
  if (!free_.empty()) {
    c->id = free_.back();
    free_.pop_back();
  } else {
    c->id = ++ids_;
  }
  save(*c);
  h_->SetMark(slot(c->id, 0), pos);
  if (!written_) written_ = std::make_shared<std::set<Mark>>();
  cursors_.push_back(c);
  return c;
}

// An edit can join a combining mark to the character before a cursor (a
// deleted line break, a put), leaving the cursor inside the new character.
void Machine::settle() {
  if (mode_ != Mode::kNormal) return;
  TextPtr t = text();
  const int64_t c = cursor();
  if (const int64_t s = characterStart(*t, c); s != c) setCursor(s);
  bool moved = false;
  for (const auto& cur : cursors_) {
    const int64_t p = posOf(*cur);
    if (const int64_t s = characterStart(*t, p); s != p) {
      h_->SetMark(slot(cur->id, 0), s);
      moved = true;
    }
  }
  if (moved) sortCursors();
}

bool Machine::remove(int64_t pos) {
  for (auto it = cursors_.begin(); it != cursors_.end(); ++it) {
    if (posOf(**it) == pos) {
      free_.push_back((*it)->id);
      cursors_.erase(it);
      return true;
    }
  }
  return false;
}

void Machine::sortCursors() {
  std::vector<std::pair<int64_t, std::shared_ptr<context>>> keyed;
  keyed.reserve(cursors_.size());
  for (auto& c : cursors_) keyed.emplace_back(posOf(*c), c);
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  cursors_.clear();
  for (std::size_t i = 0; i < keyed.size(); ++i) {
    if (i > 0 && keyed[i].first == keyed[i - 1].first) {
      free_.push_back(keyed[i].second->id);
      continue;
    }
    cursors_.push_back(keyed[i].second);
  }
}

Error Machine::clearCursors() {
  if (cursors_.empty()) return {};
  h_->SetMark(kRecordBase, cursor());
  for (std::size_t i = 0; i < cursors_.size(); ++i) {
    h_->SetMark(kRecordBase + 1 + static_cast<Mark>(i), posOf(*cursors_[i]));
  }
  last_ = static_cast<int64_t>(cursors_.size()) + 1;

  struct held {
    int64_t pos;
    const std::map<Mark, regValue>* regs;
  };
  std::vector<held> all{{cursor(), &regs_}};
  for (const auto& c : cursors_) all.push_back({posOf(*c), &c->regs});
  std::stable_sort(all.begin(), all.end(), [](const held& a, const held& b) { return a.pos < b.pos; });
  std::vector<held> kept;
  for (const held& h : all) {
    if (kept.empty() || kept.back().pos != h.pos) kept.push_back(h);
  }
  std::map<Mark, regValue> merged;
  if (written_) {
    for (Mark name : *written_) {
      std::string joined;
      bool any = false;
      for (const held& h : kept) {
        auto it = h.regs->find(name);
        if (it == h.regs->end()) continue;
        any = true;
        joined += it->second.text;
        if (joined.empty() || joined.back() != '\n') joined += '\n';
      }
      if (any) merged[name] = regValue{joined, true, false};
    }
  }
  for (auto& [name, value] : merged) regs_[name] = value;
  Error err;
  if (written_ && written_->count(U'"') && clipboard_ && merged.count(U'"')) {
    if (Error e = h_->SetClipboard(merged[U'"'].text)) msg_ = e.Text();
  }
  for (const auto& c : cursors_) {
    for (int n = 0; n < 11; ++n) h_->DeleteMark(slot(c->id, n));
  }
  cursors_.clear();
  free_.clear();
  ids_ = 0;
  written_.reset();
  return err;
}

void Machine::restore() {
  if (!cursors_.empty() || last_ == 0) return;
  for (int64_t i = 1; i < last_; ++i) {
    std::optional<int64_t> p = h_->GetMark(kRecordBase + static_cast<Mark>(i));
    if (p) place(clamp(*text(), *p));
  }
  sortCursors();
  if (std::optional<int64_t> p = h_->GetMark(kRecordBase)) {
    setCursor(clamp(*text(), *p));
  }
}

Error Machine::toggle(int64_t n) {
  once_ = true;
  follow_ = false;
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

Error Machine::number(int64_t n) {
  once_ = true;
  if (cursors_.empty()) return {};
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
    if (at_list[k] <= c) shift += static_cast<int64_t>(s.size());
    edits.push_back(Edit{at_list[k], at_list[k], s});
  }
  if (Error err = apply(edits, "g<C-a>")) return err;
  setCursor(c + shift);
  return {};
}

void Machine::note() {
  from_ = stepState{mode_, visual_, oneshot_, armed_};
  with_.clear();
  int64_t c = cursor();
  for (const auto& cur : cursors_) {
    if (posOf(*cur) == c) with_.push_back(cur);
  }
}

void Machine::beginStep() {
  stepping_ = true;
  step_.clear();
  edited_ = operated_ = went_ = once_ = grouped_ = false;
  note();
}

Error Machine::endStep() {
  stepping_ = false;
  if (once_ || cursors_.empty()) return {};
  bool replay = false;
  switch (from_.mode) {
    case Mode::kInsert:
    case Mode::kReplace:
      replay = !oneshot_;
      break;
    case Mode::kVisual:
      replay = true;
      break;
    case Mode::kNormal:
    case Mode::kCommandLine:
      replay = edited_ || operated_ || (!from_.oneshot && mode_ != Mode::kNormal) || (went_ && follow_);
      break;
  }
  if (!replay) return {};
  if (!grouped_) {
    h_->BeginGroup();
    grouped_ = true;
  }
  std::vector<Key> keys = step_;
  Error err = cascade(from_, [this, &keys]() { return run(keys, false); });
  if (grouped_) {
    grouped_ = false;
    h_->EndGroup();
  }
  return err;
}

Error Machine::cascade(const stepState& st, const std::function<Error()>& replay) {
  auto primary = std::make_shared<context>();
  primary->id = 0;
  save(*primary);
  bool primary_flash = flash_.start < flash_.end;
  if (primary_flash) {
    h_->SetMark(slot(0, 9), flash_.start);
    h_->SetMark(slot(0, 10), flash_.end);
  }
  Mode primary_mode = mode_;
  std::vector<std::shared_ptr<context>> with = with_;
  auto in_with = [&](const std::shared_ptr<context>& c) {
    return std::find(with.begin(), with.end(), c) != with.end();
  };

  std::shared_ptr<Host> real = h_;
  Machine copy = *this;
  h_ = std::make_shared<quiet>(real);
  cascading_ = true;

  std::vector<std::shared_ptr<context>> kept;
  std::vector<std::shared_ptr<context>> flashed;
  Error first;
  for (const auto& c : std::vector<std::shared_ptr<context>>(cursors_)) {
    if (in_with(c)) {
      kept.push_back(c);
      continue;
    }
    load(*c);
    mode_ = st.mode;
    visual_ = st.visual;
    oneshot_ = st.oneshot;
    armed_ = st.armed;
    pending_.clear();
    count_ = 0;
    op_.clear();
    op_count_ = 0;
    reg_ = 0;
    wait_.reset();
    beep_ = false;
    flash_ = {};
    Error err = replay();
    save(*c);
    if (flash_.start < flash_.end) {
      h_->SetMark(slot(c->id, 9), flash_.start);
      h_->SetMark(slot(c->id, 10), flash_.end);
      flashed.push_back(c);
    }
    if (err && !first) first = err;
    if (mode_ != primary_mode || !pending_.empty() || wait_) {
      free_.push_back(c->id);
    } else {
      kept.push_back(c);
    }
  }

  std::vector<int64_t> freed = free_;
  int64_t ids = ids_;
  int64_t work = work_;
  std::shared_ptr<std::set<Mark>> written = written_;
  *this = std::move(copy);
  h_ = real;
  cascading_ = false;
  cursors_ = std::move(kept);
  free_ = std::move(freed);
  ids_ = ids;
  work_ = work;
  written_ = written;
  load(*primary);
  if (primary_flash) {
    flash_.start = h_->GetMark(slot(0, 9)).value_or(flash_.start);
    flash_.end = h_->GetMark(slot(0, 10)).value_or(flash_.end);
  }
  for (const auto& c : flashed) {
    std::optional<int64_t> s = h_->GetMark(slot(c->id, 9));
    std::optional<int64_t> e = h_->GetMark(slot(c->id, 10));
    if (s && e && *s < *e) flashes_.push_back(Range{*s, *e});
  }
  for (int n = 0; n < 11; ++n) h_->DeleteMark(slot(0, n));

  int64_t p = cursor();
  for (const auto& c : with) {
    h_->SetMark(slot(c->id, 0), p);
    h_->SetMark(slot(c->id, 1), anchor_);
  }
  std::vector<std::shared_ptr<context>> rest;
  for (const auto& c : cursors_) {
    if (!in_with(c) && posOf(*c) == p) {
      free_.push_back(c->id);
    } else {
      rest.push_back(c);
    }
  }
  cursors_ = std::move(rest);
  sortCursors();
  return first;
}

Error Machine::everywhere(const std::function<Error()>& fn) {
  if (cursors_.empty()) return fn();
  note();
  h_->BeginGroup();
  if (Error err = fn()) {
    h_->EndGroup();
    return err;
  }
  Error err = cascade(from_, fn);
  h_->EndGroup();
  return err;
}


motionResult Machine::toCursor(int64_t c, int64_t n, bool forward) {
  std::vector<int64_t> at_list = Cursors();
  if (at_list.empty()) {
    int64_t len = text()->Len();
    for (int64_t i = 1; i < last_; ++i) {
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
  int64_t k = forward ? i + (n - 1) % size : i - n % size;
  k = ((k % size) + size) % size;
  return {at_list[static_cast<std::size_t>(k)], Kind::kExclusive};
}


std::vector<std::array<int64_t, 2>> Machine::selections() {
  std::vector<std::array<int64_t, 2>> out;
  if (cursors_.empty() || mode_ != Mode::kVisual || visual_ == "<C-v>") return out;
  region r = selection();
  out.push_back({r.start, r.end});
  int64_t len = text()->Len();
  for (const auto& c : cursors_) {
    int64_t a = std::clamp<int64_t>(h_->GetMark(slot(c->id, 1)).value_or(0), 0, len);
    region cr = selectionAt(a, posOf(*c));
    out.push_back({cr.start, cr.end});
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& x, const auto& y) { return x[0] < y[0]; });
  return out;
}

void registerCursorMotions(Tables& tables) {
  tables.motions["]C"] = {"goes to the n-th multicursor after the cursor, wrapping around",
                          [](Machine& m, const motionCall& c) { return m.toCursor(c.c, c.n, true); }};
  tables.motions["[C"] = {"goes to the n-th multicursor before the cursor, wrapping around",
                          [](Machine& m, const motionCall& c) { return m.toCursor(c.c, c.n, false); }};
}

}  // namespace sorn::vim
