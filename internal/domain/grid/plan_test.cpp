#include "internal/domain/grid/plan.hpp"

#include <gtest/gtest.h>

namespace mivo::grid::detail {
namespace {

TEST(CellSizesTest, ByLogicalAreaAndAspect) {
  struct Case {
    int w, h;
    double scale;
    std::pair<int, int> want;
  };
  const Case cases[] = {
      {1920, 1080, 1, {30, 80}},   {2880, 1800, 2, {60, 120}}, {5120, 1440, 1, {50, 144}},
      {1000, 3000, 1, {40, 120}},  {800, 600, 1, {30, 60}},    {2560, 1440, 1, {40, 100}},
      {1500, 1000, 1.5, {45, 90}},  // 0.5 rounds away from zero
  };
  for (const Case& c : cases) {
    EXPECT_EQ(calculateOptimalCellSizes(c.w, c.h, c.scale), c.want) << c.w << "x" << c.h;
  }
}

TEST(FindValidGridConfigurationsTest, OrderAndScores) {
  const auto got = findValidGridConfigurations(100, 100, 30, 60);
  ASSERT_EQ(got.size(), 4u);
  const std::pair<int, int> order[] = {{3, 3}, {3, 2}, {2, 3}, {2, 2}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(got[i].cols, order[i].first);
    EXPECT_EQ(got[i].rows, order[i].second);
  }
  EXPECT_EQ(got[0].cell_w, 33);
  EXPECT_EQ(got[0].score, 0);
  EXPECT_NEAR(got[3].score, 0.0556, 5e-5);
  EXPECT_EQ(selectBestCandidate(got, 100, 100, 30, 60), (std::pair<int, int>{3, 3}));
}

// Planning picks its counts without listing every candidate and stops where
// none can win any more; it must land where the full list does, ties
// included, over screens of every shape and size bounds of every kind
// (none fitting, equal bounds, empty ranges).
TEST(BestGridCountsTest, AgreesWithTheFullList) {
  const auto check = [](int w, int h, int min_size, int max_size) {
    const auto want =
        selectBestCandidate(findValidGridConfigurations(w, h, min_size, max_size), w, h, min_size, max_size);
    EXPECT_EQ(bestGridCounts(w, h, min_size, max_size), want) << w << "x" << h << " " << min_size << ".." << max_size;
  };
  for (int w = 1; w <= 8000; w += 397) {
    for (int h = 1; h <= 5000; h += 263) {
      for (const double scale : {1.0, 2.0}) {
        const auto [min_size, max_size] = calculateOptimalCellSizes(w, h, scale);
        check(w, h, min_size, max_size);
      }
      check(w, h, 17, 17);
      check(w, h, 40, 30);
      check(w, h, 0, 50);
    }
  }
  check(6016, 3384, 50, 120);
  check(3840, 2160, 50, 120);
  check(600, 600, 20, 20);  // every candidate square: the first of equal scores wins
}

TEST(SelectBestCandidateTest, TiesKeepTheEarlierAndEmptyListFallsBack) {
  const std::vector<Candidate> tied = {{5, 4, 0, 0, 0.5}, {4, 4, 0, 0, 0.5}, {3, 3, 0, 0, 0.7}};
  EXPECT_EQ(selectBestCandidate(tied, 0, 0, 1, 1), (std::pair<int, int>{5, 4}));
  EXPECT_EQ(selectBestCandidate({}, 100, 20, 30, 60), (std::pair<int, int>{3, 1}));
  // Start at width div minimum and grow until cells fit the maximum.
  EXPECT_EQ(selectBestCandidate({}, 1000, 50, 600, 400), (std::pair<int, int>{3, 1}));
}

TEST(FitToAvailableRegionsTest, ShrinksUntilRegionsFit) {
  struct Case {
    int cols, rows, rw, rh;
    std::int64_t count;
    std::pair<int, int> want;
  };
  const Case cases[] = {
      {10, 10, 3, 3, 4, {6, 6}},
      {10, 10, 0, 3, 4, {10, 10}},  // nothing to fit against
      {10, 10, 3, 3, 0, {10, 10}},
      {10, 10, 1, 1, 1, {2, 2}},  // stops at 2 x 2 even when that does not fit
      {2, 10, 1, 1, 3, {2, 2}},   // only rows can go
      {9, 9, 3, 3, 9, {9, 9}},    // already fits
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fitToAvailableRegions(c.cols, c.rows, c.rw, c.rh, c.count), c.want)
        << c.cols << "x" << c.rows;
  }
}

TEST(PlanGridDimensionsTest, ReferenceScreens) {
  const GridAlphabet def = newGridAlphabet("", "", "");
  const GridAlphabet home = newGridAlphabet("asdfghjkl", "", "");
  struct Case {
    int w, h, max_len;
    const GridAlphabet* a;
    GridPlan want;
  };
  const Case cases[] = {
      {1920, 1080, 4, &def, {36, 64, 25, 25, 3, 25}},
      {1920, 1080, 2, &def, {18, 32, 3, 8, 2, 25}},
      {1440, 900, 4, &home, {30, 48, 9, 9, 4, 81}},
      {1440, 900, 3, &home, {21, 27, 9, 9, 3, 9}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(planGridDimensions(c.w, c.h, 1, c.max_len, *c.a), c.want)
        << c.w << "x" << c.h << " max " << c.max_len;
  }
}

TEST(PlanGridDimensionsTest, TinyAndDegenerateAreasStayUsable) {
  const GridAlphabet def = newGridAlphabet("", "", "");
  // Too small for any candidate: counts are raised to 2 x 2.
  const GridPlan tiny = planGridDimensions(10, 10, 1, 4, def);
  EXPECT_EQ(tiny.cols, 2);
  EXPECT_EQ(tiny.rows, 2);
  EXPECT_EQ(tiny.label_length, 2);
  // Two main characters and two column characters at length 2 on a big
  // screen: the two-key plan still yields at least two cells.
  const GridPlan two = planGridDimensions(1920, 1080, 1, 2, newGridAlphabet("ab", "", ""));
  EXPECT_GE(two.cols * two.rows, 2);
  EXPECT_LE(two.cols * two.rows, 4);
  // Zero or absurd inputs answer without dividing by zero.
  EXPECT_GE(planGridDimensions(100, 0, 1, 4, def).rows, 1);
  EXPECT_GE(planGridDimensions(100, 100, 0, 4, def).cols, 1);
}

TEST(PlanTwoKeyGridTest, PrefersTwoDimensionalArrangements) {
  // Four main and four column characters on a wide area: 2-D wins over a
  // single row even when the row scores better.
  const GridPlan p = planTwoKeyGrid(4000, 100, 40, 2, 4, 4);
  EXPECT_GE(p.cols, 2);
  EXPECT_GE(p.rows, 2);
  EXPECT_EQ(p.label_length, 2);
  EXPECT_EQ(p.region_count, 4);
}

}  // namespace
}  // namespace mivo::grid::detail
