#include "internal/adapter/vision/frame/runs.hpp"

#include <cstring>

namespace mivo::frame {
namespace {

std::int32_t FindRoot(std::vector<std::int32_t>& parent, std::int32_t x) {
  while (parent[x] != x) {
    parent[x] = parent[parent[x]];
    x = parent[x];
  }
  return x;
}

}  // namespace

RunLabels LabelRuns(const std::uint8_t* data, int w, int h, std::size_t stride, std::uint8_t on) {
  RunLabels out;
  if (w <= 0 || h <= 0) {
    out.row_start.assign(1, 0);
    return out;
  }
  auto& runs = out.runs;
  runs.reserve(4096);
  out.row_start.assign(static_cast<std::size_t>(h) + 1, 0);
  std::vector<std::int32_t> parent;
  parent.reserve(1024);
  for (int y = 0; y < h; ++y) {
    out.row_start[y] = static_cast<std::int32_t>(runs.size());
    const std::uint8_t* row = data + static_cast<std::size_t>(y) * stride;
    const std::uint8_t* end = row + w;
    const std::uint8_t* p = row;
    std::size_t prev = y > 0 ? out.row_start[y - 1] : 0;
    const std::size_t prev_end = out.row_start[y];
    while (p < end) {
      p = static_cast<const std::uint8_t*>(std::memchr(p, on, end - p));
      if (p == nullptr) break;
      const std::uint8_t* q = static_cast<const std::uint8_t*>(std::memchr(p, 0, end - p));
      if (q == nullptr) q = end;
      const auto x0 = static_cast<std::int32_t>(p - row);
      const auto x1 = static_cast<std::int32_t>(q - row - 1);
      p = q;
      // Previous-row runs that end before x0 - 1 can touch no later run.
      while (prev < prev_end && runs[prev].x1 + 1 < x0) ++prev;
      std::int32_t label = -1;
      for (std::size_t k = prev; k < prev_end && runs[k].x0 <= x1 + 1; ++k) {
        const std::int32_t root = FindRoot(parent, runs[k].label);
        if (label < 0) {
          label = root;
        } else if (root != label) {
          if (root < label) {
            parent[label] = root;
            label = root;
          } else {
            parent[root] = label;
          }
        }
      }
      if (label < 0) {
        label = static_cast<std::int32_t>(parent.size());
        parent.push_back(label);
      }
      runs.push_back({x0, x1, label});
    }
  }
  out.row_start[h] = static_cast<std::int32_t>(runs.size());

  // Number the regions in order of first appearance.
  std::vector<std::int32_t> index(parent.size(), -1);
  for (Run& run : runs) {
    const std::int32_t root = FindRoot(parent, run.label);
    if (index[root] < 0) index[root] = out.regions++;
    run.label = index[root];
  }
  return out;
}

}  // namespace mivo::frame
