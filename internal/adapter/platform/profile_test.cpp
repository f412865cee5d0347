/*
 * Checks the macOS row closely, a few values of the Linux and Windows rows, and the fallback for
 * other names.
 */
#include "internal/adapter/platform/profile.hpp"

#include <gtest/gtest.h>

namespace mivo::platform {
namespace {

TEST(ProfileTest, Rows) {
  const PlatformProfile darwin = ProfileFor("darwin");
  const auto entries = darwin.Entries();
  // Stops the test on a wrong count, since front and back below need a list that is not empty.
  ASSERT_EQ(entries.size(), 18u);
  EXPECT_EQ(entries.front(), (std::pair<std::string, std::string>{"os", "darwin"}));
  EXPECT_EQ(entries.back().first, "notifications_notes");
  EXPECT_EQ(darwin.primary_modifier, "cmd");
  EXPECT_EQ(darwin.display_server, "cocoa");
  EXPECT_EQ(darwin.accessibility_backend, "axuielement");
  EXPECT_EQ(darwin.hotkeys_backend, "cgeventtap-hotkeys");
  EXPECT_EQ(darwin.keyboard_capture_backend, "quartz-event-tap");
  EXPECT_EQ(darwin.overlay_backend, "cocoa-overlay-window");
  EXPECT_EQ(darwin.overlay_notes, "Native overlay windows are implemented through Cocoa");
  EXPECT_EQ(darwin.notifications_backend, "usernotifications/nsalert");
  EXPECT_EQ(darwin.notifications_notes, "Current macOS notifications and alerts use the native bridge");
  // The macOS row fills every field. Values missing at the end of a row would still compile and
  // leave empty strings, which this loop finds.
  for (const auto& [key, text] : entries) {
    EXPECT_FALSE(text.empty()) << key;
    if (key.ends_with("_build_mode")) {
      EXPECT_EQ(text, kNativeBridgeRequired) << key;
    }
  }

  EXPECT_EQ(ProfileFor("linux").display_server, "unknown");
  EXPECT_EQ(ProfileFor("linux").accessibility_backend, "at-spi");
  EXPECT_EQ(ProfileFor("windows").display_server, "win32");
  EXPECT_EQ(ProfileFor("windows").notifications_backend, "tray balloon tips");

  // A wrong letter case, an empty name and a system without a row all take the fallback.
  for (const char* other : {"Darwin", "", "freebsd"}) {
    PlatformProfile want;
    want.os = "unknown";
    want.primary_modifier = "ctrl";
    want.display_server = "unknown";
    // Compares whole profiles, so the fifteen fields not set above must be empty as well.
    EXPECT_EQ(ProfileFor(other), want) << other;
  }
}

}  // namespace
}  // namespace mivo::platform
