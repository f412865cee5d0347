/*
 * Builds elements that cannot change once handed out. Each With* function pairs a value with a
 * field tag, NewElement checks the id and bounds and fills a fresh object, and Apply copies each
 * option into the member its tag names. A new optional field needs a tag, a With* function and a
 * case in Apply.
 */
#include "internal/domain/element/element.hpp"

namespace mivo::element {

// The type of the second argument picks the Option constructor, and Apply later reads the flag or
// the text according to the tag, so the two must agree. A bare string literal would convert to
// bool, so text has to arrive as std::string.
Option WithClickable(bool clickable) { return {Option::Field::kClickable, clickable}; }
Option WithTitle(std::string title) { return {Option::Field::kTitle, std::move(title)}; }
Option WithDescription(std::string description) {
  return {Option::Field::kDescription, std::move(description)};
}
Option WithValue(std::string value) { return {Option::Field::kValue, std::move(value)}; }
Option WithSearchText(std::string search_text) {
  return {Option::Field::kSearchText, std::move(search_text)};
}
Option WithSource(std::string source) { return {Option::Field::kSource, std::move(source)}; }
Option WithFocused(bool focused) { return {Option::Field::kFocused, focused}; }
Option WithIdentifier(std::string identifier) {
  return {Option::Field::kIdentifier, std::move(identifier)};
}

// Returns a reference into the element, so the caller must keep the element alive while using it.
const std::string& Element::Text() const {
  if (!value_.empty()) return value_;
  if (!title_.empty()) return title_;
  return description_;
}

void Element::Apply(const Option& option) {
  switch (option.field_) {
    case Option::Field::kClickable: clickable_ = option.flag_; break;
    case Option::Field::kTitle: title_ = option.text_; break;
    case Option::Field::kDescription: description_ = option.text_; break;
    case Option::Field::kValue: value_ = option.text_; break;
    case Option::Field::kSearchText: search_text_ = option.text_; break;
    case Option::Field::kSource: source_ = option.text_; break;
    case Option::Field::kFocused: focused_ = option.flag_; break;
    case Option::Field::kIdentifier: identifier_ = option.text_; break;
  }
}

Result<ElementPtr> NewElement(std::string id, geom::Rect bounds, std::string role,
                              std::span<const Option> options) {
  // The id is tested first, so an element with both faults reports the id.
  if (id.empty()) return derrors::Failf(derrors::kInvalidInput, "element ID cannot be empty");
  if (bounds.Empty()) {
    return derrors::Failf(derrors::kInvalidInput, "element bounds cannot be empty");
  }
  // The constructor is private and open to this friend function only, so std::make_shared could
  // not call it.
  std::shared_ptr<Element> e(new Element());
  e->id_ = std::move(id);
  e->bounds_ = bounds;
  e->role_ = std::move(role);
  for (const Option& option : options) e->Apply(option);
  // The conversion to a pointer to const ends the only stage at which the fields can be set.
  return ElementPtr(std::move(e));
}

}  // namespace mivo::element
