/*
 * Builds immutable hints, either one by one or packed into a shared block. Both ways run the same
 * check first, and a block that is full falls back to a separate allocation. Pointers from a block
 * share ownership of its whole vector, so the vector must never reallocate while it is being
 * filled.
 */
#include "internal/domain/hint/hint.hpp"

#include <algorithm>

#include "internal/strutil/strutil.hpp"
#include "sorn/unicode/unicode.hpp"

namespace mivo::hint {

std::string UpperText(std::string_view text) {
  return strutil::IsASCII(text) ? strutil::ASCIIUpper(text) : sorn::unicode::Upper(text);
}

namespace {

Status CheckHint(std::string_view label, const element::ElementPtr& element) {
  if (label.empty()) return derrors::Failf(derrors::kInvalidInput, "hint label cannot be empty");
  if (!element) return derrors::Failf(derrors::kInvalidInput, "hint element cannot be nil");
  return {};
}

}  // namespace

Result<HintPtr> NewHint(std::string label, element::ElementPtr element, geom::Point position) {
  if (Status s = CheckHint(label, element); !s) return derrors::Fail(s.error());
  auto h = std::make_shared<Interface>(Interface::PrivateTag());
  // Must come before the move on the next line, which empties label.
  h->label_upper_ = UpperText(label);
  h->label_ = std::move(label);
  h->element_ = std::move(element);
  h->position_ = position;
  return HintPtr(std::move(h));
}

void HintBlock::Reuse(std::size_t capacity) {
  // A count of one is this block's own reference: nobody else can take a new
  // one meanwhile.
  if (hints_ && hints_.use_count() == 1) {
    hints_->clear();
    hints_->reserve(capacity);  // keeps the larger of the two
  } else {
    // Lets go of the old block, which lives on through the hints still held; the next HasRoom
    // allocates a new one.
    hints_.reset();
  }
  capacity_ = capacity;
}

bool HintBlock::HasRoom() {
  if (!hints_) {
    hints_ = std::make_shared<std::vector<Interface>>();
    hints_->reserve(capacity_);
  }
  // Growing the block would move the hints already handed out.
  return hints_->size() < hints_->capacity();
}

Result<HintPtr> HintBlock::Add(std::string_view label, element::ElementPtr element, geom::Point position) {
  if (Status s = CheckHint(label, element); !s) return derrors::Fail(s.error());
  // The check has to precede emplace_back, which would otherwise reallocate and leave earlier
  // hints dangling. With capacity zero it may send every hint this way.
  if (!HasRoom()) return NewHint(std::string(label), std::move(element), position);
  Interface& h = hints_->emplace_back(Interface::PrivateTag());
  h.label_upper_ = UpperText(label);
  h.label_ = label;
  h.element_ = std::move(element);
  h.position_ = position;
  // Points at the one hint but counts references on the vector, which is what the use count in
  // Reuse relies on.
  return HintPtr(hints_, &h);
}

HintPtr HintBlock::AddWithMatchedPrefix(const Interface& hint, std::string_view prefix) {
  if (!HasRoom()) return hint.WithMatchedPrefix(std::string(prefix));
  // The source may sit in this same block: with room assured, nothing moves while it is copied.
  Interface& h = hints_->emplace_back(hint);
  h.matched_prefix_ = prefix;
  return HintPtr(hints_, &h);
}

HintPtr Interface::WithMatchedPrefix(std::string prefix) const {
  auto copy = std::make_shared<Interface>(*this);
  copy->matched_prefix_ = std::move(prefix);
  return copy;
}

}  // namespace mivo::hint
