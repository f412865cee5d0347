// Text helpers of the native overlay: copies of caller strings, and the
// platform's string indices (UTF-16 code units) and composed character
// sequences over UTF-8 text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mivo::native::overlay {

// The caller's string as text: empty for null or for bytes that are not
// UTF-8 (what a string object made from them holds).
std::string CopyText(const char* s);
// The same, keeping null as none.
std::optional<std::string> CopyOptionalText(const char* s);

// The number of UTF-16 code units of the text.
std::size_t Utf16Length(std::string_view text);
// The byte offset of UTF-16 index n (the text's size past its end).
std::size_t ByteOffsetOfUtf16(std::string_view text, std::size_t n);

// The text cut into user-perceived characters (composed character
// sequences): each one's bytes and its first UTF-16 index.
struct ComposedSequence {
  std::string_view text;
  std::size_t utf16_index = 0;
};
std::vector<ComposedSequence> ComposedSequences(std::string_view text);

}  // namespace mivo::native::overlay
