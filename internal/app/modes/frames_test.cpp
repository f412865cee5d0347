/*
 * Exercises frame reporting, the hints and grid refreshes after a screen change, and the hint
 * filter, with fakes standing in for the system, accessibility and overlay. State methods are
 * called through S() with its mutex held, as the refreshes assert that lock, while calls on the
 * handler are made without it. Tests steer the fakes first, then compare log entries, events and
 * the state left behind. Logs and recorders are cleared after the setup steps, so that the checks
 * see just what the tested call produced.
 */
#include <string>
#include <vector>

#include "internal/app/modes/handler_testing.hpp"

namespace mivo::modes {
namespace {

using testing::HandlerTest;
using testing::MakeElement;
using testing::MakeHint;
using testing::ModeId;
using EventLines = std::vector<std::string>;

class FramesTest : public HandlerTest {
 protected:
  void SetUp() override { Build(); }
};

// Both failing rows must return the failure to the caller; they differ in message and level alone.
// An empty message marks the row that must log nothing.
TEST_F(FramesTest, ShowFrameReportsByCode) {
  struct Case {
    std::string what;
    std::optional<derrors::Error> failure;
    std::string message;
    logging::Level level;
  };
  const std::vector<Case> cases = {
      {"drawn", std::nullopt, "", logging::Level::kDebug},
      {"not supported here", derrors::New(derrors::kNotSupported, "no layers"), "Overlay frame not drawn",
       logging::Level::kDebug},
      {"failed", derrors::New(derrors::kOverlayFailed, "no window"), "Overlay frame failed",
       logging::Level::kError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log->Clear();
    // The rows share one fixture, so the failure planted by the previous row has to be lifted
    // first.
    fakes.overlay->Heal("ShowFrame");
    if (c.failure) fakes.overlay->FailOn("ShowFrame", *c.failure);
    // Scoped to the loop body, so the lock is released before the next row takes it, on the
    // continue path too.
    std::scoped_lock lock(S().mu);
    const derrors::Status status = S().showFrameResult(ports::ScrollFrame{}, "show scroll overlay");
    EXPECT_EQ(status.has_value(), !c.failure.has_value());
    const auto entries = log->Entries();
    if (c.message.empty()) {
      EXPECT_TRUE(entries.empty());
      continue;
    }
    // A fatal check, because entries[0] below would be out of range on an empty log.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message, c.message);
    EXPECT_EQ(entries[0].level, c.level);
    EXPECT_EQ(entries[0].FieldText("operation"), "show scroll overlay");
  }
}

TEST_F(FramesTest, WithoutAnOverlayNothingIsDrawnOrLogged) {
  // SetUp has already built a handler with an overlay. It is dropped and Build runs again with the
  // flag off; the log is cleared afterwards so that lines from building do not count.
  handler.reset();
  with_overlay = false;
  Build();
  log->Clear();
  std::scoped_lock lock(S().mu);
  const derrors::Status status = S().showFrameResult(ports::ScrollFrame{}, "show scroll overlay");
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().Code(), derrors::kNotSupported);
  EXPECT_EQ(status.error().Message(), "no overlay to draw on");
  S().redrawFrame(ports::ScrollFrame{}, "x");
  S().clearOverlayFrameForRedraw();
  EXPECT_TRUE(log->Entries().empty());
}

// A mode that does not take the theme change answers false and leaves a log line with its name, as
// idle does here. Hints mode takes it, which its counter shows.
TEST_F(FramesTest, ThemeChangeAsksTheActiveMode) {
  EXPECT_FALSE(handler->RefreshActiveModeForThemeChange());
  auto declined = log->Find("Mode declined action");
  ASSERT_EQ(declined.size(), 1u);
  EXPECT_EQ(declined[0].FieldText("mode"), "idle");
  EXPECT_EQ(declined[0].FieldText("extension"), "theme change refresh");

  handler->ActivateMode(Act(ModeId::kHints));
  EXPECT_TRUE(handler->RefreshActiveModeForThemeChange());
  EXPECT_EQ(hints_mode->theme_refreshes, 1);

  handler->ActivateMode(Act(ModeId::kScroll));
  EXPECT_FALSE(handler->RefreshActiveModeForThemeChange());
}

// The answer is turned round compared with the mode's own: true tells the caller to do the
// refresh. So a mode that handled the change gives false, and one that declined gives true. Idle
// gives false as well, with nothing to refresh.
TEST_F(FramesTest, ScreenChangeAnswersWhetherTheCallerRefreshes) {
  const ctx::Context bg;
  log->Clear();
  EXPECT_FALSE(handler->RefreshActiveModeForScreenChange(bg));
  EXPECT_TRUE(log->Entries().empty());  // idle asks no mode

  handler->ActivateMode(Act(ModeId::kScroll));
  EXPECT_TRUE(handler->RefreshActiveModeForScreenChange(bg));
  const auto declined = log->Find("Mode declined action");
  ASSERT_EQ(declined.size(), 1u);
  EXPECT_EQ(declined[0].FieldText("mode"), "scroll");
  EXPECT_EQ(declined[0].FieldText("extension"), "screen change refresh");

  handler->ActivateMode(Act(ModeId::kHints));
  hints_mode->screen_refresh_answer = true;  // handled it
  EXPECT_FALSE(handler->RefreshActiveModeForScreenChange(bg));
  hints_mode->screen_refresh_answer = false;  // declined
  EXPECT_TRUE(handler->RefreshActiveModeForScreenChange(bg));
}

class HintsRefreshTest : public FramesTest {
 protected:
  // Reading the events here discards those of the activation, so a later Events() returns just
  // what followed.
  void Enter() {
    handler->ActivateMode(Act(ModeId::kHints));
    Events();
  }
  bool Refresh() {
    std::scoped_lock lock(S().mu);
    return S().refreshHintsForScreenChange(ctx::Context::Background());
  }
};

// The cursor at (2000,400) makes Right the active screen. Centres of a and b are both (1550,120),
// so a stays and b goes; c at (150,120) is off the screen and d at (1750,320) is on it.
TEST_F(HintsRefreshTest, RegeneratesOnTheNewScreenAndDropsDuplicateCentres) {
  fakes.system->screens = {{"Left", {{0, 0}, {1440, 900}}}, {"Right", {{1440, 0}, {2880, 900}}}};
  fakes.system->SetCursor({2000, 400});
  fakes.accessibility->elements = {
      MakeElement("a", {{1500, 100}, {1600, 140}}),
      MakeElement("b", {{1500, 100}, {1600, 140}}),  // same centre as a
      MakeElement("c", {{100, 100}, {200, 140}}),    // on the old screen
      MakeElement("d", {{1700, 300}, {1800, 340}}),
  };
  Enter();
  ASSERT_TRUE(Refresh());
  EXPECT_EQ(S().screen_bounds, (geom::Rect{{1440, 0}, {2880, 900}}));
  EXPECT_EQ(fakes.overlay->ActiveScreen(), S().screen_bounds);
  const auto shown = S().hints->context.Hints();
  ASSERT_NE(shown, nullptr);
  std::vector<std::string> ids;
  for (const auto& h : shown->All()) ids.push_back(h->Element()->ID());
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "d"}));
  EXPECT_EQ(app_state->CurrentMode(), ModeId::kHints);
}

// Each row reaches a different early exit of the refresh, and all must end the same way: one log
// line, idle mode and a single exit event.
TEST_F(HintsRefreshTest, LeavesTheModeRatherThanShowStaleLabels) {
  struct Case {
    std::string what;
    std::function<void()> arrange;
    std::string log;
  };
  const std::vector<Case> cases = {
      {"supplied targets",
       [&] { S().hints->context.SetTargets(std::vector<modecmd::Target>{{.x = 1, .y = 1, .width = 5, .height = 5}}); },
       "Screen changed under supplied hint targets; exiting hints mode"},
      {"scan fails",
       [&] { fakes.accessibility->FailOn("ClickableElements", derrors::New(derrors::kAccessibilityFailed, "x")); },
       "Failed to refresh hints after screen change"},
      {"nothing found", [&] { fakes.accessibility->elements.clear(); }, "No hints after screen change refresh"},
      {"nothing on the active screen",
       [&] { fakes.accessibility->elements = {MakeElement("far", {{5000, 5000}, {5010, 5010}})}; },
       "No hints on active screen after filter; skipping refresh"},
  };
  // The last row ended in idle, so each one starts afresh with a findable element and a working
  // scan. The row's trouble is arranged after Enter, so that it hits the refresh and not the
  // activation.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fakes.accessibility->elements = {MakeElement("a", {{10, 10}, {50, 30}})};
    fakes.accessibility->Heal("ClickableElements");
    Enter();
    log->Clear();
    c.arrange();
    EXPECT_FALSE(Refresh());
    EXPECT_EQ(Logged(c.log), 1u);
    EXPECT_EQ(app_state->CurrentMode(), ModeId::kIdle);
    EXPECT_EQ(Events(), (EventLines{"mode_exit hints canceled"}));
    // Targets left by the first row would send later rows out at the supplied-targets check,
    // before their own case is reached.
    S().hints->context.SetTargets(std::nullopt);
  }
}

TEST_F(HintsRefreshTest, CancelsAnOpenSearchFirst) {
  fakes.accessibility->elements = {MakeElement("a", {{10, 10}, {50, 30}})};
  Enter();
  {
    std::scoped_lock lock(S().mu);
    S().hints->context.SetSearchActive(true);
    S().hints->context.SetSearchQuery("sav");
    S().cycle_hint_index = 2;
  }
  ASSERT_TRUE(Refresh());
  EXPECT_FALSE(S().hints->context.SearchActive());
  EXPECT_EQ(S().hints->context.SearchQuery(), "");
  EXPECT_EQ(S().cycle_hint_index, -1);
  EXPECT_EQ(fakes.overlay->Count("HideHintSearch"), 1u);
}

// Centres are halved in whole numbers: B's 11 / 2 gives 5, the same centre as A, and D's (95 +
// 104) / 2 gives 99, the last column inside the screen.
TEST(FilterHintsForScreenTest, KeepsCentresOnTheScreenOnce) {
  const geom::Rect screen{{0, 0}, {100, 100}};
  const std::vector<hint::HintPtr> hints = {
      testing::MakeHint("A", {{0, 0}, {10, 10}}),     // centre (5,5)
      testing::MakeHint("B", {{0, 0}, {11, 11}}),     // centre (5,5) again
      testing::MakeHint("C", {{90, 90}, {110, 110}}),  // centre (100,100): max excluded
      testing::MakeHint("D", {{95, 0}, {104, 10}}),    // centre (99,5)
  };
  std::vector<std::string> labels;
  for (const auto& h : FilterHintsForScreen(hints, screen)) labels.push_back(h->Label());
  EXPECT_EQ(labels, (std::vector<std::string>{"A", "D"}));
  EXPECT_TRUE(FilterHintsForScreen(hints, geom::Rect{}).empty());
}

// D takes over A's place at the front, so it comes before S although it was listed after it. F
// finds a titled hint at the centre and is dropped.
TEST(FilterHintsForScreenTest, OfHintsAtOneCentreTheFirstWithATitleStays) {
  // A button seen as a shape (no title) and as its word, at one centre:
  // the word keeps the place of the shape.
  const geom::Rect screen{{0, 0}, {100, 100}};
  const auto titled = [](std::string label, geom::Rect bounds, std::string title) {
    auto e = element::NewElement(label, bounds, "AXButton", element::WithTitle(title));
    return *hint::NewHint(std::move(label), *e, bounds.Center());
  };
  const std::vector<hint::HintPtr> hints = {
      testing::MakeHint("A", {{10, 10}, {50, 30}}),        // the shape, centre (30,20)
      testing::MakeHint("S", {{60, 60}, {70, 70}}),        // elsewhere
      titled("D", {{20, 15}, {40, 25}}, "Save"),            // the word, centre (30,20)
      titled("F", {{22, 16}, {38, 24}}, "Save again"),      // a later word there
  };
  std::vector<std::string> labels;
  for (const auto& h : FilterHintsForScreen(hints, screen)) labels.push_back(h->Label());
  EXPECT_EQ(labels, (std::vector<std::string>{"D", "S"}));
}

// The cursor moves to Right after activation, so the refresh has to look the screen up again. A
// selection is planted first to give it something to clear.
TEST_F(FramesTest, GridRefreshRebuildsForTheNewScreenAndClearsTheSelection) {
  fakes.system->screens = {{"Left", {{0, 0}, {1440, 900}}}, {"Right", {{1440, 0}, {2880, 900}}}};
  handler->ActivateMode(Act(ModeId::kGrid));
  S().grid->context.SetSelectionPoint({100, 100});
  fakes.system->SetCursor({2000, 400});
  // Forgets the calls made by the activation, so that the count of pointer updates below covers
  // the refresh alone.
  fakes.recorder->Clear();
  bool drawn = false;
  {
    std::scoped_lock lock(S().mu);
    drawn = S().refreshGridForScreenChange();
  }
  EXPECT_TRUE(drawn);
  EXPECT_EQ(S().screen_bounds, (geom::Rect{{1440, 0}, {2880, 900}}));
  EXPECT_FALSE(S().grid->context.SelectionPoint().second);
  const auto frames = fakes.overlay->Frames();
  ASSERT_FALSE(frames.empty());
  // get_if gives null when the last frame is of another kind, which the next check catches before
  // it is used.
  const auto* frame = std::get_if<ports::GridFrame>(&frames.back());
  ASSERT_NE(frame, nullptr);
  ASSERT_NE(frame->grid, nullptr);
  EXPECT_EQ(frame->grid->Bounds(), (geom::Rect{{0, 0}, {1440, 900}}));  // screen-local
  EXPECT_EQ(S().grid->context.GridInstance()->grid, frame->grid);
  EXPECT_EQ(fakes.overlay->Count("UpdateGridPointer"), 1u);

  // With the overlay present but failing, the refresh must report that nothing was drawn.
  fakes.overlay->FailOn("ShowFrame", derrors::New(derrors::kOverlayFailed, "x"));
  std::scoped_lock lock(S().mu);
  EXPECT_FALSE(S().refreshGridForScreenChange());
}

}  // namespace
}  // namespace mivo::modes
