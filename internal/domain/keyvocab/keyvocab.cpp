/*
 * Turns key strings into two forms: one for comparing chords and one for displaying and
 * registering hotkeys. Both split the string at "+", pass every part but the last through
 * ComparisonModifier, and treat the last part as the key. The comparison form also folds widths,
 * lowers case, resolves aliases and may sort the modifiers; the display form keeps the typed
 * order. Sticky-modifier events are parsed separately, with a modifier table of their own.
 */
#include "internal/domain/keyvocab/keyvocab.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "internal/domain/action/action.hpp"
#include "internal/strutil/strutil.hpp"
#include "sorn/unicode/unicode.hpp"

namespace mivo::keyvocab {
namespace {

using Index = std::unordered_map<std::string, std::string>;

// lower-cased named key -> the named key as listed.
const Index& NamedKeys() {
  // Built once, on the first call, and unchanged until the program ends, so views into its strings
  // can be handed out.
  static const Index index = [] {
    Index m;
    for (std::string_view k : {"Space", "Return", "Enter", "Escape", "Tab", "Delete", "Backspace", "Up", "Down",
                               "Left", "Right", "Home", "End", "PageUp", "PageDown", "Insert"}) {
      m.emplace(sorn::unicode::Lower(k), std::string(k));
    }
    for (int i = 1; i <= 24; ++i) m.emplace("f" + std::to_string(i), "F" + std::to_string(i));
    return m;
  }();
  return index;
}

// lower-cased alias -> target as listed.
constexpr std::pair<std::string_view, std::string_view> kAliases[] = {
    {"enter", "Return"},
    {"backspace", "Delete"},
    {"esc", "Escape"},
};

// Has the left and right forms but not "win", which therefore comes out of ComparisonModifier
// unchanged.
constexpr std::pair<std::string_view, std::string_view> kComparisonModifiers[] = {
    {"cmd", "cmd"},       {"command", "cmd"},    {"meta", "cmd"},         {"super", "cmd"},
    {"leftcmd", "cmd"},   {"rightcmd", "cmd"},   {"alt", "alt"},          {"option", "alt"},
    {"leftalt", "alt"},   {"rightalt", "alt"},   {"leftoption", "alt"},   {"rightoption", "alt"},
    {"ctrl", "ctrl"},     {"control", "ctrl"},   {"leftctrl", "ctrl"},    {"rightctrl", "ctrl"},
    {"shift", "shift"},   {"leftshift", "shift"}, {"rightshift", "shift"},
};

// The table for sticky modifiers: here "win" counts as cmd, and the left and right forms are
// absent.
constexpr std::pair<std::string_view, std::string_view> kCanonicalModifiers[] = {
    {"cmd", "cmd"}, {"command", "cmd"}, {"meta", "cmd"},      {"super", "cmd"},  {"win", "cmd"},
    {"alt", "alt"}, {"option", "alt"},  {"ctrl", "ctrl"},     {"control", "ctrl"}, {"shift", "shift"},
};

// Compares exactly, so callers must lower-case the key first. The result refers to the table, not
// to the key.
template <std::size_t N>
std::optional<std::string_view> Find(const std::pair<std::string_view, std::string_view> (&table)[N],
                                     std::string_view key) {
  for (const auto& [from, to] : table) {
    if (from == key) return to;
  }
  return std::nullopt;
}

// The display form of a canonical modifier on darwin.
std::optional<std::string_view> Display(std::string_view canonical) {
  // A word such as "fn" has no display form, and the caller then keeps the word it has.
  if (canonical == "cmd") return "Cmd";
  if (canonical == "alt") return "Alt";
  if (canonical == "ctrl") return "Ctrl";
  if (canonical == "shift") return "Shift";
  return std::nullopt;
}

// Gives at least one part, so back() is valid on the result: "" gives one empty part, and "cmd+"
// gives "cmd" and "". The parts are views into s, which must outlive them unchanged.
std::vector<std::string_view> SplitPlus(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t plus = s.find('+', start);
    if (plus == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, plus - start));
    start = plus + 1;
  }
}

std::string JoinPlus(const std::vector<std::string>& parts) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '+';
    out += parts[i];
  }
  return out;
}

// Folds full-width forms U+FF01..U+FF5E to their ASCII counterparts and the
// ideographic space U+3000 to a space; every other byte is kept.
std::string FoldFullWidth(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (sorn::unicode::RuneIterator it(s); !it.Done(); it.Next()) {
    const char32_t r = it.Rune();
    if (r >= 0xFF01 && r <= 0xFF5E) {
      // The two ranges run in parallel: U+FF21 minus 0xFEE0 is 0x41, "A". A full-width plus
      // becomes "+" in the same way and then separates parts.
      out.push_back(static_cast<char>(r - 0xFEE0));
    } else if (r == 0x3000) {
      out.push_back(' ');
    } else {
      // Copies the source bytes rather than encoding the character again, so invalid UTF-8 comes
      // through as it was.
      out += it.Bytes();
    }
  }
  return out;
}

// The names are in lower case, as the comparison form needs them. Bytes 8 and 127 share one name,
// and a newline has none.
std::optional<std::string_view> ControlByteName(unsigned char c) {
  switch (c) {
    case 27: return "escape";
    case 32: return "space";
    case 127: return "delete";
    case 8: return "delete";
    case 9: return "tab";
    case 13: return "return";
    default: return std::nullopt;
  }
}

bool IsCanonical(std::string_view m) { return m == "alt" || m == "cmd" || m == "ctrl" || m == "shift"; }

}  // namespace

std::string_view PrimaryTokenFor(action::Modifiers primary) {
  // Compares the whole value, so cmd together with shift is not cmd and gives "ctrl".
  if (primary == action::kCmd) return "cmd";
  if (primary == action::kAlt) return "alt";
  return "ctrl";
}

std::string_view PrimaryToken() { return PrimaryTokenFor(action::PrimaryModifier()); }

std::string NormalizeKeyForComparison(std::string_view key) { return NormalizeKeyWithPrimary(key, PrimaryToken()); }

std::string NormalizeKeyWithPrimary(std::string_view key, std::string_view primary) {
  std::string s = sorn::unicode::Lower(FoldFullWidth(key));
  // Applies to a lone byte only. It has to come before any trimming, since a single space is
  // itself a key.
  if (s.size() == 1) {
    if (auto name = ControlByteName(static_cast<unsigned char>(s[0]))) return std::string(*name);
  }

  const std::size_t last_plus = s.rfind('+');
  const std::size_t key_start = last_plus == std::string::npos ? 0 : last_plus + 1;
  if (last_plus != std::string::npos) {
    // A chord's key is compared without blanks around it, as its modifiers
    // are, so that "Cmd + A" names the chord the tap reports as "Cmd+A". A
    // key that is nothing but blanks stays as typed.
    const std::string_view key_part = strutil::TrimSpace(std::string_view(s).substr(key_start));
    if (!key_part.empty()) s = s.substr(0, key_start) + std::string(key_part);
  }
  // Looks at the key part alone, after trimming: "alt + Enter" ends in "return", while "enter+a"
  // keeps its first word.
  if (auto target = Find(kAliases, std::string_view(s).substr(key_start))) {
    s = s.substr(0, key_start) + sorn::unicode::Lower(*target);
  }

  // The parts point into s, so s must not change from here on.
  const std::vector<std::string_view> parts = SplitPlus(s);
  // A lone word is a key, even if it reads like a modifier: "command" stays "command".
  if (parts.size() < 2) return s;

  std::vector<std::string> out;
  out.reserve(parts.size());
  bool all_canonical = true;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    out.push_back(ComparisonModifier(parts[i], primary));
    all_canonical = all_canonical && IsCanonical(out.back());
  }
  // With an unknown word among them the modifiers keep their typed order: "shift+fn+alt+x" is left
  // as it is.
  if (all_canonical) std::sort(out.begin(), out.end());
  // Added after the sort, so the key stays last.
  out.emplace_back(parts.back());
  return JoinPlus(out);
}

bool HasPassthroughModifier(std::string_view key) {
  const std::string normalized = NormalizeKeyForComparison(key);
  const std::vector<std::string_view> parts = SplitPlus(normalized);
  if (parts.size() < 2) return false;
  // Leaves out the last part, because a modifier word in the key's place is not a modifier.
  return std::any_of(parts.begin(), parts.end() - 1, [](std::string_view part) {
    const std::string_view m = strutil::TrimSpace(part);
    return m == "ctrl" || m == "alt" || m == "cmd";
  });
}

std::string ComparisonModifier(std::string_view word, std::string_view primary) {
  const std::string lower = sorn::unicode::Lower(word);
  const std::string_view trimmed = strutil::TrimSpace(lower);
  // Checked before the table, and the token is returned as given: with "super" as primary the
  // result is "super", not "cmd".
  if (trimmed == "primary") return std::string(primary);
  if (auto canonical = Find(kComparisonModifiers, trimmed)) return std::string(*canonical);
  return std::string(trimmed);
}

std::string CanonicalHotkeyForPlatform(std::string_view key) {
  if (key.empty()) return "";
  const std::string_view primary = PrimaryToken();
  const std::vector<std::string_view> parts = SplitPlus(key);
  std::vector<std::string> out;
  out.reserve(parts.size());
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    // "option" becomes "alt" and then "Alt"; "FN" becomes "fn" and stays so.
    std::string m = ComparisonModifier(parts[i], primary);
    if (auto display = Display(m)) m = std::string(*display);
    out.push_back(std::move(m));
  }
  // Aliases are not resolved here, so "cmd+enter" is shown as "Cmd+Enter" although it compares as
  // "cmd+return". A key without a name keeps its letter case.
  const std::string_view last = strutil::TrimSpace(parts.back());
  if (auto named = NamedKeyDisplay(last)) {
    out.emplace_back(*named);
  } else {
    out.emplace_back(last);
  }
  return JoinPlus(out);
}

std::string CanonicalModifier(std::string_view word) {
  const std::string lower = sorn::unicode::Lower(strutil::TrimSpace(word));
  if (auto canonical = Find(kCanonicalModifiers, lower)) return std::string(*canonical);
  return "";
}

std::optional<ModifierToggle> ParseModifierToggle(std::string_view key) {
  constexpr std::string_view kPrefix = "__modifier_";
  if (key.size() <= 10 || !key.starts_with(kPrefix)) return std::nullopt;
  // The prefix was matched before lower-casing, so it must be typed exactly, while the word and
  // the ending may have any case.
  const std::string rest = sorn::unicode::Lower(key.substr(kPrefix.size()));
  for (auto [ending, down] : {std::pair{std::string_view("_down"), true}, {std::string_view("_up"), false}}) {
    if (!std::string_view(rest).ends_with(ending)) continue;
    // "cmd_down" without its five-character ending leaves "cmd". With nothing before the ending
    // the word is empty, names no modifier, and the event is rejected.
    std::string modifier = CanonicalModifier(std::string_view(rest).substr(0, rest.size() - ending.size()));
    if (modifier.empty()) return std::nullopt;
    return ModifierToggle{std::move(modifier), down};
  }
  return std::nullopt;
}

bool IsNamedKey(std::string_view key) { return NamedKeyDisplay(key).has_value(); }

std::optional<std::string_view> NamedKeyDisplay(std::string_view key) {
  const Index& index = NamedKeys();
  const auto it = index.find(sorn::unicode::Lower(key));
  if (it == index.end()) return std::nullopt;
  // The view points into the static index, not into the caller's key.
  return std::string_view(it->second);
}

std::optional<std::string_view> ResolveAlias(std::string_view key) {
  return Find(kAliases, sorn::unicode::Lower(key));
}

}  // namespace mivo::keyvocab
