/*
 * Checks monitor select's labels and typing session on their own, then drives the mode and the
 * handler's monitor moves against fakes. The fixture tests set up screens and config, call
 * Build(), act through the handler, and then compare the fake pointer, the published events and
 * the last overlay frame. A monitor select confirmation moves the pointer on a task, so those
 * tests call Settle() before looking at the pointer. MoveMonitor and MoveMonitorByName finish the
 * move before they return and need no such wait.
 */
#include <string>
#include <variant>
#include <vector>

#include "internal/app/modes/handler_testing.hpp"
#include "internal/app/modes/monitorselect.hpp"
#include "internal/domain/grid/grid.hpp"

namespace mivo::modes {
namespace {

using testing::HandlerTest;
using testing::ModeId;
using Lines = std::vector<std::string>;

std::vector<MonitorSelectTarget> Displays(const std::vector<std::pair<std::string, geom::Rect>>& list) {
  std::vector<MonitorSelectTarget> out;
  for (const auto& [name, bounds] : list) out.push_back({name, bounds, ""});
  return out;
}

// Joins name and label, so one comparison covers both the order of the displays and the label each
// one got.
std::vector<std::string> Names(const std::vector<MonitorSelectTarget>& targets) {
  std::vector<std::string> out;
  for (const auto& t : targets) out.push_back(t.name + "=" + t.label);
  return out;
}

TEST(MonitorSelectSessionTest, LabelsGoToDisplaysInSpatialOrder) {
  struct Case {
    std::string name;
    std::vector<MonitorSelectTarget> displays;
    Lines want;
  };
  // "Top" comes first because its top edge is at -900, though it lies further right. In the last
  // case the three displays of height 200 precede "tall" at 300, the two of width 200 precede
  // "wide", and "alpha" precedes "Zed" only because names are compared in lower case.
  const std::vector<Case> cases = {
      {"side by side", Displays({{"B", {{1920, 0}, {3840, 1080}}}, {"A", {{0, 0}, {1920, 1080}}}}), {"A=1", "B=2"}},
      {"higher first", Displays({{"Main", {{0, 0}, {1920, 1080}}}, {"Top", {{500, -900}, {2100, 0}}}}),
       {"Top=1", "Main=2"}},
      {"same corner: shorter, narrower, then name",
       Displays({{"tall", {{0, 0}, {100, 300}}},
                 {"wide", {{0, 0}, {300, 200}}},
                 {"Zed", {{0, 0}, {200, 200}}},
                 {"alpha", {{0, 0}, {200, 200}}}}),
       {"alpha=1", "Zed=2", "wide=3", "tall=4"}},
  };
  for (const Case& c : cases) {
    auto session = MonitorSelectSession::New(c.displays, "123456789");
    ASSERT_TRUE(session.has_value()) << c.name;
    EXPECT_EQ(Names(session->Targets()), c.want) << c.name;
  }
  EXPECT_FALSE(MonitorSelectSession::New(Displays({{"One", {{0, 0}, {10, 10}}}}), "12").has_value());
}

TEST(MonitorSelectSessionTest, LabelsStayConfirmableBeyondTheAlphabet) {
  EXPECT_EQ(MonitorSelectLabels("123", 3), (Lines{"1", "2", "3"}));
  // "3" is split into 31, 32 and 33, which makes five labels, and the surplus 33 is cut.
  EXPECT_EQ(MonitorSelectLabels("123", 4), (Lines{"1", "2", "31", "32"}));
  // From a, b: splitting b gives a, ba, bb; splitting a, now the only short one, gives aa, ab, ba,
  // bb; splitting bb gives the five expected.
  EXPECT_EQ(MonitorSelectLabels("ab", 5), (Lines{"aa", "ab", "ba", "bba", "bbb"}));
  EXPECT_EQ(MonitorSelectLabels("aAb", 2), (Lines{"a", "b"}));  // repeats in either case count once
  EXPECT_EQ(MonitorSelectLabels("", 2), (Lines{"", ""}));

  // Ten displays over nine characters: every one of them can be typed.
  std::vector<MonitorSelectTarget> ten;
  // The displays stand in a row from left to right, so index i is also the spatial position of "D"
  // + i.
  for (int i = 0; i < 10; ++i) ten.push_back({"D" + std::to_string(i), {{i * 100, 0}, {i * 100 + 100, 100}}, ""});
  for (int i = 0; i < 10; ++i) {
    // A fresh session for each display, because a confirmed label stays in the session's input.
    auto session = MonitorSelectSession::New(ten, "123456789");
    ASSERT_TRUE(session.has_value());
    const std::string label = session->Targets()[static_cast<std::size_t>(i)].label;
    std::optional<MonitorSelectTarget> chosen;
    for (std::size_t k = 0; k < label.size(); ++k) {
      // No display may be chosen before the last character of its label. Here the labels are 1 to
      // 8, then 91 and 92.
      EXPECT_FALSE(chosen.has_value()) << label;
      chosen = session->HandleCharacter(label.substr(k, 1));
    }
    ASSERT_TRUE(chosen.has_value()) << label;
    EXPECT_EQ(chosen->name, "D" + std::to_string(i));
  }
}

TEST(MonitorSelectSessionTest, TypingNarrowsBackspaceReselectsAndOtherKeysChangeNothing) {
  std::vector<MonitorSelectTarget> ten;
  for (int i = 0; i < 10; ++i) ten.push_back({"D" + std::to_string(i), {{i * 100, 0}, {i * 100 + 100, 100}}, ""});
  auto session = MonitorSelectSession::New(ten, "abcdefghi");
  ASSERT_TRUE(session.has_value());
  // "F5" is more than one character and "z" is outside the alphabet a to i; both must leave the
  // input empty.
  EXPECT_FALSE(session->HandleCharacter("F5").has_value());
  EXPECT_FALSE(session->HandleCharacter("z").has_value());
  EXPECT_EQ(session->Input(), "");
  EXPECT_FALSE(session->HandleCharacter("I").has_value());  // "ia" and "ib" begin with it
  EXPECT_EQ(session->Input(), "I");
  // Ten displays over nine letters get a to h, ia and ib, so index 8 is the first label that
  // begins with "i".
  EXPECT_EQ(session->SelectedIndex(), 8);
  const auto frame = session->Frame();
  EXPECT_EQ(frame[8].matched_prefix_len, 1);
  EXPECT_TRUE(frame[8].selected);
  EXPECT_EQ(frame[0].matched_prefix_len, 0);
  session->Backspace();
  EXPECT_EQ(session->Input(), "");
  EXPECT_EQ(session->SelectedIndex(), 8);  // still matches the empty input
  // Unlike Backspace, Reset returns to the first display even though index 8 would still match.
  session->Reset();
  EXPECT_EQ(session->SelectedIndex(), 0);
  const auto chosen = session->HandleCharacter("C");
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(chosen->name, "D2");
}

// Two displays with the pointer on Main. Main is first in the system's list, while Left comes
// first in spatial order, so the tests can tell the two orders apart.
class MonitorTest : public HandlerTest {
 protected:
  MonitorTest() {
    add_modes = NewModes;
    config->hotkeys.bindings.clear();
    config->monitor_select.enabled = true;
    fakes.system->screens = {{"Main", {{0, 0}, {1920, 1080}}}, {"Left", {{-1280, 0}, {0, 1024}}}};
    fakes.system->SetCursor({100, 100});
  }
  // Waits for the handler's tasks by letting it go.
  void Settle() {
    // The handler is null afterwards, so later checks may use only the fakes, the app state and
    // Events().
    handler.reset();
  }
};

TEST_F(MonitorTest, MonitorSelectLabelsThenConfirmsAndMovesThePointer) {
  Build();
  handler->ActivateMode(Act(ModeId::kMonitorSelect));
  ASSERT_EQ(app_state->CurrentMode(), ModeId::kMonitorSelect);
  const auto frames = fakes.overlay->Frames();
  ASSERT_FALSE(frames.empty());
  const auto* frame = std::get_if<ports::MonitorSelectFrame>(&frames.back());
  ASSERT_NE(frame, nullptr);
  ASSERT_EQ(frame->targets.size(), 2u);
  EXPECT_EQ(frame->targets[0].name, "Left");  // same top edge, further left
  EXPECT_EQ(frame->targets[0].label, "1");
  EXPECT_EQ(frame->targets[1].label, "2");
  // Sets aside the events of the activation, so the comparison at the end sees only what the key
  // press caused.
  Events();
  handler->HandleKeyPress("1");
  // The mode is left during the key press itself; only the pointer move waits for the task.
  EXPECT_EQ(app_state->CurrentMode(), ModeId::kIdle);
  Settle();
  EXPECT_EQ(fakes.system->Cursor(), (geom::Point{-640, 512}));
  // The exit comes first because the confirmation leaves the mode before it starts the move.
  EXPECT_EQ(Events(), (Lines{"mode_exit monitor_select completed", "monitor_move"}));
}

TEST_F(MonitorTest, MonitorSelectWithOneDisplayMovesWithoutEnteringAndWithoutAnEvent) {
  fakes.system->screens = {{"Main", {{0, 0}, {1920, 1080}}}};
  Build();
  handler->ActivateMode(Act(ModeId::kGrid));
  Events();
  handler->ActivateMode(Act(ModeId::kMonitorSelect));
  EXPECT_EQ(app_state->CurrentMode(), ModeId::kIdle);
  Settle();
  // A single display needs no label and is confirmed at once. The pointer goes to Main's centre,
  // and as it was on Main already, no monitor_move follows.
  EXPECT_EQ(fakes.system->Cursor(), (geom::Point{960, 540}));
  EXPECT_EQ(Events(), (Lines{"mode_exit grid completed"}));
}

TEST_F(MonitorTest, MonitorSelectRefusals) {
  config->monitor_select.enabled = false;
  Build();
  handler->ActivateMode(Act(ModeId::kMonitorSelect));
  EXPECT_EQ(app_state->CurrentMode(), ModeId::kIdle);
  // An empty list is not a discovery error: it passes through to the refusal at the end of the
  // activation.
  fakes.system->screens.clear();
  config->monitor_select.enabled = true;
  auto result = handler->ActivateEnabledMode(Act(ModeId::kMonitorSelect));
  ASSERT_TRUE(result.refusal.has_value());
  EXPECT_EQ(result.refusal->Message(), "no selectable monitors");
}

TEST_F(MonitorTest, MoveMonitorWrapsBothWaysAndRefreshesTheActiveGrid) {
  fakes.system->screens.push_back({"Right", {{1920, 0}, {3840, 1080}}});
  Build();
  handler->ActivateMode(Act(ModeId::kGrid));
  Events();
  // Main is first in the system's list; previous wraps to the last.
  ASSERT_TRUE(handler->MoveMonitor(ctx::Context::Background(), -1));
  // Index 0 with step -1 over three displays gives 2, Right, whose centre is 1920 + 960 = 2880.
  EXPECT_EQ(fakes.system->Cursor(), (geom::Point{2880, 540}));
  EXPECT_EQ(Events(), (Lines{"monitor_move"}));
  EXPECT_EQ(app_state->CurrentMode(), ModeId::kGrid);
  const auto frames = fakes.overlay->Frames();
  const auto* frame = std::get_if<ports::GridFrame>(&frames.back());
  ASSERT_NE(frame, nullptr);
  // The grid's bounds start at (0,0) of its own display; the position among the displays is in the
  // overlay's active screen, checked below.
  EXPECT_EQ(frame->grid->Bounds(), (geom::Rect{{0, 0}, {1920, 1080}}));
  EXPECT_EQ(frame->input, "");
  EXPECT_EQ(fakes.overlay->ActiveScreen(), (geom::Rect{{1920, 0}, {3840, 1080}}));
  ASSERT_TRUE(handler->MoveMonitor(ctx::Context::Background(), 0));  // 0 counts as next: wraps to Main
  EXPECT_EQ(fakes.system->Cursor(), (geom::Point{960, 540}));
}

TEST_F(MonitorTest, MoveMonitorByNameAndItsRefusals) {
  Build();
  Events();
  ASSERT_TRUE(handler->MoveMonitorByName(ctx::Context::Background(), "left"));
  EXPECT_EQ(fakes.system->Cursor(), (geom::Point{-640, 512}));
  ASSERT_TRUE(handler->MoveMonitorByName(ctx::Context::Background(), "LEFT"));  // the same display again
  // The second move ended on the display it started from, so the two moves publish one event.
  EXPECT_EQ(Events(), (Lines{"monitor_move"}));
  auto missing = handler->MoveMonitorByName(ctx::Context::Background(), "Nowhere");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "monitor not found: Nowhere, available: Main, Left");
  fakes.system->screens.pop_back();
  auto one = handler->MoveMonitor(ctx::Context::Background(), 1);
  ASSERT_FALSE(one);
  EXPECT_EQ(one.error().Message(), "only one monitor detected; move_monitor requires at least two");
}

TEST_F(MonitorTest, MoveMonitorKeepsTheRecursiveGridDepth) {
  // Big is twice as wide and twice as high as Main, which makes the scaled cell easy to check.
  fakes.system->screens = {{"Main", {{0, 0}, {1800, 900}}}, {"Big", {{1800, 0}, {5400, 1800}}}};
  Build();
  handler->ActivateMode(Act(ModeId::kRecursiveGrid));
  handler->HandleKeyPress("r");
  handler->HandleKeyPress("n");  // (0,0)-(600,300), then its bottom-right cell (400,200)-(600,300)
  ASSERT_TRUE(handler->MoveMonitor(ctx::Context::Background(), 1));
  const auto frames = fakes.overlay->Frames();
  const auto* frame = std::get_if<ports::RecursiveGridFrame>(&frames.back());
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->depth, 2);
  // The cell (400,200)-(600,300) doubled. Big's own offset of 1800 is not in it, since the bounds
  // are relative to the display.
  EXPECT_EQ(frame->bounds, (geom::Rect{{800, 400}, {1200, 600}}));
  EXPECT_FALSE(handler->CurrentSelectionPoint().has_value());
}

}  // namespace
}  // namespace mivo::modes
