/*
 * Tests key mappings first as plain data and then inside a running machine. The keymap tests start
 * from the built-in rows or a small normal-mode table, merge or query them, and compare whole key
 * lists, so the order of keys matters too. The CheckMapping tests run one table of good and bad
 * rows, then confirm that the built-in rows and the command names pass the same check. The last
 * test applies a merged keymap to a machine and feeds it a key, which shows that a user's row
 * takes effect over the built-in one.
 */
#include "internal/domain/screentext/keymap.hpp"

#include <gtest/gtest.h>

#include "internal/domain/screentext/host.hpp"
#include "internal/domain/screentext/testwords.hpp"
#include "sorn/vim/machine.hpp"

namespace mivo::screentext {
namespace {

using sorn::vim::Mode;
using KeyList = std::vector<std::string>;

// Only normal mode gets rows, so a lookup in another mode finds nothing.
Keymap Normal(std::map<std::string, std::string> rows) { return Keymap({{Mode::kNormal, std::move(rows)}}); }

TEST(Keymap, DefaultRowsAndTheirChords) {
  const Keymap km = DefaultKeymap();
  EXPECT_EQ(km.rows().at(Mode::kNormal).size(), 20u);
  EXPECT_EQ(km.rows().at(Mode::kVisual).at("<CR>"), "gs");
  EXPECT_EQ(km.Chords(), KeyList({"Ctrl+B", "Ctrl+D", "Ctrl+E", "Ctrl+F", "Ctrl+L", "Ctrl+U", "Ctrl+Y"}));
  // Only <C-a> to <C-z> are chords the event tap can hold back.
  const Keymap user = Normal({{"<C-x>", "<Plug>(jump)"}, {"<C-]>", "<Plug>(jump)"}, {"<C-X>", "x"}});
  // The user's three rows add a single chord: <C-x> and <C-X> are the same key once rewritten, and
  // <C-]> lies outside the letters.
  EXPECT_EQ(km.With(user).Chords(),
            KeyList({"Ctrl+B", "Ctrl+D", "Ctrl+E", "Ctrl+F", "Ctrl+L", "Ctrl+U", "Ctrl+X", "Ctrl+Y"}));
}

TEST(Keymap, WithRewritesLeftSidesAndLaterRowsWin) {
  // Both normal-mode left sides are spelled differently from the engine's notation, and insert
  // mode is one the built-in rows lack.
  const Keymap user({{Mode::kNormal, {{"<cr>", "<Plug>(right-click)"}, {"<C-X>", "x"}}},
                     {Mode::kInsert, {{"jk", "<Esc>"}}}});
  const Keymap base = DefaultKeymap();
  const Keymap merged = base.With(user);
  const auto& normal = merged.rows().at(Mode::kNormal);
  EXPECT_EQ(normal.at("<CR>"), "<Plug>(right-click)");
  EXPECT_FALSE(normal.contains("<cr>"));
  EXPECT_EQ(normal.at("<C-x>"), "x");
  // Of the 20 built-in rows, <cr> replaces <CR> and <C-x> is new, which makes 21.
  EXPECT_EQ(normal.size(), 21u);
  EXPECT_TRUE(merged.rows().contains(Mode::kInsert));
  EXPECT_TRUE(merged.rows().contains(Mode::kVisual));
  // Neither input changes.
  EXPECT_EQ(base.rows().at(Mode::kNormal).at("<CR>"), "<Plug>(left-click)");
  EXPECT_TRUE(user.rows().at(Mode::kNormal).contains("<cr>"));
}

TEST(Keymap, HeldFollowsTheEnginesMappingWait) {
  // gc is a complete row and also the start of gcc, so after g and c the engine has to wait for
  // one more key.
  const Keymap km = Normal({{"gc", "<Plug>(left-click)"}, {"gcc", "x"}, {"ab", "y"}});
  struct Case {
    KeyList held;
    std::string key;
    KeyList want;
  };
  const Case cases[] = {
      {{}, "g", {"g"}},
      {{"g"}, "c", {"g", "c"}},
      // gc runs, and x leads nowhere.
      {{"g", "c"}, "x", {}},
      {{"g", "c"}, "c", {}},
      // g is typed as itself; a then starts the ab row.
      {{"g"}, "a", {"a"}},
      {{}, "z", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(km.Held(Mode::kNormal, c.held, c.key), c.want) << testing::PrintToString(c.held) << " + " << c.key;
  }
  // The table has no visual rows, so g is not held there.
  EXPECT_EQ(km.Held(Mode::kVisual, {}, "g"), KeyList{});
}

TEST(Keymap, RunsLeadsAndStarts) {
  const Keymap km = DefaultKeymap();
  EXPECT_EQ(km.Runs(Mode::kNormal, {"g", "c"}), KeyList({"<Plug>(left-click)"}));
  // A command call counts as one key, so this right side splits into three.
  EXPECT_EQ(km.Runs(Mode::kNormal, {"z", "z"}), KeyList({"z", "z", "<Plug>(center-line)"}));
  EXPECT_EQ(km.Runs(Mode::kNormal, {"g"}), std::nullopt);
  EXPECT_EQ(km.Runs(Mode::kInsert, {"s"}), std::nullopt);
  EXPECT_TRUE(km.starts(Mode::kNormal, {"g"}));
  EXPECT_FALSE(km.starts(Mode::kNormal, {"g", "c"}));
  // An empty key list begins every left side, yet insert mode has no rows to match.
  EXPECT_FALSE(km.starts(Mode::kInsert, {}));

  auto calls = [](std::string plug) {
    // The name is captured by copy because the returned function outlives this call's parameter.
    return [plug](const KeyList& rhs) { return std::ranges::find(rhs, "<Plug>(" + plug + ")") != rhs.end(); };
  };
  EXPECT_TRUE(km.Leads(Mode::kNormal, {"g"}, calls("middle-click")));
  // A left side exactly as long as the keys counts here, while starts wants a longer one.
  EXPECT_TRUE(km.Leads(Mode::kNormal, {"z", "z"}, calls("center-line")));
  EXPECT_FALSE(km.Leads(Mode::kNormal, {"g"}, calls("jump")));
  EXPECT_FALSE(km.Leads(Mode::kNormal, {"z", "z", "z"}, calls("center-line")));
  EXPECT_FALSE(km.Leads(Mode::kInsert, {}, calls("jump")));
}

TEST(CheckMapping, Messages) {
  struct Case {
    std::string lhs, rhs;
    std::string want;  // empty: accepted
    // Null means only the text is compared.
    const derrors::Error* cause = nullptr;
  };
  const Case cases[] = {
      {"s", "<Plug>(jump)", ""},
      {"s", "<Nop>", ""},
      {"<C-x>", "gg", ""},
      {"<S-Tab><Up> ", "<Plug>(scroll-half-right)", ""},
      {"\u00e9", "x<lt>", ""},
      {"", "x", "maps no keys"},
      {"ab<Esc>", "x", "escape always cancels and leaves, so no mapping may use it"},
      {"<Del>", "x", "not a key vim mode reads: <Del>", &ErrNotVimModeKey()},
      {"<C-X>", "x", ""},
      {"<C-^>", "x", "not a key vim mode reads: <C-^>", &ErrNotVimModeKey()},
      {"<Plug>(jump)", "x", "not a key vim mode reads: <Plug>(jump)", &ErrNotVimModeKey()},
      {"<Nop>", "x", "not a key vim mode reads: <Nop>", &ErrNotVimModeKey()},
      {"s", "", "maps to nothing, write <Nop> to make the keys do nothing"},
      {"s", "<Plug>(mivo-go)", "not a command vim mode has: <Plug>(mivo-go)", &ErrNotVimModeCommand()},
      {"s", "x<Plug>(jumpy)", "not a command vim mode has: <Plug>(jumpy)", &ErrNotVimModeCommand()},
      // Names the engine does not know, also before a bad left side.
      {"<Bogus>", "x", "not a key vim mode reads: <Bogus>, write <lt> for a <", &ErrNotVimModeKey()},
      {"<Del>", "<Frob>", "not a key vim mode reads: <Frob>, write <lt> for a <", &ErrNotVimModeKey()},
      {"s", "<Plug>()", "not a key vim mode reads: <Plug>, write <lt> for a <", &ErrNotVimModeKey()},
      // Not names: an empty pair, a space inside, a lone bracket.
      {"<>", "x", ""},
      {"< >", "x", ""},
      {"a<b", "<", ""},
  };
  for (const Case& c : cases) {
    const derrors::MaybeError err = CheckMapping(c.lhs, c.rhs);
    if (c.want.empty()) {
      // The streamed text is evaluated only when the expectation fails, so an empty err is not
      // dereferenced on success.
      EXPECT_FALSE(err) << c.lhs << " -> " << c.rhs << ": " << err->Text();
      continue;
    }
    // ASSERT leaves the test here when there is no error, since the lines below dereference it.
    ASSERT_TRUE(err) << c.lhs << " -> " << c.rhs;
    EXPECT_EQ(err->Text(), c.want);
    if (c.cause != nullptr) {
      EXPECT_TRUE(derrors::Is(*err, *c.cause)) << c.want;
    }
  }
}

TEST(CheckMapping, EveryDefaultRowPassesAndEveryPlugIsKnown) {
  const Keymap km = DefaultKeymap();
  for (const auto& [mode, rows] : km.rows()) {
    for (const auto& [lhs, rhs] : rows) EXPECT_FALSE(CheckMapping(lhs, rhs)) << lhs;
  }
  ASSERT_EQ(PlugNames().size(), 19u);
  for (std::string_view name : PlugNames()) {
    // The left side s is valid by itself, so a failure points at the command name.
    EXPECT_FALSE(CheckMapping("s", "<Plug>(" + std::string(name) + ")")) << name;
  }
}

// A user's s row mapped to <Nop> replaces the jump row in a machine: s then
// does nothing.
TEST(Keymap, NopRowSilencesAKey) {
  auto host = NewHost(New(testwords::Line("one two", 0, 0, 1)), 0, nullptr);
  // Both machines share this counter, so it staying at 1 after the second feed proves that the
  // quiet machine did not jump.
  int jumps = 0;
  auto jump = [&](const sorn::vim::Text&, int64_t, int64_t) {
    ++jumps;
    return sorn::vim::PlugResult{};
  };
  auto m = NewMachine(host);
  m->HostCommand("jump", jump);
  // No keymap was applied to this machine, so the jump shows that NewMachine already installs the
  // built-in s row.
  EXPECT_FALSE(m->Feed("s"));
  EXPECT_EQ(jumps, 1);

  auto quiet = NewMachine(host);
  quiet->HostCommand("jump", jump);
  DefaultKeymap().With(Normal({{"s", "<Nop>"}})).Apply(*quiet);
  EXPECT_FALSE(quiet->Feed("s"));
  EXPECT_EQ(jumps, 1);
  EXPECT_EQ(host->Cursor(), 0);
  // Vim's own s deletes a character, so the unchanged text shows that <Nop> does not fall back to
  // it.
  EXPECT_EQ(host->Screen()->String(), "one two");
}

}  // namespace
}  // namespace mivo::screentext
