#include "internal/domain/grid/labels.hpp"

#include <utf8proc.h>

#include <cmath>

#include "internal/domain/grid/plan.hpp"

namespace mivo::grid {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Calls fn with each code point of the text; an invalid byte reads as U+FFFD.
template <class F>
void ForEachCodePoint(std::string_view text, F&& fn) {
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(text.size());
  while (left > 0) {
    utf8proc_int32_t cp = 0;
    utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
    if (n <= 0) {
      cp = kReplacement;
      n = 1;
    }
    fn(static_cast<char32_t>(cp));
    p += n;
    left -= n;
  }
}

char32_t Upper(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c;
  // The sharp s has no simple upper-case mapping; the library offers the
  // capital sharp s, which would make "ß" and "ẞ" one key.
  if (c == 0xDF) return c;
  return static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(c)));
}

void AppendUTF8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
    return;
  }
  utf8proc_uint8_t buf[4];
  utf8proc_ssize_t n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(c), buf);
  if (n <= 0) n = utf8proc_encode_char(kReplacement, buf);
  out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

}  // namespace

int NormalizeMaxLabelLength(int max_label_length) {
  if (max_label_length == 0) return 4;
  if (max_label_length < 2) return 2;
  if (max_label_length > 4) return 4;
  return max_label_length;
}

double NormalizeDisplayScale(double display_scale) {
  if (!(display_scale >= 1) || std::isinf(display_scale)) return 1;
  return display_scale;
}

std::u32string DistinctKeys(std::string_view text) {
  std::u32string out;
  ForEachCodePoint(text, [&](char32_t c) {
    c = Upper(c);
    if (out.find(c) == std::u32string::npos) out.push_back(c);
  });
  return out;
}

std::string EncodeUTF8(std::u32string_view chars) {
  std::string out;
  out.reserve(chars.size());
  for (char32_t c : chars) AppendUTF8(out, c);
  return out;
}

std::string ToUpperUTF8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  ForEachCodePoint(text, [&](char32_t c) { AppendUTF8(out, Upper(c)); });
  return out;
}

std::pair<std::string, std::string> ResolveLabels(std::string_view characters,
                                                  std::string_view row_labels,
                                                  std::string_view col_labels) {
  const std::string main = detail::newGridAlphabet(characters, "", "").characters;
  return {row_labels.empty() ? main : ToUpperUTF8(row_labels),
          col_labels.empty() ? main : ToUpperUTF8(col_labels)};
}

}  // namespace mivo::grid
