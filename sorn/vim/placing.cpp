// Placing multicursors: along a motion or at every match ("zq"), on every
// selected line (visual "Q") and at the next match of a selection ("<C-n>").
#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "sorn/vim/columns.hpp"
#include "sorn/vim/machine.hpp"
#include "sorn/vim/motions.hpp"
#include "sorn/vim/multicursor.hpp"
#include "sorn/vim/pattern.hpp"
#include "sorn/vim/region.hpp"

namespace sorn::vim {

namespace {

// The last character of a non-empty [start, end).
int64_t lastChar(const Text& t, int64_t start, int64_t end) {
  // The bound keeps the result inside the range when stepping back would go before its start.
  return std::max(start, step(t, end, -1));
}

// Even under \V a backslash keeps its special meaning, so text that goes into such a pattern needs
// each one doubled: a\b becomes a\\b.
std::string escapeBackslashes(const std::string& s) {
  std::string out;
  for (char c : s) {
    out += c;
    if (c == '\\') out += '\\';
  }
  return out;
}

// Decides how along gathers its stops: true leads to everyMatch, false to repeating the motion.
// Apart from gn and gN only the first key counts, because / and ? are followed by their pattern.
bool searchMotion(const std::string& keys) {
  if (keys == "gn" || keys == "gN") return true;
  return !keys.empty() && std::string_view("nN*#/?").find(keys[0]) != std::string_view::npos;
}

}  // namespace

// Places a cursor on each match of the last search pattern that starts in one of the ranges. Other
// motions than gn and gN run once first, for their effect on that pattern, and the cursor then
// returns to p. If that motion fails, there are no stops and no error.
Error Machine::everyMatch(const std::string& keys, int64_t n, int64_t p, const std::vector<Range>& ranges,
                          std::vector<int64_t>* stops) {
  if (keys != "gn" && keys != "gN") {
    motionOutcome m = motion(keys, n, "");
    setCursor(p);
    if (!m.ok || m.kind == Kind::kFailed) return {};
  }
  auto compiled = compile(searching_.last.pattern);
  std::shared_ptr<const pattern> pat = compiled ? *compiled : nullptr;
  if (!compiled) return compiled.error();
  TextPtr t = text();
  for (const Range& r : ranges) {
    int64_t from = r.start;
    while (from < r.end) {
      if (Error e = charge(64)) return e;
      // The end of the range limits only the start of a match, so a match may run past it.
      std::optional<int64_t> s = pat->first(*t, from, r.end);
      if (!s) break;
      int64_t e = pat->endAt(*t, *s);
      std::shared_ptr<context> c = place(*s);
      if (!c) return ErrTooManyCursors();
      // An empty match is widened to one byte so that there is something to select.
      selected(*c, *s, std::max(e, *s + 1));
      // along puts the main cursor back on p when p is a stop, so this match also becomes the main
      // cursor's last visual selection.
      if (*s == p) {
        h_->SetMark(U'<', *s);
        h_->SetMark(U'>', lastChar(*t, *s, std::max(e, *s + 1)));
        vis_.last_kind = "v";
        vis_.anchor_first = true;
      }
      stops->push_back(*s);
      // Goes on behind the match, or one character further if it was empty; the check below ends
      // the loop if neither moves forward.
      from = std::max(e, step(*t, *s, 1));
      if (from <= *s) break;
    }
  }
  return {};
}

// Stores a characterwise selection in c for later use. The second mark is on the last character,
// not behind it, and the bits set in has carry the same numbers, 2 and 3, that are added to 3 for
// the slots.
void Machine::selected(context& c, int64_t start, int64_t end) {
  TextPtr t = text();
  h_->SetMark(slot(c.id, 3 + 2), start);
  h_->SetMark(slot(c.id, 3 + 3), lastChar(*t, start, end));
  c.has |= (1 << 2) | (1 << 3);
  c.last_visual = "v";
  c.anchor_first = true;
}

Error Machine::along(const std::string& keys, int64_t n) {
  mc_.once = true;
  TextPtr t = text();
  int64_t p = cursor();
  std::vector<Range> ranges;
  if (loop_.mode == Mode::kVisual) {
    // The selection has to be read before visual mode is left.
    region sel = selection();
    leaveVisual();
    if (sel.block) {
      // end is exclusive, so one is taken off to keep a selection that ends at a line's start from
      // including that line.
      for (int64_t line = t->LineOf(sel.start); line <= t->LineOf(std::max(sel.start, sel.end - 1)); ++line) {
        int64_t ls = t->LineStart(line);
        auto [from, to] = blockSpan(*t, ls, sel);
        (void)to;
        // Only the left edge of the block counts: each range runs on to the end of its line.
        ranges.push_back(Range{from, LineEnd(*t, ls)});
      }
    } else {
      ranges.push_back(Range{sel.start, sel.end});
    }
  } else {
    ranges.push_back(Range{p, t->Len()});
  }
  std::vector<int64_t> stops;
  Error err;
  if (searchMotion(keys)) {
    err = everyMatch(keys, n, p, ranges, &stops);
  } else {
    bool finding = !keys.empty() && std::string_view("ftFT").find(keys[0]) != std::string_view::npos;
    for (const Range& r : ranges) {
      std::vector<int64_t> got;
      int64_t f = r.start;
      for (;;) {
        // This break leaves only the inner loop. Stops found so far are still placed, and the
        // check after that ends the outer loop.
        if (Error e = charge(16)) {
          err = e;
          break;
        }
        setCursor(f);
        motionOutcome m = motion(keys, n, "");
        // t halts just before its target, so repeating it there goes nowhere. With "t," on "a,b,"
        // at 0 the position stays 0; from 1 it finds the next comma and gives 2.
        if (m.ok && m.kind != Kind::kFailed && keys[0] == 't' && m.pos == f) {
          setCursor(step(*t, f, 1));
          m = motion(keys, n, "");
        }
        if (!m.ok || m.kind == Kind::kFailed) break;
        int64_t to = clamp(*t, m.pos);
        // Only steps forward within the range count, so a motion that goes backwards yields no
        // stops.
        if (to <= f || to >= r.end) break;
        got.push_back(to);
        f = to;
      }
      // The start of the range gets a cursor as well, but only if the motion found something.
      // After f or t it does so only at the start of the text.
      if (!got.empty() && (!finding || r.start == 0)) got.insert(got.begin(), r.start);
      for (int64_t s : got) {
        if (!place(s)) {
          err = ErrTooManyCursors();
          break;
        }
        stops.push_back(s);
      }
      if (err) break;
    }
  }
  // Each walk normally ends with a motion that fails, which is no reason to beep.
  loop_.beep = false;
  sortCursors();
  int64_t back = p;
  // The main cursor stays where it was if that is a stop or nothing was found; otherwise it goes
  // to the first stop in the text.
  if (!stops.empty() && std::find(stops.begin(), stops.end(), p) == stops.end()) {
    back = *std::min_element(stops.begin(), stops.end());
  }
  setCursor(clamp(*t, back));
  return err;
}

Error Machine::eachLine() {
  mc_.once = true;
  mc_.follow = true;
  TextPtr t = text();
  int64_t c = cursor();
  int64_t a = std::min(c, vis_.anchor), b = std::max(c, vis_.anchor);
  // The largest value stands for the end of the line, whatever its length, and is passed on as it
  // is. The column is worked out before visual mode is left.
  bool to_end = motion_.want_set && motion_.want == std::numeric_limits<int64_t>::max();
  int64_t col = to_end ? motion_.want : goal(*t, c);
  leaveVisual();
  Error err;
  for (int64_t line = t->LineOf(a); line <= t->LineOf(b); ++line) {
    if (charge(1)) break;
    if (!place(atGoal(*t, t->LineStart(line), col))) {
      err = ErrTooManyCursors();
      break;
    }
  }
  sortCursors();
  return err;
}

// The first call on a word only selects it and remembers its pattern. Later calls, in visual mode,
// turn the current selection into an extra cursor and move the main one to the next match that is
// not yet selected.
Error Machine::addCursor() {
  mc_.once = true;
  TextPtr t = text();
  if (loop_.mode != Mode::kVisual) {
    int64_t c = cursor();
    region r;
    if (!wordByte(*t, c) || !textObject(*t, c, 1, "iw", &r) || r.end <= r.start) {
      loop_.beep = true;
      return {};
    }
    selectRange(r.start, r.end);
    // \V makes the word's text literal, but \> still works after it, so only whole words match.
    mc_.pattern = "\\<\\V" + escapeBackslashes(t->Slice(r.start, r.end)) + "\\>";
    mc_.pattern_at = r.end;
    return {};
  }
  if (mc_.pattern.empty()) {
    region sel = selection();
    if (sel.lines || sel.block || vis_.kind != "v" || sel.end <= sel.start ||
        t->LineOf(sel.start) != t->LineOf(sel.end - 1)) {
      loop_.beep = true;
      return {};
    }
    selectRange(sel.start, sel.end);
    // A selection made by hand gets no word boundaries, so it also matches inside longer words.
    mc_.pattern = "\\V" + escapeBackslashes(t->Slice(sel.start, sel.end));
    mc_.pattern_at = sel.end;
  }
  auto compiled = compile(mc_.pattern);
  std::shared_ptr<const pattern> pat = compiled ? *compiled : nullptr;
  if (!compiled) return compiled.error();
  // Gathers the lower end of each existing selection, since a match starting there is already
  // taken. A cursor without an anchor mark counts with its own position.
  std::vector<int64_t> starts{std::min(cursor(), vis_.anchor)};
  for (const auto& c : mc_.cursors) {
    std::optional<int64_t> a = h_->GetMark(slot(c->id, 1));
    starts.push_back(std::min(posOf(*c), a.value_or(posOf(*c))));
  }
  int64_t began = mc_.pattern_at;
  int64_t from = began;
  bool wrapped = began == 0;
  std::optional<int64_t> hit;
  int64_t hit_end = 0;
  for (;;) {
    if (Error e = charge(64)) return e;
    // The first pass runs from the last hit to the end of the text, the second from 0 up to where
    // the first began, so the search goes round once.
    int64_t limit = wrapped ? std::min(began, t->Len()) : t->Len();
    std::optional<int64_t> s = from <= limit ? pat->first(*t, from, wrapped ? limit : t->Len()) : std::nullopt;
    if (s && wrapped && *s >= began) s.reset();
    if (!s) {
      if (wrapped) break;
      wrapped = true;
      from = 0;
      continue;
    }
    int64_t e = pat->endAt(*t, *s);
    if (std::find(starts.begin(), starts.end(), *s) == starts.end()) {
      hit = *s;
      hit_end = e;
      break;
    }
    from = std::max(e, step(*t, *s, 1));
    if (from <= *s) break;
  }
  if (!hit) {
    loop_.msg = "no more matches";
    return {};
  }
  std::shared_ptr<context> c = place(cursor());
  if (!c) return ErrTooManyCursors();
  // The old anchor has to be saved with the new cursor before vis_.anchor is overwritten by the
  // hit.
  h_->SetMark(slot(c->id, 1), vis_.anchor);
  sortCursors();
  // The next call resumes behind this match.
  mc_.pattern_at = hit_end;
  vis_.anchor = *hit;
  setCursor(lastChar(*t, *hit, std::max(hit_end, *hit + 1)));
  return {};
}


// An empty function removes the selector, after which selectQuery reports an error.
void Machine::Selector(SelectFunc fn) {
  if (fn) {
    ext_.selector = std::make_shared<SelectFunc>(std::move(fn));
  } else {
    ext_.selector.reset();
  }
}

Error Machine::selectQuery(const std::string& query, int64_t first, int64_t last) {
  mc_.once = true;
  if (!ext_.selector) return Error::New("nothing to select with");
  TextPtr t = text();
  Result<std::vector<Range>> got = (*ext_.selector)(*t, query, first, last);
  if (!got) return got.error();
  int64_t len = t->Len();
  std::vector<Range> ranges;
  for (Range r : *got) {
    // The host's ranges are bytes; each is widened to whole characters.
    r.start = characterStart(*t, std::clamp<int64_t>(r.start, 0, len));
    r.end = std::clamp<int64_t>(r.end, 0, len);
    // An end inside a character moves to that character's end: with "é" at bytes 4 and 5, an end
    // of 5 becomes 6.
    if (int64_t cs = characterStart(*t, r.end); cs != r.end) r.end = next(*t, cs, len);
    if (r.end > r.start) ranges.push_back(r);
  }
  std::stable_sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.start < b.start; });
  std::vector<Range> kept;
  for (const Range& r : ranges) {
    // Of overlapping ranges the one that starts first wins, and for equal starts the one the host
    // gave first, as the sort is stable. Ranges that merely touch are both kept.
    if (kept.empty() || r.start >= kept.back().end) kept.push_back(r);
  }
  if (kept.empty()) return Error::New("the query selected nothing");
  // The first range goes to the main cursor, hence the minus one. Checking before the loop means
  // that too many ranges are refused before a cursor is placed.
  if (mc_.cursors.size() + kept.size() - 1 > kMaxCursors) return ErrTooManyCursors();
  for (std::size_t i = 1; i < kept.size(); ++i) {
    if (Error e = charge(1)) return e;
    std::shared_ptr<context> c = place(lastChar(*t, kept[i].start, kept[i].end));
    h_->SetMark(slot(c->id, 1), kept[i].start);
  }
  sortCursors();
  // With no pattern left, addCursor builds a new one from the selection and does not go on with an
  // earlier search.
  mc_.pattern.clear();
  selectRange(kept[0].start, kept[0].end);
  return {};
}

}  // namespace sorn::vim
