// Compiled search patterns: the translation of vim patterns into RE2 syntax,
// the literal fast path, window searches over a host's Text and matching on a
// folded form of the text. Engine-internal; RE2 stays behind this header.
#ifndef SORN_VIM_PATTERN_HPP_
#define SORN_VIM_PATTERN_HPP_

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sorn/vim/errors.hpp"
#include "sorn/vim/host.hpp"
#include "sorn/vim/machine.hpp"

namespace re2 {
class RE2;
}

namespace sorn::vim {

// ---- folded matching ----

// One folded line: the folded text and, per folded byte, the source range in
// the line (empty when the folded text equals the line).
struct spelt {
  std::string s;
  std::vector<Range> src;
};

// One line of a prepared range.
struct part {
  int64_t at = 0;    // offset of the line's folded text in spelling::s
  int64_t from = 0;  // offset of the line in the real range
  int64_t n = 0;     // the line's real length
  std::shared_ptr<const spelt> x;
};

// A real range prepared for matching: its folded lines joined by "\n".
struct spelling {
  std::string s;
  std::vector<part> parts;
  int64_t size = 0;  // length of the real range

  // The part holding folded byte i, and i's offset in that line's folded text.
  std::pair<const part*, int64_t> at(int64_t i) const;
  // Folded byte i begins a real character.
  bool starts(int64_t i) const;
  // The first character start after i.
  int64_t nextStart(int64_t i) const;
  // The real range of folded byte i.
  Range charOf(int64_t i) const;  // "char"
  // The real range of the folded range [a, b).
  Range out(int64_t a, int64_t b) const;
};

// The folding function of a machine and its cache of folded lines, bounded by
// an accounted budget instead of a count of lines.
struct speller {
  static constexpr int64_t kBudget = int64_t{16} << 20;

  FoldFunc fold;
  std::unordered_map<std::string, std::shared_ptr<const spelt>> lines;
  int64_t held = 0;

  explicit speller(FoldFunc f) : fold(std::move(f)) {}
  std::shared_ptr<const spelt> line(std::string_view text);
  spelling spell(const Text& t, int64_t from, int64_t to);
};

// ---- patterns ----

// Submatch offsets of one match: start and end of the whole match, then of
// each group asked for; -1 for a group that took no part.
using Submatch = std::vector<int64_t>;

// One compiled search pattern, shared read-only once built.
struct pattern {
  std::unique_ptr<re2::RE2> re;
  std::string expr;  // flags + translation, as handed to RE2
  std::string lit;   // the pattern when it is a plain literal, else empty
  bool fold = false;
  bool words = false;
  int rare = 0;
  // Border tables of a long literal, forwards and backwards (empty for a
  // short one): its scans then take time linear in the text, where looking
  // for the rarest byte and comparing could take the text's length times
  // the literal's.
  std::vector<int32_t> border;
  std::vector<int32_t> border_back;
  std::vector<int> spans;      // group indexes of \zs groups, in order
  std::array<int, 10> groups{};  // group index of \0..\9 (0 when absent)
  std::shared_ptr<speller> sp;   // "speller"

  pattern();
  ~pattern();
  pattern(const pattern&) = delete;
  pattern& operator=(const pattern&) = delete;

  // Number of capturing groups of the expression.
  int captures() const;
  // Every match in [from, to), as submatch lists of all groups relative to
  // from. Empty matches right after a match are skipped.
  std::vector<Submatch> all(const Text& t, int64_t from, int64_t to) const;
  // Visits the matches of [from, to) in order with the first nsub groups,
  // offsets relative to from; fn returns false to stop.
  void each(const Text& t, int64_t from, int64_t to, int nsub,
            const std::function<bool(const Submatch&)>& fn) const;
  // each over the bytes of buf, without folding.
  void eachIn(std::string_view buf, int nsub,
              const std::function<bool(const Submatch&)>& fn) const;
  // Calls fn with the offset (relative to from, a line start) of the first
  // match that starts on each line of [from, to) where one starts. Every line
  // is tried: a match that runs over line breaks does not hide the matches
  // starting on the lines it covers.
  void eachLine(const Text& t, int64_t from, int64_t to, const std::function<void(int64_t)>& fn) const;
  // The reported range of a match: the first \zs group that took part, else
  // the whole match.
  Range reported(const Submatch& m) const;
  // Groups needed to tell the reported range.
  int reportGroups() const;

  // Start of the first match reported at or after from and before to.
  std::optional<int64_t> first(const Text& t, int64_t from, int64_t to) const;
  // Start of the last match reported before to, when it is at or after from.
  std::optional<int64_t> last(const Text& t, int64_t from, int64_t to) const;
  // Reported ranges of the matches around [from, to].
  std::vector<Range> near(const Text& t, int64_t from, int64_t to) const;
  // End of the match reported at pos, or one character after pos.
  int64_t endAt(const Text& t, int64_t pos) const;
  // The first match whose place lies beyond a (before a when backward).
  std::optional<int64_t> after(const Text& t, int64_t a,
                               const std::function<int64_t(int64_t)>& place,
                               bool forward, bool wrap) const;
  // Searches from an earlier hit at `at` of a search that started at from.
  std::optional<int64_t> on(const Text& t, int64_t from, int64_t at, bool forward,
                            bool wrap) const;
  // One search step from `from`, wrapping around the text when allowed.
  std::optional<int64_t> wrapped(const Text& t, int64_t from, bool forward,
                                 bool wrap) const;

  // Literal scans.
  std::optional<int64_t> firstLit(const Text& t, int64_t from, int64_t limit) const;
  std::optional<int64_t> lastLit(const Text& t, int64_t from, int64_t limit) const;
  // Visits the literal's occurrences from q on, left to right and without
  // overlap, until visit returns false.
  void walkLit(const Text& t, int64_t q, const std::function<bool(int64_t)>& visit) const;
  // eachIn for a plain literal.
  void eachLit(std::string_view buf, int nsub, const std::function<bool(const Submatch&)>& fn) const;
  // Finds the literal in buf again and again: it keeps where each form of
  // its rarest byte next occurs, so that a walk over many occurrences reads
  // the bytes once. The offsets asked for must not decrease.
  class litScan {
   public:
    litScan(const pattern& p, std::string_view buf);
    // Offset of the literal at or after i, or -1.
    int64_t next(int64_t i);

   private:
    const pattern& p_;
    std::string_view buf_;
    char lower_;
    char upper_;
    int64_t next_lower_ = -2;
    int64_t next_upper_ = -2;
  };
  // Offset of the literal in buf at or after i, or -1.
  int64_t index(std::string_view buf, int64_t i) const;
  // Offset of the last occurrence of the literal in buf, or -1.
  int64_t lastIndex(std::string_view buf) const;
  // The same over the border tables: calls found with the offset of every
  // occurrence in buf, left to right (right to left with back), overlapping
  // ones included, until found answers -1. A found that answers an offset
  // past the occurrence's start resumes the scan there.
  void scanLong(std::string_view buf, bool back, const std::function<int64_t(int64_t)>& found) const;
  bool edges(const Text& t, int64_t p) const;

  // Folded matching: every match in the folded text (folded offsets), and the
  // leftmost match at or after folded offset a.
  std::vector<Submatch> spelled(const spelling& s, int nsub) const;
  bool leftmost(std::string_view s, int64_t a, int nsub, Submatch* m) const;
};

// One incremental-search result, kept on the machine's stack while the user
// types a search.
struct found {
  std::shared_ptr<const pattern> p;
  int64_t from = 0;  // search start
  int64_t size = 0;  // text length
  bool forward = true;
  bool wrap = true;
  bool ok = false;
  int64_t at = 0;
  int64_t end = 0;

  // The entry answers for q too: the same pattern, an equal literal, or a
  // literal q extends (the user typed more).
  bool covers(const pattern& q) const;
};

// Translates and compiles a vim pattern: rep is the last substitute
// replacement (for "~"), ignore the ignore-case request, sp the speller (null
// without folded matching).
Result<std::shared_ptr<const pattern>> compile(const std::string& src, const std::string& rep,
                                               bool ignore, std::shared_ptr<speller> sp);

// The translation alone (flags included), for diagnostics and tests.
Result<std::string> translate(const std::string& src, const std::string& rep, bool ignore,
                              const FoldFunc& fold);

struct literalInfo {
  std::string lit;
  bool fold = false;
  bool words = false;
};
// The literal analysis of a translated expression with its flags.
literalInfo literal(const std::string& expr);

// Index in lit of the byte the literal scan looks for first.
int rarest(std::string_view lit);
// Literals longer than this get border tables.
inline constexpr std::size_t kLongLiteral = 64;
// The border table of s: entry k is the length of the longest proper prefix
// of s[0..k] that is also its suffix.
std::vector<int32_t> borders(std::string_view s);
// Index of byte b at or after i in buf, or buf's length.
int64_t nextByte(std::string_view buf, int64_t i, char b);
// Appends the bytes [from, to) of t (clamped) to buf.
void appendSlice(std::string& buf, const Text& t, int64_t from, int64_t to);
// The bytes [from, to) of t: the text's own when it is Contiguous, else a
// copy made in buf. Valid while t is held and unchanged (and buf untouched).
std::string_view bytesOf(const Text& t, int64_t from, int64_t to, std::string& buf);
// The byte at pos is one of 0-9, A-Z, a-z, "_"; false outside the text.
bool wordByte(const Text& t, int64_t pos);
// k characters forward (k > 0) or back (k < 0), stopping at the text's ends.
int64_t step(const Text& t, int64_t pos, int64_t k);
// Start of the line k lines down (up for k < 0) from pos's line, clamped.
int64_t lineBy(const Text& t, int64_t pos, int64_t k);
// The run of word characters under or after pos on its line; *start (when
// given) gets the run's start.
std::optional<std::string> keywordAt(const Text& t, int64_t pos, int64_t* start = nullptr);
// The keyword as a whole-word pattern: "\<" and "\>" stand only at edges
// that are ASCII word characters, since they match ASCII word boundaries.
std::string wholeWord(const std::string& word);
// Splits text at every unescaped delimiter; "\" + delimiter gives the
// delimiter alone. The last part is always present.
std::vector<std::string> splitDelim(std::string_view text, char delim);

}  // namespace sorn::vim

#endif  // SORN_VIM_PATTERN_HPP_
