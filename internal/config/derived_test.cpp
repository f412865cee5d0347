/*
 * Tests the derived configuration and the lookups on it. The first group compares records from the
 * different constructors and runs ResolveDerived on defaults that have not been derived, and the
 * next edits single fields beforehand to show which values are filled, kept or changed. The last
 * group gives ModeEnabled, HookSteps and LabelDirectionForApp matching and non-matching names to
 * show their fallbacks.
 */
#include "internal/config/derived.hpp"

#include <gtest/gtest.h>

#include <set>

#include "internal/domain/grid/labels.hpp"

namespace mivo::config {
namespace {

// Compared as a vector, so the order of the entries counts as well as their names.
const std::vector<std::string> kMenubarTargets{"com.apple.TextInputMenuAgent",
                                               "com.apple.controlcenter", "com.apple.MenuBarAgent",
                                               "com.apple.systemuiserver", "com.zarvane.mivo"};

TEST(DefaultConfigTest, RecordsShareNothing) {
  Config a = DefaultConfig();
  const Config b = DefaultConfig();
  a.hotkeys.bindings["Cmd+9"] = {"grid"};
  a.hints.hotkeys["x"] = {"idle"};
  a.hints.clickable_roles.push_back("extra");
  EXPECT_FALSE(b.hotkeys.bindings.contains("Cmd+9"));
  EXPECT_FALSE(b.hints.hotkeys.contains("x"));
  // Comparing with a record built after the edits also catches defaults held in shared storage
  // that the edits to the first record would have changed.
  EXPECT_EQ(b, DefaultConfig());
}

TEST(DefaultConfigTest, ConstructorsDifferOnlyWhereDocumented) {
  const Config derived = DefaultConfig();
  const Config decoding = DefaultConfigForDecoding();
  EXPECT_EQ(derived.hints.additional_menubar_hints_targets, kMenubarTargets);
  EXPECT_EQ(decoding.hints.additional_menubar_hints_targets, kMenubarTargets);
  EXPECT_TRUE(NewDefaultConfig().hints.additional_menubar_hints_targets.empty());
  EXPECT_EQ(decoding, PlatformDefaultConfig());

  // The pair consists of the default light and dark theme text colours, which shows that the theme
  // step has run. The underived record below still has neither.
  EXPECT_EQ(derived.hints.ui.text_color, (Color{"#17327A", "#E8EEFF"}));
  EXPECT_TRUE(decoding.hints.ui.text_color.IsEmpty());

  // Takes the expected labels from the resolver itself, with row and column labels left empty, so
  // the test does not spell out the resolved form.
  const std::string alphabet = grid::ResolveLabels("abcdefghijklmnpqrstuvwxyz", "", "").first;
  // Without this check an empty alphabet would let the two comparisons below pass on labels that
  // were not filled.
  EXPECT_FALSE(alphabet.empty());
  EXPECT_EQ(derived.grid.row_labels, alphabet);
  EXPECT_EQ(derived.grid.col_labels, alphabet);
  EXPECT_TRUE(decoding.grid.row_labels.empty());
  // The default sublayer keys are not blank, so deriving leaves them as they are, in lower case.
  EXPECT_EQ(derived.grid.sublayer_keys, "abcdefghijklmnpqrstuvwxyz");

  // Deriving the underived defaults gives the derived ones; again changes nothing.
  Config again = decoding;
  ResolveDerived(again);
  EXPECT_EQ(again, derived);
  ResolveDerived(again);
  EXPECT_EQ(again, derived);
}

TEST(ResolveDerivedTest, EmptyHintPlacementBecomesBottom) {
  Config cfg = PlatformDefaultConfig();
  cfg.hints.ui.placement = "";
  ResolveDerived(cfg);
  EXPECT_EQ(cfg.hints.ui.placement, "bottom");
  // The same record is derived a second time, now with a value set, to show that only an empty
  // placement is replaced.
  cfg.hints.ui.placement = "top";
  ResolveDerived(cfg);
  EXPECT_EQ(cfg.hints.ui.placement, "top");
}

TEST(ResolveDerivedTest, FillsBlankSublayerKeysAndUpperCasesWrittenLabels) {
  Config cfg = PlatformDefaultConfig();
  // Two spaces, not an empty string, show that whitespace alone counts as blank.
  cfg.grid.sublayer_keys = "  ";
  cfg.grid.row_labels = "qwe";
  ResolveDerived(cfg);
  // Labels that were written are kept and only change case, from qwe to QWE; they are not replaced
  // by the inferred alphabet.
  EXPECT_EQ(cfg.grid.row_labels, "QWE");
  EXPECT_EQ(cfg.grid.sublayer_keys, cfg.InferredGridKeys());
  EXPECT_FALSE(cfg.grid.sublayer_keys.empty());
}

TEST(ModeEnabledTest, OnlyBuiltInModesWithAnEnabledKeyCanBeOff) {
  Config cfg = DefaultConfig();
  // Switches off all six modes that have the key, so a true answer further down cannot come from
  // one of their settings.
  cfg.hints.enabled = cfg.grid.enabled = cfg.recursive_grid.enabled = false;
  cfg.bisect.enabled = cfg.monitor_select.enabled = cfg.vim.enabled = false;
  for (const char* mode : {"hints", "grid", "recursive_grid", "bisect", "monitor_select", "vim"}) {
    EXPECT_FALSE(ModeEnabled(cfg, mode)) << mode;
  }
  // Grid and HINTS differ from real modes only in case, which shows that names are matched
  // exactly.
  for (const char* mode : {"scroll", "Grid", "HINTS", "resize", "", "idle"}) {
    EXPECT_TRUE(ModeEnabled(cfg, mode)) << mode;
  }
  // Needs a fresh record, because the one above was switched off by hand.
  EXPECT_FALSE(ModeEnabled(DefaultConfig(), "monitor_select"));  // off by default
}

TEST(HookStepsTest, MapsEventNamesNotKeys) {
  HooksConfig hooks;
  hooks.on_quit = {"exec say bye"};
  hooks.on_mode_exit = {"a", "b"};
  hooks.on_screen_change = {"c"};
  EXPECT_EQ(HookSteps(hooks, "quit"), (StringOrStringArray{"exec say bye"}));
  EXPECT_EQ(HookSteps(hooks, "mode_exit"), (StringOrStringArray{"a", "b"}));
  EXPECT_EQ(HookSteps(hooks, "screen_change"), (StringOrStringArray{"c"}));
  EXPECT_TRUE(HookSteps(hooks, "on_quit").empty());
  EXPECT_TRUE(HookSteps(hooks, "Quit").empty());
  // A known event without steps gives an empty list as well, so emptiness alone cannot tell it
  // from an unknown name. The address check below can tell lists apart.
  EXPECT_TRUE(HookSteps(hooks, "ready").empty());

  // Every event of the catalogue reaches its own list.
  const std::vector<std::string> events{"mode_enter",
                                        "mode_exit",
                                        "select",
                                        "app_focus",
                                        "enable",
                                        "disable",
                                        "config_reload",
                                        "mission_control_activated",
                                        "mission_control_deactivated",
                                        "scroll_invert",
                                        "screen_share_hide",
                                        "cursor_save",
                                        "cursor_restore",
                                        "sticky_modifiers",
                                        "monitor_move",
                                        "screen_change",
                                        "ready",
                                        "quit"};
  // Collects addresses because most of these lists are empty and so equal in content. If two
  // events reached the same member, their addresses would coincide and the set would hold fewer
  // than the 18 events.
  std::set<const StringOrStringArray*> lists;
  for (const std::string& event : events) lists.insert(&HookSteps(hooks, event));
  EXPECT_EQ(lists.size(), events.size());
}

TEST(LabelDirectionForAppTest, EntryThenSectionThenNormal) {
  HintsConfig hints;
  hints.label_direction = "";
  EXPECT_EQ(LabelDirectionForApp(hints, "com.example.none"), "normal");
  hints.label_direction = "reverse";
  AppConfig entry;
  // The spaces and capitals are deliberate: the entry must still match com.example.app, so
  // matching ignores surrounding blanks and case.
  entry.bundle_id = " Com.Example.App ";
  entry.label_direction = "normal";
  hints.app_configs.push_back(entry);
  EXPECT_EQ(LabelDirectionForApp(hints, "com.example.app"), "normal");
  EXPECT_EQ(LabelDirectionForApp(hints, "com.example.other"), "reverse");
  // The entry still matches but no longer sets a direction, so the section's reverse applies.
  hints.app_configs[0].label_direction = "";
  EXPECT_EQ(LabelDirectionForApp(hints, "com.example.app"), "reverse");
}

}  // namespace
}  // namespace mivo::config
