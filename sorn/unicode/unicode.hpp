// Package unicode: the small Unicode layer shared by the vim engine and the
// screen-text code. UTF-8 decoding, extended grapheme clusters (UAX #29),
// terminal display width (East Asian Width, ambiguous characters narrow),
// general categories, case mapping and folding, and the right-to-left scripts.
//
// Every function accepts arbitrary bytes: an invalid UTF-8 byte decodes as
// U+FFFD of length 1 and forms a one-byte cluster of its own.
#ifndef SORN_UNICODE_UNICODE_HPP_
#define SORN_UNICODE_UNICODE_HPP_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sorn::unicode {

inline constexpr char32_t kReplacement = 0xFFFD;
inline constexpr char32_t kMaxRune = 0x10FFFF;

// One decoded code point and the number of bytes it took (1 to 4; 0 only for
// an empty input). Invalid or truncated sequences give {kReplacement, 1}.
struct Decoded {
  char32_t rune = 0;
  int size = 0;
};

Decoded DecodeRune(std::string_view s);
// The last code point of s (same rules as DecodeRune, read backwards).
Decoded DecodeLastRune(std::string_view s);
// Appends the UTF-8 form of r; invalid code points (surrogates, beyond
// U+10FFFF) are written as U+FFFD.
void AppendRune(std::string& out, char32_t r);
std::string EncodeRune(char32_t r);
bool ValidUtf8(std::string_view s);
// Number of code points (invalid bytes count one each).
std::size_t RuneCount(std::string_view s);
inline bool IsContinuationByte(unsigned char b) { return (b & 0xC0) == 0x80; }
// Whether a decoded value stands for an invalid byte rather than for a
// U+FFFD written in the text.
inline bool IsInvalid(Decoded d) { return d.rune == kReplacement && d.size == 1; }

// Forward iteration over the code points of a string without allocation:
//   for (RuneIterator it(s); !it.Done(); it.Next()) use(it.Rune(), it.Bytes());
// An invalid byte reads as U+FFFD and its Bytes() is that one byte.
class RuneIterator {
 public:
  explicit RuneIterator(std::string_view s) : s_(s) { Advance(); }
  bool Done() const { return start_ >= s_.size(); }
  std::size_t Offset() const { return start_; }
  char32_t Rune() const { return d_.rune; }
  bool Invalid() const { return IsInvalid(d_); }
  std::string_view Bytes() const { return s_.substr(start_, static_cast<std::size_t>(d_.size)); }
  void Next() {
    start_ += static_cast<std::size_t>(d_.size);
    Advance();
  }

 private:
  void Advance() { d_ = DecodeRune(s_.substr(start_)); }
  std::string_view s_;
  std::size_t start_ = 0;
  Decoded d_;
};

// ---- Grapheme clusters ----

// Length in bytes of the first extended grapheme cluster of s (0 when empty).
std::size_t FirstGrapheme(std::string_view s);
// Offset at which the last extended grapheme cluster of s begins (0 when
// empty). Segments from the start of s, so callers pass bounded windows.
std::size_t LastGraphemeStart(std::string_view s);
// Number of grapheme clusters in s.
std::size_t GraphemeCount(std::string_view s);
// The clusters of s in order, as views into s.
std::vector<std::string_view> Graphemes(std::string_view s);

// Forward iteration over the clusters of a string without allocation:
//   for (GraphemeIterator it(s); !it.Done(); it.Next()) use(it.Offset(), it.Cluster());
class GraphemeIterator {
 public:
  explicit GraphemeIterator(std::string_view s) : s_(s) { Advance(); }
  bool Done() const { return start_ >= s_.size(); }
  std::size_t Offset() const { return start_; }
  std::string_view Cluster() const { return s_.substr(start_, end_ - start_); }
  void Next() {
    start_ = end_;
    Advance();
  }

 private:
  void Advance();
  std::string_view s_;
  std::size_t start_ = 0;
  std::size_t end_ = 0;
};

// ---- Display width ----

// Terminal cells of one code point: 0 for combining marks, format and control
// characters, 2 for wide and fullwidth characters and emoji presentation, else
// 1 (East Asian ambiguous characters count narrow).
int RuneWidth(char32_t r);
// Cells of one grapheme cluster: the width of its first code point that has
// one (a base with combining marks is as wide as the base); an emoji variation
// selector (U+FE0F) or a regional-indicator pair makes it 2. At most 2.
int ClusterWidth(std::string_view cluster);
// Sum of ClusterWidth over the clusters of s (tabs and control characters 0).
int StringWidth(std::string_view s);

// ---- Categories ----

enum class Category {
  kUnassigned, kLu, kLl, kLt, kLm, kLo, kMn, kMc, kMe, kNd, kNl, kNo,
  kPc, kPd, kPs, kPe, kPi, kPf, kPo, kSm, kSc, kSk, kSo, kZs, kZl, kZp,
  kCc, kCf, kCs, kCo,
};
Category CategoryOf(char32_t r);
bool IsLetter(char32_t r);
bool IsUpper(char32_t r);   // has a lower-case mapping or is category Lu
bool IsLower(char32_t r);
bool IsDigit(char32_t r);   // decimal digit (Nd)
bool IsNumber(char32_t r);  // Nd, Nl, No
bool IsMark(char32_t r);
bool IsPunct(char32_t r);
bool IsSymbol(char32_t r);
// White space by the Unicode White_Space property.
bool IsSpace(char32_t r);
// Letters, marks, numbers, punctuation, symbols and the ASCII space.
bool IsPrint(char32_t r);

// ---- Case ----

// Simple (one-to-one) case mappings.
char32_t ToLower(char32_t r);
char32_t ToUpper(char32_t r);
char32_t ToTitle(char32_t r);
// The next code point in r's simple case-folding orbit (k → K → U+212A → k),
// or r itself when it has none. Two runes are equal under simple folding when
// one is reached from the other.
char32_t SimpleFold(char32_t r);
// Whole-string simple lower and upper casing; invalid bytes are kept as they
// are.
std::string Lower(std::string_view s);
std::string Upper(std::string_view s);
// Full Unicode case folding (ß folds to ss); invalid bytes are kept.
std::string CaseFold(std::string_view s);
// Whether a and b are equal under full case folding.
bool EqualFold(std::string_view a, std::string_view b);

// ---- Scripts ----

enum class Script { kOther, kArabic, kHebrew, kSyriac, kThaana, kNko };
// The script of r among the right-to-left scripts this system cares about.
Script ScriptOf(char32_t r);
// Whether r belongs to Arabic, Hebrew, Syriac, Thaana or NKo.
bool IsRightToLeft(char32_t r);

}  // namespace sorn::unicode

#endif  // SORN_UNICODE_UNICODE_HPP_
