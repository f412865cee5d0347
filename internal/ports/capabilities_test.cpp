/*
 * Checks which status strings count as supported, how a report's fields become an ordered list of
 * entries, and what the darwin report holds. The reports are either filled by hand or taken from
 * the built-in one. Whole entries are compared through their defaulted equality, so a wrong key,
 * field name or detail fails as surely as a wrong status.
 */
#include "internal/ports/capabilities.hpp"

#include <gtest/gtest.h>

#include <set>

namespace mivo::ports {
namespace {

TEST(FeatureCapability, Supported) {
  const std::pair<std::string_view, bool> cases[] = {
      {"supported", true}, {"headless", true}, {"stub", false}, {"", false}, {"Supported", false},
  };
  for (const auto& [status, want] : cases) {
    EXPECT_EQ((FeatureCapability{std::string(status), "x"}.Supported()), want) << status;
    EXPECT_EQ((CapabilityEntry{{std::string(status), ""}, "k", "F"}.Supported()), want) << status;
  }
}

TEST(PlatformCapabilities, EntriesFollowTheFields) {
  // Filling just the first, thirteenth and last features exposes a shift in the order at index 0,
  // 12 or 15; index 4 stands for a feature left empty.
  PlatformCapabilities caps;
  caps.process = {"supported", "first"};
  caps.vision = {"stub", "no recognition"};
  caps.clipboard = {"headless", "last"};
  const auto entries = caps.Entries();
  // Stops the test on a wrong size, since the fixed indexes below would read past a shorter list.
  ASSERT_EQ(entries.size(), 16u);
  EXPECT_EQ(entries.front(), (CapabilityEntry{{"supported", "first"}, "process", "Process"}));
  EXPECT_EQ(entries[12], (CapabilityEntry{{"stub", "no recognition"}, "vision", "Vision"}));
  EXPECT_EQ(entries.back(), (CapabilityEntry{{"headless", "last"}, "clipboard", "Clipboard"}));
  EXPECT_EQ(entries[4].key, "mouse_buttons");
  EXPECT_EQ(entries[4].field, "MouseButtons");
  EXPECT_EQ(entries[4].capability, FeatureCapability{});
}

TEST(PlatformCapabilities, Darwin) {
  const PlatformCapabilities caps = DarwinCapabilities();
  EXPECT_EQ(caps.platform, "darwin");
  std::set<std::string> keys, details;
  for (const CapabilityEntry& e : caps.Entries()) {
    EXPECT_EQ(e.capability.status, "supported") << e.key;
    EXPECT_TRUE(e.Supported());
    keys.insert(e.key);
    details.insert(e.capability.detail);
  }
  // Sets drop duplicates, so sixteen members prove that no two features share a key or a detail.
  EXPECT_EQ(keys.size(), 16u);
  EXPECT_EQ(details.size(), 16u);
  EXPECT_EQ(caps.global_hotkeys.detail, "global hotkeys available via one shared CGEventTap");
  EXPECT_EQ(caps.clipboard.detail, "clipboard writes available via pbcopy");
}

}  // namespace
}  // namespace mivo::ports
