/*
 * Prepares texts for search and grades a query against them, from the best rank down. RankText
 * compares bytes, so both sides must have been folded and lower-cased alike.
 */
#include "internal/domain/hint/search.hpp"

#include "internal/strutil/strutil.hpp"

namespace mivo::hint {

SearchText FoldForSearch(std::string_view text) {
  Folded folded = Fold(text);
  SearchText out;
  // Must come before lower-casing, which hides capitals; it works in place, so the positions still
  // fit.
  out.starts = WordStarts(folded.text);
  strutil::ASCIILowerInPlace(folded.text);
  out.text = std::move(folded.text);
  out.spans = std::move(folded.spans);
  return out;
}

MatchRank RankText(const SearchText& st, std::string_view q) {
  const std::string_view t = st.text;
  if (q.empty() || t.size() < q.size()) return MatchRank::kNone;
  if (t == q) return MatchRank::kExact;
  if (t.starts_with(q)) return MatchRank::kPrefix;

  bool substring = false;
  // Offset 0 was settled by the prefix test, and starting at 1 keeps i - 1 in range.
  for (std::size_t i = t.find(q, 1); i != std::string_view::npos; i = t.find(q, i + 1)) {
    if (st.starts[i]) return MatchRank::kWordStart;
    // An occurrence starting inside a multi-letter transliteration ("ss" of
    // "ß") does not count.
    if (st.spans[i] != st.spans[i - 1]) substring = true;
  }
  for (std::size_t p = 0; p < t.size(); ++p) {
    if (st.starts[p] && t[p] == q[0] && !Initials(t, st.starts, q, p).empty()) {
      return MatchRank::kInitials;
    }
  }
  return substring ? MatchRank::kSubstring : MatchRank::kNone;
}

}  // namespace mivo::hint
