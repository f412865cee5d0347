/*
 * Turns command and modifier names into their actions or bits by scanning small constant tables
 * front to back. The match is exact and case-sensitive, and text with no entry gives an empty
 * optional. Both click lookups share one template, while the modifier lookup walks the table
 * declared in the header.
 */
#include "internal/app/modes/names.hpp"

#include <utility>

namespace mivo::modes {

namespace {

using NamePair = std::pair<std::string_view, std::string_view>;

constexpr NamePair kClickPlugAliases[] = {
    {"left-click", "left_click"}, {"right-click", "right_click"},
    {"middle-click", "middle_click"}, {"move-mouse", "move_mouse"}};

constexpr NamePair kCountedClickCommands[] = {
    {"leftclick", "left_click"}, {"rightclick", "right_click"}, {"middleclick", "middle_click"}};

// N is deduced from the array, so tables of different lengths share this code. The views returned
// point at string literals and stay valid for the whole run.
template <std::size_t N>
std::optional<std::string_view> Lookup(const NamePair (&table)[N], std::string_view key) {
  for (const auto& [name, value] : table) {
    if (name == key) return value;
  }
  return std::nullopt;
}

}  // namespace

std::optional<action::Modifiers> ModifierBit(std::string_view name) {
  for (const ModifierName& m : kModifierNames) {
    if (m.name == name) return m.bit;
  }
  return std::nullopt;
}

std::optional<std::string_view> ClickPlugAction(std::string_view plug) {
  return Lookup(kClickPlugAliases, plug);
}

std::optional<std::string_view> CountedClickAction(std::string_view command) {
  return Lookup(kCountedClickCommands, command);
}

}  // namespace mivo::modes
