/*
 * Turns the configuration and the current theme into one Style for the overlay components, and
 * keeps the latest result for readers. Resolving is a plain computation; StyleResolver adds the
 * stored state and hands the outcome to the manager. Apply takes a new configuration, while
 * Refresh repeats the work with the stored one, for instance after the theme has changed. Two
 * locks divide the work: mu_ guards the stored pair, and apply_mu_ keeps whole updates in
 * sequence.
 */
#include "internal/adapter/overlay/style.hpp"

#include <algorithm>

#include "internal/ports/text.hpp"

namespace mivo::overlay {
namespace {

SearchInputLayout Layout(const config::SearchInputUI& ui) {
  const int font_size = static_cast<int>(ui.font_size);
  // A negative padding is derived from the font, while 0 is kept as a real value. At font size 14
  // the padding is max(5, 7) = 7 and the height 14 + 14 + 6 = 34; at size 8 the floor of 5 gives 8
  // + 10 + 6 = 24. A width of 0 or less becomes 320.
  const int p = ui.padding_y >= 0 ? static_cast<int>(ui.padding_y) : std::max(5, font_size / 2);
  return {ui.position, ui.width > 0 ? static_cast<int>(ui.width) : 320, font_size + 2 * p + 6,
          static_cast<int>(ui.x_offset), static_cast<int>(ui.y_offset)};
}

manager::MonitorSelectStyle MonitorSelect(const config::Config& config, const config::ThemeProvider* theme) {
  const auto& ui = config.monitor_select.ui;
  manager::MonitorSelectStyle s;
  s.FontSize = static_cast<int>(ui.font_size);
  s.SubtitleFontSize = static_cast<int>(ui.subtitle_font_size);
  s.FontFamily = ports::ResolveFont(ui.font_family);
  // An unset subtitle font follows the main one, already resolved on the line before.
  s.SubtitleFontFamily = ui.subtitle_font_family.empty() ? s.FontFamily : ports::ResolveFont(ui.subtitle_font_family);
  s.BorderRadius = static_cast<int>(ui.border_radius);
  s.PaddingX = static_cast<int>(ui.padding_x);
  s.PaddingY = static_cast<int>(ui.padding_y);
  s.BorderWidth = static_cast<int>(ui.border_width);
  s.BackgroundColor = ui.background_color.ForTheme(theme, "#F2EEF2FF", "#F20A1338");
  s.TextColor = ui.text_color.ForTheme(theme, "#17327A", "#E8EEFF");
  s.MatchedTextColor = ui.matched_text_color.ForTheme(theme, "#0B2377", "#8FA2F0");
  s.BorderColor = ui.border_color.ForTheme(theme, "#465FBC", "#6E82D6");
  s.BackdropColor = ui.backdrop_color.ForTheme(theme, "#33000000", "#66000000");
  s.SubtitleTextColor = ui.subtitle_text_color.ForTheme(theme, "#B317327A", "#B3E8EEFF");
  s.HideInScreenShare = config.general.hide_overlay_in_screen_share;
  return s;
}

VirtualPointerStyle Pointer(const config::Config& config, const config::ThemeProvider* theme) {
  const auto& ui = config.virtual_pointer.ui;
  // A font size below 1 becomes 8, and an empty character becomes a filled circle, so the pointer
  // has a glyph to draw with either one unset.
  return {ui.font_size < 1 ? 8 : static_cast<int>(ui.font_size), ui.text_color.ForTheme(theme, "#0B2377", "#8FA2F0"),
          ui.character.empty() ? "\u25CF" : ui.character, ports::ResolveFont(ui.font_family)};
}

manager::VimStyle Vim(const config::Config& config, const config::ThemeProvider* theme,
                      const render::hints::StyleMode& h) {
  const auto& ui = config.vim.ui;
  manager::VimStyle s;
  s.FontSize = static_cast<int>(ui.font_size);
  s.FontFamily = ports::ResolveFont(ui.font_family);
  s.CursorColor = ui.cursor_color.ForTheme(theme, "", "");
  s.SelectionColor = ui.selection_color.ForTheme(theme, "", "");
  s.MatchColor = ui.match_color.ForTheme(theme, "", "");
  s.ContainerColor = ui.container_color.ForTheme(theme, "", "");
  s.StatusBackgroundColor = ui.status_background_color.ForTheme(theme, "", "");
  s.StatusTextColor = ui.status_text_color.ForTheme(theme, "", "");
  // The badge takes its look from the resolved hint style, not from the vim section. Negative
  // paddings are derived from the font and truncated: size 18 gives max(6, 10) = 10 across and
  // max(4, 6) = 6 down.
  s.Badge = {.FontSize = h.font_size,
             .FontFamily = h.font_family,
             .Background = h.background_color,
             .Text = h.text_color,
             .Border = h.border_color,
             .BorderWidth = std::max(0, h.border_width),
             .PaddingX = h.padding_x >= 0 ? h.padding_x : std::max(6, static_cast<int>(0.6 * h.font_size)),
             .PaddingY = h.padding_y >= 0 ? h.padding_y : std::max(4, static_cast<int>(0.35 * h.font_size)),
             .BorderRadius = h.border_radius};
  const auto& light = config.theme.light;
  const auto& dark = config.theme.dark;
  // The mode colours come from the theme palettes, pairing the light and dark entry so that
  // ForTheme can choose between them.
  s.ModeColor = config::Color{light.accent, dark.accent}.ForTheme(theme, "", "");
  s.VisualModeColor = config::Color{light.accent_alt, dark.accent_alt}.ForTheme(theme, "", "");
  s.OnModeColor = config::Color{light.on_accent_alt, dark.on_accent_alt}.ForTheme(theme, "", "");
  return s;
}

}  // namespace

Style ResolveStyle(const config::Config& config, const config::ThemeProvider* theme) {
  Style s;
  s.Hints = render::hints::BuildStyle(theme, config.hints);
  s.HintSearchInput = render::hints::BuildSearchInputStyle(theme, config.hints);
  s.HintSearchLayout = Layout(config.hints.search_input_ui);
  s.Grid = render::grid::BuildStyle(theme, config.grid);
  s.RecursiveGrid = render::recursivegrid::BuildStyle(config.recursive_grid, theme);
  // Bisect shares the recursive-grid builder, with its own section converted to that configuration
  // type first.
  s.Bisect = render::recursivegrid::BuildStyle(config.bisect.RenderConfig(), theme);
  s.MonitorSelect = MonitorSelect(config, theme);
  s.VirtualPointer = Pointer(config, theme);
  // Has to come after s.Hints is filled, because the badge is copied from it.
  s.Vim = Vim(config, theme, s.Hints);
  return s;
}

StyleResolver::StyleResolver(std::shared_ptr<manager::Interface> manager, const config::Config* config,
                             std::shared_ptr<const config::ThemeProvider> theme, logging::LoggerPtr logger)
    : manager_(std::move(manager)),
      theme_(std::move(theme)),
      logger_(logging::OrDiscard(std::move(logger))->Named("overlay_style")) {
  // A null config means the defaults. This only stores a style; the manager receives nothing until
  // Apply or Refresh runs.
  Resolve(config ? *config : config::NewDefaultConfig());
}

// Returns a copy made under the lock, so a caller's style does not change when a later Resolve
// replaces the stored one.
Style StyleResolver::CurrentStyle() {
  std::shared_lock lock(mu_);
  return style_;
}

void StyleResolver::Resolve(const config::Config& config) {
  // Computed before the lock is taken, so readers wait only for the swap. Configuration and style
  // are then replaced together, and neither is stored without the other.
  Style style = ResolveStyle(config, theme_.get());
  {
    std::unique_lock lock(mu_);
    config_ = config;
    style_ = std::move(style);
  }
  logger_->Debug("Overlay style resolved");
}

void StyleResolver::Push(const config::Config& config, const Style& style) {
  if (!manager_) return;
  const auto& p = style.VirtualPointer;
  // The manager gets the address of the caller's configuration, which in Refresh is a local
  // variable, so it may be used only while this call runs.
  manager_->ConfigureComponents(&config, {p.FillColor, p.FontFamily, p.Char, p.FontSize});
}

void StyleResolver::Apply(const config::Config& config) {
  // Held over both steps, so that two updates cannot interleave and push a style that belongs to
  // the other's configuration. CurrentStyle takes mu_, not this mutex, and can be called during
  // the push.
  std::scoped_lock lock(apply_mu_);
  Resolve(config);
  Push(config, CurrentStyle());
}

void StyleResolver::Refresh() {
  std::scoped_lock lock(apply_mu_);
  config::Config config;
  {
    std::shared_lock read(mu_);
    // Copied out so that the shared lock ends here: Resolve takes mu_ exclusively and would
    // deadlock if this thread still held it.
    config = config_;
  }
  Resolve(config);
  Push(config, CurrentStyle());
}

}  // namespace mivo::overlay
