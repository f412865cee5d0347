// The lookups made on every key press, application switch and element
// collection: the hotkey table and keymap of a mode for the focused
// application, the derivation of a configuration, and element filtering.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "internal/config/appconfig.hpp"
#include "internal/config/derived.hpp"
#include "internal/ports/ports.hpp"

namespace mivo {
namespace {

// Twenty applications with hints and global overrides; the last one matches.
config::Config ConfigWithEntries() {
  config::Config cfg = config::DefaultConfig();
  for (int i = 0; i < 20; ++i) {
    config::AppConfig entry;
    entry.bundle_id = "com.example.App" + std::to_string(i);
    entry.hotkeys = {{"Cmd+" + std::to_string(i % 10), {"grid"}}, {"Escape", {"__disabled__"}}};
    entry.additional_clickable = {"link", "cell"};
    cfg.hints.app_configs.push_back(entry);
    cfg.app_configs.push_back(entry);
  }
  return cfg;
}

void BM_HotkeysNoOverride(benchmark::State& state) {
  const config::Config cfg = ConfigWithEntries();
  for (auto _ : state) {
    benchmark::DoNotOptimize(config::HotkeysForModeAndApp(cfg, "hints", "com.other.App"));
  }
}
BENCHMARK(BM_HotkeysNoOverride);

void BM_HotkeysMerged(benchmark::State& state) {
  const config::Config cfg = ConfigWithEntries();
  for (auto _ : state) {
    benchmark::DoNotOptimize(config::HotkeysForModeAndApp(cfg, "hints", "com.example.app19"));
  }
}
BENCHMARK(BM_HotkeysMerged);

void BM_ResolveGlobalKeymap(benchmark::State& state) {
  const config::Config cfg = ConfigWithEntries();
  for (auto _ : state) {
    benchmark::DoNotOptimize(config::ResolveGlobalKeymap(cfg, "com.example.app19"));
  }
}
BENCHMARK(BM_ResolveGlobalKeymap);

void BM_ClickableRolesForApp(benchmark::State& state) {
  const config::Config cfg = ConfigWithEntries();
  for (auto _ : state) {
    benchmark::DoNotOptimize(config::ClickableRolesForApp(cfg, "com.example.app19"));
  }
}
BENCHMARK(BM_ClickableRolesForApp);

void BM_ResolveDerived(benchmark::State& state) {
  const config::Config base = config::PlatformDefaultConfig();
  for (auto _ : state) {
    config::Config cfg = base;
    config::ResolveDerived(cfg);
    benchmark::DoNotOptimize(cfg);
  }
}
BENCHMARK(BM_ResolveDerived);

// One filter over a window's worth of elements, a third of which match.
void BM_ElementMatcher(benchmark::State& state) {
  std::vector<element::ElementPtr> elements;
  for (int i = 0; i < 1000; ++i) {
    const std::string title = i % 3 == 0 ? "Save Document " : "Cancel ";
    elements.push_back(*element::NewElement(
        "e" + std::to_string(i), {{i, i}, {i + 40, i + 20}}, "AXButton",
        element::WithTitle(title + std::to_string(i)), element::WithValue("value text")));
  }
  ports::ElementFilter filter = ports::DefaultElementFilter();
  filter.title_contains = "SAVE";
  filter.text_contains_list = {"document"};
  for (auto _ : state) {
    const ports::ElementMatcher matcher(filter);
    int admitted = 0;
    for (const auto& el : elements) admitted += matcher.Admits(*el) ? 1 : 0;
    benchmark::DoNotOptimize(admitted);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(elements.size()));
}
BENCHMARK(BM_ElementMatcher);

}  // namespace
}  // namespace mivo
