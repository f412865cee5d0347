// Decoding a configuration file over the defaults, building the defaults,
// building a keymap, and loading files with large hotkey tables: the work of
// every load and reload.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "internal/config/config.hpp"
#include "internal/config/decode.hpp"
#include "internal/config/keymap.hpp"
#include "internal/config/loader/loader.hpp"

namespace mivo::config {
namespace {

constexpr std::string_view kFile = R"([general]
excluded_apps = ["com.apple.Terminal", "com.googlecode.iterm2"]
shell = { darwin = ["/bin/zsh", "-lc"] }
primary_modifier = "Cmd"

[theme.light]
accent = "#3355CC"

[hints]
hint_characters = "asdfghjklqwertyuiop"
include_menubar_hints = true
clickable_roles = ["button", "link", "text_field", "menu_item", "cell", "row"]
ui = { font_size = 12, text_color = { light = "#111111", dark = "#EEEEEE" } }

[hints.vision]
minimum_confidence = 0.4
merge_iou_threshold = 0.6

[[hints.app_configs]]
bundle_id = "com.google.Chrome"
strategy = "vision"
ignore_clickable_check = true
hotkeys = { "Cmd+K" = "action left_click" }

[[hints.app_configs]]
bundle_id = "com.apple.finder"
additional_clickable_roles = ["ax:AXImage"]

[grid]
characters = "asdfghjkl"
max_label_length = 3

[recursive_grid]
layers = [{ depth = 1, grid_cols = 2, grid_rows = 2, keys = "uiop" }]

[macros]
window_click = ["action move_mouse --x=$1 --y=$2", "action left_click"]

[modes.nav]
indicator = "NAV"

[hooks]
on_mode_enter = "exec echo enter"
on_select = ["exec echo select", "idle"]

[mouse_action_indicator]
enabled = true

[held_repeat]
enabled = true
accel_enabled = true
)";

void BM_DecodeFile(benchmark::State& state) {
  const Config base = PlatformDefaultConfig();
  for (auto _ : state) {
    Config cfg = base;
    auto result = DecodeTOML(kFile, cfg);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_DecodeFile);

void BM_PlatformDefaultConfig(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(PlatformDefaultConfig());
}
BENCHMARK(BM_PlatformDefaultConfig);

void BM_NewKeymap(benchmark::State& state) {
  const Config cfg = PlatformDefaultConfig();
  for (auto _ : state) {
    benchmark::DoNotOptimize(NewKeymap(cfg.scroll.hotkeys, cfg.general.primary_modifier));
  }
}
BENCHMARK(BM_NewKeymap);

// A file with n global hotkeys, n hints hotkeys and n unknown keys in one
// unknown table each, loaded and validated as config validate does. Time
// should grow about linearly with n.
void BM_LoadManyHotkeys(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::string text = "[hotkeys]\n";
  for (int i = 0; i < n; ++i) text += "\"Cmd+Shift+Alt+F" + std::to_string(i) + "\" = \"action left_click\"\n";
  text += "[hints.hotkeys]\n";
  for (int i = 0; i < n; ++i) text += "\"Ctrl+Alt+K" + std::to_string(i) + "\" = \"idle\"\n";
  for (int i = 0; i < n; ++i) text += "[unknown" + std::to_string(i) + "]\na = 1\nb = 2\n";
  char path[] = "/tmp/mivo-config-bench-XXXXXX.toml";
  const int fd = ::mkstemps(path, 5);
  if (fd < 0) {
    state.SkipWithError("cannot create a temporary file");
    return;
  }
  ::close(fd);
  std::ofstream(path) << text;
  for (auto _ : state) benchmark::DoNotOptimize(loader::LoadWithValidation(path));
  std::remove(path);
  state.SetComplexityN(n);
}
BENCHMARK(BM_LoadManyHotkeys)->RangeMultiplier(4)->Range(250, 4000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
}  // namespace mivo::config
