// What the layout's sources share: small geometry and a union-find over
// numbered items. Internal to the layout.
#pragma once

#include <algorithm>
#include <numeric>
#include <vector>

#include "macshim/vision/page.hpp"

namespace macshim::vision::page::internal {

// A pixel whose 3×3 neighbourhood spans more grey levels than this is
// drawn; shading and gradients stay flat. What is drawn less clearly than
// that (a faint edge) is never text.
constexpr int kFlatTolerance = 24;

// The middle of values (the upper one of an even count), or `none` where
// there are none; reorders them.
inline int Middle(std::vector<int>& values, int none = 0) {
  if (values.empty()) return none;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// Sets of the numbers [0, n) joined pairwise.
class UnionFind {
 public:
  explicit UnionFind(std::size_t n) : parent_(n) { std::iota(parent_.begin(), parent_.end(), 0); }
  int Find(int i) {
    while (parent_[static_cast<std::size_t>(i)] != i) {
      int& p = parent_[static_cast<std::size_t>(i)];
      p = parent_[static_cast<std::size_t>(p)];
      i = p;
    }
    return i;
  }
  // The smaller root stays the root: the root of a set is its first number.
  void Join(int a, int b) {
    a = Find(a);
    b = Find(b);
    if (a == b) return;
    if (a > b) std::swap(a, b);
    parent_[static_cast<std::size_t>(b)] = a;
  }

 private:
  std::vector<int> parent_;
};

inline int Overlap(int a0, int a1, int b0, int b1) { return std::min(a1, b1) - std::max(a0, b0); }

inline Box Union(const Box& a, const Box& b) {
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

inline bool Inside(const Box& inner, const Box& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

}  // namespace macshim::vision::page::internal
