// Ranking one element text against a search query. Both sides are folded to
// ASCII and lower-cased first (FoldForSearch).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/domain/hint/fold.hpp"

namespace mivo::hint {

// How well a text matches a query, best first.
enum class MatchRank : int {
  kExact = 0,
  kPrefix = 1,
  kWordStart = 2,  // the query begins a word of the text
  kInitials = 3,   // the query is spelt by consecutive letters and word initials
  kSubstring = 4,
  kNone = 5,
};

// One element text prepared for matching.
struct SearchText {
  std::string text;         // folded and lower-cased; pure ASCII
  std::vector<Span> spans;  // per byte: the source cluster it came from
  std::vector<bool> starts; // per byte: a word starts here (judged before lower-casing)
};

SearchText FoldForSearch(std::string_view text);

// The rank of a prepared text for a prepared query. An empty query matches
// nothing.
MatchRank RankText(const SearchText& text, std::string_view query);

}  // namespace mivo::hint
