/*
 * Copies caller strings and converts between UTF-8 bytes and UTF-16 indices. The index functions
 * share one decoder and walk the text from the start, so their cost grows with its length. The
 * sequences returned are views into the caller's text, which must outlive them.
 */
#include "native/overlay/strings_native.hpp"

#include <utf8proc.h>

#include "macshim/coretext/coretext.hpp"

namespace mivo::native::overlay {
namespace {

// The next code point of valid UTF-8 at text[at], with its length.
std::pair<char32_t, std::size_t> Next(std::string_view text, std::size_t at) {
  utf8proc_int32_t c = 0;
  const auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + at),
                                  static_cast<utf8proc_ssize_t>(text.size() - at), &c);
  // Counting an unreadable byte as one replacement character keeps the callers' loops moving
  // forward.
  if (n <= 0) return {0xFFFD, 1};
  return {static_cast<char32_t>(c), static_cast<std::size_t>(n)};
}

}  // namespace

std::string CopyText(const char* s) {
  if (!s) return {};
  std::string out(s);
  if (!macshim::coretext::IsValidUTF8(out)) return {};
  return out;
}

std::optional<std::string> CopyOptionalText(const char* s) {
  if (!s) return std::nullopt;
  return CopyText(s);
}

std::size_t Utf16Length(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t at = 0; at < text.size();) {
    const auto [c, len] = Next(text, at);
    n += c > 0xFFFF ? 2 : 1;
    at += len;
  }
  return n;
}

std::size_t ByteOffsetOfUtf16(std::string_view text, std::size_t n) {
  std::size_t units = 0, at = 0;
  while (at < text.size() && units < n) {
    const auto [c, len] = Next(text, at);
    // An index inside a surrogate pair lands after the whole character: with "a", an emoji of four
    // bytes and "b", index 2 gives byte 5.
    units += c > 0xFFFF ? 2 : 1;
    at += len;
  }
  return at;
}

std::vector<ComposedSequence> ComposedSequences(std::string_view text) {
  std::vector<ComposedSequence> out;
  utf8proc_int32_t state = 0;
  char32_t prev = 0;
  std::size_t units = 0, start = 0, start_units = 0;
  for (std::size_t at = 0; at < text.size();) {
    const auto [c, len] = Next(text, at);
    // The first code point has no predecessor to break from; state carries context between calls
    // for longer clusters.
    if (at > 0 && utf8proc_grapheme_break_stateful(static_cast<utf8proc_int32_t>(prev),
                                                   static_cast<utf8proc_int32_t>(c), &state)) {
      out.push_back({text.substr(start, at - start), start_units});
      start = at;
      start_units = units;
    }
    prev = c;
    units += c > 0xFFFF ? 2 : 1;
    at += len;
  }
  // Adds the last sequence, which no break follows; empty text yields none.
  if (start < text.size()) out.push_back({text.substr(start), start_units});
  return out;
}

}  // namespace mivo::native::overlay
