/*
 * Drives the macOS manager against a recorder of native calls, so the tests check which native
 * functions were called, in what order and with what fields, without looking at a screen. Each
 * test starts with a fresh manager that has a main window but no renderers; a test that needs
 * renderers calls Build first. Clearing the recorder between steps limits the later counts to the
 * step under test.
 */
#include "internal/adapter/overlay/darwin/darwin.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "internal/adapter/overlay/render/nativetest/nativetest.hpp"

namespace mivo::overlay::darwin {
namespace {

using render::nativetest::Recorder;
using Names = std::vector<std::string>;

class DarwinManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cfg_.grid.prewarm_enabled = false;
    manager_ = Manager::NewForTesting(log_);
  }
  // A failed assertion here leaves only this helper, not the test that called it, so the test goes
  // on without renderers.
  void Build() { ASSERT_TRUE(manager_->BuildComponents(&cfg_, nullptr)); }

  // Declared first so that it is destroyed last: native calls made while the manager is released
  // still reach a live recorder.
  Recorder native_;
  std::shared_ptr<logging::Capture> log_ = std::make_shared<logging::Capture>();
  config::Config cfg_ = config::NewDefaultConfig();
  std::shared_ptr<Manager> manager_;
};

// The logger check holds only while nothing earlier in the process has called Init, because the
// first caller's logger is the one kept.
TEST_F(DarwinManagerTest, InitIsOnePerProcess) {
  auto first = Manager::Init(log_);
  auto second = Manager::Init(std::make_shared<logging::Capture>());
  EXPECT_EQ(first, second);
  EXPECT_EQ(second->Logger(), log_);
  EXPECT_EQ(first->OverlayCapabilities().detail, "native darwin overlays are available");
}

TEST_F(DarwinManagerTest, SharingReachesEveryWindowAndLaterPointers) {
  manager_->SetSharingType(true);  // before the renderers exist
  Build();
  // The recorder has not been cleared, so this also covers the call made before Build, when the
  // main window was the only one to tell.
  auto types = native_.Named("SetOverlaySharingType");
  // The main window, then the virtual pointer built afterwards.
  ASSERT_EQ(types.size(), 2u);
  EXPECT_EQ(types[0].window, manager_->WindowPtr());
  EXPECT_EQ(types[0].Field("type"), "0");
  EXPECT_EQ(types[1].window, manager_->VirtualPointerOverlay()->Window());
  native_.Clear();
  manager_->SetSharingType(false);
  EXPECT_EQ(native_.Count("SetOverlaySharingType"), 7);  // main, grid, rgrid, bisect and three indicators
  EXPECT_EQ(log_->Find("Overlay screen share visibility toggled").back().FieldText("hidden"), "false");

  // A mouse-action mark follows the manager's flag even when its style does not ask.
  manager_->SetSharingType(true);
  manager_->DrawMouseActionIndicator({10, 20}, {.size = 30, .shape = "square"});
  auto marks = native_.Named("ShowMouseActionIndicator");
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0].Field("hideInScreenShare"), "1");
  EXPECT_EQ(marks[0].Field("shape"), "square");
  EXPECT_EQ(marks[0].Field("easing"), "");  // an empty text stays an empty text
}

TEST_F(DarwinManagerTest, ModeIndicatorDrawsOnlyOffIdle) {
  Build();
  cfg_.modes["launch"].indicator = "Launch";
  // Build ran before the indicator text was set, so this push is what brings "Launch" to the
  // existing renderer.
  manager_->ConfigureComponents(&cfg_, {});
  native_.Clear();
  manager_->DrawModeIndicator(5, 5);
  // A new manager starts on the idle surface, where the request draws nothing.
  EXPECT_EQ(native_.Count("DrawHints"), 0);
  manager_->SwitchTo("launch");
  manager_->DrawModeIndicator(5, 5);
  auto fits = native_.Named("PositionAndSizeOverlayToFitHint");
  ASSERT_EQ(fits.size(), 1u);
  EXPECT_EQ(fits[0].text, "Launch");
  // The label lands 20 to the right of and 20 below the requested 5,5.
  EXPECT_EQ(fits[0].Field("point"), "25,25");
}

TEST_F(DarwinManagerTest, MonitorSelectPanels) {
  std::vector<manager::MonitorSelectTarget> targets{{{{0, 0}, {2560, 1440}}, "1", "Studio", true, 0},
                                                    {{{2560, 0}, {2860, 200}}, "2", "Side", false, 1}};
  // Negative paddings ask for derived ones. For fitting, size 96 gives max(24, 29) = 29 across and
  // max(12, 14) = 14 down, but the style passed on keeps its -1.
  manager::MonitorSelectStyle style{.FontSize = 96, .SubtitleFontSize = 18, .PaddingX = -1, .PaddingY = -1,
                                    .BackdropColor = ""};
  ASSERT_TRUE(manager_->DrawMonitorSelect(targets, style));
  auto calls = native_.Named("ShowMonitorSelectPanels");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].labels, (Names{"1/Studio", "2/Side"}));
  EXPECT_EQ(calls[0].places[0], "0,0 2560x1440 96/18");
  EXPECT_TRUE(calls[0].places[1].starts_with("2560,0 300x200 "));
  EXPECT_FALSE(calls[0].places[1].ends_with(" 96/18"));  // the small panel is fitted on its own
  EXPECT_EQ(calls[0].Field("fontSize"), "96");
  EXPECT_EQ(calls[0].Field("paddingX"), "-1");
  // An empty backdrop colour arrives as null, unlike the mark's empty easing, which stays an empty
  // text.
  EXPECT_EQ(calls[0].Field("backdropColor"), "<null>");
  native_.Clear();
  // With no targets the panels are hidden rather than shown empty.
  ASSERT_TRUE(manager_->DrawMonitorSelect({}, style));
  EXPECT_EQ(native_.TakeNames(), Names{"HideMonitorSelectPanels"});
}

TEST_F(DarwinManagerTest, BisectIsAlwaysTwoByTwoAndSubgridNeedsTheGrid) {
  native_.Clear();
  // Without a grid renderer the request ends with no native call, even though the pointer state is
  // visible.
  manager_->ShowSubgrid(grid::Cell{"AA", {{0, 0}, {90, 90}}, {45, 45}}, {}, {.Visible = true});
  EXPECT_TRUE(native_.Take().empty());
  Build();
  native_.Clear();
  // Two depths show that depth changes neither the four upper-cased labels nor the zero sub-key
  // columns.
  for (int depth : {0, 3}) {
    ASSERT_TRUE(manager_->DrawBisect({{0, 0}, {800, 600}}, depth, "uiok", {}, {}));
    auto cells = native_.Take();
    ASSERT_FALSE(cells.empty());
    EXPECT_EQ(cells[0].labels, (Names{"U", "I", "O", "K"}));
    EXPECT_EQ(cells[0].Field("subKeyGridCols"), "0");
  }
}

TEST_F(DarwinManagerTest, VimSceneAndTeardown) {
  Build();
  manager::VimScene scene;
  scene.Mode = "NORMAL";
  scene.Cursor = {{10, 10}, {18, 26}};
  scene.Labels = {{"a", {{0, 0}, {10, 10}}}};
  scene.Lens[1] = "x";
  ASSERT_TRUE(manager_->DrawVim(scene, {}));
  auto vim = native_.Named("DrawVim");
  ASSERT_EQ(vim.size(), 1u);
  EXPECT_EQ(vim[0].text, "NORMAL");
  EXPECT_EQ(vim[0].Field("cursor"), "10,10 8x16");
  // The three lens parts are joined by bars; only the middle one, at the cursor, is set.
  EXPECT_EQ(vim[0].Field("lens"), "|x|");
  EXPECT_EQ(vim[0].labels, Names{"a"});

  // Saved now because Destroy clears the manager's own handle, and the last call is compared with
  // it below.
  const OverlayWindow main = manager_->WindowPtr();
  native_.Clear();
  manager_->Destroy();
  auto calls = native_.Take();
  ASSERT_FALSE(calls.empty());
  // The main window must go last, after the renderers that were built on it.
  EXPECT_EQ(calls.back().name, "DestroyOverlayWindow");
  EXPECT_EQ(calls.back().window, main);
  EXPECT_TRUE(manager_->Headless());
  EXPECT_FALSE(manager_->GridOverlay());
  auto st = manager_->DrawVim(scene, {});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Code(), derrors::kNotSupported);
  EXPECT_EQ(st.error().Message(), "vim overlay has no window");
  manager_->Show();
  // Show after teardown still makes the native call, with a null window.
  EXPECT_EQ(native_.Named("ShowOverlayWindow")[0].window, nullptr);
}

// A draw still inside its renderer when another thread tears the overlay
// down keeps that renderer alive until it returns.
TEST_F(DarwinManagerTest, ADrawDuringTeardownKeepsItsRenderer) {
  Build();
  // A weak reference, since a strong one would keep the renderer alive by itself and prove
  // nothing.
  const std::weak_ptr<render::virtualpointer::Overlay> pointer = manager_->VirtualPointerOverlay();
  bool alive_after_teardown = false;
  native_.OnCall([&](const render::nativetest::Call& call) {
    if (call.name != "PositionAndDrawVirtualPointer") return;
    // The hook runs inside the native draw, and the join makes the whole teardown happen there. If
    // the draw held a lock that Destroy needs, this would never return.
    std::thread([&] { manager_->Destroy(); }).join();
    alive_after_teardown = !pointer.expired();
  });
  manager_->DrawVirtualPointer(10, 20, 8, "#FF0000");
  // The hook captures locals by reference, so it is removed before they go out of scope.
  native_.OnCall(nullptr);
  EXPECT_TRUE(alive_after_teardown);
  EXPECT_FALSE(manager_->VirtualPointerOverlay());
  EXPECT_TRUE(pointer.expired());  // released once the draw returned
}

}  // namespace
}  // namespace mivo::overlay::darwin
