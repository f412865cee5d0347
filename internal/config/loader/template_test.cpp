/*
 * Checks the default configuration file from its text to its place on disk, and the JSON form of a
 * configuration. The DefaultFile tests load the written file back and search the template for
 * headers and keys that must or must not be there. The WriteDefaultConfig tests cover refusal,
 * forced rewriting, file modes and symbolic links, comparing the result on disk with
 * DefaultConfigTemplate. Tests that touch the disk create a ScratchEnv first, so that HOME and the
 * working directory point into a scratch folder until the test ends.
 */
#include <sys/stat.h>

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/config/decode.hpp"
#include "internal/config/loader/loader.hpp"
#include "internal/config/loader/testutil_test.hpp"

namespace mivo::loader {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;
using testing::ScratchEnv;

TEST(DefaultFile, LoadsAsTheDefaultsSaveTheMonitorBorder) {
  ScratchEnv env;
  // Neither new nor dir exists yet, so the write also has to create the parents.
  const std::string path = env.Root() + "/new/dir/config.toml";
  ASSERT_TRUE(WriteDefaultConfig(path, false).has_value());
  LoadResult r = LoadWithValidation(path);
  ASSERT_FALSE(r.validation_error) << r.validation_error->Text();
  EXPECT_THAT(r.warnings, IsEmpty());
  // The load yields two configurations with different baselines: the effective one is compared
  // with DefaultConfig, and the one as written with DefaultConfigForDecoding. Both baselines need
  // the border override that BuildTemplate applies.
  config::Config expected = config::DefaultConfig();
  expected.monitor_select.ui.border_width = 0;
  EXPECT_EQ(*r.config, expected);
  config::Config expected_written = config::DefaultConfigForDecoding();
  expected_written.monitor_select.ui.border_width = 0;
  EXPECT_EQ(*r.written, expected_written);
}

TEST(DefaultFile, WritesWhatTheTemplateLeavesOut) {
  const std::string& text = DefaultConfigTemplate();
  EXPECT_THAT(text, StartsWith("# Mivo configuration\n"));
  EXPECT_THAT(text, HasSubstr("\n[general.shell]\n"));
  EXPECT_THAT(text, HasSubstr("\n[mode_indicator]\n"));
  EXPECT_THAT(text, HasSubstr("\n[monitor_select.ui]\n"));
  EXPECT_THAT(text, HasSubstr("backdrop_color = \"\""));
  EXPECT_THAT(text, HasSubstr("# exec_shell = "));
  // The leading newline ties the match to the start of a line, so the commented "# exec_shell"
  // passes while a live key would fail.
  EXPECT_THAT(text, Not(HasSubstr("\nexec_shell")));
  EXPECT_THAT(text, Not(HasSubstr("\ntext_color")));
  // This is the tail of an array-of-tables header, so it catches such a list under whichever
  // section it might appear.
  EXPECT_THAT(text, Not(HasSubstr("app_configs]]")));
  EXPECT_THAT(text, HasSubstr("# [hooks]"));
  EXPECT_THAT(text, HasSubstr("# on_quit = "));
}

// Within a section the file lists a mode's hotkeys before its looks, and
// select_with only as a commented-out example.
TEST(DefaultFile, ListsSubTablesInOrder) {
  const std::string& text = DefaultConfigTemplate();
  // Each list ends with the header of a later section, which shows that the sub-tables come before
  // that section starts.
  const std::vector<std::vector<std::string>> orders = {
      {"[hints]", "[hints.hotkeys]", "# [hints.select_with]", "[hints.ui]", "[hints.search_input_ui]",
       "[hints.boundary_highlight]", "[hints.vision]", "[hints.contour]", "[hints.segment]", "[grid]"},
      {"[grid]", "[grid.hotkeys]", "[grid.ui]", "[recursive_grid]"},
      {"[recursive_grid]", "[recursive_grid.animation]", "[recursive_grid.hotkeys]", "[recursive_grid.ui]",
       "[bisect]"},
      {"[bisect]", "[bisect.animation]", "[bisect.hotkeys]", "[bisect.ui]", "[vim]"},
      {"[vim]", "[vim.ui]", "[vim.keymaps.normal]", "[vim.keymaps.visual]", "[vim.hotkeys]", "[virtual_pointer]"},
      {"[monitor_select]", "[monitor_select.ui]", "[monitor_select.hotkeys]", "[scroll]", "[scroll.hotkeys]",
       "[mode_indicator]"},
  };
  for (const auto& order : orders) {
    std::size_t at = 0;
    for (const std::string& header : order) {
      // The newlines on both sides demand a whole line. The title comment "# [hints]" therefore
      // does not count as the header "[hints]".
      const std::size_t found = text.find("\n" + header + "\n", at);
      ASSERT_NE(found, std::string::npos) << header << " after " << order.front();
      // Only the newline before the header is stepped over. The one that ends the header stays
      // available as the start of the next match.
      at = found + 1;
    }
  }
  EXPECT_THAT(text, Not(HasSubstr("\n[hints.select_with]")));
}

TEST(WriteDefaultConfig, NeverLosesAnExistingFile) {
  ScratchEnv env;
  const std::string path = env.Write("cfg/config.toml", "[hints]\nmax_depth = 1\n");
  auto refused = WriteDefaultConfig(path, false);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().Code(), derrors::kInvalidInput);
  EXPECT_EQ(refused.error().Message(), "config file already exists at " + path);
  EXPECT_EQ(ScratchEnv::Read(path), "[hints]\nmax_depth = 1\n");

  // With a schema address, the file gains a "#:schema" line ahead of the template. The forced
  // write after it passes no address, and the expected text shows that the old line is gone.
  ASSERT_TRUE(WriteDefaultConfig(path, true, "https://example.test/config.schema.json").has_value());
  EXPECT_EQ(ScratchEnv::Read(path), "#:schema https://example.test/config.schema.json\n" + DefaultConfigTemplate());
  ASSERT_TRUE(WriteDefaultConfig(path, true).has_value());
  EXPECT_EQ(ScratchEnv::Read(path), DefaultConfigTemplate());
}

TEST(WriteDefaultConfig, CreatesDirectoriesAndFileWithTheirModes) {
  ScratchEnv env;
  // The mask is fixed so that the modes below do not depend on who runs the test. A directory
  // asked for with 0777 would end up as 0755 under 022, so 0750 has to come from the writer. The
  // old mask is put back before the first assertion, since a failed ASSERT leaves the test at
  // once.
  const mode_t old_mask = ::umask(022);
  const std::string path = env.Root() + "/a/b/config.toml";
  auto written = WriteDefaultConfig(path, false);
  ::umask(old_mask);
  ASSERT_TRUE(written.has_value()) << written.error().Text();
  struct stat st;
  ASSERT_EQ(::stat((env.Root() + "/a/b").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0750u);
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  // A parent that is a file: the path cannot even be looked up.
  env.Write("plain", "");
  auto failed = WriteDefaultConfig(env.Root() + "/plain/config.toml", false);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().Code(), derrors::kConfigIOFailed);
  EXPECT_EQ(failed.error().Message(), "failed to check config file");
}

// config init --force through a link (as a dotfiles checkout keeps them)
// rewrites the file the link names and leaves the link and the file's mode.
TEST(WriteDefaultConfig, ForcedWriteThroughALinkKeepsTheLinkAndTheMode) {
  ScratchEnv env;
  const std::string target = env.Write("dotfiles/mivo/config.toml", "[hints]\nmax_depth = 1\n");
  // Mode 0600 differs from the 0644 that a new file gets in the test above, so a target recreated
  // with the usual mode would be noticed.
  ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
  std::filesystem::create_directories(env.Root() + "/cfg");
  // A relative link to a relative link: each resolves from its own folder.
  std::filesystem::create_symlink("../dotfiles/mivo/config.toml", env.Root() + "/cfg/real.toml");
  std::filesystem::create_symlink("real.toml", env.Root() + "/cfg/config.toml");
  const std::string link = env.Root() + "/cfg/config.toml";

  ASSERT_TRUE(WriteDefaultConfig(link, true).has_value());
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_TRUE(std::filesystem::is_symlink(env.Root() + "/cfg/real.toml"));
  EXPECT_EQ(ScratchEnv::Read(target), DefaultConfigTemplate());
  struct stat st;
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The folder holds just the two links at this point, so a temporary file left beside them would
  // raise the count to 3.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(env.Root() + "/cfg"),
                          std::filesystem::directory_iterator()),
            2);

  // A dangling link gets its file created where it points.
  std::filesystem::create_symlink("missing/config.toml", env.Root() + "/cfg/dangling.toml");
  // The folder is made here, after the link, so that only the file itself is missing when the
  // write follows the link.
  std::filesystem::create_directories(env.Root() + "/cfg/missing");
  ASSERT_TRUE(WriteDefaultConfig(env.Root() + "/cfg/dangling.toml", true).has_value());
  EXPECT_TRUE(std::filesystem::is_symlink(env.Root() + "/cfg/dangling.toml"));
  EXPECT_EQ(ScratchEnv::Read(env.Root() + "/cfg/missing/config.toml"), DefaultConfigTemplate());

  // A loop of links is an error, not a hang, and changes nothing.
  std::filesystem::create_symlink("loop-b", env.Root() + "/cfg/loop-a");
  std::filesystem::create_symlink("loop-a", env.Root() + "/cfg/loop-b");
  // Both links are checked for by name only through loop-a: it must still be a link once the error
  // is returned.
  auto looped = WriteDefaultConfig(env.Root() + "/cfg/loop-a", true);
  ASSERT_FALSE(looped.has_value());
  EXPECT_EQ(looped.error().Code(), derrors::kConfigIOFailed);
  EXPECT_TRUE(std::filesystem::is_symlink(env.Root() + "/cfg/loop-a"));
}

TEST(Document, KeysByTOMLKeyWithHotkeyTables) {
  const std::string json = DocumentJSON(config::DefaultConfig());
  // The bindings sit directly under "hotkeys", with no level for the member that holds them, and a
  // single step still appears as an array.
  EXPECT_THAT(json, HasSubstr(R"("hotkeys":{"Primary+Shift+B":["bisect"],"Primary+Shift+C":["recursive_grid"],)"
                              R"("Primary+Shift+G":["grid"],"Primary+Shift+S":["scroll"],"Primary+Shift+Space":["hints"]})"));
  EXPECT_THAT(json, Not(HasSubstr("exec_shell")));
  config::Config cfg;
  // The first value is the light colour and the second the dark one. Different values are written
  // as an object with both, while the equal pair below becomes one plain string.
  cfg.hints.ui.text_color = {"#111", "#222"};
  cfg.hints.ui.border_color = {"#333", "#333"};
  const std::string doc = DocumentJSON(cfg);
  EXPECT_THAT(doc, HasSubstr(R"("text_color":{"dark":"#222","light":"#111"})"));
  EXPECT_THAT(doc, HasSubstr(R"("border_color":"#333")"));
}

}  // namespace
}  // namespace mivo::loader
