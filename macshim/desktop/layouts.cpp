/*
 * Turns constant key tables into shared, immutable layouts and translates between keys and text in
 * both directions. BuiltinLayout hands out the layouts, TranslateKey goes from key and modifier
 * state to text, and StrokeFor searches a layout for the key that types a character. TranslateKey
 * keeps nothing itself: a pending accent lives in the caller's dead_state string, which has to be
 * passed again with the next key. Texts are UTF-8, so one character may take several bytes.
 */
#include "macshim/desktop/layouts.hpp"

#include <map>
#include <utility>

namespace macshim::desktop {
namespace {

// One table row. The code is used unchecked as an index into KeyLayout::keys, so it must lie
// between 0 and 127. The dead flags come last and default to false, which lets ordinary rows leave
// them out.
struct Def {
  int code;
  const char* plain;
  const char* shifted;
  bool dead_plain = false;
  bool dead_shifted = false;
};

// Keys every layout shares: they type control characters or keypad text.
constexpr Def kCommon[] = {
    {36, "\r", "\r"},   {48, "\t", "\t"},  {49, " ", " "},    {51, "\x08", "\x08"}, {53, "\x1b", "\x1b"},
    {76, "\x03", "\x03"}, {65, ".", "."},  {67, "*", "*"},    {69, "+", "+"},       {75, "/", "/"},
    {78, "-", "-"},     {81, "=", "="},    {82, "0", "0"},    {83, "1", "1"},       {84, "2", "2"},
    {85, "3", "3"},     {86, "4", "4"},    {87, "5", "5"},    {88, "6", "6"},       {89, "7", "7"},
    {91, "8", "8"},     {92, "9", "9"},
};

// No row sets a dead flag, so "^" and "`" are typed at once on this layout, while the German table
// makes them wait for the next key.
constexpr Def kUs[] = {
    {0, "a", "A"},   {1, "s", "S"},  {2, "d", "D"},  {3, "f", "F"},  {4, "h", "H"},  {5, "g", "G"},
    {6, "z", "Z"},   {7, "x", "X"},  {8, "c", "C"},  {9, "v", "V"},  {11, "b", "B"}, {12, "q", "Q"},
    {13, "w", "W"},  {14, "e", "E"}, {15, "r", "R"}, {16, "y", "Y"}, {17, "t", "T"}, {18, "1", "!"},
    {19, "2", "@"},  {20, "3", "#"}, {21, "4", "$"}, {22, "6", "^"}, {23, "5", "%"}, {24, "=", "+"},
    {25, "9", "("},  {26, "7", "&"}, {27, "-", "_"}, {28, "8", "*"}, {29, "0", ")"}, {30, "]", "}"},
    {31, "o", "O"},  {32, "u", "U"}, {33, "[", "{"}, {34, "i", "I"}, {35, "p", "P"}, {37, "l", "L"},
    {38, "j", "J"},  {39, "'", "\""}, {40, "k", "K"}, {41, ";", ":"}, {42, "\\", "|"}, {43, ",", "<"},
    {44, "/", "?"},  {45, "n", "N"}, {46, "m", "M"}, {47, ".", ">"}, {50, "`", "~"},
};

// The German layout: Y and Z trade places, the umlauts sit right of P, L
// and Ö, and the keys left of 1 and right of ß are dead accents.
constexpr Def kGerman[] = {
    {0, "a", "A"},   {1, "s", "S"},   {2, "d", "D"},   {3, "f", "F"},   {4, "h", "H"},   {5, "g", "G"},
    {6, "y", "Y"},   {7, "x", "X"},   {8, "c", "C"},   {9, "v", "V"},   {11, "b", "B"},  {12, "q", "Q"},
    {13, "w", "W"},  {14, "e", "E"},  {15, "r", "R"},  {16, "z", "Z"},  {17, "t", "T"},  {18, "1", "!"},
    {19, "2", "\""}, {20, "3", "§"},  {21, "4", "$"},  {22, "6", "&"},  {23, "5", "%"},  {25, "9", ")"},
    {26, "7", "/"},  {27, "ß", "?"},  {28, "8", "("},  {29, "0", "="},  {30, "+", "*"},  {31, "o", "O"},
    {32, "u", "U"},  {33, "ü", "Ü"},  {34, "i", "I"},  {35, "p", "P"},  {37, "l", "L"},  {38, "j", "J"},
    {39, "ä", "Ä"},  {40, "k", "K"},  {41, "ö", "Ö"},  {42, "#", "'"},  {43, ",", ";"},  {44, "-", "_"},
    {45, "n", "N"},  {46, "m", "M"},  {47, ".", ":"},  {50, "<", ">"},
    {10, "^", "°", true, false},
    {24, "´", "`", true, true},
};

// Accent + base letter -> composed letter.
const std::map<std::pair<std::string, std::string>, std::string>& Compositions() {
  // Lookup is by exact pair, so capitals need entries of their own. A pair that is absent, such as
  // "`" with "i", makes TranslateKey type both characters one after the other.
  static const std::map<std::pair<std::string, std::string>, std::string> table = {
      {{"^", "a"}, "â"}, {{"^", "e"}, "ê"}, {{"^", "i"}, "î"}, {{"^", "o"}, "ô"}, {{"^", "u"}, "û"},
      {{"^", "A"}, "Â"}, {{"^", "E"}, "Ê"}, {{"^", "I"}, "Î"}, {{"^", "O"}, "Ô"}, {{"^", "U"}, "Û"},
      {{"´", "a"}, "á"}, {{"´", "e"}, "é"}, {{"´", "i"}, "í"}, {{"´", "o"}, "ó"}, {{"´", "u"}, "ú"},
      {{"´", "A"}, "Á"}, {{"´", "E"}, "É"}, {{"`", "a"}, "à"}, {{"`", "e"}, "è"}, {{"`", "u"}, "ù"},
      {{"`", "A"}, "À"}, {{"`", "E"}, "È"},
  };
  return table;
}

// Upper case of a letter typed with Caps Lock: ASCII and the German letters.
std::string CapsOf(const std::string& s) {
  // ASCII capitals lie 32 below the small letters ('a' is 97, 'A' is 65). The umlauts take two
  // bytes in UTF-8 and so need the comparisons below.
  if (s.size() == 1 && s[0] >= 'a' && s[0] <= 'z') return std::string(1, static_cast<char>(s[0] - 32));
  if (s == "ä") return "Ä";
  if (s == "ö") return "Ö";
  if (s == "ü") return "Ü";
  return s;
}
// True only for text that CapsOf changes, that is, a small letter it knows. "A", "1" and "ß" all
// give false.
bool IsLetter(const std::string& s) { return CapsOf(s) != s; }

// The shared keys go in first, so a layout's own row for the same code would replace the shared
// one. Codes without a row keep empty texts, which TranslateKey takes as typing nothing.
std::shared_ptr<const KeyLayout> Build(std::string name, const Def* defs, std::size_t n) {
  auto layout = std::make_shared<KeyLayout>();
  layout->name = std::move(name);
  auto add = [&](const Def& d) {
    KeyOutput& k = layout->keys[d.code];
    const std::string plain = d.plain, shifted = d.shifted;
    // Caps Lock capitalises letters only; Shift with Caps Lock gives the
    // small letter back.
    const bool letter = IsLetter(plain);
    // The order is none, Shift, Caps Lock, both. "a" gives a, A, A, a, while "1" gives 1, !, 1, !.
    // The dead flags follow Shift alone.
    k.text = {plain, shifted, letter ? CapsOf(plain) : plain, letter ? plain : shifted};
    k.dead = {d.dead_plain, d.dead_shifted, d.dead_plain, d.dead_shifted};
  };
  for (const Def& d : kCommon) add(d);
  for (std::size_t i = 0; i < n; ++i) add(defs[i]);
  return layout;
}

}  // namespace

// Both layouts are built once, on the first call, and later calls share them. Asking for "abc"
// returns the very object of "us", whose name reads "us".
std::shared_ptr<const KeyLayout> BuiltinLayout(std::string_view name) {
  static const auto us = Build("us", kUs, std::size(kUs));
  static const auto german = Build("german", kGerman, std::size(kGerman));
  if (name == "us" || name == "abc") return us;
  if (name == "german") return german;
  return nullptr;
}

std::string TranslateKey(const KeyLayout& layout, std::uint16_t keycode, int state, std::string* dead_state) {
  if (keycode >= layout.keys.size() || state < 0 || state > 3) return "";
  const KeyOutput& k = layout.keys[keycode];
  const std::string& text = k.text[state];
  // This test comes before the pending accent is taken, so a key that types nothing leaves the
  // accent waiting.
  if (text.empty()) return "";
  // Takes the accent and clears the caller's string in one step, so each accent is used at most
  // once. Without a dead_state there is nothing pending, and a dead key is simply forgotten.
  std::string pending = dead_state ? std::exchange(*dead_state, std::string()) : std::string();
  if (k.dead[state]) {
    if (!pending.empty()) return pending + text;  // two accents: both as typed
    if (dead_state) *dead_state = text;
    return "";
  }
  if (pending.empty()) return text;
  // Space after an accent types the accent alone: "^" then space gives "^".
  if (text == " ") return pending;
  // "^" then "a" gives "â"; "^" then "x" has no entry and gives "^x".
  auto it = Compositions().find({pending, text});
  return it != Compositions().end() ? it->second : pending + text;
}

// Names match exactly, including case, and several may share a code, as Return and Enter do. The
// string_view keys point at literals, which outlive the map.
std::optional<std::uint16_t> NamedKeyCode(std::string_view name) {
  static const std::map<std::string_view, std::uint16_t> names = {
      {"Return", 36},    {"Enter", 36},      {"Tab", 48},     {"Space", 49},       {"Delete", 51},
      {"Backspace", 51}, {"Escape", 53},     {"Command", 55}, {"Shift", 56},       {"CapsLock", 57},
      {"Option", 58},    {"Control", 59},    {"RightCommand", 54}, {"RightShift", 60},
      {"RightOption", 61}, {"RightControl", 62}, {"Fn", 63},  {"F17", 64},         {"KeypadEnter", 76},
      {"Clear", 71},     {"F18", 79},        {"F19", 80},     {"F20", 90},         {"F5", 96},
      {"F6", 97},        {"F7", 98},         {"F3", 99},      {"F8", 100},         {"F9", 101},
      {"F11", 103},      {"F13", 105},       {"F16", 106},    {"F14", 107},        {"F10", 109},
      {"F12", 111},      {"F15", 113},       {"Help", 114},   {"Insert", 114},     {"Home", 115},
      {"PageUp", 116},   {"ForwardDelete", 117}, {"F4", 118}, {"End", 119},        {"F2", 120},
      {"PageDown", 121}, {"F1", 122},        {"Left", 123},   {"Right", 124},      {"Down", 125},
      {"Up", 126},
  };
  auto it = names.find(name);
  if (it == names.end()) return std::nullopt;
  return it->second;
}

// Tries every key without Shift before any with it, and lower codes first. On the US layout "+" is
// therefore the keypad key 69, not Shift with key 24, and "1" is key 18, not keypad key 83. Dead
// keys are skipped, so "´" on the German layout finds no stroke.
std::optional<KeyStroke> StrokeFor(const KeyLayout& layout, std::string_view character) {
  for (int shift = 0; shift < 2; ++shift) {
    for (std::size_t code = 0; code < layout.keys.size(); ++code) {
      const KeyOutput& k = layout.keys[code];
      if (!k.dead[shift] && k.text[shift] == character) {
        return KeyStroke{static_cast<std::uint16_t>(code), shift == 1};
      }
    }
  }
  return std::nullopt;
}

}  // namespace macshim::desktop
