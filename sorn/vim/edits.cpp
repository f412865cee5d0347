// Simple edits: ~, J, gJ, r, R, <C-a> and <C-x>; the bodies of the case and
// shift operators; typing over text in replace mode.
#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>
#include <vector>

#include "sorn/unicode/unicode.hpp"
#include "sorn/vim/columns.hpp"
#include "sorn/vim/edits.hpp"
#include "sorn/vim/keys.hpp"
#include "sorn/vim/machine.hpp"
#include "sorn/vim/motions.hpp"
#include "sorn/vim/region.hpp"
#include "sorn/vim/tables.hpp"
#include "sorn/vim/words.hpp"

namespace sorn::vim {

namespace {

enum class caseWay { kUpper, kLower, kSwap };

// Whether r counts as a lower-case letter for the case operators: it has an
// upper-case form (title-case letters such as U+01C5 included), or it is ß,
// which has none of one character.
bool lowerCaseLetter(char32_t r) { return r == 0xDF || unicode::ToUpper(r) != r; }

// Changes case one character at a time by the simple mappings, so a character
// never becomes several (İ lower-cases to i, ligatures stay, Σ is always σ),
// except that gU spells ß as SS. A combining mark that follows a character on
// its line belongs to that character and keeps its case; after_char says
// whether s continues a line that has a character before it.
std::string mapCase(std::string_view s, caseWay way, bool after_char) {
  std::string out;
  out.reserve(s.size());
  bool joined = after_char;
  for (unicode::RuneIterator it(s); !it.Done(); it.Next()) {
    char32_t r = it.Rune();
    // Invalid bytes are kept as they are, and so is a mark that has a character before it.
    bool keep = it.Invalid() || (joined && unicode::IsMark(r));
    // Set before the branch for ß can skip the rest, so a mark after ß still counts as joined.
    // After a newline a mark stands alone and may change case.
    joined = r != '\n';
    if (!keep && way == caseWay::kUpper && r == 0xDF) {
      out += "SS";
      continue;
    }
    char32_t to = r;
    if (!keep) {
      // Swapping raises what counts as lower case and lowers the rest, so title-case U+01C5
      // becomes U+01C4. Lowering leaves such letters alone.
      bool lower = lowerCaseLetter(r);
      if (way == caseWay::kUpper || (way == caseWay::kSwap && lower)) {
        to = unicode::ToUpper(r);
      } else if (!lower) {
        to = unicode::ToLower(r);
      }
    }
    // Copying the source bytes, not encoding the rune again, is what preserves invalid input.
    if (to == r) {
      out += it.Bytes();
    } else {
      unicode::AppendRune(out, to);
    }
  }
  return out;
}

}  // namespace

std::string swapCase(std::string_view s, bool after_char) { return mapCase(s, caseWay::kSwap, after_char); }

std::string upperCase(std::string_view s, bool after_char) { return mapCase(s, caseWay::kUpper, after_char); }

std::string lowerCase(std::string_view s, bool after_char) { return mapCase(s, caseWay::kLower, after_char); }

std::string rot13(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    // The result stays within a to z, so the second test cannot rotate it again. For 'n', (13 +
    // 13) % 26 is 0, which gives 'a'.
    if (c >= 'a' && c <= 'z') c = static_cast<char>('a' + (c - 'a' + 13) % 26);
    if (c >= 'A' && c <= 'Z') c = static_cast<char>('A' + (c - 'A' + 13) % 26);
  }
  return out;
}

// Finds the first number that ends past offset, so one under the cursor counts as well as a later
// one. In "1 2" at offset 1 the first number ends at 1 and is passed over for the 2. A start of -1
// means there is none.
NumberAt findNumber(std::string_view line, int64_t offset) {
  auto digit = [](char c, int base) {
    if (base == 2) return c == '0' || c == '1';
    if (base == 16) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    return c >= '0' && c <= '9';
  };
  std::size_t n = line.size();
  std::size_t i = 0;
  while (i < n) {
    if (!digit(line[i], 10)) {
      ++i;
      continue;
    }
    std::size_t start = i;
    std::size_t from = i;
    int base = 10;
    // A prefix counts only with a valid digit after it. In "0x" the 0 is therefore a plain decimal
    // number, and adding 1 to it gives 1.
    if (line[i] == '0' && i + 2 < n) {
      char x = line[i + 1];
      if ((x == 'b' || x == 'B') && digit(line[i + 2], 2)) base = 2;
      if ((x == 'x' || x == 'X') && digit(line[i + 2], 16)) base = 16;
      if (base != 10) from = i + 2;
    }
    std::size_t end = from;
    while (end < n && digit(line[end], base)) ++end;
    // Only decimal numbers take a minus sign, whatever stands before it: "x-5" holds -5, and
    // adding 7 gives 2.
    if (base == 10 && start > 0 && line[start - 1] == '-') --start;
    if (static_cast<int64_t>(end) > offset) {
      return {static_cast<int64_t>(start), static_cast<int64_t>(end), base};
    }
    i = end;
  }
  return {-1, -1, 10};
}

// Computes the replacement without touching any text. A line with no number is not an error but a
// result with found false; start and end are byte offsets in line.
Result<NumberEdit> numberEdit(std::string_view line, int64_t offset, int64_t amount) {
  NumberAt at = findNumber(line, offset);
  NumberEdit out;
  out.found = at.start >= 0;
  if (!out.found) return out;
  std::string_view num = line.substr(static_cast<std::size_t>(at.start),
                                     static_cast<std::size_t>(at.end - at.start));
  out.start = at.start;
  out.end = at.end;
  auto range_error = [&]() {
    return std::unexpected(Error::New("increment " + std::string(num) + ": value out of range"));
  };
  if (at.base == 10) {
    int64_t v = 0;
    auto [p, ec] = std::from_chars(num.data(), num.data() + num.size(), v);
    if (ec != std::errc() || p != num.data() + num.size()) return range_error();
    int64_t r = 0;
    // Decimal values are signed 64-bit and must not wrap: adding 1 to 9223372036854775807 is
    // refused.
    if (__builtin_add_overflow(v, amount, &r)) return range_error();
    std::string_view digits = num[0] == '-' ? num.substr(1) : num;
    // Negating as unsigned keeps the magnitude right even for the smallest int64_t, which has no
    // positive counterpart.
    uint64_t mag = r < 0 ? uint64_t{0} - static_cast<uint64_t>(r) : static_cast<uint64_t>(r);
    std::string text = std::to_string(mag);
    // A number written with leading zeros keeps at least its old count of digits, the sign not
    // included: "-008" plus 10 gives "002", and "009" minus 10 gives "-001".
    if (digits.size() > 1 && digits[0] == '0' && text.size() < digits.size()) {
      text.insert(0, digits.size() - text.size(), '0');
    }
    if (r < 0) text.insert(0, "-");
    out.text = std::move(text);
    return out;
  }
  std::string_view prefix = num.substr(0, 2);
  // from_chars does not accept a 0x or 0b prefix, so it is cut off here and put back at the end.
  std::string_view digits = num.substr(2);
  uint64_t v = 0;
  auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, at.base);
  if (ec != std::errc() || p != digits.data() + digits.size()) return range_error();
  // Prefixed numbers are unsigned and wrap around: "0x0" minus 1 becomes 0xffffffffffffffff.
  uint64_t r = v + static_cast<uint64_t>(amount);
  // Upper case is kept only if the old digits had A to F and no a to f. "0XaB" is mixed, so adding
  // 1 gives "0Xac".
  bool upper = std::any_of(digits.begin(), digits.end(), [](char c) { return c >= 'A' && c <= 'F'; }) &&
               std::none_of(digits.begin(), digits.end(), [](char c) { return c >= 'a' && c <= 'f'; });
  // The longest result is 64 binary digits, so the conversion always fits and its error code can
  // be ignored.
  char buf[72];
  auto [q, ec2] = std::to_chars(buf, buf + sizeof buf, r, at.base);
  (void)ec2;
  std::string text(buf, q);
  if (upper) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  // Leading zeros survive here too: "0x0009" plus 1 gives "0x000a".
  if (text.size() < digits.size()) text.insert(0, digits.size() - text.size(), '0');
  out.text = std::string(prefix) + text;
  return out;
}

// An exact row wins; only then does a key such as "rx" fall back to the shared "r{char}" row. No
// value means the key is not an edit. The handler gets the count both as typed and raised to at
// least 1.
std::optional<Error> Machine::edit(const Key& key, int64_t typed) {
  const auto& rows = PackageTables().edit_keys;
  auto it = rows.find(key);
  if (it == rows.end() && key.size() >= 2 && key[0] == 'r') it = rows.find("r{char}");
  if (it == rows.end()) return std::nullopt;
  return it->second.run(*this, key, typed, std::max<int64_t>(typed, 1));
}

Error Machine::toggleCase(int64_t n) {
  TextPtr t = text();
  int64_t c = cursor();
  int64_t le = LineEnd(*t, c);
  int64_t e = c;
  // The count stops at the end of the line, so a large n switches just what is left of it.
  for (int64_t i = 0; i < n && e < le; ++i) e = next(*t, e, le);
  if (e == c) return {};
  std::string s = swapCase(sliceOf(*t, c, e), c > LineStart(*t, c));
  if (Error err = apply({Edit{c, e, s}}, "~")) return err;
  setCursor(clamp(*text(), c + static_cast<int64_t>(s.size())));
  return {};
}

// Here n is the number of line breaks to remove, fewer if the text ends first. The edits are all
// gathered against the same unchanged text and applied together, so their offsets need no
// adjusting on the way.
Error Machine::join(int64_t n, bool spaces) {
  TextPtr t = text();
  int64_t c = cursor();
  int64_t line = t->LineOf(c);
  int64_t ls = t->LineStart(line);
  int64_t le = LineEnd(*t, ls);
  bool empty = le == ls;
  // empty and last describe the joined text so far, not just the line being looked at. They decide
  // whether the next joint gets a space.
  char last = le > ls ? static_cast<char>(at(*t, le - 1)) : 0;
  std::vector<Edit> edits;
  for (int64_t i = 0; i < n && line + 1 < t->Lines(); ++i, ++line) {
    le = LineEnd(*t, t->LineStart(line));
    if (!spaces) {
      edits.push_back(Edit{le, le + 1, ""});
      continue;
    }
    int64_t ns = le + 1;
    int64_t ne = LineEnd(*t, ns);
    int64_t fnb = firstNonBlank(*t, ns, ne);
    bool next_blank = fnb == ne;
    // No space goes in if the text so far is empty or ends in a blank, or if the next line is
    // blank or begins with ')'. Joining "a" and "  b" gives "a b", while "f(a" and ")" give
    // "f(a)". Testing next_blank first also avoids reading past a blank line.
    bool space = !(empty || next_blank || at(*t, fnb) == ')' || last == ' ' || last == '\t');
    edits.push_back(Edit{le, fnb, space ? " " : ""});
    // A blank line adds nothing, so the state from before it still holds for the line after.
    if (!next_blank) {
      empty = false;
      last = static_cast<char>(at(*t, ne - 1));
    } else if (space) {
      last = ' ';
    }
    if (Error err = charge(1)) return err;
  }
  if (edits.empty()) {
    loop_.beep = true;
    return {};
  }
  // The cursor goes to the last joint, whose offset is in the old text and must be moved by what
  // the earlier edits added or removed. For "a", "  b" and "c" the first edit turns three bytes
  // into one, so shift is -2 and the last joint moves from 5 to 3.
  int64_t shift = 0;
  for (std::size_t i = 0; i + 1 < edits.size(); ++i) {
    shift += static_cast<int64_t>(edits[i].text.size()) - (edits[i].end - edits[i].start);
  }
  int64_t joint = edits.back().start + shift;
  if (Error err = apply(edits, "J")) return err;
  setCursor(clamp(*text(), joint));
  return {};
}

Error Machine::replaceChars(int64_t n, const Key& k) {
  // Any other key in notation form is ignored, without an error or a beep.
  if (!isCharKey(k) && k != "<CR>") return {};
  TextPtr t = text();
  int64_t c = cursor();
  int64_t le = LineEnd(*t, c);
  int64_t e = c;
  // All n characters must exist before anything changes: r with a count of 4 on "abc" beeps and
  // leaves the text alone.
  for (int64_t i = 0; i < n; ++i) {
    if (e >= le) {
      loop_.beep = true;
      return {};
    }
    e = next(*t, e, le);
  }
  std::string rep;
  if (k == "<CR>") {
    // However many characters are replaced, they become a single line break.
    rep = "\n";
  } else {
    rep.reserve(k.size() * static_cast<std::size_t>(n));
    for (int64_t i = 0; i < n; ++i) rep += k;
  }
  if (Error err = apply({Edit{c, e, rep}}, "r" + k)) return err;
  // The cursor ends on the last character put in. Three copies of a two-byte character leave it at
  // c + 4; after a line break it is at the start of the new line.
  setCursor(k == "<CR>" ? c + 1 : c + static_cast<int64_t>(rep.size() - k.size()));
  return {};
}

Error Machine::overwrite(const std::string& typed) {
  TextPtr t = text();
  int64_t c = cursor();
  int64_t le = LineEnd(*t, c);
  // At the end of the line, or when a line break is typed, nothing is covered and the text is
  // inserted.
  int64_t e = c < le && typed != "\n" ? next(*t, c, le) : c;
  // An entry is pushed even when it is empty, so that unreplace finds one for each call.
  ins_.replaced.push_back(sliceOf(*t, c, e));
  if (Error err = apply({Edit{c, e, typed}}, ins_.label)) return err;
  setCursor(c + static_cast<int64_t>(typed.size()));
  return {};
}

// Undoes the latest overwrite by putting the last entry of ins_.replaced back over the character
// before the cursor. An empty entry simply deletes that character.
Error Machine::unreplace() {
  TextPtr t = text();
  int64_t c = cursor();
  int64_t ls = LineStart(*t, c);
  // With nothing left to take back, the cursor only moves left and the text stays.
  if (ins_.replaced.empty()) {
    setCursor(prev(*t, ls, c));
    return {};
  }
  if (c == 0) return {};
  std::string back = std::move(ins_.replaced.back());
  ins_.replaced.pop_back();
  // At the start of a line the character to take back is the line break, one byte before.
  int64_t p = c == ls ? c - 1 : prev(*t, ls, c);
  if (Error err = apply({Edit{p, c, back}}, ins_.label)) return err;
  setCursor(p);
  return {};
}

Error Machine::eraseTo(int64_t pos) {
  if (loop_.mode != Mode::kReplace) return erase(pos);
  // Replace mode takes back what it typed over, one character at a time.
  for (int64_t c = cursor(); c > pos;) {
    if (Error err = unreplace()) return err;
    // A pass that does not move the cursor back ends the loop, which would otherwise never finish.
    int64_t now = cursor();
    if (now >= c) break;
    c = now;
  }
  return {};
}

Error Machine::increment(int64_t amount) {
  TextPtr t = text();
  int64_t c = cursor();
  int64_t ls = LineStart(*t, c);
  std::string line = sliceOf(*t, ls, LineEnd(*t, c));
  // The offsets given and returned are relative to the line, so ls is added back below.
  Result<NumberEdit> edited = numberEdit(line, c - ls, amount);
  if (!edited) return edited.error();
  const NumberEdit& ne = *edited;
  if (!ne.found) {
    loop_.beep = true;
    return {};
  }
  if (Error err = apply({Edit{ls + ne.start, ls + ne.end, ne.text}}, "<C-a>")) return err;
  // Leaves the cursor on the last digit of the new number; digits are one byte each.
  setCursor(ls + ne.start + static_cast<int64_t>(ne.text.size()) - 1);
  return {};
}

// Edits for all pieces of the region are made from the same text and applied as one change. An
// operator other than gu, gU and g? switches case.
Error Machine::changeCase(const std::string& op, const std::string& label, const region& r) {
  TextPtr t = text();
  std::vector<Edit> edits;
  std::vector<Range> pieces = lineRanges(*t, r);
  for (const Range& p : pieces) {
    if (p.end <= p.start) continue;
    std::string s = sliceOf(*t, p.start, p.end);
    // A piece can begin in the middle of a line; a mark at its start then belongs to the character
    // before it and keeps its case.
    bool after_char = p.start > LineStart(*t, p.start);
    if (op == "gu") {
      s = lowerCase(s, after_char);
    } else if (op == "gU") {
      s = upperCase(s, after_char);
    } else if (op == "g?") {
      s = rot13(s);
    } else {
      s = swapCase(s, after_char);
    }
    edits.push_back(Edit{p.start, p.end, std::move(s)});
  }
  if (Error err = apply(edits, label)) return err;
  if (!pieces.empty()) setCursor(pieces.front().start);
  return {};
}

Error Machine::shift(const std::string& op, const std::string& label, int64_t n, const region& r) {
  TextPtr t = text();
  int64_t tab = tabWidth();
  int64_t by = mulCount(std::max<int64_t>(n, 1), indentWidth());
  int64_t first = t->LineOf(r.start);
  // The region's end may lie before its start or beyond the last line, so it is bounded both ways.
  int64_t last = std::min(t->LineOf(std::max(r.start, r.end)), t->Lines() - 1);
  std::vector<Edit> edits;
  int64_t total = 0;
  for (int64_t ln = first; ln <= last; ++ln) {
    int64_t ls = t->LineStart(ln);
    int64_t le = LineEnd(*t, ls);
    // Empty lines get no indent, which would leave them with only trailing blanks.
    if (le == ls) continue;
    int64_t fnb = firstNonBlank(*t, ls, le);
    // The indent is measured in columns, not bytes, and written anew. With a tab width of 8,
    // shifting a line that starts with a tab by 4 goes from column 8 to 12.
    int64_t col = ColumnFrom(*t, ls, 0, fnb, tab);
    // Shifting left stops at the margin: column 2 less 4 gives 0.
    int64_t want = op == ">" ? col + by : std::max<int64_t>(col - by, 0);
    total += want;
    // Checked before the indent string is built, and over the sum of all lines, since many modest
    // indents can also exceed the limit.
    if (want > kMaxTextBytes || total > kMaxTextBytes) return ErrTooLarge();
    edits.push_back(Edit{ls, fnb, indentText(want)});
    if (Error err = charge(1)) return err;
  }
  if (Error err = apply(edits, label)) return err;
  TextPtr now = text();
  // Offsets from before the change no longer fit, so the line is looked up again in the new text.
  int64_t ls = now->LineStart(std::min(first, now->Lines() - 1));
  setCursor(clamp(*now, firstNonBlank(*now, ls, LineEnd(*now, ls))));
  return {};
}

std::string Machine::indentText(int64_t w) const {
  // Beyond the size limit the change is refused anyway; keep the string
  // bounded so a host's absurd widths cannot exhaust memory first.
  w = std::clamp<int64_t>(w, 0, kMaxTextBytes + 1);
  if (typing_.expand_tab) return std::string(static_cast<std::size_t>(w), ' ');
  int64_t tab = tabWidth();
  // Needs a tab width above zero. Width 12 with tabs of 8 gives one tab and four spaces.
  return std::string(static_cast<std::size_t>(w / tab), '\t') + std::string(static_cast<std::size_t>(w % tab), ' ');
}

// Each handler gets the count as typed and then the same count raised to at least 1. Joins need
// the first form, the other counted edits use the second.
void registerEditKeys(Tables& tables) {
  using M = Machine;
  auto& rows = tables.edit_keys;
  rows["~"] = {"switches the case of the character and moves past it",
               [](M& m, const Key&, int64_t, int64_t n) { return m.toggleCase(n); }};
  // The typed count is of lines, while join wants line breaks: 3J removes two, and a count of 0 or
  // 1 removes one.
  rows["J"] = {"joins the line with the next, with a space",
               [](M& m, const Key&, int64_t typed, int64_t) { return m.join(typed < 2 ? 1 : typed - 1, true); }};
  rows["gJ"] = {"joins the line with the next, as they are",
                [](M& m, const Key&, int64_t typed, int64_t) { return m.join(typed < 2 ? 1 : typed - 1, false); }};
  rows["<C-a>"] = {"adds n to the number at or after the cursor",
                   [](M& m, const Key&, int64_t, int64_t n) { return m.increment(n); }};
  rows["<C-x>"] = {"subtracts n from the number at or after the cursor",
                   [](M& m, const Key&, int64_t, int64_t n) { return m.increment(-n); }};
  // Replace mode is entered only if startInsert succeeds. Emptying replaced keeps unreplace from
  // giving back text that an earlier R covered.
  rows["R"] = {"types over the text until <Esc>", [](M& m, const Key&, int64_t, int64_t) {
                 if (Error err = m.startInsert("R", m.cursor())) return err;
                 m.loop_.mode = Mode::kReplace;
                 m.ins_.replaced.clear();
                 return Error();
               }};
  // The key arrives whole, so the leading r is cut off: "r<CR>" passes on "<CR>".
  rows["r{char}"] = {"replaces n characters with char", [](M& m, const Key& k, int64_t, int64_t n) {
                       return m.replaceChars(n, k.substr(1));
                     }};
}

}  // namespace sorn::vim
