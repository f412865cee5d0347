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

class ReattachTest : public OverlayTest {
 protected:
  // Settles what was asked, advances the clock, then runs what that
  // scheduled without delay (a re-attachment).
  void Run(milliseconds d) {
    stage_.Settle();
    stage_.Advance(d);
    stage_.Advance(milliseconds(0));
  }
  // The window server loses the current panel: it shows nowhere.
  void Lose() {
    std::uint32_t number = 0;
    Look([&] { number = panel().window_number(); });
    stage_.desktop().Write([&](macshim::desktop::State& s) { s.windows.at(number).lost = true; });
  }
  std::int32_t Streak() {
    std::int32_t n = 0;
    Look([&] { n = window_->controller->onscreen_probe_failure_streak; });
    return n;
  }
  std::uint64_t Replacements() {
    std::uint64_t n = 0;
    Look([&] { n = window_->controller->replacements; });
    return n;
  }
};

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

// The window server's answer for window numbers: nothing below 1, nothing
// it does not list, and only what is ordered in and not lost counts.
TEST_F(ReattachTest, OnscreenProbesAnswerOnlyForListedWindowsShownNow) {
  std::uint32_t number = 0;
  Look([&] { number = panel().window_number(); });
  EXPECT_TRUE(IsWindowOnscreen(number));
  EXPECT_FALSE(IsWindowOnscreen(0));
  EXPECT_FALSE(IsWindowOnscreen(-1));
  EXPECT_FALSE(IsWindowOnscreen(number + 1000));  // not in the list
  Lose();
  EXPECT_FALSE(IsWindowOnscreen(number));
}

// Space changes while the panel is visible on the active space: at most one
// probe a second; a probe that finds the panel repairs nothing.
TEST_F(ReattachTest, SpaceChangesProbeAtMostOnceASecond) {
  Run(milliseconds(80));  // the verification after the first order
  const std::uint64_t probes = OnscreenProbeCount();
  stage_.desktop().ChangeSpace();
  Run(milliseconds(0));
  EXPECT_EQ(OnscreenProbeCount(), probes);  // the last probe is under a second old
  Run(milliseconds(1000));
  stage_.desktop().ChangeSpace();
  Run(milliseconds(0));
  EXPECT_EQ(OnscreenProbeCount(), probes + 1);
  EXPECT_EQ(Replacements(), 0u);
  EXPECT_EQ(Streak(), 0);
}

// A panel shown but left on another space is re-attached at once, without
// a probe.
TEST_F(ReattachTest, ASpaceChangeThatLeavesThePanelBehindReattachesWithoutAProbe) {
  Run(milliseconds(80));
  Look([&] {
    panel().SetCollectionBehavior(0);  // stays on the space it was ordered onto
    panel().OrderFrontRegardless();
  });
  const std::uint64_t probes = OnscreenProbeCount();
  stage_.desktop().ChangeSpace();
  Run(milliseconds(0));
  EXPECT_EQ(OnscreenProbeCount(), probes);
  EXPECT_EQ(Replacements(), 1u);
  Look([&] {
    EXPECT_EQ(panel().collection_behavior(), 337u);
    EXPECT_TRUE(panel().IsOnActiveSpace());
  });
}

// Three failed probes in a row stop the probing (and the repairs it starts)
// until a probe finds the panel or a hide starts the count again; wake-ups
// re-attach whatever the count.
TEST_F(ReattachTest, ThreeFailedProbesInARowStopProbing) {
  Run(milliseconds(80));  // the verification after the first order
  Run(milliseconds(1000));
  Lose();
  stage_.desktop().ChangeSpace();  // probe 1 fails: re-attached at once
  Run(milliseconds(0));
  EXPECT_EQ(Streak(), 1);
  EXPECT_EQ(Replacements(), 1u);
  for (int failed = 2; failed <= 3; ++failed) {  // each new panel is lost as well
    Lose();
    Run(milliseconds(80));
    EXPECT_EQ(Streak(), failed);
    EXPECT_EQ(Replacements(), static_cast<std::uint64_t>(failed));
  }
  Lose();
  Run(milliseconds(80));  // the verification probes, but repairs no more
  EXPECT_EQ(Streak(), 3);
  EXPECT_EQ(Replacements(), 3u);

  // Neither a space change nor a show probes now, however long it has been.
  const std::uint64_t probes = OnscreenProbeCount();
  Run(milliseconds(2000));
  stage_.desktop().ChangeSpace();
  MivoShowOverlayWindow(window_);
  Run(milliseconds(0));
  EXPECT_EQ(OnscreenProbeCount(), probes);
  EXPECT_EQ(Replacements(), 3u);

  // A wake re-attaches regardless; the fresh panel's verification finds it.
  stage_.desktop().Wake();
  Run(milliseconds(300));
  Run(milliseconds(80));
  EXPECT_EQ(Replacements(), 4u);
  EXPECT_EQ(Streak(), 0);

  // A hide starts the count again: the next failure is the first.
  Run(milliseconds(1000));
  Lose();
  stage_.desktop().ChangeSpace();
  Run(milliseconds(0));
  EXPECT_EQ(Streak(), 1);
  MivoHideOverlayWindow(window_);
  EXPECT_EQ(Streak(), 0);
}

}  // namespace
}  // namespace mivo::native::overlay
