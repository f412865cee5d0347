/*
 * Runs the handler with its real modes over fake services and checks how commands and key presses
 * move the pointer, click, copy text, publish events and change the mode. A typical test opens a
 * session with Open, looks up labels in the last hints frame, then presses keys or calls a
 * command. Steps and copies finish in the background, so WaitForRuns or WaitForSelection comes
 * before the checks that depend on them. Calling Events also discards what was published so far,
 * which some tests use to start from an empty list.
 */
#include <chrono>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "internal/app/modes/handler_testing.hpp"
#include "internal/strutil/strutil.hpp"

namespace mivo::modes {
namespace {

using testing::HandlerTest;
using testing::ModeId;
using Lines = std::vector<std::string>;

TEST(CopiesBeforeOtherStepsTest, IsFalseOnlyForACopyAfterAnotherStep) {
  using S = std::vector<std::string>;
  EXPECT_TRUE(CopiesBeforeOtherSteps(S{}, false));
  EXPECT_TRUE(CopiesBeforeOtherSteps(S{"action left_click"}, false));
  EXPECT_TRUE(CopiesBeforeOtherSteps(S{"action copy_text", "action left_click"}, false));
  // The two spaces do not hide the copy: the step still counts as copy_text.
  EXPECT_FALSE(CopiesBeforeOtherSteps(S{"action left_click", "action  copy_text"}, false));
  EXPECT_TRUE(CopiesBeforeOtherSteps(S{"action left_click", "action session_action"}, false));
  // The flag makes session_action count as a copy; with false, the same steps pass.
  EXPECT_FALSE(CopiesBeforeOtherSteps(S{"action left_click", "action session_action"}, true));
  // With an extra argument the step is not taken for a copy.
  EXPECT_TRUE(CopiesBeforeOtherSteps(S{"action left_click", "action copy_text --x"}, false));
}

// `source` matters to the copy tests: text of a "vision" element is read from the screen again
// while its session is open, whereas an "axtree" element gives its title.
element::ElementPtr Button(std::string id, geom::Rect bounds, std::string title, std::string source = "axtree") {
  std::vector<element::Option> options{element::WithTitle(std::move(title)), element::WithSource(std::move(source))};
  return element::NewElement(std::move(id), bounds, "AXButton", options).value();
}

// The real modes over five titled buttons in a row on the 1440x900 screen.
class InputTest : public HandlerTest {
 protected:
  InputTest() {
    // Set before Build, so that the handler gets the real modes.
    add_modes = NewModes;
    // Without configured bindings, the keys pressed in the tests are left to the modes.
    config->hotkeys.bindings.clear();
    for (int i = 0; i < 5; ++i) {
      const std::string name = "b" + std::to_string(i);
      // Button i spans x from 100 + 100i to 180 + 100i and y from 100 to 120, so b2 has its centre
      // at (340, 110).
      fakes.accessibility->elements.push_back(
          Button(name, {{100 + 100 * i, 100}, {180 + 100 * i, 120}}, "Button " + std::to_string(i)));
    }
  }

  // Builds on first use, so config and fakes can still be changed before the first Open; later
  // calls reuse the same handler.
  void Open(modecmd::Activation a = Act(ModeId::kHints)) {
    if (handler == nullptr) Build();
    handler->ActivateMode(a);
  }
  static modecmd::Activation WithAction(std::string action) {
    modecmd::Activation a = Act(ModeId::kHints);
    a.action = std::move(action);
    // Gives the end of a session a visible trace: the exit shows up as a run that WaitForRuns can
    // wait for.
    a.on_exit = std::vector<std::string>{"exec done"};
    return a;
  }
  // The hints of the last hints frame, in order.
  std::vector<hint::HintPtr> Shown() {
    const auto frames = fakes.overlay->Frames();
    // Searched from the newest frame backwards, as frames of other kinds may have been drawn
    // since.
    for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
      if (const auto* f = std::get_if<ports::HintsFrame>(&*it)) return f->hints;
    }
    return {};
  }
  // Gives an empty string when no shown hint has the title. Tests lower the label's case before
  // pressing it as a key.
  std::string LabelOf(const std::string& title) {
    for (const auto& h : Shown()) {
      if (h->Element()->Title() == title) return h->Label();
    }
    return {};
  }
  Lines Clicks() {
    Lines out;
    for (const auto& c : fakes.mouse->Calls()) {
      // Each entry is the action and its point, such as "right_click (30,40)".
      if (c.op == "PerformActionAtPoint") out.push_back(c.args[0] + " " + c.args[1]);
    }
    return out;
  }
  // Waits (real time, bounded) until no select-with entry or copy runs.
  bool WaitForSelection() {
    // Uses the real clock, since the fake one moves only when a test advances it and could never
    // reach a deadline.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      {
        // Locked afresh on each pass and released before yielding, so the selection being waited
        // for can take `mu` itself.
        std::scoped_lock lock(S().mu);
        if (!S().select_with_in_flight) return true;
      }
      std::this_thread::yield();
    }
    return false;
  }
};

// --- Cycling -------------------------------------------------------------------------

TEST_F(InputTest, CycleWalksTheVisibleHintsWithWrapAroundWithoutRunningTheAction) {
  Open(WithAction("left_click"));
  const auto shown = Shown();
  ASSERT_EQ(shown.size(), 5u);
  const ctx::Context c = ctx::Context::Background();
  ASSERT_TRUE(handler->CycleHint(c, true, false));  // a first backward cycle: the last hint
  EXPECT_EQ(fakes.system->Cursor(), shown[4]->Element()->Bounds().Center());
  // Drops the event of the backward cycle, so that the count below covers the six forward ones
  // alone.
  Events();
  // The backward cycle left the index at 4, so the first forward step wraps to 0, and the last one
  // wraps again.
  for (int i : {0, 1, 2, 3, 4, 0}) {
    ASSERT_TRUE(handler->CycleHint(c, false, false));
    EXPECT_EQ(fakes.system->Cursor(), shown[static_cast<std::size_t>(i)]->Element()->Bounds().Center()) << i;
  }
  EXPECT_EQ(Events().size(), 6u);  // a "select" each, no exit
  EXPECT_TRUE(Clicks().empty());
  EXPECT_EQ(app_state->CurrentMode(), ModeId::kHints);

  // With the action (search confirmation), the chosen hint is clicked.
  ASSERT_TRUE(handler->CycleHint(c, false, true));
  // The loop ended on hint 0, so this forward cycle chooses hint 1 and clicks its centre.
  EXPECT_EQ(Clicks(), (Lines{"left_click " + shown[1]->Element()->Bounds().Center().String()}));
  // The session does not repeat, so running its action ends it.
  EXPECT_EQ(app_state->CurrentMode(), ModeId::kIdle);
  ASSERT_TRUE(WaitForRuns(1));  // the on-exit steps
  auto refused = handler->CycleHint(c, false, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "cycle_hint requires hints mode");
}

TEST_F(InputTest, RefreshHintsRescansOrReportsWhyItCouldNot) {
  Open();
  ASSERT_TRUE(handler->RefreshHints());
  EXPECT_EQ(app_state->CurrentMode(), ModeId::kHints);
  // With nothing left to scan, the rescan finds no hints, hints mode exits and the command reports
  // a failure.
  fakes.accessibility->elements.clear();
  auto gone = handler->RefreshHints();
  ASSERT_FALSE(gone);
  EXPECT_EQ(app_state->CurrentMode(), ModeId::kIdle);

  modecmd::Activation targets = Act(ModeId::kHints);
  // The hints of this session come from the caller, not from a scan, which is what the refusal
  // depends on.
  targets.targets = std::vector<modecmd::Target>{{.x = 10, .y = 10, .width = 40, .height = 40}};
  handler->ActivateMode(targets);
  ASSERT_EQ(app_state->CurrentMode(), ModeId::kHints);
  auto refused = handler->RefreshHints();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "refresh_hints cannot rescan supplied targets");
}

TEST_F(InputTest, SessionActionRunsAtThePointerOrAnswersTheText) {
  Open();
  const ctx::Context c = ctx::Context::Background();
  SessionActionResult none = handler->SessionAction(c);  // no pending action: nothing
  EXPECT_FALSE(none.error.has_value());
  EXPECT_FALSE(none.copy);

  handler->ActivateMode(WithAction("right_click"));
  // This point is on none of the buttons, so the click below proves that the action runs at the
  // pointer and not at a hint.
  fakes.system->SetCursor({30, 40});
  SessionActionResult clicked = handler->SessionAction(c);
  EXPECT_FALSE(clicked.error.has_value());
  EXPECT_EQ(Clicks(), (Lines{"right_click (30,40)"}));
  // Unlike CycleHint with its action, SessionAction leaves the session open.
  EXPECT_EQ(app_state->CurrentMode(), ModeId::kHints);

  handler->ExitMode();
  handler->ActivateMode(WithAction("copy_text"));
  // copy_text does not need the pointer, so the error below is about the missing hint and not
  // about this failure.
  fakes.system->FailOn("CursorPosition", derrors::New(derrors::kActionFailed, "no pointer"));
  SessionActionResult nothing = handler->SessionAction(c);
  EXPECT_TRUE(nothing.copy);
  ASSERT_TRUE(nothing.error.has_value());
  EXPECT_EQ(nothing.error->Message(), "copy_text needs a selected hint");
  // The first forward cycle of the new session selects hint 0, which gives copy_text something to
  // copy.
  ASSERT_TRUE(handler->CycleHint(c, false, false));
  SessionActionResult copied = handler->SessionAction(c);
  EXPECT_TRUE(copied.copy);
  EXPECT_FALSE(copied.error.has_value());
  EXPECT_EQ(copied.text, "Button 0");
}

TEST_F(InputTest, ResetAndBackspaceInHintsMode) {
  Open();
  const std::string label = LabelOf("Button 3");
  ASSERT_FALSE(label.empty());
  handler->ResetCurrentMode();  // nothing to reset in hints mode
  EXPECT_EQ(Shown().size(), 5u);
  handler->BisectCurrentMode(bisect::Cut::kLeft, 1);
  // Hints mode has no bisecting, and that lookup logs the refusal.
  EXPECT_EQ(Logged("Mode declined action"), 1u);
  const std::size_t before = Logged("Mode declined action");
  handler->MoveCellCurrentMode(domain::Direction::kLeft, 1);
  // Moving a cell uses the lookup that stays silent when the mode has no cells, so the count is
  // unchanged.
  EXPECT_EQ(Logged("Mode declined action"), before);
}

// --- Select-with and copied text --------------------------------------------------------

TEST_F(InputTest, SelectWithChordNarrowsThenRunsTheEntryInsteadOfTheAction) {
  // Maps the cmd modifier to its own steps, to be run in place of the session's left click.
  config->hints.select_with = {{"cmd", {"action right_click"}}};
  for (int i = 5; i < 12; ++i) {  // enough hints for two-letter labels
    fakes.accessibility->elements.push_back(
        Button("x" + std::to_string(i), {{100 + 100 * (i % 10), 300 + 40 * i}, {180 + 100 * (i % 10), 320 + 40 * i}},
               "Button " + std::to_string(i)));
  }
  Open(WithAction("left_click"));
  std::string label;
  for (const auto& h : Shown()) {
    // Labels can differ in length; any two-letter one will do, and the last found is kept.
    if (h->Label().size() == 2) label = h->Label();
  }
  ASSERT_EQ(label.size(), 2u);
  const std::string lower = strutil::ASCIILower(label);
  handler->HandleKeyPress(std::string("cmd+") + lower[0]);  // narrows like a plain key
  EXPECT_EQ(app_state->CurrentMode(), ModeId::kHints);
  EXPECT_TRUE(Runs().empty());
  handler->HandleKeyPress("cmd+z");  // not a hint character: goes on to the keymaps
  // Discards the events up to here, so that only those of the completed selection are counted
  // below.
  Events();
  // The second letter completes the label, and the modifier held now picks the entry to run.
  handler->HandleKeyPress(std::string("cmd+") + lower[1]);
  ASSERT_TRUE(WaitForRuns(1));
  ASSERT_TRUE(WaitForSelection());
  EXPECT_EQ(Runs()[0].label, "cmd");
  EXPECT_EQ(Runs()[0].steps, (Lines{"action right_click"}));
  EXPECT_TRUE(Clicks().empty());  // the pending left click never runs
  EXPECT_EQ(app_state->CurrentMode(), ModeId::kIdle);
  ASSERT_TRUE(WaitForRuns(2));  // the on-exit steps, with the select environment
  EXPECT_EQ(Runs()[1].steps, (Lines{"exec done"}));
  const Lines events = Events();
  ASSERT_EQ(events.size(), 2u);
  // rfind with position 0 tests for a prefix, leaving the rest of the event text open.
  EXPECT_EQ(events[0].rfind("select hints", 0), 0u);
  EXPECT_EQ(events[1], "mode_exit hints completed");
}

TEST_F(InputTest, SelectWithInASessionWithoutActionComesBack75msAfterTheSteps) {
  config->hints.select_with = {{"alt", {"exec true"}}};
  Open();
  const std::string label = strutil::ASCIILower(LabelOf("Button 2"));
  // Five hints get one-letter labels, so a single chord completes the selection.
  ASSERT_EQ(label.size(), 1u);
  handler->HandleKeyPress("alt+" + label);
  ASSERT_TRUE(WaitForRuns(1));
  // The task must already be sleeping on the fake clock, or the advance below would not count
  // towards its 75 ms wait.
  ASSERT_TRUE(clock->BlockUntilSleepers(1));
  clock->Advance(std::chrono::milliseconds(75));
  // Once the selection is no longer in flight, the session has been opened again and the mode can
  // be checked.
  ASSERT_TRUE(WaitForSelection());
  EXPECT_EQ(app_state->CurrentMode(), ModeId::kHints);
}

TEST_F(InputTest, CopyTextCopiesTheScanTextAndRepeatComesBack) {
  modecmd::Activation a = WithAction("copy_text");
  // Repeat is what brings hints mode back after the copy; the second session below leaves it out
  // and ends idle.
  a.repeat = true;
  Open(a);
  handler->HandleKeyPress(strutil::ASCIILower(LabelOf("Button 1")));
  // The copy runs in the background, so the clipboard is read only after it has finished.
  ASSERT_TRUE(WaitForSelection());
  EXPECT_EQ(fakes.clipboard->Texts(), (Lines{"Button 1"}));
  EXPECT_EQ(app_state->CurrentMode(), ModeId::kHints);

  handler->ExitMode();
  handler->ActivateMode(WithAction("copy_text"));
  Events();
  handler->HandleKeyPress(strutil::ASCIILower(LabelOf("Button 4")));
  ASSERT_TRUE(WaitForSelection());
  // The fake clipboard keeps a list, so the text of the first session is still in front.
  EXPECT_EQ(fakes.clipboard->Texts(), (Lines{"Button 1", "Button 4"}));
  EXPECT_EQ(app_state->CurrentMode(), ModeId::kIdle);
  const Lines events = Events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), "mode_exit hints completed [copy_text]");
  ASSERT_TRUE(WaitForRuns(1));  // the on-exit steps
  auto text = handler->HintTextToCopy(ctx::Context::Background());  // after the exit: the scan's text
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, "Button 4");
}

TEST_F(InputTest, CopyOfARecognisedHintReadsTheScreenAgain) {
  fakes.accessibility->elements = {Button("v", {{10, 10}, {90, 30}}, "Scanned", "vision")};
  // Differs from the scanned title, so the clipboard shows which of the two texts was used.
  fakes.vision->text = "Read again";
  Open(WithAction("copy_text"));
  handler->HandleKeyPress(strutil::ASCIILower(LabelOf("Scanned")));
  ASSERT_TRUE(WaitForSelection());
  EXPECT_EQ(fakes.clipboard->Texts(), (Lines{"Read again"}));
  // The on-exit run shows that the session has ended, which the next copy depends on.
  ASSERT_TRUE(WaitForRuns(1));

  auto before = handler->HintTextToCopy(ctx::Context::Background());
  ASSERT_TRUE(before.has_value());
  EXPECT_EQ(*before, "Scanned");  // the session is over: no screen read
}

TEST_F(InputTest, CopyTextBeforeAnyHintFails) {
  Build();
  // No session has been opened, so there is no selected hint to take text from.
  auto text = handler->HintTextToCopy(ctx::Context::Background());
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error().Message(), "copy_text needs a selected hint");
}

// --- Snap ----------------------------------------------------------------------------------

TEST_F(InputTest, SnapWhileIdleSearchesTheScreenFromThePointer) {
  Build();
  // The pointer is below b2, which spans x from 300 to 380; b1 already ends at 280, so b2 is the
  // nearest.
  fakes.system->SetCursor({310, 200});
  SnapOptions options;
  auto target = handler->Snap(ctx::Context::Background(), options);
  ASSERT_TRUE(target.has_value()) << target.error().Message();
  EXPECT_EQ(target->element->ID(), "b2");
  EXPECT_EQ(fakes.system->Cursor(), target->point);
  // The event names the idle mode, as no session is needed for a snap.
  EXPECT_EQ(Events(), (Lines{"select idle [snap] " + target->point.String()}));

  options.directed = true;
  options.direction = domain::Direction::kLeft;
  // Level with the buttons but left of the first one, which starts at x = 100, so a snap to the
  // left finds no element.
  fakes.system->SetCursor({50, 110});
  auto none = handler->Snap(ctx::Context::Background(), options);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().Message(), "no element to snap to left of the cursor");
}

TEST_F(InputTest, SnapInGridModeStaysInTheChosenCellAndMovesItsSelection) {
  Open(Act(ModeId::kGrid));
  fakes.accessibility->elements = {Button("far", {{1000, 700}, {1100, 720}}, "Far"),
                                   Button("near", {{5, 5}, {25, 15}}, "Near")};
  // Open the subgrid of the cell holding the "near" button.
  const auto frames = fakes.overlay->Frames();
  // Points into `frames`, so that vector has to stay alive while the frame is in use.
  const auto* frame = std::get_if<ports::GridFrame>(&frames.back());
  ASSERT_NE(frame, nullptr);
  // (15, 10) is the centre of the "near" button, so the chosen cell is the one that holds it.
  const grid::CellRef cell = frame->grid->CellForPoint({15, 10});
  ASSERT_NE(cell, nullptr);
  // Typing the coordinate one character at a time chooses the cell, as a user would.
  for (char ch : cell->coordinate) handler->HandleKeyPress(std::string(1, ch));
  // Counted beforehand, to show that the snap writes the grid's selection exactly once.
  const std::uint64_t writes = S().grid->context.SelectionWrites();
  Events();
  auto target = handler->Snap(ctx::Context::Background(), SnapOptions{});
  ASSERT_TRUE(target.has_value()) << target.error().Message();
  // The search is kept to the chosen cell, and "near" is the button in it.
  EXPECT_EQ(target->element->ID(), "near");
  EXPECT_EQ(S().grid->context.SelectionWrites(), writes + 1);
  EXPECT_EQ(handler->CurrentSelectionPoint(), target->point);
  EXPECT_EQ(Events(), (Lines{"select grid [snap] " + target->point.String()}));

  SnapOptions bare;
  // A bare snap is not held to the chosen cell, so from (1050, 650) it reaches "far", which starts
  // at y = 700.
  bare.bare = true;
  fakes.system->SetCursor({1050, 650});
  auto wide = handler->Snap(ctx::Context::Background(), bare);
  ASSERT_TRUE(wide.has_value());
  EXPECT_EQ(wide->element->ID(), "far");
}

TEST_F(InputTest, SnapWithACaptureStrategyWithoutPermissionAsksOnce) {
  // Scanning by capture needs this permission; without it the snap is refused and the permission
  // is requested in the background.
  fakes.system->screen_capture_permission = false;
  Build();
  SnapOptions options;
  options.strategy = "vision";
  auto first = handler->Snap(ctx::Context::Background(), options);
  ASSERT_FALSE(first.has_value());
  EXPECT_EQ(first.error().Message(), "screen recording is not permitted, so a capture strategy cannot scan");
  handler.reset();  // waits for the permission task
  // Counted after the handler is gone, when the request can no longer be pending.
  EXPECT_EQ(fakes.system->Count("RequestScreenCapturePermission"), 1u);
}

}  // namespace
}  // namespace mivo::modes
