/*
 * Checks grid layout, lookups, subgrids and the cache with GoogleTest, mostly against positions
 * worked out by hand for a 1920 x 1080 area. Layout tests build without a cache, so their cells
 * are computed afresh; cache tests pass their own cache and, where time matters, a clock they move
 * by hand. Whether a table was reused is judged by comparing the addresses of the cell vectors. A
 * final sweep over sizes, scales and alphabets checks general properties instead of fixed
 * positions.
 */
#include "internal/domain/grid/grid.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <set>
#include <thread>

namespace mivo::grid {
namespace {

using geom::Point;
using geom::R;

// Leaves row and column labels unset and passes no logger. Without a cache argument nothing is
// reused between calls.
GridPtr Build(int max_len, geom::Rect bounds, std::string chars = "", Cache* cache = nullptr) {
  Options o;
  o.characters = std::move(chars);
  o.max_label_length = max_len;
  return NewGridWithCache(o, nullptr, bounds, cache);
}

TEST(GridTest, FullHdThreeCharacterLayout) {
  const GridPtr g = Build(0, R(0, 0, 1920, 1080));
  // 30-pixel cells give 64 columns by 36 rows, which makes 2304.
  ASSERT_EQ(g->Cells().size(), 2304u);
  // This is the normalised limit, not the length in use: the labels here have three characters.
  EXPECT_EQ(g->MaxLabelLength(), 4);
  const Cell& first = g->Cells().front();
  EXPECT_EQ(first.coordinate, "AAA");
  EXPECT_EQ(first.bounds, R(0, 0, 30, 30));
  EXPECT_EQ(first.center, (Point{15, 15}));
  struct Case {
    const char* label;
    Point min;
  };
  // A label reads region, column, row. ANC is column 13, row 2 of region A, hence 390, 60. Regions
  // are 25 cells wide and high, so B starts at 25 * 30 = 750, and D opens the second band at y =
  // 750 because C reaches the right edge.
  const Case cases[] = {{"ABA", {30, 0}},   {"AAB", {0, 30}},  {"BAA", {750, 0}},
                        {"CAA", {1500, 0}}, {"DAA", {0, 750}}, {"FAA", {1500, 750}},
                        {"ANC", {390, 60}}};
  for (const Case& c : cases) {
    const CellRef cell = g->CellByCoordinate(c.label);
    ASSERT_NE(cell, nullptr) << c.label;
    EXPECT_EQ(cell->bounds.min, c.min) << c.label;
    EXPECT_EQ(cell->bounds.Size(), (Point{30, 30})) << c.label;
  }
  // Region C is 14 columns wide (the grid has 64), so its labels stop at N.
  EXPECT_EQ(g->CellByCoordinate("CPA"), nullptr);
  // Three regions across and two bands down use A to F, so no region G exists.
  EXPECT_EQ(g->CellByCoordinate("GAA"), nullptr);
  // Every cell has its own label, and together the cells tile the area.
  std::set<std::string> labels;
  long long area = 0;
  for (const Cell& c : g->Cells()) {
    labels.insert(c.coordinate);
    area += static_cast<long long>(c.bounds.Dx()) * c.bounds.Dy();
  }
  EXPECT_EQ(labels.size(), 2304u);
  EXPECT_EQ(area, 1920LL * 1080);
}

TEST(GridTest, FullHdTwoCharacterLayout) {
  const GridPtr g = Build(2, R(0, 0, 1920, 1080));
  // 60-pixel cells give 32 columns by 18 rows.
  ASSERT_EQ(g->Cells().size(), 576u);
  struct Case {
    const char* label;
    Point min;
  };
  // Regions are 8 columns wide here: AH is the last cell of the first row at 7 * 60 = 420, AI
  // wraps to the second row, and region B starts at 8 * 60 = 480.
  const Case cases[] = {
      {"AA", {0, 0}}, {"AH", {420, 0}}, {"AI", {0, 60}}, {"AJ", {60, 60}}, {"BA", {480, 0}}};
  for (const Case& c : cases) {
    const CellRef cell = g->CellByCoordinate(c.label);
    ASSERT_NE(cell, nullptr) << c.label;
    EXPECT_EQ(cell->bounds, (geom::Rect{c.min, c.min + Point{60, 60}})) << c.label;
  }
}

TEST(GridTest, LeftoverPixelsGoToTheFirstColumnsAndRows) {
  // 1000 x 700 at the default alphabet: the widths differ by at most one
  // pixel, the wider ones come first, and the last cell ends on the edge.
  const GridPtr g = Build(0, R(10, 20, 1010, 720));
  // Keyed by the left or top edge, so the cells of one column or row collapse into one entry and
  // the map walks them in pixel order.
  std::map<int, int> widths_by_x;
  std::map<int, int> heights_by_y;
  for (const Cell& c : g->Cells()) {
    widths_by_x[c.bounds.min.x] = c.bounds.Dx();
    heights_by_y[c.bounds.min.y] = c.bounds.Dy();
  }
  // Walks the sizes from one side to the other. Each start must equal the sum of the sizes before
  // it, so a gap or an overlap fails at once. The map must not be empty, as the first size is read
  // up front.
  auto check = [](const std::map<int, int>& sizes, int from, int to) {
    int expect_start = from;
    int prev = sizes.begin()->second;
    for (auto [start, size] : sizes) {
      EXPECT_EQ(start, expect_start);
      EXPECT_LE(size, prev);  // never a wider one after a narrower one
      EXPECT_LE(sizes.begin()->second - size, 1);
      prev = size;
      expect_start += size;
    }
    EXPECT_EQ(expect_start, to);
  };
  check(widths_by_x, 10, 1010);
  check(heights_by_y, 20, 720);
}

TEST(GridTest, LookupsAcceptLowerCaseAndRejectUnknowns) {
  const GridPtr g = Build(0, R(0, 0, 1920, 1080));
  EXPECT_EQ(g->CellByCoordinate("aba")->coordinate, "ABA");
  EXPECT_EQ(g->CellByCoordinate("ZZZ"), nullptr);
  EXPECT_TRUE(g->HasCoordinatePrefix("a"));
  EXPECT_TRUE(g->HasCoordinatePrefix("fa"));
  EXPECT_TRUE(g->HasCoordinatePrefix("aaa"));
  EXPECT_FALSE(g->HasCoordinatePrefix(""));
  // Z belongs to the alphabet, but only regions A to F are in use, so no label starts with it.
  EXPECT_FALSE(g->HasCoordinatePrefix("z"));
  // One character longer than the labels, so it can't begin one.
  EXPECT_FALSE(g->HasCoordinatePrefix("aaaa"));
  // Bounds include their minimum and exclude their maximum: pixel 1919 is in the last column,
  // while 1920 is outside.
  EXPECT_EQ(g->CellForPoint({1919, 1079})->bounds.max, (Point{1920, 1080}));
  EXPECT_EQ(g->CellForPoint({1920, 0}), nullptr);
  EXPECT_EQ(g->CellForPoint({-1, 5}), nullptr);
  EXPECT_EQ(g->ValidCharacters(), "ABCDEFGHIJKLMNPQRSTUVWXYZ");
}

TEST(GridTest, CellsOutliveTheirGrid) {
  CellRef cell;
  {
    const GridPtr g = Build(0, R(0, 0, 800, 600));
    // No cache holds this table, so once the grid is gone the cell reference alone keeps it alive.
    cell = g->CellByCoordinate("AB");
  }
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->coordinate, "AB");
}

TEST(GridTest, ValidCharactersMergeAndSortTheAlphabets) {
  Options o;
  o.characters = "kja";
  o.row_labels = "21";
  o.col_labels = "zk";
  const GridPtr g = NewGridWithCache(o, nullptr, R(0, 0, 800, 600), nullptr);
  EXPECT_EQ(g->Characters(), "KJA");
  EXPECT_EQ(g->RowLabels(), "21");
  EXPECT_EQ(g->ColLabels(), "ZK");
  // K occurs in two alphabets but is listed once, and digits sort before letters.
  EXPECT_EQ(g->ValidCharacters(), "12AJKZ");
}

TEST(GridTest, EmptyBoundsGiveAMinimalGridWithAWarning) {
  // The first rectangle has zero width; the second is inverted, with a width of 5 - 10 = -5 and a
  // valid height of 20.
  for (const geom::Rect bounds : {geom::Rect{{0, 0}, {0, 500}}, geom::Rect{{10, 10}, {5, 30}}}) {
    auto log = std::make_shared<logging::Capture>();
    // A new cache for each rectangle, so the size of 0 checked below shows that this build stored
    // nothing.
    Cache cache;
    Options o;
    o.characters = "kja";
    const GridPtr g = NewGridWithCache(o, log, bounds, &cache);
    EXPECT_TRUE(g->Cells().empty());
    EXPECT_TRUE(g->RowLabels().empty());
    EXPECT_TRUE(g->ColLabels().empty());
    EXPECT_EQ(g->ValidCharacters(), "KJA");  // unsorted
    EXPECT_EQ(g->CellForPoint({0, 0}), nullptr);
    EXPECT_FALSE(g->HasCoordinatePrefix("K"));
    const auto warnings = log->Find("Invalid grid bounds, creating minimal grid");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].level, logging::Level::kWarn);
    // The width is logged as computed, so the inverted rectangle reports -5.
    EXPECT_EQ(warnings[0].FieldText("width"), std::to_string(bounds.max.x - bounds.min.x));
    EXPECT_EQ(cache.Size(), 0u);
  }
}

TEST(GridTest, HugeBoundsArePlannedOverACappedArea) {
  const GridPtr g = Build(0, R(0, 0, 200000, 1000));
  ASSERT_FALSE(g->Cells().empty());
  // The grid still reports the requested rectangle; only the cells stop at the cap.
  EXPECT_EQ(g->Bounds(), R(0, 0, 200000, 1000));
  int right = 0;
  for (const Cell& c : g->Cells()) right = std::max(right, c.bounds.max.x);
  EXPECT_LE(right, 50000);
}

TEST(GridTest, OnePixelAreaStillBuilds) {
  const GridPtr g = Build(0, R(5, 5, 6, 6));
  // One pixel over two columns gives base 0 and leftover 1, so the edges are 5, 6, 6. AA gets the
  // only pixel and the other three cells are empty.
  ASSERT_EQ(g->Cells().size(), 4u);  // never fewer than 2 x 2
  EXPECT_EQ(g->CellForPoint({5, 5})->coordinate, "AA");
  EXPECT_EQ(g->CellByCoordinate("AA")->center, (Point{5, 5}));
  EXPECT_EQ(g->CellForPoint({6, 5}), nullptr);
}

TEST(SubgridTest, CellsAndKeys) {
  const auto cells = SubgridCells(R(0, 0, 100, 100), {3, 3});
  // The edges on both axes are 0, 33, 67 and 100, so the middle cells are one pixel larger. The
  // order is row by row: row 1, column 2 is index 1 * 3 + 2 = 5.
  ASSERT_EQ(cells.size(), 9u);
  EXPECT_EQ(cells[0], R(0, 0, 33, 33));
  EXPECT_EQ(cells[1], R(33, 0, 67, 33));
  EXPECT_EQ(cells[5], R(67, 33, 100, 67));  // row 1, column 2
  EXPECT_EQ(cells[8], R(67, 67, 100, 100));
  EXPECT_TRUE(SubgridCells(R(0, 0, 100, 100), {0, 3}).empty());
  EXPECT_TRUE(SubgridCells(R(0, 0, 100, 100), {3, -1}).empty());

  // Nine keys are asked for, but only six distinct ones remain after trimming and dropping
  // repeats.
  EXPECT_EQ(SubgridKeys(" aabbcdef ", 9), U"ABCDEF");
  EXPECT_EQ(SubgridKeys("gcrhtnmwv", 4), U"GCRH");
  EXPECT_EQ(SubgridKeys("abc", 0), U"");
  EXPECT_EQ(SubgridKeys("   ", 9), U"");
  // Unicode white space (no-break and ideographic spaces) is trimmed like
  // ASCII; inside the keys it is a key like any other.
  EXPECT_EQ(SubgridKeys("\u00A0ab\u3000", 9), U"AB");
  EXPECT_EQ(SubgridKeys("\u2003\u00A0", 9), U"");
  EXPECT_EQ(SubgridKeys("a\u00A0b", 9), U"A\u00A0B");
}

// The function from Fn captures this object's address, so the clock must stay in place and outlive
// the cache. The tests declare it before the cache, which is therefore destroyed first.
struct FakeClock {
  std::chrono::steady_clock::time_point now{};
  Cache::Clock Fn() {
    return [this] { return now; };
  }
};

TEST(CacheTest, ReusesWithinTheHourPerOrigin) {
  FakeClock clock;
  Cache cache(clock.Fn());
  const GridPtr a = Build(0, R(0, 0, 800, 600), "", &cache);
  const GridPtr b = Build(0, R(0, 0, 800, 600), "", &cache);
  EXPECT_EQ(&a->Cells(), &b->Cells());  // shared, not rebuilt
  // The same size at another origin needs its own entry, because cells store absolute positions.
  const GridPtr moved = Build(0, R(800, 0, 1600, 600), "", &cache);
  EXPECT_NE(&a->Cells(), &moved->Cells());
  EXPECT_EQ(moved->Cells().front().bounds.min, (Point{800, 0}));
  // The limit is part of the key: 3 here against the 4 that 0 normalises to.
  const GridPtr other_opts = Build(3, R(0, 0, 800, 600), "", &cache);
  EXPECT_NE(&a->Cells(), &other_opts->Cells());
  EXPECT_EQ(cache.Size(), 3u);
}

TEST(CacheTest, EntriesExpireAnHourAfterStoringEvenWhenUsed) {
  FakeClock clock;
  Cache cache(clock.Fn());
  const GridPtr a = Build(0, R(0, 0, 800, 600), "", &cache);
  clock.now += std::chrono::minutes(59);
  EXPECT_EQ(&Build(0, R(0, 0, 800, 600), "", &cache)->Cells(), &a->Cells());
  clock.now += std::chrono::minutes(1);  // exactly one hour: still valid
  EXPECT_EQ(&Build(0, R(0, 0, 800, 600), "", &cache)->Cells(), &a->Cells());
  clock.now += std::chrono::seconds(1);
  // At 3601 seconds the entry is past its lifetime, although it was used a second earlier. Holding
  // on to a keeps the old table alive, so the new one can't reuse its address and pass for it.
  EXPECT_NE(&Build(0, R(0, 0, 800, 600), "", &cache)->Cells(), &a->Cells());
}

TEST(CacheTest, NinthEntryEvictsTheLeastRecentlyUsed) {
  FakeClock clock;
  Cache cache(clock.Fn());
  // Keys that differ only in width are enough to make separate entries.
  auto key = [](int i) {
    CacheKey k;
    k.width = i;
    return k;
  };
  std::vector<std::shared_ptr<const CellTable>> tables;
  for (int i = 0; i < 8; ++i) {
    tables.push_back(std::make_shared<CellTable>());
    cache.Put(tables.back(), key(i));
  }
  ASSERT_EQ(cache.Get(key(0)), tables[0]);  // 0 is now the most recent; 1 the least
  // The order was 0, 7, 6, down to 1, so the ninth entry pushes out 1.
  cache.Put(std::make_shared<CellTable>(), key(8));
  EXPECT_EQ(cache.Size(), 8u);
  EXPECT_EQ(cache.Get(key(1)), nullptr);
  EXPECT_EQ(cache.Get(key(0)), tables[0]);
  EXPECT_EQ(cache.Get(key(2)), tables[2]);
  // Storing a present key replaces it without growing.
  auto replacement = std::make_shared<CellTable>();
  cache.Put(replacement, key(2));
  EXPECT_EQ(cache.Get(key(2)), replacement);
  EXPECT_EQ(cache.Size(), 8u);
}

TEST(CacheTest, ConcurrentBuildsShareOneCache) {
  Cache cache;
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 60; ++i) {
        // Twelve origins compete for eight places, so entries are evicted while other threads
        // build and read.
        const int x = ((i + t) % 12) * 100;  // more rectangles than the cache holds
        const GridPtr g = Build(0, R(x, 0, x + 640, 480), "", &cache);
        // A table returned for the wrong key would show up as a different origin.
        if (g->Cells().front().bounds.min != Point{x, 0}) ++wrong;
      }
    });
  }
  // Joining comes before reading the results, and also before the cache and counter that the
  // threads use by reference go away.
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  // Each thread visits all twelve origins, so the cache must end up full but not over its
  // capacity.
  EXPECT_EQ(cache.Size(), Cache::kCapacity);
}

TEST(CacheTest, ProcessCacheServesNewGridWithOptions) {
  Options o;
  o.characters = "qwertyuiop";
  const GridPtr a = NewGridWithOptions(o, nullptr, R(3, 7, 1003, 707));
  const GridPtr b = NewGridWithOptions(o, nullptr, R(3, 7, 1003, 707));
  // a is still held here, so equal addresses mean one shared table.
  EXPECT_EQ(&a->Cells(), &b->Cells());
}

}  // namespace
}  // namespace mivo::grid

namespace mivo::grid {
namespace {

// Across screen sizes, scales and alphabets the cells never overlap, carry
// unique labels of one length, and cover the area unless the labels run out.
TEST(GridTest, CellsTileTheAreaWithUniqueLabels) {
  struct Case {
    int w, h;
    Options o;
    bool full;  // whether the labels suffice to cover everything
  };
  auto opts = [](std::string chars, std::string rows, std::string cols, int len, double scale) {
    return Options{std::move(chars), std::move(rows), std::move(cols), len, scale};
  };
  // Rows marked false run out of labels: two letters in two positions give at most 2 * 2 = 4, and
  // nine letters in three give 9 * 9 * 9 = 729. The NaN and negative scales check that odd values
  // still lead to a usable grid, and the last alphabet contains two-byte characters.
  const Case cases[] = {
      {3, 2, opts("", "", "", 0, 1), true},
      {7, 500, opts("", "", "", 0, 1), true},
      {1440, 900, opts("asdfghjkl", "", "", 0, 1), true},
      {1440, 900, opts("asdfghjkl", "", "", 3, 1), false},
      {1440, 900, opts("asdfghjkl", "", "", 2, 2), false},
      {2880, 1800, opts("", "", "", 0, 2), true},
      {5120, 1440, opts("qwer", "12", "zxcv", 0, 1), false},
      {3840, 2160, opts("ab", "", "", 2, 1), false},
      {1920, 1080, opts("ab", "c", "d", 4, 1), false},
      {6016, 3384, opts("", "", "", 0, std::nan("")), true},
      {1000, 3000, opts("\xC3\xA9\xC3\xA0uio", "", "", 3, -4), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.w << "x" << c.h << " " << c.o.characters << " len " << c.o.max_label_length);
    const GridPtr g = NewGridWithCache(c.o, nullptr, R(0, 0, c.w, c.h), nullptr);
    ASSERT_FALSE(g->Cells().empty());
    std::set<std::string> labels;
    long long area = 0;
    // Counts characters rather than bytes by skipping UTF-8 continuation bytes, whose top bits are
    // 10. For the bytes C3 A9, C3 is counted and A9 is not, which gives 1.
    auto chars = [](const std::string& label) {
      return std::count_if(label.begin(), label.end(),
                           [](char ch) { return (static_cast<unsigned char>(ch) & 0xC0) != 0x80; });
    };
    const auto length = chars(g->Cells().front().coordinate);
    for (const Cell& cell : g->Cells()) {
      EXPECT_FALSE(cell.bounds.Empty());
      EXPECT_TRUE(cell.bounds.In(g->Bounds()));
      EXPECT_TRUE(cell.bounds.Contains(cell.center));
      EXPECT_EQ(chars(cell.coordinate), length);
      EXPECT_EQ(g->CellByCoordinate(cell.coordinate)->bounds, cell.bounds);
      // The lookup returns the first match, so this also shows that no earlier cell covers this
      // centre.
      EXPECT_EQ(g->CellForPoint(cell.center)->coordinate, cell.coordinate);
      labels.insert(cell.coordinate);
      area += static_cast<long long>(cell.bounds.Dx()) * cell.bounds.Dy();
    }
    EXPECT_EQ(labels.size(), g->Cells().size());
    if (c.full) {
      // With each cell inside the bounds, a smaller sum would mean uncovered pixels.
      EXPECT_EQ(area, static_cast<long long>(c.w) * c.h);
    }
    EXPECT_LE(area, static_cast<long long>(c.w) * c.h);
  }
}

}  // namespace
}  // namespace mivo::grid
