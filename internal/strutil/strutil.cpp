/*
 * Splits, trims, folds and classifies text with no state kept between calls. Fields and TrimSpace
 * return views into the caller's memory, which must outlive them. The case functions work byte by
 * byte, so UTF-8 sequences beyond ASCII pass through unchanged. The name checks share one
 * character test and differ in what they ask of the first character.
 */
#include "internal/strutil/strutil.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "sorn/unicode/unicode.hpp"

namespace mivo::strutil {

std::vector<std::string_view> Fields(std::string_view text) {
  constexpr std::string_view kBlank = " \t\n\r\v\f";
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < text.size()) {
    i = text.find_first_not_of(kBlank, i);
    if (i == std::string_view::npos) break;
    // find_first_of gives npos when the last word runs to the end; min turns that into the text's
    // size.
    const std::size_t end = std::min(text.find_first_of(kBlank, i), text.size());
    out.push_back(text.substr(i, end - i));
    i = end;
  }
  return out;
}
namespace uc = sorn::unicode;

std::string_view TrimSpace(std::string_view text) {
  while (!text.empty()) {
    const uc::Decoded d = uc::DecodeRune(text);
    if (uc::IsInvalid(d) || !uc::IsSpace(d.rune)) break;
    // d.size counts bytes, so a multi-byte space leaves whole.
    text.remove_prefix(static_cast<std::size_t>(d.size));
  }
  while (!text.empty()) {
    const uc::Decoded d = uc::DecodeLastRune(text);
    if (uc::IsInvalid(d) || !uc::IsSpace(d.rune)) break;
    text.remove_suffix(static_cast<std::size_t>(d.size));
  }
  return text;
}

void ASCIILowerInPlace(std::string& text) {
  for (char& c : text) c = ASCIILower(c);
}

std::string ASCIILower(std::string_view text) {
  std::string out(text);
  ASCIILowerInPlace(out);
  return out;
}

std::string ASCIIUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ASCIIUpper(c);
  return out;
}

bool EqualFoldASCII(std::string_view a, std::string_view b) {
  // The size check comes first because std::equal reads as many bytes of b as a has.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ASCIILower(x) == ASCIILower(y); });
}

bool IsASCII(std::string_view text) {
  // Where char is signed, 0xc3 is negative and would pass as below 0x80 without the cast.
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

namespace {

bool IsNameChar(char c) { return IsASCIILetter(c) || IsASCIIDigit(c) || c == '_' || c == '-'; }

}  // namespace

bool IsIdentifier(std::string_view name) {
  // front() needs a non-empty name.
  return !name.empty() && IsASCIILetter(name.front()) && std::all_of(name.begin(), name.end(), IsNameChar);
}

// all_of is true for an empty range, hence the separate check.
bool IsBareKey(std::string_view key) { return !key.empty() && std::all_of(key.begin(), key.end(), IsNameChar); }

char* MallocCopy(std::string_view text) {
  char* out = static_cast<char*>(std::malloc(text.size() + 1));
  if (out == nullptr) return nullptr;
  std::memcpy(out, text.data(), text.size());
  out[text.size()] = '\0';
  return out;
}

}  // namespace mivo::strutil
