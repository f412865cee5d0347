#include "internal/config/theme.hpp"

#include "internal/config/config.hpp"

namespace mivo::config {
namespace {

using R = PaletteRole;

// Shorthands for the table below.
constexpr DerivedHalf Solid(R role) { return {role, ""}; }
constexpr DerivedHalf Alpha(R role, std::string_view alpha) { return {role, alpha}; }

#define MIVO_TARGET(path) [](Config& c) -> Color& { return c.path; }

std::vector<ThemeDerivedColor> BuildTable() {
  return {
      {"hints.ui.background_color", MIVO_TARGET(hints.ui.background_color),
       Alpha(R::kSurface, "F2"), Alpha(R::kSurface, "F2")},
      {"hints.ui.text_color", MIVO_TARGET(hints.ui.text_color), Solid(R::kText), Solid(R::kText)},
      {"hints.ui.matched_text_color", MIVO_TARGET(hints.ui.matched_text_color),
       Solid(R::kAccentAlt), Solid(R::kAccentAlt)},
      {"hints.ui.border_color", MIVO_TARGET(hints.ui.border_color), Solid(R::kAccent),
       Solid(R::kAccent)},
      {"hints.search_input_ui.background_color",
       MIVO_TARGET(hints.search_input_ui.background_color), Alpha(R::kSurface, "F2"),
       Alpha(R::kSurface, "F2")},
      {"hints.search_input_ui.text_color", MIVO_TARGET(hints.search_input_ui.text_color),
       Solid(R::kText), Solid(R::kText)},
      {"hints.search_input_ui.border_color", MIVO_TARGET(hints.search_input_ui.border_color),
       Solid(R::kAccent), Solid(R::kAccent)},
      {"hints.boundary_highlight.background_color",
       MIVO_TARGET(hints.boundary_highlight.background_color), Alpha(R::kAccent, "1A"),
       Alpha(R::kAccentAlt, "1A")},
      {"hints.boundary_highlight.border_color", MIVO_TARGET(hints.boundary_highlight.border_color),
       Alpha(R::kAccent, "73"), Alpha(R::kAccentAlt, "73")},
      {"grid.ui.background_color", MIVO_TARGET(grid.ui.background_color), Alpha(R::kSurface, "99"),
       Alpha(R::kSurface, "99")},
      {"grid.ui.text_color", MIVO_TARGET(grid.ui.text_color), Solid(R::kText), Solid(R::kText)},
      {"grid.ui.matched_text_color", MIVO_TARGET(grid.ui.matched_text_color),
       Solid(R::kOnAccentAlt), Solid(R::kOnAccentAlt)},
      {"grid.ui.matched_background_color", MIVO_TARGET(grid.ui.matched_background_color),
       Alpha(R::kAccent, "73"), Alpha(R::kAccentAlt, "B3")},
      {"grid.ui.matched_border_color", MIVO_TARGET(grid.ui.matched_border_color),
       Alpha(R::kAccent, "99"), Alpha(R::kAccentAlt, "B3")},
      {"grid.ui.border_color", MIVO_TARGET(grid.ui.border_color), Alpha(R::kAccent, "99"),
       Alpha(R::kAccent, "99")},
      {"recursive_grid.ui.line_color", MIVO_TARGET(recursive_grid.ui.line_color), Solid(R::kAccent),
       Solid(R::kAccent)},
      {"recursive_grid.ui.highlight_color", MIVO_TARGET(recursive_grid.ui.highlight_color),
       Alpha(R::kAccentAlt, "4D"), Alpha(R::kAccentAlt, "4D")},
      {"recursive_grid.ui.text_color", MIVO_TARGET(recursive_grid.ui.text_color), Solid(R::kAccent),
       Solid(R::kAccent)},
      {"recursive_grid.ui.label_background_color",
       MIVO_TARGET(recursive_grid.ui.label_background_color), Solid(R::kSurface),
       Solid(R::kSurface)},
      {"recursive_grid.ui.sub_key_preview_text_color",
       MIVO_TARGET(recursive_grid.ui.sub_key_preview_text_color), Solid(R::kAccent),
       Solid(R::kAccent)},
      {"bisect.ui.line_color", MIVO_TARGET(bisect.ui.line_color), Solid(R::kAccent),
       Solid(R::kAccent)},
      {"bisect.ui.highlight_color", MIVO_TARGET(bisect.ui.highlight_color),
       Alpha(R::kAccentAlt, "4D"), Alpha(R::kAccentAlt, "4D")},
      {"bisect.ui.text_color", MIVO_TARGET(bisect.ui.text_color), Solid(R::kAccent),
       Solid(R::kAccent)},
      {"bisect.ui.label_background_color", MIVO_TARGET(bisect.ui.label_background_color),
       Solid(R::kSurface), Solid(R::kSurface)},
      {"bisect.ui.sub_key_preview_text_color", MIVO_TARGET(bisect.ui.sub_key_preview_text_color),
       Solid(R::kAccent), Solid(R::kAccent)},
      {"virtual_pointer.ui.text_color", MIVO_TARGET(virtual_pointer.ui.text_color),
       Solid(R::kAccentAlt), Solid(R::kAccentAlt)},
      {"mode_indicator.ui.background_color", MIVO_TARGET(mode_indicator.ui.background_color),
       Alpha(R::kSurface, "F2"), Alpha(R::kSurface, "F2")},
      {"mode_indicator.ui.text_color", MIVO_TARGET(mode_indicator.ui.text_color), Solid(R::kText),
       Solid(R::kText)},
      {"mode_indicator.ui.border_color", MIVO_TARGET(mode_indicator.ui.border_color),
       Solid(R::kAccent), Solid(R::kAccent)},
      {"mouse_action_indicator.ui.background_color", MIVO_TARGET(mouse_action.ui.background_color),
       Alpha(R::kAccentAlt, "30"), Alpha(R::kAccentAlt, "30")},
      {"mouse_action_indicator.ui.border_color", MIVO_TARGET(mouse_action.ui.border_color),
       Solid(R::kAccentAlt), Solid(R::kAccentAlt)},
      {"sticky_modifiers.ui.background_color", MIVO_TARGET(sticky_modifiers.ui.background_color),
       Alpha(R::kSurface, "F2"), Alpha(R::kSurface, "F2")},
      {"sticky_modifiers.ui.text_color", MIVO_TARGET(sticky_modifiers.ui.text_color),
       Solid(R::kText), Solid(R::kText)},
      {"sticky_modifiers.ui.border_color", MIVO_TARGET(sticky_modifiers.ui.border_color),
       Solid(R::kAccent), Solid(R::kAccent)},
      {"monitor_select.ui.background_color", MIVO_TARGET(monitor_select.ui.background_color),
       Alpha(R::kSurface, "F2"), Alpha(R::kSurface, "F2")},
      {"monitor_select.ui.text_color", MIVO_TARGET(monitor_select.ui.text_color), Solid(R::kText),
       Solid(R::kText)},
      {"monitor_select.ui.matched_text_color", MIVO_TARGET(monitor_select.ui.matched_text_color),
       Solid(R::kAccentAlt), Solid(R::kAccentAlt)},
      {"monitor_select.ui.border_color", MIVO_TARGET(monitor_select.ui.border_color),
       Solid(R::kAccent), Solid(R::kAccent)},
      {"monitor_select.ui.backdrop_color", MIVO_TARGET(monitor_select.ui.backdrop_color),
       Alpha(R::kBlack, "33"), Alpha(R::kBlack, "66")},
      {"monitor_select.ui.subtitle_text_color", MIVO_TARGET(monitor_select.ui.subtitle_text_color),
       Alpha(R::kText, "B3"), Alpha(R::kText, "B3")},
      {"vim.ui.cursor_color", MIVO_TARGET(vim.ui.cursor_color), Solid(R::kAccent),
       Solid(R::kAccentAlt)},
      {"vim.ui.selection_color", MIVO_TARGET(vim.ui.selection_color), Alpha(R::kAccent, "40"),
       Alpha(R::kAccentAlt, "40")},
      {"vim.ui.match_color", MIVO_TARGET(vim.ui.match_color), Alpha(R::kAccentAlt, "CC"),
       Alpha(R::kAccentAlt, "CC")},
      {"vim.ui.container_color", MIVO_TARGET(vim.ui.container_color), Alpha(R::kAccent, "73"),
       Alpha(R::kAccentAlt, "73")},
      {"vim.ui.status_background_color", MIVO_TARGET(vim.ui.status_background_color),
       Alpha(R::kSurface, "F2"), Alpha(R::kSurface, "F2")},
      {"vim.ui.status_text_color", MIVO_TARGET(vim.ui.status_text_color), Solid(R::kText),
       Solid(R::kText)},
  };
}

#undef MIVO_TARGET

std::string_view PaletteColor(const ThemePalette& palette, PaletteRole role) {
  switch (role) {
    case R::kSurface:
      return palette.surface;
    case R::kAccent:
      return palette.accent;
    case R::kAccentAlt:
      return palette.accent_alt;
    case R::kOnAccentAlt:
      return palette.on_accent_alt;
    case R::kText:
      return palette.text;
    case R::kBlack:
      return "#000000";
  }
  return "";
}

derrors::MaybeError ValidateThemePalette(std::string_view prefix, const ThemePalette& p) {
  const std::pair<std::string_view, const std::string*> fields[] = {
      {".surface", &p.surface},
      {".accent", &p.accent},
      {".accent_alt", &p.accent_alt},
      {".on_accent_alt", &p.on_accent_alt},
      {".text", &p.text},
  };
  for (const auto& [suffix, value] : fields) {
    if (auto err = ValidateSolidColor(*value, std::string(prefix) + std::string(suffix)))
      return err;
  }
  return std::nullopt;
}

// The pair a row gives for the built-in palette.
ColorPair BuiltInPair(std::string_view key) {
  static const ThemeConfig kBuiltIn;
  for (const ThemeDerivedColor& row : ThemeDerivedColors()) {
    if (row.key == key)
      return {DeriveHalf(kBuiltIn.light, row.light), DeriveHalf(kBuiltIn.dark, row.dark)};
  }
  return {};
}

}  // namespace

const std::vector<ThemeDerivedColor>& ThemeDerivedColors() {
  static const std::vector<ThemeDerivedColor> table = BuildTable();
  return table;
}

std::string DeriveHalf(const ThemePalette& palette, DerivedHalf half) {
  const std::string_view colour = PaletteColor(palette, half.role);
  return half.alpha.empty() ? SolidRGBHex(colour) : ApplyAlpha(colour, half.alpha);
}

void ResolveThemeDefaults(Config& config) {
  const ThemeConfig& theme = config.theme;
  for (const ThemeDerivedColor& row : ThemeDerivedColors()) {
    Color& target = row.target(config);
    if (target.light.empty()) target.light = DeriveHalf(theme.light, row.light);
    if (target.dark.empty()) target.dark = DeriveHalf(theme.dark, row.dark);
  }
}

derrors::MaybeError ValidateTheme(const Config& config) {
  if (auto err = ValidateThemePalette("theme.light", config.theme.light)) return err;
  return ValidateThemePalette("theme.dark", config.theme.dark);
}

const ThemeFallbackColors& ThemeFallbacks() {
  static const ThemeFallbackColors fallbacks = [] {
    ThemeFallbackColors f;
    f.virtual_pointer_text = BuiltInPair("virtual_pointer.ui.text_color");
    f.hints_background = BuiltInPair("hints.ui.background_color");
    f.hints_text = BuiltInPair("hints.ui.text_color");
    f.hints_matched_text = BuiltInPair("hints.ui.matched_text_color");
    f.hints_border = BuiltInPair("hints.ui.border_color");
    f.hints_boundary_background = BuiltInPair("hints.boundary_highlight.background_color");
    f.hints_boundary_border = BuiltInPair("hints.boundary_highlight.border_color");
    f.grid_background = BuiltInPair("grid.ui.background_color");
    f.grid_text = BuiltInPair("grid.ui.text_color");
    f.grid_matched_text = BuiltInPair("grid.ui.matched_text_color");
    f.grid_matched_background = BuiltInPair("grid.ui.matched_background_color");
    f.grid_matched_border = BuiltInPair("grid.ui.matched_border_color");
    f.grid_border = BuiltInPair("grid.ui.border_color");
    f.recursive_grid_line = BuiltInPair("recursive_grid.ui.line_color");
    f.recursive_grid_highlight = BuiltInPair("recursive_grid.ui.highlight_color");
    f.recursive_grid_text = BuiltInPair("recursive_grid.ui.text_color");
    f.recursive_grid_label_background = BuiltInPair("recursive_grid.ui.label_background_color");
    f.recursive_grid_sub_key_preview_text =
        BuiltInPair("recursive_grid.ui.sub_key_preview_text_color");
    f.mode_indicator_background = BuiltInPair("mode_indicator.ui.background_color");
    f.mode_indicator_text = BuiltInPair("mode_indicator.ui.text_color");
    f.mode_indicator_border = BuiltInPair("mode_indicator.ui.border_color");
    f.mouse_action_background = BuiltInPair("mouse_action_indicator.ui.background_color");
    f.mouse_action_border = BuiltInPair("mouse_action_indicator.ui.border_color");
    f.sticky_modifiers_background = BuiltInPair("sticky_modifiers.ui.background_color");
    f.sticky_modifiers_text = BuiltInPair("sticky_modifiers.ui.text_color");
    f.sticky_modifiers_border = BuiltInPair("sticky_modifiers.ui.border_color");
    f.monitor_select_background = BuiltInPair("monitor_select.ui.background_color");
    f.monitor_select_text = BuiltInPair("monitor_select.ui.text_color");
    f.monitor_select_matched_text = BuiltInPair("monitor_select.ui.matched_text_color");
    f.monitor_select_border = BuiltInPair("monitor_select.ui.border_color");
    f.monitor_select_backdrop = BuiltInPair("monitor_select.ui.backdrop_color");
    f.monitor_select_subtitle_text = BuiltInPair("monitor_select.ui.subtitle_text_color");
    return f;
  }();
  return fallbacks;
}

}  // namespace mivo::config
