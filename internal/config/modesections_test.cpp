/*
 * Checks the mode table from two sides: its order and lookup, and that each row's accessors land
 * in the section its name promises. The second test decodes a small TOML document per mode and
 * then looks at the resulting Config through every row, so a row wired to a neighbour's member
 * fails either as the changed row or as an observer.
 */
#include "internal/config/modesections.hpp"

#include <gtest/gtest.h>

#include <string>

#include "internal/config/decode.hpp"

namespace mivo::config {
namespace {

TEST(ModeSectionsTest, OrderAndLookup) {
  std::vector<std::string_view> names;
  for (const ModeSection& section : ModeSections()) names.push_back(section.name);
  EXPECT_EQ(names, (std::vector<std::string_view>{"hints", "grid", "recursive_grid", "bisect", "scroll",
                                                  "monitor_select", "vim"}));
  // Compares addresses, not contents: the lookup must return the table's own row.
  for (const ModeSection& section : ModeSections()) EXPECT_EQ(FindModeSection(section.name), &section);
  for (std::string_view other : {"", "Hints", "hints ", "idle", "modes", "custom"}) {
    EXPECT_EQ(FindModeSection(other), nullptr) << other;
  }
  EXPECT_FALSE(FindModeSection("scroll")->enabled);
  EXPECT_FALSE(FindModeSection("monitor_select")->app_configs);
  EXPECT_FALSE(FindModeSection("monitor_select")->launcher);
}

// Each row reaches its own section's members: a document that changes one
// section is seen through that row and through no other.
TEST(ModeSectionsTest, EachRowReachesItsOwnSection) {
  for (const ModeSection& changed : ModeSections()) {
    const std::string name(changed.name);
    std::string text = "[mode_indicator." + name + "]\ntext = \"marked\"\n";
    // Each flag is flipped from its default (monitor select starts off).
    const Config defaults;
    if (changed.enabled) {
      text += "[" + name + "]\nenabled = " + (changed.enabled(defaults) ? "false" : "true") + "\n";
    }
    // The array-of-tables header comes last because TOML assigns the keys after a header to that
    // table; an enabled line placed below it would belong to the app entry.
    if (changed.app_configs) text += "[[" + name + ".app_configs]]\nbundle_id = \"com.example.marked\"\n";
    Config cfg;
    auto unknown = DecodeTOML(text, cfg);
    ASSERT_TRUE(unknown.has_value()) << name << ": " << unknown.error().Text();
    // An unknown key here would mean that a row's name is not the section's TOML key.
    EXPECT_TRUE(unknown->empty()) << name;
    changed.hotkeys(cfg)["F13"] = {"idle"};

    for (const ModeSection& section : ModeSections()) {
      // Identity by address works because both loops walk the same static table.
      const bool same = &section == &changed;
      SCOPED_TRACE(name + " seen through " + std::string(section.name));
      EXPECT_EQ(section.indicator(cfg).text == "marked", same);
      EXPECT_EQ(section.hotkeys(cfg).contains("F13"), same);
      const Config& const_cfg = cfg;
      // The const overload must reach the same object, not a copy.
      EXPECT_EQ(&section.hotkeys(const_cfg), &section.hotkeys(cfg));
      if (section.enabled) {
        EXPECT_EQ(section.enabled(cfg) != section.enabled(defaults), same);
      }
      if (section.app_configs) {
        const auto& entries = section.app_configs(cfg);
        EXPECT_EQ(!entries.empty() && entries.back().bundle_id == "com.example.marked", same);
      }
    }
  }
}

}  // namespace
}  // namespace mivo::config
