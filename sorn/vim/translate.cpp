// The pattern translator: vim patterns to RE2 syntax, compiled with the
// literal analysis that lets most searches skip the expression engine.
#include <re2/re2.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "sorn/unicode/unicode.hpp"
#include "sorn/vim/machine.hpp"
#include "sorn/vim/pattern.hpp"
#include "sorn/vim/tables.hpp"

namespace sorn::vim {

// A negated class lists the line break among what it excludes, so "\D" cannot run past the end of
// a line. newlineClass edits these strings by position: a negated one must begin with "[^" and end
// with "\n]", a positive one must end with "]".
void registerPatternClasses(Tables& t) {
  t.pattern_classes = {
      {'s', "[ \\t]"},        {'S', "[^ \\t\\n]"},
      {'d', "[0-9]"},         {'D', "[^0-9\\n]"},
      {'w', "[0-9A-Za-z_]"},  {'W', "[^0-9A-Za-z_\\n]"},
      {'a', "[A-Za-z]"},      {'A', "[^A-Za-z\\n]"},
      {'l', "[a-z]"},         {'L', "[^a-z\\n]"},
      {'u', "[A-Z]"},         {'U', "[^A-Z\\n]"},
      {'x', "[0-9A-Fa-f]"},   {'X', "[^0-9A-Fa-f\\n]"},
      {'h', "[A-Za-z_]"},     {'H', "[^A-Za-z_\\n]"},
  };
}

// The values are RE2 escapes and go unchanged into expressions and into collections. literalChar
// knows each of them; one added here but not there would send patterns that use it to RE2 instead
// of the literal path.
void registerPatternEscapes(Tables& t) {
  t.pattern_escapes = {{'n', "\\n"}, {'t', "\\t"}, {'e', "\\x1b"}, {'r', "\\r"}};
}

namespace {

// Groups nested deeper than this are refused before translation recurses
// into them (RE2 refuses such depths too).
constexpr int kMaxNesting = 1000;

// Longer patterns are refused before translation: RE2 would spend seconds
// compiling one of a megabyte only to refuse it (visual "*" over a large
// selection makes them).
constexpr std::size_t kMaxPatternBytes = 64 << 10;
// A pattern that is not a plain literal is matched by RE2, whose automaton
// for a long periodic pattern (a run of one character) outgrows its memory
// and falls back to a scan costing the text's length times the pattern's.
// Such patterns stop at this length; literals are scanned in linear time.
constexpr std::size_t kMaxExpressionBytes = 1 << 10;

const Error& ErrPatternTooLong() {
  static const Error e = Error::New("pattern too long");
  return e;
}

// Memory RE2 may use for one pattern (compiling and its matching caches); a
// hostile pattern fails to compile instead of exhausting memory.
constexpr int64_t kPatternMemory = int64_t{32} << 20;

// One code point of the pattern. A backslash before it is dropped from s and remembered in
// escaped, because whether the character is an operator depends on the magic mode in force when it
// is read.
struct token {
  std::string s;
  bool escaped = false;
};

// Cuts the pattern into code points, merging a backslash with the character after it: "a\+b" gives
// "a", an escaped "+" and "b". A backslash that ends the pattern has nothing to escape and becomes
// an ordinary unescaped token.
std::vector<token> tokenize(std::string_view src) {
  std::vector<token> out;
  size_t i = 0;
  while (i < src.size()) {
    bool escaped = false;
    if (src[i] == '\\' && i + 1 < src.size()) {
      escaped = true;
      ++i;
    }
    size_t n = unicode::DecodeRune(src.substr(i)).size;
    // A size of zero would leave i where it is and the loop would not end.
    if (n == 0) n = 1;
    out.push_back({std::string(src.substr(i, n)), escaped});
    i += n;
  }
  return out;
}

Error backtracking(std::string_view what) {
  return Error::New("\\" + std::string(what) +
                    " needs backtracking, which the pattern engine cannot do");
}

// Escaped letters with no meaning in this engine. Vim gives them meanings
// (keyword, identifier, file-name and printable classes, ...) that RE2 cannot
// express, so they are refused instead of silently matching the letter.
bool unknownLetter(const std::string& s) {
  return s.size() == 1 && std::isalpha(static_cast<unsigned char>(s[0]));
}

// A recursive descent over the tokens: branches splits at "|", sequence reads one alternative, and
// atom and op translate one token, going back into sequence through group. They share the position
// i_, and literal characters collect in pending_ until an operator forces them out. The mode, case
// mark and counters are never reset, so an instance serves one pattern.
class compiler {
 public:
  // The fold function is kept by pointer, so it must outlive the compiler.
  compiler(std::vector<token> toks, std::string rep, const FoldFunc* fold)
      : toks_(std::move(toks)), rep_(std::move(rep)), fold_(fold) {}

  Error branches(std::string* out) {
    std::vector<std::string> parts;
    while (true) {
      std::string seq;
      if (Error err = sequence(true, &seq)) return err;
      parts.push_back(std::move(seq));
      if (i_ >= toks_.size()) break;
      // sequence stops at the end, at "|" or at ")". Here no group is open, so a ")" has no
      // partner.
      if (toks_[i_].s == ")") return Error::New("unmatched \\)");
      ++i_;  // the "|"
    }
    *out = join(parts);
    return {};
  }

  // Meaningful after branches has run, since the mark may stand anywhere in the pattern.
  char caseMark() const { return case_mark_; }

 private:
  static std::string join(const std::vector<std::string>& parts) {
    std::string out;
    for (size_t k = 0; k < parts.size(); ++k) {
      if (k > 0) out += '|';
      out += parts[k];
    }
    return out;
  }

  // Decides from the current mode whether a token is an operator. In mode 'm' a bare "." is one
  // and "+" needs a backslash; in 'v' both work bare; in 'M' and 'V' both need the backslash. "^"
  // and "$" are absent because their meaning depends on position, which op checks.
  bool special(const token& t) const {
    if (t.s.size() != 1) return false;
    char c = t.s[0];
    if (std::string_view(".*[~").find(c) != std::string_view::npos) {
      return (magic_ == 'v' || magic_ == 'm') ? !t.escaped : t.escaped;
    }
    if (std::string_view("+?={()<>@%|").find(c) != std::string_view::npos) {
      return magic_ == 'v' ? !t.escaped : t.escaped;
    }
    return false;
  }

  bool specialAt(size_t k, std::string_view s) const {
    return k < toks_.size() && toks_[k].s == s && special(toks_[k]);
  }

  // Folding works on a whole run of literal text. The group around the result keeps it one unit,
  // so a multi after it applies to the entire folded form even if that is longer than the
  // character it came from.
  std::string quote(const std::string& text) const {
    if (text.empty()) return "";
    if (fold_ != nullptr && *fold_) {
      Folding f = (*fold_)(text);
      return "(?:" + RE2::QuoteMeta(f.text) + ")";
    }
    return RE2::QuoteMeta(text);
  }

  // Writes the pending literal; when a multi follows, its last character is
  // written apart so that the multi applies to it alone.
  void flush(std::string* out, bool multi) {
    // For "abc" followed by "*" this writes "ab" and "c" as separate quotes, and the caller then
    // adds the "*". With folding the result is "(?:ab)(?:c)*", where a single quote would have
    // repeated the whole run.
    if (pending_.empty()) return;
    if (multi) {
      // One code point, not one grapheme: the multi binds to what RE2 sees.
      size_t cut = pending_.size();
      do {
        --cut;
      } while (cut > 0 && unicode::IsContinuationByte(static_cast<unsigned char>(pending_[cut])));
      *out += quote(pending_.substr(0, cut));
      *out += quote(pending_.substr(cut));
    } else {
      *out += quote(pending_);
    }
    pending_.clear();
  }

  // Sets the outer literal aside while a nested sequence is read. In "ab\(c\)" the "ab" is still
  // pending when the group is translated, as sequenceBody flushes after atom returns; without the
  // swap it would be written inside the group.
  Error sequence(bool top, std::string* result) {
    std::string saved = std::move(pending_);
    pending_.clear();
    Error err = sequenceBody(top, result);
    pending_ = std::move(saved);
    return err;
  }

  // Translates up to the next "|" or ")", which is left for the caller. zs and ze are offsets into
  // the output: "foo\zsbar" records 3, and the finished "foobar" becomes "foo(?P<zs1>bar)".
  Error sequenceBody(bool top, std::string* result) {
    std::string out;
    size_t first = i_;
    int64_t zs = -1;
    int64_t ze = -1;
    while (i_ < toks_.size()) {
      const token& t = toks_[i_];
      if (special(t) && (t.s == "|" || t.s == ")")) break;
      // Accepted at the top level alone, where an offset cannot fall inside a group. Deeper down,
      // "\z" reaches atom and is refused.
      if (top && t.escaped && t.s == "z" && i_ + 1 < toks_.size() &&
          (toks_[i_ + 1].s == "s" || toks_[i_ + 1].s == "e")) {
        bool start = toks_[i_ + 1].s == "s";
        i_ += 2;
        // The pending text must be written first, or the offset would miss the literal characters
        // before the mark. A repeated mark overwrites the earlier one.
        flush(&out, false);
        (start ? zs : ze) = static_cast<int64_t>(out.size());
        continue;
      }
      std::string piece;
      // Advanced before atom is called, because op, brace and bracket expect i_ at the token after
      // the one they handle.
      ++i_;
      if (Error err = atom(t, i_ - 1 == first, &piece)) return err;
      // Literal characters went to pending_, and mode or case switches write nothing, so the
      // literal run continues unbroken.
      if (piece.empty()) continue;
      // The first byte is enough to tell: a literal "*" or "{" goes to pending_ and never arrives
      // here as a piece.
      bool multi = piece[0] == '*' || piece[0] == '+' || piece[0] == '?' || piece[0] == '{';
      flush(&out, multi);
      out += piece;
    }
    flush(&out, false);
    if (zs < 0 && ze < 0) {
      *result = std::move(out);
      return {};
    }
    // A missing mark defaults to the start or the end of this alternative.
    int64_t start = zs < 0 ? 0 : zs;
    int64_t end = ze < 0 ? static_cast<int64_t>(out.size()) : ze;
    if (end < start) return Error::New("\\ze before \\zs is not supported");
    // RE2 refuses two groups of the same name, and each alternative may have its own marks, so the
    // names are numbered across the pattern.
    ++zs_count_;
    *result = out.substr(0, start) + "(?P<zs" + std::to_string(zs_count_) + ">" +
              out.substr(start, end - start) + ")" + out.substr(end);
    return {};
  }

  // Handles escaped characters that are not operators in the current mode and passes the rest to
  // op. An empty result with no error means the token was a switch or has joined pending_.
  Error atom(const token& t, bool first, std::string* out) {
    if (!t.escaped || special(t)) return op(t, first, out);
    const Tables& tab = PackageTables();
    char c = t.s.size() == 1 ? t.s[0] : 0;
    switch (c) {
      case 'v':
      case 'm':
      case 'M':
      case 'V':
        // Takes effect from the next token and lasts past the end of a group or alternative, since
        // the mode belongs to the compiler.
        magic_ = c;
        return {};
      case 'c':
        case_mark_ = 'c';
        return {};
      case 'C':
        // "\c" wins over "\C" whichever comes first.
        if (case_mark_ != 'c') case_mark_ = 'C';
        return {};
      case '&':
      case 'z':
      case '1': case '2': case '3': case '4': case '5':
      case '6': case '7': case '8': case '9':
        return backtracking(t.s);
      case '_':
        return newlineClass(out);
      default:
        break;
    }
    if (c != 0) {
      if (auto it = tab.pattern_classes.find(c); it != tab.pattern_classes.end()) {
        *out = it->second;
        return {};
      }
      if (auto it = tab.pattern_escapes.find(c); it != tab.pattern_escapes.end()) {
        *out = it->second;
        return {};
      }
    }
    if (unknownLetter(t.s)) return Error::New("\\" + t.s + " is not supported");
    pending_ += t.s;
    return {};
  }

  Error op(const token& t, bool first, std::string* out) {
    // An anchor only at the end of an alternative; in "a$b" it is an ordinary character.
    if (!t.escaped && t.s == "$") {
      if (i_ >= toks_.size() || specialAt(i_, "|") || specialAt(i_, ")")) {
        *out = "$";
        return {};
      }
    }
    // Likewise "^" anchors only as the first token of its sequence, and in "a^b" it is literal.
    if (!t.escaped && t.s == "^" && first) {
      *out = "^";
      return {};
    }
    if (!special(t)) {
      pending_ += t.s;
      return {};
    }
    switch (t.s[0]) {
      case '.':
        *out = ".";
        return {};
      case '*':
      case '+':
        *out = t.s;
        return {};
      case '?':
      case '=':
        *out = "?";
        return {};
      case '{':
        return brace(out);
      case '[':
        return bracket(false, out);
      case '~':
        // Added as literal text, so operators inside it are quoted and a multi after "~" applies
        // to its last character.
        pending_ += rep_;
        return {};
      case '<':
      case '>':
        *out = "\\b";
        return {};
      case '(':
        // Counted at the opening parenthesis, so an outer group gets a lower number than those
        // inside it. The name carries the number because "zs" groups also take RE2 indexes: in
        // "\zs\(a\)" g1 is RE2's group 2.
        ++captures_;
        return group("(?P<g" + std::to_string(captures_) + ">", out);
      case '%':
        if (i_ < toks_.size() && toks_[i_].s == "(") {
          ++i_;
          return group("(?:", out);
        }
        return backtracking(t.s);
      default:  // "@"
        return backtracking(t.s);
    }
  }

  // Called with i_ just past the opening token and returns with it just past the closing one.
  // depth_ is not restored on an error, which ends the whole translation.
  Error group(const std::string& open, std::string* out) {
    if (++depth_ > kMaxNesting) return Error::New("pattern nested too deeply");
    std::vector<std::string> parts;
    while (true) {
      std::string seq;
      if (Error err = sequence(false, &seq)) return err;
      parts.push_back(std::move(seq));
      if (i_ >= toks_.size()) return Error::New("unmatched \\(");
      bool close = toks_[i_].s == ")";
      ++i_;
      if (close) break;
    }
    --depth_;
    *out = open + join(parts) + ")";
    return {};
  }

  // Reads up to the first "}", escaped or not. "\{}" becomes "*", "\{,3}" becomes "{0,3}", and a
  // leading "-" asks for the fewest repeats, so "\{-1,3}" becomes "{1,3}?".
  Error brace(std::string* out) {
    std::string text;
    size_t k = i_;
    while (k < toks_.size() && toks_[k].s != "}") text += toks_[k++].s;
    if (k >= toks_.size()) return Error::New("unclosed \\{");
    i_ = k + 1;
    bool lazy = !text.empty() && text[0] == '-';
    if (lazy) text.erase(0, 1);
    if (text.empty() || text == ",") {
      *out = "*";
    } else if (text[0] == ',') {
      *out = "{0" + text + "}";
    } else {
      *out = "{" + text + "}";
    }
    if (lazy) *out += "?";
    return {};
  }

  // A collection after its "[". A negated collection never matches a line
  // break unless written "\_[^...]"; a positive one written "\_[...]" also
  // matches it.
  Error bracket(bool newline, std::string* out) {
    const Tables& tab = PackageTables();
    // Remembered so that an unclosed collection can be read again as plain text.
    size_t open = i_;
    std::string s = "[";
    bool negated = false;
    if (i_ < toks_.size() && !toks_[i_].escaped && toks_[i_].s == "^") {
      s += "^";
      negated = true;
      ++i_;
    }
    // A "]" in first place is a member, not the end: "[]x]" matches "]" or "x".
    if (i_ < toks_.size() && !toks_[i_].escaped && toks_[i_].s == "]") {
      s += "\\]";
      ++i_;
    }
    while (i_ < toks_.size()) {
      const token& t = toks_[i_];
      if (!t.escaped && t.s == "]") {
        ++i_;
        if (negated && !newline) s += "\\n";
        if (!negated && newline) s += "\\n";
        *out = s + "]";
        return {};
      }
      // An escaped "]" lands here and so does not close the collection. Characters outside the
      // escape table keep their backslash and are left to RE2.
      if (t.escaped) {
        char c = t.s.size() == 1 ? t.s[0] : 0;
        auto it = tab.pattern_escapes.find(c);
        if (c != 0 && it != tab.pattern_escapes.end()) {
          s += it->second;
        } else {
          s += "\\" + t.s;
        }
        ++i_;
        continue;
      }
      if (t.s == "[" && i_ + 1 < toks_.size() && !toks_[i_ + 1].escaped && toks_[i_ + 1].s == ":") {
        // A named class: copied up to the "]" after a ":".
        size_t k = i_;
        bool closed = false;
        while (k < toks_.size()) {
          if (k > i_ + 1 && toks_[k].s == "]" && toks_[k - 1].s == ":") {
            closed = true;
            break;
          }
          s += toks_[k].s;
          ++k;
        }
        // Leaves the outer loop, so the whole collection is given up and its "[" becomes literal.
        if (!closed) break;
        s += "]";
        i_ = k + 1;
        continue;
      }
      // Quoted so that RE2 does not take a bare "[" as the start of a named class or a lone
      // backslash as an escape.
      if (t.s == "[" || t.s == "\\") {
        s += "\\" + t.s;
      } else {
        s += t.s;
      }
      ++i_;
    }
    // No closing bracket: the "[" is literal and translation goes on after it.
    i_ = open;
    // With i_ back at the first member, "a[b" ends up matching the text "a[b".
    pending_ += "[";
    out->clear();
    return {};
  }

  // Translates the token after "\_" so that it can also match a line break. "\_s" turns "[ \t]"
  // into "[ \t\n]", while "\_D" removes the exclusion, turning "[^0-9\n]" into "[^0-9]".
  Error newlineClass(std::string* out) {
    if (i_ >= toks_.size()) return Error::New("\\_ needs a class after it");
    const token& t = toks_[i_++];
    if (t.s == ".") {
      *out = "(?s:.)";
      return {};
    }
    if (t.s == "^" || t.s == "$") {
      *out = t.s;
      return {};
    }
    if (t.s == "[") return bracket(true, out);
    const Tables& tab = PackageTables();
    if (t.s.size() == 1) {
      if (auto it = tab.pattern_classes.find(t.s[0]); it != tab.pattern_classes.end()) {
        std::string cls = it->second;
        if (cls.size() > 1 && cls[1] == '^') {
          if (cls.ends_with("\\n]")) cls.erase(cls.size() - 3, 2);
        } else {
          cls.insert(cls.size() - 1, "\\n");
        }
        *out = cls;
        return {};
      }
    }
    return Error::New("unknown class \\_" + t.s);
  }

  std::vector<token> toks_;
  size_t i_ = 0;
  char magic_ = 'm';
  std::string rep_;
  char case_mark_ = 0;
  int captures_ = 0;
  int zs_count_ = 0;
  int depth_ = 0;
  const FoldFunc* fold_;
  // Raw literal text, not yet folded or quoted; flush does both.
  std::string pending_;
};

// One literal character of a translated expression at s[i]: its byte(s) and
// length in the expression; false when s[i] starts anything but a literal.
bool literalChar(std::string_view s, size_t i, std::string* out, size_t* len) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c == '\\') {
    if (i + 1 >= s.size()) return false;
    char e = s[i + 1];
    switch (e) {
      case 'n': *out += '\n'; *len = 2; return true;
      case 't': *out += '\t'; *len = 2; return true;
      case 'r': *out += '\r'; *len = 2; return true;
      // The two hexadecimal forms the translator produces: "\x1b" from the escape table and
      // "\x00", which QuoteMeta writes for a zero byte.
      case 'x':
        if (s.substr(i, 4) == "\\x1b") { *out += '\x1b'; *len = 4; return true; }
        if (s.substr(i, 4) == "\\x00") { *out += '\0'; *len = 4; return true; }
        return false;
      default:
        break;
    }
    // A backslash before a letter or digit is a class or an assertion such as "\b"; before
    // punctuation it is just quoting.
    if (std::isalnum(static_cast<unsigned char>(e))) return false;
    *out += e;
    *len = 2;
    return true;
  }
  if (std::string_view("^$.|?*+()[]{}").find(static_cast<char>(c)) != std::string_view::npos) {
    return false;
  }
  *out += static_cast<char>(c);
  *len = 1;
  return true;
}

}  // namespace

// A case mark in the pattern overrides ignore: "\Cfoo" gives "(?m)foo" even when ignore is set.
// literal matches these two prefixes exactly, so they must change together. The "m" flag lets "^"
// and "$" match at each line.
Result<std::string> translate(const std::string& src, const std::string& rep, bool ignore,
                              const FoldFunc& fold) {
  compiler c(tokenize(src), rep, fold ? &fold : nullptr);
  std::string body;
  if (Error e = c.branches(&body)) return std::unexpected(e);
  bool fold_case = c.caseMark() == 'c' || (ignore && c.caseMark() != 'C');
  return (fold_case ? "(?mi)" : "(?m)") + body;
}

// Undoes the quoting to recover the plain text an expression stands for: "(?m)a\.b" gives "a.b".
// One operator is enough to return an empty lit, which tells compile that RE2 has to do the
// matching.
literalInfo literal(const std::string& expr) {
  literalInfo info;
  std::string_view s = expr;
  bool fold = false;
  if (s.starts_with("(?mi)")) {
    fold = true;
    s.remove_prefix(5);
  } else if (s.starts_with("(?m)")) {
    s.remove_prefix(4);
  } else {
    return info;
  }
  bool words = false;
  // The last test rejects an escaped backslash followed by the letter b, which ends in the same
  // two bytes as a word boundary. The size test ensures there is text between the two boundaries.
  if (s.size() > 4 && s.starts_with("\\b") && s.ends_with("\\b") && !s.ends_with("\\\\b")) {
    words = true;
    s = s.substr(2, s.size() - 4);
  }
  std::string lit;
  for (size_t i = 0; i < s.size();) {
    size_t len = 0;
    if (!literalChar(s, i, &lit, &len)) return info;
    i += len;
  }
  if (lit.empty()) return info;
  if (fold) {
    // Lowering byte by byte is right for ASCII alone, so a case-blind literal with other
    // characters is left to RE2.
    for (unsigned char c : lit) {
      if (c >= 0x80) return info;
    }
    std::transform(lit.begin(), lit.end(), lit.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  }
  info.lit = std::move(lit);
  info.fold = fold;
  info.words = words;
  return info;
}

// Returns the index of the byte that stands latest in kOrder; bytes not listed there, such as
// capitals, rank last of all. In "next" the "x" wins, giving 2. Ties keep the first position and
// an empty literal gives 0.
int rarest(std::string_view lit) {
  static constexpr std::string_view kOrder =
      " e\tt\nainorslcdu.mpf(h)g,_=\"b;y/:{}w*v-x0k1>[]&<2!jq+z";
  int best = 0;
  size_t best_rank = 0;
  for (size_t i = 0; i < lit.size(); ++i) {
    size_t rank = kOrder.find(lit[i]);
    if (rank == std::string_view::npos) rank = kOrder.size();
    if (i == 0 || rank > best_rank) {
      best = static_cast<int>(i);
      best_rank = rank;
    }
  }
  return best;
}

pattern::pattern() = default;
pattern::~pattern() = default;

// Includes the "zs" groups as well as those written in the pattern.
int pattern::captures() const { return re->NumberOfCapturingGroups(); }

Result<std::shared_ptr<const pattern>> compile(const std::string& src, const std::string& rep,
                                               bool ignore, std::shared_ptr<speller> sp) {
  if (src.size() > kMaxPatternBytes) return std::unexpected(ErrPatternTooLong());
  FoldFunc fold = sp ? sp->fold : FoldFunc();
  Result<std::string> translated = translate(src, rep, ignore, fold);
  if (!translated) return std::unexpected(translated.error());
  std::string expr = std::move(*translated);
  literalInfo info;
  // With a speller the expression holds folded text, so the literal fields stay empty and the
  // shorter length limit below applies.
  if (!sp) info = literal(expr);
  if (info.lit.empty() && src.size() > kMaxExpressionBytes) {
    return std::unexpected(ErrPatternTooLong());
  }
  RE2::Options opts;
  opts.set_encoding(RE2::Options::EncodingUTF8);
  // The first alternative that matches wins, not the longest: "a\|ab" on "ab" matches "a".
  opts.set_longest_match(false);
  opts.set_log_errors(false);
  opts.set_max_mem(kPatternMemory);
  auto p = std::make_shared<pattern>();
  p->re = std::make_unique<RE2>(expr, opts);
  if (!p->re->ok()) return std::unexpected(Error::New("bad pattern " + src + ": " + p->re->error()));
  p->expr = expr;
  p->sp = std::move(sp);
  if (!p->sp) {
    p->lit = std::move(info.lit);
    p->fold = info.fold;
    p->words = info.words;
    // Reads p->lit, because info.lit has been moved from by now.
    p->rare = rarest(p->lit);
    if (p->lit.size() > kLongLiteral) {
      p->border = borders(p->lit);
      p->border_back = borders(std::string(p->lit.rbegin(), p->lit.rend()));
    }
  }
  // Names lead back from RE2's indexes to the pattern's own numbers. Groups from the tenth on have
  // longer names and are not recorded.
  for (const auto& [name, index] : p->re->NamedCapturingGroups()) {
    if (name.starts_with("zs")) {
      p->spans.push_back(index);
    } else if (name.size() == 2 && name[0] == 'g' && name[1] >= '0' && name[1] <= '9') {
      p->groups[name[1] - '0'] = index;
    }
  }
  // NamedCapturingGroups is ordered by name; spans go in group order.
  std::sort(p->spans.begin(), p->spans.end());
  // RE2 numbers the whole match 0.
  p->groups[0] = 0;
  return std::shared_ptr<const pattern>(std::move(p));
}

}  // namespace sorn::vim
