// Insert and replace mode: typed characters, the insert-key table, waiting
// keys, erasing, moving and leaving with a count.
#include <algorithm>
#include <string>

#include "sorn/unicode/unicode.hpp"
#include "sorn/vim/columns.hpp"
#include "sorn/vim/keys.hpp"
#include "sorn/vim/machine.hpp"
#include "sorn/vim/motions.hpp"
#include "sorn/vim/region.hpp"
#include "sorn/vim/tables.hpp"
#include "sorn/vim/words.hpp"

namespace sorn::vim {
namespace {

bool blankByte(unsigned char c) { return c == ' ' || c == '\t'; }

// Where <BS> erases back to in insert mode: the line break at a line start,
// the grapheme before the cursor after a non-blank, else back to the last
// indent stop below the cursor's column.
int64_t backspace(const Text& t, int64_t c, int64_t tab, int64_t iw) {
  int64_t ls = LineStart(t, c);
  if (c == ls) return c > 0 ? c - 1 : c;
  if (firstNonBlank(t, ls, c) < c) return prev(t, ls, c);
  int64_t col = ColumnFrom(t, ls, 0, c, tab);
  // Subtracting 1 makes a cursor already on a stop go to the one before: with iw 4, column 8 gives
  // 4, and so does column 6. A tab that spans the stop is removed whole, so the walk may end below
  // it.
  int64_t stop = (col - 1) / iw * iw;
  int64_t p = c;
  while (p > ls && ColumnFrom(t, ls, 0, p, tab) > stop) p = prev(t, ls, p);
  return p;
}

}  // namespace

// Editable is asked first, so a refusal leaves the mode unchanged and no undo group open. The
// count and block in ins_ are not touched, so what the caller put there lasts until leaveInsert.
Error Machine::startInsert(const std::string& label, int64_t pos) {
  if (Error err = h_->Editable()) return err;
  loop_.mode = Mode::kInsert;
  ins_.label = label;
  h_->BeginGroup();
  setCursor(pos);
  ins_.start = cursor();
  ins_.auto_indent = false;
  ins_.fresh = true;
  ins_.oneshot = false;
  return {};
}

Error Machine::typeText(const std::string& s) {
  if (loop_.mode == Mode::kCommandLine) {
    if (static_cast<int64_t>(cmdline_.text.size() + s.size()) > kMaxTextBytes) return ErrTooLarge();
    auto at = static_cast<std::size_t>(std::clamp<int64_t>(cmdline_.at, 0, static_cast<int64_t>(cmdline_.text.size())));
    cmdline_.text.insert(at, s);
    cmdline_.at = static_cast<int64_t>(at + s.size());
    return {};
  }
  // Typed text makes an automatic indent permanent: dropIndent does nothing once this flag is off.
  ins_.auto_indent = false;
  return insertText(s);
}

Error Machine::insertText(const std::string& s) {
  if (loop_.mode == Mode::kReplace) return overwrite(s);
  int64_t c = cursor();
  // The pad is blank columns owed in front of the next text: a pad of 3 and "x" insert four bytes.
  // It is cleared before the edit, so it is paid at most once.
  std::string ins = std::string(static_cast<std::size_t>(std::clamp<int64_t>(ins_.pad, 0, kMaxTextBytes)), ' ') + s;
  ins_.pad = 0;
  if (Error err = apply({Edit{c, c, ins}}, ins_.label)) return err;
  setCursor(c + static_cast<int64_t>(ins.size()));
  return {};
}

Error Machine::erase(int64_t pos) {
  int64_t c = cursor();
  if (pos >= c) return {};
  if (Error err = apply({Edit{pos, c, ""}}, ins_.label)) return err;
  setCursor(pos);
  return {};
}

Error Machine::typeLast() {
  Result<std::optional<Saved>> r = fetch(U'.');
  if (!r) return r.error();
  if (!*r) return {};
  return typeText((*r)->text);
}

// Only "<Esc>" repeats the text for a count; callers pass another key name to leave with the text
// typed once. A block insert is finished by finishBlock instead.
Error Machine::leaveInsert(const Key& key) {
  TextPtr t = text();
  int64_t c = cursor();
  if (key == "<Esc>" && ins_.count > 1 && !ins_.block) {
    // An indent that nothing was typed after is neither kept nor repeated.
    if (Error err = dropIndent()) return err;
    t = text();
    c = cursor();
    std::string typed = sliceOf(*t, std::min(ins_.start, c), c);
    // Each repeat of o and O is the whole typed text on lines of its own.
    if ((ins_.label == "o" || ins_.label == "O") && (typed.empty() || typed[0] != '\n')) typed.insert(0, "\n");
    if (!typed.empty() && c >= ins_.start) {
      // The first copy is already in the text, so count - 1 are added: 3o with "ab" typed appends
      // "\nab\nab".
      int64_t times = ins_.count - 1;
      // Dividing instead of multiplying keeps the check itself from overflowing. On this error
      // insert mode goes on, but with the count gone, so the next <Esc> leaves without repeating.
      if (times > kMaxTextBytes / static_cast<int64_t>(typed.size())) {
        ins_.count = 0;
        return ErrTooLarge();
      }
      std::string rep;
      rep.reserve(typed.size() * static_cast<std::size_t>(times));
      for (int64_t i = 0; i < times; ++i) rep += typed;
      if (Error err = apply({Edit{c, c, rep}}, ins_.label)) return err;
      setCursor(c + static_cast<int64_t>(rep.size()));
    }
  }
  ins_.count = 0;
  if (ins_.block) {
    // Moved out before finishBlock runs, so the block is finished once even if that call fails and
    // the user leaves again.
    std::shared_ptr<blockInsert> b = std::move(ins_.block);
    ins_.block.reset();
    if (Error err = finishBlock(*b)) return err;
    h_->EndGroup();
    loop_.mode = Mode::kNormal;
    // The block's corner was taken before the insert, which may have
    // changed the indent in front of it.
    t = text();
    setCursor(clamp(*t, characterStart(*t, b->home)));
    return {};
  }
  // Must come before EndGroup, so that removing the indent belongs to the same undo step as the
  // insert.
  if (Error err = dropIndent()) return err;
  h_->EndGroup();
  loop_.mode = Mode::kNormal;
  t = text();
  c = cursor();
  h_->SetMark('^', c);
  // Erasing can carry the cursor in front of the start; then there is no typed range, and the
  // register keeps its earlier text.
  if (c >= ins_.start) reg_file_.saved[U'.'] = Saved{sliceOf(*t, ins_.start, c), false, false};
  // Bounded by the line start, so leaving at column 0 does not step onto the line above.
  setCursor(prev(*t, LineStart(*t, c), c));
  return {};
}

Error Machine::insertMove(const Key& key) {
  TextPtr t = text();
  int64_t c = cursor();
  int64_t ls = LineStart(*t, c);
  int64_t le = LineEnd(*t, c);
  int64_t target = c;
  if (key == "<Left>") {
    target = prev(*t, ls, c);
  } else if (key == "<Right>") {
    target = next(*t, c, le);
  } else if (key == "<Home>") {
    target = ls;
  } else if (key == "<End>") {
    target = le;
  } else if (key == "<C-Home>") {
    target = 0;
  } else if (key == "<C-End>") {
    target = t->Len();
  } else if (key == "<S-Left>" || key == "<C-Left>") {
    target = wordBack(*t, c, 1, key == "<C-Left>");
  } else if (key == "<S-Right>" || key == "<C-Right>") {
    target = wordForward(*t, c, 1, key == "<C-Right>", false);
  } else if (key == "<Up>" || key == "<Down>") {
    int64_t line = t->LineOf(c);
    int64_t to = key == "<Up>" ? line - 1 : line + 1;
    if (to >= 0 && to < t->Lines()) {
      // The wanted column is taken once and kept over a run of <Up> and <Down>, so crossing a
      // short line does not lose it. insert clears it on other keys.
      if (!motion_.want_set) {
        motion_.want = goal(*t, c);
        motion_.want_set = true;
      }
      int64_t ols = t->LineStart(to);
      int64_t ole = LineEnd(*t, ols);
      std::optional<int64_t> end_goal = h_->Goal(ole);
      int64_t end_col = end_goal ? *end_goal : ColumnFrom(*t, ols, 0, ole, tabWidth());
      target = motion_.want >= end_col ? ole : atGoal(*t, ols, motion_.want);
    }
  }
  target = std::clamp<int64_t>(target, 0, t->Len());
  // A move that goes nowhere leaves the undo step and the start alone. A real one begins a new
  // step, and only text typed after it counts for repeating and for the '.' register.
  if (target == c) return {};
  h_->EndGroup();
  h_->BeginGroup();
  setCursor(target);
  ins_.start = target;
  ins_.fresh = true;
  return {};
}

// Answers true when the host's operator made edits. False, for no operator or an empty list, tells
// insert to treat the key in the usual way.
Result<bool> Machine::insertKeyed(const Key& key) {
  const hostOperator* k = keyedFor(Mode::kInsert, key);
  if (!k) return false;
  TextPtr t = text();
  int64_t c = cursor();
  std::vector<Edit> edits = k->apply(*t, c, c, false, {});
  if (edits.empty()) return false;
  ins_.auto_indent = false;
  if (Error err = apply(edits, ins_.label)) return std::unexpected(err);
  // The edits are sorted by start, so nothing before the first one shifts its position and no
  // correction is needed.
  const Edit& first = edits.front();
  setCursor(first.start + static_cast<int64_t>(first.text.size()));
  return true;
}

Error Machine::insert(const Key& key) {
  if (key != "<Up>" && key != "<Down>") motion_.want_set = false;
  bool named = !isCharKey(key);
  if (named) ins_.pad = 0;
  if (cmd_.pending == "<C-g>") {
    cmd_.pending.clear();
    if (key == "u") {
      h_->EndGroup();
      h_->BeginGroup();
    }
    return {};
  }
  if (cmd_.pending == "<C-k>") return digraph(key);
  if (cmd_.pending == "<C-v>") return literal(key);
  if (cmd_.pending == "<C-r>") {
    // Cleared before the fetch, so neither a named key nor a failing register leaves the wait
    // standing.
    cmd_.pending.clear();
    if (named) return {};
    Result<std::optional<Saved>> r = fetch(unicode::DecodeRune(key).rune);
    if (!r) return r.error();
    if (!*r) return {};
    return typeText((*r)->text);
  }
  if (key.rfind("<Plug>(", 0) == 0) {
    std::string name = key.substr(7);
    if (!name.empty() && name.back() == ')') name.pop_back();
    return plug(name, 0, true);
  }
  bool inserting = loop_.mode == Mode::kInsert;
  bool keyed = inserting && !typing_.as_typed && keyedFor(Mode::kInsert, key) != nullptr;
  // Named host keys run before abbreviations are expanded, character keys after. A key the
  // operator declines falls through to the insert-key table.
  if (keyed && named) {
    Result<bool> took = insertKeyed(key);
    if (!took || *took) return ErrorOf(took);
  }
  // These keys end a word, so the expansion happens before they act and they land behind it. <C-]>
  // expands and types nothing.
  if (key == "<CR>" || key == "<Esc>" || key == "<C-]>" ||
      (!named && !isWord(unicode::DecodeRune(key).rune))) {
    if (Error err = abbreviate()) return err;
    if (key == "<C-]>") return {};
  }
  const auto& rows = PackageTables().insert_keys;
  if (auto it = rows.find(key); it != rows.end()) {
    TextPtr t = text();
    return it->second.run(*this, *t, cursor(), key);
  }
  if (named) return {};
  {
    // The text is fetched again because the abbreviation may have changed it.
    TextPtr t = text();
    if (Error err = closeIndent(*t, cursor(), key)) return err;
  }
  if (keyed) {
    Result<bool> took = insertKeyed(key);
    if (!took || *took) return ErrorOf(took);
  }
  if (key == "\t" && typing_.expand_tab) {
    TextPtr t = text();
    int64_t c = cursor();
    int64_t iw = indentWidth();
    int64_t col = ColumnFrom(*t, LineStart(*t, c), 0, c, tabWidth());
    // Fills up to the next stop: with iw 4, column 5 takes 3 spaces and column 8 takes 4.
    if (iw - col % iw > kMaxTextBytes) return ErrTooLarge();
    return typeText(std::string(static_cast<std::size_t>(iw - col % iw), ' '));
  }
  if (Error err = typeText(key)) return err;
  return wrapTyped();
}

void registerInsertKeys(Tables& tables) {
  using M = Machine;
  auto& rows = tables.insert_keys;
  auto waits = [](M& m, const Text&, int64_t, const Key& k) {
    m.cmd_.pending = k;
    m.ins_.spell.clear();
    return Error();
  };
  auto move = [](M& m, const Text&, int64_t, const Key& k) { return m.insertMove(k); };
  auto bs = [](M& m, const Text& t, int64_t c, const Key&) {
    if (m.loop_.mode == Mode::kReplace) return m.unreplace();
    return m.erase(backspace(t, c, m.tabWidth(), m.indentWidth()));
  };
  // dir is 1 for the line below and -1 for the one above. Lines are matched by column, not byte,
  // so tabs and wide characters line up. A line that ends at or before the cursor's column only
  // beeps: "ab" has nothing at column 3.
  auto copy = [](int dir) {
    return [dir](M& m, const Text& t, int64_t c, const Key&) {
      int64_t line = t.LineOf(c) + dir;
      if (line < 0 || line >= t.Lines()) {
        m.loop_.beep = true;
        return Error();
      }
      int64_t tab = m.tabWidth();
      int64_t col = ColumnFrom(t, LineStart(t, c), 0, c, tab);
      int64_t ls = t.LineStart(line);
      int64_t le = LineEnd(t, ls);
      if (ColumnFrom(t, ls, 0, le, tab) <= col) {
        m.loop_.beep = true;
        return Error();
      }
      int64_t p = atColumn(t, ls, col, tab);
      return m.typeText(sliceOf(t, p, next(t, p, le)));
    };
  };
  rows["<Esc>"] = {"leaves insert mode, typing the text n times when n started it",
                   [](M& m, const Text&, int64_t, const Key& k) { return m.leaveInsert(k); }};
  rows["<C-c>"] = {"leaves insert mode, typing the text once",
                   [](M& m, const Text&, int64_t, const Key& k) { return m.leaveInsert(k); }};
  rows["<C-v>"] = {"types the next key as it is, or the character a number names", waits};
  rows["<C-k>"] = {"types the character the next two keys name", waits};
  rows["<C-g>"] = {"with u after it, starts a new undo step", waits};
  rows["<C-a>"] = {"types the text last typed in insert mode",
                   [](M& m, const Text&, int64_t, const Key&) { return m.typeLast(); }};
  rows["<C-@>"] = {"types the text last typed in insert mode and leaves insert mode",
                   [](M& m, const Text&, int64_t, const Key&) {
                     // Must run before leaving, because leaveInsert overwrites the '.' register
                     // that typeLast reads.
                     if (Error err = m.typeLast()) return err;
                     return m.leaveInsert("<C-@>");
                   }};
  rows["<C-e>"] = {"types the character below the cursor", copy(1)};
  rows["<C-y>"] = {"types the character above the cursor", copy(-1)};
  rows["<Insert>"] = {"switches between insert and replace mode", [](M& m, const Text&, int64_t, const Key&) {
                        if (m.loop_.mode == Mode::kInsert) {
                          m.loop_.mode = Mode::kReplace;
                          // Emptied on entry, so nothing recorded in an earlier stretch of replace
                          // mode carries over.
                          m.ins_.replaced.clear();
                        } else if (m.loop_.mode == Mode::kReplace) {
                          m.loop_.mode = Mode::kInsert;
                        }
                        return Error();
                      }};
  rows["<CR>"] = {"breaks the line", [](M& m, const Text&, int64_t, const Key&) { return m.newline(); }};
  rows["<BS>"] = {"deletes the character before the cursor", bs};
  rows["<C-h>"] = {"deletes the character before the cursor", bs};
  rows["<C-w>"] = {"deletes the word before the cursor", [](M& m, const Text& t, int64_t c, const Key&) {
                     // Splitting the group here lets the deletion be undone apart from the text
                     // typed before it.
                     m.host().EndGroup();
                     m.host().BeginGroup();
                     int64_t ls = LineStart(t, c);
                     int64_t p = c;
                     if (c == ls) {
                       p = c > 0 ? c - 1 : c;
                     } else {
                       while (p > ls && blankByte(at(t, p - 1))) --p;
                       if (p > ls) {
                         int cls = wordClass(t, prev(t, ls, p), false);
                         while (p > ls && wordClass(t, prev(t, ls, p), false) == cls) p = prev(t, ls, p);
                       }
                       // The first press stops where the insert began: in "foobar" with start 3
                       // and cursor 6 it erases "bar". The next finds the cursor on the start, so
                       // this test fails and "foo" goes too.
                       if (m.ins_.start >= ls && m.ins_.start < c && p < m.ins_.start) p = m.ins_.start;
                     }
                     if (Error err = m.eraseTo(p)) return err;
                     // Keeps the start from lying behind the cursor once older text has been
                     // erased.
                     m.ins_.start = std::min(m.ins_.start, p);
                     return Error();
                   }};
  rows["<C-u>"] = {"deletes what was typed on the line, or the line before the cursor",
                   [](M& m, const Text& t, int64_t c, const Key&) {
                     m.host().EndGroup();
                     m.host().BeginGroup();
                     int64_t ls = LineStart(t, c);
                     int64_t fnb = firstNonBlank(t, ls, LineEnd(t, c));
                     int64_t p = c;
                     // Repeated presses go in stages: first the text typed on this line, then what
                     // stands before it down to the indent, then the indent, and at the line start
                     // the line break.
                     if (m.ins_.start >= ls && m.ins_.start < c) {
                       p = m.ins_.start;
                     } else if (fnb < c) {
                       p = fnb;
                     } else if (c > ls) {
                       p = ls;
                     } else if (c > 0) {
                       p = c - 1;
                     }
                     if (Error err = m.eraseTo(p)) return err;
                     m.ins_.start = std::min(m.ins_.start, p);
                     return Error();
                   }};
  rows["<C-r>"] = {"types the register named next", [](M& m, const Text&, int64_t, const Key& k) {
                     m.cmd_.pending = k;
                     return Error();
                   }};
  // Does not go through leaveInsert, so the cursor stays put and neither the '^' mark nor the '.'
  // register is written.
  rows["<C-o>"] = {"runs one normal mode command, then comes back", [](M& m, const Text&, int64_t, const Key&) {
                     m.host().EndGroup();
                     m.loop_.mode = Mode::kNormal;
                     m.ins_.oneshot = true;
                     m.ins_.armed = false;
                     return Error();
                   }};
  rows["<C-t>"] = {"indents the line", [](M& m, const Text&, int64_t, const Key&) { return m.indentLine(true); }};
  rows["<C-d>"] = {"outdents the line", [](M& m, const Text&, int64_t, const Key&) { return m.indentLine(false); }};
  rows["<Del>"] = {"deletes the character under the cursor, or joins the next line",
                   [](M& m, const Text& t, int64_t c, const Key&) {
                     int64_t le = LineEnd(t, c);
                     // At a line end this takes the newline and joins the lines. At the end of the
                     // text e equals c, and nothing is done.
                     int64_t e = c < le ? next(t, c, le) : std::min(c + 1, t.Len());
                     if (e == c) return Error();
                     if (Error err = m.apply({Edit{c, e, ""}}, m.ins_.label)) return err;
                     m.setCursor(c);
                     return Error();
                   }};
  rows["<Left>"] = {"moves left", move};
  rows["<Right>"] = {"moves right", move};
  rows["<Up>"] = {"moves up a line", move};
  rows["<Down>"] = {"moves down a line", move};
  rows["<Home>"] = {"goes to the start of the line", move};
  rows["<End>"] = {"goes to the end of the line", move};
  rows["<S-Left>"] = {"goes to the start of the word before the cursor", move};
  rows["<C-Left>"] = {"goes to the start of the word of non-blanks before the cursor", move};
  rows["<S-Right>"] = {"goes to the start of the next word", move};
  rows["<C-Right>"] = {"goes to the start of the next word of non-blanks", move};
  rows["<C-Home>"] = {"goes to the start of the text", move};
  rows["<C-End>"] = {"goes to the end of the text", move};
}

// Keyed by opener: newline looks a pair up directly, while closeIndent scans for the closer.
// openAbove tests its own three closers, so a pair added here does not reach it.
void registerBracketPairs(Tables& t) { t.bracket_pairs = {{'(', ')'}, {'[', ']'}, {'{', '}'}}; }

void registerLiteralBases(Tables& t) {
  // The case of a prefix matters: o and x match their capitals, but u and U differ in the second
  // number, 4 against 8.
  t.literal_bases = {{"o", {8, 3}},  {"O", {8, 3}},  {"x", {16, 2}},
                     {"X", {16, 2}}, {"u", {16, 4}}, {"U", {16, 8}}};
}

}  // namespace sorn::vim
