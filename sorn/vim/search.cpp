// Search: the compiled-pattern cache, n-fold search with wrap-around, search
// offsets, gn/gN, the host's highlight queries and the search motions.
#include <algorithm>
#include <string>
#include <vector>

#include "sorn/unicode/unicode.hpp"
#include "sorn/vim/columns.hpp"
#include "sorn/vim/exline.hpp"
#include "sorn/vim/machine.hpp"
#include "sorn/vim/pattern.hpp"
#include "sorn/vim/tables.hpp"

namespace sorn::vim {
namespace {

// Finds patterns in the text for the search keys, for selecting a match and for the host's
// highlighting. Each path gets its pattern from Machine::compile, which keeps recent ones in a
// cache, so asking again while the user types or repeats a search is cheap. The motions store the
// pattern, direction and offset in searching_.last, then run seek or seekOffset; "n", "N",
// searchMatch and Matches later read that record. Incremental keeps its own stack of answers for
// the pattern being typed.
constexpr size_t kCacheSize = 16;

// An upper-case letter that is not escaped turns smartcase's ignoring off.
bool hasUpper(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    if (s[i] == '\\') {
      // Skips the backslash and the byte behind it, so "\\S" does not count as upper case.
      i += 2;
      continue;
    }
    unicode::Decoded d = unicode::DecodeRune(std::string_view(s).substr(i));
    if (unicode::ToLower(d.rune) != d.rune) return true;
    // Moves at least one byte, so undecodable input cannot stall the loop.
    i += static_cast<size_t>(std::max(d.size, 1));
  }
  return false;
}

std::string notFound(const std::string& pat, bool forward, bool wrap) {
  if (wrap) return "pattern not found: " + pat;
  return std::string(forward ? "search hit the end without a match for "
                             : "search hit the start without a match for ") +
         pat;
}

// An empty lit is never equal here; patterns without one can only be matched by being the same
// object.
bool sameLiteral(const pattern& a, const pattern& b) {
  return !a.lit.empty() && a.lit == b.lit && a.fold == b.fold && a.words == b.words;
}

// Parses a search offset's amount: empty 0, "+" 1, "-" -1, else a signed
// decimal integer.
bool amount(const std::string& s, int64_t* k) {
  // Splits a sign from the digits and refuses anything else: "-12" gives -12, while "+-3" and "2x"
  // fail and leave k unset.
  if (s.empty()) return *k = 0, true;
  if (s == "+") return *k = 1, true;
  if (s == "-") return *k = -1, true;
  size_t i = (s[0] == '+' || s[0] == '-') ? 1 : 0;
  if (i >= s.size()) return false;
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = addDigit(v, s[i] - '0');
  }
  *k = s[0] == '-' ? -v : v;
  return true;
}

// The last character of [start, end): the character before end, not before
// end's line start and not before start.
int64_t lastOf(const Text& t, int64_t start, int64_t end) {
  int64_t ls = LineStart(t, end);
  return std::max({start, ls, prev(t, ls, end)});
}

}  // namespace

// Tells whether an answer found for this pattern narrows the search for q. It does when q's
// literal extends this one: each "foo" begins at a "fo", so none can come before the first "fo".
// Whole-word patterns are left out, since the word "fo" does not occur in "foo".
bool found::covers(const pattern& q) const {
  if (p.get() == &q || sameLiteral(*p, q)) return true;
  return !p->lit.empty() && !q.lit.empty() && !p->words && !q.words && p->fold == q.fold &&
         q.lit.starts_with(p->lit);
}

// ---- the cache ----

Result<std::shared_ptr<const pattern>> Machine::compile(const std::string& src) {
  // With both options on, "foo" ignores case and "Foo" does not.
  bool ignore = searching_.ignore_case && !(searching_.smart_case && hasUpper(src));
  // The key holds what the result depends on, apart from the folding; Fold empties the cache for
  // that reason.
  patternKey key{src, sub_.last_rep, ignore};
  if (auto it = searching_.cache.find(key); it != searching_.cache.end()) return it->second;
  auto p = vim::compile(src, sub_.last_rep, ignore, searching_.folding);
  if (!p) return p;
  // A full cache is dropped as a whole. Patterns already handed out live on through their shared
  // pointers, and failed compiles are not stored.
  if (searching_.cache.size() >= kCacheSize) searching_.cache.clear();
  searching_.cache.emplace(std::move(key), *p);
  return p;
}

// Cached patterns and typed answers were made with the old folding, so both must go. An empty
// function leaves no folding set.
void Machine::Fold(FoldFunc fold) {
  searching_.folding.reset();
  searching_.cache.clear();
  searching_.typed.clear();
  if (fold) searching_.folding = std::make_shared<speller>(std::move(fold));
}

// ---- n-fold search and offsets ----

motionResult Machine::seek(int64_t start, const std::string& pat, bool forward, int64_t count) {
  if (pat.empty()) {
    loop_.msg = "no previous search";
    return {start, Kind::kFailed};
  }
  auto compiled = compile(pat);
  std::shared_ptr<const pattern> p = compiled ? *compiled : nullptr;
  if (!p) {
    loop_.msg = compiled.error().Text();
    return {start, Kind::kFailed};
  }
  TextPtr t = text();
  int64_t len = std::max<int64_t>(t->Len(), 0);
  bool wrap = !searching_.no_wrap_scan;
  int64_t pos = start;
  for (int64_t k = 0; k < count; ++k) {
    // A search step scans text: it costs as much as many keys, so a huge
    // count ends at the work budget instead of running for seconds.
    if (Error e = charge(64)) {
      loop_.msg = e.Text();
      return {start, Kind::kFailed};
    }
    std::optional<int64_t> hit;
    if (forward) {
      // Begins behind pos, so a match under the cursor is not found at once; len + 1 also admits a
      // match at the very end. The wrapped part covers 0 to pos, which finds a lone match again.
      // With pos 5 and length 20 the two ranges are [6, 21) and [0, 6).
      hit = p->first(*t, pos + 1, len + 1);
      if (!hit && wrap) {
        loop_.msg = "search hit the end, continuing at the start";
        hit = p->first(*t, 0, pos + 1);
      }
    } else {
      // The backward ranges meet at pos instead: the first leaves it out and the wrapped one takes
      // it in.
      hit = p->last(*t, 0, pos);
      if (!hit && wrap) {
        loop_.msg = "search hit the start, continuing at the end";
        hit = p->last(*t, pos, len + 1);
      }
    }
    if (!hit) {
      loop_.msg = notFound(pat, forward, wrap);
      return {start, Kind::kFailed};
    }
    pos = *hit;
  }
  // Only a successful search turns the highlighting on, which Matches reads.
  searching_.hl = true;
  return {pos, Kind::kExclusive};
}

// An offset without a letter counts lines and makes the motion linewise; one with e, s or b counts
// characters from the match. No offset at all is a plain seek.
motionResult Machine::seekOffset(int64_t start, const std::string& pat, const std::string& offset,
                                 bool forward, int64_t count, bool repeat) {
  if (offset.empty()) return seek(start, pat, forward, count);
  if (pat.empty()) {
    loop_.msg = "no previous search";
    return {start, Kind::kFailed};
  }
  char kind = 0;
  std::string rest = offset;
  if (rest[0] == 'e' || rest[0] == 's' || rest[0] == 'b') {
    kind = rest[0];
    rest.erase(0, 1);
  }
  int64_t k = 0;
  if (!amount(rest, &k)) {
    loop_.msg = "bad search offset: " + offset;
    return {start, Kind::kFailed};
  }
  TextPtr t = text();
  if (kind == 0) {
    int64_t from = start;
    if (repeat) {
      from = lineBy(*t, cursor(), -k);
      if (forward) from = LineEnd(*t, from);
    }
    motionResult r = seek(from, pat, forward, count);
    if (r.kind == Kind::kFailed) return {start, Kind::kFailed};
    return {lineBy(*t, r.pos, k), Kind::kLinewise};
  }
  auto compiled = compile(pat);
  std::shared_ptr<const pattern> p = compiled ? *compiled : nullptr;
  if (!p) {
    loop_.msg = compiled.error().Text();
    return {start, Kind::kFailed};
  }
  const Text& text_ref = *t;
  auto place = [&](int64_t m) -> int64_t {
    // Matches are compared by where the cursor would land: the last character for e, the first for
    // s and b.
    if (kind != 'e') return m;
    return lastOf(text_ref, m, p->endAt(text_ref, m));
  };
  // Takes the character offset off the start. With start 1 and k 3 there is no such place, so -1
  // stands in front of the text and a match at 0 still counts as lying ahead.
  int64_t d = (k > 0 && start < k) ? -1 : step(*t, start, -k);
  bool wrap = !searching_.no_wrap_scan;
  for (int64_t n = 0; n < count; ++n) {
    if (Error e = charge(1)) {
      loop_.msg = e.Text();
      return {start, Kind::kFailed};
    }
    std::optional<int64_t> hit = p->after(*t, d, place, forward, wrap);
    if (!hit) {
      loop_.msg = notFound(pat, forward, wrap);
      return {start, Kind::kFailed};
    }
    d = place(*hit);
  }
  searching_.hl = true;
  // The offset is applied once, after the last hit. An e landing is inclusive, so an operator
  // takes the match's last character too.
  return {step(*t, d, k), kind == 'e' ? Kind::kInclusive : Kind::kExclusive};
}

// ---- gn and gN ----

Result<Range> Machine::searchMatch(const Text& t, int64_t pos, bool backward) {
  const std::string& pat = searching_.last.pattern;
  if (pat.empty()) return std::unexpected(Error::New("no previous search"));
  auto compiled = compile(pat);
  if (!compiled) return std::unexpected(compiled.error());
  const pattern& p = **compiled;
  int64_t ls = LineStart(t, pos);
  std::optional<Range> here;
  // Matches are sought in the cursor's line alone and come relative to its start, hence the added
  // ls. The end is exclusive: [4, 7) holds 6 but not 7. Once a match begins after pos, no later
  // one can hold it and the walk ends.
  p.each(t, ls, LineEnd(t, pos), p.reportGroups(), [&](const Submatch& m) {
    Range r = p.reported(m);
    r.start += ls;
    r.end += ls;
    if (r.start < r.end && r.start <= pos && pos < r.end) {
      here = r;
      return false;
    }
    return r.start <= pos;
  });
  if (here) return *here;
  bool wrap = !searching_.no_wrap_scan;
  if (std::optional<int64_t> hit = p.wrapped(t, pos, !backward, wrap)) return Range{*hit, p.endAt(t, *hit)};
  return std::unexpected(Error::New(notFound(pat, !backward, wrap)));
}

Error Machine::selectMatch(bool backward) {
  TextPtr t = text();
  Result<Range> r = searchMatch(*t, cursor(), backward);
  // A failed search only leaves a message; the mode and the selection stay as they were.
  if (!r) {
    loop_.msg = r.error().Text();
    return {};
  }
  selectRange(r->start, r->end);
  return {};
}

void Machine::selectRange(int64_t start, int64_t end) {
  TextPtr t = text();
  loop_.mode = Mode::kVisual;
  vis_.kind = "v";
  vis_.anchor = start;
  // The end is exclusive but the cursor sits on a character: [10, 13) gives anchor 10 and cursor
  // 12.
  setCursor(lastOf(*t, start, end));
}

// ---- host queries ----

std::vector<Range> Machine::Matches(const Text& t, int64_t from, int64_t to) {
  std::string pat;
  if (loop_.mode == Mode::kCommandLine && cmdline_.prompt != ":") {
    pat = cmdline_.text;
  } else if (searching_.hl) {
    pat = searching_.last.pattern;
  }
  if (pat.empty()) return {};
  auto compiled = compile(pat);
  std::shared_ptr<const pattern> p = compiled ? *compiled : nullptr;
  if (!p) return {};
  if (from > to) std::swap(from, to);
  std::vector<Range> out;
  for (const Range& r : p->near(t, from, to)) {
    // Empty matches are dropped, while one that merely touches either bound is kept.
    if (r.start < r.end && r.end >= from && r.start <= to) out.push_back(r);
  }
  return out;
}

IncrementalHit Machine::Incremental() {
  // A substitute waiting for confirmation shows the match it asks about.
  if (sub_.confirm) return confirmHit(*sub_.confirm);
  if (loop_.mode != Mode::kCommandLine || cmdline_.prompt.empty() || cmdline_.prompt == ":" || cmdline_.text.empty()) {
    return {};
  }
  // Text behind the closing delimiter is an offset and takes no part in the preview.
  std::string pat = splitDelim(cmdline_.text, cmdline_.prompt[0])[0];
  if (pat.empty()) return {};
  auto compiled = compile(pat);
  std::shared_ptr<const pattern> p = compiled ? *compiled : nullptr;
  if (!p) return {};
  TextPtr t = text();
  int64_t len = std::max<int64_t>(t->Len(), 0);
  int64_t from = std::clamp<int64_t>(searching_.from, 0, len);
  bool forward = cmdline_.prompt == "/";
  bool wrap = !searching_.no_wrap_scan;
  // Stored answers hold only for the same start, text length, direction and wrapping. Checking the
  // first entry is enough, because the whole stack is cleared on a difference and so shares these
  // values.
  if (!searching_.typed.empty()) {
    const found& f = *searching_.typed.front();
    if (f.from != from || f.size != len || f.forward != forward || f.wrap != wrap) searching_.typed.clear();
  }
  while (!searching_.typed.empty() && !searching_.typed.back()->covers(*p)) searching_.typed.pop_back();
  std::optional<int64_t> hit;
  if (!searching_.typed.empty()) {
    const found& top = *searching_.typed.back();
    // The loop above dropped the entries that do not cover the pattern. After typing "f", "fo",
    // "foo" and deleting the last letter, "foo" is dropped and the entry for "fo" answers without
    // a search.
    if (top.p == p || sameLiteral(*top.p, *p)) return {top.at, top.end, top.ok};
    // A longer literal resumes from the shorter one's hit. If the shorter one had no match, the
    // longer has none either, and hit stays empty.
    if (top.ok) hit = p->on(*t, from, top.at, forward, wrap);
  } else {
    hit = p->wrapped(*t, from, forward, wrap);
  }
  auto f = std::make_shared<found>();
  f->p = p;
  f->from = from;
  f->size = len;
  f->forward = forward;
  f->wrap = wrap;
  f->ok = hit.has_value();
  if (hit) {
    f->at = *hit;
    f->end = p->endAt(*t, *hit);
  }
  // Misses are stored as well, which spares the next typed character a search.
  searching_.typed.push_back(f);
  return {f->at, f->end, f->ok};
}

// ---- the search motions ----

void registerSearchMotions(Tables& tables) {
  auto& rows = tables.motions;
  auto again = [](bool same) {
    return [same](Machine& m, const motionCall& c) -> motionResult {
      // The stored direction is left alone, so repeated "N" keeps going the same way instead of
      // turning round each time.
      bool forward = same ? m.searching_.last.forward : !m.searching_.last.forward;
      return m.seekOffset(c.c, m.searching_.last.pattern, m.searching_.last.offset, forward, c.n, true);
    };
  };
  rows["n"] = {"goes to the next match of the last search", again(true)};
  rows["N"] = {"goes to the previous match of the last search", again(false)};

  // The search starts at the keyword's start, so that the word under the
  // cursor (or right after it) is never the answer unless it is the only one.
  auto word = [](Machine& m, const motionCall& c) -> motionResult {
    int64_t at = c.c;
    std::optional<std::string> w = keywordAt(*c.t, c.c, &at);
    if (!w) {
      m.loop_.msg = "no word under the cursor";
      return {c.c, Kind::kFailed};
    }
    bool forward = c.cmd.ends_with("*");
    std::string pat = c.cmd.starts_with("g") ? *w : wholeWord(*w);
    // Stored before the search, so "n" can repeat it even if this one fails. The empty offset
    // clears any earlier one.
    m.searching_.last = {pat, forward, ""};
    motionResult r = m.seek(at, pat, forward, c.n);
    // The search began at the keyword's start; a failure must report the cursor's own place.
    if (r.kind == Kind::kFailed) r.pos = c.c;
    return r;
  };
  rows["*"] = {"searches forward for the word under the cursor", word};
  rows["#"] = {"searches back for the word under the cursor", word};
  rows["g*"] = {"searches forward for the word under the cursor, also inside other words", word};
  rows["g#"] = {"searches back for the word under the cursor, also inside other words", word};

  auto declaration = [](Machine& m, const motionCall& c) -> motionResult {
    const Text& t = *c.t;
    std::optional<std::string> w = keywordAt(t, c.c);
    if (!w) {
      m.loop_.msg = "no word under the cursor";
      return {c.c, Kind::kFailed};
    }
    m.searching_.last = {wholeWord(*w), true, ""};
    auto compiled = m.compile(m.searching_.last.pattern);
    std::shared_ptr<const pattern> p = compiled ? *compiled : nullptr;
    if (!p) {
      m.loop_.msg = compiled.error().Text();
      return {c.c, Kind::kFailed};
    }
    int64_t line = 0;
    if (c.cmd == "gd") {
      auto first_byte = [&](int64_t l) { return sliceOf(t, t.LineStart(l), t.LineStart(l) + 1); };
      line = t.LineOf(c.c);
      while (line > 0 && first_byte(line) != "{") --line;
      while (line > 0 && LineEnd(t, t.LineStart(line)) != t.LineStart(line)) --line;
    }
    m.searching_.hl = true;
    // One forward search without wrapping; the count plays no part, and the hit may be the word
    // under the cursor.
    std::optional<int64_t> hit = p->first(t, t.LineStart(line), t.Len() + 1);
    if (!hit) {
      m.loop_.msg = notFound(m.searching_.last.pattern, true, !m.searching_.no_wrap_scan);
      return {c.c, Kind::kFailed};
    }
    return {*hit, Kind::kExclusive};
  };
  rows["gd"] = {"goes to the first match of the word under the cursor in the function", declaration};
  rows["gD"] = {"goes to the first match of the word under the cursor in the file", declaration};

  auto typed = [](Machine& m, const motionCall& c) -> motionResult {
    char prompt = c.cmd.empty() ? '/' : c.cmd[0];
    std::vector<std::string> parts =
        splitDelim(std::string_view(c.cmd).substr(c.cmd.empty() ? 0 : 1), prompt);
    // An empty pattern reuses the last one: "//e" searches for it again with the offset e. The
    // offset itself is replaced each time, so leaving it out clears the old one.
    if (!parts[0].empty()) m.searching_.last.pattern = parts[0];
    m.searching_.last.offset = parts.size() > 1 ? parts[1] : "";
    m.searching_.last.forward = prompt != '?';
    // Starts from the saved searching_.from, the same place Incremental previews from, rather than
    // from c.c.
    return m.seekOffset(m.searching_.from, m.searching_.last.pattern, m.searching_.last.offset, m.searching_.last.forward,
                        c.n, false);
  };
  rows["/{pattern}<CR>"] = {"searches forward for pattern", typed};
  rows["?{pattern}<CR>"] = {"searches back for pattern", typed};
}

}  // namespace sorn::vim
