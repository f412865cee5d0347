/*
 * Picks one target out of a list of elements by geometry alone. Both searches clip the elements to
 * the area, give each eligible candidate a Rank, and hand the ranking to FirstHoldingNothing,
 * which returns the best one that contains no other candidate. Containment is checked against all
 * clipped candidates, including those the search itself left out. The ranked pointers refer into
 * the candidate vector, so it must stay unchanged until the target is built.
 */
#include "internal/domain/element/snap.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <vector>

namespace mivo::element {
namespace {

// elem is the raw address behind ptr and serves as identity; rect is the clipped rectangle, not
// the element's full bounds.
struct Candidate {
  const Element* elem;
  ElementPtr ptr;
  geom::Rect rect;
};

std::vector<Candidate> Candidates(std::span<const ElementPtr> elements, geom::Rect area) {
  std::vector<Candidate> out;
  out.reserve(elements.size());
  for (const ElementPtr& e : elements) {
    // Null entries and elements wholly outside the area drop out here. The rest keep their input
    // order, which later decides ties.
    if (!e) continue;
    const geom::Rect r = e->Bounds().Intersect(area);
    if (!r.Empty()) out.push_back({e.get(), e, r});
  }
  return out;
}

std::int64_t Area(const geom::Rect& r) {
  // Both sides are widened before multiplying, so the product is computed in 64 bits.
  return static_cast<std::int64_t>(r.Dx()) * static_cast<std::int64_t>(r.Dy());
}

// Whether c's rectangle holds another candidate's. Of several candidates with
// identical rectangles the earliest holds nothing on their account.
bool HoldsAnother(const Candidate& c, const std::vector<Candidate>& all) {
  // Breaks the tie between equal rectangles by list position. With A before B and both equal, A
  // meets B after itself and holds nothing, while B has already met A and counts as holding it, so
  // A wins.
  bool before_self = true;
  for (const Candidate& r : all) {
    if (r.elem == c.elem) {
      before_self = false;
      continue;
    }
    if (r.rect.In(c.rect)) {
      if (!(r.rect == c.rect) || before_self) return true;
    }
  }
  return false;
}

// The first candidate in the ordering that holds nothing (or the first when
// every one holds something).
template <class Less>
std::optional<Target> FirstHoldingNothing(const std::vector<const Candidate*>& ranked,
                                          const std::vector<Candidate>& all, Less less) {
  if (ranked.empty()) return std::nullopt;
  // Positions are sorted instead of candidates because less looks up the caller's rank vector by
  // index. The stable sort leaves full ties in input order.
  std::vector<std::size_t> order(ranked.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), less);
  const Candidate* chosen = ranked[order.front()];
  for (std::size_t i : order) {
    if (!HoldsAnother(*ranked[i], all)) {
      chosen = ranked[i];
      break;
    }
  }
  return Target{chosen->ptr, chosen->rect.Center()};
}

}  // namespace

std::optional<Target> Nearest(std::span<const ElementPtr> elements, geom::Point point,
                              geom::Rect area) {
  const std::vector<Candidate> all = Candidates(elements, area);
  if (all.empty()) return std::nullopt;

  // On a 1600x900 area the weight is about 1.78, so 10 px of vertical distance counts as 17.8. The
  // height test avoids a division by zero.
  double weight = area.Dy() > 0 ? static_cast<double>(area.Dx()) / area.Dy() : 1.0;
  weight = std::clamp(weight, 1.0, 3.0);

  struct Rank {
    int covered;
    double dist;
    std::int64_t area;
  };
  std::vector<Rank> ranks;
  std::vector<const Candidate*> ranked;
  ranks.reserve(all.size());
  ranked.reserve(all.size());
  for (const Candidate& c : all) {
    const geom::Rect& r = c.rect;
    // max is exclusive, so the last column is max.x - 1. For a rectangle ending at 490 and a point
    // at 500 the distance is 500 - 490 + 1 = 11; within the span both differences are at most 0
    // and 0 wins.
    const double dx = std::max({r.min.x - point.x, 0, point.x - r.max.x + 1});
    const double dy = std::max({r.min.y - point.y, 0, point.y - r.max.y + 1});
    // The distance stays squared, which orders the same way without a square root.
    ranks.push_back({r.Contains(point) ? 0 : 1, dx * dx + (dy * weight) * (dy * weight), Area(r)});
    ranked.push_back(&c);
  }
  return FirstHoldingNothing(ranked, all, [&](std::size_t a, std::size_t b) {
    const Rank& x = ranks[a];
    const Rank& y = ranks[b];
    if (x.covered != y.covered) return x.covered < y.covered;
    if (x.dist != y.dist) return x.dist < y.dist;
    return x.area < y.area;
  });
}

std::optional<Target> Toward(std::span<const ElementPtr> elements, geom::Point point,
                             geom::Rect area, domain::Direction direction) {
  const std::vector<Candidate> all = Candidates(elements, area);
  if (all.empty()) return std::nullopt;

  // The start: the smallest candidate on the point that holds no other.
  geom::Rect start{point, {point.x + 1, point.y + 1}};
  {
    std::vector<const Candidate*> on_point;
    for (const Candidate& c : all) {
      if (c.rect.Contains(point)) on_point.push_back(&c);
    }
    std::stable_sort(on_point.begin(), on_point.end(),
                     [](const Candidate* a, const Candidate* b) { return Area(a->rect) < Area(b->rect); });
    // If each candidate on the point holds another, the start stays the 1x1 square at the point. A
    // panel under the point with a button elsewhere inside it is such a case.
    for (const Candidate* c : on_point) {
      if (!HoldsAnother(*c, all)) {
        start = c->rect;
        break;
      }
    }
  }
  const geom::Point sc = start.Center();

  struct Rank {
    std::int64_t score;
    std::int64_t skew;
    std::int64_t area;
  };
  std::vector<Rank> ranks;
  std::vector<const Candidate*> ranked;
  for (const Candidate& c : all) {
    // This also rules out the start element itself, since it contains the point.
    if (c.rect.Contains(point)) continue;
    const geom::Point cc = c.rect.Center();
    bool beyond = false;
    // The centre must lie past the start's edge; max edges are exclusive, hence >= there and < at
    // the min edges. A value outside the four directions leaves beyond false, so nothing
    // qualifies.
    switch (direction) {
      case domain::Direction::kLeft: beyond = cc.x < start.min.x; break;
      case domain::Direction::kRight: beyond = cc.x >= start.max.x; break;
      case domain::Direction::kUp: beyond = cc.y < start.min.y; break;
      case domain::Direction::kDown: beyond = cc.y >= start.max.y; break;
    }
    if (!beyond) continue;
    // Gaps run edge to edge and are 0 when the spans overlap or touch.
    const std::int64_t gap_x = std::max({std::int64_t{c.rect.min.x} - start.max.x,
                                         std::int64_t{start.min.x} - c.rect.max.x, std::int64_t{0}});
    const std::int64_t gap_y = std::max({std::int64_t{c.rect.min.y} - start.max.y,
                                         std::int64_t{start.min.y} - c.rect.max.y, std::int64_t{0}});
    Rank rank{};
    if (direction == domain::Direction::kLeft || direction == domain::Direction::kRight) {
      rank.score = gap_x + 30 * gap_y;
      rank.skew = std::llabs(std::int64_t{cc.y} - sc.y);
    } else {
      // A candidate 20 px away and 15 px to the side scores 20 + 2 * 15 = 50 and loses to one 40
      // px straight ahead. Horizontal moves charge 30 per sideways pixel instead.
      rank.score = gap_y + 2 * gap_x;
      rank.skew = std::llabs(std::int64_t{cc.x} - sc.x);
    }
    rank.area = Area(c.rect);
    // Both vectors grow together after the filters, so one index addresses a candidate and its
    // rank.
    ranks.push_back(rank);
    ranked.push_back(&c);
  }
  return FirstHoldingNothing(ranked, all, [&](std::size_t a, std::size_t b) {
    const Rank& x = ranks[a];
    const Rank& y = ranks[b];
    if (x.score != y.score) return x.score < y.score;
    if (x.skew != y.skew) return x.skew < y.skew;
    return x.area < y.area;
  });
}

}  // namespace mivo::element
