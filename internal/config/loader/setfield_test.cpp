/*
 * Covers the dotted-path setter from text to stored value: which spellings each kind of field
 * accepts, which paths and values are refused and with what message, and what type name a path
 * answers. The later tests cover the copies built on top of it, where a change must leave its
 * input alone and keep derived values out of the written record. Most cases are tables of a path,
 * a text and the expected outcome, run against a default or empty record.
 */
#include "internal/config/loader/setfield.hpp"

#include <cmath>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/config/derived.hpp"

namespace mivo::loader {
namespace {

using ::testing::HasSubstr;

TEST(SetField, SetsLeavesOfEveryKind) {
  config::Config cfg = config::DefaultConfig();
  ASSERT_TRUE(SetField(cfg, "hints.enabled", "F").has_value());
  ASSERT_TRUE(SetField(cfg, "hints.max_depth", "+12").has_value());
  ASSERT_TRUE(SetField(cfg, "smooth_cursor.duration_per_pixel", "0.25").has_value());
  // Plain strings keep their outer spaces, whereas the steps given to hooks.on_quit below lose
  // them.
  ASSERT_TRUE(SetField(cfg, "hints.hint_characters", "  asdf ").has_value());
  ASSERT_TRUE(SetField(cfg, "general.kb_layout_to_use", "ABC").has_value());
  // Naming a platform changes that one alone, which is why linux is still expected to hold its
  // default, Ctrl.
  ASSERT_TRUE(SetField(cfg, "general.primary_modifier.darwin", "Alt").has_value());
  // Read as a TOML array, so both quote styles are valid and neither ends up in the step.
  ASSERT_TRUE(SetField(cfg, "hooks.on_ready", "[\"idle\", 'hints']").has_value());
  ASSERT_TRUE(SetField(cfg, "hooks.on_quit", "  exec echo bye ").has_value());
  // Only dark is given, so light is expected to be empty. The plain "#123" on the next line fills
  // both sides.
  ASSERT_TRUE(SetField(cfg, "hints.ui.text_color", R"({"dark": "#000"})").has_value());
  ASSERT_TRUE(SetField(cfg, "hints.ui.border_color", "#123").has_value());
  EXPECT_FALSE(cfg.hints.enabled);
  EXPECT_EQ(cfg.hints.max_depth, 12);
  EXPECT_EQ(cfg.smooth_cursor.duration_per_pixel, 0.25);
  EXPECT_EQ(cfg.hints.hint_characters, "  asdf ");
  EXPECT_EQ(cfg.general.kb_layout_to_use, (config::PerPlatform<std::string>{"ABC", "ABC", "ABC"}));
  EXPECT_EQ(cfg.general.primary_modifier.darwin, "Alt");
  EXPECT_EQ(cfg.general.primary_modifier.linux, "Ctrl");
  EXPECT_EQ(cfg.hooks.on_ready, (config::StringOrStringArray{"idle", "hints"}));
  EXPECT_EQ(cfg.hooks.on_quit, (config::StringOrStringArray{"exec echo bye"}));
  EXPECT_EQ(cfg.hints.ui.text_color, (config::Color{"", "#000"}));
  EXPECT_EQ(cfg.hints.ui.border_color, (config::Color{"#123", "#123"}));
}

TEST(SetField, StringLists) {
  // The first two cases differ in their brackets: with them quotes are removed, without them
  // quotes stay in the item. The last case keeps the empty item between two commas.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {R"([a, 'b', "c"])", {"a", "b", "c"}},
      {R"(a, "b")", {"a", "\"b\""}},
      {"[]", {}},
      {"", {}},
      {"a,,b", {"a", "", "b"}},
  };
  for (const auto& [text, expected] : cases) {
    // A new record for each case, so no list is left over from the one before.
    config::Config cfg;
    ASSERT_TRUE(SetField(cfg, "general.excluded_apps", text).has_value()) << text;
    EXPECT_EQ(cfg.general.excluded_apps, expected) << text;
  }
}

TEST(SetField, Refusals) {
  struct Case {
    std::string key, value, message;
  };
  // The first two keys fail on an empty first part, before any lookup. 99999999999999999999 is all
  // digits but exceeds the largest 64-bit integer, about 9.2e18. "hotkeys" is not found although
  // the record has such a member, because FindField passes over fields that are not decoded from
  // TOML. "modes" is found, but it is a map, so the path cannot go on below it. The last three
  // resolve and are refused by SetLeaf because of their kind.
  const std::vector<Case> cases = {
      {"", "1", "config path cannot be empty"},
      {".x", "1", "config path cannot be empty"},
      {"hints.enabled", "yes", "cannot parse \"yes\" as boolean"},
      {"hints.max_depth", "1.5", "cannot parse \"1.5\" as integer"},
      {"hints.max_depth", "99999999999999999999", "cannot parse \"99999999999999999999\" as integer"},
      {"smooth_cursor.steps", "++1", "cannot parse \"++1\" as integer"},
      {"smooth_cursor.duration_per_pixel", "fast", "cannot parse \"fast\" as float"},
      {"hooks.on_ready", "[idle", "cannot parse steps as a TOML array"},
      {"hotkeys.x", "idle", "unknown config field: hotkeys.x (path element \"hotkeys\" not found)"},
      {"hints.", "1", "unknown config field: hints. (path element \"\" not found)"},
      {"hints.nope", "1", "unknown config field: hints.nope (path element \"nope\" not found)"},
      {"modes.x.indicator", "X", "\"modes\" in path \"modes.x.indicator\" is not a struct"},
      {"hints.max_depth.x", "1", "\"max_depth\" in path \"hints.max_depth.x\" is not a struct"},
      {"general.shell.mac", "x", "path element \"mac\" not found"},
      {"hints", "1", "cannot set struct field \"HintsConfig\" directly"},
      {"macros", "1", "unsupported config field type"},
      {"app_configs", "1", "unsupported slice element type for AppConfig"},
  };
  for (const Case& c : cases) {
    // Each call works on its own default record, so the cases cannot influence one another.
    auto err = ValidateConfigSetField(c.key, c.value);
    ASSERT_TRUE(err) << c.key;
    EXPECT_EQ(err->Code(), derrors::kInvalidConfig) << c.key;
    EXPECT_THAT(err->Message(), HasSubstr(c.message)) << c.key;
  }
}

TEST(ConfigFieldType, NamesTheKindAtAPath) {
  // A path that does not resolve answers plain "unknown", while a map that does resolve answers
  // "unknown (map)". general.shell shows both sides of a per-platform field: an object as a whole,
  // an array for one platform.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"hints.enabled", "boolean"},
      {"hints.max_depth", "integer"},
      {"smooth_cursor.duration_per_pixel", "float"},
      {"hints.hint_characters", "string"},
      {"general.excluded_apps", "array"},
      {"hooks.on_ready", "array"},
      {"hints.ui", "object"},
      {"general.shell", "object"},
      {"general.shell.darwin", "array"},
      {"hints.ui.text_color", "color (#RGB/#RRGGBB/#AARRGGBB or JSON object)"},
      {"macros", "unknown (map)"},
      {"hints.nope", "unknown"},
      {"hotkeys", "unknown"},
      {"hints.enabled.x", "unknown"},
  };
  for (const auto& [key, type] : cases) EXPECT_EQ(ConfigFieldType(key), type) << key;
}

TEST(ApplyFieldChange, DerivesFromANewWrittenCopy) {
  const config::Config written = config::DefaultConfigForDecoding();
  auto changed = ApplyFieldChange(written, "grid.enabled", "false");
  ASSERT_TRUE(changed.has_value()) << changed.error().Text();
  // These names refer into changed, so it has to stay alive while they are used.
  auto& [effective, new_written] = *changed;
  EXPECT_EQ(written, config::DefaultConfigForDecoding());  // input untouched
  EXPECT_FALSE(new_written.grid.enabled);
  // The written record keeps the grid binding although the grid is now off; only the effective
  // record loses it. Turning the grid on again can therefore bring the binding back.
  EXPECT_TRUE(new_written.hotkeys.bindings.contains("Primary+Shift+G"));
  EXPECT_FALSE(effective.hotkeys.bindings.contains("Primary+Shift+G"));
  EXPECT_FALSE(effective.grid.row_labels.empty());  // derived

  auto bad = ApplyFieldChange(written, "hints.enabled", "maybe");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Code(), derrors::kInvalidConfig);
}

TEST(DeepCopyConfig, RefusesNonFiniteFloats) {
  for (const std::string text : {"nan", "inf", "-Inf"}) {
    config::Config cfg;
    // Setting succeeds because the float parser accepts these words; the refusal belongs to the
    // copy.
    ASSERT_TRUE(SetField(cfg, "smooth_cursor.duration_per_pixel", text).has_value()) << text;
    auto copy = DeepCopyConfig(cfg);
    ASSERT_FALSE(copy.has_value()) << text;
    EXPECT_EQ(copy.error().Code(), derrors::kSerializationFailed);
    EXPECT_EQ(copy.error().Message(), "deep copy config");

    // Starts from a record that can be copied, so the first copy and the set both pass, and the
    // error comes from the copy made for the effective record.
    auto change = ApplyFieldChange(config::Config{}, "smooth_cursor.duration_per_pixel", text);
    ASSERT_FALSE(change.has_value());
    EXPECT_EQ(change.error().Code(), derrors::kSerializationFailed);
  }
  config::Config cfg = config::DefaultConfig();
  // Adds an entry nested inside a map, so the comparison also covers contents that the default
  // record does not have.
  cfg.modes["x"].hotkeys["A"] = {"idle"};
  auto copy = DeepCopyConfig(cfg);
  ASSERT_TRUE(copy.has_value());
  EXPECT_EQ(*copy, cfg);
}

}  // namespace
}  // namespace mivo::loader
