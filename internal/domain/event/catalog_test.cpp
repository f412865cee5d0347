/*
 * Pins the catalogue's visible contract: the event names and their order, the hook keys, the
 * variables of an entry, and the exact strings `Event::Env` produces. Expected values are written
 * out as literals instead of reusing the constants, so a changed name or order in the table fails
 * here. The last test is a table of events, each compared with its whole environment, so a surplus
 * variable fails as surely as a missing one.
 */
#include "internal/domain/event/catalog.hpp"

#include <gtest/gtest.h>

#include <set>

namespace mivo::event {
namespace {

using Env = std::vector<std::string>;

TEST(Catalog, EighteenEventsInOrderWithHookKeys) {
  const std::vector<Name> want = {
      "mode_enter", "mode_exit", "select", "app_focus", "enable", "disable",
      "config_reload", "mission_control_activated", "mission_control_deactivated", "scroll_invert",
      "screen_share_hide", "cursor_save", "cursor_restore", "sticky_modifiers", "monitor_move",
      "screen_change", "ready", "quit",
  };
  EXPECT_EQ(All(), want);
  const auto catalog = Catalog();
  // Must stop the test on a mismatch: the loop below indexes `want`, which has 18 names, by the
  // catalogue's size.
  ASSERT_EQ(catalog.size(), kEventCount);
  for (std::size_t i = 0; i < catalog.size(); ++i) {
    EXPECT_EQ(catalog[i].name, want[i]);
    EXPECT_EQ(catalog[i].Hook(), "on_" + want[i]);
    EXPECT_FALSE(catalog[i].description.empty()) << want[i];
  }
  EXPECT_EQ(Lookup("screen_change")->Hook(), "on_screen_change");
  EXPECT_EQ(Lookup("mode_exit")->description, "A mode closes, including on the way into another one");
  // Lookup takes event names, not hook keys; the `on_` prefix is not stripped.
  EXPECT_FALSE(Lookup("on_ready").has_value());
}

TEST(Catalog, HookVariablesStartWithEventAndKeepOrder) {
  // The collected views point at the literals in the catalogue, so they outlive the temporary
  // vectors passed in.
  auto names = [](const std::vector<Variable>& vars) {
    std::vector<std::string_view> out;
    for (const auto& v : vars) out.push_back(v.name);
    return out;
  };
  EXPECT_EQ(names(Lookup("select")->HookVariables()),
            (std::vector<std::string_view>{"MIVO_EVENT", "MIVO_MODE", "MIVO_ACTION", "MIVO_X", "MIVO_Y"}));
  EXPECT_EQ(names(Lookup("ready")->HookVariables()), (std::vector<std::string_view>{"MIVO_EVENT"}));
  EXPECT_EQ(names(Lookup("cursor_save")->variables),
            (std::vector<std::string_view>{"MIVO_SLOT", "MIVO_X", "MIVO_Y"}));

  // Every variable an entry lists is one of the twelve, and each of the
  // twelve but MIVO_EVENT is used by some entry.
  std::set<std::string_view> all, used;
  for (const auto& v : Variables()) all.insert(v.name);
  // The set drops duplicates, so a size of 12 also proves that the names are distinct.
  EXPECT_EQ(all.size(), 12u);
  for (const auto& spec : Catalog()) {
    for (const auto& v : spec.variables) {
      EXPECT_TRUE(all.contains(v.name)) << v.name;
      used.insert(v.name);
    }
  }
  // Added by hand because no entry lists it; without this the comparison of the two sets would
  // fail.
  used.insert(EventVariable().name);
  EXPECT_EQ(used, all);
}

TEST(Env, ExportsTheCataloguedVariablesOnly) {
  struct Case {
    const char* label;
    Event event;
    Env want;
  };
  // Fields left out of an initializer keep their defaults: empty, false or zero. That is how the
  // cases cover unset values: `config_reload` with no `ok` gives `MIVO_OK=false`, while
  // `cursor_restore` with no slot gives no `MIVO_SLOT` at all. The `app_focus` case does the
  // reverse and fills fields its entry does not list, which must not leak out.
  const Case cases[] = {
      {"mode_exit without action",
       {.name = "mode_exit", .mode = "hints", .reason = "canceled"},
       {"MIVO_EVENT=mode_exit", "MIVO_MODE=hints", "MIVO_REASON=canceled"}},
      {"select at a negative x",
       {.name = "select", .mode = "grid", .action = "left_click", .point = {-12, 40}},
       {"MIVO_EVENT=select", "MIVO_MODE=grid", "MIVO_ACTION=left_click", "MIVO_X=-12", "MIVO_Y=40"}},
      {"config_reload failed", {.name = "config_reload"}, {"MIVO_EVENT=config_reload", "MIVO_OK=false"}},
      {"scroll_invert on", {.name = "scroll_invert", .on = true}, {"MIVO_EVENT=scroll_invert", "MIVO_ON=true"}},
      {"sticky_modifiers with none held",
       {.name = "sticky_modifiers"},
       {"MIVO_EVENT=sticky_modifiers", "MIVO_MODIFIERS="}},
      {"cursor_restore without slot", {.name = "cursor_restore"}, {"MIVO_EVENT=cursor_restore"}},
      {"cursor_save at zero",
       {.name = "cursor_save", .slot = "default"},
       {"MIVO_EVENT=cursor_save", "MIVO_SLOT=default", "MIVO_X=0", "MIVO_Y=0"}},
      {"fields the entry does not list stay out",
       {.name = "app_focus", .mode = "hints", .bundle_id = "com.example.App", .ok = true, .monitor = "Main"},
       {"MIVO_EVENT=app_focus", "MIVO_BUNDLE_ID=com.example.App"}},
      {"values are not quoted",
       {.name = "monitor_move", .monitor = "Built-in \"Retina\" = x"},
       {"MIVO_EVENT=monitor_move", "MIVO_MONITOR=Built-in \"Retina\" = x"}},
      {"unknown event exports nothing else",
       {.name = "nonsense", .mode = "hints", .point = {1, 2}},
       {"MIVO_EVENT=nonsense"}},
      {"empty name", {.mode = "hints"}, {"MIVO_EVENT="}},
  };
  // Compares whole vectors, so order counts too; the label names the failing case.
  for (const auto& c : cases) EXPECT_EQ(c.event.Env(), c.want) << c.label;
}

}  // namespace
}  // namespace mivo::event
