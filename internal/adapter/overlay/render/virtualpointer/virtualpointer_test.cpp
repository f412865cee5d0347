/*
 * Checks through recorded native calls that the virtual pointer and the sticky indicator draw
 * nothing for empty input and do not repeat an unchanged draw. The order of calls matters, since
 * both remember what was last drawn and whether they are shown.
 */
#include "internal/adapter/overlay/render/virtualpointer/virtualpointer.hpp"

#include <gtest/gtest.h>

#include "internal/adapter/overlay/render/nativetest/nativetest.hpp"
#include "internal/adapter/overlay/render/stickyindicator/stickyindicator.hpp"

namespace mivo::render::virtualpointer {
namespace {

using nativetest::Recorder;
using Names = std::vector<std::string>;

class Dark : public config::ThemeProvider {
 public:
  bool IsDarkMode() const override { return true; }
};

TEST(VirtualPointerTest, DrawsOnlyWhatChangedAndClearingHidesTheDot) {
  Recorder native;
  // Both text colours are empty, so the colour comes from the fallbacks in Draw, and the dark
  // provider selects the second one.
  auto made = Overlay::NewOverlay("+", 9, "Menlo", "", "", std::make_shared<Dark>(), nullptr);
  ASSERT_TRUE(made);
  auto& vp = **made;
  vp.Show();
  // Drops the calls made so far, so the next check sees only what the two rejected draws cause.
  native.Clear();
  vp.Draw(1, 1, 0, "#FFF");
  vp.Draw(1, 1, 4, "");
  EXPECT_TRUE(native.Take().empty());
  vp.Draw(1, 1, 4, "#FFF");
  vp.Draw(1, 1, 4, "#FFF");
  auto calls = native.Take();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].Field("textColor"), "#8FA2F0");  // dark fallback
  EXPECT_EQ(calls[0].Field("labelChar"), "+");
  EXPECT_EQ(calls[0].Field("radius"), "4");
  vp.Clear();
  vp.Clear();  // still shown: hides the dot again, the window stays
  vp.Hide();
  vp.Clear();  // hidden: nothing
  EXPECT_EQ(native.TakeNames(), (Names{"HideCursorIndicator", "HideCursorIndicator", "HideOverlayWindow"}));
}

TEST(StickyIndicatorTest, EmptySymbolsDrawNothing) {
  Recorder native;
  config::StickyModifiersUI ui;
  auto made = stickyindicator::Overlay::NewOverlay(nullptr, nullptr, ui);
  ASSERT_TRUE(made);
  auto& sticky = **made;
  sticky.Show();
  sticky.Draw(0, 0, "");
  EXPECT_EQ(native.Count("DrawHints"), 0);
  sticky.Draw(100, 100, "⌘⇧");
  sticky.Draw(100, 100, "⌘⇧");
  auto draws = native.Named("DrawHints");
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].labels[0], "⌘⇧");
  // With the default settings the box lands 40 to the left of the requested point and 20 further
  // along y.
  EXPECT_EQ(native.Named("PositionAndSizeOverlayToFitHint")[0].Field("point"), "60,120");
  ui.text_color = {"#010203", ""};
  sticky.SetConfig(ui);
  sticky.Draw(100, 100, "⌘⇧");  // a new configuration forces the draw with its colours
  EXPECT_EQ(native.Named("DrawHints").back().Field("textColor"), "#010203");
}

}  // namespace
}  // namespace mivo::render::virtualpointer
