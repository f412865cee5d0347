// The container tree: a recursive X-Y cut of the groups at wide empty gaps.
// Reading the leaves depth first gives the reading order.
#include <algorithm>
#include <numeric>

#include "internal/domain/screentext/layout.hpp"

namespace mivo::screentext {

using geom::Rect;

// Sorts by top edge, then left edge. The sort is stable, so groups with the same top-left corner
// keep the order they came in. buildTree falls back on it when no empty gap separates the groups.
std::vector<int> readingOrder(std::vector<int> indices, const std::vector<Rect>& bounds) {
  std::stable_sort(indices.begin(), indices.end(), [&](int a, int b) {
    if (bounds[a].min.y != bounds[b].min.y) return bounds[a].min.y < bounds[b].min.y;
    return bounds[a].min.x < bounds[b].min.x;
  });
  return indices;
}

// Sweeps the extents in order of their start and splits at the wide gaps. With vertical set it
// compares y extents and so separates rows, otherwise x extents and columns. Without a gap, parts
// stays unset.
Cut cutAlong(const std::vector<int>& indices, const std::vector<Rect>& bounds, bool vertical) {
  auto start = [&](int k) { return vertical ? bounds[k].min.y : bounds[k].min.x; };
  auto end = [&](int k) { return vertical ? bounds[k].max.y : bounds[k].max.x; };
  std::vector<int> sorted = indices;
  std::stable_sort(sorted.begin(), sorted.end(), [&](int a, int b) { return start(a) < start(b); });
  Cut cut;
  if (sorted.empty()) return cut;
  std::vector<int64_t> gaps(sorted.size(), 0);
  // The furthest end seen so far, not the end of the previous extent: after 0-100 and 10-20, an
  // extent starting at 50 must not count as following a gap.
  int64_t running = end(sorted[0]);
  for (size_t p = 1; p < sorted.size(); ++p) {
    const int k = sorted[p];
    if (start(k) > running) {
      gaps[p] = start(k) - running;
      cut.widest = std::max(cut.widest, gaps[p]);
    }
    running = std::max<int64_t>(running, end(k));
  }
  if (cut.widest == 0) return cut;
  std::vector<std::vector<int>> parts(1);
  for (size_t p = 0; p < sorted.size(); ++p) {
    // Narrower gaps stay inside a part for now. With gaps of 100, 59 and 61, 5900 misses the 6000
    // needed and 6100 reaches it; buildTree later cuts the joined part by its own widest gap.
    if (p > 0 && gaps[p] > 0 && gaps[p] * 100 >= cut.widest * 60) parts.emplace_back();
    parts.back().push_back(sorted[p]);
  }
  cut.parts = std::move(parts);
  return cut;
}

std::optional<std::vector<std::vector<int>>> cutAcross(const std::vector<int>& indices,
                                                       const std::vector<Rect>& bounds) {
  Cut rows = cutAlong(indices, bounds, true);
  Cut cols = cutAlong(indices, bounds, false);
  if (!rows.parts && !cols.parts) return std::nullopt;
  // Columns win only when strictly wider, so a tie is cut into rows. The winner's gap is above
  // zero here, so its parts are set.
  if (cols.widest > rows.widest) return cols.parts;
  return rows.parts;
}

std::vector<treeNode> buildTree(const std::vector<Rect>& bounds) {
  std::vector<treeNode> nodes;
  if (bounds.empty()) return nodes;
  // Depth first with an explicit stack, so that deep cuts cannot exhaust the
  // call stack; pieces are pushed in reverse so nodes are numbered in the
  // order a recursive build would give them.
  struct Piece {
    std::vector<int> indices;
    int parent;
  };
  std::vector<int> all(bounds.size());
  std::iota(all.begin(), all.end(), 0);
  std::vector<Piece> stack;
  stack.push_back({std::move(all), -1});
  while (!stack.empty()) {
    Piece piece = std::move(stack.back());
    stack.pop_back();
    const int index = static_cast<int>(nodes.size());
    // A parent is numbered before its pieces are pushed, so this index is valid and smaller than
    // the child's. Linking on pop fills children in reading order.
    if (piece.parent >= 0) nodes[piece.parent].children.push_back(index);
    if (piece.indices.size() == 1) {
      const int g = piece.indices[0];
      nodes.push_back({piece.parent, g, {}, bounds[g]});
      continue;
    }
    Rect u;
    for (int k : piece.indices) u = u.Union(bounds[k]);
    nodes.push_back({piece.parent, -1, {}, u});
    std::vector<std::vector<int>> parts;
    if (auto cut = cutAcross(piece.indices, bounds)) {
      parts = std::move(*cut);
    } else {
      // One piece per group makes each a leaf, so the loop ends even when the groups overlap.
      for (int k : readingOrder(piece.indices, bounds)) parts.push_back({k});
    }
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
      stack.push_back({std::move(*it), index});
    }
  }
  return nodes;
}

// Returns node indices, not group indices; callers go through the node's group to reach the input.
std::vector<int> leavesInOrder(const std::vector<treeNode>& nodes) {
  std::vector<int> out;
  if (nodes.empty()) return out;
  std::vector<int> stack{0};
  while (!stack.empty()) {
    const int k = stack.back();
    stack.pop_back();
    if (nodes[k].children.empty()) {
      out.push_back(k);
      continue;
    }
    for (auto it = nodes[k].children.rbegin(); it != nodes[k].children.rend(); ++it) {
      stack.push_back(*it);
    }
  }
  return out;
}

}  // namespace mivo::screentext
