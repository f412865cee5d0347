// The hint service from a port answering 2,000 and 20,000 elements to
// labelled hints: settings snapshot, role resolution, the filter, the port's
// answer and the labelling. BM_LabelOnly labels the same elements with the
// generator alone, so the difference is the service's own share.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "internal/app/services/hints.hpp"
#include "internal/ports/portstest/portstest.hpp"

namespace mivo::services {
namespace {

// 30 characters: 27,000 labels, so every element here gets one.
constexpr std::string_view kChars = "abcdefghijklmnopqrstuvwxyz0123";

const char* const kRoles[] = {"AXButton", "AXLink", "AXCheckBox", "AXTextField", "AXMenuItem"};

std::vector<element::ElementPtr> Elements(std::size_t n) {
  std::vector<element::ElementPtr> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const int x = static_cast<int>(i % 160) * 9, y = static_cast<int>(i / 160) * 7;
    out.push_back(element::NewElement("e" + std::to_string(i), geom::R(x, y, x + 8, y + 6),
                                      kRoles[i % 5], element::WithTitle("Item " + std::to_string(i)))
                      .value());
  }
  return out;
}

void BM_GenerateHints(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  portstest::Fakes fakes;
  fakes.accessibility->focused_bundle_id = "com.example.editor";
  fakes.accessibility->elements = Elements(n);
  std::shared_ptr<hint::Generator> generator =
      hint::NewAlphabetGenerator(kChars, hint::LabelDirection::kNormal).value();
  config::HintsConfig settings;
  settings.hint_characters = kChars;
  auto service = NewHintService(fakes.accessibility, fakes.overlay, fakes.system, generator, nullptr,
                                settings, fakes.vision);
  const ctx::Context bg;
  std::size_t labelled = 0;
  for (auto _ : state) {
    auto hints = service->GenerateHints(bg, {});
    labelled = hints->hints.size();
    benchmark::DoNotOptimize(hints);
    fakes.recorder->Clear();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
  state.counters["hints"] = static_cast<double>(labelled);

}
BENCHMARK(BM_GenerateHints)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_LabelOnly(benchmark::State& state) {
  const std::vector<element::ElementPtr> elements = Elements(static_cast<std::size_t>(state.range(0)));
  auto generator = hint::NewAlphabetGenerator(kChars, hint::LabelDirection::kNormal).value();
  const ctx::Context bg;
  for (auto _ : state) {
    auto hints = generator->Generate(bg, elements);
    benchmark::DoNotOptimize(hints);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LabelOnly)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mivo::services
