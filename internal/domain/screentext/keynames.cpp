/*
 * Translates between the event tap's key strings and vim keys, and turns text into key strings
 * that type it. Key tries the named keys first, then a Ctrl prefix, then a Shift prefix, and last
 * a single plain character; the first form that matches decides the result. Both directions give
 * none rather than a partial answer when some part has no counterpart.
 */
#include "internal/domain/screentext/keynames.hpp"

#include <array>

#include "internal/strutil/strutil.hpp"
#include "sorn/unicode/unicode.hpp"

namespace mivo::screentext {

namespace {

namespace uc = sorn::unicode;

struct Named {
  std::string_view name;  // lower case
  std::string_view key;
};

// Raw escape and carriage return are listed as names because Key would otherwise pass them through
// as plain characters.
constexpr std::array<Named, 18> kNamedKeys{{
    {"escape", "<Esc>"},   {"esc", "<Esc>"},       {"\x1b", "<Esc>"},     {"return", "<CR>"},
    {"enter", "<CR>"},     {"\r", "<CR>"},         {"delete", "<BS>"},    {"backspace", "<BS>"},
    {"space", " "},        {"tab", "\t"},          {"up", "<Up>"},        {"down", "<Down>"},
    {"left", "<Left>"},    {"right", "<Right>"},   {"home", "<Home>"},    {"end", "<End>"},
    {"pageup", "<PageUp>"}, {"pagedown", "<PageDown>"},
}};

// The character Shift gives on each base key of a United States layout.
constexpr std::array<std::pair<char, char>, 21> kShifted{{
    {'1', '!'}, {'2', '@'}, {'3', '#'}, {'4', '$'}, {'5', '%'}, {'6', '^'},  {'7', '&'},
    {'8', '*'}, {'9', '('}, {'0', ')'}, {'-', '_'}, {'=', '+'}, {'[', '{'},  {']', '}'},
    {'\\', '|'}, {';', ':'}, {'\'', '"'}, {',', '<'}, {'.', '>'}, {'/', '?'}, {'`', '~'},
}};

// The one valid code point that is the whole of s.
std::optional<char32_t> onlyRune(std::string_view s) {
  if (s.empty()) return std::nullopt;
  const uc::Decoded d = uc::DecodeRune(s);
  // A size short of the whole string means more characters follow, so "ab" is refused.
  if (static_cast<size_t>(d.size) != s.size()) return std::nullopt;
  // The decoder reports broken bytes as U+FFFD, so only a string that really spells that character
  // may pass: "\xff" gives none.
  if (d.rune == uc::kReplacement && s != "\uFFFD") return std::nullopt;
  return d.rune;
}

std::optional<std::string_view> named(std::string_view key) {
  for (const Named& n : kNamedKeys) {
    if (strutil::EqualFoldASCII(key, n.name)) return n.key;
  }
  return std::nullopt;
}

}  // namespace

// The returned view points into key and must not outlive it. A bare "Ctrl+" gives an empty rest
// and true, which onlyRune then refuses.
std::pair<std::string_view, bool> cutModifier(std::string_view key, std::string_view prefix) {
  if (key.size() < prefix.size() || !strutil::EqualFoldASCII(key.substr(0, prefix.size()), prefix)) return {key, false};
  return {key.substr(prefix.size()), true};
}

std::optional<std::string> Key(std::string_view key) {
  if (auto n = named(key)) return std::string(*n);
  if (auto [rest, ok] = cutModifier(key, "Ctrl+"); ok) {
    // This must precede the letter test, which "[" would fail.
    if (rest == "[") return "<Esc>";
    auto r = onlyRune(rest);
    // "Ctrl+Shift+a" ends here, because its rest "Shift+a" is more than one character.
    if (!r || !uc::IsLetter(*r)) return std::nullopt;
    return "<C-" + uc::EncodeRune(uc::ToLower(*r)) + ">";
  }
  if (auto [rest, ok] = cutModifier(key, "Shift+"); ok) {
    if (strutil::EqualFoldASCII(rest, "tab")) return "<S-Tab>";
    if (strutil::EqualFoldASCII(rest, "space")) return " ";
    if (rest.size() == 1) {
      for (auto [base, shifted] : kShifted) {
        if (rest[0] == base) return std::string(1, shifted);
      }
    }
    // Reached by letters and by symbols that are no base key: "!" stays "!", while "1" has already
    // become "!" above.
    auto r = onlyRune(rest);
    if (!r) return std::nullopt;
    if (uc::IsLetter(*r)) return uc::EncodeRune(uc::ToUpper(*r));
    if (uc::IsPrint(*r) || uc::IsSpace(*r)) return std::string(rest);
    return std::nullopt;
  }
  // "F1" and "Cmd+c" are longer than one character and so give none.
  if (onlyRune(key)) return std::string(key);
  return std::nullopt;
}

// One byte without a key refuses the whole text, so a caller never gets half of it. Empty text
// gives an empty list, not none.
std::optional<std::vector<std::string>> FeedKeys(std::string_view text) {
  std::vector<std::string> keys;
  keys.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\t':
        keys.emplace_back("Tab");
        break;
      case '\n':
        keys.emplace_back("Return");
        break;
      case ' ':
        keys.emplace_back("Space");
        break;
      default:
        // Bytes outside printable ASCII: control characters and every byte
        // of a multi-byte (or broken) sequence.
        if (static_cast<unsigned char>(c) < '!' || static_cast<unsigned char>(c) > '~') return std::nullopt;
        keys.emplace_back(1, c);
    }
  }
  return keys;
}

}  // namespace mivo::screentext
