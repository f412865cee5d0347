#include "internal/ports/ports.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <cstdlib>

namespace mivo::ports {
namespace {

// Full Unicode case folding; invalid UTF-8 folds ASCII letters only.
std::string FoldCase(std::string_view text) {
  utf8proc_uint8_t* out = nullptr;
  const utf8proc_ssize_t n = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                                          static_cast<utf8proc_ssize_t>(text.size()), &out,
                                          static_cast<utf8proc_option_t>(UTF8PROC_CASEFOLD));
  if (n < 0) {
    std::string folded(text);
    for (char& ch : folded) {
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
    return folded;
  }
  std::string folded(reinterpret_cast<const char*>(out), static_cast<std::size_t>(n));
  std::free(out);
  return folded;
}

bool Contains(const std::vector<element::Role>& roles, const std::string& role) {
  return std::find(roles.begin(), roles.end(), role) != roles.end();
}

bool ContainsFolded(const std::string& haystack_lower, std::string_view needle) {
  if (needle.empty()) return false;
  return haystack_lower.find(action::ToLower(needle)) != std::string::npos;
}

}  // namespace

std::optional<Screen> ScreenByName(const std::vector<Screen>& screens, std::string_view name) {
  const std::string want = FoldCase(name);
  for (const Screen& screen : screens) {
    if (FoldCase(screen.name) == want) return screen;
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
  if (!element.SearchText().empty()) {
    text += ' ';
    text += element.SearchText();
  }
  return text;
}

bool ElementFilter::HasTextFilter() const {
  if (!title_contains.empty() || !description_contains.empty() || !value_contains.empty())
    return true;
  return std::any_of(text_contains_list.begin(), text_contains_list.end(),
                     [](const std::string& entry) { return !entry.empty(); });
}

bool ElementFilter::Admits(const element::Element& element) const {
  const geom::Point size = element.Bounds().Size();
  if (size.x < min_size.x || size.y < min_size.y) return false;
  if (!roles.empty() && !Contains(roles, element.Role())) return false;
  if (Contains(exclude_roles, element.Role())) return false;
  if (!HasTextFilter()) return true;

  const std::string title = action::ToLower(element.Title());
  const std::string description = action::ToLower(element.Description());
  const std::string value = action::ToLower(FilterValueText(element));
  if (ContainsFolded(title, title_contains)) return true;
  if (ContainsFolded(description, description_contains)) return true;
  if (ContainsFolded(value, value_contains)) return true;
  return std::any_of(text_contains_list.begin(), text_contains_list.end(),
                     [&](const std::string& entry) {
                       return ContainsFolded(title, entry) || ContainsFolded(description, entry) ||
                              ContainsFolded(value, entry);
                     });
}

}  // namespace mivo::ports
