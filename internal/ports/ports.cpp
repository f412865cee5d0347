/*
 * Looks up screens by name, decides which elements pass a discovery filter, and carries a hotkey's
 * key string through a context. Filtering runs through ElementMatcher, which prepares the text
 * filters once and then tests elements cheapest check first: size, roles, then text.
 * ElementFilter::Admits is a one-off route to the same test, so both give the same answer.
 */
#include "internal/ports/ports.hpp"

#include <algorithm>

#include "sorn/unicode/unicode.hpp"

namespace mivo::ports {
namespace {

bool Contains(const std::vector<element::Role>& roles, const std::string& role) {
  return std::find(roles.begin(), roles.end(), role) != roles.end();
}

}  // namespace

std::optional<Screen> ScreenByName(const std::vector<Screen>& screens, std::string_view name) {
  // Both sides are folded, the wanted name just once before the loop; when two displays share a
  // name, the earlier one is returned.
  const std::string want = sorn::unicode::CaseFold(name);
  for (const Screen& screen : screens) {
    if (sorn::unicode::CaseFold(screen.name) == want) return screen;
  }
  return std::nullopt;
}

std::vector<std::string> ScreenNames(const std::vector<Screen>& screens) {
  std::vector<std::string> names;
  names.reserve(screens.size());
  for (const Screen& screen : screens) names.push_back(screen.name);
  return names;
}

ElementFilter DefaultElementFilter() {
  ElementFilter filter;
  filter.min_size = {1, 1};
  return filter;
}

std::string FilterValueText(const element::Element& element) {
  std::string text = element.Value();
  // The value "on" with search text "wifi" gives "on wifi"; without search text no trailing blank
  // is added.
  if (!element.SearchText().empty()) {
    text += ' ';
    text += element.SearchText();
  }
  return text;
}

bool ElementFilter::HasTextFilter() const {
  if (!title_contains.empty() || !description_contains.empty() || !value_contains.empty())
    return true;
  // Blank entries do not count, so a list holding nothing else leaves the text test off.
  return std::any_of(text_contains_list.begin(), text_contains_list.end(),
                     [](const std::string& entry) { return !entry.empty(); });
}

bool ElementFilter::Admits(const element::Element& element) const {
  // Copies and prepares the filter on every call; for a run of elements, keep one ElementMatcher
  // instead.
  return ElementMatcher(*this).Admits(element);
}

ElementMatcher::ElementMatcher(ElementFilter filter) : filter_(std::move(filter)) {
  has_text_filter_ = filter_.HasTextFilter();
  filter_.title_contains = sorn::unicode::Lower(filter_.title_contains);
  filter_.description_contains = sorn::unicode::Lower(filter_.description_contains);
  filter_.value_contains = sorn::unicode::Lower(filter_.value_contains);
  std::vector<std::string> list;
  for (const std::string& entry : filter_.text_contains_list) {
    // Dropping blanks keeps any_list in Admits true only when an entry can really match.
    if (!entry.empty()) list.push_back(sorn::unicode::Lower(entry));
  }
  filter_.text_contains_list = std::move(list);
}

bool ElementMatcher::Admits(const element::Element& element) const {
  const ElementFilter& f = filter_;
  const geom::Point size = element.Bounds().Size();
  // The minimum itself passes: with 1 × 1, an element of 1 × 1 is kept and one of 0 × 5 is
  // refused.
  if (size.x < f.min_size.x || size.y < f.min_size.y) return false;
  if (!f.roles.empty() && !Contains(f.roles, element.Role())) return false;
  // Exclusion wins over inclusion: a role named in both lists is refused.
  if (Contains(f.exclude_roles, element.Role())) return false;
  if (!has_text_filter_) return true;

  // List entries are tried against all three texts, so one entry forces all three to be
  // lower-cased. With only title_contains set, the description and value stay empty strings and
  // cost nothing.
  const bool any_list = !f.text_contains_list.empty();
  auto lowered = [](bool needed, std::string_view text) {
    return needed ? sorn::unicode::Lower(text) : std::string();
  };
  const std::string title = lowered(any_list || !f.title_contains.empty(), element.Title());
  const std::string description =
      lowered(any_list || !f.description_contains.empty(), element.Description());
  const std::string value =
      lowered(any_list || !f.value_contains.empty(), FilterValueText(element));
  auto contains = [](const std::string& haystack, const std::string& needle) {
    // An empty needle is found at position 0 of every string, so without this guard an unset
    // filter would admit every element.
    return !needle.empty() && haystack.find(needle) != std::string::npos;
  };
  if (contains(title, f.title_contains)) return true;
  if (contains(description, f.description_contains)) return true;
  if (contains(value, f.value_contains)) return true;
  return std::any_of(
      f.text_contains_list.begin(), f.text_contains_list.end(), [&](const std::string& entry) {
        return contains(title, entry) || contains(description, entry) || contains(value, entry);
      });
}

namespace {
// Shared by the writer and the reader below, which must agree on it for a stored source to be
// found.
constexpr std::string_view kHotkeySourceKey = "mivo.hotkey_source";
}  // namespace

ctx::Context WithHotkeySource(const ctx::Context& c, std::string key) {
  return ctx::WithValue(c, std::string(kHotkeySourceKey), std::move(key));
}

std::optional<std::string> HotkeySource(const ctx::Context& c) { return c.Value(kHotkeySourceKey); }

}  // namespace mivo::ports
