/*
 * Decodes and encodes UTF-8, splits text into grapheme clusters, measures its display columns and
 * answers per-rune questions about category, case and script. The string walkers share one
 * pattern: decode at the front, then drop d.size bytes, so malformed input still moves them
 * forward. A malformed byte comes back as kReplacement with size 1, while a real U+FFFD in the
 * text has size 3, and callers that must tell them apart test both fields. Rune properties come
 * from utf8proc and scripts from ICU. The one piece of shared state is the case-orbit table, built
 * on first use by SimpleFold and only read afterwards.
 */
#include "sorn/unicode/unicode.hpp"

#include <unicode/uscript.h>
#include <utf8proc.h>

#include <algorithm>
#include <mutex>
#include <unordered_map>

namespace sorn::unicode {
namespace {

bool IsRegionalIndicator(char32_t r) { return r >= 0x1F1E6 && r <= 0x1F1FF; }

const utf8proc_property_t* Prop(char32_t r) {
  return utf8proc_get_property(static_cast<utf8proc_int32_t>(r));
}

// Surrogates are excluded along with values above kMaxRune, since UTF-8 may not carry them.
bool ValidRune(char32_t r) {
  return r <= kMaxRune && !(r >= 0xD800 && r <= 0xDFFF);
}

}  // namespace

// On any error just one byte is consumed, so decoding resumes at the very next byte. For E2 82 AC,
// r starts as 2, becomes 0x82 and then 0x20AC, with size 3.
Decoded DecodeRune(std::string_view s) {
  if (s.empty()) return {};
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  unsigned char b0 = p[0];
  if (b0 < 0x80) return {b0, 1};
  int need;
  char32_t r;
  char32_t min;
  // C0 and C1 are left out because they could only start overlong forms of ASCII.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1, r = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2, r = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3, r = b0 & 0x07, min = 0x10000;
  } else {
    return {kReplacement, 1};
  }
  // A sequence cut off by the end of the input is an error too; this check also keeps the loop
  // below inside the buffer.
  if (s.size() < static_cast<std::size_t>(need) + 1) return {kReplacement, 1};
  for (int i = 1; i <= need; ++i) {
    if (!IsContinuationByte(p[i])) return {kReplacement, 1};
    r = (r << 6) | (p[i] & 0x3F);
  }
  // Rejects what the lead byte alone can't rule out: overlong forms such as E0 80 80 (r is 0,
  // below 0x800), encoded surrogates, and values past the maximum such as F4 90 80 80.
  if (r < min || !ValidRune(r)) return {kReplacement, 1};
  return {r, need + 1};
}

// Steps back over continuation bytes, at most three, to a possible lead byte and decodes forward
// from there.
Decoded DecodeLastRune(std::string_view s) {
  if (s.empty()) return {};
  std::size_t n = s.size();
  std::size_t start = n - 1;
  std::size_t lim = n >= 4 ? n - 4 : 0;
  while (start > lim &&
         IsContinuationByte(static_cast<unsigned char>(s[start]))) {
    --start;
  }
  Decoded d = DecodeRune(s.substr(start));
  // The decoded rune must end exactly at the end of s. In E2 82 AC 80 the rune found is 3 bytes
  // long but 4 remain, so the stray last byte is reported alone as malformed.
  if (start + static_cast<std::size_t>(d.size) != n) return {kReplacement, 1};
  return d;
}

// Invalid runes are written as kReplacement, so what gets appended is well-formed UTF-8 for every
// input value.
void AppendRune(std::string& out, char32_t r) {
  if (!ValidRune(r)) r = kReplacement;
  if (r < 0x80) {
    out.push_back(static_cast<char>(r));
  } else if (r < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (r >> 6)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else if (r < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (r >> 12)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (r >> 18)));
    out.push_back(static_cast<char>(0x80 | ((r >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  }
}

std::string EncodeRune(char32_t r) {
  std::string s;
  AppendRune(s, r);
  return s;
}

bool ValidUtf8(std::string_view s) {
  while (!s.empty()) {
    Decoded d = DecodeRune(s);
    if (d.rune == kReplacement && d.size == 1 &&
        static_cast<unsigned char>(s[0]) >= 0x80) {
      return false;
    }
    s.remove_prefix(static_cast<std::size_t>(d.size));
  }
  return true;
}

// Each malformed byte counts as one rune: a truncated E2 82 counts as 2.
std::size_t RuneCount(std::string_view s) {
  std::size_t n = 0;
  while (!s.empty()) {
    s.remove_prefix(static_cast<std::size_t>(DecodeRune(s).size));
    ++n;
  }
  return n;
}

// ---- Grapheme clusters ----

std::size_t FirstGrapheme(std::string_view s) {
  // For non-empty input the result is at least 1, which is what lets GraphemeIterator loops
  // finish.
  if (s.empty()) return 0;
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  // ASCII followed by ASCII always breaks, except CR LF.
  if (p[0] < 0x80 && (s.size() == 1 || (p[1] < 0x80 && p[0] != '\r'))) {
    return 1;
  }
  Decoded first = DecodeRune(s);
  bool invalid = first.rune == kReplacement && first.size == 1 && p[0] >= 0x80;
  if (invalid) return 1;
  // utf8proc keeps context here between calls, for example to pair regional indicators, so the
  // same variable must serve the whole cluster and start at 0 for each new one.
  utf8proc_int32_t state = 0;
  char32_t prev = first.rune;
  std::size_t i = static_cast<std::size_t>(first.size);
  while (i < s.size()) {
    Decoded d = DecodeRune(s.substr(i));
    // A malformed byte ends the cluster before it and then forms a cluster of its own.
    if (d.rune == kReplacement && d.size == 1 && p[i] >= 0x80) break;
    if (utf8proc_grapheme_break_stateful(static_cast<utf8proc_int32_t>(prev),
                                         static_cast<utf8proc_int32_t>(d.rune),
                                         &state)) {
      break;
    }
    prev = d.rune;
    i += static_cast<std::size_t>(d.size);
  }
  return i;
}

void GraphemeIterator::Advance() {
  if (start_ >= s_.size()) {
    end_ = start_;
    return;
  }
  end_ = start_ + FirstGrapheme(s_.substr(start_));
}

// Walks from the front because a boundary can depend on earlier runes: in a run of flags, the
// pairing of regional indicators is fixed by where the run starts. The cost is linear in s; empty
// input gives 0.
std::size_t LastGraphemeStart(std::string_view s) {
  std::size_t last = 0;
  for (GraphemeIterator it(s); !it.Done(); it.Next()) last = it.Offset();
  return last;
}

std::size_t GraphemeCount(std::string_view s) {
  std::size_t n = 0;
  for (GraphemeIterator it(s); !it.Done(); it.Next()) ++n;
  return n;
}

// The result holds views, not copies, so the text behind s must outlive it.
std::vector<std::string_view> Graphemes(std::string_view s) {
  std::vector<std::string_view> out;
  for (GraphemeIterator it(s); !it.Done(); it.Next()) out.push_back(it.Cluster());
  return out;
}

// ---- Width ----

int RuneWidth(char32_t r) {
  // Control characters, DEL included, take no columns.
  if (r < 0x20 || (r >= 0x7F && r < 0xA0)) return 0;
  if (r < 0x7F) return 1;
  if (!ValidRune(r)) return 1;
  return utf8proc_charwidth(static_cast<utf8proc_int32_t>(r));
}

// The first rune with a non-zero width sets the width, so marks after a base add nothing: 'e'
// followed by U+0301 is 1.
int ClusterWidth(std::string_view cluster) {
  int width = 0;
  int regional = 0;
  bool emoji_selector = false;
  std::string_view rest = cluster;
  while (!rest.empty()) {
    Decoded d = DecodeRune(rest);
    rest.remove_prefix(static_cast<std::size_t>(d.size));
    if (d.rune == 0xFE0F) emoji_selector = true;
    if (IsRegionalIndicator(d.rune)) ++regional;
    if (width == 0) width = RuneWidth(d.rune);
  }
  // A pair of regional indicators is a flag, two columns wide. U+FE0F asks for emoji presentation
  // and widens a cluster such as U+2764 U+FE0F from 1 to 2, but not one whose runes all have zero
  // width.
  if (regional >= 2 || (emoji_selector && width > 0)) width = 2;
  return std::min(width, 2);
}

int StringWidth(std::string_view s) {
  int w = 0;
  for (GraphemeIterator it(s); !it.Done(); it.Next()) {
    w += ClusterWidth(it.Cluster());
  }
  return w;
}

// ---- Categories ----

Category CategoryOf(char32_t r) {
  if (!ValidRune(r)) return Category::kUnassigned;
  // The cast requires Category to number its values as utf8proc does. The range tests below also
  // rely on that order, with related categories adjacent.
  return static_cast<Category>(Prop(r)->category);
}

bool IsLetter(char32_t r) {
  // Setting bit 0x20 maps 'A'..'Z' onto 'a'..'z'; neighbours stay outside, as '@' becomes 0x60 and
  // '[' becomes 0x7B.
  if (r < 0x80) return (r | 0x20) >= 'a' && (r | 0x20) <= 'z';
  Category c = CategoryOf(r);
  return c >= Category::kLu && c <= Category::kLo;
}

bool IsUpper(char32_t r) {
  if (r < 0x80) return r >= 'A' && r <= 'Z';
  return CategoryOf(r) == Category::kLu ||
         utf8proc_isupper(static_cast<utf8proc_int32_t>(r));
}

bool IsLower(char32_t r) {
  if (r < 0x80) return r >= 'a' && r <= 'z';
  return CategoryOf(r) == Category::kLl ||
         utf8proc_islower(static_cast<utf8proc_int32_t>(r));
}

bool IsDigit(char32_t r) {
  if (r < 0x80) return r >= '0' && r <= '9';
  return CategoryOf(r) == Category::kNd;
}

// Wider than IsDigit: U+00BD, one half, is in category No, so it is a number but not a digit.
bool IsNumber(char32_t r) {
  Category c = CategoryOf(r);
  return c >= Category::kNd && c <= Category::kNo;
}

bool IsMark(char32_t r) {
  Category c = CategoryOf(r);
  return c >= Category::kMn && c <= Category::kMe;
}

bool IsPunct(char32_t r) {
  Category c = CategoryOf(r);
  return c >= Category::kPc && c <= Category::kPo;
}

bool IsSymbol(char32_t r) {
  Category c = CategoryOf(r);
  return c >= Category::kSm && c <= Category::kSo;
}

// A fixed list, not a category test. The range ends at U+200A, so the zero-width space U+200B is
// not a space here.
bool IsSpace(char32_t r) {
  switch (r) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

// Of the spaces only U+0020 counts as printable; U+00A0, for one, falls outside the category
// range.
bool IsPrint(char32_t r) {
  if (r == ' ') return true;
  Category c = CategoryOf(r);
  return c >= Category::kLu && c <= Category::kSo;
}

// ---- Case ----

char32_t ToLower(char32_t r) {
  if (r < 0x80) return (r >= 'A' && r <= 'Z') ? r + 32 : r;
  if (!ValidRune(r)) return r;
  return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(r)));
}

char32_t ToUpper(char32_t r) {
  if (r < 0x80) return (r >= 'a' && r <= 'z') ? r - 32 : r;
  // Sharp s has no simple upper-case mapping in UnicodeData; utf8proc gives
  // U+1E9E, which would make case toggling change the text's meaning.
  if (!ValidRune(r) || r == 0xDF) return r;
  return static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(r)));
}

// Differs from ToUpper for digraphs: U+01C6 has title case U+01C5 but upper case U+01C4.
char32_t ToTitle(char32_t r) {
  if (r < 0x80) return ToUpper(r);
  if (!ValidRune(r) || r == 0xDF) return r;
  return static_cast<char32_t>(utf8proc_totitle(static_cast<utf8proc_int32_t>(r)));
}

namespace {

// Full case folding of one code point into out; false when it folds to more
// than one code point.
bool FoldRune(char32_t r, std::u32string* out) {
  utf8proc_int32_t buf[8];
  int boundclass = 0;
  utf8proc_ssize_t n = utf8proc_decompose_char(
      static_cast<utf8proc_int32_t>(r), buf, 8, UTF8PROC_CASEFOLD, &boundclass);
  // utf8proc returns a negative value on error and the needed length if the buffer is too small;
  // in both cases the rune stands for itself.
  if (n <= 0 || n > 8) {
    out->push_back(r);
    return true;
  }
  // Appends without clearing out, and does so even when returning false: U+00DF yields "ss" and
  // false.
  for (utf8proc_ssize_t i = 0; i < n; ++i) out->push_back(static_cast<char32_t>(buf[i]));
  return n == 1;
}

// Case-folding orbits, built once: every rune with a case mapping, grouped by
// its simple fold.
const std::unordered_map<char32_t, std::vector<char32_t>>& Orbits() {
  // The static initializer runs once even with concurrent first callers, and the table is never
  // freed, so returned references stay valid.
  static const auto* orbits = [] {
    auto* by_key = new std::unordered_map<char32_t, std::vector<char32_t>>();
    for (char32_t r = 0; r < 0x20000; ++r) {
      if (r >= 0xD800 && r <= 0xDFFF) continue;
      if (r >= 0x80 && Prop(r)->category == UTF8PROC_CATEGORY_CN) continue;
      char32_t lower = ToLower(r);
      // Runes without a case mapping stay out unless they fold to a different single rune.
      if (lower == r && ToUpper(r) == r && ToTitle(r) == r) {
        std::u32string f;
        if (!FoldRune(r, &f) || f[0] == r) continue;
      }
      std::u32string f;
      // A rune with a multi-rune fold is grouped by its lower case instead: U+1F88 and U+1F80 both
      // get key U+1F80.
      char32_t key = FoldRune(r, &f) ? f[0] : lower;
      (*by_key)[key].push_back(r);
    }
    auto* orbits = new std::unordered_map<char32_t, std::vector<char32_t>>();
    for (auto& [key, members] : *by_key) {
      if (members.size() < 2) continue;
      // SimpleFold's binary search needs this order.
      std::sort(members.begin(), members.end());
      for (char32_t m : members) (*orbits)[m] = members;
    }
    delete by_key;
    return orbits;
  }();
  return *orbits;
}

// Passes each decoded rune to f, which appends its replacement to out; malformed bytes are copied
// through unchanged.
template <typename F>
std::string MapRunes(std::string_view s, F f) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    Decoded d = DecodeRune(s);
    if (d.rune == kReplacement && d.size == 1 &&
        static_cast<unsigned char>(s[0]) >= 0x80) {
      out.push_back(s[0]);
    } else {
      f(d.rune, out);
    }
    s.remove_prefix(static_cast<std::size_t>(d.size));
  }
  return out;
}

}  // namespace

// Returns the next larger rune of the orbit, wrapping to the smallest, so repeated calls visit
// every case variant: 'K' gives 'k', then U+212A, then 'K' again. It is not a canonical form;
// compare with EqualFold instead. A rune without an orbit returns itself.
char32_t SimpleFold(char32_t r) {
  if (r < 0x80 && !((r | 0x20) >= 'a' && (r | 0x20) <= 'z')) return r;
  const auto& orbits = Orbits();
  auto it = orbits.find(r);
  if (it == orbits.end()) return r;
  const auto& m = it->second;
  auto next = std::upper_bound(m.begin(), m.end(), r);
  return next == m.end() ? m.front() : *next;
}

std::string Lower(std::string_view s) {
  return MapRunes(s, [](char32_t r, std::string& out) { AppendRune(out, ToLower(r)); });
}

std::string Upper(std::string_view s) {
  return MapRunes(s, [](char32_t r, std::string& out) { AppendRune(out, ToUpper(r)); });
}

// Uses full folding, so the text can change length: U+00DF becomes "ss".
std::string CaseFold(std::string_view s) {
  return MapRunes(s, [](char32_t r, std::string& out) {
    if (r < 0x80) {
      out.push_back(static_cast<char>(ToLower(r)));
      return;
    }
    std::u32string f;
    FoldRune(r, &f);
    for (char32_t c : f) AppendRune(out, c);
  });
}

// No normalization takes place: a precomposed U+00E9 and 'e' plus U+0301 compare unequal.
bool EqualFold(std::string_view a, std::string_view b) {
  return CaseFold(a) == CaseFold(b);
}

// ---- Scripts ----

Script ScriptOf(char32_t r) {
  // The Hebrew block starts at U+0590, so lower runes skip the ICU lookup.
  if (r < 0x0590 || !ValidRune(r)) return Script::kOther;
  UErrorCode status = U_ZERO_ERROR;
  UScriptCode code = uscript_getScript(static_cast<UChar32>(r), &status);
  if (U_FAILURE(status)) return Script::kOther;
  switch (code) {
    case USCRIPT_ARABIC: return Script::kArabic;
    case USCRIPT_HEBREW: return Script::kHebrew;
    case USCRIPT_SYRIAC: return Script::kSyriac;
    case USCRIPT_THAANA: return Script::kThaana;
    case USCRIPT_NKO: return Script::kNko;
    default: return Script::kOther;
  }
}

// Judged by script, not by bidi class: the right-to-left mark U+200F has script Common and yields
// false.
bool IsRightToLeft(char32_t r) { return ScriptOf(r) != Script::kOther; }

}  // namespace sorn::unicode
