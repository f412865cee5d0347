/*
 * Turns accessibility nodes into domain elements and decides which of them reach the caller. A
 * caller lowers its filter once with LowerFilter and passes the result to ConvertNodes, which
 * reads each node into an element, releases the node and then tests the element with
 * MatchesFilter. Matching lowers the element's texts but takes the filter's terms as they stand,
 * so a term still holding a capital finds nothing.
 */
#include "internal/adapter/accessibility/convert.hpp"

#include <algorithm>
#include <string>
#include <string_view>

#include "sorn/unicode/unicode.hpp"

namespace mivo::accessibility {
namespace {

// Compares exactly, case included: roles are not lowered on either side, unlike the text terms.
bool Contains(const std::vector<element::Role>& roles, const std::string& role) {
  return std::find(roles.begin(), roles.end(), role) != roles.end();
}

// A plain substring test; an empty text or term never matches.
bool Finds(const std::string& text, const std::string& term) {
  // find answers position 0 for an empty term, so without the second check an unset term would
  // match every element that has a text.
  return !text.empty() && !term.empty() && text.find(term) != std::string::npos;
}

// The value and the search text joined by one space when both are there,
// else whichever is.
std::string ValueText(const element::Element& e) {
  if (e.Value().empty()) return e.SearchText();
  if (e.SearchText().empty()) return e.Value();
  std::string text;
  text.reserve(e.Value().size() + 1 + e.SearchText().size());
  text.append(e.Value()).append(" ").append(e.SearchText());
  return text;
}

}  // namespace

ports::ElementFilter LowerFilter(const ports::ElementFilter& filter) {
  ports::ElementFilter out = filter;
  out.title_contains = sorn::unicode::Lower(filter.title_contains);
  out.description_contains = sorn::unicode::Lower(filter.description_contains);
  out.value_contains = sorn::unicode::Lower(filter.value_contains);
  // The copy already holds the original terms; they are cleared so that the lowered ones replace
  // them instead of following them.
  out.text_contains_list.clear();
  out.text_contains_list.reserve(filter.text_contains_list.size());
  for (const std::string& term : filter.text_contains_list) out.text_contains_list.push_back(sorn::unicode::Lower(term));
  return out;
}

Result<element::ElementPtr> ConvertToDomainElement(ax::Node* node) {
  if (node == nullptr) return derrors::Failf(derrors::kInvalidInput, "node is nil");
  std::string id = node->ID();
  const geom::Rect bounds = node->Bounds();
  std::string role = node->Role();
  const bool clickable = node->IsClickable();
  std::string search_text;
  // SearchTextSource is no base of Node, so only a dynamic cast can tell whether this node offers
  // it; otherwise the text stays empty.
  if (auto* texts = dynamic_cast<ax::SearchTextSource*>(node)) search_text = texts->SearchText();
  auto made = element::NewElement(std::move(id), bounds, std::move(role), element::WithClickable(clickable),
                                  element::WithTitle(node->Title()), element::WithDescription(node->Description()),
                                  element::WithValue(node->Value()), element::WithSearchText(std::move(search_text)),
                                  element::WithFocused(node->IsFocused()),
                                  element::WithIdentifier(node->Identifier()));
  if (!made) return derrors::Fail(derrors::Wrap(made.error(), derrors::kAccessibilityFailed, "failed to create element"));
  return made;
}

bool MatchesFilter(const element::Element& e, const ports::ElementFilter& f) {
  const geom::Rect& b = e.Bounds();
  // Widened before subtracting: edges at -2000000000 and 2000000000 give 4000000000, which 32 bits
  // could not hold.
  const std::int64_t width = std::int64_t{b.max.x} - b.min.x;
  const std::int64_t height = std::int64_t{b.max.y} - b.min.y;
  if (width < f.min_size.x || height < f.min_size.y) return false;
  if (!f.roles.empty() && !Contains(f.roles, e.Role())) return false;
  // Tested apart from the wanted roles, so a role on both lists is rejected.
  if (Contains(f.exclude_roles, e.Role())) return false;
  if (f.title_contains.empty() && f.description_contains.empty() && f.value_contains.empty() &&
      f.text_contains_list.empty()) {
    return true;
  }

  // Each text is lowered once, and only when a term reads it.
  const bool list = !f.text_contains_list.empty();
  const std::string title = (list || !f.title_contains.empty()) ? sorn::unicode::Lower(e.Title()) : std::string();
  const std::string description =
      (list || !f.description_contains.empty()) ? sorn::unicode::Lower(e.Description()) : std::string();
  const std::string value = (list || !f.value_contains.empty()) ? sorn::unicode::Lower(ValueText(e)) : std::string();
  // Unset terms are empty and Finds refuses them, so all three can be tried without asking which
  // are set.
  if (Finds(title, f.title_contains) || Finds(description, f.description_contains) || Finds(value, f.value_contains)) {
    return true;
  }
  return std::any_of(f.text_contains_list.begin(), f.text_contains_list.end(), [&](const std::string& term) {
    return Finds(title, term) || Finds(description, term) || Finds(value, term);
  });
}

int ConvertNodes(std::span<const ax::NodePtr> nodes, const ports::ElementFilter* filter,
                 std::vector<element::ElementPtr>& out) {
  int failed = 0;
  for (const ax::NodePtr& node : nodes) {
    // Must come before Release, since it reads everything the element needs from the node. A null
    // entry is refused here and counted as a failure.
    auto converted = ConvertToDomainElement(node.get());
    if (node) node->Release();
    if (!converted) {
      ++failed;
      continue;
    }
    if (filter == nullptr || MatchesFilter(**converted, *filter)) out.push_back(std::move(*converted));
  }
  return failed;
}

}  // namespace mivo::accessibility
