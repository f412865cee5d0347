/*
 * Checks how Rows and Chunks split work into bands and how Resample and Downsample average pixels.
 * Two helpers run a loop under a fixed worker count and return its bands sorted, so the expected
 * splits hold whatever the machine's processor count. The resampling tests start from small
 * buffers with means worked out by hand, then compare noise against a plain per-pixel average,
 * which reaches the copying, halving and general paths. The worker count is process-wide, so tests
 * that change it put it back through a scoped guard.
 */
#include "internal/adapter/vision/frame/frame.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "internal/derrors/derrors.hpp"

namespace mivo::frame {
namespace {

class ParallelismGuard {
 public:
  // SetParallelism answers the count in force before the call, which the destructor hands back, so
  // nested guards must end in reverse order, as scopes do.
  explicit ParallelismGuard(int n) : previous_(SetParallelism(n)) {}
  ~ParallelismGuard() { SetParallelism(previous_); }

 private:
  int previous_;
};

std::vector<std::pair<int, int>> Bands(int n, int workers) {
  ParallelismGuard guard(workers);
  std::mutex mu;
  std::vector<std::pair<int, int>> got;
  Rows(n, [&](int first, int end) {
    // Bands may run on pool threads at the same time, so the shared vector needs the lock.
    std::scoped_lock lock(mu);
    got.emplace_back(first, end);
  });
  // Bands finish in no fixed order; sorting by first row makes the result comparable.
  std::sort(got.begin(), got.end());
  return got;
}

TEST(RowsTest, SplitsIntoContiguousBands) {
  using B = std::vector<std::pair<int, int>>;
  // The band size rounds up: (10 + 3) / 4 = 3 rows, which leaves one row for the last band.
  EXPECT_EQ(Bands(10, 4), (B{{0, 3}, {3, 6}, {6, 9}, {9, 10}}));
  EXPECT_EQ(Bands(1, 4), (B{{0, 1}}));
  EXPECT_EQ(Bands(0, 4), B{});
  EXPECT_EQ(Bands(-3, 4), B{});
  // Workers are capped at the row count, so 8 workers on 3 rows give 3 bands and no empty one.
  EXPECT_EQ(Bands(3, 8), (B{{0, 1}, {1, 2}, {2, 3}}));
  EXPECT_EQ(Bands(5, 1), (B{{0, 5}}));
}

std::vector<std::pair<int, int>> ChunkBands(int n, int workers, int unit) {
  ParallelismGuard guard(workers);
  std::mutex mu;
  std::vector<std::pair<int, int>> got;
  Chunks(
      n,
      [&](int first, int end) {
        std::scoped_lock lock(mu);
        got.emplace_back(first, end);
      },
      unit);
  std::sort(got.begin(), got.end());
  return got;
}

TEST(ChunksTest, FourBandsPerWorkerOnUnitBoundaries) {
  using B = std::vector<std::pair<int, int>>;
  EXPECT_EQ(ChunkBands(10, 1, 1), (B{{0, 10}}));
  EXPECT_EQ(ChunkBands(8, 2, 1), (B{{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 8}}));
  // Four workers would allow 16 bands, but 3 units can fill only 3.
  EXPECT_EQ(ChunkBands(3, 4, 1), (B{{0, 1}, {1, 2}, {2, 3}}));
  EXPECT_EQ(ChunkBands(0, 4, 1), B{});
  // 100 rows in units of 16: 7 units, at most 8 bands; the last is short.
  EXPECT_EQ(ChunkBands(100, 2, 16),
            (B{{0, 16}, {16, 32}, {32, 48}, {48, 64}, {64, 80}, {80, 96}, {96, 100}}));
  // 1000 rows, 2 workers: 8 bands of 125.
  const B big = ChunkBands(1000, 2, 1);
  // Stops here on a wrong count, since the loop takes its length from the result.
  ASSERT_EQ(big.size(), 8u);
  for (std::size_t i = 0; i < big.size(); ++i) {
    EXPECT_EQ(big[i], std::pair(static_cast<int>(125 * i), static_cast<int>(125 * (i + 1))));
  }
}

// The inner Rows runs inside a row function, when the pool may be fully busy; it still ends
// because the calling thread claims whatever bands no worker takes.
TEST(RowsTest, NestedAndRepeatedCallsCoverEveryRow) {
  ParallelismGuard guard(4);
  std::vector<std::atomic<int>> hits(64 * 64);
  for (int round = 0; round < 20; ++round) {
    Rows(64, [&](int first, int end) {
      for (int y = first; y < end; ++y) {
        Rows(64, [&](int x0, int x1) {
          for (int x = x0; x < x1; ++x) hits[y * 64 + x].fetch_add(1);
        });
      }
    });
  }
  // One hit per round: a skipped band leaves a cell below 20, a band run twice pushes it above.
  for (const auto& h : hits) ASSERT_EQ(h.load(), 20);
}

// Needs w * h red values. Green and blue are constant but different, so a mix-up of channels
// shows, and alpha is 0 so that an output of 255 must come from Resample.
Image Filled(int w, int h, const std::vector<std::uint8_t>& channel_r) {
  Image img = Image::Make(w, h);
  for (int i = 0; i < w * h; ++i) {
    img.pix[4 * i] = channel_r[i];
    img.pix[4 * i + 1] = 7;
    img.pix[4 * i + 2] = 200;
    img.pix[4 * i + 3] = 0;
  }
  return img;
}

TEST(ResampleTest, BoxAverageWithSmallerEdgeBlocks) {
  // 5 x 3, red channel values chosen so each block's mean is checkable.
  const std::vector<std::uint8_t> r = {
      1, 2, 10, 10, 50,  //
      1, 2, 20, 20, 51,  //
      9, 9, 30, 31, 100,
  };
  Image src = Filled(5, 3, r);
  auto out = Resample(src.pix, src.stride, 5, 3, kChannelsRGBA, 2);
  ASSERT_TRUE(out.has_value()) << out.error();
  ASSERT_EQ(out->width, 3);
  ASSERT_EQ(out->height, 2);
  auto red = [&](int x, int y) { return out->Row(y)[4 * x]; };
  EXPECT_EQ(red(0, 0), 2);    // (1+2+1+2 + 2)/4
  EXPECT_EQ(red(1, 0), 15);   // (10+10+20+20+2)/4
  EXPECT_EQ(red(2, 0), 51);   // (50+51+1)/2: two source pixels, half rounds up
  EXPECT_EQ(red(0, 1), 9);    // bottom row holds one source row
  EXPECT_EQ(red(1, 1), 31);   // (30+31+1)/2
  EXPECT_EQ(red(2, 1), 100);  // the bottom-right block is one pixel
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      EXPECT_EQ(out->Row(y)[4 * x + 1], 7);
      EXPECT_EQ(out->Row(y)[4 * x + 2], 200);
      EXPECT_EQ(out->Row(y)[4 * x + 3], 255);
    }
  }
}

TEST(ResampleTest, RoundsHalvesUp) {
  struct Case {
    std::vector<std::uint8_t> values;
    int want;
  };
  // The factor equals the width, so each row shrinks to one pixel: (1+2+1)/2 = 2, (1+1+2+1)/3 = 1
  // and (0+255+1)/2 = 128. Widths of 2 take the halving path, the width of 3 the general one.
  for (const Case& c : {Case{{1, 2}, 2}, Case{{1, 1, 2}, 1}, Case{{0, 255}, 128}}) {
    const int w = static_cast<int>(c.values.size());
    Image src = Filled(w, 1, c.values);
    auto out = Resample(src.pix, src.stride, w, 1, kChannelsRGBA, w);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->Row(0)[0], c.want) << testing::PrintToString(c.values);
  }
}

TEST(ResampleTest, SwapsBlueAndRedAndHonoursStride) {
  // Two rows with a padded stride of 12 bytes for one pixel each.
  std::vector<std::uint8_t> buf = {10, 20, 30, 40, 99, 99, 99, 99, 99, 99, 99, 99, 11, 21, 31, 41};
  // The last row needs no padding: 12 * 1 + 4 * 1 = 16 bytes, exactly what the buffer holds.
  auto out = Resample(buf, 12, 1, 2, kChannelsBGRA, 1);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(std::vector<std::uint8_t>(out->pix.begin(), out->pix.end()),
            (std::vector<std::uint8_t>{30, 20, 10, 255, 31, 21, 11, 255}));
  auto plain = Resample(buf, 12, 1, 1, kChannelsRGBA, 0);
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->pix, (std::vector<std::uint8_t>{10, 20, 30, 255}));
}

// The box average of the definition, one source pixel at a time.
std::vector<std::uint8_t> NaiveResample(const std::vector<std::uint8_t>& pix, int stride, int w,
                                        int h, int order, int factor) {
  const int ow = (w + factor - 1) / factor, oh = (h + factor - 1) / factor;
  std::vector<std::uint8_t> out;
  for (int y = 0; y < oh; ++y) {
    for (int x = 0; x < ow; ++x) {
      unsigned sum[3] = {0, 0, 0}, count = 0;
      for (int sy = y * factor; sy < std::min(h, (y + 1) * factor); ++sy) {
        for (int sx = x * factor; sx < std::min(w, (x + 1) * factor); ++sx, ++count) {
          for (int c = 0; c < 3; ++c) sum[c] += pix[sy * stride + 4 * sx + c];
        }
      }
      const int red = order == kChannelsBGRA ? 2 : 0;
      // Sums are kept in source order; picking them as red, 1, 2 - red puts them out as red,
      // green, blue for both orders.
      for (int c : {red, 1, 2 - red}) out.push_back((sum[c] + count / 2) / count);
      out.push_back(255);
    }
  }
  return out;
}

TEST(ResampleTest, MatchesTheBoxAverageOnEveryShape) {
  // Widths around the 8-pixel steps of the halving kernel, odd heights, a
  // padded stride, noise in every channel.
  std::uint32_t seed = 12345;
  // Width 37 halves to 18 whole pairs, 16 in SIMD and 2 in the scalar loop, plus an odd column;
  // height 23 leaves a last row without a partner.
  for (auto [w, h] : {std::pair{37, 23}, std::pair{64, 8}, std::pair{1, 5}, std::pair{33, 1},
                      std::pair{9, 4}, std::pair{200, 3}}) {
    const int stride = 4 * w + 12;
    std::vector<std::uint8_t> pix(static_cast<std::size_t>(stride) * h);
    // The fixed seed makes a failure repeatable.
    for (auto& b : pix) b = static_cast<std::uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
    for (int order : {kChannelsRGBA, kChannelsBGRA}) {
      for (int factor : {1, 2, 3}) {
        auto out = Resample(pix, stride, w, h, order, factor);
        ASSERT_TRUE(out.has_value());
        ASSERT_EQ(out->pix, NaiveResample(pix, stride, w, h, order, factor))
            << w << "x" << h << " order " << order << " factor " << factor;
      }
    }
  }
}

TEST(ResampleTest, RefusesBuffersThatDoNotHoldTheFrame) {
  std::vector<std::uint8_t> buf(15);
  struct Case {
    int stride, w, h;
  };
  // In turn: a stride of 4 under the 8 bytes of a row, 8 + 8 = 16 bytes wanted from 15, a negative
  // width, and a stride of 0.
  for (const Case& c : {Case{4, 2, 1}, Case{8, 2, 2}, Case{8, -1, 1}, Case{0, 1, 1}}) {
    auto out = Resample(buf, c.stride, c.w, c.h, kChannelsRGBA, 1);
    ASSERT_FALSE(out.has_value()) << c.stride << " " << c.w << "x" << c.h;
    EXPECT_TRUE(derrors::IsCode(out.error(), derrors::kInvalidInput));
  }
  // With no pixels the stride and buffer checks are skipped, so an empty span passes.
  auto empty = Resample({}, 0, 0, 0, kChannelsRGBA, 3);
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->Empty());
}

TEST(DownsampleTest, FactorOneOrLessIsTheSameImage) {
  auto img = std::make_shared<const Image>(Image::Make(4, 4));
  for (int factor : {1, 0, -2}) {
    auto out = Downsample(img, factor);
    ASSERT_TRUE(out.has_value());
    // Comparing pointers shows that no copy was made.
    EXPECT_EQ(out->get(), img.get());
  }
  auto half = Downsample(img, 2);
  ASSERT_TRUE(half.has_value());
  EXPECT_NE(half->get(), img.get());
  EXPECT_EQ((*half)->width, 2);
  EXPECT_EQ((*half)->height, 2);
}

}  // namespace
}  // namespace mivo::frame
