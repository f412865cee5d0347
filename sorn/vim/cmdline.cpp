// Command-line mode: the one-line editor of ":", "/" and "?" lines, its key
// table, the two histories with prefix recall, and the special-key aliases of
// normal and visual mode.
#include <algorithm>

#include "sorn/unicode/unicode.hpp"
#include "sorn/vim/columns.hpp"
#include "sorn/vim/exline.hpp"
#include "sorn/vim/keys.hpp"
#include "sorn/vim/machine.hpp"
#include "sorn/vim/pattern.hpp"
#include "sorn/vim/tables.hpp"

namespace sorn::vim {

// Each special key stands for the key or keys on its right. The binding list also reads this table
// to write its "does what k does" lines.
void registerKeyAliases(Tables& t) {
  t.key_aliases = {{"<Up>", "k"},        {"<Down>", "j"},        {"<Left>", "h"},     {"<Right>", "l"},
                   {"<Home>", "0"},      {"<End>", "$"},         {"<PageUp>", "<C-b>"}, {"<PageDown>", "<C-f>"},
                   {"<Del>", "x"},       {"<S-Left>", "b"},      {"<C-Left>", "B"},   {"<S-Right>", "w"},
                   {"<C-Right>", "W"},   {"<S-Up>", "<C-b>"},    {"<S-Down>", "<C-f>"}, {"<C-Home>", "gg"}};
}

// The two flags are in the order of recall's parameters: older, then prefix. The command line
// looks here to tell whether a key continues a recall or ends it.
void registerHistoryKeys(Tables& t) {
  t.history_keys = {{"<Up>", {true, true}}, {"<Down>", {false, true}}, {"<C-p>", {true, false}},
                    {"<C-n>", {false, false}}};
}

namespace {

// Limit for each of the two history lists, not for both together.
constexpr size_t kMaxHistory = 10'000;

// The last pattern with the prompt character escaped, as an empty search line
// repeats it.
std::string escapeDelim(const std::string& pat, char delim) {
  // With "/" as the delimiter, "a/b" becomes "a\/b", so the pattern is not cut short at its own
  // slash when the line is parsed again.
  std::string out;
  for (char c : pat) {
    if (c == delim) out += '\\';
    out += c;
  }
  return out;
}

int64_t charBefore(const std::string& s, int64_t at) {
  // Gives the offset one code point to the left, and 0 at the start. For "aé" (3 bytes) it goes
  // from 3 to 1.
  if (at <= 0) return 0;
  int64_t n = unicode::DecodeLastRune(std::string_view(s.data(), static_cast<size_t>(at))).size;
  // A step is at least one byte, so loops that walk with this function always end.
  return at - std::max<int64_t>(n, 1);
}

int64_t charAfter(const std::string& s, int64_t at) {
  // At or past the end the answer is the size, so callers can subtract the cursor from it and get
  // 0.
  if (at >= static_cast<int64_t>(s.size())) return static_cast<int64_t>(s.size());
  int64_t n = unicode::DecodeRune(std::string_view(s).substr(static_cast<size_t>(at))).size;
  return at + std::max<int64_t>(n, 1);
}

bool wordChar(std::string_view ch) {
  // Only the first code point counts; callers pass the whole rest of the string without cutting it
  // to one character.
  unicode::Decoded d = unicode::DecodeRune(ch);
  return d.rune == U'_' || unicode::IsLetter(d.rune) || unicode::IsDigit(d.rune);
}

// Start of the word before the cursor (for <C-w> and <S-Left>).
int64_t lineWordStart(const std::string& before) {
  // Skips spaces leftwards, then takes the run of characters of the same class as the one reached.
  // "foo bar  " goes from 9 to 7 and ends at 4; "a+b" ends at 2, because "+" is of another class.
  int64_t i = static_cast<int64_t>(before.size());
  while (i > 0 && before[static_cast<size_t>(i - 1)] == ' ') --i;
  // Empty or all spaces: nothing is left to classify, and the lookup below needs at least one
  // character.
  if (i == 0) return 0;
  int64_t ref = charBefore(before, i);
  bool word = wordChar(std::string_view(before).substr(static_cast<size_t>(ref)));
  while (i > 0) {
    int64_t p = charBefore(before, i);
    std::string_view ch = std::string_view(before).substr(static_cast<size_t>(p));
    if (ch[0] == ' ' || wordChar(ch) != word) break;
    i = p;
  }
  return i;
}

// The cursor after <S-Right>: past the next space and the spaces after it.
int64_t wordRight(const std::string& after) {
  // The result counts from the start of after, so the caller adds the length of the text before
  // the cursor. "foo  bar" gives 5; without a space it is the end.
  size_t sp = after.find(' ');
  if (sp == std::string::npos) return static_cast<int64_t>(after.size());
  while (sp < after.size() && after[sp] == ' ') ++sp;
  return static_cast<int64_t>(sp);
}

}  // namespace

// Opens the line with the cursor behind any given text. The mode to return to is stored for
// leaveLine and runLine, and the text cursor is noted as the origin for an incremental search.
void Machine::enterLine(Mode back, const std::string& prompt, const std::string& text_in) {
  cmdline_.back = back;
  loop_.mode = Mode::kCommandLine;
  cmdline_.prompt = prompt;
  cmdline_.text = text_in;
  cmdline_.at = static_cast<int64_t>(cmdline_.text.size());
  cmdline_.recalling = false;
  searching_.from = cursor();
  searching_.typed.clear();
}

// Leaves without running or remembering the line. The count, operator and register that were
// waiting for it are dropped too, so they cannot act on the next command.
void Machine::leaveLine() {
  loop_.mode = cmdline_.back;
  cmd_.count = 0;
  cmd_.op.clear();
  cmd_.op_count = 0;
  cmd_.reg = 0;
}

void Machine::remember() {
  if (cmdline_.text.empty()) return;
  // "/" and "?" share one list; ":" has its own.
  std::vector<std::string>& list = cmdline_.history[cmdline_.prompt == ":" ? ":" : "/"];
  // A line entered again moves to the newest place instead of appearing twice.
  list.erase(std::remove(list.begin(), list.end(), cmdline_.text), list.end());
  list.push_back(cmdline_.text);
  // Trims from the front, where the oldest lines are.
  if (list.size() > kMaxHistory) list.erase(list.begin(), list.end() - kMaxHistory);
}

// Walks the history from the last recalled place, where the list's length means the line as typed.
// With history w, wq, e and "w" typed, <Up> passes over e and gives wq, then w; <Down> gives wq
// again and then the typed "w".
void Machine::recall(bool older, bool prefix) {
  const std::vector<std::string>& list = cmdline_.history[cmdline_.prompt == ":" ? ":" : "/"];
  auto len = static_cast<int64_t>(list.size());
  if (!cmdline_.recalling) {
    cmdline_.recalling = true;
    cmdline_.recalled = len;
    // The typed text is saved once, at the first recall key. Later prefix checks use it rather
    // than the recalled line, so the search does not narrow with each step.
    cmdline_.recall_from = cmdline_.text;
  }
  for (int64_t i = std::min(cmdline_.recalled, len) + (older ? -1 : 1);; i += older ? -1 : 1) {
    if (i >= len) {
      cmdline_.recalled = len;
      cmdline_.text = cmdline_.recall_from;
      break;
    }
    // Nothing older fits: the text, the cursor and the place in the list all stay as they were.
    if (i < 0) return;
    const std::string& entry = list[static_cast<size_t>(i)];
    if (!prefix || entry.rfind(cmdline_.recall_from, 0) == 0) {
      cmdline_.recalled = i;
      cmdline_.text = entry;
      break;
    }
  }
  cmdline_.at = static_cast<int64_t>(cmdline_.text.size());
}

// Handles the key after <C-r>. The cursor used here is the one in the text being edited, not the
// one in the command line.
Error Machine::typeRegister(const Key& key) {
  TextPtr t = text();
  int64_t c = cursor();
  if (key == "<C-a>") {
    int64_t le = LineEnd(*t, c);
    std::string rest = sliceOf(*t, c, le);
    size_t a = 0;
    while (a < rest.size() && (rest[a] == ' ' || rest[a] == '\t')) ++a;
    int64_t start = c + static_cast<int64_t>(a);
    // The cursor is on a non-blank or at the line's end. In "foo bar baz" with the cursor on the
    // r, the last blank before it is at 3, so the word starts at 4. On a blank, start has already
    // moved on to the next word.
    if (a == 0) {
      // Back to the start of the run of non-blanks the cursor is on.
      int64_t ls = LineStart(*t, c);
      std::string before = sliceOf(*t, ls, c);
      size_t b = before.find_last_of(" \t");
      start = ls + (b == std::string::npos ? 0 : static_cast<int64_t>(b) + 1);
    }
    std::string word = sliceOf(*t, start, le);
    size_t e = word.find_first_of(" \t");
    // Without a later blank e is npos, and substr then takes everything to the end of the line.
    return typeText(word.substr(0, e));
  }
  if (key == "<C-l>") {
    int64_t ls = LineStart(*t, c);
    return typeText(sliceOf(*t, ls, LineEnd(*t, ls)));
  }
  if (key == "<C-w>") {
    std::optional<std::string> w = keywordAt(*t, c);
    return w ? typeText(*w) : Error{};
  }
  // Any other named key ends the wait without typing anything.
  if (!isCharKey(key)) return {};
  Mark name = unicode::DecodeRune(key).rune;
  // An upper-case name is lowered, so "A" reads the same register as "a".
  if (name != U'/' && name != U'%' && name != U'*' && name != U'+') name = unicode::ToLower(name);
  Result<std::optional<Saved>> r = fetch(name);
  if (!r) return r.error();
  // A register with nothing to give is not an error; nothing is typed.
  if (!*r) return {};
  std::string s = (*r)->text;
  // Takes off one final newline, so a register holding a whole line does not add a line break at
  // its end.
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return typeText(s);
}

// Moves an incremental search to a neighbouring match without running the line. A ":" line or a
// search with no current match is left alone; a pattern that does not compile returns its error.
Error Machine::stepMatch(bool forward) {
  if (cmdline_.prompt == ":") return {};
  IncrementalHit hit = Incremental();
  if (!hit.ok) return {};
  auto compiled = compile(cmdline_.text);
  std::shared_ptr<const pattern> p = compiled ? *compiled : nullptr;
  if (!p) return compiled.error();
  TextPtr t = text();
  std::optional<int64_t> at = p->wrapped(*t, hit.start, forward, !searching_.no_wrap_scan);
  if (!at) return {};
  // Sets the search origin one position short of the new match, on the side the search comes from:
  // before it for "/", after it for "?".
  searching_.from = cmdline_.prompt == "?" ? *at + 1 : *at - 1;
  searching_.typed.clear();
  return {};
}

Error Machine::runLine() {
  // The mode is restored before anything runs, so the command executes in the mode the line was
  // opened from and can change it again.
  loop_.mode = cmdline_.back;
  // Remembered before running, so a line that fails can still be recalled and corrected.
  remember();
  // A copy, so that the line stays intact even if running it changes the command line's text.
  std::string line = cmdline_.text;
  if (cmdline_.prompt == ":") {
    Error err = ex(line);
    // Stored after the run, so the ":" register still holds the previous line while this one
    // executes. It is stored on failure too; an empty line leaves the old value.
    if (!line.empty()) reg_file_.saved[U':'] = Saved{line, false, false};
    return err;
  }
  char delim = cmdline_.prompt[0];
  // An empty search repeats the last one, offset included. With pattern "a/b" and offset "e" the
  // command becomes "/a\/b/e" once the prompt is put in front.
  if (line.empty()) line = escapeDelim(searching_.last.pattern, delim) + delim + searching_.last.offset;
  return command(cmdline_.prompt + line);
}

// Takes one key: first it goes to a pending key that waits for it, then to the table, and last it
// is typed as text.
Error Machine::cmdline(const Key& key) {
  const Tables& tables = PackageTables();
  // The substr calls below throw if the cursor lies beyond the text, so it is brought into range
  // first.
  cmdline_.at = std::clamp<int64_t>(cmdline_.at, 0, static_cast<int64_t>(cmdline_.text.size()));
  // Any key but the history keys ends the recall; the next one starts afresh with the text as it
  // is then.
  if (!tables.history_keys.count(key)) cmdline_.recalling = false;
  // Pending keys are served before the table, so a key like <Esc> after <C-v> reaches literal
  // instead of leaving the line.
  if (cmd_.pending == "<C-k>") return digraph(key);
  if (cmd_.pending == "<C-v>") return literal(key);
  if (cmd_.pending == "<C-r>") {
    // Cleared first, so exactly one key is taken as the register name even if typing it fails.
    cmd_.pending.clear();
    return typeRegister(key);
  }
  auto it = tables.cmdline_keys.find(key);
  // These count as <CR> only while the table has no row of their own.
  if (it == tables.cmdline_keys.end() && (key == "<NL>" || key == "<C-j>" || key == "<C-m>")) {
    it = tables.cmdline_keys.find("<CR>");
  }
  if (it != tables.cmdline_keys.end()) {
    auto at = static_cast<size_t>(cmdline_.at);
    // Both halves are fresh copies, so a row can edit the text and still rely on before and after.
    return it->second.run(*this, key, cmdline_.text.substr(0, at), cmdline_.text.substr(at));
  }
  if (!isCharKey(key) && key != "<Space>" && key != "<Tab>") return {};
  return typeText(key == "<Space>" ? " " : key == "<Tab>" ? "\t" : key);
}

// Fills the table cmdline() looks keys up in. Rows get the text on either side of the cursor and
// change cmdline_ directly; one that edits before the cursor must also set the new position.
void registerCmdlineKeys(Tables& t) {
  using M = Machine;
  using S = const std::string&;
  auto& rows = t.cmdline_keys;
  auto leave = [](M& m, const Key&, S, S) {
    m.leaveLine();
    return Error{};
  };
  auto back = [](M& m, const Key&, S before, S) {
    if (m.cmdline_.text.empty()) {
      m.leaveLine();
      return Error{};
    }
    // At the start of a non-empty line before is empty, so p is 0 and nothing is erased; only an
    // empty line is left by this key.
    int64_t p = charBefore(before, static_cast<int64_t>(before.size()));
    m.cmdline_.text.erase(static_cast<size_t>(p), before.size() - static_cast<size_t>(p));
    m.cmdline_.at = p;
    return Error{};
  };
  auto word_left = [](M& m, const Key&, S before, S) {
    m.cmdline_.at = lineWordStart(before);
    return Error{};
  };
  auto word_right = [](M& m, const Key&, S before, S after) {
    m.cmdline_.at = static_cast<int64_t>(before.size()) + wordRight(after);
    return Error{};
  };
  auto home = [](M& m, const Key&, S, S) {
    m.cmdline_.at = 0;
    return Error{};
  };
  auto end = [](M& m, const Key&, S, S) {
    m.cmdline_.at = static_cast<int64_t>(m.cmdline_.text.size());
    return Error{};
  };
  auto recall = [](bool older, bool prefix) {
    // The two flags are captured by value, since the closure outlives this call in the table.
    return [older, prefix](M& m, const Key&, S, S) {
      m.recall(older, prefix);
      return Error{};
    };
  };
  // Only notes the key. cmdline() passes the next key to the matching handler, and spell is
  // emptied so that leftovers from an earlier entry do not join in.
  auto wait = [](M& m, const Key& k, S, S) {
    m.cmd_.pending = k;
    m.ins_.spell.clear();
    return Error{};
  };
  rows["<Esc>"] = {"leaves the command line", leave};
  rows["<C-c>"] = {"leaves the command line", leave};
  rows["<CR>"] = {"runs the line", [](M& m, const Key&, S, S) { return m.runLine(); }};
  rows["<BS>"] = {"deletes the character before the cursor, or leaves an empty line", back};
  rows["<C-h>"] = {"deletes the character before the cursor, or leaves an empty line", back};
  rows["<Del>"] = {"deletes the character under the cursor", [](M& m, const Key&, S before, S) {
                     auto at = static_cast<int64_t>(before.size());
                     // At the end of the line charAfter returns the same position, so zero bytes
                     // are erased. The cursor needs no change, as only text after it goes.
                     m.cmdline_.text.erase(before.size(), static_cast<size_t>(charAfter(m.cmdline_.text, at) - at));
                     return Error{};
                   }};
  rows["<C-w>"] = {"deletes the word before the cursor", [](M& m, const Key&, S before, S) {
                     int64_t p = lineWordStart(before);
                     m.cmdline_.text.erase(static_cast<size_t>(p), before.size() - static_cast<size_t>(p));
                     m.cmdline_.at = p;
                     return Error{};
                   }};
  rows["<C-u>"] = {"deletes all before the cursor", [](M& m, const Key&, S before, S) {
                     // What lies after the cursor is kept and becomes the whole line.
                     m.cmdline_.text.erase(0, before.size());
                     m.cmdline_.at = 0;
                     return Error{};
                   }};
  rows["<Left>"] = {"moves left", [](M& m, const Key&, S before, S) {
                      m.cmdline_.at = charBefore(before, static_cast<int64_t>(before.size()));
                      return Error{};
                    }};
  rows["<Right>"] = {"moves right", [](M& m, const Key&, S before, S) {
                       m.cmdline_.at = charAfter(m.cmdline_.text, static_cast<int64_t>(before.size()));
                       return Error{};
                     }};
  rows["<S-Left>"] = {"goes to the start of the word before the cursor", word_left};
  rows["<C-Left>"] = {"goes to the start of the word before the cursor", word_left};
  rows["<S-Right>"] = {"goes to the start of the next word", word_right};
  rows["<C-Right>"] = {"goes to the start of the next word", word_right};
  rows["<Home>"] = {"goes to the start of the line", home};
  rows["<C-b>"] = {"goes to the start of the line", home};
  rows["<End>"] = {"goes to the end of the line", end};
  rows["<C-e>"] = {"goes to the end of the line", end};
  rows["<Up>"] = {"recalls an older line that starts with what is typed", recall(true, true)};
  rows["<Down>"] = {"recalls a newer line that starts with what is typed", recall(false, true)};
  rows["<C-p>"] = {"recalls an older line", recall(true, false)};
  rows["<C-n>"] = {"recalls a newer line", recall(false, false)};
  rows["<C-g>"] = {"in a search, goes on to the next match",
                   [](M& m, const Key&, S, S) { return m.stepMatch(true); }};
  rows["<C-t>"] = {"in a search, goes back to the match before",
                   [](M& m, const Key&, S, S) { return m.stepMatch(false); }};
  rows["<C-r>"] = {
      "types the register named next, or with <C-w>, <C-a> or <C-l> the word, the word of non-blanks or the line "
      "under the cursor",
      wait};
  rows["<C-v>"] = {"types the next key as it is, or the character a number after it names", wait};
  rows["<C-k>"] = {"types the character the next two keys name", wait};
}

}  // namespace sorn::vim
