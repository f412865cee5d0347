#include "internal/config/theme.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "internal/config/derived.hpp"
#include "internal/config/fields.hpp"

namespace mivo::config {
namespace {

// Every colour field of a configuration by its dotted TOML path.
std::map<std::string, Color> Colors(const Config& cfg) {
  std::map<std::string, Color> out;
  Walk(Config::Descriptor(), &cfg, [&](const WalkItem& item) {
    if (item.field.kind == FieldKind::kColor) out.emplace(std::string(item.path), item.As<Color>());
  });
  return out;
}

// The derived colours of the built-in palette, light and dark.
const std::map<std::string, Color>& BuiltInDerived() {
  static const std::map<std::string, Color> table{
      {"hints.ui.background_color", {"#F2EEF2FF", "#F20A1338"}},
      {"hints.ui.text_color", {"#17327A", "#E8EEFF"}},
      {"hints.ui.matched_text_color", {"#0B2377", "#8FA2F0"}},
      {"hints.ui.border_color", {"#465FBC", "#6E82D6"}},
      {"hints.search_input_ui.background_color", {"#F2EEF2FF", "#F20A1338"}},
      {"hints.search_input_ui.text_color", {"#17327A", "#E8EEFF"}},
      {"hints.search_input_ui.border_color", {"#465FBC", "#6E82D6"}},
      {"hints.boundary_highlight.background_color", {"#1A465FBC", "#1A8FA2F0"}},
      {"hints.boundary_highlight.border_color", {"#73465FBC", "#738FA2F0"}},
      {"grid.ui.background_color", {"#99EEF2FF", "#990A1338"}},
      {"grid.ui.text_color", {"#17327A", "#E8EEFF"}},
      {"grid.ui.matched_text_color", {"#F8FAFF", "#081022"}},
      {"grid.ui.matched_background_color", {"#73465FBC", "#B38FA2F0"}},
      {"grid.ui.matched_border_color", {"#99465FBC", "#B38FA2F0"}},
      {"grid.ui.border_color", {"#99465FBC", "#996E82D6"}},
      {"recursive_grid.ui.line_color", {"#465FBC", "#6E82D6"}},
      {"recursive_grid.ui.highlight_color", {"#4D0B2377", "#4D8FA2F0"}},
      {"recursive_grid.ui.text_color", {"#465FBC", "#6E82D6"}},
      {"recursive_grid.ui.label_background_color", {"#EEF2FF", "#0A1338"}},
      {"recursive_grid.ui.sub_key_preview_text_color", {"#465FBC", "#6E82D6"}},
      {"bisect.ui.line_color", {"#465FBC", "#6E82D6"}},
      {"bisect.ui.highlight_color", {"#4D0B2377", "#4D8FA2F0"}},
      {"bisect.ui.text_color", {"#465FBC", "#6E82D6"}},
      {"bisect.ui.label_background_color", {"#EEF2FF", "#0A1338"}},
      {"bisect.ui.sub_key_preview_text_color", {"#465FBC", "#6E82D6"}},
      {"virtual_pointer.ui.text_color", {"#0B2377", "#8FA2F0"}},
      {"mode_indicator.ui.background_color", {"#F2EEF2FF", "#F20A1338"}},
      {"mode_indicator.ui.text_color", {"#17327A", "#E8EEFF"}},
      {"mode_indicator.ui.border_color", {"#465FBC", "#6E82D6"}},
      {"mouse_action_indicator.ui.background_color", {"#300B2377", "#308FA2F0"}},
      {"mouse_action_indicator.ui.border_color", {"#0B2377", "#8FA2F0"}},
      {"sticky_modifiers.ui.background_color", {"#F2EEF2FF", "#F20A1338"}},
      {"sticky_modifiers.ui.text_color", {"#17327A", "#E8EEFF"}},
      {"sticky_modifiers.ui.border_color", {"#465FBC", "#6E82D6"}},
      {"monitor_select.ui.background_color", {"#F2EEF2FF", "#F20A1338"}},
      {"monitor_select.ui.text_color", {"#17327A", "#E8EEFF"}},
      {"monitor_select.ui.matched_text_color", {"#0B2377", "#8FA2F0"}},
      {"monitor_select.ui.border_color", {"#465FBC", "#6E82D6"}},
      {"monitor_select.ui.backdrop_color", {"#33000000", "#66000000"}},
      {"monitor_select.ui.subtitle_text_color", {"#B317327A", "#B3E8EEFF"}},
      {"vim.ui.cursor_color", {"#465FBC", "#8FA2F0"}},
      {"vim.ui.selection_color", {"#40465FBC", "#408FA2F0"}},
      {"vim.ui.match_color", {"#CC0B2377", "#CC8FA2F0"}},
      {"vim.ui.container_color", {"#73465FBC", "#738FA2F0"}},
      {"vim.ui.status_background_color", {"#F2EEF2FF", "#F20A1338"}},
      {"vim.ui.status_text_color", {"#17327A", "#E8EEFF"}},
  };
  return table;
}

TEST(ThemeDefaultsTest, DefaultConfigDerivesTheFortySixColoursAndNothingElse) {
  ASSERT_EQ(BuiltInDerived().size(), 46u);
  const std::map<std::string, Color> got = Colors(DefaultConfig());
  int per_mode_indicator = 0;
  for (const auto& [path, colour] : got) {
    auto want = BuiltInDerived().find(path);
    if (want == BuiltInDerived().end()) {
      // The per-mode indicator colours are not derived.
      EXPECT_TRUE(path.starts_with("mode_indicator.") && !path.starts_with("mode_indicator.ui."))
          << path;
      EXPECT_TRUE(colour.IsEmpty()) << path;
      ++per_mode_indicator;
      continue;
    }
    EXPECT_EQ(colour.light, want->second.light) << path;
    EXPECT_EQ(colour.dark, want->second.dark) << path;
  }
  EXPECT_EQ(per_mode_indicator, 21);
  EXPECT_EQ(got.size(), 46u + 21u);

  // The derivation table names exactly the fields it writes.
  std::set<std::string> keys;
  for (const ThemeDerivedColor& row : ThemeDerivedColors()) keys.insert(std::string(row.key));
  EXPECT_EQ(keys.size(), 46u);
  for (const auto& [path, colour] : BuiltInDerived()) EXPECT_TRUE(keys.contains(path)) << path;
}

TEST(ThemeDefaultsTest, UnderivedDefaultsLeaveEveryColourEmpty) {
  for (const auto& [path, colour] : Colors(DefaultConfigForDecoding())) {
    EXPECT_TRUE(colour.IsEmpty()) << path;
  }
}

TEST(ThemeDefaultsTest, FillsOnlyEmptyHalvesFromTheUsersPalette) {
  Config cfg = PlatformDefaultConfig();
  cfg.theme.light.accent = "#000";
  cfg.hints.ui.text_color = {"#fff", ""};                  // light half written only
  cfg.grid.ui.border_color = {"", "#123456"};              // dark half written only
  cfg.mode_indicator.hints.text_color = {"#111", "#222"};  // not derived, kept
  ResolveThemeDefaults(cfg);

  EXPECT_EQ(cfg.hints.ui.border_color, (Color{"#000000", "#6E82D6"}));
  EXPECT_EQ(cfg.hints.ui.text_color, (Color{"#fff", "#E8EEFF"}));
  EXPECT_EQ(cfg.grid.ui.border_color, (Color{"#99000000", "#123456"}));
  EXPECT_EQ(cfg.vim.ui.cursor_color, (Color{"#000000", "#8FA2F0"}));
  EXPECT_EQ(cfg.mode_indicator.hints.text_color, (Color{"#111", "#222"}));
  EXPECT_TRUE(cfg.mode_indicator.grid.text_color.IsEmpty());

  const Config once = cfg;
  ResolveThemeDefaults(cfg);
  EXPECT_EQ(cfg, once);
}

TEST(ThemeDefaultsTest, UnusablePaletteColourLeavesItsHalfEmpty) {
  Config cfg = PlatformDefaultConfig();
  cfg.theme.dark.accent_alt = "";
  cfg.theme.light.text = "#12345";  // five digits: no usable length
  ResolveThemeDefaults(cfg);
  EXPECT_EQ(cfg.hints.ui.matched_text_color, (Color{"#0B2377", ""}));
  EXPECT_EQ(cfg.hints.ui.text_color, (Color{"", "#E8EEFF"}));
  EXPECT_EQ(cfg.monitor_select.ui.subtitle_text_color, (Color{"", "#B3E8EEFF"}));
  // The backdrop's black does not depend on the palette.
  EXPECT_EQ(cfg.monitor_select.ui.backdrop_color, (Color{"#33000000", "#66000000"}));
}

TEST(ValidateThemeTest, RefusesTheFirstPaletteColourThatIsNotSolid) {
  struct Case {
    const char* name;
    void (*edit)(ThemeConfig&);
    const char* message;  // empty: valid
  };
  const std::vector<Case> cases{
      {"built-in", [](ThemeConfig&) {}, ""},
      {"empty colours pass",
       [](ThemeConfig& t) {
         t.light.surface = "";
         t.dark.text = "";
       },
       ""},
      {"short form passes", [](ThemeConfig& t) { t.dark.accent = "#abc"; }, ""},
      {"alpha refused", [](ThemeConfig& t) { t.light.accent = "#FF465FBC"; },
       "theme.light.accent must be a solid hex color (#RGB or #RRGGBB): #FF465FBC"},
      {"not a colour", [](ThemeConfig& t) { t.dark.on_accent_alt = "blue"; },
       "theme.dark.on_accent_alt must be a solid hex color (#RGB or #RRGGBB): blue"},
      {"light before dark",
       [](ThemeConfig& t) {
         t.dark.surface = "x";
         t.light.text = "y";
       },
       "theme.light.text must be a solid hex color (#RGB or #RRGGBB): y"},
      {"field order within a palette",
       [](ThemeConfig& t) {
         t.light.text = "y";
         t.light.accent_alt = "z";
       },
       "theme.light.accent_alt must be a solid hex color (#RGB or #RRGGBB): z"},
  };
  for (const Case& c : cases) {
    Config cfg = PlatformDefaultConfig();
    c.edit(cfg.theme);
    const derrors::MaybeError err = ValidateTheme(cfg);
    if (std::string_view(c.message).empty()) {
      EXPECT_FALSE(err.has_value()) << c.name << ": " << err->Text();
      continue;
    }
    ASSERT_TRUE(err.has_value()) << c.name;
    EXPECT_EQ(err->Code(), derrors::kInvalidConfig) << c.name;
    EXPECT_EQ(err->Message(), c.message) << c.name;
  }
}

TEST(ThemeFallbacksTest, BuiltInPairsIgnoreTheUsersTheme) {
  const ThemeFallbackColors& f = ThemeFallbacks();
  const std::vector<std::pair<ColorPair, ColorPair>> pairs{
      {f.virtual_pointer_text, {"#0B2377", "#8FA2F0"}},
      {f.hints_background, {"#F2EEF2FF", "#F20A1338"}},
      {f.hints_text, {"#17327A", "#E8EEFF"}},
      {f.hints_matched_text, {"#0B2377", "#8FA2F0"}},
      {f.hints_border, {"#465FBC", "#6E82D6"}},
      {f.hints_boundary_background, {"#1A465FBC", "#1A8FA2F0"}},
      {f.hints_boundary_border, {"#73465FBC", "#738FA2F0"}},
      {f.grid_background, {"#99EEF2FF", "#990A1338"}},
      {f.grid_text, {"#17327A", "#E8EEFF"}},
      {f.grid_matched_text, {"#F8FAFF", "#081022"}},
      {f.grid_matched_background, {"#73465FBC", "#B38FA2F0"}},
      {f.grid_matched_border, {"#99465FBC", "#B38FA2F0"}},
      {f.grid_border, {"#99465FBC", "#996E82D6"}},
      {f.recursive_grid_line, {"#465FBC", "#6E82D6"}},
      {f.recursive_grid_highlight, {"#4D0B2377", "#4D8FA2F0"}},
      {f.recursive_grid_text, {"#465FBC", "#6E82D6"}},
      {f.recursive_grid_label_background, {"#EEF2FF", "#0A1338"}},
      {f.recursive_grid_sub_key_preview_text, {"#465FBC", "#6E82D6"}},
      {f.mode_indicator_background, {"#F2EEF2FF", "#F20A1338"}},
      {f.mode_indicator_text, {"#17327A", "#E8EEFF"}},
      {f.mode_indicator_border, {"#465FBC", "#6E82D6"}},
      {f.mouse_action_background, {"#300B2377", "#308FA2F0"}},
      {f.mouse_action_border, {"#0B2377", "#8FA2F0"}},
      {f.sticky_modifiers_background, {"#F2EEF2FF", "#F20A1338"}},
      {f.sticky_modifiers_text, {"#17327A", "#E8EEFF"}},
      {f.sticky_modifiers_border, {"#465FBC", "#6E82D6"}},
      {f.monitor_select_background, {"#F2EEF2FF", "#F20A1338"}},
      {f.monitor_select_text, {"#17327A", "#E8EEFF"}},
      {f.monitor_select_matched_text, {"#0B2377", "#8FA2F0"}},
      {f.monitor_select_border, {"#465FBC", "#6E82D6"}},
      {f.monitor_select_backdrop, {"#33000000", "#66000000"}},
      {f.monitor_select_subtitle_text, {"#B317327A", "#B3E8EEFF"}},
  };
  for (std::size_t i = 0; i < pairs.size(); ++i) EXPECT_EQ(pairs[i].first, pairs[i].second) << i;
}

}  // namespace
}  // namespace mivo::config
