// UTF-8 walking for the configuration's text helpers. An invalid byte is
// read as U+FFFD and consumed alone.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace mivo::config {

// Calls visit(rune, bytes) for each character; bytes are the input bytes of
// the character (one byte for an invalid one).
void ForEachRune(std::string_view text,
                 const std::function<void(char32_t rune, std::string_view bytes)>& visit);

// Appends the UTF-8 form of the rune.
void AppendRune(std::string& out, char32_t rune);

}  // namespace mivo::config
