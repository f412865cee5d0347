/*
 * Runs the loader against real files and compares the outcome with the built-in defaults. The
 * loading cases write TOML under a ScratchEnv, call the free LoadWithValidation, which uses a
 * service without defaults of its own, and inspect the LoadResult: the derived config, the written
 * snapshot, the warnings, the path and the error. A refused file must still give the complete
 * defaults and keep its path, so those checks recur. The order of the pipeline's steps matters in
 * several cases, above all where an override file changes how the main file is merged. Some cases
 * also set or unset process-wide environment variables.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "internal/config/loader/fsutil.hpp"
#include "internal/config/loader/loader.hpp"
#include "internal/config/loader/service.hpp"
#include "internal/config/loader/testutil_test.hpp"

namespace mivo::loader {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::ScratchEnv;

// Precedence runs from the XDG directory through ~/.config/mivo, ~/.mivo.toml and ./mivo.toml down
// to ./config.toml. Creating the files from weakest to strongest checks each step of that order,
// because the weaker files stay in place while each new one must take over.
TEST(FindConfigFile, TriesEveryCandidateInOrder) {
  ScratchEnv env;
  ::setenv("XDG_CONFIG_HOME", (env.Root() + "/xdg").c_str(), 1);
  // Nothing exists yet, so the search gives an empty string; LoadWithValidation takes that as the
  // signal to use the defaults.
  EXPECT_EQ(FindConfigFile(), "");
  // Created from the last candidate to the first: each new file wins.
  const std::vector<std::string> candidates = {
      "work/config.toml",
      "work/mivo.toml",
      "home/.mivo.toml",
      "home/.config/mivo/config.toml",
      "xdg/mivo/config.toml",
  };
  // The two candidates in the working directory come back as relative names, the others as full
  // paths.
  const std::vector<std::string> expected = {
      "config.toml",
      "mivo.toml",
      env.Home() + "/.mivo.toml",
      env.Home() + "/.config/mivo/config.toml",
      env.Root() + "/xdg/mivo/config.toml",
  };
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    env.Write(candidates[i], "");
    EXPECT_EQ(FindConfigFile(), expected[i]) << "after creating " << candidates[i];
  }
}

// An XDG_CONFIG_HOME set to the empty string counts as unset. A value that is used is also tidied:
// /x//y/ gives /x/y/mivo/config.toml, without the doubled or trailing slash.
TEST(DefaultConfigDir, EmptyXDGFallsBackToHome) {
  ScratchEnv env;
  ::setenv("XDG_CONFIG_HOME", "", 1);
  EXPECT_EQ(DefaultConfigDir().value(), env.Home() + "/.config/mivo");
  ::setenv("XDG_CONFIG_HOME", "/x//y/", 1);
  EXPECT_EQ(DefaultConfigPath().value(), "/x/y/mivo/config.toml");
  ::unsetenv("HOME");
  ::unsetenv("XDG_CONFIG_HOME");
  // With neither HOME nor XDG_CONFIG_HOME there is no directory to build a default path from.
  // DefaultConfigPath reports that as an error, whereas the search for a file merely comes back
  // empty.
  auto path = DefaultConfigPath();
  ASSERT_FALSE(path.has_value());
  EXPECT_EQ(path.error().Code(), derrors::kConfigIOFailed);
  EXPECT_EQ(FindConfigFile(), "");  // logged, never thrown
}

// The extension starts at the last dot of the last path element, so the dot in /a.d/settings is
// left alone and the suffix is appended. In /a/.settings the leading dot is that last dot, so the
// entire name is replaced and /a/.override.toml remains. An empty path stays empty.
TEST(OverridePath, ReplacesTheExtensionOfTheLastElement) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"config.toml", "config.override.toml"},
      {"/a/b/config.toml", "/a/b/config.override.toml"},
      {"/home/u/.mivo.toml", "/home/u/.mivo.override.toml"},
      {"settings", "settings.override.toml"},
      {"/a.d/settings", "/a.d/settings.override.toml"},
      {"/a/.settings", "/a/.override.toml"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(OverridePath(in), out) << in;
}

TEST(LoadWithValidation, NoFileGivesDefaults) {
  ScratchEnv env;
  LoadResult r = LoadWithValidation("");
  EXPECT_FALSE(r.validation_error);
  EXPECT_EQ(r.config_path, "");
  EXPECT_EQ(*r.config, config::DefaultConfig());
  // The written snapshot has its own defaults, DefaultConfigForDecoding, rather than a copy of the
  // effective ones; both must be filled even when no file was read.
  EXPECT_EQ(*r.written, config::DefaultConfigForDecoding());
  EXPECT_THAT(r.warnings, IsEmpty());
}

// A path the caller names must exist: here ENOENT is an error and the path is kept. The same
// ENOENT for a path found by searching would clear the path and give the defaults without an
// error.
TEST(LoadWithValidation, MissingGivenFileIsRefusedWithItsPath) {
  ScratchEnv env;
  const std::string path = env.Root() + "/nope.toml";
  LoadResult r = LoadWithValidation(path);
  ASSERT_TRUE(r.validation_error);
  EXPECT_EQ(r.validation_error->Code(), derrors::kInvalidConfig);
  EXPECT_THAT(r.validation_error->Text(), HasSubstr("config file not found"));
  EXPECT_EQ(r.config_path, path);
  EXPECT_EQ(*r.config, config::DefaultConfig());
}

TEST(LoadWithValidation, DecodesOverDefaultsAndFindsTheFile) {
  ScratchEnv env;
  env.Write("home/.mivo.toml", "[hints]\nmax_depth = 7\n");
  LoadResult r = LoadWithValidation("");
  ASSERT_FALSE(r.validation_error) << r.validation_error->Text();
  EXPECT_EQ(r.config_path, env.Home() + "/.mivo.toml");
  EXPECT_EQ(r.config->hints.max_depth, 7);
  EXPECT_EQ(r.written->hints.max_depth, 7);
  // A key the file does not mention keeps the value of the base that the file is decoded over.
  EXPECT_EQ(r.config->grid.characters, config::DefaultConfig().grid.characters);
}

// The table extra is unknown, so extra.a, extra.deeper and extra.deeper.b are covered by its one
// warning. The table hints is known, so its unknown key is reported by itself. The key
// grid.hotkeys gets no warning because the hotkey merge reads that table, not the record decoder.
TEST(LoadWithValidation, UnknownKeysWarnOncePerOutermostTable) {
  ScratchEnv env;
  const std::string path = env.Write("c.toml",
                                     "[hints]\nbogus = 1\n\n[extra]\na = 1\n\n[extra.deeper]\nb = 2\n\n"
                                     "[grid.hotkeys]\nq = \"idle\"\n");
  LoadResult r = LoadWithValidation(path);
  ASSERT_FALSE(r.validation_error) << r.validation_error->Text();
  EXPECT_EQ(r.warnings, (std::vector<std::string>{"extra: not a Mivo option, so it does nothing",
                                                  "hints.bogus: not a Mivo option, so it does nothing"}));
}

// Many unknown keys below one very long name: each warning names the keys
// with the name cut short, so the warnings stay about as large as the file
// instead of growing with the name's length times the number of keys.
TEST(LoadWithValidation, UnknownKeysBelowAVeryLongNameShowItCut) {
  ScratchEnv env;
  // A custom mode may have any name, so modes.<name> itself is no unknown key. No outer table
  // swallows the 5,000 keys below it, and each one gets a warning of its own.
  const std::string name = "m" + std::string(200'000, 'a');
  std::string text = "[modes." + name + "]\n";
  constexpr int kKeys = 5'000;
  for (int i = 0; i < kKeys; ++i) text += "k" + std::to_string(i) + " = 1\n";
  LoadResult r = LoadWithValidation(env.Write("c.toml", text));
  ASSERT_FALSE(r.validation_error) << r.validation_error->Text();
  ASSERT_EQ(r.warnings.size(), static_cast<std::size_t>(kKeys));
  // The shown name keeps 64 characters, the m and 63 times a, followed by an ellipsis inside the
  // quotes. The longest warning here, for a key such as k4999, comes to 120 bytes, which fits the
  // bound of 160; with the name in full each would exceed 200,000.
  const std::string cut = "\"m" + std::string(63, 'a') + "\u2026\"";
  EXPECT_EQ(r.warnings.front(), "modes." + cut + ".k0: not a Mivo option, so it does nothing");
  for (const std::string& warning : r.warnings) EXPECT_LT(warning.size(), 160u) << warning.substr(0, 200);
}

// The faults surface at different stages: parsing, typed decoding, the hotkey merges, the check of
// nested app_configs tables and the snapshot. Whatever the stage, the caller must see the same
// result: an error, the given path, the full defaults and no warnings. Cmd+Space and Primary+Space
// collide because the default primary modifier is Cmd. Indexes in the messages count from zero, so
// the second hints entry is app_configs[1].
TEST(LoadWithValidation, BadFilesAreRefusedWithDefaultsAndPath) {
  ScratchEnv env;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"[hints\n", "parse config file"},
      {"[hints]\nmax_depth = \"deep\"\n", "parse config file"},
      {"hotkeys = 3\n", "[hotkeys] must be a TOML table, got integer"},
      {"[hotkeys]\n\"Cmd+Space\" = \"hints\"\n\"Primary+Space\" = \"grid\"\n",
       "hotkeys has duplicate bindings (\"Cmd+Space\" and \"Primary+Space\" normalize to the same key)"},
      {"[hotkeys]\nx = []\n", "hotkeys.x must not be empty"},
      {"[hotkeys]\nx = 1\n", "hotkeys.x must be a string or array of strings, got integer"},
      {"[hints.hotkeys]\nx = 1\n", "hints.hotkeys.x:"},
      {"[[hints.app_configs]]\nbundle_id = \"a\"\n[[hints.app_configs]]\nbundle_id = \"b\"\n"
       "[hints.app_configs.hotkeys]\n\"Cmd+A\" = \"idle\"\n\"Primary+A\" = \"idle\"\n",
       "hints.app_configs[1].hotkeys has duplicate bindings"},
      {"[[app_configs]]\nbundle_id = \"a\"\n[app_configs.hotkeys]\n\"Cmd+A\" = \"idle\"\n\"Primary+A\" = \"idle\"\n",
       "app_configs.app_configs[0].hotkeys has duplicate bindings"},
      {"[smooth_cursor]\nduration_per_pixel = nan\n", "snapshot the written configuration"},
  };
  for (const auto& [text, message] : cases) {
    const std::string path = env.Write("bad.toml", text);
    LoadResult r = LoadWithValidation(path);
    ASSERT_TRUE(r.validation_error) << text;
    EXPECT_THAT(r.validation_error->Text(), HasSubstr(message)) << text;
    EXPECT_EQ(r.config_path, path);
    EXPECT_EQ(*r.config, config::DefaultConfig()) << text;
    // Warnings gathered before the fault are dropped, since they would describe a configuration
    // that is not in use.
    EXPECT_THAT(r.warnings, IsEmpty());
  }
  // A NaN passes the decoder and fails only when the configuration is copied for the written
  // snapshot. That step wraps its error with its own code, so a caller can tell it from a file
  // that does not parse.
  const std::string nan_path = env.Write("nan.toml", "[smooth_cursor]\nduration_per_pixel = nan\n");
  EXPECT_EQ(LoadWithValidation(nan_path).validation_error->Code(), derrors::kSerializationFailed);
}

// A key or table header of 40,000 parts (an 80 KB file) is refused with the
// line and column where it starts, in the main file and in the override
// file alike; the deepest path allowed still loads.
TEST(LoadWithValidation, DeepKeyPathsAreRefused) {
  ScratchEnv env;
  // Joins the given number of one-letter parts with dots: dotted(3) is a.a.a, and 40,000 parts
  // take 79,999 bytes.
  auto dotted = [](int parts) {
    std::string out = "a";
    for (int i = 1; i < parts; ++i) out += ".a";
    return out;
  };
  const std::string deep = dotted(40000);
  const struct {
    std::string main;
    std::string override_file;
    std::string error;  // empty: loads
  } cases[] = {
      {deep + " = 1\n", "", "configuration parse config file failed: [INVALID_CONFIG] line 1, column 1: key path 40000 parts deep, more than the 256 allowed"},
      {"[hints]\nmax_depth = 3\n[" + deep + "]\n", "", "configuration parse config file failed: [INVALID_CONFIG] line 3, column 1: key path 40000 parts deep"},
      {"[hints]\n", "[" + deep + "]\n", "line 1, column 1: key path 40000 parts deep"},
      {"[" + dotted(256) + "]\n", "", ""},
      {"[" + dotted(257) + "]\n", "", "line 1, column 1: key path 257 parts deep, more than the 256 allowed"},
  };
  for (const auto& c : cases) {
    const std::string path = env.Write("deep/config.toml", c.main);
    // The cases share one path, so an override file left by an earlier case would otherwise be
    // laid over this one.
    std::filesystem::remove(OverridePath(path));
    if (!c.override_file.empty()) env.Write("deep/config.override.toml", c.override_file);
    LoadResult r = LoadWithValidation(path);
    if (c.error.empty()) {
      EXPECT_FALSE(r.validation_error) << r.validation_error->Text();
      // A path of 256 parts is accepted by the parser but names no option, so the load succeeds
      // with an unknown-key warning.
      EXPECT_THAT(r.warnings, Contains(HasSubstr("not a Mivo option")));
      continue;
    }
    ASSERT_TRUE(r.validation_error) << c.error;
    EXPECT_EQ(r.validation_error->Code(), derrors::kInvalidConfig);
    EXPECT_THAT(r.validation_error->Text(), HasSubstr(c.error));
    EXPECT_EQ(r.config_path, path);
    EXPECT_EQ(*r.config, config::DefaultConfig());
  }
}

// The configuration file and its override file may each start with a UTF-8
// byte order mark, as some editors write one; a mark anywhere else is
// refused with its place, in either file.
TEST(LoadWithValidation, AByteOrderMarkMayStartEitherFile) {
  ScratchEnv env;
  const std::string bom = "\xEF\xBB\xBF";
  const struct {
    std::string main;
    std::string override_file;  // empty: none
    std::string error;          // empty: loads
    std::int64_t max_depth = 0;
  } cases[] = {
      {bom + "[hints]\nmax_depth = 3\n", "", "", 3},
      {bom + "# written by an editor\n[hints]\nmax_depth = 4\n", "", "", 4},
      {"[hints]\nmax_depth = 3\n", bom + "[hints]\nmax_depth = 9\n", "", 9},
      {bom + "[hints]\nmax_depth = 3\n", bom + "[hints]\nmax_depth = 8\n", "", 8},
      {"# a comment\n" + bom + "[hints]\n", "",
       "parse config file failed: [INVALID_CONFIG] line 2, column 1: a byte order mark may only start the text"},
      {"[hi" + bom + "nts]\n", "", "line 1, column 4: a byte order mark may only start the text"},
      {bom + bom + "[hints]\n", "", "line 1, column 1: a byte order mark may only start the text"},
      {"[hints]\n", "[hints]\n  " + bom + "max_depth = 9\n",
       "line 2, column 3: a byte order mark may only start the text"},
  };
  for (const auto& c : cases) {
    const std::string path = env.Write("bom/config.toml", c.main);
    std::filesystem::remove(OverridePath(path));
    if (!c.override_file.empty()) env.Write("bom/config.override.toml", c.override_file);
    LoadResult r = LoadWithValidation(path);
    if (c.error.empty()) {
      // Records the failure and goes on, so one refused file does not hide the remaining cases as
      // an ASSERT, which leaves the test, would.
      if (r.validation_error) {
        ADD_FAILURE() << c.main << " / " << c.override_file << ": " << r.validation_error->Text();
        continue;
      }
      EXPECT_EQ(r.config->hints.max_depth, c.max_depth) << c.main;
      continue;
    }
    ASSERT_TRUE(r.validation_error) << c.main;
    EXPECT_EQ(r.validation_error->Code(), derrors::kInvalidConfig);
    EXPECT_THAT(r.validation_error->Text(), HasSubstr(c.error));
    // Line and column alone would not tell which of the two files is at fault, so an error from
    // the override must name that file.
    if (!c.override_file.empty()) {
      EXPECT_THAT(r.validation_error->Text(), HasSubstr("parse of override file " + OverridePath(path)));
    }
    EXPECT_EQ(*r.config, config::DefaultConfig());
  }
}

// A configuration file or override file saved as UTF-16 is refused with
// what it looks like, in the shape of the loader's other parse failures.
TEST(LoadWithValidation, AFileInUTF16IsRefusedAsSuch) {
  ScratchEnv env;
  // Writes the byte order mark and then pairs each byte with a zero byte: h becomes 00 68 in
  // big-endian order and 68 00 in little-endian order. This is right for ASCII text only, which is
  // what the cases use.
  auto utf16 = [](std::string_view text, bool big_endian) {
    std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char c : text) {
      out.push_back(big_endian ? '\0' : c);
      out.push_back(big_endian ? c : '\0');
    }
    return out;
  };
  const std::string text = "[hints]\nmax_depth = 3\n";
  const struct {
    std::string main;
    std::string override_file;  // empty: none
    std::string error;
  } cases[] = {
      {utf16(text, false), "",
       "configuration parse config file failed: [INVALID_CONFIG] line 1, column 1: the file looks like UTF-16LE, but "
       "TOML is UTF-8: save it as UTF-8"},
      {text, utf16(text, true), "[INVALID_CONFIG] line 1, column 1: the file looks like UTF-16BE, but TOML is UTF-8"},
  };
  for (const auto& c : cases) {
    const std::string path = env.Write("wide/config.toml", c.main);
    std::filesystem::remove(OverridePath(path));
    if (!c.override_file.empty()) env.Write("wide/config.override.toml", c.override_file);
    LoadResult r = LoadWithValidation(path);
    ASSERT_TRUE(r.validation_error);
    EXPECT_EQ(r.validation_error->Code(), derrors::kInvalidConfig);
    EXPECT_THAT(r.validation_error->Text(), HasSubstr(c.error));
    if (!c.override_file.empty()) {
      EXPECT_THAT(r.validation_error->Text(), HasSubstr("parse of override file " + OverridePath(path)));
    }
    EXPECT_EQ(r.config_path, path);
    EXPECT_EQ(*r.config, config::DefaultConfig());
  }
}

// Only a regular file within the size limit is read: anything else is
// refused at once, naming the file, whether it is the configuration file or
// its override file.
TEST(LoadWithValidation, OnlyARegularFileWithinTheLimitIsRead) {
  ScratchEnv env;
  // Opening a FIFO for reading normally waits until something opens it for writing, so a loader
  // that opened it plainly would hang here instead of failing.
  const std::string fifo = env.Fifo("fifo.toml");
  const std::string zero = env.Root() + "/zero.toml";
  // Reading /dev/zero never reaches an end. The expected reason names a character device, so the
  // check applies to the link's target and not to the link.
  std::filesystem::create_symlink("/dev/zero", zero);
  const std::string dir = env.Root() + "/dir.toml";
  std::filesystem::create_directory(dir);
  // The comment sign plus kMaxConfigFileBytes characters is one byte too many: 1,048,577 against
  // 1,048,576. The content is a valid TOML comment, so size is the only ground for refusal.
  const std::string big = env.Write("big.toml", "#" + std::string(kMaxConfigFileBytes, 'x'));
  const struct {
    std::string path;
    std::string reason;
  } cases[] = {
      {fifo, "a FIFO, not a regular file"},
      {zero, "a character device, not a regular file"},
      {dir, "a directory, not a regular file"},
      {big, "the file holds 1048577 bytes; a configuration file may hold at most 1048576"},
  };
  for (const auto& c : cases) {
    LoadResult r = ScratchEnv::WithoutBlocking(fifo, [&] { return LoadWithValidation(c.path); });
    ASSERT_TRUE(r.validation_error) << c.path;
    EXPECT_EQ(r.validation_error->Code(), derrors::kInvalidConfig);
    EXPECT_THAT(r.validation_error->Text(), HasSubstr("parse config file failed: read " + c.path + ": " + c.reason));
    EXPECT_EQ(r.config_path, c.path);
    EXPECT_EQ(*r.config, config::DefaultConfig());
  }

  // Exactly the limit: one comment sign and kMaxConfigFileBytes - 1 characters. The bound is
  // inclusive, and a file holding nothing but a comment loads as an empty table.
  const std::string at_limit = env.Write("limit.toml", "#" + std::string(kMaxConfigFileBytes - 1, 'x'));
  EXPECT_FALSE(LoadWithValidation(at_limit).validation_error);

  const std::string path = env.Write("o/config.toml", "[hints]\nmax_depth = 3\n");
  // The loader treats anything at the override path that is not a directory as an override file. A
  // FIFO there is therefore refused and takes the valid main file down with it, rather than being
  // ignored.
  const std::string override_fifo = env.Fifo("o/config.override.toml");
  LoadResult r = ScratchEnv::WithoutBlocking(override_fifo, [&] { return LoadWithValidation(path); });
  ASSERT_TRUE(r.validation_error);
  EXPECT_THAT(r.validation_error->Text(),
              HasSubstr("parse of override file " + override_fifo + " failed: read " + override_fifo + ": a FIFO"));
}

TEST(LoadWithValidation, GlobalHotkeyMerging) {
  ScratchEnv env;
  const std::string path = env.Write("c.toml",
                                     "[hotkeys]\n"
                                     "\"Cmd+Shift+G\" = \"__disabled__\"\n"        // a default, written another way
                                     "\"Alt+H\" = \"hints --action left_click\"\n"  // rebinds the hints launcher
                                     "\"Alt+Z\" = \"__disabled__\"\n"               // nothing to disable
                                     "\"Primary+Shift+S\" = [\"scroll\", \"idle\"]\n");
  LoadResult r = LoadWithValidation(path);
  ASSERT_FALSE(r.validation_error) << r.validation_error->Text();
  // Two defaults are gone. Primary+Shift+G was disabled through its other spelling, Cmd+Shift+G.
  // Primary+Shift+Space is not named in the file, but gives way because Alt+H now launches hints,
  // even with an argument added. Primary+Shift+S keeps its key and takes the new list of steps in
  // order.
  const config::HotkeyMap expected = {
      {"Alt+H", {"hints --action left_click"}},
      {"Primary+Shift+C", {"recursive_grid"}},
      {"Primary+Shift+B", {"bisect"}},
      {"Primary+Shift+S", {"scroll", "idle"}},
  };
  EXPECT_EQ(r.config->hotkeys.bindings, expected);
  EXPECT_EQ(r.warnings, (std::vector<std::string>{"hotkeys.Alt+Z: __disabled__ has no default binding to disable"}));
}

// A hotkey table that is present but empty means no bindings, while an absent one leaves the
// defaults. The number under grid is tolerated; the same number as the top-level hotkeys value
// refuses the file.
TEST(LoadWithValidation, EmptyTablesRemoveEveryDefaultBinding) {
  ScratchEnv env;
  const std::string path = env.Write("c.toml", "[hotkeys]\n\n[hints.hotkeys]\n\n[grid]\nhotkeys = 3\n");
  LoadResult r = LoadWithValidation(path);
  ASSERT_FALSE(r.validation_error) << r.validation_error->Text();
  EXPECT_THAT(r.config->hotkeys.bindings, IsEmpty());
  EXPECT_THAT(r.config->hints.hotkeys, IsEmpty());
  // A mode's hotkeys that is not a table is passed over.
  EXPECT_EQ(r.config->grid.hotkeys, config::DefaultConfig().grid.hotkeys);
}

TEST(LoadWithValidation, ModeHotkeysAndCustomModes) {
  ScratchEnv env;
  const std::string path = env.Write("c.toml",
                                     "[hints.hotkeys]\n\"Nope\" = \"__disabled__\"\n\"Ctrl+X\" = \"idle\"\n"
                                     "[modes.plain]\nindicator = \"P\"\n"
                                     "[modes.quiet]\n[modes.quiet.hotkeys]\nEscape = \"__disabled__\"\n");
  LoadResult r = LoadWithValidation(path);
  ASSERT_FALSE(r.validation_error) << r.validation_error->Text();
  EXPECT_EQ(r.config->hints.hotkeys.at("Ctrl+X"), config::StringOrStringArray{"idle"});
  // A custom mode that declares no bindings receives Escape to idle, so that it has a way out. The
  // mode quiet disables that very key and ends up with an empty map, without the need for another
  // binding.
  EXPECT_EQ(r.config->modes.at("plain").hotkeys, (config::HotkeyMap{{"Escape", {"idle"}}}));
  EXPECT_THAT(r.config->modes.at("quiet").hotkeys, IsEmpty());
  EXPECT_THAT(r.warnings, Contains("hints.hotkeys.Nope: __disabled__ has no default binding to disable"));
}

// An override file, even one about something else, keeps a custom mode's
// disabled Escape and empty table; a mode only the override declares gets
// the default binding.
TEST(LoadWithValidation, OverrideFileKeepsCustomModeBindings) {
  ScratchEnv env;
  const std::string path = env.Write("c.toml",
                                     "[modes.quiet]\n[modes.quiet.hotkeys]\nEscape = \"__disabled__\"\n"
                                     "[modes.bare]\nhotkeys = {}\n"
                                     "[modes.plain]\nindicator = \"P\"\n");
  // The override names neither quiet nor bare, yet its merge visits the custom modes again. Their
  // empty maps would look like modes without bindings and regain Escape if the loader did not pass
  // along the set of modes already settled. Only late is missing from that set.
  env.Write("c.override.toml", "[hints]\nmax_depth = 4\n[modes.late]\nindicator = \"L\"\n");
  LoadResult r = LoadWithValidation(path);
  ASSERT_FALSE(r.validation_error) << r.validation_error->Text();
  EXPECT_EQ(r.config->hints.max_depth, 4);
  EXPECT_THAT(r.config->modes.at("quiet").hotkeys, IsEmpty());
  EXPECT_THAT(r.config->modes.at("bare").hotkeys, IsEmpty());
  EXPECT_EQ(r.config->modes.at("plain").hotkeys, (config::HotkeyMap{{"Escape", {"idle"}}}));
  EXPECT_EQ(r.config->modes.at("late").hotkeys, (config::HotkeyMap{{"Escape", {"idle"}}}));
}

// The written snapshot is copied before the derived settings are resolved, and the launcher is
// removed during that resolution. Copying afterwards would lose the user's view of the file:
// Primary+Shift+G would be missing from both configurations.
TEST(LoadWithValidation, DisabledModeLosesItsLauncherOnlyWhenDerived) {
  ScratchEnv env;
  const std::string path = env.Write("c.toml", "[grid]\nenabled = false\n");
  LoadResult r = LoadWithValidation(path);
  ASSERT_FALSE(r.validation_error) << r.validation_error->Text();
  EXPECT_FALSE(r.config->hotkeys.bindings.contains("Primary+Shift+G"));
  EXPECT_TRUE(r.written->hotkeys.bindings.contains("Primary+Shift+G"));
}

// Under the default modifier, Ctrl+Shift+Space is not the same key as Primary+Shift+Space, so
// there is nothing to disable and a warning appears. Once the override makes Ctrl the primary
// modifier, the unchanged main file hits the default binding and removes it. This works because
// the loader reads the override's modifier before it merges the main file's hotkeys.
TEST(LoadWithValidation, OverridePrimaryModifierChangesMainFileNormalisation) {
  ScratchEnv env;
  const std::string path = env.Write("dir/config.toml", "[hotkeys]\n\"Ctrl+Shift+Space\" = \"__disabled__\"\n");
  LoadResult before = LoadWithValidation(path);
  ASSERT_FALSE(before.validation_error) << before.validation_error->Text();
  EXPECT_TRUE(before.config->hotkeys.bindings.contains("Primary+Shift+Space"));
  EXPECT_THAT(before.warnings, Contains(HasSubstr("hotkeys.Ctrl+Shift+Space: __disabled__")));

  env.Write("dir/config.override.toml", "[general.primary_modifier]\ndarwin = \"Ctrl\"\n");
  LoadResult after = LoadWithValidation(path);
  ASSERT_FALSE(after.validation_error) << after.validation_error->Text();
  EXPECT_FALSE(after.config->hotkeys.bindings.contains("Primary+Shift+Space"));
  EXPECT_THAT(after.warnings, Not(Contains(HasSubstr("__disabled__"))));
  EXPECT_EQ(after.config->general.primary_modifier.darwin, "Ctrl");
}

TEST(LoadWithValidation, OverrideFileLaysValuesOverTheMainFile) {
  ScratchEnv env;
  const std::string path = env.Write("dir/config.toml",
                                     "[hints]\nmax_depth = 3\n[modes.nav]\nindicator = \"N\"\n"
                                     "[modes.nav.hotkeys]\nQ = \"idle\"\n");
  env.Write("dir/config.override.toml", "[hints]\nmax_depth = 9\n[modes.nav]\nindicator = \"M\"\n");
  LoadResult r = LoadWithValidation(path);
  ASSERT_FALSE(r.validation_error) << r.validation_error->Text();
  // Both files set max_depth, 3 and 9; the override is decoded last and wins.
  EXPECT_EQ(r.config->hints.max_depth, 9);
  EXPECT_EQ(r.config->modes.at("nav").indicator, "M");
  // The mode's bindings survive the override replacing its entry.
  EXPECT_EQ(r.config->modes.at("nav").hotkeys, (config::HotkeyMap{{"Escape", {"idle"}}, {"Q", {"idle"}}}));
}

// A broken override is not skipped in favour of the main file: the whole load falls back to the
// defaults. The three texts fail at separate points, namely the parser, the typed decoding and the
// early look at general for the primary modifier, and each must name the override file in the same
// words.
TEST(LoadWithValidation, BrokenOverrideRefusesTheConfiguration) {
  ScratchEnv env;
  const std::string path = env.Write("dir/config.toml", "[hints]\nmax_depth = 3\n");
  for (const std::string text : {"[hints\n", "[hints]\nmax_depth = \"x\"\n", "general = 1\n"}) {
    env.Write("dir/config.override.toml", text);
    LoadResult r = LoadWithValidation(path);
    ASSERT_TRUE(r.validation_error) << text;
    EXPECT_THAT(r.validation_error->Text(), HasSubstr("parse of override file " + OverridePath(path))) << text;
    EXPECT_EQ(r.config_path, path);
    EXPECT_EQ(r.config->hints.max_depth, config::DefaultConfig().hints.max_depth);
  }
}

}  // namespace
}  // namespace mivo::loader
