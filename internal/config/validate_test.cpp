/*
 * Tests the whole validation as one run: which check reports first, which warnings survive a
 * refusal, and that the configuration is left unchanged. Validation stops at the first error, so
 * the order of the checks is visible to users, and configurations with two faults pin it down. The
 * integer tests walk the field descriptors instead of naming fields, so a newly described integer
 * field is covered without a new case.
 */
#include "internal/config/validate.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "internal/config/theme.hpp"
#include "internal/config/validate_testing.hpp"

namespace mivo::config {
namespace {

using testing::Coded;
using testing::TextOf;

TEST(ValidateDriverTest, DefaultsValidateWithoutWarnings) {
  const Config cfg = DefaultConfig();
  Warnings warnings;
  // Supplies a configuration as the written one, to show that the defaults draw no warnings with
  // it; the second call below shows the same without it.
  const WrittenConfig written{std::make_shared<Config>(DefaultConfigForDecoding())};
  const derrors::MaybeError err = ValidateWithWarnings(&cfg, &warnings, written);
  EXPECT_FALSE(err) << err->Text();
  EXPECT_EQ(warnings.Messages(), std::vector<std::string>{});
  EXPECT_FALSE(Validate(cfg));
  Warnings no_written;
  EXPECT_FALSE(ValidateWithWarnings(&cfg, &no_written));
  EXPECT_EQ(no_written.Messages(), std::vector<std::string>{});
}

// A null configuration gives an ordinary error instead of a crash, here with null warnings as
// well.
TEST(ValidateDriverTest, NoConfiguration) {
  EXPECT_EQ(TextOf(ValidateWithWarnings(nullptr, nullptr)), Coded("configuration cannot be nil"));
}

// Each case holds two faults; the one whose check runs first is reported.
TEST(ValidateDriverTest, EarlierStepWins) {
  // The cases capture this by reference, which works because RunCases calls them before the test
  // returns.
  const double nan = std::nan("");
  testing::RunCases(
      Validate,
      {
          {"finite before held repeat",
           [&](Config& c) { c.held_repeat.accel_max_multiplier = nan; },
           "held_repeat.accel_max_multiplier must be a finite number"},
          {"finite before vision bounds",
           [&](Config& c) {
             c.hints.vision.rectangle_min_aspect = std::numeric_limits<double>::infinity();
             c.logging.log_level = "loud";
           },
           "hints.vision.rectangle_min_aspect must be a finite number"},
          {"theme before hotkeys",
           [](Config& c) {
             c.theme.light.accent = "blue";
             c.grid.hotkeys["Cmd+"] = {"idle"};
           },
           TextOf(ValidateTheme([] {
             // Takes the expected text from ValidateTheme itself, given the same fault, so the
             // theme's wording is not repeated here. The 17 characters cut off are
             // "[INVALID_CONFIG] ", which RunCases puts back. Should the theme be accepted, the
             // text would be empty and substr would throw.
             Config t = DefaultConfig();
             t.theme.light.accent = "blue";
             return t;
           }()))
               .substr(17)},
          {"monitor select before hints",
           [](Config& c) {
             c.monitor_select.enabled = true;
             c.monitor_select.characters = "1";
             c.hints.hint_characters = "a";
           },
           "monitor_select.characters must contain at least 2 characters"},
          {"hints before logging",
           [](Config& c) {
             c.logging.log_level = "INFO";
             c.hints.max_depth = -1;
           },
           "hints.max_depth must be at least 0"},
          {"grid before global hotkeys",
           [](Config& c) {
             c.hotkeys.bindings["F1"] = {};
             c.grid.max_label_length = 7;
           },
           "grid.max_label_length must be between 2 and 4"},
          {"hooks before select-with",
           [](Config& c) {
             c.hooks.on_ready = {"bogus"};
             c.hints.select_with = {{"shift+x", {"idle"}}};
           },
           "hooks.on_ready[0]: [INVALID_CONFIG] unknown command: bogus"},
          {"macros before mode commands",
           [](Config& c) {
             // The mode command comes first in the list, but the macro call is reported: the macro
             // check goes through the bindings before the mode commands are looked at.
             c.hotkeys.bindings["F1"] = {"hints --bogus", "macro nope"};
           },
           "hotkeys.F1: no macro named \"nope\""},
          {"mode commands last", [](Config& c) { c.hotkeys.bindings["F1"] = {"mode resize"}; },
           "hotkeys.F1: mode \"resize\" is not declared; declare it as [modes.resize]"},
      });
}

TEST(ValidateDriverTest, WarningsOnlyFromStepsThatRan) {
  Config cfg = DefaultConfig();
  cfg.held_repeat.accel_enabled = true;                 // warns in step 21
  cfg.hotkeys.bindings["F1"] = {"hints --no-subgrid"};  // warns in step 28
  Warnings all;
  EXPECT_FALSE(ValidateWithWarnings(&cfg, &all));
  EXPECT_EQ(all.Messages(),
            (std::vector<std::string>{
                "held_repeat.accel_enabled has no effect while held_repeat.enabled is false",
                "hotkeys.F1: hints does not accept --no-subgrid"}));
  cfg.hooks.on_ready = {"bogus"};  // refused in step 25, before the mode commands
  // A fresh collector, so that messages of the first run cannot mix in. The warning from before
  // the refusal must be kept, and the one for F1 must be missing although its binding is still
  // there.
  Warnings partial;
  EXPECT_TRUE(ValidateWithWarnings(&cfg, &partial));
  EXPECT_EQ(partial.Messages(),
            std::vector<std::string>{
                "held_repeat.accel_enabled has no effect while held_repeat.enabled is false"});
}

TEST(ValidateDriverTest, DoesNotChangeTheConfiguration) {
  Config cfg = DefaultConfig();
  // An empty placement is accepted and must stay empty; a validator that filled in a default would
  // fail the comparison below.
  cfg.hints.ui.placement = "";
  cfg.grid.row_labels = "xy";
  const Config before = cfg;
  Warnings warnings;
  EXPECT_FALSE(ValidateWithWarnings(&cfg, &warnings));
  EXPECT_EQ(cfg, before);
}

// Every integer of the configuration at either end of the 64-bit range is
// refused, naming its field or its table; none passes on to arithmetic that
// overflows.
TEST(ValidateIntegerRangeTest, ExtremesAreRefusedWithTheirPath) {
  std::size_t count = 0;
  // The cast yields something whose address can be taken. A temporary lives until Walk returns, so
  // the visitor may count but must not keep pointers into it.
  Walk(Config::Descriptor(), &static_cast<const Config&>(DefaultConfig()), [&](const WalkItem& item) {
    if (item.field.kind == FieldKind::kInt && item.field.DecodedFromTOML()) ++count;
  });
  // Guards against an empty test: if the walk found no integers, the loops below would pass
  // without checking anything.
  ASSERT_GT(count, 50u);
  for (std::int64_t extreme : {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()}) {
    for (std::size_t target = 0; target < count; ++target) {
      // Starts from the defaults each time, so a refusal can come only from the one field changed.
      Config cfg = DefaultConfig();
      std::string path;
      std::size_t seen = 0;
      // The walk hands out const items, but cfg itself is not const, so writing through the cast
      // is allowed.
      Walk(Config::Descriptor(), &cfg, [&](const WalkItem& item) {
        if (item.field.kind != FieldKind::kInt || !item.field.DecodedFromTOML()) return;
        // Counts matching fields until the chosen one. The filter above must equal that of the
        // counting walk, or the numbers would point to other fields or to none.
        if (seen++ != target) return;
        *const_cast<std::int64_t*>(&item.As<std::int64_t>()) = extreme;
        path = std::string(item.path);
      });
      const derrors::MaybeError err = Validate(cfg);
      // Must be an assertion that ends the test, because err is dereferenced below.
      ASSERT_TRUE(err) << path << " = " << extreme;
      // Some rules name a group of fields ("hints.vision size thresholds"):
      // the message names the field or its table.
      const std::string& message = err->Message();
      // For a path such as "mode_indicator.ui.border_width", the message must contain
      // "border_width" or "mode_indicator.ui". A path without a dot also works: npos + 1 wraps to
      // 0, and both halves are the whole path.
      EXPECT_TRUE(message.find(path.substr(path.rfind('.') + 1)) != std::string::npos ||
                  message.find(path.substr(0, path.rfind('.'))) != std::string::npos)
          << path << ": " << message;
    }
  }
}

TEST(ValidateIntegerRangeTest, Bounds) {
  testing::RunCases(
      Validate,
      {
          {"border width", [](Config& c) { c.mode_indicator.ui.border_width = 9223372036854775807; },
           "mode_indicator.ui.border_width must be between -2147483648 and 2147483647"},
          {"largest 32-bit value", [](Config& c) { c.mode_indicator.ui.border_width = 2147483647; }, ""},
          {"per-application scroll step",
           [](Config& c) {
             // Two to the power of 40 fits the 64-bit field but not the 32-bit range. The index 0
             // in the message relies on the defaults having no scroll entries.
             c.scroll.app_configs.push_back({.bundle_id = "com.example.app", .scroll_step = std::int64_t{1} << 40});
           },
           "scroll.app_configs[0].scroll_step must be between -2147483648 and 2147483647"},
          // A field with a rule of its own keeps its message.
          {"font size", [](Config& c) { c.mode_indicator.ui.font_size = 2147483648; },
           "mode_indicator.ui.font_size must be between 1 and 2147483647"},
      });
}

}  // namespace
}  // namespace mivo::config
