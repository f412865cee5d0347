/*
 * Folds text to ASCII while remembering which source bytes each output byte came from, marks where
 * words start, and matches queries against those starts. The functions share no state, but
 * Initials indexes the flags by text offset, so they must have been computed from the same text.
 */
#include "internal/domain/hint/fold.hpp"

#include <algorithm>

#include "internal/domain/hint/translit.hpp"
#include "internal/strutil/strutil.hpp"
#include "sorn/unicode/unicode.hpp"

namespace mivo::hint {
namespace {

using strutil::IsASCIIDigit;
using strutil::IsASCIILower;
using strutil::IsASCIIUpper;

bool IsAlnum(char c) { return strutil::IsASCIILetter(c) || IsASCIIDigit(c); }

}  // namespace

Folded Fold(std::string_view text) {
  Folded out;
  out.text.reserve(text.size());
  out.spans.reserve(text.size());
  for (sorn::unicode::GraphemeIterator it(text); !it.Done(); it.Next()) {
    const std::size_t start = it.Offset();
    const std::string_view cluster = it.Cluster();
    const Span span{start, start + cluster.size()};
    const std::size_t before = out.text.size();
    for (sorn::unicode::RuneIterator r(cluster); !r.Done(); r.Next()) out.text += Transliterate(r.Rune());
    // Each output byte gets the span of its whole cluster: a leading "ß" becomes "ss" with {0, 2}
    // twice. A cluster that folds to nothing adds no span, which keeps both sequences equally
    // long.
    out.spans.insert(out.spans.end(), out.text.size() - before, span);
  }
  return out;
}

std::vector<bool> WordStarts(std::string_view text) {
  std::vector<bool> starts(text.size(), false);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!IsAlnum(c)) continue;
    if (i == 0) {
      starts[i] = true;
      continue;
    }
    const char prev = text[i - 1];
    if (!IsAlnum(prev)) {
      starts[i] = true;
    } else if (IsASCIIUpper(c)) {
      if (IsASCIILower(prev) || IsASCIIDigit(prev)) {
        starts[i] = true;
      } else if (IsASCIIUpper(prev)) {
        // In "HTMLParser" the P starts a word because "a" follows it; the L does not, since a
        // capital follows.
        starts[i] = i + 1 < text.size() && IsASCIILower(text[i + 1]);
      }
    } else {
      // Only lower-case letters and digits get here: "ab12c" has starts at 0, 2 and 4.
      starts[i] = IsASCIIDigit(c) != IsASCIIDigit(prev);
    }
  }
  return starts;
}

std::vector<std::size_t> Initials(std::string_view text, const std::vector<bool>& starts,
                                  std::string_view query, std::size_t p) {
  const std::size_t n = text.size();
  if (query.empty() || p >= n || p >= starts.size() || !starts[p] || text[p] != query[0]) return {};
  std::vector<std::size_t> current{p};
  std::vector<std::size_t> next;
  for (std::size_t qi = 1; qi < query.size(); ++qi) {
    const char b = query[qi];
    next.clear();
    // Every end reachable so far is carried forward, because a choice that looks good now may fail
    // on a later query letter.
    for (std::size_t e : current) {
      if (e + 1 < n && text[e + 1] == b) next.push_back(e + 1);
      for (std::size_t k = e + 1; k < n && text[k] != '\n'; ++k) {
        if (k < starts.size() && starts[k]) {
          // The adjacent byte was already handled above. The loop ends at the first start even if
          // its letter differs, so "fb" in "foo bar baz" reaches 4 but not 8.
          if (k > e + 1 && text[k] == b) next.push_back(k);
          break;
        }
      }
    }
    // Different ends can lead to the same position, so duplicates are dropped before the next
    // round.
    std::sort(next.begin(), next.end());
    next.erase(std::unique(next.begin(), next.end()), next.end());
    if (next.empty()) return {};
    std::swap(current, next);
  }
  return current;
}

}  // namespace mivo::hint
