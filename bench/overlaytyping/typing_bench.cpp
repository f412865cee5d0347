// Typing over 2,000 hints: from the overlay port receiving the narrowed
// hints frame of a typed key to the native layer having applied the update
// (its main-thread work and layer pass done, on the stand-in). Keys cycle
// "", "A", "AS", "ASD", so every step is one match-only update. The anchor
// is the bare native prefix update for the same keys, run in the same
// process: ratio = adapter median / bare median, the share of overlay
// management. Counters: median_ms and p99_ms of each, and call_ms, the
// median time until the port call returns (the update handed over).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "internal/adapter/overlay/adapter.hpp"
#include "internal/adapter/overlay/darwin/darwin.hpp"
#include "internal/domain/element/element.hpp"
#include "macshim/shimtest/shimtest.hpp"
#include "native/overlay/overlay_native.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace mivo;

constexpr char kKeys[] = "ASDFGHJKL";
constexpr int kHints = 2000;
const std::string kTyped[] = {"", "A", "AS", "ASD"};

std::string Label(int i) {
  std::string s(4, ' ');
  for (int k = 3; k >= 0; --k, i /= 9) s[static_cast<std::size_t>(k)] = kKeys[i % 9];
  return s;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

// The hints frame the mode hands over after each key.
std::vector<ports::HintsFrame> Frames() {
  std::vector<hint::HintPtr> base;
  for (int i = 0; i < kHints; ++i) {
    const geom::Rect b{{20 + (i % 50) * 37, 20 + (i / 50) * 26}, {50 + (i % 50) * 37, 40 + (i / 50) * 26}};
    auto e = element::NewElement("e" + std::to_string(i), b, "AXButton").value();
    base.push_back(hint::NewHint(Label(i), e, b.Center()).value());
  }
  std::vector<ports::HintsFrame> frames;
  for (const std::string& typed : kTyped) {
    ports::HintsFrame f;
    f.screen = {{0, 0}, {1920, 1080}};
    for (const auto& h : base) {
      f.hints.push_back(!typed.empty() && h->Label().starts_with(typed) ? h->WithMatchedPrefix(typed) : h);
    }
    frames.push_back(std::move(f));
  }
  return frames;
}

void Report(benchmark::State& state, const std::string& name, const std::vector<double>& ms) {
  state.counters[name + "median_ms"] = Quantile(ms, 0.5);
  state.counters[name + "p99_ms"] = Quantile(ms, 0.99);
}

void BM_TypedKeyNarrows2000Hints(benchmark::State& state) {
  macshim::shimtest::Stage stage;
  config::Config cfg = config::NewDefaultConfig();
  cfg.grid.prewarm_enabled = false;
  auto manager = overlay::darwin::Manager::NewForTesting(nullptr);
  if (!manager->BuildComponents(&cfg, nullptr)) {
    state.SkipWithError("no renderers");
    return;
  }
  auto styles = std::make_shared<overlay::StyleResolver>(manager, &cfg, nullptr, nullptr);
  overlay::Adapter adapter(manager, styles, nullptr);
  const ctx::Context bg;
  const auto frames = Frames();
  if (!adapter.ShowFrame(bg, frames[0])) {
    state.SkipWithError("first draw failed");
    return;
  }
  stage.Settle();

  std::vector<double> port_ms, call_ms, bare_ms;
  std::size_t key = 0;
  for (auto _ : state) {
    const std::size_t before = key;
    key = (key + 1) % frames.size();
    const auto t0 = Clock::now();
    if (!adapter.RedrawFrame(bg, frames[key])) state.SkipWithError("redraw failed");
    const auto t1 = Clock::now();
    stage.Settle();
    const auto t2 = Clock::now();
    // The same step straight at the native layer: back to the previous
    // prefix (not timed), then the key's prefix again.
    MivoUpdateHintMatchPrefix(manager->WindowPtr(), kTyped[before].c_str());
    stage.Settle();
    const auto t3 = Clock::now();
    MivoUpdateHintMatchPrefix(manager->WindowPtr(), kTyped[key].c_str());
    stage.Settle();
    const auto t4 = Clock::now();
    call_ms.push_back(Ms(t1 - t0));
    port_ms.push_back(Ms(t2 - t0));
    bare_ms.push_back(Ms(t4 - t3));
  }
  Report(state, "", port_ms);
  Report(state, "bare_", bare_ms);
  state.counters["call_ms"] = Quantile(call_ms, 0.5);
  const double bare = Quantile(bare_ms, 0.5);
  state.counters["ratio"] = bare > 0 ? Quantile(port_ms, 0.5) / bare : 0;
  adapter.Destroy();
  stage.Settle();
}
BENCHMARK(BM_TypedKeyNarrows2000Hints)->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace
