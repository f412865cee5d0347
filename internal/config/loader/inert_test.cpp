/*
 * Checks how the words a configuration writes are compared with what each platform honours, and
 * how the ones that do nothing are reported. Most tests build a small set of written options or
 * steps by hand and pass it with a platform name, so results for darwin, linux and windows can be
 * checked on one machine. The last two parse real TOML: one goes through the service, with an
 * override file and a backend hook, the other calls the key collector directly. Expected names and
 * messages are spelled out in full or nearly so, so a change to the declared words, their order or
 * the warning text shows up here.
 */
#include "internal/config/loader/inert.hpp"

#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/config/loader/internal.hpp"
#include "internal/config/loader/loader.hpp"
#include "internal/config/loader/service.hpp"
#include "internal/config/loader/testutil_test.hpp"
#include "internal/config/tomldecode.hpp"

namespace mivo::loader {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The element type is the map's own value type, so the braced list is assigned straight to
// options; steps stays empty, which keeps actions and mode flags out of these tests.
config::Written Options(std::initializer_list<std::pair<const std::string, std::string>> options) {
  config::Written w;
  w.options = options;
  return w;
}

// Keeps the declaration's order, so ElementsAre on the result checks order as well as content.
std::vector<std::string> Names(const parity::Declaration& d) {
  std::vector<std::string> out;
  for (const parity::Word& w : d) out.push_back(w.name);
  return out;
}

TEST(PlatformSupport, DeclaresEveryKeyOnce) {
  const parity::Declaration d = PlatformSupport();
  // Adding or removing a key changes this count, and the limited count below too if the key is not
  // honoured everywhere. It is an ASSERT because front() and back() need a non-empty list.
  ASSERT_EQ(d.size(), 429u);
  EXPECT_EQ(d.Words().front().name, "general.hide_overlay_in_screen_share");
  EXPECT_EQ(d.Words().back().name, "sticky_modifiers.ui.border_color");
  std::set<std::string> names;
  for (const parity::Word& w : d) {
    EXPECT_TRUE(names.insert(w.name).second) << w.name;
    EXPECT_EQ(w.kind, parity::kKindOption);
    EXPECT_TRUE(w.platforms.Supports(parity::kDarwin)) << w.name;
    // The note is tied to the platforms both ways: a limited option must say why, and one honoured
    // everywhere must have no note.
    EXPECT_EQ(w.note.empty(), w.platforms.Everywhere()) << w.name;
  }
  EXPECT_EQ(d.Limited().size(), 18u);
  EXPECT_TRUE(HidesFromScreenShare("darwin"));
  EXPECT_TRUE(HidesFromScreenShare("windows"));
  EXPECT_FALSE(HidesFromScreenShare("linux"));
  // A platform name that is not known gives false rather than an error.
  EXPECT_FALSE(HidesFromScreenShare("beos"));
  EXPECT_TRUE(HidesFromScreenShareHere());
}

TEST(InertWords, OptionsMatchByKeyOrTableBelowIt) {
  EXPECT_THAT(InertWords(Options({{"hints.include_dock_hints", ""}, {"hooks", ""}}), "darwin"), IsEmpty());
  // The third key shares its opening text with an option but goes on with "_more" instead of a
  // dot, so it is neither that option nor a key below it and adds nothing to the result.
  EXPECT_THAT(Names(InertWords(Options({{"hints.include_dock_hints", ""},
                                        {"hooks.on_mission_control_activated", "idle"},
                                        {"hints.include_dock_hints_more", ""}}),
                               "linux")),
              ElementsAre("hints.include_dock_hints", "hooks.on_mission_control_activated"));
  EXPECT_THAT(Names(InertWords(Options({{"hints.vision.minimum_confidence", ""}}), "windows")),
              ElementsAre("hints.vision.minimum_confidence"));
  EXPECT_THAT(InertWords(Options({{"hints.vision.minimum_confidence", ""}}), "linux"), IsEmpty());
  // A table that holds an inert key below it counts as writing it.
  EXPECT_THAT(Names(InertWords(Options({{"hints.vision.minimum_confidence.x", ""}}), "windows")),
              ElementsAre("hints.vision.minimum_confidence"));
}

TEST(InertWords, StepsNameActionsAndFlagsOnce) {
  config::Written w;
  // Mixes repeated, padded, incomplete and meaningless steps; none of them may produce a word on
  // darwin.
  w.steps = {"action hide_cursor", "action hide_cursor", "  action hide_cursor ", "action", "", "hints $1",
             "hints --action left_click", "not a step"};
  // Every action and flag works on darwin.
  EXPECT_THAT(InertWords(w, "darwin"), IsEmpty());
  // Platforms and note stay empty because a step shows only what was written, not where it is
  // supported.
  EXPECT_THAT(WordsWritten("action hide_cursor"), ElementsAre(parity::Word{"action", "hide_cursor", "", {}, ""}));
  EXPECT_THAT(WordsWritten("action"), IsEmpty());
  EXPECT_THAT(WordsWritten("hints $1"), IsEmpty());
  const auto flags = WordsWritten("hints --action left_click");
  ASSERT_FALSE(flags.empty());
  EXPECT_EQ(flags.front().kind, parity::kKindModeFlag);
  // The name is held without its dashes; ListInert puts them back when it prints a mode flag.
  EXPECT_EQ(flags.front().name, "action");
  EXPECT_EQ(flags.front().value, "left_click");
}

TEST(ListInert, NamesTenThenCounts) {
  // Covers each printed form: an option with and without a value, a flag with and without one, and
  // an action, which prints as its bare name.
  std::vector<parity::Word> words = {
      {"option", "a.b", "", {}, ""},
      {"option", "c", "x", {}, ""},
      {"mode flag", "repeat", "", {}, ""},
      {"mode flag", "action", "left_click", {}, ""},
      {"action", "hide_cursor", "", {}, ""},
  };
  EXPECT_EQ(ListInert(words), "a.b, c = x, --repeat, --action=left_click, hide_cursor");
  std::vector<parity::Word> twelve;
  // Twelve words make k0 to k11; the first ten are named and 12 - 10 = 2 are counted.
  for (int i = 0; i < 12; ++i) twelve.push_back({"option", "k" + std::to_string(i), "", {}, ""});
  EXPECT_EQ(ListInert(twelve), "k0, k1, k2, k3, k4, k5, k6, k7, k8, k9 and 2 more");
}

TEST(WarnInertWords, OneSummaryWithAgreement) {
  config::Warnings one;
  auto words = WarnInertWords(&one, Options({{"grid.prewarm_enabled", ""}}), "linux");
  ASSERT_EQ(words.size(), 1u);
  EXPECT_THAT(one.Messages(),
              ElementsAre("1 setting in this configuration does nothing on linux and is ignored: grid.prewarm_enabled. "
                          "They load and the daemon runs; `mivo doctor` lists them with why"));
  config::Warnings two;
  WarnInertWords(&two, Options({{"grid.prewarm_enabled", ""}, {"hints.include_pip_hints", ""}}), "windows");
  // The hints key comes first although the grid key was written first, so the list does not follow
  // the order of writing. The plural changes both "settings" and "do".
  EXPECT_THAT(two.Messages().at(0), ::testing::StartsWith("2 settings in this configuration do nothing on windows "
                                                          "and are ignored: hints.include_pip_hints, grid.prewarm"));
  config::Warnings none;
  EXPECT_THAT(WarnInertWords(&none, Options({{"grid.prewarm_enabled", ""}}), "darwin"), IsEmpty());
  EXPECT_THAT(none.Messages(), IsEmpty());
}

TEST(X11InertWords, OnlyWhenPassthroughIsOn) {
  // A default Config has passthrough off, so the first check finds nothing even though all three
  // keys are written.
  config::Config cfg;
  const config::Written all = Options({{"general.passthrough_unbounded_keys", ""},
                                       {"general.passthrough_unbounded_keys_blacklist", ""},
                                       {"general.should_exit_after_passthrough", ""}});
  EXPECT_THAT(X11InertWords(cfg, all), IsEmpty());
  cfg.general.passthrough_unbounded_keys = true;
  EXPECT_EQ(X11InertWords(cfg, all).size(), 3u);
  EXPECT_THAT(Names(X11InertWords(cfg, Options({{"general.passthrough_unbounded_keys", ""}}))),
              ElementsAre("general.passthrough_unbounded_keys"));
}

TEST(WrittenKeys, CollectsKeysAndStringsOfBothFiles) {
  testing::ScratchEnv env;
  const std::string path = env.Write("c/config.toml",
                                     "[hints]\nmax_depth = 3\nclickable_roles = [\"button\"]\n"
                                     "[[hints.app_configs]]\nbundle_id = \"a.b\"\n"
                                     "[hooks]\non_ready = \"idle\"\n");
  // Sets the same key as the main file. The override's value replaces "idle" in options, while
  // steps keeps the strings of both files.
  env.Write("c/config.override.toml", "[hooks]\non_ready = \"hints\"\n");
  auto service = Service::New(nullptr, "");
  // The backend hook sees the written keys and its words join the result.
  config::Written seen;
  // The hook captures seen by reference, so seen must be alive whenever the service runs the hook.
  service->WithBackendInert([&](const config::Config&, const config::Written& w) {
    seen = w;
    // The word is declared for every platform and is still reported below: what the hook returns
    // is not filtered by platform again.
    return parity::Declaration{{"option", "hints.max_depth", "", parity::Everywhere(), "no reason"}};
  });
  LoadResult r = service->LoadWithValidation(path);
  ASSERT_FALSE(r.validation_error) << r.validation_error->Text();
  // Only strings keep their value in options. A table, a number and an array are recorded with an
  // empty one, which still marks the key as written.
  EXPECT_EQ(seen.options.at("hints"), "");
  EXPECT_EQ(seen.options.at("hints.max_depth"), "");
  EXPECT_EQ(seen.options.at("hints.clickable_roles"), "");
  // Elements of an array of tables share one dotted key with no index in it.
  EXPECT_EQ(seen.options.at("hints.app_configs.bundle_id"), "a.b");
  EXPECT_EQ(seen.options.at("hooks.on_ready"), "hints");
  // Steps gathers strings wherever they stand, even a role or a bundle id, so it holds text that
  // is no command; WordsWritten has to yield nothing for such text.
  EXPECT_THAT(seen.steps, ::testing::IsSupersetOf({"button", "a.b", "idle", "hints"}));
  ASSERT_EQ(r.inert.size(), 1u);
  EXPECT_THAT(r.warnings, ::testing::Contains(::testing::HasSubstr("ignored: hints.max_depth, because no reason")));
}

// Below a key longer than every option name nothing can name an option, so
// only that key is recorded (each key below it would repeat it: a wide table
// under a long key made the keys many times the size of the file). Strings
// below it still count as steps; keys below an option's name still show it
// written; of the elements of an array of tables the last one's value stands.
TEST(WrittenKeys, NothingIsRecordedBelowAKeyLongerThanEveryOptionName) {
  const std::string long_key(4096, 'b');
  std::string text = "[[hints.app_configs]]\nbundle_id = \"first\"\n[[hints.app_configs]]\nbundle_id = \"last\"\n"
                     "[hints.vision.minimum_confidence.deeper]\nx = 1\n"
                     "[" + long_key + "]\n";
  // Each line is an inline table under the long key, giving 1000 keys that must not be recorded
  // and 1000 strings that must.
  for (int i = 0; i < 1000; ++i) text += "k" + std::to_string(i) + " = { step = \"idle\" }\n";
  auto table = config::ParseTOML(text);
  ASSERT_TRUE(table.has_value()) << table.error();
  const config::Written w = WrittenConfiguration(*table, "");
  EXPECT_TRUE(w.options.contains(long_key));
  // The message drops the 4096 repeated letters and prints just the tail. It is built only on
  // failure, when the key is known to be longer than that.
  for (const auto& [key, value] : w.options) EXPECT_FALSE(key.starts_with(long_key + ".")) << key.substr(4096);
  // Equal strings are not merged when steps are collected.
  EXPECT_EQ(std::count(w.steps.begin(), w.steps.end(), "idle"), 1000);
  EXPECT_EQ(w.options.at("hints.app_configs.bundle_id"), "last");
  EXPECT_TRUE(w.options.contains("hints.vision.minimum_confidence.deeper.x"));
  EXPECT_THAT(Names(InertWords(w, "windows")), ::testing::Contains("hints.vision.minimum_confidence"));
}

}  // namespace
}  // namespace mivo::loader
