/*
 * Text helpers shared by the validators: splitting a step into words and quoting a rune for a
 * message. The words are views into the caller's text, so that text must outlive them.
 */
#include <cstdio>

#include "internal/config/validate_internal.hpp"
#include "internal/strutil/strutil.hpp"
#include "sorn/unicode/unicode.hpp"

namespace mivo::config::validation {

namespace {

// Accepts six ASCII blanks whatever the locale. Bytes of multi-byte UTF-8 characters do not match,
// so splitting cannot cut one.
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

std::vector<std::string_view> Fields(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsBlank(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !IsBlank(text[i])) ++i;
    // Trailing blanks leave start at the end of the text, and this test keeps them from adding an
    // empty word.
    if (i > start) out.push_back(text.substr(start, i - start));
  }
  return out;
}

std::string_view FirstWord(std::string_view text) {
  const std::vector<std::string_view> words = Fields(strutil::TrimSpace(text));
  return words.empty() ? std::string_view() : words.front();
}

std::string QuoteRune(char32_t rune) {
  std::string body;
  switch (rune) {
    case '\a':
      body = "\\a";
      break;
    case '\b':
      body = "\\b";
      break;
    case '\f':
      body = "\\f";
      break;
    case '\n':
      body = "\\n";
      break;
    case '\r':
      body = "\\r";
      break;
    case '\t':
      body = "\\t";
      break;
    case '\v':
      body = "\\v";
      break;
    case '\'':
      body = "\\'";
      break;
    case '\\':
      body = "\\\\";
      break;
    default: {
      if (sorn::unicode::IsPrint(rune)) {
        sorn::unicode::AppendRune(body, rune);
      } else {
        // The longest form, \U with eight digits, takes 10 characters and a terminator.
        char buf[16];
        if (rune < 0x80) {
          std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(rune));
        } else if (rune < 0x10000) {
          std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(rune));
        } else {
          std::snprintf(buf, sizeof buf, "\\U%08x", static_cast<unsigned>(rune));
        }
        body = buf;
      }
    }
  }
  return "'" + body + "'";
}

}  // namespace mivo::config::validation
