/*
 * Checks the screen, pointer, focused-window and magnifier functions against a simulated desktop.
 * Each ScreensTest builds its stage from kDesktop, rewrites parts of the desktop's state, calls
 * the functions and compares the answers or the logged zoom changes. Expected values are in the
 * global top-left space, except where the platform side is checked directly. The zoom lookup is
 * the one piece of process-wide state involved, so the fixture clears it before each test. IntRect
 * is also tested alone, without a stage.
 */
#include "internal/adapter/platform/darwin/screens.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string_view>

#include "internal/adapter/platform/darwin/screens_native.hpp"
#include "macshim/appkit/appkit.hpp"
#include "macshim/ax/ax.hpp"
#include "macshim/desktop/desktop.hpp"
#include "macshim/shimtest/shimtest.hpp"

namespace mivo::platform::darwin {
namespace {

using macshim::desktop::State;

// The primary screen, a wider one to its right (its top edge level with the
// primary's, so 180 points lower in the bottom-left space) and one above the
// primary. The focused window lies on the primary screen, which makes it the
// main screen. The primary screen is magnified twice.
constexpr std::string_view kDesktop = R"({
  "screens": [{"name": "Left", "frame": [0, 0, 1440, 900], "zoom": {"factor": 2, "center": [720, 450]}},
              {"name": "Right", "frame": [1440, 0, 1920, 1080]},
              {"name": "Above", "frame": [0, -1080, 1920, 1080]}],
  "zoom": {"enabled": true},
  "frontmost": "com.example.editor",
  "applications": [
    {"pid": 502, "bundle_id": "com.example.editor", "name": "Editor",
     "windows": [{"number": 7, "title": "notes", "frame": [100.5, -1000.25, 800, 600]},
                 {"number": 8, "title": "draft", "frame": [300, 200, 400, 300], "focused": true}]}]})";

class ScreensTest : public ::testing::Test {
 protected:
  // The answer of the zoom lookup outlives a stage. Without the reset, a test could inherit
  // "missing" or "found" from the one before it and pan, or not pan, for the wrong reason.
  ScreensTest() : stage_(kDesktop) { MivoResetZoomLookupForTesting(); }

  void SetPointer(double x, double y) {
    stage_.desktop().Write([&](State& s) { s.pointer = {x, y}; });
  }
  // Each entry stands for a zoom change that was sent, so the count tells a skipped pan from one
  // that sent the same centre again.
  std::vector<macshim::desktop::LogEntry> ZoomChanges() { return stage_.desktop().Log("zoom"); }
  macshim::desktop::Point PrimaryZoomCenter() {
    return stage_.desktop().Read([](const State& s) { return s.screens.front().zoom_center; });
  }

  macshim::shimtest::Stage stage_;
};

TEST_F(ScreensTest, ScreensAreNamedAndInTheGlobalSpace) {
  // The stand-in's platform side speaks the bottom-left space.
  const auto appkit = macshim::appkit::Screens();
  ASSERT_EQ(appkit.size(), 3u);
  // The flip is primary height less the global bottom edge: 900 - (0 + 1080) = -180 for Right, and
  // 900 - (-1080 + 1080) = 900 for Above.
  EXPECT_EQ(appkit[1].frame, (macshim::desktop::Rect{1440, -180, 1920, 1080}));
  EXPECT_EQ(appkit[2].frame, (macshim::desktop::Rect{0, 900, 1920, 1080}));

  // Expected rectangles are minimum and maximum corners, not sizes: Right ends at 1440 + 1920 =
  // 3360.
  EXPECT_EQ(Screens(), (std::vector<ports::Screen>{{"Left", {{0, 0}, {1440, 900}}},
                                                   {"Right", {{1440, 0}, {3360, 1080}}},
                                                   {"Above", {{0, -1080}, {1920, 0}}}}));
}

TEST_F(ScreensTest, ScreensWithoutANameAreLeftOut) {
  // Clearing the middle screen shows that the records are packed: Above moves up behind Left and
  // leaves no gap.
  stage_.desktop().Write([](State& s) { s.screens[1].name.clear(); });
  EXPECT_EQ(ScreenNames(Screens()), (std::vector<std::string>{"Left", "Above"}));

  stage_.desktop().Write([](State& s) {
    for (auto& screen : s.screens) screen.name.clear();
  });
  EXPECT_TRUE(Screens().empty());
  // Starting at -1 proves that the count is written even when the answer is null.
  int count = -1;
  EXPECT_EQ(MivoGetScreens(&count), nullptr);
  EXPECT_EQ(count, 0);
}

// The edge cases follow from the flipped space. Global y 0 is 900 there, which is the top edge of
// Left (inside) and the bottom edge of Above (outside); global y 1080 is -180, the bottom edge of
// Right, and so outside it.
TEST_F(ScreensTest, TheActiveScreenHoldsThePointerElseItIsTheMainScreen) {
  struct Case {
    double x, y;
    geom::Rect want;
  } cases[] = {
      {2000, 500, {{1440, 0}, {3360, 1080}}},
      {100, -500, {{0, -1080}, {1920, 0}}},
      // The top row of the primary belongs to it, the row above to the
      // screen above.
      {100, 0, {{0, 0}, {1440, 900}}},
      {100, -1, {{0, -1080}, {1920, 0}}},
      {100, 899, {{0, 0}, {1440, 900}}},
      // The right edge of the rightmost screen lies outside every screen:
      // the main screen, where the focused window is.
      {3360, 500, {{0, 0}, {1440, 900}}},
      {3000, 1080, {{0, 0}, {1440, 900}}},
  };
  for (const Case& c : cases) {
    SetPointer(c.x, c.y);
    EXPECT_EQ(ActiveScreenBounds(), c.want) << c.x << "," << c.y;
  }

  // With no screens there is no main screen to fall back on either, so the zero rectangle comes
  // back.
  stage_.desktop().Write([](State& s) { s.screens.clear(); });
  EXPECT_TRUE(ActiveScreenBounds().Empty());
  EXPECT_TRUE(Screens().empty());
}

TEST_F(ScreensTest, TheCursorPositionIsTruncatedTowardZero) {
  // Rounding down would give -1 for -0.5 and, below, -4 for -3.7; truncation gives 0 and -3.
  SetPointer(10.9, -0.5);
  EXPECT_EQ(CursorPosition(), (geom::Point{10, 0}));
  SetPointer(-3.7, 5.2);
  EXPECT_EQ(CursorPosition(), (geom::Point{-3, 5}));
}

TEST(IntRectTest, CornersAreTruncatedAndOrdered) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr int kMax = std::numeric_limits<int>::max();
  // In the second case the far corner is (-10.5 + 5, -3.2 + 1) = (-5.5, -2.2), truncated to (-5,
  // -2). In the last one NaN + 1 is still NaN and becomes 0, while 1e300 is held at the largest
  // int at both corners.
  struct Case {
    MivoRect in;
    geom::Rect want;
  } cases[] = {
      {{{10.7, 20.2}, {100.6, 50.5}}, {{10, 20}, {111, 70}}},
      {{{-10.5, -3.2}, {5, 1}}, {{-10, -3}, {-5, -2}}},
      {{{10, 10}, {-20, 5}}, {{-10, 10}, {10, 15}}},  // a negative width is turned round
      {{{kNaN, 1e300}, {1, 1}}, {{0, kMax}, {0, kMax}}},
  };
  for (const Case& c : cases) {
    const geom::Rect got = IntRect(c.in);
    EXPECT_EQ(got.min, c.want.min) << c.in.origin.x;
    EXPECT_EQ(got.max, c.want.max) << c.in.origin.x;
  }
}

TEST_F(ScreensTest, TheFocusedWindowIsFoundUnlessItsFrameIsEmpty) {
  EXPECT_EQ(FocusedWindowBounds(), (ports::FocusedWindow{{{300, 200}, {700, 500}}, true}));

  // Without a focused window, the application's first window.
  stage_.desktop().Write([](State& s) { s.FindApp(502)->focused_window = 99; });
  // No window has number 99, so window 7 answers. Its far corner is (900.5, -400.25), truncated to
  // (900, -400).
  EXPECT_EQ(FocusedWindowBounds(), (ports::FocusedWindow{{{100, -1000}, {900, -400}}, true}));

  // Changes the size attribute of window 7's accessibility node, which is where the frame is read
  // from; window 7 is still the one found at this point.
  const auto resize = [&](double w, double h) {
    stage_.desktop().Write([&](State& s) {
      const std::uint64_t node = s.windows.at(7).node;
      s.FindNode(node)->attributes["AXSize"] = macshim::desktop::Size{w, h};
    });
  };
  resize(0, 0);
  EXPECT_FALSE(FocusedWindowBounds().found);
  // Only a frame with both sides zero counts as absent, so a window of no width but some height is
  // still found.
  resize(0, 5);
  EXPECT_TRUE(FocusedWindowBounds().found);

  stage_.desktop().Write([](State& s) { s.frontmost = 0; });
  EXPECT_FALSE(FocusedWindowBounds().found);
}

TEST_F(ScreensTest, AnElementsFrameReadsPositionAndSize) {
  EXPECT_EQ(IntRect(MivoGetScrollBounds(nullptr)), geom::Rect{});
  macshim::ax::Handle app(macshim::ax::CreateApplication(502));
  macshim::ax::Value window;
  ASSERT_EQ(macshim::ax::CopyAttributeValue(app.get(), "AXFocusedWindow", &window), macshim::ax::err::kSuccess);
  const MivoRect r = MivoGetScrollBounds(window.As<macshim::ax::Handle>()->get());
  EXPECT_EQ(r.origin.x, 300);
  EXPECT_EQ(r.size.height, 300);
}

TEST_F(ScreensTest, TheMagnifiedViewportFollowsThePointNeverPastTheDisplay) {
  MivoRect viewport{};
  ASSERT_TRUE(MivoGetZoomViewportForPoint({100, 100}, &viewport));
  // Half the viewport is 1440 / (2 × 2) = 360 by 900 / (2 × 2) = 225 around the centre (720, 450).
  // The point only selects the display: (100, 100) lies outside the viewport returned.
  EXPECT_EQ(IntRect(viewport), (geom::Rect{{360, 225}, {1080, 675}}));
  EXPECT_FALSE(MivoGetZoomViewportForPoint({2000, 100}, &viewport));  // not magnified

  // The steps depend on their order, since each starts from the centre the previous one left. The
  // first moves x because 1100 is beyond 720 + 352 = 1072, giving 1100 - 352 = 748. The last one
  // follows the point to (352, 217), then is held at (360, 225) so that the viewport stays on the
  // display.
  struct Step {
    MivoPoint point;
    double want_x, want_y;
  } steps[] = {
      {{1100, 450}, 748, 450},   // 352 points of reach: 360 less the 8-point margin
      {{1439, 450}, 1080, 450},  // 1087 is held at 1440 - 360
      {{900, 450}, 1080, 450},   // already visible: nothing is sent
      {{1080, 890}, 1080, 673},  // 890 - 217
      {{0, 0}, 360, 225},        // the top-left corner of the display
  };
  std::size_t changes = 0;
  for (const Step& s : steps) {
    const auto before = PrimaryZoomCenter();
    MivoEnsureZoomViewportContainsPoint(s.point);
    const auto after = PrimaryZoomCenter();
    EXPECT_EQ(after.x, s.want_x) << s.point.x << "," << s.point.y;
    EXPECT_EQ(after.y, s.want_y) << s.point.x << "," << s.point.y;
    if (!(after == before)) ++changes;
  }
  // Equal counts show that a step which leaves the centre alone sends nothing; of the five steps
  // only the third does so.
  EXPECT_EQ(ZoomChanges().size(), changes);
  EXPECT_EQ(changes, 4u);
}

TEST_F(ScreensTest, NothingPansWhenTheMagnifierIsOffUnmagnifiedOrItsFunctionsAreMissing) {
  // The point would move the centre to (1400 - 352, 880 - 217) = (1048, 663), so a count of zero
  // means the pan was refused, not that it was needless. The count covers the whole test so far.
  const auto pan = [&] {
    MivoEnsureZoomViewportContainsPoint({1400, 880});
    return ZoomChanges().size();
  };
  // Being switched on and being magnified are separate conditions: at factor 1 the magnifier still
  // reports on, yet there is nothing to pan.
  stage_.desktop().Write([](State& s) { s.screens.front().zoom_factor = 1; });
  EXPECT_EQ(pan(), 0u);
  EXPECT_TRUE(MivoIsScreenZoomed());

  stage_.desktop().Write([](State& s) {
    s.screens.front().zoom_factor = 2;
    s.zoom_enabled = false;
  });
  EXPECT_FALSE(MivoIsScreenZoomed());
  EXPECT_EQ(pan(), 0u);

  // Missing functions are looked up once and never again.
  MivoResetZoomLookupForTesting();
  // The first pan above already looked the functions up and found them, so without the reset this
  // change would go unnoticed.
  stage_.desktop().Write([](State& s) {
    s.zoom_enabled = true;
    s.zoom_api_available = false;
  });
  EXPECT_EQ(pan(), 0u);
  stage_.desktop().Write([](State& s) { s.zoom_api_available = true; });
  // The functions are back, but the remembered "missing" still decides until the next reset.
  EXPECT_EQ(pan(), 0u);
  MivoResetZoomLookupForTesting();
  EXPECT_EQ(pan(), 1u);
}

}  // namespace
}  // namespace mivo::platform::darwin
