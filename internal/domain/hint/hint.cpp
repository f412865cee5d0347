#include "internal/domain/hint/hint.hpp"

#include "sorn/unicode/unicode.hpp"

namespace mivo::hint {

std::string UpperText(std::string_view text) { return sorn::unicode::Upper(text); }

Result<HintPtr> NewHint(std::string label, element::ElementPtr element, geom::Point position) {
  if (label.empty()) return derrors::Failf(derrors::kInvalidInput, "hint label cannot be empty");
  if (!element) return derrors::Failf(derrors::kInvalidInput, "hint element cannot be nil");
  std::shared_ptr<Interface> h(new Interface());
  h->label_upper_ = UpperText(label);
  h->label_ = std::move(label);
  h->element_ = std::move(element);
  h->position_ = position;
  return HintPtr(std::move(h));
}

HintPtr Interface::WithMatchedPrefix(std::string prefix) const {
  std::shared_ptr<Interface> copy(new Interface(*this));
  copy->matched_prefix_ = std::move(prefix);
  return copy;
}

}  // namespace mivo::hint
