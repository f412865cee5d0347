/*
 * Maps generic family names to the configured families and lets other names through. The name is
 * trimmed, reduced to a comparison form and matched; that form serves the match only and is never
 * returned.
 */
#include "internal/adapter/platform/fontgeneric/fontgeneric.hpp"

#include "sorn/unicode/unicode.hpp"

namespace mivo::fontgeneric {
namespace {

namespace uni = sorn::unicode;

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty()) {
    const uni::Decoded d = uni::DecodeRune(s);
    if (!uni::IsSpace(d.rune)) break;
    // Removes the whole encoded rune, as a blank may take several bytes.
    s.remove_prefix(static_cast<std::size_t>(d.size));
  }
  while (!s.empty()) {
    const uni::Decoded d = uni::DecodeLastRune(s);
    if (!uni::IsSpace(d.rune)) break;
    s.remove_suffix(static_cast<std::size_t>(d.size));
  }
  return s;
}

// Lower case, without blanks, "-" or "_".
std::string ComparisonForm(std::string_view s) {
  std::string out;
  for (std::size_t at = 0; at < s.size();) {
    const uni::Decoded d = uni::DecodeRune(s.substr(at));
    const auto size = static_cast<std::size_t>(d.size);
    const std::string_view bytes = s.substr(at, size);
    at += size;
    if (d.rune == U'-' || d.rune == U'_' || uni::IsSpace(d.rune)) continue;
    // A size of 1 marks an invalid byte; a genuine U+FFFD in the text takes three bytes and goes
    // the other way.
    if (d.size == 1 && d.rune == uni::kReplacement) {
      out.append(bytes);  // an invalid byte stays as it is
    } else {
      uni::AppendRune(out, uni::ToLower(d.rune));
    }
  }
  return out;
}

}  // namespace

std::string Families::Resolve(std::string_view name) const {
  const std::string_view trimmed = TrimBlanks(name);
  const std::string form = ComparisonForm(trimmed);
  // " Sans-Serif " and "sans_serif" both become "sansserif". A name of only blanks, "-" or "_" has
  // an empty form and also gets Sans.
  if (form.empty() || form == "sans" || form == "sansserif") return Sans;
  if (form == "serif") return Serif;
  if (form == "mono" || form == "monospace") return Mono;
  // Case and inner blanks survive here, so " Menlo Bold " becomes "Menlo Bold".
  return std::string(trimmed);
}

}  // namespace mivo::fontgeneric
