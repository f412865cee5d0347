/*
 * Turns points and rectangles into text; the stream operators reuse String, so corners {1,2} and
 * {3,4} print as "(1,2)-(3,4)".
 */
#include "internal/geom/geom.hpp"

#include <ostream>

namespace mivo::geom {

std::string Point::String() const { return "(" + std::to_string(x) + "," + std::to_string(y) + ")"; }

std::string Rect::String() const { return min.String() + "-" + max.String(); }

std::ostream& operator<<(std::ostream& os, const Point& p) { return os << p.String(); }
std::ostream& operator<<(std::ostream& os, const Rect& r) { return os << r.String(); }

}  // namespace mivo::geom
