/*
 * Pins down how settings of the held-repeat, grid, recursive-grid and bisect sections turn into
 * the values used at run time. Each test builds its own default settings, edits fields and checks
 * the result, so tests share no state, but later checks within a test build on the earlier edits.
 * The two Resolve calls rewrite the configuration in place, while the other calls under test
 * return a value.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "internal/config/config.hpp"

namespace mivo::config {
namespace {

using std::chrono::milliseconds;

// A name comes from a lone "action" step. Two steps give an empty name even when they are
// identical, and so does "action" with nothing after it.
TEST(HeldRepeatTest, ActionName) {
  EXPECT_EQ(HeldRepeatActionName({"action move_mouse_relative --dx=0 --dy=-10"}), "move_mouse_relative");
  EXPECT_EQ(HeldRepeatActionName({"action scroll_up", "action scroll_up"}), "");
  EXPECT_EQ(HeldRepeatActionName({"action"}), "");
  EXPECT_EQ(HeldRepeatActionName({"idle"}), "");
  EXPECT_EQ(HeldRepeatActionName({}), "");
}

TEST(HeldRepeatTest, HeldMotion) {
  HeldRepeatConfig held;
  held.enabled = true;
  // The offset is split into a unit direction and a length: (0, -10) becomes direction (0, -1)
  // with magnitude 10.
  const auto up = held.HeldMotionFor({"action move_mouse_relative --dx=0 --dy=-10"});
  ASSERT_TRUE(up.has_value());
  EXPECT_EQ(up->direction, (motion::Direction{0, -1}));
  EXPECT_DOUBLE_EQ(up->magnitude, 10);

  // Flag values may also follow a space. The length is sqrt(9 + 16) = 5, so the direction is (3/5,
  // 4/5).
  const auto diagonal = held.HeldMotionFor({"action move_mouse_relative --dx 3 --dy 4"});
  ASSERT_TRUE(diagonal.has_value());
  EXPECT_DOUBLE_EQ(diagonal->direction.x, 0.6);
  EXPECT_DOUBLE_EQ(diagonal->direction.y, 0.8);
  EXPECT_DOUBLE_EQ(diagonal->magnitude, 5);

  // No motion results from a zero offset, which has no direction, a missing --dy, another action,
  // or a value that is not a number.
  for (const char* step : {"action move_mouse_relative --dx=0 --dy=0",
                           "action move_mouse_relative --dx=5", "action scroll_up",
                           "action move_mouse_relative --dx=a --dy=1"}) {
    EXPECT_FALSE(held.HeldMotionFor({step}).has_value()) << step;
  }
  held.enabled = false;
  EXPECT_FALSE(held.HeldMotionFor({"action move_mouse_relative --dx=0 --dy=-10"}).has_value());
}

TEST(HeldRepeatTest, RampAndAcceleration) {
  HeldRepeatConfig held;
  motion::Ramp ramp = held.Ramp();
  EXPECT_EQ(ramp.interval, milliseconds(50));
  EXPECT_EQ(ramp.multiplier, 1.0);
  EXPECT_EQ(ramp.duration, motion::Duration::zero());
  EXPECT_FALSE(held.AccelAppliesTo("move_mouse_relative"));

  held.accel_enabled = true;
  ramp = held.Ramp();
  EXPECT_EQ(ramp.interval, milliseconds(50));
  EXPECT_EQ(ramp.multiplier, 4.0);
  EXPECT_EQ(ramp.duration, milliseconds(500));
  EXPECT_TRUE(held.AccelAppliesTo("move_mouse_relative"));
  EXPECT_FALSE(held.AccelAppliesTo("Move_mouse_relative"));

  // Acceleration is still enabled here, yet the multiplier drops from 4.0 to 1.0 once scroll_up is
  // the sole target.
  held.accel_targets = {"scroll_up"};
  EXPECT_EQ(held.Ramp().multiplier, 1.0);
  EXPECT_TRUE(held.AccelAppliesTo("scroll_up"));

  // Absurd values do not overflow the duration.
  held.interval = std::numeric_limits<std::int64_t>::max();
  // A wrapped conversion could come out negative, so the sign is checked rather than an exact cap.
  EXPECT_GT(held.Ramp().interval, motion::Duration::zero());
}

TEST(GridSectionTest, CharactersAndLabels) {
  Config cfg;
  EXPECT_EQ(cfg.GridCharacters(), "abcdefghijklmnpqrstuvwxyz");
  // Blank characters fall back to a built-in set, while " ab " is not blank and comes back
  // untrimmed.
  cfg.grid.characters = "   ";
  EXPECT_EQ(cfg.GridCharacters(), "asdfghjkl");
  cfg.grid.characters = " ab ";
  EXPECT_EQ(cfg.GridCharacters(), " ab ");

  cfg = Config{};
  cfg.grid.max_label_length = 3;
  cfg.grid.row_labels = "abc";
  const grid::Options options = cfg.GridOptions();
  EXPECT_EQ(options.characters, "abcdefghijklmnpqrstuvwxyz");
  EXPECT_EQ(options.row_labels, "abc");
  EXPECT_EQ(options.max_label_length, 3);
  EXPECT_EQ(options.display_scale, 0);

  // Given row labels are upper-cased in place; the empty column labels are filled from the grid
  // characters.
  cfg.ResolveGridLabels();
  EXPECT_EQ(cfg.grid.row_labels, "ABC");
  EXPECT_EQ(cfg.grid.col_labels, grid::ResolveLabels("abcdefghijklmnpqrstuvwxyz", "", "").second);
  EXPECT_FALSE(cfg.grid.col_labels.empty());
}

TEST(GridSectionTest, SublayerKeys) {
  Config cfg;
  cfg.grid.sublayer_keys = "  ";
  cfg.ResolveSublayerKeys();
  EXPECT_EQ(cfg.grid.sublayer_keys, cfg.InferredGridKeys());
  EXPECT_FALSE(cfg.grid.sublayer_keys.empty());
  cfg.grid.sublayer_keys = "qwe";
  cfg.ResolveSublayerKeys();
  EXPECT_EQ(cfg.grid.sublayer_keys, "qwe");
}

TEST(RecursiveGridSectionTest, AllKeysIncludingLayers) {
  RecursiveGridConfig rg;
  rg.keys = "abc";
  // The layer's "c" was already met in "abc", so "d" and "A" are added; "A" counts as different
  // from "a".
  rg.layers = {{.depth = 1, .grid_cols = 2, .grid_rows = 2, .keys = "cdA"}};
  EXPECT_EQ(rg.AllKeysIncludingLayers(), "abcdA");
  rg.keys = "\xc3\xa9\xc3\xa9x";
  rg.layers.clear();
  EXPECT_EQ(rg.AllKeysIncludingLayers(), "\xc3\xa9x");
}

TEST(BisectSectionTest, RenderConfigKeepsOnlyDrawing) {
  BisectConfig bisect;
  bisect.enabled = false;
  bisect.animation.duration_ms = 99;
  bisect.ui.line_width = 7;
  bisect.app_configs.push_back({});
  const RecursiveGridConfig render = bisect.RenderConfig();
  // Each field is written out because an omitted one would take its default, such as 3 columns or
  // a depth of 10, instead of zero.
  RecursiveGridConfig want{.enabled = false,
                           .capture_scope = "",
                           .animation = bisect.animation,
                           .grid_cols = 0,
                           .grid_rows = 0,
                           .keys = "",
                           .ui = bisect.ui,
                           .min_size_width = 0,
                           .min_size_height = 0,
                           .max_depth = 0,
                           .layers = {},
                           .app_configs = {},
                           .hotkeys = {}};
  EXPECT_EQ(render, want);
}

}  // namespace
}  // namespace mivo::config
