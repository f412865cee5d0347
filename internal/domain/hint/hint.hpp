// One hint: a label placed over one element. Hints never change once built;
// WithMatchedPrefix answers a copy.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/derrors/derrors.hpp"
#include "internal/domain/element/element.hpp"
#include "internal/geom/geom.hpp"

namespace mivo::hint {

class Interface;
using Hint = Interface;
using HintPtr = std::shared_ptr<const Interface>;

class Interface {
  struct PrivateTag {
    explicit PrivateTag() = default;
  };

 public:
  // Built only through NewHint.
  explicit Interface(PrivateTag) {}

  // The label as generated (the upper-case hint characters).
  const std::string& Label() const { return label_; }
  // The label upper-cased: the key under which the trie files the hint.
  const std::string& LabelUpper() const { return label_upper_; }
  const element::ElementPtr& Element() const { return element_; }
  // Where the label is drawn: the centre of the element's bounds.
  geom::Point Position() const { return position_; }
  // The part of the label already typed, for highlighting.
  const std::string& MatchedPrefix() const { return matched_prefix_; }
  const geom::Rect& Bounds() const { return element_->Bounds(); }

  // A copy with the matched prefix replaced.
  HintPtr WithMatchedPrefix(std::string prefix) const;

 private:
  friend Result<HintPtr> NewHint(std::string, element::ElementPtr, geom::Point);
  friend class HintBlock;

  std::string label_;
  std::string label_upper_;
  element::ElementPtr element_;
  geom::Point position_;
  std::string matched_prefix_;
};

// Builds a hint; refuses an empty label ("hint label cannot be empty") and an
// absent element ("hint element cannot be nil"), both INVALID_INPUT.
Result<HintPtr> NewHint(std::string label, element::ElementPtr element, geom::Point position);

// Builds many hints in one allocation: a generator labelling thousands of
// elements pays for one block instead of a heap object per hint. The block
// lives as long as any hint from it. Not safe for concurrent use while
// filling; the hints it hands out are.
class HintBlock {
 public:
  // Room for `capacity` hints, taken at the first Add.
  explicit HintBlock(std::size_t capacity = 0) : capacity_(capacity) {}
  // Starts over with room for `capacity` hints, in the same memory when no
  // hint of the block is held anywhere else.
  void Reuse(std::size_t capacity);
  // As NewHint, with the same refusals; beyond the capacity a hint gets an
  // allocation of its own.
  Result<HintPtr> Add(std::string_view label, element::ElementPtr element, geom::Point position);
  // As hint.WithMatchedPrefix(prefix), in the block.
  HintPtr AddWithMatchedPrefix(const Interface& hint, std::string_view prefix);

 private:
  // Whether the block can take one more hint without moving the others.
  bool HasRoom();

  std::size_t capacity_;
  std::shared_ptr<std::vector<Interface>> hints_;
};

// Upper-cases a text code point by code point (simple case mapping).
std::string UpperText(std::string_view text);

}  // namespace mivo::hint
