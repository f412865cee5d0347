/*
 * Runs the region and vim validators against small edits of a config and compares the exact error
 * text, with an empty expectation meaning the config is accepted. Most error cases go through
 * RunCases, which pairs a validator with named edits. The warning tests call ValidateGrid
 * directly, because they need a Warnings collector and a separate config holding what the user
 * wrote. The mapping tests at the end pass tables straight to ValidateVimKeymaps and also look at
 * the cause attached to an error. Several cases plant two faults at once, so they pin the order of
 * the checks as well as their wording.
 */
#include <gtest/gtest.h>

#include "internal/config/validate.hpp"
#include "internal/config/validate_testing.hpp"
#include "internal/config/vimmapping.hpp"

namespace mivo::config {
namespace {

using testing::RunCases;
using testing::TextOf;

// Adapts ValidateGrid to the single-argument form that RunCases takes. With no collector and no
// written config, only errors can show.
derrors::MaybeError Grid(const Config& c) { return ValidateGrid(c, nullptr, nullptr); }

TEST(ValidateRegionsTest, Grid) {
  RunCases(Grid, {
                     {"disabled skips everything",
                      [](Config& c) {
                        // The two values below would each be refused in an enabled grid, so an
                        // empty result shows that the flag is tested before them.
                        c.grid.enabled = false;
                        c.grid.characters = "";
                        c.grid.max_label_length = 9;
                      },
                      ""},
                     {"blank characters", [](Config& c) { c.grid.characters = " "; },
                      "grid.characters cannot be empty"},
                     {"non-ASCII", [](Config& c) { c.grid.characters = "ab\xC3\xA9"; },
                      "grid.characters can only contain ASCII characters"},
                     {"sublayer", [](Config& c) { c.grid.sublayer_keys = "\xC3\xA9"; },
                      "grid.sublayer_keys can only contain ASCII characters"},
                     {"scope", [](Config& c) { c.grid.capture_scope = "Window"; },
                      "grid.capture_scope must be \"window\" or \"screen\""},
                     {"label length 1", [](Config& c) { c.grid.max_label_length = 1; },
                      "grid.max_label_length must be between 2 and 4"},
                     {"label length 5", [](Config& c) { c.grid.max_label_length = 5; },
                      "grid.max_label_length must be between 2 and 4"},
                     {"label length 2", [](Config& c) { c.grid.max_label_length = 2; }, ""},
                     {"font", [](Config& c) { c.grid.ui.font_size = 0; },
                      "grid.ui.font_size must be between 1 and 2147483647"},
                     {"border", [](Config& c) { c.grid.ui.border_width = -1; },
                      "grid.ui.border_width must be non-negative"},
                     {"entry scope first",
                      [](Config& c) {
                        // The entry has two faults, a scope with the wrong case and a hints-only
                        // key. Expecting the scope message pins the scope check ahead of the
                        // mode-specific one.
                        AppConfig e;
                        e.bundle_id = "com.a";
                        e.capture_scope = "Window";
                        e.ignore_clickable_check = true;
                        c.grid.app_configs = {e};
                      },
                      "grid.app_configs[0].capture_scope must be \"window\" or \"screen\""},
                     {"entry hints key",
                      [](Config& c) {
                        // A strategy is set next to ignore_clickable_check, and the expected
                        // message names the latter, so this pins which of the two is reported.
                        AppConfig e;
                        e.bundle_id = "com.a";
                        e.strategy = "vision";
                        e.ignore_clickable_check = true;
                        c.grid.app_configs = {e};
                      },
                      "grid.app_configs[0].ignore_clickable_check is only valid for hints mode"},
                 });
}

// Each row gives the characters and the row labels as written, and the full list of warnings in
// order. An empty list demands silence, so an extra warning fails the case just as a lost one
// does.
TEST(ValidateRegionsTest, GridKeySetWarnings) {
  const struct {
    std::string name;
    std::string characters;
    std::string written_rows;  // grid.row_labels as the user wrote it
    // The "aab" row expects only the repeat warning, since two usable keys remain. The "a" row
    // expects only the count warning, since nothing repeats.
    std::vector<std::string> want;
  } cases[] = {
      {"defaults", "abcdefghijklmnpqrstuvwxyz", "", {}},
      {"repeat",
       "aab",
       "",
       {"grid.characters uses 'A' more than once; the repeat is dropped, so the grid is labeled "
        "from fewer "
        "characters than the option lists"}},
      {"one usable",
       "a",
       "",
       {"grid.characters has 1 usable character and needs at least 2, so the grid is labeled a-z "
        "instead"}},
      {"untypeable space",
       "a b",
       "",
       {"grid.characters contains ' ', which cannot be typed as a grid label, so the cells it "
        "names cannot be "
        "reached"}},
      {"written rows with two keys", "abc", "xy", {}},
      {"written rows repeat",
       "abc",
       "xXy",
       {"grid.row_labels uses 'X' more than once; the repeat is dropped, so the grid is labeled "
        "from fewer "
        "characters than the option lists"}},
  };
  for (const auto& c : cases) {
    // Starting from the config meant for decoding keeps the labels as the user left them, before
    // anything is derived from the characters.
    Config written = DefaultConfigForDecoding();
    written.grid.characters = c.characters;
    written.grid.row_labels = c.written_rows;
    // The copy must be taken before ResolveDerived runs. The validator then sees resolved labels
    // in cfg, while written still shows whether the user set row_labels.
    Config cfg = written;
    ResolveDerived(cfg);
    Warnings warnings;
    // The returned optional is empty on success, so EXPECT_FALSE asserts that key-set problems do
    // not turn into errors.
    EXPECT_FALSE(ValidateGrid(cfg, &warnings, &written)) << c.name;
    EXPECT_EQ(warnings.Messages(), c.want) << c.name;
  }
}

// Checks both ways of deciding whether labels were chosen, using one config. "q" has a single
// usable key, so it would be warned about whenever it counts as the user's choice.
TEST(ValidateRegionsTest, DerivedRowsWarnOnlyWithoutWrittenConfig) {
  Config cfg = DefaultConfig();
  cfg.grid.row_labels = "q";  // differs from the labels inferred from grid.characters
  // This config leaves row_labels unset, so "q" in cfg is taken as derived and the warning is
  // withheld.
  Config written = DefaultConfigForDecoding();
  Warnings with_written;
  EXPECT_FALSE(ValidateGrid(cfg, &with_written, &written));
  EXPECT_EQ(with_written.Messages(), std::vector<std::string>{});
  // With a null written config, the validator compares "q" with the labels inferred from the
  // characters, finds a difference, and warns.
  Warnings without;
  EXPECT_FALSE(ValidateGrid(cfg, &without, nullptr));
  EXPECT_EQ(without.Messages(),
            std::vector<std::string>{
                "grid.row_labels has 1 usable character and needs at least 2, so the grid is "
                "capped to the cells they can name"});
}

// Covers the three sections in turn. The huge grid case sets both dimensions to 2^40, whose true
// product does not fit in 64 bits, and expects the capped count 1099511627776 in the key-count
// message.
TEST(ValidateRegionsTest, RecursiveGridBisectAndMonitorSelect) {
  RunCases(
      ValidateRecursiveGrid,
      {
          {"cols", [](Config& c) { c.recursive_grid.grid_cols = 0; },
           "recursive_grid.grid_cols must be >= 1"},
          {"rows", [](Config& c) { c.recursive_grid.grid_rows = -1; },
           "recursive_grid.grid_rows must be >= 1"},
          {"1x1", [](Config& c) { c.recursive_grid.grid_cols = c.recursive_grid.grid_rows = 1; },
           "recursive_grid grid must have at least 2 cells (grid_cols * grid_rows >= 2); a 1x1 "
           "grid cannot subdivide"},
          {"depth", [](Config& c) { c.recursive_grid.max_depth = 0; },
           "recursive_grid.max_depth must be >= 1"},
          {"duration", [](Config& c) { c.recursive_grid.animation.duration_ms = -1; },
           "recursive_grid.animation.duration_ms must be non-negative"},
          {"2x2 keys",
           [](Config& c) {
             // Two by two gives 4 cells against 3 keys.
             c.recursive_grid.grid_cols = c.recursive_grid.grid_rows = 2;
             c.recursive_grid.keys = "abc";
           },
           "recursive_grid.keys must have 4 characters"},
          {"huge grid",
           [](Config& c) { c.recursive_grid.grid_cols = c.recursive_grid.grid_rows = 1LL << 40; },
           "recursive_grid.keys must have 1099511627776 characters"},
          {"layer keys",
           [](Config& c) {
             // Three by three needs 9 keys and gets 4. The message names the layer by its depth,
             // not by its position in the list.
             c.recursive_grid.layers = {
                 {.depth = 1, .grid_cols = 3, .grid_rows = 3, .keys = "abcd"}};
           },
           "recursive_grid.layers depth 1 keys length mismatch"},
          {"layer 1x1",
           [](Config& c) {
             // The single key matches the single cell, so only the two-cell minimum can refuse
             // this layer.
             c.recursive_grid.layers = {{.depth = 2, .grid_cols = 1, .grid_rows = 1, .keys = "a"}};
           },
           "recursive_grid.layers depth 2 must have at least 2 cells (grid_cols * grid_rows >= 2); "
           "a 1x1 grid cannot "
           "subdivide"},
          {"layer depth",
           [](Config& c) {
             // Apart from its depth the layer is valid, with 2 cells and 2 keys, which isolates
             // the depth check.
             c.recursive_grid.layers = {
                 {.depth = -1, .grid_cols = 2, .grid_rows = 1, .keys = "ab"}};
           },
           "recursive_grid.layers.depth must be >= 0"},
          {"layer dims",
           [](Config& c) {
             // Zero columns would give zero cells, which the empty key string matches in length.
             // The expected message shows that the dimensions are refused before any cell count.
             c.recursive_grid.layers = {{.depth = 1, .grid_cols = 0, .grid_rows = 2, .keys = ""}};
           },
           "recursive_grid.layers grid dimensions must be >= 1"},
          {"ui", [](Config& c) { c.recursive_grid.ui.min_font_size = 0; },
           "recursive_grid.ui.min_font_size must be between 1 and 2147483647"},
      });
  RunCases(ValidateBisect,
           {
               {"one code point", [](Config& c) { c.bisect.ui.label_char = "\u25CF"; }, ""},
               {"two", [](Config& c) { c.bisect.ui.label_char = "ab"; },
                "bisect.ui.label_char must be empty or a single character"},
               {"preview", [](Config& c) { c.bisect.ui.sub_key_preview_label_char = "xy"; },
                "bisect.ui.sub_key_preview_label_char must be empty or a single character"},
               {"line", [](Config& c) { c.bisect.ui.line_width = -1; },
                "bisect.ui.line_width must be non-negative"},
               {"disabled",
                [](Config& c) {
                  // The negative width is the same one refused in the case above; here the
                  // disabled section makes it irrelevant.
                  c.bisect.enabled = false;
                  c.bisect.ui.line_width = -1;
                },
                ""},
               {"entry", [](Config& c) { c.bisect.app_configs = {AppConfig{}}; },
                "bisect.app_configs[0].bundle_id cannot be empty"},
           });
  // The first case leaves the enabled flag alone and expects empty characters to pass, so it
  // relies on the section being off in the starting config. The others must switch it on to reach
  // the checks.
  RunCases(ValidateMonitorSelect,
           {
               {"disabled", [](Config& c) { c.monitor_select.characters = ""; }, ""},
               {"empty",
                [](Config& c) {
                  c.monitor_select.enabled = true;
                  c.monitor_select.characters = "";
                },
                "monitor_select.characters cannot be empty"},
               {"one",
                [](Config& c) {
                  c.monitor_select.enabled = true;
                  c.monitor_select.characters = "1";
                },
                "monitor_select.characters must contain at least 2 characters"},
               {"repeat counts",
                [](Config& c) {
                  c.monitor_select.enabled = true;
                  // Two equal characters satisfy the minimum, because the count does not look for
                  // repeats.
                  c.monitor_select.characters = "11";
                },
                ""},
               {"subtitle",
                [](Config& c) {
                  c.monitor_select.enabled = true;
                  c.monitor_select.ui.subtitle_font_size = 0;
                },
                "monitor_select.ui.subtitle_font_size must be between 1 and 2147483647"},
           });
}

// The validator is run on the whole vim section here; the finer points of key mappings are left to
// the test that follows.
TEST(ValidateRegionsTest, Vim) {
  RunCases(
      ValidateVim,
      {
          {"scope", [](Config& c) { c.vim.capture_scope = "Screen"; },
           "vim.capture_scope must be \"window\" or \"screen\""},
          {"font", [](Config& c) { c.vim.ui.font_size = 0; },
           "vim.ui.font_size must be between 1 and 2147483647"},
          {"keymap",
           [](Config& c) {
             // An empty right side is an error, not a way to disable keys; the message points to
             // <Nop> for that.
             c.vim.keymaps.normal = {{"x", ""}};
           },
           "vim.keymaps.normal \"x\": maps to nothing, write <Nop> to make the keys do nothing"},
          {"entry",
           [](Config& c) {
             // The strategy is set along with a scroll-only key, and the expected message names
             // the scroll key.
             AppConfig e;
             e.bundle_id = "com.a";
             e.strategy = "anything";
             e.scroll_step_half = 2;
             c.vim.app_configs = {e};
           },
           "vim.app_configs[0].scroll_step_half is only valid for scroll mode"},
          {"disabled",
           [](Config& c) {
             c.vim.enabled = false;
             c.vim.capture_scope = "Screen";
           },
           ""},
      });
}

// Rows with an empty expectation must pass, including the same left side in both tables. Where
// both sides of a mapping are bad, as with "<Del>" to "<bar>", the right side is the one reported.
// The duplicate rows depend on map order: " x" sorts before "<Space>x", so the second spelling is
// the one refused.
TEST(ValidateVimKeymapsTest, MappingsAndNotation) {
  using Table = std::map<std::string, std::string>;
  const struct {
    std::string name;
    Table normal;
    Table visual;
    std::string want;
  } cases[] = {
      {"plug", {{"s", "<Plug>(jump)"}}, {}, ""},
      {"same lhs in both tables", {{"gx", "<Nop>"}}, {{"gx", "<Nop>"}}, ""},
      {"escape",
       {{"a<Esc>", "<Nop>"}},
       {},
       "vim.keymaps.normal \"a<Esc>\": escape always cancels and leaves, so no mapping may use it"},
      {"no keys", {{"", "<Nop>"}}, {}, "vim.keymaps.normal \"\": maps no keys"},
      {"empty rhs",
       {},
       {{"x", ""}},
       "vim.keymaps.visual \"x\": maps to nothing, write <Nop> to make the keys do nothing"},
      {"unknown name",
       {{"<foo>", "x"}},
       {},
       "vim.keymaps.normal \"<foo>\": not a key vim mode reads: <foo>, write <lt> for a <"},
      {"unknown name on the right first",
       {{"<Del>", "<bar>"}},
       {},
       "vim.keymaps.normal \"<Del>\": not a key vim mode reads: <bar>, write <lt> for a <"},
      {"untypable key",
       {{"<Del>", "x"}},
       {},
       "vim.keymaps.normal \"<Del>\": not a key vim mode reads: <Del>"},
      {"internal command",
       {{"x", "<Plug>(mivo-go)"}},
       {},
       "vim.keymaps.normal \"x\": not a command vim mode has: <Plug>(mivo-go)"},
      {"plug without name",
       {{"x", "<Plug>()"}},
       {},
       "vim.keymaps.normal \"x\": not a key vim mode reads: <Plug>, write <lt> for a <"},
      {"same notation",
       {{"<CR>", "x"}, {"<cr>", "y"}},
       {},
       "vim.keymaps.normal \"<cr>\": maps the same keys as \"<CR>\""},
      {"space spellings",
       {{" x", "y"}, {"<Space>x", "z"}},
       {},
       "vim.keymaps.normal \"<Space>x\": maps the same keys as \" x\""},
      {"control letter", {{"<C-x>", "<Plug>(left-click)"}, {"<S-Tab>", "<Nop>"}}, {}, ""},
  };
  for (const auto& c : cases) {
    // The expectations hold bare messages, so Coded brings them to the form TextOf returns. A
    // success has no error text and must be compared with a plain empty string.
    EXPECT_EQ(TextOf(ValidateVimKeymaps(c.normal, c.visual)),
              c.want.empty() ? "" : testing::Coded(c.want))
        << c.name;
  }
}

// Similar wording is not enough to tell a bad key from a bad command, so this checks the cause
// each error carries.
TEST(CheckVimMappingTest, CausesTellTheKind) {
  auto key = CheckVimMapping("<Del>", "x");
  // The ASSERT forms end the test here, which keeps the lines below from dereferencing an empty
  // optional.
  ASSERT_TRUE(key);
  ASSERT_TRUE(key->Cause());
  EXPECT_TRUE(key->Cause()->Is(ErrNotVimModeKey()));
  auto command = CheckVimMapping("x", "<Plug>(nope)");
  ASSERT_TRUE(command && command->Cause());
  EXPECT_TRUE(command->Cause()->Is(ErrNotVimModeCommand()));
  // Shows the normal form used to spot duplicates: the modifier becomes upper case, the letter
  // after it stays as written, and the key name is capitalized.
  EXPECT_EQ(VimNotation("<c-w><space>"), "<C-w><Space>");
}

}  // namespace
}  // namespace mivo::config
