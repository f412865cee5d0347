/*
 * Checks how a configuration and a theme become one Style, and at which moments a resolver passes
 * its result on to the overlay manager. The first two tests call ResolveStyle directly and compare
 * single fields with literal values. The last one puts a StyleResolver in front of a darwin
 * manager and sees a push indirectly, by drawing the pointer and reading the character from the
 * recorded native call.
 */
#include "internal/adapter/overlay/style.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "internal/adapter/overlay/darwin/darwin.hpp"
#include "internal/adapter/overlay/render/nativetest/nativetest.hpp"

namespace mivo::overlay {
namespace {

class Switchable : public config::ThemeProvider {
 public:
  bool IsDarkMode() const override { return dark.load(); }
  std::atomic<bool> dark{false};
};

class Dark : public config::ThemeProvider {
 public:
  bool IsDarkMode() const override { return true; }
};

TEST(ResolveStyleTest, Defaults) {
  config::Config cfg = config::NewDefaultConfig();
  // An empty character and a size of 0 count as unset, so the resolved pointer gets the filled
  // circle at size 8.
  cfg.virtual_pointer.ui.character = "";
  cfg.virtual_pointer.ui.font_size = 0;
  Style s = ResolveStyle(cfg, nullptr);
  EXPECT_EQ(s.VirtualPointer.Char, "\u25CF");
  EXPECT_EQ(s.VirtualPointer.FontSize, 8);
  EXPECT_EQ(s.VirtualPointer.FillColor, "#0B2377");
  EXPECT_EQ(s.MonitorSelect.BackdropColor, "#33000000");
  EXPECT_EQ(s.MonitorSelect.SubtitleTextColor, "#B317327A");
  Dark dark;
  EXPECT_EQ(ResolveStyle(cfg, &dark).MonitorSelect.BackdropColor, "#66000000");
  EXPECT_EQ(ResolveStyle(cfg, &dark).VirtualPointer.FillColor, "#8FA2F0");
  EXPECT_EQ(ResolveStyle(cfg, &dark).Vim.ModeColor, "#6E82D6");
  EXPECT_EQ(s.Vim.VisualModeColor, "#0B2377");
  EXPECT_EQ(s.Vim.OnModeColor, "#F8FAFF");
  EXPECT_EQ(s.Vim.CursorColor, "");  // unset vim colours stay empty

  cfg.monitor_select.ui.font_family = "Menlo";
  // An empty subtitle font takes over the main font of the same section, here Menlo.
  cfg.monitor_select.ui.subtitle_font_family = "";
  cfg.general.hide_overlay_in_screen_share = true;
  s = ResolveStyle(cfg, nullptr);
  EXPECT_EQ(s.MonitorSelect.SubtitleFontFamily, "Menlo");
  EXPECT_TRUE(s.MonitorSelect.HideInScreenShare);
}

TEST(ResolveStyleTest, SearchLayoutAndVimBadges) {
  struct Case {
    int font_size, padding_y, width;
    int height, want_width;
  };
  // A padding of -1 leaves the choice to the resolver, so the height follows the font size: 14
  // gives 34 and 8 gives 24. A width of 0 becomes 320, while 500 is kept.
  for (const Case& c : {Case{14, -1, 320, 34, 320}, Case{8, -1, 320, 24, 320}, Case{10, 3, 0, 22, 320},
                        Case{10, 3, 500, 22, 500}}) {
    config::Config cfg = config::NewDefaultConfig();
    cfg.hints.search_input_ui.font_size = c.font_size;
    cfg.hints.search_input_ui.padding_y = c.padding_y;
    cfg.hints.search_input_ui.width = c.width;
    const SearchInputLayout l = ResolveStyle(cfg, nullptr).HintSearchLayout;
    EXPECT_EQ(l.Height, c.height) << c.font_size;
    EXPECT_EQ(l.Width, c.want_width);
    EXPECT_EQ(l.Position, "bottom_center");
  }
  config::Config cfg = config::NewDefaultConfig();
  // Negative paddings are replaced by values that depend on the font size, 8 and 4 at size 14 but
  // 6 and 4 at size 5; a negative border width becomes 0.
  cfg.hints.ui.padding_x = -1;
  cfg.hints.ui.padding_y = -1;
  cfg.hints.ui.border_width = -2;
  cfg.hints.ui.font_size = 14;
  auto badge = ResolveStyle(cfg, nullptr).Vim.Badge;
  EXPECT_EQ(badge.PaddingX, 8);
  EXPECT_EQ(badge.PaddingY, 4);
  EXPECT_EQ(badge.BorderWidth, 0);
  cfg.hints.ui.font_size = 5;
  badge = ResolveStyle(cfg, nullptr).Vim.Badge;
  EXPECT_EQ(badge.PaddingX, 6);
  EXPECT_EQ(badge.PaddingY, 4);
}

TEST(StyleResolverTest, PushesOnApplyAndRefreshOnly) {
  render::nativetest::Recorder native;
  config::Config cfg = config::NewDefaultConfig();
  cfg.grid.prewarm_enabled = false;
  auto theme = std::make_shared<Switchable>();
  auto manager = darwin::Manager::NewForTesting(nullptr);
  ASSERT_TRUE(manager->BuildComponents(&cfg, theme));
  auto pointer = manager->VirtualPointerOverlay();
  auto drawn_char = [&] {
    // The recorder is cleared first, so calls[0] comes from this drawing and not from an earlier
    // one.
    native.Clear();
    pointer->Draw(1, 1, 4, "#FFF");
    auto calls = native.Named("PositionAndDrawVirtualPointer");
    return calls.empty() ? std::string("<none>") : calls[0].Field("labelChar");
  };

  // Differs from the manager's own configuration in the character alone, so a drawn "+" proves a
  // push.
  config::Config plus = cfg;
  plus.virtual_pointer.ui.character = "+";
  StyleResolver resolver(manager, &plus, theme, nullptr);
  EXPECT_EQ(resolver.CurrentStyle().VirtualPointer.Char, "+");
  EXPECT_EQ(drawn_char(), "\u25CF");  // constructing pushes nothing

  theme->dark = true;
  resolver.Refresh();
  EXPECT_EQ(resolver.CurrentStyle().VirtualPointer.FillColor, "#8FA2F0");
  pointer->Draw(2, 2, 4, "#FFF");  // a new point, drawn with the pushed character
  EXPECT_EQ(native.Named("PositionAndDrawVirtualPointer").back().Field("labelChar"), "+");

  config::Config star = cfg;
  star.virtual_pointer.ui.character = "*";
  resolver.Apply(star);
  EXPECT_EQ(drawn_char(), "*");
}

}  // namespace
}  // namespace mivo::overlay
