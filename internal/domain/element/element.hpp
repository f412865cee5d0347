// The element model: one thing on the screen a mode can point at (an
// accessibility element, a recognised region, or a target given in a mode
// command). Elements are built only by NewElement and never change
// afterwards, so they are shared freely between threads.
#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "internal/derrors/derrors.hpp"
#include "internal/geom/geom.hpp"

namespace mivo::element {

using ID = std::string;
using Role = std::string;    // the native role name as the producer saw it ("AXButton")
using Source = std::string;  // "axtree", "vision", "contour", "segment" or "targets"

inline constexpr std::string_view kSourceAXTree = "axtree";
inline constexpr std::string_view kSourceVision = "vision";
inline constexpr std::string_view kSourceContour = "contour";
inline constexpr std::string_view kSourceSegment = "segment";
inline constexpr std::string_view kSourceTargets = "targets";

class Element;
using ElementPtr = std::shared_ptr<const Element>;

// One optional field of a new element; built by the With* functions below and
// applied by NewElement in the order given (a later option wins).
class Option {
 public:
  enum class Field : std::uint8_t {
    kClickable,
    kTitle,
    kDescription,
    kValue,
    kSearchText,
    kSource,
    kFocused,
    kIdentifier,
  };
  Option(Field field, bool flag) : field_(field), flag_(flag) {}
  Option(Field field, std::string text) : field_(field), text_(std::move(text)) {}

 private:
  friend class Element;
  Field field_;
  bool flag_ = false;
  std::string text_;
};

Option WithClickable(bool clickable);
Option WithTitle(std::string title);
Option WithDescription(std::string description);
Option WithValue(std::string value);
Option WithSearchText(std::string search_text);
Option WithSource(std::string source);
Option WithFocused(bool focused);
Option WithIdentifier(std::string identifier);

class Element {
 public:
  const std::string& ID() const { return id_; }
  const geom::Rect& Bounds() const { return bounds_; }
  const std::string& Role() const { return role_; }
  bool IsClickable() const { return clickable_; }
  const std::string& Title() const { return title_; }
  const std::string& Description() const { return description_; }
  const std::string& Value() const { return value_; }
  const std::string& SearchText() const { return search_text_; }
  const std::string& Source() const { return source_; }
  bool IsFocused() const { return focused_; }
  const std::string& Identifier() const { return identifier_; }

  // The first non-empty of value, title and description; empty when all are.
  const std::string& Text() const;
  // Whether the element came from anywhere but the accessibility tree, so it
  // cannot be acted on through the accessibility API.
  bool IsVisionOnly() const { return source_ != kSourceAXTree; }
  // The centre of the bounds, rounded toward the minimum corner.
  geom::Point Center() const { return bounds_.Center(); }

 private:
  friend Result<ElementPtr> NewElement(std::string, geom::Rect, std::string,
                                       std::span<const Option>);
  Element() = default;
  void Apply(const Option& option);

  std::string id_;
  geom::Rect bounds_;
  std::string role_;
  bool clickable_ = false;
  std::string title_;
  std::string description_;
  std::string value_;
  std::string search_text_;
  std::string source_{kSourceAXTree};
  bool focused_ = false;
  std::string identifier_;
};

// Builds an element. Refuses an empty id ("element ID cannot be empty") and
// then empty bounds ("element bounds cannot be empty"), both INVALID_INPUT.
Result<ElementPtr> NewElement(std::string id, geom::Rect bounds, std::string role,
                              std::span<const Option> options);

template <class... Opts>
  requires(std::same_as<std::remove_cvref_t<Opts>, Option> && ...)
Result<ElementPtr> NewElement(std::string id, geom::Rect bounds, std::string role,
                              Opts&&... options) {
  if constexpr (sizeof...(Opts) == 0) {
    return NewElement(std::move(id), bounds, std::move(role), std::span<const Option>{});
  } else {
    const Option all[] = {std::forward<Opts>(options)...};
    return NewElement(std::move(id), bounds, std::move(role), std::span<const Option>(all));
  }
}

// The result of a snapping search: the chosen element and the centre of the
// part of it inside the search area.
struct Target {
  ElementPtr element;
  geom::Point point;
};

}  // namespace mivo::element
