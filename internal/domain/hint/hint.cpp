#include "internal/domain/hint/hint.hpp"

#include <algorithm>

#include "sorn/unicode/unicode.hpp"

namespace mivo::hint {

std::string UpperText(std::string_view text) {
  const bool ascii = std::all_of(text.begin(), text.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!ascii) return sorn::unicode::Upper(text);
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

Result<HintPtr> NewHint(std::string label, element::ElementPtr element, geom::Point position) {
  if (label.empty()) return derrors::Failf(derrors::kInvalidInput, "hint label cannot be empty");
  if (!element) return derrors::Failf(derrors::kInvalidInput, "hint element cannot be nil");
  auto h = std::make_shared<Interface>(Interface::PrivateTag());
  h->label_upper_ = UpperText(label);
  h->label_ = std::move(label);
  h->element_ = std::move(element);
  h->position_ = position;
  return HintPtr(std::move(h));
}

HintPtr Interface::WithMatchedPrefix(std::string prefix) const {
  auto copy = std::make_shared<Interface>(*this);
  copy->matched_prefix_ = std::move(prefix);
  return copy;
}

}  // namespace mivo::hint
