// Text folding and word boundaries for hint search (and for the vim mode's
// jump targets): text folded to ASCII with a map back to the source, the
// word starts of a text, and spelling a query by word initials.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mivo::hint {

// Start and end byte offsets, in the text before folding, of the grapheme
// cluster that produced one folded byte.
using Span = std::pair<std::size_t, std::size_t>;

struct Folded {
  std::string text;         // pure ASCII, letter case kept
  std::vector<Span> spans;  // one per byte of text
};

// Folds a text to ASCII cluster by cluster: ASCII characters are kept, every
// other character is transliterated (é → e, ß → ss, Ж → Zh; possibly to
// nothing). Invalid UTF-8 bytes count as U+FFFD.
Folded Fold(std::string_view text);

// For each byte, whether a word starts there: the first letter or digit after
// a non-alphanumeric byte, a camelCase hump, the last capital before a lower-
// case letter ("HTMLParser"), and each change between letters and digits.
// Letters and digits are ASCII only.
std::vector<bool> WordStarts(std::string_view text);

// The end positions of every way to spell the query from position p by
// letters that either follow each other directly or begin the next word on
// the same line (never jumping over a word). Empty when there is none.
std::vector<std::size_t> Initials(std::string_view text, const std::vector<bool>& starts,
                                  std::string_view query, std::size_t p);

}  // namespace mivo::hint
