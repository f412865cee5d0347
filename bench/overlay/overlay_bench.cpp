// The native overlay's redraw economy: a full redraw against an incremental
// prefix update, for 2,000 hint labels and for a 64 × 36 grid, over the
// stand-in (the entry point called from this thread, the work and the layer
// pass on the main thread, recorded drawing). A full redraw changes the text
// colour so that every label is drawn again; a prefix update switches
// between two one-key prefixes, so that two ninths of the labels change.
// Each benchmark alternates the two and reports their medians (full_ms,
// update_ms), the ratio full / update, and for hints how many labels the
// last update drew again (redrawn).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "macshim/shimtest/shimtest.hpp"
#include "native/overlay/controller_native.hpp"
#include "native/overlay/overlay_native.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kKeys[] = "ASDFGHJKL";

std::string Label(int i, int length) {
  std::string s(static_cast<std::size_t>(length), ' ');
  for (int k = length - 1; k >= 0; --k, i /= 9) s[static_cast<std::size_t>(k)] = kKeys[i % 9];
  return s;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

template <typename Full, typename Update>
void Alternate(benchmark::State& state, macshim::shimtest::Stage& stage, Full full, Update update) {
  std::vector<double> full_ms, update_ms;
  int turn = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    full(turn);
    stage.Settle();
    auto t1 = Clock::now();
    update(turn);
    stage.Settle();
    auto t2 = Clock::now();
    full_ms.push_back(Ms(t1 - t0));
    update_ms.push_back(Ms(t2 - t1));
    ++turn;
  }
  const double f = Median(full_ms), u = Median(update_ms);
  state.counters["full_ms"] = f;
  state.counters["update_ms"] = u;
  state.counters["ratio"] = u > 0 ? f / u : 0;
}

void BM_Hints2000(benchmark::State& state) {
  macshim::shimtest::Stage stage;
  OverlayWindow window = MivoCreateOverlayWindow();
  MivoResizeOverlayToActiveScreen(window);
  MivoShowOverlayWindow(window);
  std::vector<std::string> labels;
  std::vector<HintRecord> hints;
  for (int i = 0; i < 2000; ++i) labels.push_back(Label(i, 4));
  for (int i = 0; i < 2000; ++i) {
    hints.push_back({labels[static_cast<std::size_t>(i)].c_str(),
                     {20.0 + (i % 50) * 29.5, 30.0 + (i / 50) * 23.5}, {20, 14}, 0});
  }
  HintStyleRecord style{};
  style.fontSize = 11;
  style.backgroundColor = "#FFD600";
  style.matchedTextColor = "#007AFF";
  style.borderColor = "#000000";
  style.borderRadius = style.paddingX = style.paddingY = -1;
  style.borderWidth = 1;
  style.placement = 2;
  Alternate(
      state, stage,
      [&](int turn) {
        style.textColor = turn % 2 ? "#000000" : "#111111";
        MivoDrawHints(window, hints.data(), 2000, style);
      },
      [&](int turn) { MivoUpdateHintMatchPrefix(window, turn % 2 ? "A" : "S"); });
  std::uint64_t before = 0, after = 0;
  auto drawn = [&] {
    std::uint64_t n = 0;
    stage.OnMain([&] {
      for (const auto& l : window->controller->overlay_view->hint_layers) n += l->display_count();
    });
    return n;
  };
  before = drawn();
  MivoUpdateHintMatchPrefix(window, "D");
  stage.Settle();
  after = drawn();
  state.counters["redrawn"] = static_cast<double>(after - before);
  MivoDestroyOverlayWindow(window);
  stage.Settle();
}
BENCHMARK(BM_Hints2000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

void BM_Grid64x36(benchmark::State& state) {
  macshim::shimtest::Stage stage;
  OverlayWindow window = MivoCreateOverlayWindow();
  MivoResizeOverlayToActiveScreen(window);
  MivoShowOverlayWindow(window);
  constexpr int kCols = 64, kRows = 36;
  const double w = 1512.0 / kCols, h = 982.0 / kRows;
  std::vector<std::string> labels;
  std::vector<GridCellRecord> cells;
  for (int i = 0; i < kCols * kRows; ++i) labels.push_back(Label(i, 4));
  for (int i = 0; i < kCols * kRows; ++i) {
    cells.push_back({labels[static_cast<std::size_t>(i)].c_str(), {{(i % kCols) * w, (i / kCols) * h}, {w, h}}, 0, 0,
                     0});
  }
  GridStyleRecord style{};
  style.fontSize = 9;
  style.borderWidth = 1;
  Alternate(
      state, stage,
      [&](int turn) {
        style.textColor = turn % 2 ? "#333333" : "#444444";
        MivoDrawGridCells(window, cells.data(), kCols * kRows, style);
      },
      [&](int turn) { MivoUpdateGridMatchPrefix(window, turn % 2 ? "A" : "S"); });
  MivoDestroyOverlayWindow(window);
  stage.Settle();
}
BENCHMARK(BM_Grid64x36)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

}  // namespace
