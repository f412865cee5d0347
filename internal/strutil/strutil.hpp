// Small text rules shared by the configuration, the command line and the
// domain vocabulary: Unicode white-space trimming, ASCII letter case, and the
// shapes of names and TOML keys. Decoding and Unicode case live in
// sorn/unicode; this package only holds the rules written once here instead
// of in every caller. Pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mivo::strutil {

// The text without the Unicode white space (White_Space property) at either
// end. An invalid UTF-8 byte is no white space and stops the trimming.
std::string_view TrimSpace(std::string_view text);

// The words of the text between runs of ASCII white space (space, tab, new
// line, carriage return, vertical tab, form feed); views into the text.
std::vector<std::string_view> Fields(std::string_view text);

constexpr bool IsASCIIUpper(char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool IsASCIILower(char c) { return c >= 'a' && c <= 'z'; }
constexpr bool IsASCIILetter(char c) { return IsASCIIUpper(c) || IsASCIILower(c); }
constexpr bool IsASCIIDigit(char c) { return c >= '0' && c <= '9'; }
constexpr char ASCIILower(char c) { return IsASCIIUpper(c) ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char ASCIIUpper(char c) { return IsASCIILower(c) ? static_cast<char>(c - 'a' + 'A') : c; }

// Whole-text forms of the above; bytes outside A-Z (or a-z) are kept.
std::string ASCIILower(std::string_view text);
std::string ASCIIUpper(std::string_view text);
void ASCIILowerInPlace(std::string& text);
// Equal when the texts differ at most in the letter case of ASCII letters.
bool EqualFoldASCII(std::string_view a, std::string_view b);
// A NUL-terminated copy of the text in memory from malloc, for C entry
// points whose callers release it with free(); null when memory runs out.
char* MallocCopy(std::string_view text);
// Whether every byte is below 0x80.
bool IsASCII(std::string_view text);

// An ASCII letter followed by ASCII letters, digits, "_" and "-": the shape
// of macro names and cursor-slot names.
bool IsIdentifier(std::string_view name);
// A non-empty key of ASCII letters, digits, "_" and "-", which TOML writes
// without quotes.
bool IsBareKey(std::string_view key);

}  // namespace mivo::strutil
