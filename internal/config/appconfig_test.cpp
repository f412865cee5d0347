/*
 * Checks the per-application configuration lookups against small configurations built in memory.
 * The tests attach entries to a section or to the whole configuration, then ask the lookup with
 * matching, differently spelled and foreign bundle identifiers. Hotkey tests look first at the
 * table a lookup answers and then, in places, at the keymap resolved from it. The later tests
 * cover capture scopes, exclusion and the merged hints settings, including the roles that end up
 * clickable. Tests build their own configuration, so they share no state and may run in any order.
 */
#include "internal/config/appconfig.hpp"

#include <gtest/gtest.h>

#include "internal/config/derived.hpp"
#include "internal/domain/element/roles.hpp"

namespace mivo::config {
namespace {

// Fields other than the two arguments keep their defaults, which the lookups read as "not set". A
// test that needs more sets the field on the returned entry.
AppConfig Entry(std::string bundle_id, HotkeyMap hotkeys = {}) {
  AppConfig entry;
  entry.bundle_id = std::move(bundle_id);
  entry.hotkeys = std::move(hotkeys);
  return entry;
}

// Replaces the whole default hints table, so that tests can compare complete maps without
// depending on the shipped bindings. The mixed-case "Cmd+1" gives overrides a key to meet under
// another spelling.
Config WithHintsTable() {
  Config cfg = DefaultConfig();
  cfg.hints.hotkeys = {{"Cmd+1", {"a"}}, {"Escape", {"idle"}}};
  return cfg;
}

TEST(HotkeysForModeAndAppTest, OverrideReplacesByNormalisedKey) {
  Config cfg = WithHintsTable();
  cfg.hints.app_configs = {Entry("com.example.X", {{"cmd+1", {"b"}}})};

  const HotkeyTable merged = HotkeysForModeAndApp(cfg, "hints", "com.example.X");
  EXPECT_TRUE(merged.IsMerged());
  // The override's spelling survives: "Cmd+1" is erased and "cmd+1" inserted. If the old key were
  // left behind, the map would hold three bindings and the comparison would fail.
  EXPECT_EQ(merged.Map(), (HotkeyMap{{"cmd+1", {"b"}}, {"Escape", {"idle"}}}));

  for (std::string_view other : {"com.example.Y", ""}) {
    const HotkeyTable base = HotkeysForModeAndApp(cfg, "hints", other);
    EXPECT_FALSE(base.IsMerged()) << other;
    // Addresses are compared, not contents, because an application without overrides must get a
    // borrowed table. Such a table points into cfg and so must not outlive it.
    EXPECT_EQ(&base.Map(), &cfg.hints.hotkeys) << other;  // the configuration's own table
  }
  // The configuration itself is untouched.
  EXPECT_EQ(cfg.hints.hotkeys, (HotkeyMap{{"Cmd+1", {"a"}}, {"Escape", {"idle"}}}));
}

// Each case overrides "CMD+1" on the same two-binding base. A recognised marker leaves only
// Escape, while any other step list is stored unchanged under the override's spelling, even when
// it contains the marker text.
TEST(HotkeysForModeAndAppTest, DisableMarkerRemovesOnlyWhenItStandsAlone) {
  struct Case {
    const char* name;
    StringOrStringArray steps;
    HotkeyMap want;
  };
  const std::vector<Case> cases{
      {"marker removes", {"__disabled__"}, {{"Escape", {"idle"}}}},
      {"marker among steps replaces",
       {"__disabled__", "grid"},
       {{"CMD+1", {"__disabled__", "grid"}}, {"Escape", {"idle"}}}},
      {"marker is case-sensitive",
       {"__DISABLED__"},
       {{"CMD+1", {"__DISABLED__"}}, {"Escape", {"idle"}}}},
      {"marker is not trimmed",
       {" __disabled__"},
       {{"CMD+1", {" __disabled__"}}, {"Escape", {"idle"}}}},
  };
  for (const Case& c : cases) {
    Config cfg = WithHintsTable();
    cfg.hints.app_configs = {Entry("x", {{"CMD+1", c.steps}})};
    EXPECT_EQ(HotkeysForModeAndApp(cfg, "hints", "x").Map(), c.want) << c.name;
  }
  // Disabling a key that is not bound changes nothing.
  Config cfg = WithHintsTable();
  cfg.hints.app_configs = {Entry("x", {{"F5", {"__disabled__"}}})};
  EXPECT_EQ(HotkeysForModeAndApp(cfg, "hints", "x").Map(), cfg.hints.hotkeys);
}

// The first two entries normalise to the same identifier, so only their order decides which
// applies. The third matches its application but carries no hotkeys, which must not cause a merged
// table to be built.
TEST(HotkeysForModeAndAppTest, EntryMatchingAndPrecedence) {
  Config cfg = WithHintsTable();
  AppConfig only_strategy = Entry("com.example.Empty");
  only_strategy.strategy = "vision";
  cfg.hints.app_configs = {
      Entry("  COM.Example.App\t", {{"Cmd+1", {"first"}}}),
      Entry("com.example.app", {{"Cmd+1", {"second"}}}),
      only_strategy,
  };
  // The argument is padded and cased differently from both entries, so this holds only if both
  // sides of the comparison are normalised.
  EXPECT_EQ(HotkeysForModeAndApp(cfg, "hints", " com.example.APP ").Map().at("Cmd+1"),
            (StringOrStringArray{"first"}));
  // An entry without hotkeys leaves the base table in force.
  EXPECT_FALSE(HotkeysForModeAndApp(cfg, "hints", "com.example.empty").IsMerged());
  EXPECT_TRUE(HasAppHotkeyOverrides(cfg.hints));
  EXPECT_FALSE(HasAppHotkeyOverrides(cfg.grid));
}

TEST(HotkeysForModeAndAppTest, ModesByName) {
  Config cfg = DefaultConfig();
  // Only grid gets this entry. The recursive_grid check below keeps its Escape binding, which
  // shows that one mode's overrides do not leak into another with a similar name.
  cfg.grid.app_configs = {Entry("x", {{"Escape", {"__disabled__"}}})};
  cfg.scroll.app_configs = {Entry("x", {{"q", {"idle"}}})};
  CustomModeConfig resize;
  resize.hotkeys = {{"h", {"action move_mouse_relative --dx -10"}}};
  // One entry both removes and adds: the base {h} loses h through the marker and gains l, so the
  // merged table is exactly {l}.
  resize.app_configs = {Entry("x", {{"h", {"__disabled__"}}, {"l", {"idle"}}})};
  cfg.modes["resize"] = resize;

  EXPECT_FALSE(HotkeysForModeAndApp(cfg, "grid", "x").Map().contains("Escape"));
  EXPECT_TRUE(HotkeysForModeAndApp(cfg, "recursive_grid", "x").Map().contains("Escape"));
  EXPECT_TRUE(HotkeysForModeAndApp(cfg, "scroll", "x").Map().contains("q"));
  EXPECT_EQ(HotkeysForModeAndApp(cfg, "resize", "x").Map(), (HotkeyMap{{"l", {"idle"}}}));
  // An empty identifier matches no entry here, so the mode's own table comes back.
  EXPECT_EQ(HotkeysForModeAndApp(cfg, "resize", "").Map(), resize.hotkeys);
  // monitor_select never takes overrides; unknown and differently cased names have no table.
  EXPECT_EQ(&HotkeysForModeAndApp(cfg, "monitor_select", "x").Map(), &cfg.monitor_select.hotkeys);
  EXPECT_TRUE(HotkeysForModeAndApp(cfg, "nope", "x").Absent());
  EXPECT_TRUE(HotkeysForModeAndApp(cfg, "Grid", "").Absent());
  // An absent table still resolves to a usable keymap with no bindings, so a caller need not test
  // for the unknown mode first.
  EXPECT_EQ(ResolveKeymap(cfg, "nope", "x").Len(), 0u);
  EXPECT_EQ(ResolveKeymap(cfg, "resize", "x").Keys(), (std::vector<std::string>{"l"}));
}

TEST(GlobalHotkeysForAppTest, PrimaryNormalisesAgainstTheWrittenModifier) {
  Config cfg = DefaultConfig();
  // A precondition for the checks below: if the default binding were missing, finding it gone
  // after the merge would prove nothing.
  ASSERT_TRUE(cfg.hotkeys.bindings.contains("Primary+Shift+Space"));
  cfg.app_configs = {Entry("com.example.term",
                           {{"Cmd+Shift+Space", {"grid"}}, {"Primary+Shift+G", {"__disabled__"}}})};
  EXPECT_TRUE(HasGlobalAppHotkeyOverrides(cfg));

  // The map is copied on purpose. The HotkeyTable returned here is a temporary that owns the
  // merged map, so a reference into it would dangle after this statement.
  const HotkeyMap merged = GlobalHotkeysForApp(cfg, "com.example.TERM").Map();
  EXPECT_FALSE(merged.contains("Primary+Shift+Space"));
  EXPECT_EQ(merged.at("Cmd+Shift+Space"), (StringOrStringArray{"grid"}));
  EXPECT_FALSE(merged.contains("Primary+Shift+G"));
  // The Space override swaps one binding for another and leaves the count alone; the disabled G
  // binding takes one away. Hence the default size minus one.
  EXPECT_EQ(merged.size(), cfg.hotkeys.bindings.size() - 1);

  // Mode tables and the global table never mix.
  EXPECT_EQ(HotkeysForModeAndApp(cfg, "hints", "com.example.term").Map(), cfg.hints.hotkeys);

  const Keymap keymap = ResolveGlobalKeymap(cfg, "com.example.term");
  // The keymap is asked with a normalised key, so the written form goes through NormalizeKey with
  // the same primary modifier as the configuration.
  const Binding* bound =
      keymap.Lookup(NormalizeKey(cfg.general.primary_modifier, "Cmd+Shift+Space"));
  ASSERT_NE(bound, nullptr);
  EXPECT_EQ(bound->steps, (std::vector<std::string>{"grid"}));
}

TEST(GlobalHotkeysForAppTest, EmptyGlobalTableGivesTheEmptyKeymap) {
  Config cfg = DefaultConfig();
  cfg.hotkeys.bindings.clear();
  EXPECT_EQ(ResolveGlobalKeymap(cfg, "").Len(), 0u);
  // A disable marker for an unbound key adds nothing, so the merged global table is still empty
  // and the empty keymap is the answer.
  cfg.app_configs = {Entry("x", {{"F1", {"__disabled__"}}})};
  EXPECT_EQ(ResolveGlobalKeymap(cfg, "x").Len(), 0u);
  EXPECT_EQ(ResolveGlobalKeymap(DefaultConfig(), "").Len(),
            DefaultConfig().hotkeys.bindings.size());
}

TEST(CaptureScopeTest, EntryScopeWhenSetElseSection) {
  Config cfg = DefaultConfig();
  AppConfig blank = Entry("blank");
  AppConfig windowed = Entry("windowed");
  windowed.capture_scope = "window";
  EXPECT_FALSE(HasAppCaptureScopeOverrides(cfg.grid));
  // The entry that sets a scope comes second, so the check has to look past the first one to find
  // it.
  cfg.grid.app_configs = {blank, windowed};
  EXPECT_TRUE(HasAppCaptureScopeOverrides(cfg.grid));
  // This entry matches but its scope is empty, so the section's "screen" is used, just as when no
  // entry matches.
  EXPECT_EQ(CaptureScopeForApp(cfg.grid, "blank"), "screen");
  EXPECT_EQ(CaptureScopeForApp(cfg.grid, "WINDOWED"), "window");
  EXPECT_EQ(CaptureScopeForApp(cfg.grid, "other"), "screen");
  cfg.hints.app_configs = {Entry("app")};
  // The hints section itself uses "window", as the last check shows. Giving the entry "screen"
  // therefore tells the entry's value apart from the section's.
  cfg.hints.app_configs[0].capture_scope = "screen";
  EXPECT_EQ(CaptureScopeForApp(cfg.hints, "app"), "screen");
  EXPECT_EQ(CaptureScopeForApp(cfg.hints, "other"), "window");
}

TEST(CustomModeIndicatorsTest, LeavesOutModesWithoutIndicator) {
  Config cfg = DefaultConfig();
  cfg.modes["resize"].indicator = "R";
  // Indexing alone creates the mode with default values, so "plain" exists but has an empty
  // indicator.
  cfg.modes["plain"];
  EXPECT_EQ(CustomModeIndicators(cfg), (std::map<std::string, std::string>{{"resize", "R"}}));
}

TEST(IsAppExcludedTest, TrimmedCaseInsensitiveWholeMatch) {
  Config cfg = DefaultConfig();
  cfg.general.excluded_apps = {"", "  ", " Com.Apple.Terminal "};
  // The list holds two blank entries that normalise to the same empty text as the argument. The
  // result is still false, because an empty identifier is ruled out before any comparison counts.
  EXPECT_FALSE(IsAppExcluded(cfg, ""));
  EXPECT_TRUE(IsAppExcluded(cfg, "com.apple.terminal"));
  EXPECT_TRUE(IsAppExcluded(cfg, "COM.APPLE.TERMINAL\n"));
  EXPECT_FALSE(IsAppExcluded(cfg, "com.apple"));
  EXPECT_FALSE(IsAppExcluded(cfg, "com.apple.terminal2"));
  // Letters beyond ASCII fold too; the blank argument matches a blank entry.
  cfg.general.excluded_apps = {"\u00A0org.\u00C9cole.App", " "};
  // The entry's leading no-break space is trimmed and its capital É folds to é. Accents are kept,
  // so the plain "ecole" in the next check stays a different identifier.
  EXPECT_TRUE(IsAppExcluded(cfg, "org.\u00E9cole.app"));
  EXPECT_FALSE(IsAppExcluded(cfg, "org.ecole.app"));
  // A tab is not the empty identifier, so the early refusal does not apply; it normalises to empty
  // text and equals the normalised " " entry.
  EXPECT_TRUE(IsAppExcluded(cfg, "\t"));
}

TEST(MergedForAppTest, EntryOverridesOnlyWhatItSets) {
  HintsConfig hints;
  hints.strategy = "axtree";
  hints.ignore_clickable_check = true;
  hints.visible_check_enabled = true;
  hints.clickable_roles = {"button", "link"};
  AppConfig entry = Entry("app");
  entry.capture_scope = "screen";
  // An explicit false differs from a flag left unset. The visible check is left unset on this
  // entry to show the other side.
  entry.ignore_clickable_check = false;
  hints.app_configs = {entry};

  const HintsConfig merged = MergedForApp(hints, "APP");
  EXPECT_EQ(merged.strategy, "axtree");  // empty strategy keeps the section's
  EXPECT_EQ(merged.capture_scope, "screen");
  EXPECT_EQ(merged.label_direction, hints.label_direction);
  EXPECT_FALSE(merged.ignore_clickable_check);  // false overrides true
  EXPECT_TRUE(merged.visible_check_enabled);    // absent keeps the section's

  // Without a matching entry the copy equals the section in full, its list of application entries
  // included.
  EXPECT_EQ(MergedForApp(hints, "other"), hints);

  Config cfg;
  cfg.hints = hints;
  EXPECT_FALSE(ShouldIgnoreClickableCheckForApp(cfg, "app"));
  EXPECT_TRUE(ShouldIgnoreClickableCheckForApp(cfg, "other"));
  EXPECT_TRUE(ShouldEnableVisibleCheckForApp(cfg, "app"));
  cfg.hints.app_configs[0].strategy = "vision";
  EXPECT_EQ(StrategyForApp(cfg.hints, "app"), "vision");
  EXPECT_EQ(StrategyForApp(cfg.hints, "other"), "axtree");
  // No depth is set anywhere in this test, so 50 is the value in force by default.
  EXPECT_EQ(HintsMaxDepth(cfg), 50);
}

TEST(MergedForAppTest, ClickableRoleMerging) {
  struct Case {
    const char* name;
    std::vector<std::string> section;
    // Having no entry and having an entry with an empty role list are separate situations, which a
    // plain vector could not tell apart.
    std::optional<std::vector<std::string>> entry;  // none: no entry for the app
    std::vector<std::string> want;
  };
  // Without an entry, {"button", " button "} passes through untouched, but one blank role in the
  // list makes the merge trim, drop blanks and remove duplicates. With an entry, " b " trims to
  // the b already present, " c" is appended as c, and "" is dropped.
  const std::vector<Case> cases{
      {"no entry keeps duplicates and spaces",
       {"button", " button "},
       std::nullopt,
       {"button", " button "}},
      {"no entry with a blank entry cleans the list",
       {"button", " button ", " "},
       std::nullopt,
       {"button"}},
      {"entry roles appended once",
       {"a", "b"},
       std::vector<std::string>{" b ", " c", ""},
       {"a", "b", "c"}},
      {"case-sensitive", {"a"}, std::vector<std::string>{"A"}, {"a", "A"}},
  };
  for (const Case& c : cases) {
    HintsConfig hints;
    hints.clickable_roles = c.section;
    if (c.entry) {
      AppConfig entry = Entry("app");
      entry.additional_clickable = *c.entry;
      hints.app_configs = {entry};
    }
    EXPECT_EQ(MergedForApp(hints, "app").clickable_roles, c.want) << c.name;
  }
}

TEST(ClickableRolesForAppTest, ResolvesMergedRolesWithMenubarAndDockLast) {
  HintsConfig hints;
  hints.clickable_roles = {"button"};
  AppConfig entry = Entry("app");
  entry.additional_clickable = {"link"};
  hints.app_configs = {entry};

  // Expected values come from the same role resolver, so these checks pin which roles are passed
  // and in what order, not the native names themselves.
  auto native = [](std::vector<std::string> roles) {
    return element::ResolveRoles(roles, "darwin").native;
  };
  EXPECT_EQ(ClickableRolesForApp(hints, "app"), native({"button", "link"}));
  EXPECT_EQ(ClickableRolesForApp(hints, "other"), native({"button"}));
  EXPECT_EQ(ResolvedClickableRoles(hints), native({"button"}));
  // Guards the comparisons in this test: if the resolver gave nothing for "button", empty lists
  // would compare equal and prove little.
  EXPECT_FALSE(native({"button"}).empty());

  hints.include_menubar_hints = true;
  hints.include_dock_hints = true;
  EXPECT_EQ(ClickableRolesForApp(hints, "app"),
            native({"button", "link", "menubar_item", "dock_item"}));
  // The section's own roles ignore both the include flags and the application entry, so the result
  // is the same as before the flags were set.
  EXPECT_EQ(ResolvedClickableRoles(hints), native({"button"}));

  Config cfg;
  cfg.hints = hints;
  EXPECT_EQ(ClickableRolesForApp(cfg, "app"), ClickableRolesForApp(hints, "app"));
}

}  // namespace
}  // namespace mivo::config
