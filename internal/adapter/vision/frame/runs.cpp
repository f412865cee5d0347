#include "internal/adapter/vision/frame/runs.hpp"

#include <emmintrin.h>

#include <algorithm>
#include <memory>

#include "internal/adapter/vision/frame/frame.hpp"

namespace mivo::frame {
namespace {

std::int32_t FindRoot(std::vector<std::int32_t>& parent, std::int32_t x) {
  while (parent[x] != x) {
    parent[x] = parent[parent[x]];
    x = parent[x];
  }
  return x;
}

// Joins the runs of each row with the touching runs of the row above and
// numbers the regions in order of first appearance.
void Link(RunLabels& out) {
  auto& runs = out.runs;
  const int h = static_cast<int>(out.row_start.size()) - 1;
  std::vector<std::int32_t> parent;
  parent.reserve(1024);
  for (int y = 0; y < h; ++y) {
    std::size_t prev = y > 0 ? out.row_start[y - 1] : 0;
    const std::size_t prev_end = out.row_start[y];
    for (std::size_t i = out.row_start[y]; i < static_cast<std::size_t>(out.row_start[y + 1]);
         ++i) {
      const std::int32_t x0 = runs[i].x0, x1 = runs[i].x1;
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
      runs[i].label = label;
    }
  }

  // Number the regions in order of first appearance.
  std::vector<std::int32_t> index(parent.size(), -1);
  for (Run& run : runs) {
    const std::int32_t root = FindRoot(parent, run.label);
    if (index[root] < 0) index[root] = out.regions++;
    run.label = index[root];
  }
}

}  // namespace

void AppendRuns(const std::uint8_t* row, int w, std::uint8_t on, std::vector<Run>& out) {
  // Sixty-four pixels at a time: a bit mask of the pixels at least `on`,
  // and runs read off its bits. Masks of sparse rows are mostly empty.
  const __m128i threshold = _mm_set1_epi8(static_cast<char>(on));
  auto bits16 = [&](const std::uint8_t* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, threshold), v))));
  };
  bool in_run = false;
  std::int32_t start = 0;
  // Reads the runs off the bits of n <= 64 pixels from `base`.
  auto take = [&](std::uint64_t bits, int base, int n) {
    const std::uint64_t all = n == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
    std::uint64_t rest = all;  // the bits not yet read
    for (;;) {
      const std::uint64_t look = (in_run ? ~bits : bits) & rest;
      if (look == 0) return;
      const int pos = __builtin_ctzll(look);
      if (in_run) {
        out.push_back({start, base + pos - 1, 0});
      } else {
        start = base + pos;
      }
      in_run = !in_run;
      rest = pos == 63 ? 0 : all & (~std::uint64_t{0} << (pos + 1));  // past pos
    }
  };
  int x = 0;
  for (; x + 64 <= w; x += 64) {
    const std::uint64_t bits = bits16(row + x) | bits16(row + x + 16) << 16 |
                               bits16(row + x + 32) << 32 | bits16(row + x + 48) << 48;
    if (bits == (in_run ? ~std::uint64_t{0} : 0)) continue;
    take(bits, x, 64);
  }
  if (x < w) {
    std::uint64_t bits = 0;
    for (int i = 0; x + i < w; ++i) bits |= static_cast<std::uint64_t>(row[x + i] >= on) << i;
    take(bits, x, w - x);
  }
  if (in_run) out.push_back({start, w - 1, 0});
}

RunLabels LabelBands(int h, const BandRuns& band, int unit) {
  RunLabels out;
  if (h <= 0) {
    out.row_start.assign(1, 0);
    return out;
  }
  // Each band keeps its runs in the slot of its first row; slots are joined
  // in row order.
  std::vector<std::int32_t> counts(static_cast<std::size_t>(h), 0);
  std::vector<std::vector<Run>> bands(static_cast<std::size_t>(h));
  Chunks(
      h,
      [&](int first, int end) {
        std::vector<Run>& runs = bands[first];
        runs.reserve(256);
        band(first, end, runs, counts.data() + first);
      },
      unit);
  out.row_start.resize(static_cast<std::size_t>(h) + 1);
  std::size_t total = 0;
  for (int y = 0; y < h; ++y) {
    out.row_start[y] = static_cast<std::int32_t>(total);
    total += counts[y];
  }
  out.row_start[h] = static_cast<std::int32_t>(total);
  out.runs.reserve(total);
  for (const auto& b : bands) out.runs.insert(out.runs.end(), b.begin(), b.end());
  Link(out);
  return out;
}

RunLabels LabelRuns(const std::uint8_t* data, int w, int h, std::size_t stride, std::uint8_t on) {
  if (w <= 0) h = 0;
  return LabelBands(h, [&](int first, int end, std::vector<Run>& runs, std::int32_t* counts) {
    for (int y = first; y < end; ++y) {
      const std::size_t before = runs.size();
      AppendRuns(data + static_cast<std::size_t>(y) * stride, w, on, runs);
      counts[y - first] = static_cast<std::int32_t>(runs.size() - before);
    }
  });
}

}  // namespace mivo::frame
