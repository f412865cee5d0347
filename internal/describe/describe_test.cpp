/*
 * Checks the manifest from two sides: the one built from the program's real declaration, with its
 * counts, order and first and last entries, and one built from a small hand-written word list that
 * isolates the merging rules. The JSON cases parse the written text back and look at key order and
 * empty lists. The exact counts make an added or removed flag, action, event or variable fail here
 * until the number is updated.
 */
#include "internal/describe/describe.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "internal/domain/action/action.hpp"

namespace mivo::describe {
namespace {

// Returns a pointer into d, or null when the name is missing, so d must outlive the result and
// callers assert on it before use.
const DescribeAction* FindAction(const DescribeData& d, std::string_view name) {
  for (const auto& a : d.actions) {
    if (a.name == name) return &a;
  }
  return nullptr;
}

const DescribeEvent* FindEvent(const DescribeData& d, std::string_view name) {
  for (const auto& e : d.events) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

TEST(ManifestTest, OrdersAndShapes) {
  const DescribeData d = Manifest();
  // Manifest falls back to darwin when no current platform is reported, so this value is expected
  // there as well as on darwin itself.
  EXPECT_EQ(d.platform, "darwin");
  EXPECT_EQ(d.protocol, 1);
  EXPECT_EQ(d.modes, (std::vector<std::string>{"hints", "grid", "recursive_grid", "bisect", "scroll",
                                                "monitor_select", "vim", "idle"}));

  // An assertion rather than an expectation, because front() and back() below need a non-empty
  // list.
  ASSERT_EQ(d.mode_flags.size(), 19u);
  EXPECT_EQ(d.mode_flags.front().name, "action");
  EXPECT_EQ(d.mode_flags.front().short_name, "a");
  EXPECT_EQ(d.mode_flags.front().shape, "value");
  EXPECT_EQ(d.mode_flags.front().modes, (std::vector<std::string>{"hints", "grid", "recursive_grid"}));
  EXPECT_EQ(d.mode_flags.back().name, "cursor-selection-mode");
  for (const auto& f : d.mode_flags) {
    EXPECT_TRUE(f.here) << f.name;
    EXPECT_EQ(f.platforms.size(), 3u) << f.name;
  }

  // The 41 names of the action table plus hide_cursor and show_cursor, which are declared apart
  // from it.
  ASSERT_EQ(d.actions.size(), 43u);
  EXPECT_TRUE(std::is_sorted(d.actions.begin(), d.actions.end(),
                             [](const auto& a, const auto& b) { return a.name < b.name; }));
  EXPECT_EQ(d.actions[0].name, "backspace");
  EXPECT_EQ(d.actions[1].name, "bisect");

  ASSERT_EQ(d.events.size(), 18u);
  EXPECT_EQ(d.events.front().name, "mode_enter");
  EXPECT_EQ(d.events.back().name, "quit");
  EXPECT_EQ(d.events.front().hook, "on_mode_enter");
  EXPECT_EQ(d.events.front().variables.front(), "MIVO_EVENT");

  ASSERT_EQ(d.variables.size(), 12u);
  EXPECT_EQ(d.variables.front().name, "MIVO_EVENT");
  EXPECT_EQ(d.variables.back().name, "MIVO_MONITOR");
  EXPECT_FALSE(d.variables.front().value.empty());

  // Two builds must compare equal in all their fields, which would fail if a build left state
  // behind or depended on it.
  EXPECT_EQ(Manifest(), d);
}

TEST(ManifestTest, CursorActionsWorkOnlyOnDarwin) {
  const DescribeData darwin = Build("darwin");
  const DescribeData on_linux = Build("linux");
  for (std::string_view name : {"hide_cursor", "show_cursor"}) {
    const DescribeAction* here = FindAction(darwin, name);
    ASSERT_NE(here, nullptr) << name;
    EXPECT_TRUE(here->here);
    EXPECT_EQ(here->platforms, std::vector<std::string>{"darwin"});
    EXPECT_FALSE(here->note.empty());
    // An action without support on a platform stays in that platform's manifest and is only marked
    // as not working here.
    const DescribeAction* there = FindAction(on_linux, name);
    ASSERT_NE(there, nullptr);
    EXPECT_FALSE(there->here);
  }
}

TEST(ManifestTest, ActionModesFollowTheModeCommandGrammar) {
  const DescribeData d = Manifest();
  // An empty mode list means that the action exists but no mode command takes it as its --action
  // value.
  struct Case {
    std::string_view action;
    std::vector<std::string> modes;
  } cases[] = {
      {"left_click", {"hints", "grid", "recursive_grid"}},
      {"move_mouse", {"hints", "grid", "recursive_grid"}},
      {"copy_text", {"hints"}},
      {"scroll_down", {}},
      {"snap", {}},
  };
  for (const auto& c : cases) {
    const DescribeAction* a = FindAction(d, c.action);
    ASSERT_NE(a, nullptr) << c.action;
    EXPECT_EQ(a->modes, c.modes) << c.action;
  }
}

TEST(ManifestTest, OptionsValuesAndEventsComeFromTheWords) {
  // The words cover the merging cases: a key declared twice, an option known only by a value, a
  // flag with a word for itself and one for a value, and a hook option that lends its support to
  // an event.
  parity::Declaration words{
      {"option", "hooks.on_screen_share_hide", "", parity::On("darwin", "windows"), "no capture exclusion on X11"},
      {"option", "hints.include_dock_hints", "", parity::On("darwin"), "dock is macOS only"},
      {"option", "general.only_values", "x", parity::On("linux"), ""},
      {"option", "hints.include_dock_hints", "", parity::On("darwin", "linux"), "later word wins"},
      {"mode flag", "strategy", "", parity::Everywhere(), ""},
      {"mode flag", "strategy", "vision", parity::On("darwin"), "needs the recognizer"},
      {"action", "left_click", "", parity::Everywhere(), ""},
  };
  const DescribeData d = Build("linux", words);

  ASSERT_EQ(d.options.size(), 2u);  // the value-only option is left out
  EXPECT_EQ(d.options[0].name, "hints.include_dock_hints");
  // Only the later of the two words for this key names linux, so a first-wins merge would fail
  // here.
  EXPECT_TRUE(d.options[0].here);
  EXPECT_EQ(d.options[0].note, "later word wins");
  EXPECT_EQ(d.options[1].name, "hooks.on_screen_share_hide");
  EXPECT_FALSE(d.options[1].here);

  const DescribeEvent* share = FindEvent(d, "screen_share_hide");
  ASSERT_NE(share, nullptr);
  EXPECT_EQ(share->platforms, (std::vector<std::string>{"darwin", "windows"}));
  EXPECT_FALSE(share->here);
  EXPECT_EQ(share->note, "no capture exclusion on X11");
  const DescribeEvent* ready = FindEvent(d, "ready");
  ASSERT_NE(ready, nullptr);
  // No word mentions this event's hook option, yet the event is listed, because the list comes
  // from the event catalog and not from the words.
  EXPECT_TRUE(ready->platforms.empty());
  EXPECT_FALSE(ready->here);

  for (const auto& f : d.mode_flags) {
    if (f.name == "strategy") {
      EXPECT_TRUE(f.here);
      ASSERT_EQ(f.values.size(), 1u);
      EXPECT_EQ(f.values[0].value, "vision");
      // The flag and its value are judged separately: strategy works on linux while its value
      // vision is declared for darwin only.
      EXPECT_FALSE(f.values[0].here);
      EXPECT_EQ(f.values[0].note, "needs the recognizer");
    } else if (f.name == "action") {
      EXPECT_TRUE(f.platforms.empty());  // undeclared here
      EXPECT_FALSE(f.here);
    }
  }
  // Actions come from the words alone, so one action word gives one action, whatever the program's
  // own table holds.
  ASSERT_EQ(d.actions.size(), 1u);
}

TEST(ManifestTest, JSONKeepsRecordOrderAndWritesEmptyLists) {
  DescribeData d = Manifest();
  // The ordered variant keeps keys as they were written; plain nlohmann::json sorts them and would
  // hide a wrong order.
  const auto j = nlohmann::ordered_json::parse(ToJSON(d));
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "protocol", "platform", "modes", "mode_flags", "actions",
                                            "options", "events", "variables"}));
  EXPECT_TRUE(j["options"].is_array());
  const auto& flag = j["mode_flags"][0];
  std::vector<std::string> flag_keys;
  for (const auto& [k, v] : flag.items()) flag_keys.push_back(k);
  EXPECT_EQ(flag_keys, (std::vector<std::string>{"name", "short", "shape", "modes", "usage", "platforms", "here",
                                                 "note", "values"}));
  EXPECT_TRUE(flag["values"].is_array());
  // Actions that no mode takes must still carry a list here, not null or a missing key.
  for (const auto& a : j["actions"]) EXPECT_TRUE(a["modes"].is_array()) << a["name"];

  // The byte 0xff cannot occur in UTF-8, and nlohmann's default dump throws on such input. Parsing
  // the output back also shows that it is still well-formed JSON.
  d.version = "v1\xff";  // invalid UTF-8 must not throw
  EXPECT_NO_THROW(nlohmann::json::parse(ToJSON(d)));
}

}  // namespace
}  // namespace mivo::describe
