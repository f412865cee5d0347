/*
 * Checks when the mode indicator redraws and where its text and colours come from. The fixture
 * shows the overlay and drops the setup calls, so the tests count only their own draws. A draw is
 * repeated only after a move, a hide or a screen change.
 */
#include "internal/adapter/overlay/render/modeindicator/modeindicator.hpp"

#include <gtest/gtest.h>

#include "internal/adapter/overlay/render/nativetest/nativetest.hpp"

namespace mivo::render::modeindicator {
namespace {

using nativetest::Recorder;

// The recorder is declared before the overlay, so it is in place when the window is made and still
// there when the overlay is destroyed.
class ModeIndicatorTest : public ::testing::Test {
 protected:
  // Gives the grid its own background and all modes a shared text colour, so the tests can tell
  // the two sources apart. The null theme selects the light colours.
  void SetUp() override {
    config::ModeIndicatorConfig cfg;
    cfg.grid.background_color = {"#112233", ""};
    cfg.ui.text_color = {"#445566", ""};
    auto made = Overlay::NewOverlay({{"launch", "Launch"}}, nullptr, nullptr, cfg);
    ASSERT_TRUE(made);
    overlay_ = std::move(*made);
    overlay_->Show();
    native_.Clear();
  }
  int Draws() { return native_.Count("DrawHints"); }

  Recorder native_;
  std::unique_ptr<Overlay> overlay_;
};

TEST_F(ModeIndicatorTest, UnchangedDrawsReachTheNativeLayerOnce) {
  overlay_->DrawModeIndicator("hints", 10, 10);
  overlay_->DrawModeIndicator("hints", 10, 10);
  EXPECT_EQ(Draws(), 1);
  overlay_->DrawModeIndicator("hints", 11, 10);  // one pixel away
  EXPECT_EQ(Draws(), 2);
  overlay_->Hide();
  overlay_->Show();
  overlay_->DrawModeIndicator("hints", 11, 10);  // a hide in between
  EXPECT_EQ(Draws(), 3);
  overlay_->ResizeToActiveScreen();
  overlay_->DrawModeIndicator("hints", 11, 10);  // a screen change
  EXPECT_EQ(Draws(), 4);

  // The last draw was at 11,10. The fit call got 31,30, which is the pointer plus an offset of 20
  // each way, and the label's centre 50,10 is half of the fitted 100 by 20.
  auto draw = native_.Named("DrawHints").back();
  EXPECT_EQ(draw.labels, std::vector<std::string>{"Hints"});
  EXPECT_EQ(draw.places[0], "50,10 100x20");  // centred in the fitted window
  EXPECT_EQ(draw.Field("forceFlush"), "1");
  EXPECT_EQ(draw.Field("showArrow"), "0");
  EXPECT_EQ(native_.Named("PositionAndSizeOverlayToFitHint").back().Field("point"), "31,30");
}

TEST_F(ModeIndicatorTest, EntriesAndTheirColours) {
  overlay_->DrawModeIndicator("grid", 0, 0);
  auto grid = native_.Named("DrawHints").back();
  EXPECT_EQ(grid.labels[0], "Grid");
  EXPECT_EQ(grid.Field("backgroundColor"), "#112233");  // the entry's own colour
  EXPECT_EQ(grid.Field("textColor"), "#445566");        // the shared ui colour
  overlay_->DrawModeIndicator("hints", 0, 0);           // another mode rebuilds the strings
  EXPECT_EQ(native_.Named("DrawHints").back().Field("backgroundColor"), "#F2EEF2FF");
  overlay_->DrawModeIndicator("monitor_select", 0, 0);
  EXPECT_EQ(native_.Named("DrawHints").back().labels[0], "Monitor Select");
  overlay_->DrawModeIndicator("launch", 0, 0);
  EXPECT_EQ(native_.Named("DrawHints").back().labels[0], "Launch");
  native_.Clear();
  // Neither name is a built-in entry or a custom label, so both draws stop before the box.
  overlay_->DrawModeIndicator("idle", 0, 0);
  overlay_->DrawModeIndicator("other", 0, 0);
  EXPECT_EQ(Draws(), 0);

  // A custom mode whose indicator text was emptied draws nothing.
  overlay_->SetConfig(config::ModeIndicatorConfig{}, {{"launch", ""}});
  overlay_->DrawModeIndicator("launch", 0, 0);
  EXPECT_EQ(Draws(), 0);
}

}  // namespace
}  // namespace mivo::render::modeindicator
