// Substitute: the edits of :s, the replacement language, "~", the
// confirmation prompt and the preview of a substitute being typed.
#include <algorithm>

#include "sorn/unicode/unicode.hpp"
#include "sorn/vim/columns.hpp"
#include "sorn/vim/exline.hpp"
#include "sorn/vim/machine.hpp"
#include "sorn/vim/pattern.hpp"
#include "sorn/vim/tables.hpp"

namespace sorn::vim {

// A substitute waiting for "y", "n", "a", "l" or "q" on each match. edits
// refer to the text before the first was applied; shift is the length change
// applied since.
struct confirming {
  std::vector<Edit> edits;
  // Index of the edit being asked about; those before it are decided.
  size_t at = 0;
  int64_t shift = 0;
  int64_t replaced = 0;
  // Where the cursor goes back to if nothing is replaced. last is the start of the latest
  // replacement, in the text as it is by then.
  int64_t from = 0;
  int64_t last = 0;
};

namespace {

// Bytes looked at on either side of the range asked for, so a huge line does not make a preview
// slow.
constexpr int64_t kPreviewWindow = 65536;

// Writes text through the case states of a replacement.
struct caseWriter {
  char once = 0;   // 'u', 'l' or 0
  char going = 0;  // 'U', 'L' or 0
  std::string out;

  void put(std::string_view s) {
    if (once == 0 && going == 0) {
      out += s;
      return;
    }
    while (!s.empty()) {
      unicode::Decoded d = unicode::DecodeRune(s);
      auto n = static_cast<size_t>(std::max<int64_t>(d.size, 1));
      char state = once != 0 ? once : going;
      once = 0;
      // A byte that is not valid UTF-8 is copied as it is; encoding the decoded rune would change
      // it. It still uses up once.
      bool invalid = d.rune == unicode::kReplacement && n == 1 && static_cast<unsigned char>(s[0]) >= 0x80;
      if (state == 0 || invalid) {
        out += s.substr(0, n);
      } else {
        char32_t r = state == 'u' || state == 'U' ? unicode::ToUpper(d.rune) : unicode::ToLower(d.rune);
        out += unicode::EncodeRune(r);
      }
      s.remove_prefix(n);
    }
  }
};

// The replacement text for one match m (offsets into s).
std::string expand(const pattern& p, const std::string& rep, std::string_view s, const Submatch& m) {
  caseWriter w;
  auto group = [&](int k) -> std::string_view {
    // The whole match is the reported range, the same one that the edit replaces, not simply m[0]
    // to m[1].
    if (k == 0) {
      Range r = p.reported(m);
      return s.substr(static_cast<size_t>(r.start), static_cast<size_t>(r.end - r.start));
    }
    int g = p.groups[static_cast<size_t>(k)];
    if (g <= 0) return {};
    auto i = static_cast<size_t>(2 * g);
    // A group that took no part in the match inserts nothing.
    if (i + 1 >= m.size() || m[i] < 0) return {};
    return s.substr(static_cast<size_t>(m[i]), static_cast<size_t>(m[i + 1] - m[i]));
  };
  // The replacement's own characters go through the case rule whole, not
  // byte by byte.
  auto character = [&](size_t i) {
    auto n = static_cast<size_t>(std::max(unicode::DecodeRune(std::string_view(rep).substr(i)).size, 1));
    return std::string_view(rep).substr(i, n);
  };
  for (size_t i = 0; i < rep.size(); ++i) {
    char ch = rep[i];
    if (ch == '&') {
      w.put(group(0));
      continue;
    }
    if (ch != '\\') {
      std::string_view c = character(i);
      w.put(c);
      // The loop adds the last step itself.
      i += c.size() - 1;
      continue;
    }
    if (i + 1 == rep.size()) {
      w.put("\\");
      break;
    }
    char e = rep[++i];
    switch (e) {
      case 'u':
      case 'l':
        w.once = e;
        break;
      case 'U':
      case 'L':
        w.going = e;
        break;
      case 'e':
      case 'E':
        w.going = 0;
        break;
      case 'r':
        w.out += '\n';
        break;
      case 't':
        w.out += '\t';
        break;
      // A digit inserts its group; anything else stands for itself, which is how "\\&", "\\\\" and
      // "\\~" give the plain character.
      default:
        if (e >= '0' && e <= '9') {
          w.put(group(e - '0'));
        } else {
          std::string_view c = character(i);
          w.put(c);
          i += c.size() - 1;
        }
    }
  }
  return w.out;
}

bool hasFlag(const std::string& flags, char f) { return flags.find(f) != std::string::npos; }

std::string plural(int64_t n) { return n == 1 ? "1 substitution" : std::to_string(n) + " substitutions"; }

}  // namespace

// Each "~" not escaped becomes the previous replacement.
std::string replaceTilde(const std::string& rep, const std::string& prev) {
  std::string out;
  for (size_t i = 0; i < rep.size(); ++i) {
    // Pairs are copied whole, so the backslash of "\\~" stays for expand to remove, and in "\\\\~"
    // the tilde is not escaped and is replaced. The inserted text is not scanned again.
    if (rep[i] == '\\' && i + 1 < rep.size()) {
      out += rep[i];
      out += rep[++i];
    } else if (rep[i] == '~') {
      out += prev;
    } else {
      out += rep[i];
    }
  }
  return out;
}

// Finds the edits for the bytes from..to without changing the text; substitute and Preview share
// it. The edits come in text order, with offsets into the whole text.
Result<std::vector<Edit>> Machine::subEdits(int64_t from, int64_t to, const std::string& pat,
                                            const std::string& rep, const std::string& flags) {
  std::string src = hasFlag(flags, 'i') ? "\\c" + pat : hasFlag(flags, 'I') ? "\\C" + pat : pat;
  auto compiled = compile(src);
  if (!compiled) return std::unexpected(compiled.error());
  const pattern& p = **compiled;
  TextPtr t = text();
  from = std::clamp<int64_t>(from, 0, t->Len());
  to = std::clamp<int64_t>(to, from, t->Len());
  std::string copy;
  std::string_view s = bytesOf(*t, from, to, copy);
  // Where the range cuts a line, the matcher takes the cut for an edge of the text, and "^" or "$"
  // could match there. Matches touching such a cut are left out.
  bool from_inside = from > 0 && from > LineStart(*t, from);
  bool to_inside = to < t->Len() && to < LineEnd(*t, to);
  bool global = hasFlag(flags, 'g');
  int64_t line_end = -1;  // end of the line of the last accepted match
  int64_t work = 0;
  std::vector<Edit> out;
  Error stop;
  auto visit = [&](const Submatch& m) {
    if (from_inside && m[0] == 0) return true;
    if (to_inside && from + m[1] == to) return true;
    Range r = p.reported(m);
    int64_t start = from + r.start;
    // Without "g" only the first match of a line counts. In "foo foo" the first sets line_end to
    // 7, and the second, at 4, is not past it. Starting at -1 lets a match at 0 through.
    if (start > line_end) {
      line_end = LineEnd(*t, start);
    } else if (!global) {
      return true;
    }
    std::string text = expand(p, rep, s, m);
    // The extra 1 per edit bounds their number even when each replacement is empty.
    work += static_cast<int64_t>(text.size()) + 1;
    if (work > kMaxTextBytes) {
      stop = ErrTooLarge();
      return false;
    }
    out.push_back(Edit{start, from + r.end, std::move(text)});
    return true;
  };
  // The replacements read the range's bytes anyway: the matcher reads the
  // same bytes, unless it folds, which spells the text out itself.
  if (p.sp) {
    p.each(*t, from, to, p.captures() + 1, visit);
  } else {
    p.eachIn(s, p.captures() + 1, visit);
  }
  if (stop) return std::unexpected(stop);
  if (Error err = charge(static_cast<int64_t>(out.size()))) return std::unexpected(err);
  return out;
}

Error Machine::substitute(int64_t first, int64_t last, const std::string& pat, const std::string& rep_in,
                          const std::string& flags_in) {
  if (pat.empty()) return Error::New("no previous substitute");
  std::string flags = flags_in;
  // A leading "&" takes over the previous flags: after "g", "&i" becomes "gi". This must come
  // before sub_.last is overwritten.
  if (!flags.empty() && flags[0] == '&') flags = sub_.last.flags + flags.substr(1);
  std::string rep = replaceTilde(rep_in, sub_.last_rep);
  sub_.last = lastSubstitute{pat, rep, flags};
  searching_.last.pattern = pat;
  searching_.last.forward = true;
  searching_.hl = true;

  // A "~" in the pattern stands for the replacement before this one.
  TextPtr t = text();
  Result<std::vector<Edit>> found = subEdits(first, LineEnd(*t, last), pat, rep, flags);
  // Set before the error check, so a substitute that fails still provides the next "~".
  sub_.last_rep = rep;
  if (!found) return found.error();
  std::vector<Edit>& edits = *found;
  if (edits.empty()) return Error::New("pattern not found: " + pat);
  if (hasFlag(flags, 'n')) {
    int64_t lines = 0;
    int64_t prev_line = -1;
    for (const Edit& e : edits) {
      int64_t ln = t->LineOf(e.start);
      // Edits are in text order, so comparing with the previous line is enough to count lines.
      if (ln != prev_line) ++lines;
      prev_line = ln;
    }
    loop_.msg = std::to_string(edits.size()) + " matches on " + std::to_string(lines) + " lines";
    return {};
  }
  if (hasFlag(flags, 'c')) {
    // The group stays open across key presses until endConfirm closes it.
    host().BeginGroup();
    sub_.confirm = std::make_shared<confirming>();
    sub_.confirm->edits = std::move(edits);
    sub_.confirm->from = cursor();
    return ask();
  }
  // Edits hold old offsets, so the end of the last replacement needs the growth of those before
  // it. Changing both letters of "a a" to "bbb" gives a shift of 2 and an end of 2 + 3 + 2 = 7.
  int64_t shift = 0;
  for (size_t i = 0; i + 1 < edits.size(); ++i) {
    shift += static_cast<int64_t>(edits[i].text.size()) - (edits[i].end - edits[i].start);
  }
  int64_t end = edits.back().start + static_cast<int64_t>(edits.back().text.size()) + shift;
  if (Error err = apply(edits, ":s")) return err;
  TextPtr now = text();
  int64_t ls = LineStart(*now, std::min(end, now->Len()));
  setCursor(firstNonBlank(*now, ls, LineEnd(*now, ls)));
  return {};
}

Error Machine::ask() {
  const Edit& e = sub_.confirm->edits[sub_.confirm->at];
  setCursor(e.start + sub_.confirm->shift);
  loop_.msg = "replace with " + e.text + "? y yes, n no, a all, l this and stop, q stop";
  return {};
}

Error Machine::endConfirm() {
  // The state is taken out of sub_ before the host is called, so the confirmation is already over
  // by then.
  std::shared_ptr<confirming> c = std::move(sub_.confirm);
  sub_.confirm.reset();
  host().EndGroup();
  setCursor(c->from);
  if (c->replaced > 0) {
    TextPtr t = text();
    int64_t ls = LineStart(*t, std::min(c->last, t->Len()));
    setCursor(firstNonBlank(*t, ls, LineEnd(*t, ls)));
  }
  loop_.msg = plural(c->replaced);
  return {};
}

// Decides the current match by one key, then asks about the next or ends. c must not be used after
// endConfirm, which lets go of the state it refers to.
Error Machine::confirmKey(const Key& key) {
  confirming& c = *sub_.confirm;
  auto applyOne = [&]() -> Error {
    const Edit& e = c.edits[c.at];
    // With "foo foo" becoming "quux quux", the first replacement makes shift 1, so the second,
    // found at 4, is applied at 5.
    int64_t start = e.start + c.shift;
    if (Error err = apply({Edit{start, e.end + c.shift, e.text}}, ":s")) return err;
    c.last = start;
    c.shift += static_cast<int64_t>(e.text.size()) - (e.end - e.start);
    ++c.replaced;
    return {};
  };
  if (key == "y" || key == "l") {
    if (Error err = applyOne()) return err;
    if (key == "l") return endConfirm();
  } else if (key == "a") {
    for (; c.at < c.edits.size(); ++c.at) {
      if (Error err = applyOne()) return err;
    }
    return endConfirm();
  } else if (key == "q" || key == "<Esc>" || key == "<C-c>") {
    return endConfirm();
  } else if (key != "n") {
    // An unknown key decides nothing and asks the same question again.
    return ask();
  }
  if (++c.at >= c.edits.size()) return endConfirm();
  return ask();
}

// The match being asked about, in the current text, or an empty hit once all are decided.
IncrementalHit confirmHit(const confirming& c) {
  if (c.at >= c.edits.size()) return {};
  const Edit& e = c.edits[c.at];
  return {e.start + c.shift, e.end + c.shift, true};
}

// Reads the ":" line being typed as a substitute. It returns true only if the range is valid and
// the pattern is not empty; parts then holds the pattern and, as far as typed, the replacement and
// flags.
bool Machine::subLine(int64_t* first, int64_t* last, std::vector<std::string>* parts) {
  if (loop_.mode != Mode::kCommandLine || cmdline_.prompt != ":") return false;
  TextPtr t = text();
  int64_t c = cursor();
  exRange r = lineRange(*t, c, cmdline_.text);
  // Working out the range can leave the cursor elsewhere, and merely looking at a half-typed line
  // must not move it.
  if (cursor() != c) setCursor(c);
  if (r.err) return false;
  auto [name, arg] = exName(r.rest);
  const exCommand* row = exLookup(name);
  if (!row || row->command.Name != "substitute" || arg.size() < 2) return false;
  *parts = splitDelim(std::string_view(arg).substr(1), arg[0]);
  *first = std::max<int64_t>(startOf(*t, r.first), 0);
  *last = std::max<int64_t>(startOf(*t, r.last), 0);
  return !(*parts)[0].empty();
}

bool Machine::Substituting() {
  int64_t first = 0;
  int64_t last = 0;
  std::vector<std::string> parts;
  return subLine(&first, &last, &parts);
}

SubPreview Machine::Preview(int64_t from, int64_t to) {
  SubPreview out;
  int64_t first = 0;
  int64_t last = 0;
  std::vector<std::string> parts;
  if (!subLine(&first, &last, &parts)) return out;
  // Noted before the resize hides it: with only a pattern typed, the edits mark matches and their
  // empty texts are not deletions to show.
  bool replacing = parts.size() >= 2;
  parts.resize(std::max<size_t>(parts.size(), 3));
  TextPtr t = text();
  from = std::clamp<int64_t>(from, 0, t->Len());
  to = std::clamp<int64_t>(to, 0, t->Len());
  int64_t l0 = std::max(LineStart(*t, from), first);
  int64_t l1 = std::min(LineStart(*t, to), last);
  if (l0 > l1) return out;
  // The window may begin or end inside a line, which subEdits allows for.
  int64_t a = std::max(l0, from - kPreviewWindow);
  int64_t b = std::min(LineEnd(*t, l1), to + kPreviewWindow);
  std::string flags;
  for (char f : parts[2]) {
    // Only flags that affect which matches are found are kept; counting and confirming have no
    // place in a preview.
    if (f == 'g' || f == 'i' || f == 'I') flags += f;
  }
  int64_t saved_work = loop_.work;
  Result<std::vector<Edit>> edits = subEdits(a, b, parts[0], replaceTilde(parts[1], sub_.last_rep), flags);
  // The preview's charge is taken back, so looking at it does not use up the work allowed to
  // commands.
  loop_.work = saved_work;
  // A pattern that does not compile yet gives an empty preview, not an error.
  if (!edits) return out;
  out.edits = std::move(*edits);
  out.replacing = replacing;
  return out;
}

}  // namespace sorn::vim
