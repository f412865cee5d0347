/*
 * Tests the decoder from the inside out: first the decoders for per-platform values and steps,
 * then whole texts decoded over a configuration or a smaller record, then random and damaged
 * input. Parse supplies single values, and DecodeError turns a whole decode into a plain message
 * that tables of cases can compare. The random tests use fixed seeds, so a failing text comes back
 * on the next run.
 */
#include "internal/config/decode.hpp"

#include <gtest/gtest.h>

#include <random>

#include "internal/config/tomldecode.hpp"
#include "internal/config/tomlvalue.hpp"

namespace mivo::config {
namespace {

// A gtest ASSERT works only in functions that return void, so a failed parse is marked with EXPECT
// and an empty table is returned.
toml::table Parse(std::string_view text) {
  auto table = ParseTOML(text);
  EXPECT_TRUE(table.has_value()) << text;
  return table ? std::move(*table) : toml::table{};
}

// Decodes text over the platform defaults; answers the error message or "".
std::string DecodeError(std::string_view text, Config* out = nullptr) {
  Config cfg = PlatformDefaultConfig();
  auto result = DecodeTOML(text, cfg);
  // Copied before the result is looked at, so the caller also gets what a failed decode left
  // behind.
  if (out != nullptr) *out = cfg;
  if (result) return "";
  // Checked here for every failure, so the tables of cases need to list only messages.
  EXPECT_EQ(result.error().Code(), derrors::kInvalidConfig);
  return result.error().Message();
}

TEST(PerPlatformTest, PlainValueSetsAllPlatforms) {
  PerPlatform<std::string> layout;
  // The temporary table lives until the end of the full expression, so the node from get is still
  // valid during the call.
  ASSERT_TRUE(DecodePerPlatform(*Parse(R"(v = "ABC")").get("v"), layout).has_value());
  EXPECT_EQ(layout, (PerPlatform<std::string>{"ABC", "ABC", "ABC"}));

  PerPlatform<std::vector<std::string>> shell;
  ASSERT_TRUE(DecodePerPlatform(*Parse(R"(v = ["/bin/zsh", "-c"])").get("v"), shell).has_value());
  EXPECT_EQ(shell.ForOS("windows"), (std::vector<std::string>{"/bin/zsh", "-c"}));
  // An empty array counts as a written value: it replaces the two strings set just above.
  ASSERT_TRUE(DecodePerPlatform(*Parse("v = []").get("v"), shell).has_value());
  EXPECT_TRUE(shell.darwin.empty());
}

TEST(PerPlatformTest, TableSetsOnlyNamedPlatforms) {
  // Three different letters show which platform a decode has changed.
  PerPlatform<std::string> value{"d", "l", "w"};
  ASSERT_TRUE(DecodePerPlatform(*Parse(R"(v = { linux = "L" })").get("v"), value).has_value());
  EXPECT_EQ(value, (PerPlatform<std::string>{"d", "L", "w"}));
  // An empty table names no platform, so nothing changes, and it is not an error.
  ASSERT_TRUE(DecodePerPlatform(*Parse("v = {}").get("v"), value).has_value());
  EXPECT_EQ(value, (PerPlatform<std::string>{"d", "L", "w"}));
  EXPECT_EQ(value.ForOS("darwin"), "d");
  // A name that is not known gets the linux value. The match is case-sensitive, so "Darwin" falls
  // back as well.
  EXPECT_EQ(value.ForOS("freebsd"), "L");
  EXPECT_EQ(value.ForOS("Darwin"), "L");
}

TEST(PerPlatformTest, Errors) {
  // The list flag picks the target type, since the same TOML can be right for a string and wrong
  // for a list.
  struct Case {
    std::string_view toml;
    bool list;
    std::string_view message;
  } cases[] = {
      {R"(v = { macos = "x" })", false, R"("macos" is not a platform. Use darwin, linux or windows)"},
      {R"(v = { Darwin = "x" })", false, R"("Darwin" is not a platform. Use darwin, linux or windows)"},
      {"v = { darwin = 1 }", false, "darwin: must be a string, got integer"},
      // The value is checked before the key.
      {"v = { macos = 1 }", false, "macos: must be a string, got integer"},
      {"v = true", false, "must be a string, got boolean"},
      {R"(v = "/bin/sh")", true, "must be an array of strings, got string"},
      {R"(v = ["/bin/sh", 1])", true, "must be an array of strings, got an element of integer"},
      {R"(v = { linux = ["a", 2.5] })", true,
       "linux: must be an array of strings, got an element of float"},
  };
  for (const Case& c : cases) {
    toml::table table = Parse(c.toml);
    // The branches need targets of different types, so each lambda declares its own and is called
    // at once; both give back a Status.
    Status status = c.list ? [&] {
      PerPlatform<std::vector<std::string>> v;
      return DecodePerPlatform(*table.get("v"), v);
    }()
                           : [&] {
                               PerPlatform<std::string> v;
                               return DecodePerPlatform(*table.get("v"), v);
                             }();
    // This has to stop the test, because the lines below read an error that only a failed status
    // holds.
    ASSERT_FALSE(status.has_value()) << c.toml;
    EXPECT_EQ(status.error().Code(), derrors::kInvalidConfig);
    EXPECT_EQ(status.error().Message(), c.message);
  }
}

// Each platform is stored as it is read: linux is already "L" when the integer for windows fails,
// and windows keeps its old "w".
TEST(PerPlatformTest, EntriesBeforeAFailureStaySet) {
  PerPlatform<std::string> value{"d", "l", "w"};
  Status status = DecodePerPlatform(*Parse(R"(v = { linux = "L", windows = 3 })").get("v"), value);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(value.linux, "L");
  EXPECT_EQ(value.windows, "w");
}

TEST(StepsTest, Decode) {
  // The same variable takes all three values, which shows that a decode replaces the steps: after
  // "hints", the array gives two steps and not three.
  StringOrStringArray steps;
  ASSERT_TRUE(DecodeSteps(*Parse(R"(v = "hints")").get("v"), steps).has_value());
  EXPECT_EQ(steps, (StringOrStringArray{"hints"}));
  ASSERT_TRUE(DecodeSteps(*Parse(R"(v = ["a", "b"])").get("v"), steps).has_value());
  EXPECT_EQ(steps, (StringOrStringArray{"a", "b"}));
  ASSERT_TRUE(DecodeSteps(*Parse("v = []").get("v"), steps).has_value());
  EXPECT_TRUE(steps.empty());

  // A bad element and a bad value have different messages. Neither names a key, because
  // DecodeSteps is not given the path; the record decoder puts it in front.
  struct Case {
    std::string_view toml;
    std::string_view message;
  } cases[] = {
      {R"(v = ["a", 1])", "expected string, got integer"},
      {R"(v = [{ a = 1 }])", "expected string, got table"},
      {"v = 1", "cannot unmarshal integer into StringOrStringArray"},
      {"v = { a = 1 }", "cannot unmarshal table into StringOrStringArray"},
      {"v = 1979-05-27", "cannot unmarshal date into StringOrStringArray"},
  };
  for (const Case& c : cases) {
    Status status = DecodeSteps(*Parse(c.toml).get("v"), steps);
    ASSERT_FALSE(status.has_value()) << c.toml;
    EXPECT_EQ(status.error().Message(), c.message);
  }
}

TEST(DecodeTest, SetsOnlyWhatTheFileNames) {
  Config cfg;
  ASSERT_EQ(DecodeError(R"(
[general]
shell = ["/bin/zsh", "-c"]
kb_layout_to_use = { linux = "us" }
primary_modifier = { darwin = "Alt" }
[hints]
additional_menubar_hints_targets = []
ui = { text_color = { light = "#fff" } }
[hints.vision]
minimum_confidence = 1
[recursive_grid]
layers = [{ depth = 1, grid_cols = 2, grid_rows = 2, keys = "abcd" }]
)",
                        &cfg),
            "");
  // The expected tree starts from the same defaults and changes only what the text names, so
  // comparing whole trees also catches a field that should not have moved.
  Config want = PlatformDefaultConfig();
  // A plain array sets all platforms, while the two tables below set one each.
  want.general.shell.SetAll({"/bin/zsh", "-c"});
  want.general.kb_layout_to_use.linux = "us";
  want.general.primary_modifier.darwin = "Alt";
  // The platform defaults fill this list, so the empty array in the text has something to clear.
  want.hints.additional_menubar_hints_targets.clear();
  want.hints.ui.text_color.light = "#fff";
  want.hints.vision.minimum_confidence = 1.0;  // an integer is accepted for a float
  want.recursive_grid.layers = {{1, 2, 2, "abcd"}};
  EXPECT_EQ(cfg, want);
}

TEST(DecodeTest, OptionalFieldsTellAbsentFromWritten) {
  Config cfg;
  ASSERT_EQ(DecodeError(R"(
[[hints.app_configs]]
bundle_id = "com.a"
ignore_clickable_check = false
scroll_step = 0
[[hints.app_configs]]
bundle_id = "com.b"
[general]
exec_shell_args = []
)",
                        &cfg),
            "");
  ASSERT_EQ(cfg.hints.app_configs.size(), 2u);
  // The comparison is with a filled optional: a written false must differ from no value at all,
  // and so must the 0 below.
  EXPECT_EQ(cfg.hints.app_configs[0].ignore_clickable_check, std::optional<bool>(false));
  EXPECT_EQ(cfg.hints.app_configs[0].scroll_step, std::optional<std::int64_t>(0));
  EXPECT_FALSE(cfg.hints.app_configs[0].visible_check_enabled.has_value());
  // The second entry names only its bundle_id, so nothing may carry over from the first.
  EXPECT_FALSE(cfg.hints.app_configs[1].ignore_clickable_check.has_value());
  EXPECT_FALSE(cfg.general.exec_shell.has_value());
  // A written empty array gives a filled optional with an empty list, unlike exec_shell, which the
  // text does not mention.
  ASSERT_TRUE(cfg.general.exec_shell_args.has_value());
  EXPECT_TRUE(cfg.general.exec_shell_args->empty());
}

TEST(DecodeTest, MapsMergeEntryByEntry) {
  Config base = PlatformDefaultConfig();
  // The base covers each way of merging: "keep" and "other" are not in the text, while "swap" and
  // "nav" are in both.
  base.macros["keep"] = {"idle"};
  base.macros["swap"] = {"old"};
  base.modes["nav"].indicator = "NAV";
  base.modes["nav"].hotkeys["j"] = {"action scroll_down"};
  base.modes["other"].indicator = "O";
  auto result = DecodeTOML(R"(
[macros]
swap = ["a", "b"]
"two words" = "c"
[modes.nav]
app_configs = [{ bundle_id = "x" }]
)",
                           base);
  ASSERT_TRUE(result.has_value()) << result.error();
  // A lost entry would show here too: operator[] would add an empty one, which differs from
  // {"idle"}.
  EXPECT_EQ(base.macros["keep"], (StringOrStringArray{"idle"}));
  EXPECT_EQ(base.macros["swap"], (StringOrStringArray{"a", "b"}));
  EXPECT_EQ(base.macros["two words"], (StringOrStringArray{"c"}));
  // A written mode replaces the whole entry, bindings included.
  EXPECT_EQ(base.modes["nav"].indicator, "");
  EXPECT_TRUE(base.modes["nav"].hotkeys.empty());
  ASSERT_EQ(base.modes["nav"].app_configs.size(), 1u);
  EXPECT_EQ(base.modes["other"].indicator, "O");
}

TEST(DecodeTest, WrongTypesNameTheirPath) {
  // Two message shapes appear. "path must be ..." comes from a mismatch the record decoder finds
  // itself; "path: ..." is a value decoder's message with the path in front, or a number that a
  // float cannot hold. That is why excluded_apps and shell differ, though both take lists of
  // strings.
  struct Case {
    std::string_view toml;
    std::string_view message;
  } cases[] = {
      {"[hints.ui]\nfont_size = \"10\"", "hints.ui.font_size must be an integer, got string"},
      {"[hints]\nenabled = 1", "hints.enabled must be a boolean, got integer"},
      {"[hints.vision]\nminimum_confidence = \"x\"", "hints.vision.minimum_confidence must be a float, got string"},
      {"[hints.vision]\nminimum_confidence = 9007199254740993",
       "hints.vision.minimum_confidence: 9007199254740993 cannot be held exactly by a float"},
      {"[logging]\nlog_level = 3", "logging.log_level must be a string, got integer"},
      {"hints = 3", "hints must be a table, got integer"},
      {"[general]\nexcluded_apps = \"x\"", "general.excluded_apps must be an array of strings, got string"},
      {"[general]\nexcluded_apps = [1]",
       "general.excluded_apps must be an array of strings, got an element of integer"},
      {"[hints.ui]\ntext_color = { light = 1 }",
       "hints.ui.text_color: color 'light' must be a string, got integer"},
      {"[grid.ui]\nborder_color = true", "grid.ui.border_color: unsupported color type"},
      {"[hooks]\non_select = 5", "hooks.on_select: cannot unmarshal integer into StringOrStringArray"},
      {"[macros]\nm = [\"a\", 2]", "macros.m: expected string, got integer"},
      {"[[hints.app_configs]]\nhotkeys = { \"Cmd+K\" = 1 }",
       "hints.app_configs[0].hotkeys.\"Cmd+K\": cannot unmarshal integer into StringOrStringArray"},
      {"[[grid.app_configs]]\n[[grid.app_configs]]\nscroll_step = true",
       "grid.app_configs[1].scroll_step must be an integer, got boolean"},
      {"app_configs = [1]", "app_configs[0] must be a table, got integer"},
      {"app_configs = {}", "app_configs must be an array of tables, got table"},
      {"[modes]\nnav = 1", "modes.nav must be a table, got integer"},
      {"[general]\nshell = \"/bin/sh\"", "general.shell: must be an array of strings, got string"},
      {"[general]\nprimary_modifier = { mac = \"Cmd\" }",
       "general.primary_modifier: \"mac\" is not a platform. Use darwin, linux or windows"},
      {"[vim.keymaps]\nnormal = { j = 1 }", "vim.keymaps.normal.j must be a string, got integer"},
  };
  // List indices count from 0, so the empty first [[grid.app_configs]] puts the error at [1]. The
  // large integer is 2^53 + 1, the first positive one a double cannot hold.
  for (const Case& c : cases) EXPECT_EQ(DecodeError(c.toml), c.message) << c.toml;
}

TEST(DecodeTest, SyntaxErrorsCarryLineAndColumn) {
  const std::string message = DecodeError("[general]\nshell = [\n\n  = 1\n");
  EXPECT_EQ(message.rfind("line 4, column ", 0), 0u) << message;
  // Each line is well formed alone; the parser refuses the second because the key is already
  // defined.
  const std::string redefined = DecodeError("a = 1\na = 2\n");
  EXPECT_EQ(redefined.rfind("line 2, column ", 0), 0u) << redefined;
}

// Bytes beyond ASCII are TOML only inside strings and comments; elsewhere
// the text is refused where the byte stands, before the parser sees it.
TEST(DecodeTest, NonASCIIOutsideStringsAndComments) {
  struct Case {
    const char* toml;
    const char* error;  // empty: the text parses
  };
  // Columns count characters, not bytes: in the third case the first accented letter takes two
  // bytes, yet the second is at column 9. The accepted cases hold quotes that do not end a string,
  // such as an escaped one or two in a row inside triple quotes. In the last case a quote in a
  // comment must not open a string, or the character on the next line would pass as string text.
  const Case cases[] = {
      {"caf\u00e9 = 1\n", "line 1, column 4: characters beyond ASCII belong in strings or comments"},
      {"a = 1\n[t\u00e9]\n", "line 2, column 3: characters beyond ASCII belong in strings or comments"},
      {"a = \"\u00e9\" \u00e9\n", "line 1, column 9: characters beyond ASCII belong in strings or comments"},
      {"\"caf\u00e9\" = 1 # \u00e9t\u00e9\n", ""},
      {"a = '\u00e9'\nb = \"\\\"\u00e9\"\n", ""},
      {"a = \"\"\"\n\u00e9 \"\" \u00e9\n\"\"\"\nb = '''\n' \u00e9\n'''\n", ""},
      {"a = \"x\" # \"\n\u3000 = 1\n", "line 2, column 1: characters beyond ASCII belong in strings or comments"},
  };
  for (const Case& c : cases) {
    auto table = ParseTOML(c.toml);
    if (*c.error == '\0') {
      // The streamed part runs only if the expectation fails, so error() is not read from a parsed
      // table.
      EXPECT_TRUE(table.has_value()) << c.toml << ": " << table.error().Message();
    } else {
      ASSERT_FALSE(table.has_value()) << c.toml;
      EXPECT_EQ(table.error().Code(), derrors::kInvalidConfig);
      EXPECT_EQ(table.error().Message(), c.error) << c.toml;
    }
  }
}

TEST(DecodeTest, UnknownKeysInFileOrder) {
  Config cfg = PlatformDefaultConfig();
  auto result = DecodeTOML(R"([hints]
zeta = 1
enabled = true
[hints.ui]
bogus = 2
[general]
alpha = 3
[nothing]
x = 1
y.z = 2
[[hints.app_configs]]
"odd key" = 4
[hotkeys]
"Cmd+K" = "idle"
[hints.hotkeys]
x = "idle"
[modes.nav]
nope = 1
[modes.nav.hotkeys]
j = "idle"
)",
                           cfg);
  ASSERT_TRUE(result.has_value()) << result.error();
  std::vector<std::string> dotted;
  for (const UnknownKey& key : *result) dotted.push_back(key.Dotted());
  // One entry stands for the whole [nothing] table, and the hotkey tables give none. The entry of
  // hints.app_configs comes after general.alpha, though the walk handles all of hints first,
  // because the result is sorted by position.
  EXPECT_EQ(dotted, (std::vector<std::string>{"hints.zeta", "hints.ui.bogus", "general.alpha",
                                              "nothing", "hints.app_configs.\"odd key\"",
                                              "modes.nav.nope"}));
  EXPECT_EQ((*result)[0].line, 2);
  EXPECT_EQ((*result)[0].column, 1);
  // The hotkey tables are left to the loader.
  EXPECT_EQ(cfg.hotkeys, PlatformDefaultConfig().hotkeys);
  EXPECT_EQ(cfg.hints.hotkeys, PlatformDefaultConfig().hints.hotkeys);
}

TEST(DecodeTest, AnyDescribedRecord) {
  // The loader decodes small records (the override file's primary modifier)
  // the same way.
  GeneralConfig general;
  // The record is the root here, so its keys stand without a [general] heading and the unknown key
  // is reported without a table name.
  auto result = DecodeTOMLInto("primary_modifier = \"Ctrl\"\nextra = 1\n", general);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(general.primary_modifier.darwin, "Ctrl");
  ASSERT_EQ(result->size(), 1u);
  EXPECT_EQ((*result)[0].Dotted(), "extra");
}

// Random values of random kinds under random keys of the tree: decoding
// either succeeds or fails with a coded error, and never crashes.
TEST(DecodeTest, RandomFilesNeverCrash) {
  std::vector<std::string> paths;
  const Config defaults = PlatformDefaultConfig();
  // The paths come from the descriptor, so fields that Walk visits are tested without being listed
  // here.
  Walk(Config::Descriptor(), &defaults, [&](const WalkItem& item) {
    paths.emplace_back(item.path);
  });
  // Lists and maps of records are added by hand, so they also meet values of the wrong kind, such
  // as app_configs = 1 or modes.m = true.
  paths.push_back("app_configs");
  paths.push_back("modes.m");
  paths.push_back("modes.m.app_configs");
  paths.push_back("hints.app_configs");
  // The values mix TOML's kinds with edge cases: the smallest 64-bit integer, nan, an escaped NUL,
  // a list with one bad element and a byte that valid UTF-8 does not contain.
  const std::vector<std::string> values = {
      "1", "-9223372036854775808", "1.5", "nan", "-inf", "true", "\"\"", "\"#fff\"", "\"x\\u0000y\"",
      "[]", "[1, \"a\"]", "[\"a\", \"b\"]", "[[]]", "{}", "{ light = 1 }", "{ darwin = \"x\" }",
      "{ darwin = [\"/bin/sh\", \"-c\"] }", "{ a = { b = 1 } }", "[{ bundle_id = \"x\" }]",
      "1979-05-27T07:32:00Z", "07:32:00", "[{}, 1]", "\"\xff\"",
  };
  std::mt19937 rng(8);
  int decoded = 0;
  for (int file = 0; file < 1000; ++file) {
    std::string text;
    const int lines = 1 + static_cast<int>(rng() % 6);
    std::vector<std::string> used;
    for (int i = 0; i < lines; ++i) {
      std::string path = paths[rng() % paths.size()];
      for (char& c : path) {
        // Brackets are a syntax error in a bare key and would end the file in the parser. With
        // underscores, a path like a[0].b becomes a_0_.b and gets as far as the decoder.
        if (c == '[' || c == ']') c = '_';
      }
      // Repeating a key is a syntax error as well, so a path is used once and a file may have
      // fewer lines than drawn. A path can still clash with its own parent; such a file may fail,
      // with the usual code.
      if (std::find(used.begin(), used.end(), path) != used.end()) continue;
      used.push_back(path);
      text += path + " = " + values[rng() % values.size()] + "\n";
    }
    Config cfg = PlatformDefaultConfig();
    auto result = DecodeTOML(text, cfg);
    if (result) {
      ++decoded;
    } else {
      EXPECT_EQ(result.error().Code(), derrors::kInvalidConfig) << text;
    }
  }
  // Without this the test would pass even if every file were refused and the path to success never
  // ran.
  EXPECT_GT(decoded, 0);
}

// Truncated and byte-flipped copies of a realistic file: every outcome is a
// decoded configuration or a coded error.
TEST(DecodeTest, MutatedFilesNeverCrash) {
  // The sample mixes nested shapes, among them per-platform tables, a color, lists of records,
  // steps and a mode, so damage can land in many branches of the decoder.
  const std::string sample = R"([general]
shell = { darwin = ["/bin/zsh", "-c"] }
primary_modifier = "Alt"
[hints]
hint_characters = "asdf"
ui = { text_color = { light = "#fff", dark = "#000" } }
[[hints.app_configs]]
bundle_id = "com.example"
ignore_clickable_check = true
hotkeys = { "Cmd+K" = ["action left_click", "idle"] }
[macros]
click = "action left_click"
[modes.nav]
indicator = "NAV"
[recursive_grid]
layers = [{ depth = 1, keys = "ab" }]
)";
  std::mt19937 rng(88);
  for (int i = 0; i < 1000; ++i) {
    // The + 1 lets the length run from 0 to the full size, so both the empty and the uncut text
    // can occur.
    std::string text = sample.substr(0, rng() % (sample.size() + 1));
    // Zero to three bytes are overwritten. The check for an empty text also keeps the modulo below
    // from dividing by zero.
    for (int flips = static_cast<int>(rng() % 4); flips > 0 && !text.empty(); --flips) {
      text[rng() % text.size()] = static_cast<char>(rng() % 256);
    }
    Config cfg = PlatformDefaultConfig();
    auto result = DecodeTOML(text, cfg);
    // Success is a valid outcome too, since a changed byte inside a string can leave the file
    // correct; only a failure has a code to check.
    if (!result) {
      EXPECT_EQ(result.error().Code(), derrors::kInvalidConfig) << text;
    }
  }
}

}  // namespace
}  // namespace mivo::config
