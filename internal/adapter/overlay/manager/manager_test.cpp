/*
 * Checks the overlay manager's shared base through a subclass whose drawing overrides do nothing,
 * so the behaviour seen comes from the base itself. The BaseTest cases follow mode switches to
 * subscribers, and build components from a config, then read the resulting native calls back from
 * a Recorder. Taking or clearing the recorded calls between steps matters, because each
 * expectation covers just the calls made since the last one. The remaining cases test value
 * helpers that size the vim status bar and the monitor-select texts.
 */
#include "internal/adapter/overlay/manager/manager.hpp"

#include <gtest/gtest.h>

#include "internal/adapter/overlay/render/nativetest/nativetest.hpp"

namespace mivo::overlay::manager {
namespace {

using render::nativetest::Recorder;
using Names = std::vector<std::string>;

// Base with the platform half left empty.
class TestManager : public Base {
 public:
  using Base::Base;
  using Base::BuildComponents;
  // An override with this name would hide the base overload that takes a ComponentSpec, which the
  // tests call; the using-declaration above keeps both visible.
  derrors::Result<Components> BuildComponents(const config::Config*,
                                              std::shared_ptr<const config::ThemeProvider>) override {
    return Components{};
  }
  void Clear() override {}
  void ClearCache() override {}
  void Destroy() override {}
  derrors::Status DrawBisect(geom::Rect, int, const std::string&, const render::recursivegrid::Style&,
                             const VirtualPointerState&) override {
    return {};
  }
  derrors::Status DrawGrid(const grid::GridPtr&, const std::string&, const render::grid::Style&) override { return {}; }
  derrors::Status DrawHintSearchInput(const std::string&, int, const render::hints::SearchInputFrame&,
                                      const render::hints::SearchInputStyle&) override {
    return {};
  }
  derrors::Status DrawHintsWithStyle(const std::vector<render::hints::Hint>&,
                                     const render::hints::StyleMode&) override {
    return {};
  }
  void DrawModeIndicator(int, int) override {}
  void DrawMouseActionIndicator(geom::Point, const ports::MouseActionIndicatorStyle&) override {}
  derrors::Status DrawRecursiveGrid(geom::Rect, int, const std::string&, domain::GridDimensions, const std::string&,
                                    domain::GridDimensions, const render::recursivegrid::Style&,
                                    const VirtualPointerState&) override {
    return {};
  }
  void DrawStickyModifiersIndicator(int, int, const std::string&) override {}
  void DrawVirtualPointer(int, int, int, const std::string&) override {}
  void Flush() override {}
  void Hide() override {}
  void HideHintSearchInput() override {}
  void ResizeToActiveScreen() override {}
  void SetActiveScreenOrigin(geom::Point) override {}
  void SetHideUnmatched(bool) override {}
  void SetSharingType(bool) override {}
  void Show() override {}
  void ShowSubgrid(const grid::Cell&, const render::grid::Style&, const VirtualPointerState&) override {}
  void UpdateGridMatches(const std::string&) override {}
};

// An arbitrary non-null handle that is passed in as the main window and compared with the window
// of a recorded call.
const OverlayWindow kWindow = reinterpret_cast<OverlayWindow>(0x70);

// Turning prewarm off keeps the grid overlay from starting its background grid building, which the
// tests have no use for.
config::Config Quiet() {
  config::Config c = config::NewDefaultConfig();
  c.grid.prewarm_enabled = false;
  return c;
}

TEST(BaseTest, SwitchToPublishesChangesOnly) {
  auto log = std::make_shared<logging::Capture>();
  TestManager m(log);
  std::vector<std::string> seen;
  // The callback runs inside SwitchTo, so the switch to "hints" is nested in the one to "grid".
  // The nested change carries Next "hints", which fails the condition and ends the recursion.
  const auto first = m.Subscribe([&](const StateChange& c) {
    seen.push_back(c.Prev() + ">" + c.Next());
    if (c.Next() == "grid") m.SwitchTo("hints");  // re-entering does not deadlock
  });
  EXPECT_EQ(first, 1u);
  // The manager already starts in "idle", so this is no change: no callback and no log entry.
  m.SwitchTo("idle");
  EXPECT_TRUE(seen.empty());
  EXPECT_TRUE(log->Find("Overlay mode switch").empty());
  m.SwitchTo("grid");
  // Both entries are there when the outer call returns, in the order of the switches, and the
  // nested mode is the one that stays current.
  EXPECT_EQ(seen, (Names{"idle>grid", "grid>hints"}));
  EXPECT_EQ(m.CurrentMode(), "hints");
  m.Unsubscribe(first);
  // An id that was never handed out is ignored.
  m.Unsubscribe(42);
  // Ids are not reused: 1 is free again, yet the next subscriber gets 2.
  EXPECT_EQ(m.Subscribe([](const StateChange&) {}), 2u);
  m.SwitchTo("vim");
  // The switch to "vim" did change the mode, but the removed callback no longer hears of it.
  EXPECT_EQ(seen.size(), 2u);
}

TEST(BaseTest, BuildsRoutesAndReconfigures) {
  Recorder native;
  TestManager m(nullptr);
  config::Config cfg = Quiet();
  // A disabled feature yields a null component while the build as a whole succeeds.
  cfg.hints.enabled = false;
  cfg.modes["launch"].indicator = "Launch";
  auto built = m.BuildComponents(ComponentSpec{.Config = &cfg, .Logger = nullptr, .Window = kWindow});
  ASSERT_TRUE(built);
  EXPECT_FALSE(built->Hints);
  EXPECT_TRUE(built->Grid && built->RecursiveGrid && built->Bisect && built->ModeIndicator && built->StickyModifiers &&
              built->VirtualPointer);
  EXPECT_NE(built->RecursiveGrid, built->Bisect);
  EXPECT_EQ(native.Count("CreateOverlayWindow"), 3);  // the three indicators' own windows
  // Drops the window creations so that the next expectation starts from an empty record.
  native.Clear();

  // Hide clears before it hides; an absent renderer or another value does nothing.
  m.ShowIndicator(ports::Indicator::kVirtualPointer);
  m.HideIndicator(ports::Indicator::kVirtualPointer);
  m.HideIndicator(static_cast<ports::Indicator>(9));
  // One call comes from showing and two from hiding; the out-of-range indicator adds none.
  EXPECT_EQ(native.TakeNames(), (Names{"ShowOverlayWindow", "HideCursorIndicator", "HideOverlayWindow"}));

  // Grid pointers go to the grid surfaces only.
  for (const char* mode : {"hints", "vim", "monitor_select", "launch"}) m.DrawGridPointer(mode, {1, 2}, {"#F00"});
  EXPECT_TRUE(native.Take().empty());
  // The pointer's FontSize is what arrives as the native radius, hence "5" below, and the call
  // goes to the main window rather than to an indicator's own.
  m.DrawGridPointer("grid", {1, 2}, {.FillColor = "#F00", .FontSize = 5});
  m.HideGridPointer("bisect");
  auto calls = native.Take();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].window, kWindow);
  EXPECT_EQ(calls[0].Field("radius"), "5");
  EXPECT_EQ(calls[1].name, "HideCursorIndicator");

  // A disabled grid keeps its configuration; the indicators follow anyway.
  config::Config next = cfg;
  next.grid.enabled = false;
  next.grid.sublayer_keys = "zzz";
  m.ConfigureComponents(&next, {.FillColor = "#00FF00", .FontFamily = "Menlo", .Char = "+", .FontSize = 9});
  // The new sublayer keys must not reach the grid component, since the config that carries them
  // disables the grid.
  EXPECT_NE(built->Grid->Config().sublayer_keys, "zzz");
  m.ShowIndicator(ports::Indicator::kVirtualPointer);
  // Draw is given no label or font, so the "+", "Menlo" and 9 checked below can only come from the
  // style passed to ConfigureComponents.
  built->VirtualPointer->Draw(5, 5, 3, "#FFF");
  calls = native.Named("PositionAndDrawVirtualPointer");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].Field("labelChar"), "+");
  EXPECT_EQ(calls[0].Field("fontFamily"), "Menlo");
  EXPECT_EQ(calls[0].Field("fontSize"), "9");
}

TEST(BaseTest, HeadlessAndFailingVirtualPointer) {
  Recorder native;
  TestManager m(nullptr);
  config::Config cfg = Quiet();
  // A headless build succeeds with empty components, and the manager's own accessor stays null as
  // well.
  auto headless = m.BuildComponents(ComponentSpec{.Config = &cfg, .Headless = true});
  ASSERT_TRUE(headless);
  EXPECT_FALSE(headless->Grid);
  EXPECT_FALSE(m.GridOverlay());

  // From here on window creation fails, which hits the virtual pointer because it needs a window
  // of its own.
  native.FailWindows(true);
  auto failed = m.BuildComponents(ComponentSpec{.Config = &cfg, .Window = kWindow});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Code(), derrors::kOverlayFailed);
  EXPECT_EQ(failed.error().Message(), "failed to create virtual pointer overlay");
  // The failed build still leaves the four overlays that draw on the given window reachable; just
  // the pointer is null.
  EXPECT_TRUE(m.GridOverlay() && m.HintOverlay() && m.RecursiveGridOverlay() && m.BisectOverlay());
  EXPECT_FALSE(m.VirtualPointerOverlay());
}

TEST(VimHelpersTest, StatusBarAndScaling) {
  VimStyle style;
  const geom::Rect screen{{0, 0}, {200, 100}};
  EXPECT_EQ(VimStatusBar(screen, style), (geom::Rect{{0, 72}, {200, 100}}));  // 16 + 12
  style.FontSize = 20;
  EXPECT_EQ(VimStatusBar(screen, style), (geom::Rect{{0, 62}, {200, 100}}));  // 26 + 12
  // The bar would need 38 but the screen is 20 high, so it is cut to the screen instead of
  // starting above it.
  EXPECT_EQ(VimStatusBar({{0, 0}, {200, 20}}, style), (geom::Rect{{0, 0}, {200, 20}}));
  // A screen without width gives the empty rectangle.
  EXPECT_EQ(VimStatusBar({{0, 0}, {0, 20}}, style), geom::Rect{});

  style.FontSize = 13;
  style.Badge.BorderWidth = 3;
  style.Badge.PaddingX = 5;
  // Font size and padding scale and round to the nearest whole number: 13 × 1.5 = 19.5 becomes 20
  // and 5 × 1.5 = 7.5 becomes 8. The border width is left alone.
  const VimStyle scaled = ScaleVimStyle(1.5, style);
  EXPECT_EQ(scaled.FontSize, 20);
  EXPECT_EQ(scaled.Badge.PaddingX, 8);
  EXPECT_EQ(scaled.Badge.BorderWidth, 3);
}

TEST(MonitorSelectStyleTest, FittedToKeepsPaddingsAndFloorsSizes) {
  // Zero font sizes ask for the defaults, whereas a zero or negative padding is taken as given.
  MonitorSelectStyle style{.FontSize = 0, .SubtitleFontSize = 0, .PaddingX = 0, .PaddingY = -1};
  const MonitorSelectTarget big{{{0, 0}, {3000, 2000}}, "1", "Studio"};
  const MonitorSelectStyle fitted = style.FittedTo(big, 1);
  // Defaults 96 and 18 fit a big panel; paddings are left as they were.
  EXPECT_EQ(fitted.FontSize, 96);
  EXPECT_EQ(fitted.SubtitleFontSize, 18);
  EXPECT_EQ(fitted.PaddingX, 0);
  EXPECT_EQ(fitted.PaddingY, -1);
  const MonitorSelectTarget tiny{{{0, 0}, {10, 10}}, "1", ""};
  // A wanted size below the usual minimum is its own floor, so even a 10 x 10 panel gets 1 and not
  // less.
  style.FontSize = 1;
  EXPECT_EQ(style.FittedTo(tiny, 1).FontSize, 1);
}

}  // namespace
}  // namespace mivo::overlay::manager
