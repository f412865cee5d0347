// Visual mode: the selection of each kind, the keys typed while it shows, the
// visual operators, growing by text objects, and the visual commands that act
// on the selection themselves (block insert, put over, replace, increment,
// search, join).
#include <algorithm>

#include "sorn/unicode/unicode.hpp"
#include "sorn/vim/columns.hpp"
#include "sorn/vim/edits.hpp"
#include "sorn/vim/keys.hpp"
#include "sorn/vim/machine.hpp"
#include "sorn/vim/motions.hpp"
#include "sorn/vim/pattern.hpp"
#include "sorn/vim/region.hpp"
#include "sorn/vim/tables.hpp"
#include "sorn/vim/words.hpp"

namespace sorn::vim {

namespace {

// Display width of the character at pos (1 at a line end).
int64_t charWidth(const Text& t, int64_t pos, int64_t col, int64_t tab) {
  int64_t le = LineEnd(t, pos);
  if (pos >= le) return 1;
  // The start column matters because a tab's width depends on where it begins. The floor of 1
  // gives even a character of no width one column, so a block's edges stay apart.
  return std::max<int64_t>(ColumnFrom(t, pos, col, next(t, pos, le), tab) - col, 1);
}

// Counts characters, not bytes, in a up to but excluding b; next is bounded by b, so the walk
// stops there. An empty range gives 0.
int64_t charCount(const Text& t, int64_t a, int64_t b) {
  int64_t n = 0;
  while (a < b) {
    a = next(t, a, b);
    ++n;
  }
  return n;
}

// The last byte a selection covers: for a characterwise one the byte before
// its end, else its end.
int64_t lastCovered(const region& r, bool chars) { return chars ? std::max(r.start, r.end - 1) : r.end; }

}  // namespace

// Worked out afresh from the anchor and the cursor at every call. It reads vis_.kind, which
// leaveVisual clears, so commands take the selection first and leave visual mode afterwards.
region Machine::selection() { return selectionAt(vis_.anchor, cursor()); }

// The two ends may come in either order, but b is the moving one: it is compared with the cursor,
// and $ counts for it alone in a characterwise selection. The end of the result depends on the
// kind: for characters it is exclusive and may take in a line break, while for lines and blocks it
// stands before the last line's break.
region Machine::selectionAt(int64_t a, int64_t b) {
  TextPtr t = text();
  int64_t len = t->Len();
  int64_t lo = std::min(a, b);
  int64_t hi = std::max(a, b);
  bool dollar = motion_.want_set && motion_.want == kToLineEnd;
  region r;
  if (vis_.kind == "V") {
    // Folds can widen the selection beyond the lines the two ends stand on. Both line numbers are
    // clamped to the text before LineStart sees them.
    auto [f, l] = foldedLines(*t, lo, hi);
    r.start = t->LineStart(std::clamp<int64_t>(f, 0, t->Lines() - 1));
    r.end = LineEnd(*t, t->LineStart(std::clamp<int64_t>(l, 0, t->Lines() - 1)));
    r.lines = true;
    return r;
  }
  if (vis_.kind == "<C-v>") {
    r.block = true;
    r.start = LineStart(*t, lo);
    r.end = LineEnd(*t, hi);
    // A host that answers Goal measures the block in its own goals, so tab stops and character
    // widths play no part. Without goals the columns are counted from the text.
    if (h_->Goal(0).has_value()) {
      int64_t ga = goal(*t, a);
      int64_t gb = goal(*t, b);
      r.left = std::min(ga, gb);
      r.right = std::max(ga, gb);
    } else {
      int64_t tab = tabWidth();
      int64_t ca = ColumnFrom(*t, LineStart(*t, a), 0, a, tab);
      int64_t cb = ColumnFrom(*t, LineStart(*t, b), 0, b, tab);
      int64_t wa = charWidth(*t, a, ca, tab);
      int64_t wb = charWidth(*t, b, cb, tab);
      if (b == cursor()) {
        // Only the cursor's end gets Past() added; the anchor's column is taken as it is.
        cb += Past();
        // A goal beyond a shorter line leaves the cursor on its last
        // character; the block's edge stands where the line ends, so the
        // columns the cursor came from are kept and that character is not
        // taken in.
        int64_t le = LineEnd(*t, b);
        if (Past() == 0 && b < le && next(*t, b, le) == le && motion_.want_set && motion_.want != kToLineEnd &&
            motion_.want >= cb + wb) {
          // With the cursor on the c of "abc", cb is 2 and wb is 1. A wanted column of 7 is at
          // least 3, so the edge moves to 3. Against an anchor at column 5 the block then covers 3
          // to 5 and leaves the c out.
          cb += wb;
          wb = 1;
        }
      }
      r.left = std::min(ca, cb);
      // right is inclusive and reaches the last column of the wider end. A tab over columns 3 to 7
      // against a narrow character at 4 gives max(8, 5) - 1 = 7.
      r.right = std::max(ca + wa, cb + wb) - 1;
    }
    // After $ the right edge is open, whichever way the columns were measured, so lines of
    // different lengths are all taken to their ends.
    if (dollar) r.right = kToLineEnd;
    return r;
  }
  int64_t le = LineEnd(*t, hi);
  r.start = lo;
  r.end = hi < le ? next(*t, hi, le) : hi;
  // In "ab\ncd" a selection from 0 to 2 has its later end on the break, so r.end becomes 3 and the
  // break is included. After $ the same happens with the cursor on the b, but only while the
  // cursor is the later end.
  if ((hi >= le || (dollar && b == hi)) && hi < len) r.end = le + 1;
  // After $ on a last line without a break, le + 1 would lie one past the text.
  r.end = std::min(r.end, len);
  return r;
}

// Gives the part of the line starting at ls that lies in the block, with an exclusive end. In the
// goal walk, a line that ends before the left edge yields an empty range at its end, not a
// failure.
std::pair<int64_t, int64_t> Machine::blockSpan(const Text& t, int64_t ls, const region& r) const {
  if (!h_->Goal(0).has_value()) return blockPart(t, ls, r.left, r.right, tabWidth());
  int64_t le = LineEnd(t, ls);
  int64_t from = le;
  int64_t to = le;
  bool started = false;
  for (int64_t p = ls; p < le; p = next(t, p, le)) {
    int64_t g = h_->Goal(p).value_or(0);
    if (!started) {
      if (g < r.left) continue;
      from = p;
      started = true;
    }
    // This test also runs on the character that started the piece. If its goal is already beyond
    // the right edge, from and to are equal and the line contributes nothing.
    if (r.right != kToLineEnd && g > r.right) {
      to = p;
      break;
    }
  }
  if (!started) to = le;
  return {from, to};
}

std::optional<Selection> Machine::GetSelection() {
  if (loop_.mode != Mode::kVisual) return std::nullopt;
  region r = selection();
  Selection s;
  s.Kind = vis_.kind;
  s.Start = r.start;
  s.End = r.end;
  s.Block = r.block;
  s.Left = r.left;
  s.Right = r.right;
  if (r.block) {
    TextPtr t = text();
    // Only a block needs its pieces listed line by line, as Start and End alone would also cover
    // text outside its columns.
    for (const Range& p : lineRanges(*t, r)) s.Lines.push_back({p.start, p.end});
  }
  s.Regions = selections();
  return s;
}

// Saves what reselect needs, then clears the kind; the cursor stays put and callers place it. With
// the anchor at 9 and the cursor at 4, the marks become 4 and 9 and anchor_first is false, so a
// later reselect puts the anchor back at 9. The > mark holds the later end itself, not the
// exclusive end that selection gives.
void Machine::leaveVisual() {
  int64_t c = cursor();
  h_->SetMark(U'<', std::min(c, vis_.anchor));
  h_->SetMark(U'>', std::max(c, vis_.anchor));
  vis_.last_kind = vis_.kind;
  vis_.anchor_first = c >= vis_.anchor;
  mc_.pattern.clear();
  loop_.mode = Mode::kNormal;
  vis_.kind.clear();
}

void Machine::leaveSelection() {
  leaveVisual();
  // The clamp comes after the mode is normal again, since a selection's cursor may stand on a line
  // break.
  setCursor(clamp(*text(), cursor()));
}

// Does nothing unless both marks and a last kind exist. It reads the marks rather than saved
// offsets, and visualOperator relies on it to show the lines again after a shift.
void Machine::reselect() {
  std::optional<int64_t> lo = mark(U'<');
  std::optional<int64_t> hi = mark(U'>');
  if (!lo || !hi || vis_.last_kind.empty()) return;
  loop_.mode = Mode::kVisual;
  vis_.kind = vis_.last_kind;
  vis_.anchor = vis_.anchor_first ? *lo : *hi;
  setCursor(vis_.anchor_first ? *hi : *lo);
}

// The kinds are spelled like the keys that choose them, so one comparison tells leaving from
// switching. Switching moves neither end; the same two positions are only read in another way.
void Machine::switchVisual(const Key& key) {
  if (key == vis_.kind) {
    leaveSelection();
    return;
  }
  vis_.kind = key;
}

void Machine::otherEnd(const Key& key) {
  int64_t c = cursor();
  if (key == "o" || vis_.kind != "<C-v>") {
    int64_t a = vis_.anchor;
    vis_.anchor = c;
    setCursor(a);
    return;
  }
  TextPtr t = text();
  int64_t ka = keptColumn(*t, vis_.anchor);
  int64_t kc = keptColumn(*t, c);
  vis_.anchor = atGoal(*t, LineStart(*t, vis_.anchor), kc);
  setCursor(atGoal(*t, LineStart(*t, c), ka));
}

// Takes the object o already found at the cursor and makes it the selection. When the selection is
// wider than one position, a built-in object is first extended beyond it; an object from
// ext_.objects is taken as found, even under a built-in name.
void Machine::grow(const Key& key, int64_t count, region o) {
  TextPtr t = text();
  int64_t c = cursor();
  std::string name = key.substr(1);
  const auto& objects = PackageTables().text_objects;
  auto row = ext_.objects.count(key) ? objects.end() : objects.find(name);
  if (row != objects.end() && c != vis_.anchor) {
    region sel = selection();
    if (name == "w" || name == "W" || name == "s") {
      // Words and sentences grow by adding the next object after the selection. A linewise end
      // stands before its break, so one more byte is skipped to reach the next line.
      int64_t from = sel.lines ? sel.end + 1 : sel.end;
      region more;
      if (from < t->Len() && textObject(*t, from, count, key, &more)) {
        o.start = sel.start;
        o.end = more.end;
        o.lines = more.lines;
      }
    } else {
      int64_t n = std::max<int64_t>(count, 1);
      // Other objects grow by asking for a higher count until the range leaves the selection. In
      // "(a (bc) d)" with "bc" selected, i( first finds 4 to 6, which lies within the selection,
      // then with a count of 2 finds 1 to 9 and stops.
      while (o.start >= sel.start && o.end <= sel.end) {
        region wider;
        // wider replaces o only after these checks, so a failed lookup keeps the last good range.
        // The equality check ends the loop when a higher count brings nothing new, and charge
        // bounds the work.
        if (charge(1) || !object(*t, c, ++n, key, &wider) || (wider.start == o.start && wider.end == o.end)) break;
        o = wider;
      }
    }
  }
  vis_.anchor = o.start;
  if (o.lines) {
    vis_.kind = "V";
    // A linewise range ends on its last line's break (or the text's end),
    // which is that line's start when the line is empty.
    setCursor(LineStart(*t, std::clamp(o.end, o.start, t->Len())));
    return;
  }
  vis_.kind = "v";
  if (o.end <= o.start) {
    // The inside of an empty pair: both delimiters are taken, the anchor on
    // the closing one and the cursor on the opening one before it, so that
    // the next object grows from the pair.
    bool pair = row != objects.end() && row->second.pair;
    setCursor(pair ? prev(*t, LineStart(*t, o.start), o.start) : o.start);
  } else if (sliceOf(*t, o.end - 1, o.end) == "\n") {
    // The cursor goes on the break itself, because selectionAt extends a characterwise end there
    // over the break. An object from 0 to 3 over "ab\n" puts the cursor at 2, which reads back as
    // 0 to 3.
    setCursor(o.end - 1);
  } else {
    // The end is exclusive and the last character may take several bytes, so the cursor steps back
    // a whole character.
    setCursor(prev(*t, LineStart(*t, o.end - 1), o.end));
  }
}

// Paragraphs work in lines. A selection that spans several lines grows by
// whole runs of lines from the cursor's line, away from the anchor, and keeps
// its kind. One on a single line becomes the paragraph object, linewise;
// but a linewise one grows when the object would start on its line, so that
// "Vap" and "vipap" on a paragraph of one line reach the next one.
void Machine::growParagraph(int64_t count, bool around) {
  TextPtr t = text();
  int64_t line = t->LineOf(cursor());
  int64_t anchor_line = t->LineOf(vis_.anchor);
  if (line == anchor_line) {
    auto found = paragraph(*t, cursor(), count, around);
    if (!found) {
      loop_.beep = true;
      return;
    }
    auto [start, end] = *found;
    // A linewise selection whose paragraph starts on this very line falls through to growing by
    // runs of lines; otherwise the object itself becomes the selection.
    if (vis_.kind != "V" || t->LineOf(start) != line) {
      if (t->LineOf(start) != anchor_line) vis_.anchor = start;
      vis_.kind = "V";
      setCursor(LineStart(*t, std::clamp(end, start, t->Len())));
      return;
    }
  }
  // The last argument turns the walk upwards when the cursor is above the anchor, so the selection
  // grows and does not shrink towards the anchor.
  paragraphReach r = paragraphsFrom(*t, line, count, around, line < anchor_line);
  setCursor(t->LineStart(r.line));
  // The cursor has already moved to r.line by now; a walk that fell short beeps but keeps the
  // lines it reached.
  if (!r.ok) loop_.beep = true;
}

// The first match wins, so the order of the tests is the precedence: ext_.ops hides a built-in key
// of the same name, visual_keys come before the host's operators, and those before visual_ops.
// Objects, scrolling and motions are tried last and leave visual mode on.
Error Machine::visualKey(const Key& k, int64_t count, Mark reg) {
  const Tables& tables = PackageTables();
  if (k.rfind("<Plug>(", 0) == 0) {
    std::string name = k.substr(7);
    if (!name.empty() && name.back() == ')') name.pop_back();
    return plug(name, count, false);
  }
  if (ext_.ops.count(k)) {
    region r = selection();
    // The label needs the kind, so it is built before leaveVisual empties it.
    std::string label = vis_.kind + k;
    leaveVisual();
    return act(k, reg, label, r);
  }
  if (auto it = tables.visual_keys.find(k); it != tables.visual_keys.end()) {
    TextPtr t = text();
    return it->second.run(*this, *t, cursor(), k, count, reg);
  }
  if (const hostOperator* h = keyedFor(Mode::kVisual, k)) {
    region r = selection();
    std::string label = vis_.kind + k;
    leaveVisual();
    return runKeyed(h->chars, h->apply, label, r);
  }
  if (auto it = tables.visual_ops.find(k); it != tables.visual_ops.end()) {
    return visualOperator(k, it->second.op, it->second.lines, count, reg);
  }
  // r followed by a character runs the r{char} row; r with a named key such
  // as <Esc> or <CR> replaces nothing and goes on as any other key.
  if (k.size() >= 2 && k[0] == 'r' && !(k[1] == '<' && k.size() > 2)) {
    TextPtr t = text();
    // The size test lets "r<" through as the character <, while "r<Esc>" is longer and is passed
    // over. The row comes from registerVisualKeys, and at would throw if it were not registered.
    return tables.visual_keys.at("r{char}").run(*this, *t, cursor(), k, count, reg);
  }
  if ((k == "ip" || k == "ap") && !ext_.objects.count(k)) {
    growParagraph(count, k[0] == 'a');
    return {};
  }
  TextPtr t = text();
  int64_t c = cursor();
  region o;
  if (object(*t, c, count, k, &o)) {
    grow(k, count, o);
    return {};
  }
  if (scroll(k, count)) return {};
  motionOutcome m = motion(k, count, "");
  if (!m.ok) return {};
  if (m.kind == Kind::kFailed) {
    loop_.beep = true;
    return {};
  }
  t = text();
  // The jump is recorded from c, the position before the motion, ahead of the cursor's move.
  if (isJump(k)) jumpFrom(c);
  setCursor(land(*t, m.pos));
  return {};
}

// Settles the range while the selection still stands, then leaves visual mode and runs the
// operator on it. The count is used only by > and <, as the number of shifts.
Error Machine::visualOperator(const Key& key, const std::string& op, bool lines, int64_t count, Mark reg) {
  region r = selection();
  Key kind = vis_.kind;
  TextPtr t = text();
  // This comes before the widening to lines, so D and C keep a block and only open its right edge.
  // X, Y, S and R have no such case and turn a block into whole lines.
  if (r.block && (key == "D" || key == "C")) {
    r.right = kToLineEnd;
  } else if (lines && !r.lines) {
    // A characterwise selection that includes a break ends at the start of the next line. For
    // "ab\ncd" selected from 0 to 3 the last covered byte is 2, so only the first line is taken.
    int64_t last = lastCovered(r, kind == "v");
    r.start = LineStart(*t, r.start);
    r.end = LineEnd(*t, last);
    r.lines = true;
    r.block = false;
  }
  leaveVisual();
  std::string label = kind + key;
  if (op == ">" || op == "<") {
    if (Error err = shift(op, label, std::max<int64_t>(count, 1), r)) return err;
    reselect();
    return {};
  }
  if (Error err = act(op, reg, label, r)) return err;
  // A linewise yank brings the cursor to the start of the first line, even when the selection was
  // made downwards.
  if (op == "y" && r.lines) setCursor(r.start);
  return {};
}

// ---- visual commands ----

Error Machine::blockInsertStart(bool append) {
  // Starts inserting on the block's first line and leaves in ins_.block what is needed to repeat
  // the text on the others. Only A pads a short line out to the block's edge.
  region r = selection();
  leaveVisual();
  TextPtr t = text();
  int64_t tab = tabWidth();
  bool to_end = append && r.right == kToLineEnd;
  // right is inclusive, so appending starts one column after it. After $ there is no common
  // column, and the insert goes to the line's own end.
  int64_t col = append ? (to_end ? kToLineEnd : r.right + 1) : r.left;
  bool goals = h_->Goal(0).has_value();
  int64_t ls = LineStart(*t, r.start);
  int64_t le = LineEnd(*t, ls);
  auto [from, to] = blockSpan(*t, ls, r);
  int64_t pos = le;
  ColumnStart cs{};
  if (!to_end) {
    if (goals) {
      pos = append ? to : from;
    } else {
      cs = ColumnStartFrom(*t, ls, 0, col, tab);
      pos = cs.pos;
    }
  }
  if (Error err = startInsert(append ? "<C-v>A" : "<C-v>I", pos)) return err;
  if (append && !to_end && !goals && cs.col < col) {
    // Spaces fill the gap on a short line. If the line ends at column 2 and the block's right edge
    // is 4, col is 5 and three spaces go in. They are added after startInsert, as part of the
    // insert.
    if (Error err = insertText(std::string(static_cast<size_t>(col - cs.col), ' '))) return err;
  }
  auto b = std::make_shared<blockInsert>();
  // Taken after any padding, so the recorded start is where the typed text begins.
  b->start = cursor();
  b->col = col;
  // Counts the lines below the first one: a block of three lines gives 2.
  b->lines = t->LineOf(r.end) - t->LineOf(r.start);
  b->to_end = to_end;
  b->pad = append;
  b->home = from;
  b->block = r;
  ins_.block = b;
  return {};
}

Error Machine::insertAtSelection(bool append) {
  region r = selection();
  Key kind = vis_.kind;
  leaveVisual();
  TextPtr t = text();
  if (!append) return startInsert("I", LineStart(*t, r.start));
  // Stepping back to the last covered byte keeps A on the last selected line when a characterwise
  // selection ends with its break.
  return startInsert("A", LineEnd(*t, lastCovered(r, kind == "v")));
}

// A block register over a block or characterwise selection stays a block:
// the selection is cut, then the block goes in before where it began, so the
// lines are never broken apart. One undo step.
Error Machine::putBlockOver(const region& r, const std::string& block, bool keep, int64_t n) {
  TextPtr t = text();
  std::vector<Edit> cuts;
  std::string cut;
  int64_t at = r.start;
  if (r.block) {
    std::vector<Range> pieces = lineRanges(*t, r);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      // The break is added even for an empty piece, so the register keeps one row for each line of
      // the block. Only pieces that hold text need an edit.
      if (i > 0) cut += '\n';
      cut += sliceOf(*t, pieces[i].start, pieces[i].end);
      if (pieces[i].end > pieces[i].start) cuts.push_back(Edit{pieces[i].start, pieces[i].end, ""});
    }
    if (!pieces.empty()) at = pieces.front().start;
  } else {
    cut = sliceOf(*t, r.start, r.end);
    if (r.end > r.start) cuts.push_back(Edit{r.start, r.end, ""});
  }
  std::string label = keep ? "P" : "p";
  h_->BeginGroup();
  // The destructor closes the undo group on every way out, including the early returns on an
  // error.
  struct Close {
    Host& h;
    ~Close() { h.EndGroup(); }
  } close{*h_};
  if (!cuts.empty()) {
    if (Error err = apply(cuts, label)) return err;
  }
  // The cuts all lie at or after this position, so it is still right once they are applied.
  // putBlock gets no position and works from the cursor, so the cursor must be set first.
  setCursor(at);
  if (Error err = putBlock(block, false, n, label)) return err;
  // Stored last, so a failed cut or put leaves the register as it was.
  if (!keep) store(0, "d", cut, false, r.block);
  return {};
}

// Replaces the selection with the register's text repeated count times, where 0 counts as 1.
// Visual mode is left before the register is read, so a missing or empty register ends the
// selection too.
Error Machine::putOver(Mark reg, bool keep, int64_t count) {
  region r = selection();
  leaveVisual();
  Result<putSource> src = fetchPut(reg);
  if (!src) return src.error();
  const Saved& v = src->value;
  if (v.text.empty()) return Error::New("nothing in register " + unicode::EncodeRune(src->name));
  int64_t n = std::max<int64_t>(count, 1);
  // Dividing the limit avoids the overflow that multiplying the size by a huge count could cause,
  // and stops before anything is built.
  if (static_cast<int64_t>(v.text.size()) > kMaxTextBytes / n) return ErrTooLarge();
  // Over whole lines a block register goes on below and is put as plain text.
  if (v.block && !r.lines) return putBlockOver(r, v.text, keep, n);
  std::string s;
  s.reserve(v.text.size() * static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) s += v.text;
  std::string trimmed = s;
  if (!trimmed.empty() && trimmed.back() == '\n') trimmed.pop_back();

  TextPtr t = text();
  std::vector<Edit> edits;
  std::string cut;
  std::string put;
  if (r.block) {
    // Text of one line replaces the block's part on each line. Text of several lines goes in whole
    // at the first piece, and the other pieces are only removed.
    bool multi = trimmed.find('\n') != std::string::npos;
    bool first = true;
    for (const Range& p : lineRanges(*t, r)) {
      if (!first) cut += '\n';
      cut += sliceOf(*t, p.start, p.end);
      edits.push_back(Edit{p.start, p.end, first || !multi ? trimmed : ""});
      first = false;
    }
    put = trimmed;
  } else if (r.lines) {
    // The range stops before the last line's break, so one is added to make the cut text linewise.
    // The edit leaves the break in the text, which is why the put text has its own trailing break
    // trimmed.
    cut = sliceOf(*t, r.start, r.end) + "\n";
    put = trimmed;
    edits.push_back(Edit{r.start, r.end, put});
  } else {
    cut = sliceOf(*t, r.start, r.end);
    // Lines put over characters need a break on both sides: "foo\n" over the b of "abc" gives
    // "a\nfoo\nc".
    put = v.linewise ? "\n" + s : s;
    edits.push_back(Edit{r.start, r.end, put});
  }
  if (Error err = apply(edits, keep ? "P" : "p")) return err;
  if (!keep) store(0, "d", cut, r.lines, r.block);
  TextPtr now = text();
  if (r.lines || v.linewise) {
    // Skips the leading breaks, such as the one added above, so the cursor lands on the first line
    // of text put in and not on the line before it.
    size_t lead = 0;
    while (lead < put.size() && put[lead] == '\n') ++lead;
    int64_t ls = LineStart(*now, std::min(now->Len(), r.start + static_cast<int64_t>(lead)));
    setCursor(firstNonBlank(*now, ls, LineEnd(*now, ls)));
    return {};
  }
  int64_t start = edits.front().start;
  int64_t end = std::min(start + static_cast<int64_t>(edits.front().text.size()), now->Len());
  // The cursor ends on the last character put in, in a block that of the first piece. When nothing
  // was put in, it stays at the start.
  setCursor(end > start ? prev(*now, LineStart(*now, end - 1), end) : start);
  return {};
}

Error Machine::replaceSelection(const Key& ch) {
  region r = selection();
  leaveVisual();
  std::string c = ch == "<Tab>" ? "\t" : ch == "<Space>" ? " " : ch;
  // Other named keys leave visual mode and change nothing.
  if (!isCharKey(c) && c != "\t") return {};
  TextPtr t = text();
  // The selection is handled line by line, so its line breaks survive.
  std::vector<Range> pieces = lineRanges(*t, r);
  std::vector<Edit> edits;
  int64_t total = 0;
  for (const Range& p : pieces) {
    int64_t n = charCount(*t, p.start, p.end);
    if (n == 0) continue;
    // One copy of c goes in for each character, so the text may grow or shrink in bytes: two
    // characters of three bytes each become two bytes with x. The total is checked before each
    // string is built.
    total += n * static_cast<int64_t>(c.size());
    if (total > kMaxTextBytes) return ErrTooLarge();
    std::string s;
    for (int64_t i = 0; i < n; ++i) s += c;
    edits.push_back(Edit{p.start, p.end, std::move(s)});
    if (Error err = charge(1)) return err;
  }
  if (!edits.empty()) {
    if (Error err = apply(edits, "r" + c)) return err;
  }
  if (!pieces.empty()) setCursor(pieces.front().start);
  return {};
}

Error Machine::incrementSelection(const Key& key, int64_t count) {
  region r = selection();
  leaveVisual();
  int64_t step = std::max<int64_t>(count, 1);
  // Matching the end of the key covers both <C-x> and g<C-x>; the size check keeps the offset from
  // going below zero.
  if (key.size() >= 5 && key.compare(key.size() - 5, 5, "<C-x>") == 0) step = -step;
  bool progressive = key[0] == 'g';
  TextPtr t = text();
  std::vector<Edit> edits;
  int64_t k = 0;
  for (const Range& p : lineRanges(*t, r)) {
    int64_t ls = LineStart(*t, p.start);
    std::string line = sliceOf(*t, ls, LineEnd(*t, ls));
    NumberAt at = findNumber(line, p.start - ls);
    // The number has to start before the end of the selected part of the line, but its digits may
    // run on beyond it.
    if (at.start < 0 || ls + at.start >= p.end) continue;
    int64_t amount = step;
    if (progressive) {
      // Lines without a number do not count. With a count of 2, g<C-a> adds 2 to the first number
      // and 4 to the next, even with a plain line between them.
      ++k;
      // Dividing tells whether step * k would overflow without computing it. Returning here,
      // before apply, leaves the earlier lines unchanged too.
      if (k > 0 && (step > 0 ? step > INT64_MAX / k : step < INT64_MIN / k)) {
        return Error::New("increment " + std::to_string(k) + ": number too large");
      }
      amount = step * k;
    }
    Result<NumberEdit> edited = numberEdit(line, p.start - ls, amount);
    if (!edited) return edited.error();
    const NumberEdit& ne = *edited;
    if (!ne.found) continue;
    edits.push_back(Edit{ls + ne.start, ls + ne.end, ne.text});
    if (Error err = charge(1)) return err;
  }
  if (edits.empty()) {
    loop_.beep = true;
    return {};
  }
  if (Error err = apply(edits, "<C-a>")) return err;
  setCursor(std::min(r.start, text()->Len()));
  return {};
}

// Builds a pattern that matches the selected text literally. After \V only the backslash is
// special, so it is doubled, and a line break becomes \n: the text a\b gives \Va\\b.
Error Machine::searchSelection(const Key& key, int64_t count) {
  region r = selection();
  leaveVisual();
  TextPtr t = text();
  std::string pat = "\\V";
  for (char ch : sliceOf(*t, r.start, r.end)) {
    if (ch == '\\') {
      pat += "\\\\";
    } else if (ch == '\n') {
      pat += "\\n";
    } else {
      pat += ch;
    }
  }
  bool forward = key == "*";
  // Remembered before the search runs, so the pattern is kept even when no match is found.
  searching_.last = lastSearch{pat, forward, ""};
  // The search starts from the selection's start, and a failed one leaves the cursor there.
  setCursor(r.start);
  motionResult m = seek(r.start, pat, forward, std::max<int64_t>(count, 1));
  if (m.kind != Kind::kFailed) setCursor(clamp(*text(), m.pos));
  return {};
}

Error Machine::joinSelection(const Key& key, int64_t) {
  region r = selection();
  Key kind = vis_.kind;
  leaveVisual();
  TextPtr t = text();
  setCursor(r.start);
  // This is the number of breaks between the first and last selected lines: three lines give 2. A
  // selection on one line gives 0, raised to 1 below so that it joins with the next line.
  int64_t n = t->LineOf(lastCovered(r, kind == "v")) - t->LineOf(r.start);
  return join(std::max<int64_t>(n, 1), key == "J");
}

// Keys in one list share an operator. The flag makes visualOperator widen the range to whole
// lines, except for D and C on a block.
void registerVisualOps(Tables& t) {
  auto& rows = t.visual_ops;
  auto row = [&rows](std::initializer_list<const char*> keys, const char* op, bool lines, const char* help) {
    for (const char* k : keys) rows[k] = visualOp{op, lines, help};
  };
  row({"d", "x"}, "d", false, "deletes the selection");
  row({"c", "s"}, "c", false, "deletes the selection, then inserts");
  row({"y"}, "y", false, "yanks the selection");
  row({"~", "g~"}, "g~", false, "switches the case of the selection");
  row({"u", "gu"}, "gu", false, "lowercases the selection");
  row({"U", "gU"}, "gU", false, "uppercases the selection");
  row({"g?"}, "g?", false, "rot13-encodes the selection");
  row({"gw"}, "gw", true, "formats the selected lines as gq does, leaving the cursor where it was");
  row({"!"}, "!", true, "opens the command line to put the selected lines through a shell command");
  row({">"}, ">", true, "indents the selected lines and keeps them selected");
  row({"<"}, "<", true, "outdents the selected lines and keeps them selected");
  row({"X"}, "d", true, "deletes the selected lines");
  row({"D"}, "d", true, "deletes the selected lines, or to the end of each line of a block");
  row({"Y"}, "y", true, "yanks the selected lines");
  row({"C"}, "c", true, "changes the selected lines, or to the end of each line of a block");
  row({"S", "R"}, "c", true, "changes the selected lines");
}

// These commands run while the selection still shows, so each one decides itself whether to leave
// visual mode. visualKey looks here before visual_ops.
void registerVisualKeys(Tables& t) {
  using M = Machine;
  using Run = std::function<Error(M&, const Text&, int64_t, const Key&, int64_t, Mark)>;
  auto& rows = t.visual_keys;
  auto add = [&rows](const char* key, const char* help, Run run) { rows[key] = visualKey{help, std::move(run)}; };
  add("]e", "moves the selected lines n lines down and keeps them selected",
      [](M& m, const Text&, int64_t, const Key& k, int64_t n, Mark) {
        return m.moveSelection(std::max<int64_t>(n, 1), k);
      });
  add("[e", "moves the selected lines n lines up and keeps them selected",
      [](M& m, const Text&, int64_t, const Key& k, int64_t n, Mark) {
        return m.moveSelection(-std::max<int64_t>(n, 1), k);
      });
  Run leave = [](M& m, const Text&, int64_t, const Key&, int64_t, Mark) {
    m.leaveSelection();
    return Error{};
  };
  add("<Esc>", "leaves visual mode", leave);
  add("<C-c>", "leaves visual mode", leave);
  Run sw = [](M& m, const Text&, int64_t, const Key& k, int64_t, Mark) {
    m.switchVisual(k);
    return Error{};
  };
  add("v", "selects characters, or leaves when it does", sw);
  add("V", "selects lines, or leaves when it does", sw);
  add("<C-v>", "selects a block, or leaves when it does", sw);
  add("I", "inserts before a block on each of its lines, or at the start of the first selected line",
      [](M& m, const Text&, int64_t, const Key&, int64_t, Mark) {
        return m.vis_.kind == "<C-v>" ? m.blockInsertStart(false) : m.insertAtSelection(false);
      });
  add("A", "inserts after a block on each of its lines, or at the end of the last selected line",
      [](M& m, const Text&, int64_t, const Key&, int64_t, Mark) {
        return m.vis_.kind == "<C-v>" ? m.blockInsertStart(true) : m.insertAtSelection(true);
      });
  add(":", "opens the command line with the selected lines as its range",
      [](M& m, const Text&, int64_t, const Key&, int64_t, Mark) {
        // Leaving visual mode sets the marks that the range '<,'> refers to, so it must come
        // before the command line opens.
        m.leaveVisual();
        m.enterLine(Mode::kNormal, ":", "'<,'>");
        return Error{};
      });
  Run other = [](M& m, const Text&, int64_t, const Key& k, int64_t, Mark) {
    m.otherEnd(k);
    return Error{};
  };
  add("o", "moves the cursor to the other end of the selection", other);
  add("O", "moves the cursor to the other end of the selection, or of a block's line", other);
  add("<C-n>", "places a multicursor and selects the next match",
      [](M& m, const Text&, int64_t, const Key&, int64_t, Mark) { return m.addCursor(); });
  add("Q", "places a multicursor on each selected line, with follow on",
      [](M& m, const Text&, int64_t, const Key&, int64_t, Mark) { return m.eachLine(); });
  // The four keys share one method, which reads the sign and the growing step from the key itself.
  Run inc = [](M& m, const Text&, int64_t, const Key& k, int64_t n, Mark) { return m.incrementSelection(k, n); };
  add("<C-a>", "adds n to the first number on each selected line", inc);
  add("<C-x>", "subtracts n from the first number on each selected line", inc);
  add("g<C-a>", "adds n, 2n, 3n and on to the first number on each selected line", inc);
  add("g<C-x>", "subtracts n, 2n, 3n and on from the first number on each selected line", inc);
  Run search = [](M& m, const Text&, int64_t, const Key& k, int64_t n, Mark) { return m.searchSelection(k, n); };
  add("*", "searches forward for the selected text", search);
  add("#", "searches back for the selected text", search);
  Run join = [](M& m, const Text&, int64_t, const Key& k, int64_t n, Mark) { return m.joinSelection(k, n); };
  add("J", "joins the selected lines, with spaces", join);
  add("gJ", "joins the selected lines, as they are", join);
  add("p", "replaces the selection with the register, n times",
      [](M& m, const Text&, int64_t, const Key&, int64_t n, Mark reg) { return m.putOver(reg, false, n); });
  add("P", "replaces the selection with the register, n times, and keeps the register",
      [](M& m, const Text&, int64_t, const Key&, int64_t n, Mark reg) { return m.putOver(reg, true, n); });
  // Typed keys never equal this row's key: visualKey sends r and the
  // character after it here.
  add("r{char}", "replaces every selected character with char",
      [](M& m, const Text&, int64_t, const Key& k, int64_t, Mark) { return m.replaceSelection(k.substr(1)); });
}

}  // namespace sorn::vim
