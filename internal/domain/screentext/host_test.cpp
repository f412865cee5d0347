#include "internal/domain/screentext/host.hpp"

#include <gtest/gtest.h>

#include "internal/domain/screentext/testwords.hpp"
#include "sorn/vim/machine.hpp"

namespace mivo::screentext {
namespace {

namespace vim = sorn::vim;
using testwords::Boxed;
using testwords::Icon;

// "one two" on one line, 8 pixels a cell.
TextPtr OneLine() { return New(testwords::Line("one two", 0, 0, 1)); }

// Three one-word blocks side by side: "aa", "bb", "cc" at x 0, 400, 800.
TextPtr ThreeBlocks() {
  return New({Boxed("aa", 0, 0, 8, 16, 1), Boxed("bb", 400, 0, 8, 16, 1), Boxed("cc", 800, 0, 8, 16, 1)});
}

struct Recorder {
  std::vector<std::string> yanks;
  std::vector<std::pair<std::vector<vim::Edit>, std::string>> applied;
  int undos = 0;
  int redos = 0;

  std::shared_ptr<Host> Editing(TextPtr text, int64_t cursor = 0) {
    auto host = NewHost(std::move(text), cursor, [this](const std::string& s) { yanks.push_back(s); });
    host->OnApply = [this](const std::vector<vim::Edit>& edits, const std::string& label) -> derrors::MaybeError {
      applied.emplace_back(edits, label);
      return std::nullopt;
    };
    host->OnUndo = [this] { ++undos; };
    host->OnRedo = [this] { ++redos; };
    return host;
  }
};

vim::Error Feed(vim::Machine& m, std::initializer_list<std::string_view> keys) {
  for (std::string_view k : keys) {
    if (vim::Error err = m.Feed(std::string(k))) return err;
  }
  return {};
}

TEST(ScreenHost, ReadOnlyWithoutOnApplyButYanksStillArrive) {
  std::vector<std::string> yanks;
  auto host = NewHost(OneLine(), 0, [&](const std::string& s) { yanks.push_back(s); });
  EXPECT_EQ(host->Editable().Text(), "the screen is read only");
  EXPECT_EQ(host->Apply({{0, 1, ""}}, "x").Text(), "the screen is read only");
  auto m = NewMachine(host);
  EXPECT_FALSE(Feed(*m, {"y", "w"}));
  EXPECT_EQ(yanks, std::vector<std::string>{"one "});
  EXPECT_EQ(Feed(*m, {"x"}).Text(), "the screen is read only");
  EXPECT_EQ(Feed(*m, {"d", "w"}).Text(), "the screen is read only");
  EXPECT_EQ(host->Screen()->String(), "one two");
  // Undo and redo without handlers have no step to take.
  EXPECT_TRUE(host->Undo().err.Is(vim::ErrNoStep()));
  EXPECT_TRUE(host->Redo().err.Is(vim::ErrNoStep()));
}

TEST(ScreenHost, ApplyHandsEditsOnAndInstallsTheEditedText) {
  Recorder rec;
  auto host = rec.Editing(OneLine());
  auto m = NewMachine(host);
  ASSERT_FALSE(Feed(*m, {"d", "w"}));
  ASSERT_EQ(rec.applied.size(), 1u);
  EXPECT_EQ(rec.applied[0].first, (std::vector<vim::Edit>{{0, 4, ""}}));
  EXPECT_EQ(rec.applied[0].second, "dw");
  EXPECT_EQ(host->Screen()->String(), "two");
  ASSERT_FALSE(Feed(*m, {"u"}));
  EXPECT_EQ(rec.undos, 1);
  ASSERT_FALSE(Feed(*m, {"<C-r>"}));
  EXPECT_EQ(rec.redos, 1);
  // A yank reaches the clipboard and still puts from the unnamed register.
  ASSERT_FALSE(Feed(*m, {"y", "w", "P"}));
  EXPECT_EQ(rec.yanks, (std::vector<std::string>{"one ", "two"}));  // the deleted word first
  EXPECT_EQ(rec.applied.back().first, (std::vector<vim::Edit>{{0, 0, "two"}}));
  EXPECT_EQ(host->Screen()->String(), "twotwo");
}

TEST(ScreenHost, RefusalsLeaveTextAndCursorAndKeepTheCodedError) {
  Recorder rec;
  auto host = rec.Editing(OneLine(), 4);
  const derrors::Error busy(derrors::kNotSupported, "the application takes no typing");
  host->OnApply = [&](const std::vector<vim::Edit>&, const std::string&) -> derrors::MaybeError { return busy; };
  vim::Error err = host->Apply({{0, 1, ""}}, "x");
  EXPECT_EQ(err.Text(), busy.Text());
  ASSERT_TRUE(host->Cause(err));
  EXPECT_TRUE(derrors::IsCode(*host->Cause(err), derrors::kNotSupported));
  EXPECT_FALSE(host->Cause(vim::Error::New(busy.Text())));
  EXPECT_EQ(host->Screen()->String(), "one two");
  EXPECT_EQ(host->Cursor(), 4);

  // The gate comes first, for changes, undo and redo alike.
  int gated = 0;
  host->CanEdit = [&]() -> derrors::MaybeError {
    ++gated;
    return derrors::Error(derrors::kActionFailed, "no focused text");
  };
  EXPECT_EQ(host->Editable().Text(), "[ACTION_FAILED] no focused text");
  EXPECT_EQ(host->Apply({{0, 1, ""}}, "x").Text(), "[ACTION_FAILED] no focused text");
  const vim::UndoStep undo = host->Undo();
  EXPECT_EQ(undo.err.Text(), "[ACTION_FAILED] no focused text");
  EXPECT_EQ(undo.line_pos, 0);
  EXPECT_EQ(undo.cursor, 0);
  EXPECT_EQ(rec.undos, 0);
  EXPECT_EQ(gated, 3);

  host->CanEdit = nullptr;
  const vim::UndoStep ok = host->Undo();
  EXPECT_FALSE(ok.err);
  EXPECT_EQ(ok.line_pos, 4);
  EXPECT_EQ(ok.cursor, 4);
}

TEST(ScreenHost, MarksKeepNoLettersAndOnlyTheEnginesSurviveARead) {
  auto host = NewHost(OneLine(), 0, nullptr);
  host->SetMark('a', 2);
  host->SetMark(U'\u00e9', 2);
  host->SetMark('A', 2);
  host->SetMark('\'', 3);
  host->SetMark('[', 7);
  host->SetMark(kEngineMarks, 1);
  host->SetMark(kEngineMarks - 1, 1);
  host->SetMark('<', 8);
  EXPECT_FALSE(host->GetMark('a'));
  EXPECT_FALSE(host->GetMark(U'\u00e9'));
  EXPECT_FALSE(host->GetMark('A'));
  EXPECT_EQ(host->GetMark('\''), 3);
  EXPECT_EQ(host->GetMark('['), 7);  // the text length
  EXPECT_FALSE(host->GetMark('<'));  // beyond it
  host->DeleteMark('\'');
  EXPECT_FALSE(host->GetMark('\''));

  host->Replace(New(testwords::Line("other words", 0, 0, 1)), 5);
  EXPECT_EQ(host->Cursor(), 5);
  EXPECT_EQ(host->Screen()->String(), "other words");
  EXPECT_EQ(host->GetMark(kEngineMarks), 1);
  EXPECT_FALSE(host->GetMark(kEngineMarks - 1));
  EXPECT_FALSE(host->GetMark('['));

  // Through the engine: a letter mark is never found, ' is.
  auto m = NewMachine(host);
  ASSERT_FALSE(Feed(*m, {"w", "m", "a", "0", "`", "a"}));
  EXPECT_EQ(host->Cursor(), 0);
  ASSERT_FALSE(Feed(*m, {"w", "m", "'", "0", "`", "'"}));
  EXPECT_EQ(host->Cursor(), 6);
}

TEST(ScreenHost, GoalAndAtGoal) {
  auto host = NewHost(OneLine(), 0, nullptr);
  const Text& t = *host->Screen();
  ASSERT_EQ(t.Box(1), geom::R(8, 0, 16, 16));
  EXPECT_EQ(host->Goal(1), 12);
  EXPECT_EQ(host->Goal(-5), 4);
  EXPECT_EQ(host->Goal(t.Len()), t.boxAt(t.Len() - 1).max.x);
  EXPECT_EQ(host->Goal(1000), t.boxAt(t.Len() - 1).max.x);
  EXPECT_EQ(NewHost(New({}), 0, nullptr)->Goal(3), 0);

  EXPECT_EQ(host->AtGoal(0, 12), 1);
  EXPECT_EQ(host->AtGoal(0, 8), 0);  // on the edge of o and n: the earlier wins
  EXPECT_EQ(host->AtGoal(0, -100), 0);
  EXPECT_EQ(host->AtGoal(0, std::numeric_limits<int64_t>::max()), 6);
  EXPECT_EQ(host->AtGoal(0, std::numeric_limits<int64_t>::min()), 0);
  EXPECT_EQ(host->AtGoal(4, 0), 4);  // only from pos onwards

  // An empty line answers the position given.
  auto blank = NewHost(New({Boxed("ab", 0, 0, 8, 16, 1), Boxed("cd", 400, 0, 8, 16, 1)}), 0, nullptr);
  ASSERT_EQ(blank->Screen()->String(), "ab\n\ncd");
  EXPECT_EQ(blank->AtGoal(3, 500), 3);
}

// Vertical motions keep the screen column, not the byte column: on an
// indented line j lands on the character under the cursor's pixels.
TEST(ScreenMachine, VerticalMotionsKeepThePixelColumn) {
  std::vector<Word> words = testwords::Line("abcdef", 0, 0, 1);
  for (Word& w : testwords::Line("xyz", 24, 20, 2)) words.push_back(w);
  auto host = NewHost(New(words), 0, nullptr);
  const std::string& s = host->Screen()->String();
  const int64_t x = static_cast<int64_t>(s.find('x'));
  ASSERT_NE(s.find('\n'), std::string::npos) << s;
  auto m = NewMachine(host);
  ASSERT_FALSE(Feed(*m, {"3", "l", "j"}));  // from d, x 28
  EXPECT_EQ(host->Cursor(), x);
  ASSERT_FALSE(Feed(*m, {"k"}));
  EXPECT_EQ(host->Cursor(), 3);
  // From a, x 4: the indentation has boxes of its own, the first is nearest.
  ASSERT_FALSE(Feed(*m, {"0", "j"}));
  EXPECT_EQ(host->Cursor(), s.find('\n') + 1);
}

TEST(ScreenHost, ViewportShowsTheWholeText) {
  std::vector<Word> words;
  for (int i = 0; i < 40; ++i) words.push_back(Boxed("w" + std::to_string(i), 0, i * 20, 8, 16, i + 1));
  auto host = NewHost(New(words), 0, nullptr);
  ASSERT_EQ(host->Screen()->Lines(), 40);
  const vim::View v = host->Viewport();
  EXPECT_EQ(v.top, 0);
  EXPECT_EQ(v.lines, 40);
  EXPECT_EQ(v.width, 9223372036854775807);
}

TEST(ScreenHost, WindowKeysMoveBetweenContainers) {
  const TextPtr t = ThreeBlocks();
  ASSERT_EQ(t->String(), "aa\n\nbb\n\ncc");
  struct Case {
    std::string command;
    int64_t from;
    int64_t want;  // -1: fails
  };
  const Case cases[] = {
      {"<C-w>l", 0, 4},
      {"2<C-w>l", 0, 8},
      {"3<C-w>l", 0, 8},  // at most three, stops at the edge
      {"x<C-w>l", 0, 4},  // not a number counts as 1
      {"0<C-w>l", 0, 4},
      {"<C-w>h", 8, 5},  // the byte nearest the cursor's point
      {"<C-w>h", 0, -1},
      {"<C-w>w", 8, 1},  // reading order wraps
      {"<C-w>W", 0, 8},
      {"4<C-w>w", 0, 4},
      {"1000000000<C-w>w", 0, 4},  // whole rounds are skipped
      {"<C-w>q", 0, -1},
      {"<C-w>", 0, -1},
      {"<C-w>j", 0, -1},
      {"<C-w>l", 2, -1},  // the blank line between blocks is in none
  };
  for (const Case& c : cases) {
    auto host = NewHost(t, c.from, nullptr);
    vim::Error err = host->Unhandled(c.command);
    if (c.want < 0) {
      EXPECT_EQ(err.Text(), "no container that way") << c.command << " from " << c.from;
      EXPECT_EQ(host->Cursor(), c.from);
    } else {
      EXPECT_FALSE(err) << c.command << ": " << err.Text();
      EXPECT_EQ(host->Cursor(), c.want) << c.command << " from " << c.from;
    }
  }
  auto single = NewHost(OneLine(), 0, nullptr);
  for (std::string dir : {"h", "j", "k", "l", "w", "W"}) {
    EXPECT_EQ(single->Unhandled("<C-w>" + dir).Text(), "no container that way") << dir;
  }
  // The engine sends the count it was given with the window key.
  auto host = NewHost(t, 0, nullptr);
  auto m = NewMachine(host);
  ASSERT_FALSE(Feed(*m, {"2", "<C-w>", "l"}));
  EXPECT_EQ(host->Cursor(), 8);
}

TEST(ScreenHost, OtherCommandsGoToExOrFail) {
  auto host = NewHost(OneLine(), 0, nullptr);
  EXPECT_EQ(host->Unhandled("frob").Text(), "not a command");
  std::vector<std::string> seen;
  host->Ex = [&](const std::string& cmd) -> derrors::MaybeError {
    seen.push_back(cmd);
    if (cmd == "bad") return derrors::Error(derrors::kInvalidInput, "bad command");
    return std::nullopt;
  };
  EXPECT_FALSE(host->Unhandled("frob"));
  vim::Error err = host->Unhandled("bad");
  EXPECT_EQ(err.Text(), "[INVALID_INPUT] bad command");
  ASSERT_TRUE(host->Cause(err));
  EXPECT_EQ(host->Cause(err)->Message(), "bad command");
  EXPECT_EQ(seen, (std::vector<std::string>{"frob", "bad"}));
}

TEST(ScreenMachine, IconCommandsWalkThePlaceholders) {
  const TextPtr t = New({Boxed("a", 0, 0, 8, 16, 1), Icon(16, 0, 24, 16), Boxed("b", 32, 0, 8, 16, 1),
                         Icon(48, 0, 56, 16), Boxed("c", 64, 0, 8, 16, 1)});
  ASSERT_EQ(t->IconStarts().size(), 2u);
  const int64_t first = t->IconStarts()[0];
  const int64_t second = t->IconStarts()[1];
  auto host = NewHost(t, 0, nullptr);
  auto m = NewMachine(host);
  ASSERT_FALSE(Feed(*m, {"]", "i"}));
  EXPECT_EQ(host->Cursor(), first);
  ASSERT_FALSE(Feed(*m, {"5", "]", "i"}));  // fewer icons that way: stays
  EXPECT_EQ(host->Cursor(), first);
  ASSERT_FALSE(Feed(*m, {"]", "i"}));
  EXPECT_EQ(host->Cursor(), second);
  ASSERT_FALSE(Feed(*m, {"$", "2", "[", "i"}));
  EXPECT_EQ(host->Cursor(), first);
}

TEST(ScreenMachine, ContainerObjectsFoldedSearchAndClipboard) {
  std::vector<std::string> yanks;
  auto host = NewHost(New({Boxed("caf\u00e9", 0, 0, 8, 16, 1), Boxed("bb", 400, 0, 8, 16, 1)}), 0,
                      [&](const std::string& s) { yanks.push_back(s); });
  ASSERT_EQ(host->Screen()->String(), "caf\u00e9\n\nbb");
  auto m = NewMachine(host);
  // Folded, case-ignoring search finds the accented word from plain text.
  ASSERT_FALSE(Feed(*m, {"G", "/", "c", "a", "f", "e", "<CR>"}));
  EXPECT_EQ(host->Cursor(), 0);
  ASSERT_FALSE(Feed(*m, {"y", "i", "c"}));
  ASSERT_FALSE(Feed(*m, {"y", "a", "c"}));
  EXPECT_EQ(yanks, (std::vector<std::string>{"caf\u00e9", "caf\u00e9\n\n"}));
  EXPECT_EQ(m->Register('"').text, "caf\u00e9\n\n");
}

// A linewise selection that covers a container exactly is that container
// already: the container object answers the one around it.
TEST(ScreenMachine, ContainerObjectsInVisualModeGrowFromTheSelection) {
  struct Case {
    std::vector<std::string_view> keys;
    std::string yanked;
  };
  const Case cases[] = {
      {{"v", "i", "c", "y"}, "bb"},
      {{"V", "i", "c", "y"}, "aa\n\nbb\n\ncc"},
      {{"<C-v>", "i", "c", "y"}, "aa\n\nbb\n\ncc"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> yanks;
    auto host = NewHost(ThreeBlocks(), 4, [&](const std::string& s) { yanks.push_back(s); });
    auto m = NewMachine(host);
    for (std::string_view k : c.keys) ASSERT_FALSE(m->Feed(std::string(k))) << k;
    EXPECT_EQ(yanks, std::vector<std::string>{c.yanked}) << c.keys[0];
  }
}

}  // namespace
}  // namespace mivo::screentext
