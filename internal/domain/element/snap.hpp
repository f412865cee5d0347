// Snapping searches: the element nearest to a point, and the next element in
// a direction from the element a point is on. Both judge each element by its
// bounds clipped to a search area, prefer an element that holds no other
// candidate over its container, and never change the list they are given.
#pragma once

#include <optional>
#include <span>

#include "internal/domain/domain.hpp"
#include "internal/domain/element/element.hpp"
#include "internal/geom/geom.hpp"

namespace mivo::element {

// The element nearest to the point: one containing it first, then the
// smallest weighted distance (vertical distance weighted by the area's aspect
// ratio, clamped to 1-3), then the smallest area. Empty when no element
// intersects the area.
std::optional<Target> Nearest(std::span<const ElementPtr> elements, geom::Point point,
                              geom::Rect area);

// The next element in the direction from the innermost element containing the
// point (or from the point itself): the smallest gap, sideways gaps weighing
// more, then the best-aligned centre, then the smallest area. Never an element
// that contains the point.
std::optional<Target> Toward(std::span<const ElementPtr> elements, geom::Point point,
                             geom::Rect area, domain::Direction direction);

}  // namespace mivo::element
