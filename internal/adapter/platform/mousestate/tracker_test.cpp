/*
 * Drives fresh trackers through presses and releases and checks both ways of reading them, one
 * button at a time and as a list.
 */
#include "internal/adapter/platform/mousestate/tracker.hpp"

#include <gtest/gtest.h>

namespace mivo::mousestate {
namespace {

using action::MouseButton;

TEST(TrackerTest, HeldButtonsComeInButtonOrderWhateverTheOrderOfPresses) {
  Tracker t;
  EXPECT_TRUE(t.HeldButtons().empty());
  t.SetDown(MouseButton::kMiddle);
  // Left is pressed after middle but must be listed first, so a list kept in press order would
  // fail.
  t.SetDown(MouseButton::kLeft);
  t.SetDown(MouseButton::kMiddle);  // pressing twice holds it once
  EXPECT_EQ(t.HeldButtons(), (std::vector<MouseButton>{MouseButton::kLeft, MouseButton::kMiddle}));
  EXPECT_FALSE(t.IsDown(MouseButton::kRight));

  t.Clear(MouseButton::kLeft);
  t.Clear(MouseButton::kRight);  // clearing a button never held is harmless
  EXPECT_EQ(t.HeldButtons(), (std::vector<MouseButton>{MouseButton::kMiddle}));
  EXPECT_TRUE(t.IsDown(MouseButton::kMiddle));
}

TEST(TrackerTest, ButtonsOutsideTheThreeAreNeverHeld) {
  Tracker t;
  // 7 and -1 lie on either side of the accepted range 0 to 2.
  t.SetDown(static_cast<MouseButton>(7));
  t.SetDown(static_cast<MouseButton>(-1));
  EXPECT_FALSE(t.IsDown(static_cast<MouseButton>(7)));
  EXPECT_TRUE(t.HeldButtons().empty());
}

}  // namespace
}  // namespace mivo::mousestate
