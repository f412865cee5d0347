/*
 * Checks the caches by counting how often the wrapped function runs: a repeated key must not raise
 * the count, while a new key or an earlier failure must. Sizes are compared as well, to show what
 * is kept and when the map is emptied.
 */
#include "internal/adapter/platform/fontcache/fontcache.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace mivo::fontcache {
namespace {

TEST(ResolverTest, ResolvesEachNameOnce) {
  int calls = 0;
  Resolver r([&](std::string_view name) {
    ++calls;
    return "<" + std::string(name) + ">";
  });
  EXPECT_EQ(r.Resolve("sans"), "<sans>");
  EXPECT_EQ(r.Resolve("sans"), "<sans>");
  EXPECT_EQ(r.Resolve(" sans"), "< sans>");  // the name as asked is the key
  // Three requests but two distinct keys: "sans" is computed once, and " sans" with its leading
  // blank once more.
  EXPECT_EQ(calls, 2);
}

// A measuring function that counts its calls and fails for size 0.
struct CountingMeasure {
  // Atomic because the concurrent test calls the function from four threads.
  std::atomic<int> calls{0};
  MeasureFunc Func() {
    return [this](std::string_view text, std::string_view, double size,
                  bool bold) -> derrors::Result<ports::TextMetrics> {
      ++calls;
      if (size <= 0) return derrors::Failf(derrors::kInternal, "CoreText could not measure the text");
      // The width depends on length, size and weight, so a mixed-up entry shows: "ab" at 10 is 2 *
      // 10 = 20, and 40 in bold.
      return ports::TextMetrics{static_cast<double>(text.size()) * size * (bold ? 2 : 1), size};
    };
  }
};

TEST(MeasurerTest, KeepsMeasurementsByAllFourParts) {
  CountingMeasure m;
  Measurer cache(m.Func());
  ASSERT_EQ(cache.Measure("ab", "Menlo", 10, false).value(), (ports::TextMetrics{20, 10}));
  ASSERT_TRUE(cache.Measure("ab", "Menlo", 10, false));
  EXPECT_EQ(m.calls, 1);
  EXPECT_EQ(cache.Measure("ab", "Menlo", 10, true).value().width, 40);  // bold is a key of its own
  ASSERT_TRUE(cache.Measure("ab", "Helvetica", 10, false));
  ASSERT_TRUE(cache.Measure("ab", "Menlo", 10.5, false));
  ASSERT_TRUE(cache.Measure("abc", "Menlo", 10, false));
  // One call for the first key, none for its repeat, then one for each of the four variants that
  // change a single part.
  EXPECT_EQ(m.calls, 5);
  EXPECT_EQ(cache.Size(), 5u);
}

TEST(MeasurerTest, FailuresPassThroughAndAreMeasuredAgain) {
  CountingMeasure m;
  Measurer cache(m.Func());
  for (int i = 0; i < 2; ++i) {
    auto r = cache.Measure("x", "", 0, false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Text(), "[INTERNAL] CoreText could not measure the text");
  }
  EXPECT_EQ(m.calls, 2);
  EXPECT_EQ(cache.Size(), 0u);
}

TEST(MeasurerTest, AFullCacheIsDroppedWhole) {
  CountingMeasure m;
  Measurer cache(m.Func());
  // Filling up to the limit exactly must not drop anything; only the next new key does.
  for (std::size_t i = 0; i < Measurer::kMaxEntries; ++i) ASSERT_TRUE(cache.Measure(std::to_string(i), "", 12, false));
  EXPECT_EQ(cache.Size(), Measurer::kMaxEntries);
  ASSERT_TRUE(cache.Measure("one more", "", 12, false));
  EXPECT_EQ(cache.Size(), 1u);
  ASSERT_TRUE(cache.Measure("one more", "", 12, false));
  // The 4096 fills and one call for "one more" make 4097; its repeat is served from the entry
  // stored after the clearing.
  EXPECT_EQ(m.calls, static_cast<int>(Measurer::kMaxEntries) + 1);
}

TEST(MeasurerTest, ConcurrentCallersAgree) {
  CountingMeasure m;
  Measurer cache(m.Func());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        auto r = cache.Measure(std::to_string(i % 50), "", 12, i % 2 == 0);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->width, static_cast<double>(std::to_string(i % 50).size()) * 12 * (i % 2 == 0 ? 2 : 1));
      }
    });
  }
  for (auto& t : threads) t.join();
  // Since 50 is even, i % 50 is even exactly when i is, so each text always comes with the same
  // weight: 50 keys, not 100. The calls are not counted, because threads missing the same key may
  // each measure it.
  EXPECT_EQ(cache.Size(), 50u);
}

}  // namespace
}  // namespace mivo::fontcache
