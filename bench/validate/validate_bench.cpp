// Validation runs at every load, reload and run-time change: the whole
// driver over the defaults and over a configuration with many per-application
// entries (each merged table is checked for conflicts), and the walk over
// every step.
#include <benchmark/benchmark.h>

#include <string>

#include "internal/config/derived.hpp"
#include "internal/config/validate.hpp"

namespace mivo {
namespace {

// Times the validation driver, the finite check and a mode-binding lookup over default or enlarged
// configurations. ConfigWithEntries starts from the defaults and adds per-application tables,
// macros, and hotkeys that call those macros. The configuration is const and built once before
// each loop, while the warnings collector is created anew in every iteration so that messages
// cannot pile up and slow later rounds.
config::Config ConfigWithEntries(int entries) {
  config::Config cfg = config::DefaultConfig();
  for (int i = 0; i < entries; ++i) {
    config::AppConfig entry;
    entry.bundle_id = "com.example.App" + std::to_string(i);
    // The digit repeats every ten entries, so entry 13 binds Cmd+3 as entry 3 does, but under its
    // own bundle id.
    entry.hotkeys = {{"Cmd+" + std::to_string(i % 10), {"grid --action left_click"}},
                     {"Escape", {"__disabled__"}}};
    // The same entry goes into three lists, so 100 entries produce 300 per-application tables.
    cfg.hints.app_configs.push_back(entry);
    cfg.grid.app_configs.push_back(entry);
    cfg.app_configs.push_back(entry);
  }
  for (int i = 0; i < entries; ++i) {
    cfg.macros["m" + std::to_string(i)] = {"action move_mouse --x $1 --y $2", "action left_click"};
    // Only F1 to F12 occur, so later entries overwrite earlier ones: with 100 entries, F1 ends up
    // calling m96. The macros have distinct names and all remain.
    cfg.hotkeys.bindings["F" + std::to_string(i % 12 + 1)] = {"macro m" + std::to_string(i) + " 1 2"};
  }
  return cfg;
}

void BM_ValidateDefaults(benchmark::State& state) {
  const config::Config cfg = config::DefaultConfig();
  for (auto _ : state) {
    config::Warnings warnings;
    benchmark::DoNotOptimize(config::ValidateWithWarnings(&cfg, &warnings));
  }
}
BENCHMARK(BM_ValidateDefaults);

void BM_ValidateWithEntries(benchmark::State& state) {
  const config::Config cfg = ConfigWithEntries(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    config::Warnings warnings;
    benchmark::DoNotOptimize(config::ValidateWithWarnings(&cfg, &warnings));
  }
}
BENCHMARK(BM_ValidateWithEntries)->Arg(10)->Arg(100);

void BM_ValidateFinite(benchmark::State& state) {
  const config::Config cfg = config::DefaultConfig();
  for (auto _ : state) benchmark::DoNotOptimize(config::ValidateFinite(cfg));
}
BENCHMARK(BM_ValidateFinite);

void BM_BindsModeMiss(benchmark::State& state) {
  const config::Config cfg = ConfigWithEntries(100);
  // Nothing added by ConfigWithEntries mentions "absent", so the added entries offer no match that
  // could end the search early.
  for (auto _ : state) benchmark::DoNotOptimize(config::BindsMode(cfg, "absent"));
}
BENCHMARK(BM_BindsModeMiss);

}  // namespace
}  // namespace mivo
