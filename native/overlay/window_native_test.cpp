#include <gtest/gtest.h>

#include <chrono>

#include "macshim/graphics/graphics.hpp"
#include "native/overlay/overlay_fixture_test.hpp"

namespace mivo::native::overlay {
namespace {

using std::chrono::milliseconds;

std::optional<macshim::graphics::WindowInfo> WindowNumbered(std::uint32_t number) {
  for (const auto& w : macshim::graphics::WindowList(false)) {
    if (w.number == number) return w;
  }
  return std::nullopt;
}

TEST(OverlayWindow, ANewWindowIsAHiddenPanelOnEverySpaceThatClicksPassThrough) {
  macshim::shimtest::Stage stage;
  OverlayWindow window = MivoCreateOverlayWindow();
  stage.OnMain([&] {
    appkit::Panel& p = *window->controller->window;
    EXPECT_EQ(p.title(), "mivo-overlay");
    EXPECT_EQ(p.level(), 1000);
    EXPECT_EQ(p.collection_behavior(), 337u);
    EXPECT_EQ(p.sharing_type(), 1);
    EXPECT_TRUE(p.ignores_mouse_events());
    EXPECT_FALSE(p.opaque());
    EXPECT_EQ(p.frame(), (Rect{0, 0, 1, 1}));
    EXPECT_FALSE(p.IsVisible());
  });
  // Shown before it is sized: stays parked until a resize.
  MivoShowOverlayWindow(window);
  stage.Settle();
  stage.OnMain([&] { EXPECT_FALSE(window->controller->window->IsVisible()); });
  MivoResizeOverlayToActiveScreen(window);
  stage.Settle();
  stage.OnMain([&] {
    appkit::Panel& p = *window->controller->window;
    EXPECT_TRUE(p.IsVisible());
    EXPECT_EQ(p.level(), kOverlayTopLevel);
    EXPECT_EQ(p.frame(), (Rect{0, 0, 1512, 982}));
    EXPECT_EQ(window->controller->overlay_view->frame(), (Rect{0, 0, 1512, 982}));
  });
  MivoHideOverlayWindow(window);
  stage.Settle();
  stage.OnMain([&] {
    EXPECT_FALSE(window->controller->window->IsVisible());
    EXPECT_EQ(window->controller->window->frame(), (Rect{0, 0, 1, 1}));
  });
  MivoDestroyOverlayWindow(window);
}

TEST(OverlayWindow, NullHandlesDoNothingAndACompletionStillRuns) {
  macshim::shimtest::Stage stage;
  int calls = 0;
  MivoResizeOverlayToActiveScreenWithCallback(nullptr, [](void* data) { ++*static_cast<int*>(data); }, &calls);
  EXPECT_EQ(calls, 1);
  MivoResizeOverlayToActiveScreenWithCallback(nullptr, nullptr, nullptr);
  MivoShowOverlayWindow(nullptr);
  MivoHideOverlayWindow(nullptr);
  MivoClearOverlay(nullptr);
  MivoDestroyOverlayWindow(nullptr);
  MivoReplaceOverlayWindow(nullptr);
  MivoSetOverlayLevel(nullptr, 3);
  MivoSetOverlaySharingType(nullptr, 0);
  OverlayWindow window = MivoCreateOverlayWindow();
  MivoResizeOverlayToActiveScreenWithCallback(window, [](void* data) { ++*static_cast<int*>(data); }, &calls);
  stage.Settle();
  EXPECT_EQ(calls, 2);
  MivoDestroyOverlayWindow(window);
}

TEST(OverlayWindow, ReplacingKeepsTheSharingTypeAndClosesTheOldPanel) {
  macshim::shimtest::Stage stage;
  OverlayWindow window = nullptr;
  MivoReplaceOverlayWindow(&window);
  ASSERT_TRUE(window);
  stage.OnMain([&] {
    EXPECT_EQ(window->controller->window->sharing_type(), 1);
    EXPECT_TRUE(window->controller->sharing_type_explicit);
  });
  MivoSetOverlaySharingType(window, 0);
  stage.Settle();
  std::uint32_t old_number = 0;
  stage.OnMain([&] { old_number = window->controller->window->window_number(); });
  MivoReplaceOverlayWindow(&window);
  stage.OnMain([&] {
    EXPECT_EQ(window->controller->window->sharing_type(), 0);
    EXPECT_NE(window->controller->window->window_number(), old_number);
  });
  EXPECT_FALSE(WindowNumbered(old_number));
  MivoDestroyOverlayWindow(window);
}

using ReattachTest = OverlayTest;

TEST_F(ReattachTest, TwoWakesWithinTheDelayReattachOnceKeepingViewFrameAndLevel) {
  std::shared_ptr<appkit::Panel> before;
  Look([&] { before = window_->controller->window; });
  stage_.desktop().Wake();
  stage_.Advance(milliseconds(100));
  stage_.desktop().Wake();
  stage_.Advance(milliseconds(400));
  stage_.Settle();
  Look([&] {
    OverlayWindowController& c = *window_->controller;
    EXPECT_EQ(c.replacements, 1u);
    EXPECT_NE(c.window, before);
    EXPECT_TRUE(before->closed());
    EXPECT_EQ(c.window->frame(), before->frame());
    EXPECT_EQ(c.window->level(), kOverlayTopLevel);
    EXPECT_EQ(c.window->collection_behavior(), 337u);
    EXPECT_EQ(c.window->content_view(), c.overlay_view);
    EXPECT_TRUE(c.window->IsVisible());
    EXPECT_FALSE(c.needs_window_server_reattach);
  });
}

TEST(OverlayWindow, AWindowNeverShownOnlyNotesThatItMustReattach) {
  macshim::shimtest::Stage stage;
  OverlayWindow window = MivoCreateOverlayWindow();
  stage.desktop().Wake();
  stage.Advance(milliseconds(400));
  stage.OnMain([&] {
    EXPECT_TRUE(window->controller->needs_window_server_reattach);
    EXPECT_EQ(window->controller->replacements, 0u);
  });
  MivoDestroyOverlayWindow(window);
}

TEST_F(ReattachTest, AHideRightAfterAFreshOrderVoidsItsVerification) {
  const std::uint64_t probes = OnscreenProbeCount();
  MivoHideOverlayWindow(window_);
  stage_.Advance(milliseconds(100));
  EXPECT_EQ(OnscreenProbeCount(), probes);
}

}  // namespace
}  // namespace mivo::native::overlay
