// Planning and construction of the labelled grid at common screen sizes, with
// and without the cell cache, and the recursive grid's division.
#include <benchmark/benchmark.h>

#include "internal/domain/grid/grid.hpp"
#include "internal/domain/grid/plan.hpp"
#include "internal/domain/recursivegrid/recursivegrid.hpp"

namespace {

using mivo::geom::R;
namespace grid = mivo::grid;

// Width and height pairs. SizeArgs registers one run per pair, and each benchmark reads the pair
// back as range(0) and range(1), so a row added here adds a run to every benchmark below.
constexpr int kSizes[][2] = {{1440, 900}, {3840, 2160}, {6016, 3384}};

void SizeArgs(benchmark::internal::Benchmark* b) {
  for (const auto& s : kSizes) b->Args({s[0], s[1]});
}

void BM_PlanGridDimensions(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0));
  const int h = static_cast<int>(state.range(1));
  // Built once, outside the loop, so that only the planning is timed.
  const auto alphabet = grid::detail::newGridAlphabet("", "", "");
  for (auto _ : state) {
    benchmark::DoNotOptimize(grid::detail::planGridDimensions(w, h, 1, 4, alphabet));
  }
}
BENCHMARK(BM_PlanGridDimensions)->Apply(SizeArgs);

void BM_PlanTwoKeyGrid(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0));
  const int h = static_cast<int>(state.range(1));
  const auto alphabet = grid::detail::newGridAlphabet("asdfghjkl", "", "");
  for (auto _ : state) {
    benchmark::DoNotOptimize(grid::detail::planGridDimensions(w, h, 1, 2, alphabet));
  }
}
BENCHMARK(BM_PlanTwoKeyGrid)->Apply(SizeArgs);

// A cold build: planning, cell layout, label index and prefix set.
void BM_NewGridUncached(benchmark::State& state) {
  const auto bounds = R(0, 0, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  std::size_t cells = 0;
  for (auto _ : state) {
    const auto g = grid::NewGridWithCache(grid::Options{}, nullptr, bounds, nullptr);
    // Overwritten on every pass, so the counter reports the size of the last grid built, not a
    // sum.
    cells = g->Cells().size();
    benchmark::DoNotOptimize(g);
  }
  state.counters["cells"] = static_cast<double>(cells);
}
BENCHMARK(BM_NewGridUncached)->Apply(SizeArgs)->Unit(benchmark::kMicrosecond);

// A warm build: the cell table comes from the cache.
void BM_NewGridCached(benchmark::State& state) {
  const auto bounds = R(0, 0, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  grid::Cache cache;
  // Fills the cache before timing starts, with the same options and bounds as the loop; without it
  // the first timed pass would be a cold build.
  grid::NewGridWithCache(grid::Options{}, nullptr, bounds, &cache);
  for (auto _ : state) {
    benchmark::DoNotOptimize(grid::NewGridWithCache(grid::Options{}, nullptr, bounds, &cache));
  }
}
BENCHMARK(BM_NewGridCached)->Apply(SizeArgs);

void BM_CellLookups(benchmark::State& state) {
  const auto bounds = R(0, 0, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const auto g = grid::NewGridWithCache(grid::Options{}, nullptr, bounds, nullptr);
  // Taken from an existing cell, so the grid must not be empty, and both lookups ask for something
  // that is there.
  const std::string label = g->Cells().back().coordinate;
  for (auto _ : state) {
    // The two-character substring is made inside the loop, so its cost is part of the measured
    // time.
    benchmark::DoNotOptimize(g->HasCoordinatePrefix(label.substr(0, 2)));
    benchmark::DoNotOptimize(g->CellByCoordinate(label));
  }
}
BENCHMARK(BM_CellLookups)->Apply(SizeArgs);

void BM_RecursiveGridZoom(benchmark::State& state) {
  const auto bounds = R(0, 0, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    // Constructed on every pass, so each zoom starts from the full bounds and the time includes
    // construction.
    mivo::recursivegrid::RecursiveGrid g(bounds, 10, 25, 25, {3, 3});
    // The bounds start at 0, so this is a third across and halfway down: (480, 450) for 1440 by
    // 900.
    benchmark::DoNotOptimize(g.ZoomToPoint({bounds.max.x / 3, bounds.max.y / 2}, 10));
  }
}
BENCHMARK(BM_RecursiveGridZoom)->Apply(SizeArgs);

}  // namespace
