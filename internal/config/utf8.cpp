/*
 * Converts between UTF-8 text and runes through utf8proc. The walk advances by at least one byte
 * on each turn, so it also ends on malformed input.
 */
#include "internal/config/utf8.hpp"

#include <utf8proc.h>

namespace mivo::config {

void ForEachRune(std::string_view text,
                 const std::function<void(char32_t rune, std::string_view bytes)>& visit) {
  std::size_t i = 0;
  while (i < text.size()) {
    utf8proc_int32_t rune = 0;
    const auto* start = reinterpret_cast<const utf8proc_uint8_t*>(text.data() + i);
    const utf8proc_ssize_t n =
        utf8proc_iterate(start, static_cast<utf8proc_ssize_t>(text.size() - i), &rune);
    if (n <= 0) {
      visit(U'\uFFFD', text.substr(i, 1));
      ++i;
      continue;
    }
    visit(static_cast<char32_t>(rune), text.substr(i, static_cast<std::size_t>(n)));
    i += static_cast<std::size_t>(n);
  }
}

void AppendRune(std::string& out, char32_t rune) {
  // Four bytes hold the longest UTF-8 form. A value above U+10FFFF encodes to zero bytes, so
  // nothing is appended for it.
  utf8proc_uint8_t buf[4];
  const utf8proc_ssize_t n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(rune), buf);
  out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

}  // namespace mivo::config
