/*
 * Holds a text as bytes plus the offset of each line's first byte, and builds on it an in-memory
 * editing host with cursor, marks, undo, jumps and changes. Edit lists use byte offsets into the
 * text before the change, in ascending order and without overlap. Apply checks a list, then
 * Replace builds its inverse, moves the marks and changes the text, in that order because the
 * first two steps read the old bytes. Undo and Redo pass stored lists back through Replace. A text
 * that someone else still holds is left as it was, and the edited result goes into a second
 * buffer.
 */
#include "sorn/vim/testing/host.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

namespace sorn::vim::testing {

// Offset 0 is a line start even in an empty text, so there is at least one line. A final newline
// opens an empty last line: "a\nb\n" gives the starts 0, 2 and 4.
StringText::StringText(std::string s) : s_(std::move(s)) {
  starts_.push_back(0);
  for (std::size_t i = 0; i < s_.size(); ++i) {
    if (s_[i] == '\n') starts_.push_back(static_cast<int64_t>(i) + 1);
  }
}

int64_t StringText::LineOf(int64_t pos) const {
  auto it = std::upper_bound(starts_.begin(), starts_.end(), pos);
  return std::max<int64_t>(static_cast<int64_t>(it - starts_.begin()) - 1, 0);
}

int64_t StringText::LineStart(int64_t line) const {
  if (line < 0) return 0;
  // A line past the last answers the text's end, so LineStart(line + 1) also bounds the last line.
  if (line >= Lines()) return Len();
  return starts_[static_cast<std::size_t>(line)];
}

std::string StringText::Slice(int64_t from, int64_t to) const {
  // from is clamped first because it is the lower bound for to; a reversed range thus becomes
  // empty instead of giving a negative length.
  from = std::clamp<int64_t>(from, 0, Len());
  to = std::clamp<int64_t>(to, from, Len());
  return s_.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
}

void StringText::AppendSlice(std::string& buf, int64_t from, int64_t to) const {
  from = std::clamp<int64_t>(from, 0, Len());
  to = std::clamp<int64_t>(to, from, Len());
  buf.append(s_, static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
}

// The view points into s_, so it must not be used after the text is rewritten.
std::string_view StringText::Bytes(int64_t from, int64_t to) const {
  from = std::clamp<int64_t>(from, 0, Len());
  to = std::clamp<int64_t>(to, from, Len());
  return std::string_view(s_).substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
}

namespace {

int64_t Growth(const Edit& e) { return static_cast<int64_t>(e.text.size()) - (e.end - e.start); }

// Appends to out the bytes of old from the first edit's start on, with the
// edits applied.
void AppendEdited(const std::string& old, const std::vector<Edit>& edits, std::string& out) {
  for (std::size_t i = 0; i < edits.size(); ++i) {
    const Edit& e = edits[i];
    // Each edit is followed by the untouched bytes up to the next edit. For "abcdef" with [1,2) to
    // "XY" and [4,5) to nothing, this appends "XY", "cd" and "f"; the caller supplies the leading
    // "a".
    std::size_t next = i + 1 < edits.size() ? static_cast<std::size_t>(edits[i + 1].start) : old.size();
    out.append(e.text);
    out.append(old, static_cast<std::size_t>(e.end), next - static_cast<std::size_t>(e.end));
  }
}

// The number of line starts of a text that the edits leave where they are:
// those up to the first edit's start.
std::size_t KeptStarts(const std::vector<int64_t>& starts, const std::vector<Edit>& edits) {
  // A start equal to the edit's start stays, since the line still begins there. The list must not
  // be empty.
  return static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), edits.front().start) -
                                  starts.begin());
}

// Appends to out the line starts after the first kept ones once the edits
// are applied: a start in (e.start, e.end] goes with its line break, the
// inserted text's breaks add theirs, and the rest move by the growth before
// them. Nothing is rescanned but the inserted text.
void AppendEditedStarts(const std::vector<int64_t>& starts, std::size_t kept, const std::vector<Edit>& edits,
                        std::vector<int64_t>& out) {
  std::size_t k = kept;
  int64_t shift = 0;
  for (const Edit& e : edits) {
    // shift holds only the growth of earlier edits here. For starts 0, 3, 6 and [2,3) replaced by
    // two newlines, 0 is kept, 3 is dropped, the new breaks give 3 and 4, and 6 becomes 7.
    for (; k < starts.size() && starts[k] <= e.start; ++k) out.push_back(starts[k] + shift);
    while (k < starts.size() && starts[k] <= e.end) ++k;
    for (std::size_t nl = e.text.find('\n'); nl != std::string::npos; nl = e.text.find('\n', nl + 1)) {
      out.push_back(e.start + shift + static_cast<int64_t>(nl) + 1);
    }
    shift += Growth(e);
  }
  for (; k < starts.size(); ++k) out.push_back(starts[k] + shift);
}

}  // namespace

void StringText::Rewrite(const std::vector<Edit>& edits) {
  if (edits.empty()) return;
  std::size_t kept = KeptStarts(starts_, edits);
  spare_starts_.clear();
  // The result needs a vector of its own, because starts_ is still being read beyond kept; it is
  // cut back only afterwards.
  AppendEditedStarts(starts_, kept, edits, spare_starts_);
  starts_.resize(kept);
  starts_.insert(starts_.end(), spare_starts_.begin(), spare_starts_.end());
  RewriteBytes(edits);
}

// Makes this text an edited copy of other, reusing the capacity already held. other must be a
// different object, since s_ is overwritten while other.s_ is still read.
void StringText::AssignEdited(const StringText& other, const std::vector<Edit>& edits) {
  if (edits.empty()) {
    s_.assign(other.s_);
    starts_.assign(other.starts_.begin(), other.starts_.end());
    return;
  }
  int64_t growth = 0;
  for (const Edit& e : edits) growth += Growth(e);
  s_.reserve(static_cast<std::size_t>(static_cast<int64_t>(other.s_.size()) + growth));
  s_.assign(other.s_, 0, static_cast<std::size_t>(edits.front().start));
  AppendEdited(other.s_, edits, s_);
  std::size_t kept = KeptStarts(other.starts_, edits);
  starts_.assign(other.starts_.begin(), other.starts_.begin() + static_cast<std::ptrdiff_t>(kept));
  AppendEditedStarts(other.starts_, kept, edits, starts_);
}

// Chooses the copy direction by the running shift. Growths of -2 and +1 give shifts -2 and -1, so
// copying forward works; +2 and -1 give 2 and 1, so backward works; +1 and -3 give 1 and -2, which
// needs the spare buffer.
void StringText::RewriteBytes(const std::vector<Edit>& edits) {
  // shift is how far the bytes after an edit move; lowest and highest bound
  // it over the edits.
  int64_t shift = 0;
  int64_t lowest = 0;
  int64_t highest = 0;
  for (const Edit& e : edits) {
    shift += Growth(e);
    lowest = std::min(lowest, shift);
    highest = std::max(highest, shift);
  }
  auto size = static_cast<int64_t>(s_.size());
  auto next_start = [&](std::size_t i) { return i + 1 < edits.size() ? edits[i + 1].start : size; };
  if (highest <= 0) {
    // Nothing moves right: copy forward, never writing past the bytes still
    // to be read.
    char* data = s_.data();
    int64_t w = edits.front().start;
    for (std::size_t i = 0; i < edits.size(); ++i) {
      const Edit& e = edits[i];
      std::memcpy(data + w, e.text.data(), e.text.size());
      w += static_cast<int64_t>(e.text.size());
      int64_t gap = next_start(i) - e.end;
      // When w equals e.end the gap is already in place. Otherwise source and target may overlap,
      // hence memmove.
      if (w != e.end) std::memmove(data + w, data + e.end, static_cast<std::size_t>(gap));
      w += gap;
    }
    s_.resize(static_cast<std::size_t>(w));
    return;
  }
  if (lowest >= 0) {
    // Nothing moves left: grow, then copy backward from the end.
    s_.resize(static_cast<std::size_t>(size + shift));
    char* data = s_.data();
    int64_t read_end = size;
    for (std::size_t i = edits.size(); i-- > 0;) {
      const Edit& e = edits[i];
      // shift still includes this edit's growth, which is how far the bytes after it move. Taking
      // the growth off then gives the place of the inserted text.
      if (shift != 0) std::memmove(data + e.end + shift, data + e.end, static_cast<std::size_t>(read_end - e.end));
      shift -= Growth(e);
      std::memcpy(data + e.start + shift, e.text.data(), e.text.size());
      read_end = e.start;
    }
    return;
  }
  // Edits that move bytes both ways: the new text goes into the spare
  // buffer, which then trades places with the old.
  spare_bytes_.assign(s_, 0, static_cast<std::size_t>(edits.front().start));
  AppendEdited(s_, edits, spare_bytes_);
  s_.swap(spare_bytes_);
}

void ChunkedText::Chunks(int64_t from, int64_t to,
                         const std::function<bool(std::string_view)>& each) const {
  from = std::clamp<int64_t>(from, 0, Len());
  to = std::clamp<int64_t>(to, from, Len());
  std::string_view all(str());
  // Pieces are cut by byte count, so one can end inside a line or a multi-byte character. Ten
  // bytes with a chunk of 4 arrive as 4, 4 and 2, unless each returns false sooner.
  for (int64_t at = from; at < to;) {
    auto n = std::min<int64_t>(static_cast<int64_t>(chunk_), to - at);
    if (!each(all.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(n)))) return;
    at += n;
  }
}

Host::Host(std::string text, int64_t cursor)
    : text_(std::make_shared<StringText>(std::move(text))) {
  SetCursor(cursor);
}

std::shared_ptr<Host> Host::FromLines(const std::vector<std::string>& lines, int64_t line,
                                      int64_t col) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += '\n';
    text += lines[i];
  }
  auto host = std::make_shared<Host>(std::move(text));
  int64_t start = host->text_->LineStart(std::clamp<int64_t>(line - 1, 0, host->text_->Lines() - 1));
  host->SetCursor(start + std::max<int64_t>(col - 1, 0));
  return host;
}

void Host::SetText(std::string text) {
  // A new object is made, so a holder of the former text keeps it unchanged. The cursor is clamped
  // again because the new text may be shorter.
  text_ = std::make_shared<StringText>(std::move(text));
  SetCursor(cursor_);
}

std::vector<std::string> Host::lines() const {
  std::vector<std::string> out;
  const std::string& s = text_->str();
  std::size_t start = 0;
  while (true) {
    std::size_t nl = s.find('\n', start);
    if (nl == std::string::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, nl - start));
    start = nl + 1;
  }
}

std::pair<int64_t, int64_t> Host::LineCol() const {
  int64_t line = text_->LineOf(cursor_);
  return {line + 1, cursor_ - text_->LineStart(line) + 1};
}

void Host::SetCursor(int64_t pos) { cursor_ = std::clamp<int64_t>(pos, 0, text_->Len()); }

// marks_ is sorted by name. The result may be the end or the next greater mark, so callers must
// compare the name; it is also where a missing mark has to be inserted.
std::vector<std::pair<Mark, int64_t>>::iterator Host::findMark(Mark mark) {
  return std::lower_bound(marks_.begin(), marks_.end(), mark,
                          [](const std::pair<Mark, int64_t>& m, Mark name) { return m.first < name; });
}

std::optional<int64_t> Host::GetMark(Mark mark) {
  auto it = findMark(mark);
  if (it == marks_.end() || it->first != mark) return std::nullopt;
  return it->second;
}

void Host::SetMark(Mark mark, int64_t pos) {
  auto it = findMark(mark);
  if (it != marks_.end() && it->first == mark) {
    it->second = pos;
  } else {
    marks_.insert(it, {mark, pos});
  }
}

void Host::DeleteMark(Mark mark) {
  auto it = findMark(mark);
  if (it != marks_.end() && it->first == mark) marks_.erase(it);
}

View Host::Viewport() {
  if (view_) return *view_;
  return View{top_, text_->Lines(), std::numeric_limits<int64_t>::max()};
}

// Must run before the bytes change, as it searches the old text for line bounds.
void Host::ShiftMarks(const std::vector<Edit>& edits) {
  const std::string& old = text_->str();
  for (auto it = marks_.begin(); it != marks_.end();) {
    int64_t pos = it->second;
    int64_t shift = 0;
    bool drop = false;
    for (const Edit& e : edits) {
      if (pos < e.start) break;
      // A mark at the edit's end counts as after it, so inserting 3 bytes at 5 moves a mark at 5
      // to 8.
      if (pos >= e.end) {
        shift += static_cast<int64_t>(e.text.size()) - (e.end - e.start);
        continue;
      }
      // Inside the replaced bytes. Like vim, a letter mark whose whole line
      // is deleted goes away; every other mark moves to the change's start.
      Mark m = it->first;
      bool letter = (m >= 'a' && m <= 'z') || (m >= 'A' && m <= 'Z');
      if (letter && e.text.empty()) {
        int64_t ls = pos;
        while (ls > 0 && old[static_cast<std::size_t>(ls - 1)] != '\n') --ls;
        std::size_t nl = old.find('\n', static_cast<std::size_t>(pos));
        int64_t le = nl == std::string::npos ? static_cast<int64_t>(old.size()) : static_cast<int64_t>(nl) + 1;
        // One edit must cover the line and its newline. In "ab\ncd\n" with a letter mark at 4,
        // deleting [3,6) drops the mark, while deleting [3,5) moves it to 3.
        drop = e.start <= ls && e.end >= le;
      }
      pos = e.start;
      break;
    }
    if (drop) {
      it = marks_.erase(it);
      continue;
    }
    it->second = pos + shift;
    ++it;
  }
}

std::vector<Edit> Host::Replace(const std::vector<Edit>& edits, bool inverse) {
  const std::string& old = text_->str();
  std::vector<Edit> undo;
  if (inverse) {
    undo.reserve(edits.size());
    int64_t shift = 0;
    for (const Edit& e : edits) {
      // Inverse edits are placed in the new text. For "abcd" with [0,1) to "XY" and [2,3) to
      // nothing, the inverse is [0,2) to "a" and [3,3) to "c".
      int64_t new_start = e.start + shift;
      undo.push_back(Edit{new_start, new_start + static_cast<int64_t>(e.text.size()),
                          old.substr(static_cast<std::size_t>(e.start), static_cast<std::size_t>(e.end - e.start))});
      shift += Growth(e);
    }
  }
  ShiftMarks(edits);
  if (text_.use_count() > 1) {
    // Someone still reads the current text: it must not change under them.
    if (!spare_ || spare_.use_count() > 1) spare_ = std::make_shared<StringText>("");
    spare_->AssignEdited(*text_, edits);
    // The old text becomes the spare, to be reused once its outside holders let go.
    std::swap(text_, spare_);
  } else {
    text_->Rewrite(edits);
  }
  return undo;
}

Error Host::Apply(const std::vector<Edit>& edits, const std::string& label) {
  int64_t at = 0;
  for (const Edit& e : edits) {
    // Touching edits pass. The whole list is checked before anything is recorded, so a refused one
    // leaves no trace.
    if (e.start < at || e.end < e.start || e.end > text_->Len()) {
      return Error::New("edits out of order or outside the text");
    }
    at = e.end;
  }
  labels_.push_back(label);
  auto forward = std::make_shared<const std::vector<Edit>>(edits);
  if (keep_applied_) applied_.push_back(forward);
  if (edits.empty()) return {};
  int64_t before = cursor_;
  std::vector<Edit> inverse = Replace(edits);
  // Inside a group the first edit opens an entry and later ones join it, so one Undo takes them
  // all back and returns to the cursor before the first.
  if (group_depth_ == 0 || !group_open_ || undo_.empty()) {
    undo_.push_back(UndoEntry{{}, before});
    group_open_ = group_depth_ > 0;
  }
  undo_.back().pieces.push_back(Piece{std::move(forward), std::move(inverse)});
  redo_.clear();
  SetCursor(cursor_);
  changes_.push_back(std::min(edits.front().start, text_->Len()));
  // Stands one past the newest change, so Change(1) goes to that one.
  change_at_ = changes_.size();
  return {};
}

void Host::EndGroup() {
  // With nested groups only the outermost end closes the entry; a surplus call does nothing.
  if (group_depth_ > 0 && --group_depth_ == 0) group_open_ = false;
}

UndoStep Host::Undo() {
  if (undo_.empty()) return {0, 0, ErrNoStep()};
  UndoEntry entry = std::move(undo_.back());
  undo_.pop_back();
  // An edit after an undo inside a group starts an entry of its own rather
  // than joining whatever the undo left on top.
  group_open_ = false;
  int64_t line_pos = 0;
  // Pieces are undone last to first, because each inverse uses offsets of the text as its own
  // piece left it. Apply stores no piece for an empty list, so front() has an element.
  for (auto it = entry.pieces.rbegin(); it != entry.pieces.rend(); ++it) {
    Replace(it->inverse, false);
    line_pos = it->inverse.front().start;
  }
  redo_.push_back(std::move(entry));
  return {line_pos, redo_.back().cursor_before, {}};
}

UndoStep Host::Redo() {
  if (redo_.empty()) return {0, 0, ErrNoStep()};
  UndoEntry entry = std::move(redo_.back());
  redo_.pop_back();
  int64_t line_pos = 0;
  for (const Piece& p : entry.pieces) {
    Replace(*p.forward, false);
    line_pos = p.forward->front().start;
  }
  // Unlike Apply, this leaves redo_ alone, so further steps can still be redone.
  undo_.push_back(std::move(entry));
  group_open_ = false;
  return {line_pos, line_pos, {}};
}

void Host::PushJump(int64_t pos) {
  // Drops the entries from the current place on: 10, 20, 30 at index 1 with 50 pushed becomes 10,
  // 50.
  jumps_.resize(std::min(jump_at_, jumps_.size()));
  jumps_.push_back(pos);
  jump_at_ = jumps_.size();
}

bool Host::Jump(int64_t n) {
  auto target = static_cast<int64_t>(jump_at_) - n;
  if (n == 0 || target < 0 || target >= static_cast<int64_t>(jumps_.size())) return false;
  // Leaving the end saves the cursor, so a negative n can come back. From 10, 20 with the cursor
  // at 40, Jump(1) goes to 20 and Jump(-1) then returns to 40.
  if (jump_at_ == jumps_.size()) jumps_.push_back(cursor_);
  jump_at_ = static_cast<std::size_t>(target);
  SetCursor(jumps_[jump_at_]);
  return true;
}

bool Host::Change(int64_t n) {
  auto target = static_cast<int64_t>(change_at_) - n;
  if (n == 0 || target < 0 || target >= static_cast<int64_t>(changes_.size())) return false;
  change_at_ = static_cast<std::size_t>(target);
  SetCursor(changes_[change_at_]);
  return true;
}

ClipboardText Host::Clipboard() {
  if (!clipboard_) return {"", ErrNoClipboard()};
  return {*clipboard_, {}};
}

Error Host::SetClipboard(const std::string& text) {
  // Setting replaces the contents of an existing clipboard but does not create one.
  if (!clipboard_) return ErrNoClipboard();
  clipboard_ = text;
  return {};
}

Error Host::Unhandled(const std::string& command) {
  unhandled_.push_back(command);
  return {};
}

}  // namespace sorn::vim::testing
