// ASCII transliteration of single code points, from a published per-code-
// point table (the unidecode tables, compiled into the build).
#pragma once

#include <string_view>

namespace mivo::hint {

// The ASCII text that stands for a code point: the character itself below
// 128, else its transliteration, possibly empty.
std::string_view Transliterate(char32_t rune);

}  // namespace mivo::hint
