/*
 * Compares the run labeller with a plain flood fill over pseudo-random masks of several sizes and
 * densities, with one worker and with three. Both sides number regions by their first pixel in
 * raster order, so the labels can be compared value by value without any mapping between them. The
 * runs are painted back into a per-pixel array first, so that a wrong span shows up there as well
 * as a wrong label. A second test covers masks without on pixels, including zero width and zero
 * height.
 */
#include "internal/adapter/vision/frame/runs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "internal/adapter/vision/frame/frame.hpp"

namespace mivo::frame {
namespace {

// Region numbers per pixel by flood fill (eight neighbours), numbered in
// raster order of each region's first pixel; -1 for background.
std::vector<int> FloodLabels(const std::vector<std::uint8_t>& mask, int w, int h) {
  std::vector<int> label(mask.size(), -1);
  int next = 0;
  for (int start = 0; start < w * h; ++start) {
    if (mask[start] == 0 || label[start] >= 0) continue;
    std::vector<int> stack = {start};
    // Pixels are labelled when pushed, not when popped, so none enters the stack twice.
    label[start] = next;
    while (!stack.empty()) {
      const int at = stack.back();
      stack.pop_back();
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          // The bounds are tested on x and y, not on the index: with w = 4, index 4 would pass as
          // the right neighbour of pixel 3 although it starts the next row.
          const int x = at % w + dx, y = at / w + dy;
          if (x < 0 || y < 0 || x >= w || y >= h) continue;
          const int n = y * w + x;
          if (mask[n] != 0 && label[n] < 0) {
            label[n] = next;
            stack.push_back(n);
          }
        }
      }
    }
    ++next;
  }
  return label;
}

TEST(LabelRunsTest, MatchesAFloodFillOnRandomMasks) {
  std::uint32_t seed = 7;
  // The low bits of this generator repeat quickly (the lowest just alternates), so the upper
  // sixteen are used.
  auto next = [&] { return (seed = seed * 1103515245 + 12345) >> 16; };
  for (int workers : {1, 3}) {
    const int previous = SetParallelism(workers);
    for (auto [w, h] : {std::pair{1, 9}, std::pair{15, 15}, std::pair{16, 7}, std::pair{17, 20},
                        std::pair{47, 31}, std::pair{100, 4}}) {
      for (unsigned density : {5u, 40u, 85u}) {
        // Rows are `stride` bytes apart; the padding holds on-values that
        // must not be read.
        const int stride = w + 5;
        std::vector<std::uint8_t> data(static_cast<std::size_t>(stride) * h, 255);
        std::vector<std::uint8_t> mask(static_cast<std::size_t>(w) * h);
        for (int y = 0; y < h; ++y) {
          for (int x = 0; x < w; ++x) {
            const bool on = next() % 100 < density;
            mask[y * w + x] = on;
            data[y * stride + x] = on ? 255 : static_cast<std::uint8_t>(next() % 2);  // 0 or 1
          }
        }
        const RunLabels got = LabelRuns(data.data(), w, h, stride, 255);
        const std::vector<int> want = FloodLabels(mask, w, h);
        std::vector<int> labels(mask.size(), -1);
        ASSERT_EQ(got.row_start.size(), static_cast<std::size_t>(h) + 1);
        for (int y = 0; y < h; ++y) {
          for (std::int32_t r = got.row_start[y]; r < got.row_start[y + 1]; ++r) {
            const frame::Run& run = got.runs[r];
            ASSERT_LE(run.x0, run.x1);
            if (r > got.row_start[y]) {
              ASSERT_GT(run.x0, got.runs[r - 1].x1 + 1);  // maximal runs
            }
            for (int x = run.x0; x <= run.x1; ++x) labels[y * w + x] = run.label;
          }
        }
        ASSERT_EQ(labels, want) << w << "x" << h << " density " << density << " workers "
                                << workers;
        int regions = 0;
        for (int l : want) regions = std::max(regions, l + 1);
        EXPECT_EQ(got.regions, regions);
      }
    }
    SetParallelism(previous);
  }
}

TEST(LabelRunsTest, EmptyMasks) {
  const std::uint8_t none[4] = {0, 0, 0, 0};
  for (auto [w, h] : {std::pair{0, 3}, std::pair{4, 0}, std::pair{4, 1}}) {
    const RunLabels got = LabelRuns(none, w, h, 4, 255);
    EXPECT_TRUE(got.runs.empty());
    EXPECT_EQ(got.regions, 0);
    // With w = 0 a single offset is expected whatever h is; the 4 x 1 mask has two.
    EXPECT_EQ(got.row_start.size(), static_cast<std::size_t>(w > 0 ? h : 0) + 1);
  }
}

}  // namespace
}  // namespace mivo::frame
