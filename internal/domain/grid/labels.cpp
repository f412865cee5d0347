/*
 * Normalises grid options and folds label text into upper-case alphabets. Text is walked by code
 * point, so multi-byte characters stay whole, and ResolveLabels takes the main alphabet from
 * newGridAlphabet, which itself builds on DistinctKeys and EncodeUTF8.
 */
#include "internal/domain/grid/labels.hpp"

#include <cmath>

#include "internal/domain/grid/plan.hpp"
#include "sorn/unicode/unicode.hpp"

namespace mivo::grid {
namespace uc = sorn::unicode;

int NormalizeMaxLabelLength(int max_label_length) {
  // Zero is tested first, or the next line would turn it into 2.
  if (max_label_length == 0) return 4;
  if (max_label_length < 2) return 2;
  if (max_label_length > 4) return 4;
  return max_label_length;
}

double NormalizeDisplayScale(double display_scale) {
  // The negated test also catches NaN, which fails every ordered comparison; infinity passes it
  // and needs its own check.
  if (!(display_scale >= 1) || std::isinf(display_scale)) return 1;
  return display_scale;
}

std::u32string DistinctKeys(std::string_view text) {
  std::u32string out;
  for (uc::RuneIterator it(text); !it.Done(); it.Next()) {
    const char32_t c = uc::ToUpper(it.Rune());
    if (out.find(c) == std::u32string::npos) out.push_back(c);
  }
  return out;
}

std::string EncodeUTF8(std::u32string_view chars) {
  std::string out;
  out.reserve(chars.size());
  for (char32_t c : chars) uc::AppendRune(out, c);
  return out;
}

std::string ToUpperUTF8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (uc::RuneIterator it(text); !it.Done(); it.Next()) uc::AppendRune(out, uc::ToUpper(it.Rune()));
  return out;
}

std::pair<std::string, std::string> ResolveLabels(std::string_view characters,
                                                  std::string_view row_labels,
                                                  std::string_view col_labels) {
  const std::string main = detail::newGridAlphabet(characters, "", "").characters;
  // Emptiness is judged on the raw text, so a single blank counts as a given set.
  return {row_labels.empty() ? main : ToUpperUTF8(row_labels),
          col_labels.empty() ? main : ToUpperUTF8(col_labels)};
}

}  // namespace mivo::grid
