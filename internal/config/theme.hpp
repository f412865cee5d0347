// The theme palette's checks and the interface colours derived from it.
// Every colour half the user left empty takes a fixed palette role at a
// fixed opacity; a half the user set is never touched.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/config/color.hpp"
#include "internal/derrors/derrors.hpp"

namespace mivo::config {

struct Config;
struct ThemePalette;

// The palette colour a derived half comes from. kBlack is the fixed "#000000"
// of the monitor-select backdrop.
enum class PaletteRole { kSurface, kAccent, kAccentAlt, kOnAccentAlt, kText, kBlack };

// One half of a derived colour: a palette role and an alpha of two hex
// digits ("" keeps the colour solid).
struct DerivedHalf {
  PaletteRole role;
  std::string_view alpha;
};

// One derived colour: its dotted key, where it lives, and its two halves.
struct ThemeDerivedColor {
  std::string_view key;
  Color& (*target)(Config& config);
  DerivedHalf light;
  DerivedHalf dark;
};

// The 46 derived colours in derivation order.
const std::vector<ThemeDerivedColor>& ThemeDerivedColors();

// The colour of one half for a palette: solid "#RRGGBB", or "#AARRGGBB" with
// the half's alpha; empty when the palette colour has no usable length.
std::string DeriveHalf(const ThemePalette& palette, DerivedHalf half);

// Fills every empty half of the 46 derived colours from [theme]. Runs first
// among the derived values; running it again changes nothing.
void ResolveThemeDefaults(Config& config);

// INVALID_CONFIG on the first palette colour that is set and not solid,
// light palette first ("theme.light.accent must be a solid hex color ...").
derrors::MaybeError ValidateTheme(const Config& config);

// A light/dark pair of built-in colours.
struct ColorPair {
  std::string light;
  std::string dark;
  bool operator==(const ColorPair&) const = default;
};

// The last resort of the renderers for a colour half still empty after
// derivation: constants of the built-in palette, never of the user's theme.
struct ThemeFallbackColors {
  ColorPair virtual_pointer_text;
  ColorPair hints_background;  // also the search input's
  ColorPair hints_text;        // also the search input's
  ColorPair hints_matched_text;
  ColorPair hints_border;  // also the search input's
  ColorPair hints_boundary_background;
  ColorPair hints_boundary_border;
  ColorPair grid_background;
  ColorPair grid_text;
  ColorPair grid_matched_text;
  ColorPair grid_matched_background;
  ColorPair grid_matched_border;
  ColorPair grid_border;
  ColorPair recursive_grid_line;  // bisect draws with the recursive-grid pairs
  ColorPair recursive_grid_highlight;
  ColorPair recursive_grid_text;
  ColorPair recursive_grid_label_background;
  ColorPair recursive_grid_sub_key_preview_text;
  ColorPair mode_indicator_background;
  ColorPair mode_indicator_text;  // also its matched text
  ColorPair mode_indicator_border;
  ColorPair mouse_action_background;
  ColorPair mouse_action_border;
  ColorPair sticky_modifiers_background;
  ColorPair sticky_modifiers_text;
  ColorPair sticky_modifiers_border;
  ColorPair monitor_select_background;
  ColorPair monitor_select_text;
  ColorPair monitor_select_matched_text;
  ColorPair monitor_select_border;
  ColorPair monitor_select_backdrop;
  ColorPair monitor_select_subtitle_text;
  bool operator==(const ThemeFallbackColors&) const = default;
};

// The thirty-two pairs, computed once from the built-in palette.
const ThemeFallbackColors& ThemeFallbacks();

}  // namespace mivo::config
