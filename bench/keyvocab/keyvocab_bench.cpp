// Key strings are normalised for every key event a mode receives and for
// every hotkey lookup; these measure that path.
#include <benchmark/benchmark.h>

#include "internal/domain/action/action.hpp"
#include "internal/domain/keyvocab/keyvocab.hpp"

namespace {

// Times key-string normalisation on three shapes of input, a modifier test, and the parsing of a
// comma-separated modifier list. Each benchmark passes a fixed literal and shares no state with
// the others, so they can run in any order. DoNotOptimize marks each result as used, because
// otherwise the compiler could drop the call and the loop would time nothing.
void BM_NormalizeChord(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(mivo::keyvocab::NormalizeKeyForComparison("Shift+Cmd+A"));
}
BENCHMARK(BM_NormalizeChord);

void BM_NormalizeSingleKey(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(mivo::keyvocab::NormalizeKeyForComparison("j"));
}
BENCHMARK(BM_NormalizeSingleKey);

void BM_NormalizeFullWidth(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(mivo::keyvocab::NormalizeKeyForComparison("command+SHIFT+\uFF41"));
}
BENCHMARK(BM_NormalizeFullWidth);

void BM_PassthroughTest(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(mivo::keyvocab::HasPassthroughModifier("ctrl+option+x"));
}
BENCHMARK(BM_PassthroughTest);

void BM_ParseModifiers(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(mivo::action::ParseModifiers("cmd, Shift,primary"));
}
BENCHMARK(BM_ParseModifiers);

}  // namespace
