/*
 * Pins down the edges of integer geometry: 64-bit sums and conversions that stop at the ends of
 * their range, and rectangles that hold their minimum corner but not their maximum one. Each test
 * compares fixed inputs with expected values and shares no state with the others.
 */
#include "internal/geom/geom.hpp"
#include "internal/geom/saturate.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace mivo::geom {
namespace {

TEST(ClampToInt, SaturatesAtTheIntRangeOrTheGivenBounds) {
  constexpr int kMax = std::numeric_limits<int>::max();
  constexpr int kMin = std::numeric_limits<int>::min();
  EXPECT_EQ(ClampToInt(-7), -7);
  EXPECT_EQ(ClampToInt(std::int64_t{kMax} + 1), kMax);
  EXPECT_EQ(ClampToInt(std::numeric_limits<std::int64_t>::max()), kMax);
  EXPECT_EQ(ClampToInt(std::int64_t{kMin} - 1), kMin);
  EXPECT_EQ(ClampToInt(std::numeric_limits<std::int64_t>::min()), kMin);
  // 2^40 has 32 zero low bits, so narrowing it to int before clamping would give 0 here instead of
  // 100.
  EXPECT_EQ(ClampToInt(std::int64_t{1} << 40, 0, 100), 100);
  EXPECT_EQ(ClampToInt(-5, 0, 100), 0);
}

TEST(SaturatingAdd, StopsAtTheEndsOfTheRange) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(SaturatingAdd(40, -2), 38);
  EXPECT_EQ(SaturatingAdd(kMax, 1), kMax);
  EXPECT_EQ(SaturatingAdd(kMax - 1, kMax), kMax);
  EXPECT_EQ(SaturatingAdd(kMin, -1), kMin);
  EXPECT_EQ(SaturatingAdd(-1, kMin), kMin);
  // Operands of opposite sign cannot overflow, so the exact sum comes back.
  EXPECT_EQ(SaturatingAdd(kMin, kMax), -1);
}

TEST(Rect, EmptyRectanglesAreAllEqual) {
  EXPECT_TRUE(R(5, 5, 5, 9).Empty());
  EXPECT_EQ(R(5, 5, 5, 9), R(-3, 0, 10, 0));
  EXPECT_EQ(R(5, 5, 5, 9), Rect{});
  EXPECT_NE(R(0, 0, 1, 1), R(0, 0, 1, 2));
  const Rect inverted{{10, 10}, {0, 0}};
  EXPECT_TRUE(inverted.Empty());
  EXPECT_EQ(inverted.Canon(), R(0, 0, 10, 10));
}

TEST(Rect, MaxCornerLiesOutside) {
  const Rect r = R(0, 0, 10, 20);
  EXPECT_TRUE(r.Contains({0, 0}));
  EXPECT_TRUE(r.Contains({9, 19}));
  EXPECT_FALSE(r.Contains({10, 5}));
  EXPECT_FALSE(r.Contains({5, 20}));
  EXPECT_EQ(r.Dx(), 10);
  EXPECT_EQ(r.Dy(), 20);
  EXPECT_EQ(r.Center(), Pt(5, 10));
}

TEST(Rect, SetOperations) {
  const Rect a = R(0, 0, 10, 10), b = R(5, 5, 15, 15), far = R(20, 20, 30, 30);
  EXPECT_EQ(a.Intersect(b), R(5, 5, 10, 10));
  EXPECT_TRUE(a.Intersect(far).Empty());
  EXPECT_EQ(a.Union(b), R(0, 0, 15, 15));
  // An empty operand adds nothing: counting its origin corner would give (0,0)-(15,15).
  EXPECT_EQ(Rect{}.Union(b), b);
  EXPECT_TRUE(a.Overlaps(b));
  EXPECT_FALSE(a.Overlaps(R(10, 0, 20, 10)));  // touching edges do not overlap
  EXPECT_TRUE(R(2, 2, 3, 3).In(a));
  EXPECT_FALSE(b.In(a));
  EXPECT_EQ(a.Add({-1920, 5}), R(-1920, 5, -1910, 15));
  EXPECT_EQ(a.Inset(2), R(2, 2, 8, 8));
  EXPECT_EQ(a.String(), "(0,0)-(10,10)");
}

TEST(Rect, NegativeCoordinatesCentreTowardMinimum) {
  EXPECT_EQ(R(-1920, -1080, 0, 0).Center(), Pt(-960, -540));
  // The x midpoint is -1.5 and goes down to -2, where integer division by 2 would truncate to -1.
  EXPECT_EQ(R(-3, 0, 0, 1).Center(), Pt(-2, 0));
}

}  // namespace
}  // namespace mivo::geom
