// Yank, delete and put: which registers a cut goes to, reading one back, and
// putting it characterwise, linewise or as a block; the block forms of d, c
// and y and the repetition of a block insert.
#include <algorithm>
#include <string>
#include <vector>

#include "sorn/unicode/unicode.hpp"
#include "sorn/vim/columns.hpp"
#include "sorn/vim/machine.hpp"
#include "sorn/vim/motions.hpp"
#include "sorn/vim/region.hpp"

namespace sorn::vim {
namespace {

// Two characterwise texts are simply joined, "ab" and "cd" giving "abcd". If either is linewise
// the result is too, and a missing newline is added after each part, so "ab" plus "cd\n" gives
// "ab\ncd\n".
Saved appendRegister(const Saved& old, const Saved& add) {
  if (!old.linewise && !add.linewise) return Saved{old.text + add.text, false, false};
  std::string out = old.text;
  if (out.empty() || out.back() != '\n') out += '\n';
  out += add.text;
  if (out.back() != '\n') out += '\n';
  return Saved{std::move(out), true, false};
}

bool readOnly(Mark r) { return r == U'.' || r == U':' || r == U'/' || r == U'%'; }

std::string blanks(int64_t n) { return std::string(static_cast<std::size_t>(std::max<int64_t>(n, 0)), ' '); }

// Splits s after every newline (a final piece without one when s does not end
// with a newline).
std::vector<std::string> linesOf(const std::string& s) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t j = s.find('\n', i);
    j = j == std::string::npos ? s.size() : j + 1;
    out.push_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

std::size_t leadingBlanks(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  return i;
}

}  // namespace

// Register 0 means that none was named. Whatever else is written, the unnamed register receives
// the same value, and mc_.written, when set, notes both names. Failures only set loop_.msg, so a
// caller such as actBlock carries on with its edit.
void Machine::store(Mark reg, const std::string& op, const std::string& text_in, bool linewise, bool block) {
  if (reg == U'_') return;
  if (readOnly(reg)) {
    loop_.msg = "register " + unicode::EncodeRune(reg) + " cannot be written";
    return;
  }
  Saved value{text_in, linewise, block};
  Mark wrote = reg;
  if (reg == U'*' || reg == U'+') {
    if (Error err = h_->SetClipboard(text_in)) loop_.msg = err.Text();
    wrote = U'"';
  } else if (reg != 0 && unicode::IsUpper(reg) && unicode::ToLower(reg) != reg) {
    Mark low = unicode::ToLower(reg);
    // value becomes the joined text, so the unnamed register also gets the whole of it, not just
    // the added part. The size check returns before either register changes.
    if (auto it = reg_file_.saved.find(low); it != reg_file_.saved.end()) value = appendRegister(it->second, value);
    if (static_cast<int64_t>(value.text.size()) > kMaxTextBytes) {
      loop_.msg = ErrTooLarge().Text();
      return;
    }
    reg_file_.saved[low] = value;
    wrote = low;
  } else if (reg != 0) {
    reg_file_.saved[reg] = value;
  } else if (op == "y") {
    reg_file_.saved[U'0'] = value;
    wrote = U'0';
  } else if (linewise || text_in.find('\n') != std::string::npos) {
    // Runs downwards so that each value is copied before its slot is overwritten: 8 moves to 9
    // first and 1 to 2 last. Counting upwards would carry register 1 into the ones after it.
    for (Mark r = U'8'; r >= U'1'; --r) {
      if (auto it = reg_file_.saved.find(r); it != reg_file_.saved.end()) reg_file_.saved[r + 1] = it->second;
    }
    reg_file_.saved[U'1'] = value;
    wrote = U'1';
  } else {
    reg_file_.saved[U'-'] = value;
    wrote = U'-';
  }
  reg_file_.saved[U'"'] = value;
  if (mc_.written) {
    mc_.written->insert(wrote);
    mc_.written->insert(U'"');
  }
  // fetchPut makes the same test on mc_.cursors, so unnamed writes and reads agree on whether the
  // clipboard takes part.
  if (reg == 0 && reg_file_.clipboard && mc_.cursors.empty()) {
    if (Error err = h_->SetClipboard(text_in)) loop_.msg = err.Text();
  }
}

// An unset register comes back as empty text together with its name, which put needs for its
// "nothing in register" message. Clipboard errors are returned only when a register was named.
Result<Machine::putSource> Machine::fetchPut(Mark reg) {
  if (reg != 0) {
    Result<std::optional<Saved>> r = fetch(reg);
    if (!r) return std::unexpected(r.error());
    return putSource{reg, r->value_or(Saved{})};
  }
  if (reg_file_.clipboard && mc_.cursors.empty()) {
    Result<std::optional<Saved>> r = fetch(U'+');
    if (!r) {
      loop_.msg = r.error().Text();
    } else if (*r) {
      auto it = reg_file_.saved.find(U'"');
      // When both texts are equal the unnamed register is preferred, because it still knows
      // whether the text was linewise or a block. The clipboard holds plain text, from which fetch
      // can tell linewise only by a final newline.
      if (it == reg_file_.saved.end() || it->second.text != (*r)->text) return putSource{U'+', **r};
    }
  }
  Result<std::optional<Saved>> r = fetch(U'"');
  return putSource{U'"', r ? r->value_or(Saved{}) : Saved{}};
}

Error Machine::put(Mark reg, bool after, int64_t count, bool just_past, bool re_indent) {
  Result<putSource> src = fetchPut(reg);
  if (!src) return src.error();
  Saved& v = src->value;
  if (v.text.empty()) return Error::New("nothing in register " + unicode::EncodeRune(src->name));
  std::string label = after ? "p" : "P";
  if (re_indent && v.linewise) v.text = reindent(v.text);
  if (static_cast<int64_t>(v.text.size()) > kMaxTextBytes) return ErrTooLarge();
  count = std::max<int64_t>(count, 1);
  // Dividing avoids overflow in size times count. With a limit of 10 and 3 bytes of text, 10 / 3
  // allows 3 copies and refuses 4. The text is not empty here, so the divisor is never zero.
  if (count > kMaxTextBytes / static_cast<int64_t>(v.text.size())) return ErrTooLarge();
  if (v.block) return putBlock(v.text, after, count, label);

  std::string s;
  s.reserve(v.text.size() * static_cast<std::size_t>(count));
  for (int64_t i = 0; i < count; ++i) s += v.text;
  TextPtr t = text();
  int64_t c = cursor();
  int64_t at = c;
  if (v.linewise && after) {
    // The final newline moves to the front, so the insertion also works on a last line that has
    // none. Putting "x\n" below "ab" inserts "\nx" at the end of "ab".
    at = LineEnd(*t, c);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    s.insert(s.begin(), '\n');
  } else if (v.linewise) {
    at = LineStart(*t, c);
  } else if (after) {
    at = next(*t, c, LineEnd(*t, c));
  }
  if (Error err = apply({Edit{at, at, s}}, label)) return err;
  int64_t fs = at + (v.linewise && after ? 1 : 0);
  int64_t fe = at + static_cast<int64_t>(s.size());
  loop_.flash = {fs, fe};
  loop_.flash_put = true;
  changedText(fs, fe);

  TextPtr now = text();
  auto first_non_blank = [&](int64_t p) {
    int64_t ls = LineStart(*now, p);
    return firstNonBlank(*now, ls, LineEnd(*now, ls));
  };
  if (v.linewise && after) {
    // fe is the end of the last inserted line, so the next line starts at fe + 1; the minimum
    // covers a put at the end of the text.
    setCursor(just_past ? clamp(*now, std::min(fe + 1, now->Len())) : first_non_blank(fs));
  } else if (v.linewise) {
    setCursor(just_past ? clamp(*now, fe) : first_non_blank(fs));
  } else if (s.find('\n') != std::string::npos) {
    setCursor(just_past ? clamp(*now, fe) : at);
  } else {
    setCursor(just_past ? clamp(*now, fe) : lastChar(*now, fe));
  }
  return {};
}

// Shifts all lines by the difference between the cursor line's indent and the first line's,
// keeping their relative depth. With target 8 and base 4, an indent of 6 becomes 10; results below
// zero become 0. Blank lines are copied unchanged.
std::string Machine::reindent(const std::string& s) {
  TextPtr t = text();
  int64_t c = cursor();
  int64_t tab = tabWidth();
  int64_t ls = LineStart(*t, c);
  int64_t target = ColumnFrom(*t, ls, 0, firstNonBlank(*t, ls, LineEnd(*t, ls)), tab);
  std::vector<std::string> lines = linesOf(s);
  if (lines.empty()) return s;
  int64_t base = textWidth(lines[0].substr(0, leadingBlanks(lines[0])), 0, tab);
  std::string out;
  for (const std::string& l : lines) {
    std::size_t lead = leadingBlanks(l);
    bool blank_only = lead == l.size() || l[lead] == '\n';
    if (blank_only) {
      out += l;
      continue;
    }
    int64_t w = textWidth(l.substr(0, lead), 0, tab);
    out += indentText(std::max<int64_t>(target + w - base, 0));
    out += l.substr(lead);
    if (static_cast<int64_t>(out.size()) > kMaxTextBytes) break;  // put refuses it
  }
  return out;
}

// Repeats each row sideways count times, then inserts one row per text line at the same screen
// column, starting on the cursor's line. put has already bounded the repeated size, but not the
// padding.
Error Machine::putBlock(const std::string& s, bool after, int64_t count, const std::string& label) {
  TextPtr t = text();
  int64_t c = cursor();
  int64_t tab = tabWidth();
  int64_t ls = LineStart(*t, c);
  int64_t le = LineEnd(*t, c);
  int64_t col = ColumnFrom(*t, ls, 0, c, tab);
  if (after && c < le) col += width(sliceOf(*t, c, next(*t, c, le)), col, tab);

  std::vector<std::string> pieces;
  std::size_t i = 0;
  for (;;) {
    std::size_t j = s.find('\n', i);
    std::string piece = s.substr(i, j == std::string::npos ? std::string::npos : j - i);
    std::string rep;
    for (int64_t k = 0; k < count; ++k) rep += piece;
    pieces.push_back(std::move(rep));
    if (j == std::string::npos) break;
    i = j + 1;
  }
  int64_t widest = 0;
  for (const std::string& p : pieces) widest = std::max(widest, textWidth(p, 0, tab));

  // Padding can multiply a short register into a huge text: refuse that
  // before building it.
  int64_t total = 0;
  for (const std::string& p : pieces) {
    total += col + widest + static_cast<int64_t>(p.size()) + 1;
    if (total > kMaxTextBytes) return ErrTooLarge();
  }

  std::vector<Edit> edits;
  std::string tail;
  int64_t line = t->LineOf(c);
  int64_t first_at = c;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    int64_t ln = line + static_cast<int64_t>(k);
    if (ln >= t->Lines()) {
      // Rows below the last line have no line to go into, so they are collected as new lines in
      // one edit at the end of the text.
      tail += "\n" + blanks(col) + pieces[k];
      continue;
    }
    int64_t start = t->LineStart(ln);
    int64_t end = LineEnd(*t, start);
    ColumnStart at = ColumnStartFrom(*t, start, 0, col, tab);
    std::string ins = at.col < col ? blanks(col - at.col) : "";
    if (k == 0) first_at = at.pos + static_cast<int64_t>(ins.size());
    ins += pieces[k];
    // Only rows with text to their right are padded to the widest row, which keeps that text
    // aligned and avoids trailing blanks.
    if (at.pos < end) ins += blanks(widest - textWidth(pieces[k], 0, tab));
    edits.push_back(Edit{at.pos, at.pos, std::move(ins)});
  }
  if (!tail.empty()) edits.push_back(Edit{t->Len(), t->Len(), std::move(tail)});
  if (Error err = apply(edits, label)) return err;
  setCursor(first_at);
  return {};
}

// Rows are joined by newlines without a final one and stored as a block before anything is
// deleted. For y that is all; d and c then remove the ranges in one apply.
Error Machine::actBlock(const std::string& op, Mark reg, const std::string& label, const region& r) {
  TextPtr t = text();
  std::vector<Range> pieces = lineRanges(*t, r);
  if (reg != U'_') {
    int64_t size = 0;
    for (const Range& p : pieces) size += p.end - p.start + 1;
    if (size > kMaxTextBytes) return ErrTooLarge();
  }
  std::string cut;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) cut += '\n';
    cut += sliceOf(*t, pieces[i].start, pieces[i].end);
  }
  store(reg, op, cut, false, true);
  int64_t top = pieces.empty() ? r.start : pieces.front().start;
  if (op == "y") {
    setCursor(top);
    return {};
  }
  if (op == "c") {
    // A failure here returns before the deletion, although the register is already written. The
    // record made below lets finishBlock repeat the typing; its line count leaves out the first
    // line, where the user types.
    if (Error err = startInsert(label, top)) return err;
    auto b = std::make_shared<blockInsert>();
    b->start = top;
    b->col = r.left;
    b->lines = static_cast<int64_t>(pieces.size()) - 1;
    b->home = top;
    b->block = r;
    ins_.block = b;
  }
  std::vector<Edit> edits;
  for (const Range& p : pieces) {
    if (p.end > p.start) edits.push_back(Edit{p.start, p.end, ""});
  }
  if (Error err = apply(edits, label)) return err;
  setCursor(op == "c" ? top : clamp(*text(), top));
  return {};
}

// Copies what was typed on the first line to the lines below it. If the cursor did not get past
// the start, or is on another line, nothing is repeated.
Error Machine::finishBlock(const blockInsert& b) {
  TextPtr t = text();
  int64_t c = cursor();
  if (c <= b.start || t->LineOf(c) != t->LineOf(b.start)) return {};
  std::string typed = sliceOf(*t, b.start, c);
  int64_t lines = std::min(b.lines, t->Lines() - 1 - t->LineOf(b.start));
  // Each line gets the typed text and, for A, padding up to the column; an
  // append at each line's end ($) pads nothing (its column stands for "the
  // end", the largest integer).
  int64_t pad = b.to_end || !b.pad ? 0 : std::clamp<int64_t>(b.col, 0, kMaxTextBytes);
  // The column is clamped first because it may be the largest integer, and the limit is divided by
  // the line count so that no product can overflow.
  if (lines > 0 && static_cast<int64_t>(typed.size()) + pad > kMaxTextBytes / lines) return ErrTooLarge();
  int64_t tab = tabWidth();
  bool goals = h_->Goal(0).has_value();
  int64_t line = t->LineOf(b.start);
  std::vector<Edit> edits;
  for (int64_t i = 1; i <= b.lines; ++i) {
    int64_t ln = line + i;
    if (ln >= t->Lines()) break;
    int64_t ls = t->LineStart(ln);
    int64_t le = LineEnd(*t, ls);
    if (!goals || b.to_end) {
      if (b.to_end) {
        edits.push_back(Edit{le, le, typed});
        continue;
      }
      ColumnStart at = ColumnStartFrom(*t, ls, 0, b.col, tab);
      // Without padding, a line gets the text only if the exact column can be reached; other lines
      // are skipped.
      if (at.col == b.col) {
        edits.push_back(Edit{at.pos, at.pos, typed});
      } else if (b.pad) {
        edits.push_back(Edit{at.pos, at.pos, blanks(b.col - at.col) + typed});
      }
      continue;
    }
    auto [s, e] = blockSpan(*t, ls, b.block);
    // Here the place comes from the block's span on each line, after it when pad is set and before
    // it otherwise. Lines that end before the span get nothing.
    if (s < le) {
      int64_t p = b.pad ? e : s;
      edits.push_back(Edit{p, p, typed});
    }
  }
  if (edits.empty()) return {};
  return apply(edits, ins_.label);
}

}  // namespace sorn::vim
