/*
 * Pins down the names of indicators, the mode and surface of each frame kind, and the error made
 * from an ended context. The frame cases run from one table, so a new kind needs a row of its own.
 */
#include "internal/ports/overlay.hpp"

#include <gtest/gtest.h>

namespace mivo::ports {
namespace {

TEST(IndicatorTest, NamesAndUnknown) {
  EXPECT_EQ(IndicatorString(Indicator::kMode), "mode");
  EXPECT_EQ(IndicatorString(Indicator::kStickyModifiers), "sticky_modifiers");
  EXPECT_EQ(IndicatorString(Indicator::kVirtualPointer), "virtual_pointer");
  // The enumerators run from 1 to 3, so 0 and 4 probe just outside both ends and reach the
  // fallback after the switch.
  EXPECT_EQ(IndicatorString(static_cast<Indicator>(0)), "unknown");
  EXPECT_EQ(IndicatorString(static_cast<Indicator>(4)), "unknown");
}

TEST(FrameTest, ModesAndSurfaces) {
  struct Case {
    Frame frame;
    domain::Mode mode;
    std::string surface;
  };
  // The custom frame is the one row whose surface comes from its own data: "resize" instead of the
  // name of its mode.
  const std::vector<Case> cases{
      {HintsFrame{}, domain::Mode::kHints, "hints"},
      {GridFrame{}, domain::Mode::kGrid, "grid"},
      {ScrollFrame{}, domain::Mode::kScroll, "scroll"},
      {RecursiveGridFrame{}, domain::Mode::kRecursiveGrid, "recursive_grid"},
      {BisectFrame{}, domain::Mode::kBisect, "bisect"},
      {MonitorSelectFrame{}, domain::Mode::kMonitorSelect, "monitor_select"},
      {CustomFrame{"resize"}, domain::Mode::kMode, "resize"},
      {VimFrame{}, domain::Mode::kVim, "vim"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FrameMode(c.frame), c.mode) << c.surface;
    EXPECT_EQ(FrameSurface(c.frame), c.surface);
  }
  // The vim frame is the last row; its default must be -1 because 0 would already point at the
  // first match.
  EXPECT_EQ(std::get<VimFrame>(cases.back().frame).current, -1);
}

TEST(FrameTest, EndedContextIsCanceledOperation) {
  EXPECT_FALSE(OverlayContextError(ctx::Context::Background()).has_value());
  auto [c, cancel] = ctx::WithCancel(ctx::Context::Background());
  cancel();
  auto err = OverlayContextError(c);
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->Code(), derrors::kContextCanceled);
  EXPECT_EQ(err->Message(), "operation canceled");
  // The new code and message must not hide the cause: the context's own cancellation stays
  // detectable through the wrapping error.
  EXPECT_TRUE(derrors::Is(err, derrors::ErrCanceled()));
}

}  // namespace
}  // namespace mivo::ports
