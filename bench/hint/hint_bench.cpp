// Label generation and hint search over 10, 1,000 and 20,000 elements.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "internal/domain/hint/collection.hpp"
#include "internal/domain/hint/generator.hpp"
#include "internal/domain/hint/labels.hpp"

namespace mivo::hint {
namespace {

// 30 characters: 27,000 labels at most, enough for every size here.
constexpr std::string_view kChars = "abcdefghijklmnopqrstuvwxyz0123";

const char* const kWords[] = {"Save", "Open File", "Café au lait", "Straße", "HTMLParser", "quickSave",
                              "Preferences", "Жук", "Reload page", "new tab"};

std::vector<element::ElementPtr> Elements(std::size_t n) {
  std::vector<element::ElementPtr> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const int x = static_cast<int>(i % 200) * 9, y = static_cast<int>(i / 200) * 9;
    out.push_back(element::NewElement("e" + std::to_string(i), geom::R(x, y, x + 8, y + 8), "AXButton",
                                      element::WithTitle(std::string(kWords[i % 10]) + " " + std::to_string(i)),
                                      element::WithDescription(i % 3 == 0 ? "button" : ""))
                      .value());
  }
  return out;
}

std::unique_ptr<AlphabetGenerator> Generator(LabelDirection d) {
  auto g = NewAlphabetGenerator(kChars, d).value();
  return g;
}

void BM_Generate(benchmark::State& state) {
  const auto elems = Elements(static_cast<std::size_t>(state.range(0)));
  auto g = Generator(LabelDirection::kNormal);
  for (auto _ : state) {
    auto hints = g->Generate(ctx::Context::Background(), elems);
    benchmark::DoNotOptimize(hints);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Generate)->Arg(10)->Arg(1000)->Arg(20000);

void BM_ComputeLabelsUncached(benchmark::State& state) {
  std::vector<std::string> chars;
  for (char c : kChars) chars.emplace_back(1, static_cast<char>(std::toupper(c)));
  const auto direction = state.range(1) == 0 ? LabelDirection::kNormal : LabelDirection::kReverse;
  for (auto _ : state) {
    auto labels = ComputeLabels(chars, static_cast<std::size_t>(state.range(0)), direction,
                                state.range(2) ? LabelAlternation::kHalves : LabelAlternation::kNone);
    benchmark::DoNotOptimize(labels);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ComputeLabelsUncached)->ArgsProduct({{10, 1000, 20000}, {0, 1}, {0, 1}});

CollectionPtr Hints(std::size_t n) {
  auto g = Generator(LabelDirection::kNormal);
  return NewCollection(g->Generate(ctx::Context::Background(), Elements(n)).value());
}

// Warm: the search texts are folded once per collection, then reused by
// every keystroke.
void BM_FilterBySearch(benchmark::State& state) {
  const CollectionPtr c = Hints(static_cast<std::size_t>(state.range(0)));
  c->FilterBySearch("x");
  for (auto _ : state) {
    benchmark::DoNotOptimize(c->FilterBySearch("sav"));
    benchmark::DoNotOptimize(c->FilterBySearch("of"));
    benchmark::DoNotOptimize(c->FilterBySearch("cafe a"));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * 3);
}
BENCHMARK(BM_FilterBySearch)->Arg(10)->Arg(1000)->Arg(20000);

// Cold: the first search of a collection, folding every element text.
void BM_FirstSearch(benchmark::State& state) {
  const auto elems = Elements(static_cast<std::size_t>(state.range(0)));
  auto g = Generator(LabelDirection::kNormal);
  const auto hints = g->Generate(ctx::Context::Background(), elems).value();
  for (auto _ : state) {
    state.PauseTiming();
    const CollectionPtr c = NewCollection(hints);
    state.ResumeTiming();
    benchmark::DoNotOptimize(c->FilterBySearch("sav"));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FirstSearch)->Arg(10)->Arg(1000)->Arg(20000);

void BM_FilterByPrefix(benchmark::State& state) {
  const CollectionPtr c = Hints(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(c->FilterByPrefix("b"));
}
BENCHMARK(BM_FilterByPrefix)->Arg(10)->Arg(1000)->Arg(20000);

}  // namespace
}  // namespace mivo::hint
