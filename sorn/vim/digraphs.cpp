// Digraphs (<C-k> and two characters) and literal input (<C-v> and a key or
// a character's number), shared by insert, replace and command-line mode.
#include "sorn/vim/digraphs.hpp"

#include <algorithm>
#include <charconv>
#include <string>

#include "sorn/unicode/unicode.hpp"
#include "sorn/vim/keys.hpp"
#include "sorn/vim/machine.hpp"
#include "sorn/vim/tables.hpp"

namespace sorn::vim {
namespace {

// Bases other than 8 and 16 are all tested as decimal.
bool baseDigit(char c, int base) {
  if (base == 8) return c >= '0' && c <= '7';
  if (base == 16) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  return c >= '0' && c <= '9';
}

// The prefix letter of a number being spelled (empty for a decimal one), its
// base and digit limit.
struct spelling {
  std::string prefix;
  std::string digits;
  literalBase base;
};

// A first character found in literal_bases becomes the prefix and the rest the digits. Otherwise
// the whole spelling is decimal with a limit of three digits, so "065" keeps an empty prefix.
spelling spelled(const std::string& spell) {
  const auto& bases = PackageTables().literal_bases;
  if (!spell.empty()) {
    if (auto it = bases.find(spell.substr(0, 1)); it != bases.end()) {
      return {spell.substr(0, 1), spell.substr(1), it->second};
    }
  }
  return {"", spell, literalBase{10, 3}};
}

}  // namespace

const std::vector<std::pair<std::string, char32_t>>& DigraphList() {
  // Allocated once and never freed, so the returned reference stays valid even during static
  // destruction.
  static const auto* list = new std::vector<std::pair<std::string, char32_t>>{
#include "sorn/vim/digraph_table.inc"
  };
  return *list;
}

std::optional<char32_t> digraphChar(std::string_view name) {
  const auto& table = PackageTables().digraphs;
  auto it = table.find(std::string(name));
  if (it == table.end()) return std::nullopt;
  return it->second;
}

// Scans the whole list because a character may have two names. For U+20AC these are "=e" and "Eu",
// and "=e" wins since '=' (0x3D) sorts before 'E' (0x45).
std::optional<std::string> digraphOf(char32_t r) {
  std::vector<std::string> names;
  for (const auto& [name, ch] : DigraphList()) {
    if (ch == r) names.push_back(name);
  }
  if (names.empty()) return std::nullopt;
  return *std::min_element(names.begin(), names.end());
}

std::string keyText(const Key& key) {
  if (isCharKey(key)) return key;
  if (key == "<CR>") return "\r";
  if (key == "<Esc>") return "\x1b";
  if (key == "<BS>") return "\x08";
  if (key == "<Del>") return "\x7f";
  // The explicit length matters: the literal "\0" would build an empty string.
  if (key == "<C-@>") return std::string(1, '\0');
  if (key.size() == 5 && key.compare(0, 3, "<C-") == 0 && key[4] == '>') {
    char x = key[3];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    static constexpr std::string_view kControl = "abcdefghijklmnopqrstuvwxyz[\\]^_";
    // The low five bits give the control character: 'a' (97) becomes 1 and '[' (91) becomes 27.
    if (kControl.find(x) != std::string_view::npos) return std::string(1, static_cast<char>(x & 31));
  }
  return key;
}

// Runs once per key, with ins_.spell holding the number so far. A first key that cannot start a
// number is typed at once.
Error Machine::literal(const Key& key) {
  if (ins_.spell.empty()) {
    if (PackageTables().literal_bases.count(key) || (key.size() == 1 && key[0] >= '0' && key[0] <= '9')) {
      ins_.spell = key;
      return {};
    }
    cmd_.pending.clear();
    return typeText(keyText(key));
  }
  spelling s = spelled(ins_.spell);
  if (key.size() == 1 && baseDigit(key[0], s.base.base)) {
    ins_.spell += key;
    // s was split before key was appended, hence the + 1. A third decimal digit ends the number
    // without waiting for another key.
    if (static_cast<int>(s.digits.size()) + 1 >= s.base.digits) return digitsDone("");
    return {};
  }
  return digitsDone(key);
}

// Takes the spelling apart, then clears the pending state before typing, so next_key is handled as
// an ordinary key.
Error Machine::digitsDone(const Key& next_key) {
  spelling s = spelled(ins_.spell);
  cmd_.pending.clear();
  ins_.spell.clear();
  Error err;
  // A prefix letter without digits is typed as itself.
  if (s.digits.empty()) {
    err = typeText(s.prefix);
  } else {
    uint32_t code = 0;
    auto [p, ec] = std::from_chars(s.digits.data(), s.digits.data() + s.digits.size(), code, s.base.base);
    if (ec != std::errc() || p != s.digits.data() + s.digits.size()) {
      return Error::New("character " + s.digits + ": value out of range");
    }
    // Surrogates are refused because they are not characters on their own.
    if (code > unicode::kMaxRune || (code >= 0xD800 && code <= 0xDFFF)) {
      return Error::New("character " + s.digits + ": not a Unicode character");
    }
    err = typeText(unicode::EncodeRune(code));
  }
  if (err || next_key.empty()) return err;
  return loop_.mode == Mode::kCommandLine ? cmdline(next_key) : insert(next_key);
}

// The first character waits in ins_.spell; the second completes the pair.
Error Machine::digraph(const Key& key) {
  if (!isCharKey(key)) {
    cmd_.pending.clear();
    ins_.spell.clear();
    if (key == "<Esc>") return {};
    return typeText(key);
  }
  if (ins_.spell.empty()) {
    ins_.spell = key;
    return {};
  }
  std::string first = ins_.spell;
  cmd_.pending.clear();
  ins_.spell.clear();
  // The order typed is tried first, since both may be names: "s*" is U+03C3 but "*s" is U+03C2.
  std::optional<char32_t> r = digraphChar(first + key);
  if (!r) r = digraphChar(key + first);
  if (!r) return typeText(key);
  return typeText(unicode::EncodeRune(*r));
}

void registerDigraphs(Tables& tables) {
  // emplace keeps the existing entry if a name is already there.
  for (const auto& [name, ch] : DigraphList()) tables.digraphs.emplace(name, ch);
}

}  // namespace sorn::vim
