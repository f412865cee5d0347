// Mode commands are parsed for every hotkey press and socket request, and the
// targets JSON can carry the elements of a whole window.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "internal/domain/modecmd/modecmd.hpp"

namespace {

using mivo::domain::Mode;
using namespace mivo::modecmd;

// Measures two conversions in both directions: command words to an Activation and back, and a list
// of targets to JSON and back. Inputs are built before the timed loop. The render benchmark
// obtains its Activation from Parse, and the target-parsing benchmark obtains its text from
// TargetsJSON, so a change in one direction can alter the input of the other.
void BM_ParseHotkeyCommand(benchmark::State& state) {
  const std::vector<std::string> words = {"hints", "--action=left_click,left_click", "--modifier=cmd,shift",
                                          "--search", "--role=button,link", "--strategy=axtree,vision",
                                          "--on-exit=exec echo done"};
  for (auto _ : state) benchmark::DoNotOptimize(Parse(Mode::kHints, words));
}
BENCHMARK(BM_ParseHotkeyCommand);

void BM_RenderHotkeyCommand(benchmark::State& state) {
  const std::vector<std::string> words = {"--action=left_click", "--search", "--role=button,link",
                                          "--capture-scope=window"};
  const Activation a = *Parse(Mode::kHints, words);
  for (auto _ : state) benchmark::DoNotOptimize(Render(a));
}
BENCHMARK(BM_RenderHotkeyCommand);

std::vector<Target> ManyTargets(int n) {
  std::vector<Target> out;
  for (int i = 0; i < n; ++i) {
    // The numbers and the title depend on i, so records differ: i = 2 gives 14, 6, 80, 24 and
    // "Button 2".
    out.push_back(Target{i * 7, i * 3, 80, 24, "AXButton", "Button " + std::to_string(i), "", ""});
  }
  return out;
}

void BM_ParseTargets(benchmark::State& state) {
  const std::string json = TargetsJSON(ManyTargets(static_cast<int>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(ParseTargets(json));
  // Throughput is counted in bytes of JSON, which makes the runs with 10 and 1000 targets
  // comparable despite their different sizes.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * json.size()));
}
BENCHMARK(BM_ParseTargets)->Arg(10)->Arg(1000);

void BM_WriteTargets(benchmark::State& state) {
  const std::vector<Target> targets = ManyTargets(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(TargetsJSON(targets));
}
BENCHMARK(BM_WriteTargets)->Arg(10)->Arg(1000);

}  // namespace
