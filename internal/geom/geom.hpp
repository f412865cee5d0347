// Integer screen geometry. Points are {x, y}; rectangles are {min, max} with
// the minimum corner inside and the maximum corner outside. A rectangle whose
// width or height is not positive is empty, and all empty rectangles are
// equal. Coordinates are global display coordinates unless a type says
// otherwise; y grows downward.
#pragma once

#include <algorithm>
#include <iosfwd>
#include <string>

namespace mivo::geom {

struct Point {
  int x = 0;
  int y = 0;

  constexpr Point operator+(Point o) const { return {x + o.x, y + o.y}; }
  constexpr Point operator-(Point o) const { return {x - o.x, y - o.y}; }
  constexpr Point Mul(int k) const { return {x * k, y * k}; }
  constexpr bool operator==(const Point&) const = default;
  std::string String() const;  // "(x,y)"
};

constexpr Point Pt(int x, int y) { return {x, y}; }

struct Rect {
  Point min;
  Point max;

  constexpr int Dx() const { return max.x - min.x; }
  constexpr int Dy() const { return max.y - min.y; }
  constexpr Point Size() const { return {Dx(), Dy()}; }
  constexpr bool Empty() const { return min.x >= max.x || min.y >= max.y; }
  // Equality where all empty rectangles are equal.
  constexpr bool Eq(const Rect& o) const {
    return (min == o.min && max == o.max) || (Empty() && o.Empty());
  }
  constexpr bool operator==(const Rect& o) const { return Eq(o); }
  // Whether the point lies inside (min inclusive, max exclusive).
  constexpr bool Contains(Point p) const {
    return min.x <= p.x && p.x < max.x && min.y <= p.y && p.y < max.y;
  }
  // Whether every point of r lies in this rectangle (an empty r is in any).
  constexpr bool In(const Rect& r) const {
    if (Empty()) return true;
    return r.min.x <= min.x && max.x <= r.max.x && r.min.y <= min.y && max.y <= r.max.y;
  }
  constexpr Rect Intersect(const Rect& o) const {
    Rect r{{std::max(min.x, o.min.x), std::max(min.y, o.min.y)},
           {std::min(max.x, o.max.x), std::min(max.y, o.max.y)}};
    return r.Empty() ? Rect{} : r;
  }
  constexpr Rect Union(const Rect& o) const {
    if (Empty()) return o;
    if (o.Empty()) return *this;
    return {{std::min(min.x, o.min.x), std::min(min.y, o.min.y)},
            {std::max(max.x, o.max.x), std::max(max.y, o.max.y)}};
  }
  constexpr bool Overlaps(const Rect& o) const {
    return !Empty() && !o.Empty() && min.x < o.max.x && o.min.x < max.x && min.y < o.max.y &&
           o.min.y < max.y;
  }
  constexpr Rect Add(Point p) const { return {min + p, max + p}; }
  constexpr Rect Sub(Point p) const { return {min - p, max - p}; }
  // Shrinks by n on every side (grows for negative n); collapses to the
  // centre line when too small.
  constexpr Rect Inset(int n) const {
    Rect r = *this;
    if (Dx() < 2 * n) {
      r.min.x = (min.x + max.x) / 2;
      r.max.x = r.min.x;
    } else {
      r.min.x += n;
      r.max.x -= n;
    }
    if (Dy() < 2 * n) {
      r.min.y = (min.y + max.y) / 2;
      r.max.y = r.min.y;
    } else {
      r.min.y += n;
      r.max.y -= n;
    }
    return r;
  }
  // The well-formed version, with min and max swapped where needed.
  constexpr Rect Canon() const {
    return {{std::min(min.x, max.x), std::min(min.y, max.y)},
            {std::max(min.x, max.x), std::max(min.y, max.y)}};
  }
  // The centre, rounded toward the minimum corner.
  constexpr Point Center() const { return {min.x + Dx() / 2, min.y + Dy() / 2}; }
  std::string String() const;  // "(x0,y0)-(x1,y1)"
};

// The rectangle with corners (x0,y0) and (x1,y1), made well-formed.
constexpr Rect R(int x0, int y0, int x1, int y1) { return Rect{{x0, y0}, {x1, y1}}.Canon(); }

std::ostream& operator<<(std::ostream& os, const Point& p);
std::ostream& operator<<(std::ostream& os, const Rect& r);

}  // namespace mivo::geom
