/*
 * Finds the ASCII text of a code point in two steps: the high bits choose a block, the low eight
 * bits an entry in it.
 */
#include "internal/domain/hint/translit.hpp"

#include <array>
#include <cstdint>

namespace mivo::hint {
namespace translit {
// Defined in the generated table source.
extern const std::uint32_t kTranslitBlockCount;
extern const char kTranslitPool[];
extern const std::uint16_t kTranslitBlocks[];
extern const std::uint32_t kTranslitEntries[][256];
}  // namespace translit

namespace {

constexpr std::array<char, 128> AsciiChars() {
  std::array<char, 128> out{};
  for (int i = 0; i < 128; ++i) out[static_cast<std::size_t>(i)] = static_cast<char>(i);
  return out;
}
// Static storage, so a returned view stays valid after the call.
constexpr std::array<char, 128> kAscii = AsciiChars();

}  // namespace

std::string_view Transliterate(char32_t rune) {
  if (rune < 128) return {&kAscii[rune], 1};
  const std::uint32_t block = rune >> 8;
  if (block >= translit::kTranslitBlockCount) return {};
  const std::uint16_t id = translit::kTranslitBlocks[block];
  if (id == 0) return {};
  // Ids count from 1, as 0 means no entries. An entry of 0x1203 means 3 characters from pool
  // offset 0x12.
  const std::uint32_t word = translit::kTranslitEntries[id - 1][rune & 0xFF];
  return {translit::kTranslitPool + (word >> 8), word & 0xFF};
}

}  // namespace mivo::hint
