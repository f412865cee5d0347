/*
 * Runs comma-separated action lists at a chosen point and checks the clicks, events, log lines and
 * on-exit runs that follow. A test usually calls Open to activate grid mode with a pending action,
 * sends a "c:x,y" key and then reads back what the fakes recorded. The key handler sleeps on the
 * fake clock between actions, so such tests send the key from a second thread, wait for the
 * sleeper, advance the clock and join before reading final results. On-exit steps run as
 * background tasks, so tests wait on the task group before reading Runs().
 */
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "internal/app/modes/handler_testing.hpp"

namespace mivo::modes {
namespace {

using namespace std::chrono_literals;
using testing::HandlerTest;
using testing::ModeId;
using EventLines = std::vector<std::string>;

// The grid-like mode chooses a point with the key "c:x,y" and runs the
// session's pending action there, as a grid cell or a hint label would.
class ChainTest : public HandlerTest {
 protected:
  void SetUp() override { Build(); }

  // Activates grid mode, then drains the event queue and empties the recorder, so later checks see
  // only what the key press caused. The log and the list of grid activations are left alone:
  // counts taken from them add up over several Open calls in one test.
  void Open(std::optional<std::string> action, bool repeat = false, std::vector<std::string> on_exit = {},
            std::optional<std::string> modifier = std::nullopt) {
    modecmd::Activation a = Act(ModeId::kGrid);
    a.action = std::move(action);
    a.modifier = std::move(modifier);
    if (repeat) a.repeat = true;
    a.on_exit = std::move(on_exit);
    handler->ActivateMode(a);
    Events();
    fakes.recorder->Clear();
  }

  // Mouse actions performed, as "left_click (x,y) modifiers".
  std::vector<std::string> Clicks() const {
    // Failed attempts are listed too, because the fake records the call before reporting the
    // injected error.
    std::vector<std::string> out;
    for (const auto& c : fakes.mouse->Calls()) {
      if (c.op == "PerformActionAtPoint") out.push_back(c.args[0] + " " + c.args[1] + " " + c.args[2]);
    }
    return out;
  }
};

TEST_F(ChainTest, ChainRunsSeventyFiveMillisecondsApartThenCompletes) {
  Open("left_click, right_click", false, {"exec notify-send done"});
  // The key press blocks during the pause, so it needs its own thread while the test thread moves
  // the clock.
  std::thread key([&] { handler->HandleKeyPress("c:100,200"); });
  ASSERT_TRUE(clock->BlockUntilSleepers(1));  // the pause before the second action
  EXPECT_EQ(Clicks(), (std::vector<std::string>{"left_click (100,200) none"}));
  // 74 ms leaves the sleeper waiting and the second click undone; the 1 ms that follows reaches 75
  // and releases it.
  clock->Advance(74ms);
  EXPECT_EQ(clock->Sleepers(), 1u);
  EXPECT_EQ(Clicks().size(), 1u);
  clock->Advance(1ms);
  key.join();
  EXPECT_EQ(Clicks(), (std::vector<std::string>{"left_click (100,200) none", "right_click (100,200) none"}));
  EXPECT_EQ(fakes.system->Cursor(), (geom::Point{100, 200}));
  // The whole chain yields one select event, sent with the full action list rather than once per
  // action. The space after the comma in the input is gone here and in MIVO_ACTION.
  EXPECT_EQ(Events(), (EventLines{"select grid [left_click,right_click] (100,200)",
                              "mode_exit grid completed [left_click,right_click]"}));
  EXPECT_FALSE(fakes.event_tap->IsEnabled());

  S().tasks.Wait();
  const auto runs = Runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].label, "on-exit");
  EXPECT_EQ(runs[0].steps, (std::vector<std::string>{"exec notify-send done"}));
  EXPECT_EQ(runs[0].mode_then, "idle");  // the mode ended before the steps run
  EXPECT_EQ(runs[0].env, (std::vector<std::string>{"MIVO_EVENT=select", "MIVO_MODE=grid",
                                                    "MIVO_ACTION=left_click,right_click", "MIVO_X=100",
                                                    "MIVO_Y=200"}));
}

TEST_F(ChainTest, FailedStepCancelsWithoutSelectOrOnExit) {
  // The first action fails before any pause is reached, so the key can be sent from the test
  // thread without blocking.
  fakes.mouse->FailOn("PerformActionAtPoint", derrors::New(derrors::kActionFailed, "button stuck"));
  Open("left_click,right_click", false, {"exec never"});
  handler->HandleKeyPress("c:5,6");
  EXPECT_EQ(Clicks(), (std::vector<std::string>{"left_click (5,6) none"}));  // the rest never ran
  EXPECT_EQ(Logged("Failed to perform pending action"), 1u);
  EXPECT_EQ(Events(), (EventLines{"mode_exit grid canceled"}));
  EXPECT_EQ(app_state->CurrentMode(), ModeId::kIdle);
  S().tasks.Wait();
  EXPECT_TRUE(Runs().empty());
}

TEST_F(ChainTest, SecondStepFailingKeepsTheFirstAndStillCancels) {
  // The unknown name is found only when its turn comes: the first click has already happened and
  // the 75 ms pause still has to be advanced through. The performed click is kept, yet the exit
  // counts as canceled and no select event is sent.
  Open("left_click,no_such_action", false, {"exec never"});
  std::thread key([&] { handler->HandleKeyPress("c:5,6"); });
  ASSERT_TRUE(clock->BlockUntilSleepers(1));
  clock->Advance(75ms);
  key.join();
  EXPECT_EQ(Clicks(), (std::vector<std::string>{"left_click (5,6) none"}));
  EXPECT_EQ(Events(), (EventLines{"mode_exit grid canceled"}));
  EXPECT_EQ(app_state->PendingModeExitReason(), state::ModeExitReason::kActionFailed);
  S().tasks.Wait();
  EXPECT_TRUE(Runs().empty());
}

TEST_F(ChainTest, RepeatReactivatesAfterAPauseOnlyWhenAnActionRan) {
  Open("move_mouse", true, {"exec never"});
  handler->HandleKeyPress("c:10,10");  // a bare move: no pause, no sleeper to advance
  // One activation comes from Open and one from the repeat. The repeat publishes no mode_exit, and
  // the on-exit step does not run.
  EXPECT_EQ(grid_mode->activations.size(), 2u);
  EXPECT_EQ(app_state->CurrentMode(), ModeId::kGrid);
  EXPECT_EQ(Events(), (EventLines{"select grid [move_mouse] (10,10)"}));

  // This Open is the third activation. The fourth comes only after the 75 ms that follow a real
  // click.
  Open("left_click", true);
  std::thread key([&] { handler->HandleKeyPress("c:20,20"); });
  ASSERT_TRUE(clock->BlockUntilSleepers(1));
  EXPECT_EQ(grid_mode->activations.size(), 3u);  // not yet re-activated
  clock->Advance(75ms);
  key.join();
  EXPECT_EQ(grid_mode->activations.size(), 4u);
  EXPECT_EQ(app_state->CurrentMode(), ModeId::kGrid);
  // One line for the bare move and one for the click, since the log was not cleared in between.
  EXPECT_EQ(Logged("Re-activating mode after action (--repeat)"), 2u);
  S().tasks.Wait();
  EXPECT_TRUE(Runs().empty());
}

TEST_F(ChainTest, RepeatWithAFailedStepStillEnds) {
  fakes.mouse->FailOn("PerformActionAtPoint", derrors::New(derrors::kActionFailed, "x"));
  // A failure outranks repeat: the mode exits instead of being activated again.
  Open("left_click", true);
  handler->HandleKeyPress("c:1,1");
  EXPECT_EQ(Events(), (EventLines{"mode_exit grid canceled"}));
}

TEST_F(ChainTest, ModifiersJoinTheStickySet) {
  Open("left_click", false, {}, "cmd");
  // The modifier given at activation and the one toggled on afterwards are merged into a single
  // click, "cmd,shift".
  S().modifier_state->Toggle(action::kShift);
  handler->HandleKeyPress("c:3,4");
  EXPECT_EQ(Clicks(), (std::vector<std::string>{"left_click (3,4) cmd,shift"}));
}

TEST_F(ChainTest, RefusedModifierTextRunsNothingAndKeepsTheMode) {
  // The first text holds nothing but separators, the second an unknown name. Either way the click
  // is withheld rather than sent without its modifier.
  for (const std::string text : {" , ,", "hyper"}) {
    SCOPED_TRACE(text);
    // Clearing each round means the parse-failure count after the loop covers "hyper" alone; the
    // separator-only text is then opened again to check its own message.
    log->Clear();
    Open("left_click", false, {}, text);
    handler->HandleKeyPress("c:3,4");
    EXPECT_TRUE(Clicks().empty());
    EXPECT_EQ(app_state->CurrentMode(), ModeId::kGrid);
    EXPECT_EQ(Events(), (EventLines{"select grid (3,4)"}));  // from selection tracking
  }
  EXPECT_EQ(Logged("Failed to parse pending modifier"), 1u);
  Open("left_click", false, {}, " , ,");
  handler->HandleKeyPress("c:3,4");
  EXPECT_EQ(Logged("Pending modifier was non-empty but parsed to no modifiers"), 1u);
}

TEST_F(ChainTest, NoActionMovesAndSelectsAndTheModeStays) {
  Open(std::nullopt);
  handler->HandleKeyPress("c:7,8");
  EXPECT_EQ(fakes.system->Cursor(), (geom::Point{7, 8}));
  EXPECT_TRUE(Clicks().empty());
  EXPECT_EQ(Events(), (EventLines{"select grid (7,8)"}));
  EXPECT_EQ(app_state->CurrentMode(), ModeId::kGrid);
}

TEST_F(ChainTest, PointerMoveFailureStillRunsTheChain) {
  // A failed pointer move is logged and does not stop the chain, as the click is given its point
  // directly.
  fakes.system->FailOn("MoveCursorToPoint", derrors::New(derrors::kAccessibilityFailed, "x"));
  Open("left_click");
  handler->HandleKeyPress("c:7,8");
  EXPECT_EQ(Logged("Failed to move cursor"), 1u);
  EXPECT_EQ(Clicks(), (std::vector<std::string>{"left_click (7,8) none"}));
}

TEST_F(ChainTest, EmptyElementsAreSkippedButALeadingOneStillPauses) {
  {
    std::scoped_lock lock(S().mu);
    // A list with only blank elements succeeds, performs nothing and never sleeps, so it can run
    // on the test thread.
    const ChainResult none = S().performActionChain(" , ", std::nullopt, {1, 1});
    EXPECT_TRUE(none.Succeeded());
    EXPECT_TRUE(none.performed.empty());
    EXPECT_EQ(clock->Sleepers(), 0u);
  }
  ChainResult r;
  std::thread run([&] {
    std::scoped_lock lock(S().mu);
    // The elements are blank, middle_click, blank, blank. The pause depends on position, not on
    // whether something ran earlier, so middle_click in second place waits 75 ms. The trailing
    // blanks add no further pause, which is why one advance is enough for the join.
    r = S().performActionChain(", middle_click,,", std::nullopt, {1, 1});
  });
  ASSERT_TRUE(clock->BlockUntilSleepers(1));
  EXPECT_TRUE(Clicks().empty());
  clock->Advance(75ms);
  run.join();
  // r is written by the other thread and may be read only after the join.
  EXPECT_EQ(r.performed, (std::vector<std::string>{"middle_click"}));
  EXPECT_TRUE(cursor_state->WasActionPerformed());
}

TEST_F(ChainTest, SelectionTrackingPublishesOnceForAKeyThatMovedTheSelection) {
  Open(std::nullopt);
  handler->HandleKeyPress("s:10,20");  // places the point, publishes nothing itself
  EXPECT_EQ(Events(), (EventLines{"select grid (10,20)"}));
  handler->HandleKeyPress("x");  // moves nothing
  EXPECT_TRUE(Events().empty());

  // Here the chain publishes the select event itself, with the action list, and selection tracking
  // must not add a second one for the same move.
  Open("left_click");
  handler->HandleKeyPress("c:30,40");  // places the point and runs the action
  EXPECT_EQ(Events(), (EventLines{"select grid [left_click] (30,40)", "mode_exit grid completed [left_click]"}));
}

TEST_F(ChainTest, FaultInOnExitStepsIsContained) {
  // The exception is thrown inside the background task. It must end up as one log entry, with its
  // text and the number of steps, and Wait() must still return.
  on_sequence = [](const std::vector<std::string>&) { throw std::runtime_error("step blew up"); };
  Open("left_click", false, {"exec boom", "exec again"});
  handler->HandleKeyPress("c:1,2");
  S().tasks.Wait();
  const auto panics = log->Find("Panic in on-exit handler");
  ASSERT_EQ(panics.size(), 1u);
  EXPECT_EQ(panics[0].FieldText("recover"), "step blew up");
  EXPECT_EQ(panics[0].FieldText("steps"), "2");
}

TEST_F(ChainTest, OnExitStepsMayEnterAnotherMode) {
  // The hook calls back into the handler from the on-exit task. The grid exit is published before
  // the steps run, so mode_enter hints comes last.
  on_sequence = [this](const std::vector<std::string>&) { handler->ActivateMode(Act(ModeId::kHints)); };
  Open("left_click", false, {"hints"});
  handler->HandleKeyPress("c:1,2");
  S().tasks.Wait();
  EXPECT_EQ(app_state->CurrentMode(), ModeId::kHints);
  EXPECT_EQ(Events(), (EventLines{"select grid [left_click] (1,2)", "mode_exit grid completed [left_click]",
                              "mode_enter hints"}));
}

TEST_F(ChainTest, CompletedReasonIsNotCarriedIntoALaterExit) {
  Open("left_click");
  handler->HandleKeyPress("c:1,2");
  // The grid exit was "completed"; leaving hints by a plain ExitMode must report "canceled", not
  // the earlier reason.
  handler->ActivateMode(Act(ModeId::kHints));
  handler->ExitMode();
  EXPECT_EQ(Events(), (EventLines{"select grid [left_click] (1,2)", "mode_exit grid completed [left_click]",
                              "mode_enter hints", "mode_exit hints canceled"}));
}

}  // namespace
}  // namespace mivo::modes
