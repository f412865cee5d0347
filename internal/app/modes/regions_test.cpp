#include <string>
#include <variant>
#include <vector>

#include "internal/app/modes/handler_testing.hpp"
#include "internal/app/modes/regions.hpp"
#include "internal/domain/grid/grid.hpp"

namespace mivo::modes {
namespace {

using testing::HandlerTest;
using testing::ModeId;
using Lines = std::vector<std::string>;

class RegionsTest : public HandlerTest {
 protected:
  RegionsTest() {
    add_modes = NewModes;
    config->hotkeys.bindings.clear();
  }

  void Open(modecmd::Activation a) {
    if (handler == nullptr) Build();
    handler->ActivateMode(a);
  }
  static modecmd::Activation With(ModeId mode, std::optional<std::string> action) {
    modecmd::Activation a = Act(mode);
    a.action = std::move(action);
    return a;
  }
  void Type(const std::string& text) {
    for (char c : text) handler->HandleKeyPress(std::string(1, c));
  }
  Lines Clicks() {
    Lines out;
    for (const auto& c : fakes.mouse->Calls()) {
      if (c.op == "PerformActionAtPoint") out.push_back(c.args[0] + " " + c.args[1]);
    }
    return out;
  }
  template <class F>
  std::optional<F> LastFrame() {
    const auto frames = fakes.overlay->Frames();
    for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
      if (const auto* f = std::get_if<F>(&*it)) return *f;
    }
    return std::nullopt;
  }
  void TwoDisplays() {
    fakes.system->screens = {{"Main", {{0, 0}, {1440, 900}}}, {"Side", {{1440, 0}, {2880, 900}}}};
    fakes.system->SetCursor({2000, 400});
  }
};

// --- Grid ---------------------------------------------------------------------

TEST_F(RegionsTest, GridLabelThenSubKeyClicksTheSubCellCentreOnTheSecondDisplay) {
  TwoDisplays();
  Open(With(ModeId::kGrid, "left_click"));
  ASSERT_EQ(app_state->CurrentMode(), ModeId::kGrid);
  EXPECT_EQ(fakes.overlay->ActiveScreen(), (geom::Rect{{1440, 0}, {2880, 900}}));
  const auto frame = LastFrame<ports::GridFrame>();
  ASSERT_TRUE(frame.has_value() && frame->grid != nullptr);
  // The grid is built relative to the display's top-left corner.
  EXPECT_EQ(frame->grid->Bounds(), (geom::Rect{{0, 0}, {1440, 900}}));
  const grid::Cell& cell = frame->grid->Cells().at(5);
  std::string label = cell.coordinate;
  for (char& c : label) c = static_cast<char>(std::tolower(c));

  Events();
  Type(label);
  // The subgrid opened: the selection and the pointer go to the cell's
  // centre, nothing is clicked.
  const geom::Point centre = cell.center + geom::Point{1440, 0};
  EXPECT_EQ(fakes.system->Cursor(), centre);
  EXPECT_TRUE(Clicks().empty());
  EXPECT_EQ(Events(), (Lines{"select grid " + centre.String()}));
  Type("i");  // the ninth sub key: the bottom-right sub-cell
  const geom::Rect sub = grid::SubgridCells(cell.bounds, {3, 3}).at(8).Add({1440, 0});
  ASSERT_EQ(Clicks().size(), 1u);
  const geom::Point clicked = fakes.system->Cursor();
  EXPECT_TRUE(sub.Contains(clicked)) << clicked.String() << " not in " << sub.String();
  EXPECT_EQ(Clicks()[0], "left_click " + clicked.String());
  EXPECT_EQ(app_state->CurrentMode(), ModeId::kIdle);
  EXPECT_EQ(Events(), (Lines{"select grid [left_click] " + clicked.String(), "mode_exit grid completed [left_click]"}));
}

TEST_F(RegionsTest, GridNoSubgridChoosesTheCellCentreAndIgnoresKeysOffTheLabels) {
  modecmd::Activation a = With(ModeId::kGrid, "left_click");
  a.no_subgrid = true;
  Open(a);
  const auto frame = LastFrame<ports::GridFrame>();
  ASSERT_TRUE(frame.has_value());
  const grid::Cell& cell = frame->grid->Cells().front();
  const auto draws = fakes.overlay->Draws().size();
  handler->HandleKeyPress("F5");    // a named key
  handler->HandleKeyPress("o");     // not in the alphabet
  handler->HandleKeyPress("cmd+a");  // a chord
  EXPECT_EQ(fakes.overlay->Draws().size(), draws);
  Type(cell.coordinate);
  EXPECT_EQ(Clicks(), (Lines{"left_click " + cell.center.String()}));
}

TEST_F(RegionsTest, GridHoldShowsTheDotAndSelectsWithoutMovingThePointer) {
  modecmd::Activation a = Act(ModeId::kGrid);
  a.cursor_follow_selection = false;
  Open(a);
  fakes.system->SetCursor({7, 7});
  const grid::Cell cell = LastFrame<ports::GridFrame>()->grid->Cells().front();
  Type(cell.coordinate);
  Events();
  Type("e");
  EXPECT_EQ(fakes.system->Cursor(), (geom::Point{7, 7}));
  EXPECT_EQ(app_state->CurrentMode(), ModeId::kGrid);
  const auto point = handler->CurrentSelectionPoint();
  ASSERT_TRUE(point.has_value());
  EXPECT_TRUE(cell.bounds.Contains(*point));
  EXPECT_EQ(Events(), (Lines{"select grid " + point->String()}));
  EXPECT_TRUE(fakes.overlay->Lines().back().find("UpdateGridPointer") != std::string::npos);
}

TEST_F(RegionsTest, GridBackspaceLeavesTheSubgridAndMoveCellWalksToTheNeighbour) {
  Open(Act(ModeId::kGrid));
  const auto g = LastFrame<ports::GridFrame>()->grid;
  const grid::Cell& first = g->Cells().front();
  handler->MoveCellCurrentMode(domain::Direction::kRight, 1);  // subgrid closed: nothing
  EXPECT_FALSE(handler->CurrentSelectionPoint().has_value());
  Type(first.coordinate);
  EXPECT_EQ(handler->CurrentSelectionPoint(), first.center);
  handler->MoveCellCurrentMode(domain::Direction::kRight, 0);  // a count of 0 moves one cell
  const grid::CellRef right = g->CellForPoint({first.bounds.max.x + 1, first.center.y});
  ASSERT_NE(right, nullptr);
  EXPECT_EQ(handler->CurrentSelectionPoint(), right->center);
  EXPECT_EQ(fakes.system->Cursor(), right->center);

  const auto frames = fakes.overlay->Frames().size();
  handler->BackspaceCurrentMode();  // out of the subgrid: the whole grid again
  EXPECT_EQ(fakes.overlay->Frames().size(), frames + 1);
  EXPECT_EQ(app_state->CurrentMode(), ModeId::kGrid);
}

TEST_F(RegionsTest, GridRepeatReactivatesWithTheSameFlagsAndAGridRerunKeepsOnExit) {
  modecmd::Activation a = Act(ModeId::kGrid);
  a.repeat = true;
  a.no_subgrid = true;
  a.on_exit = std::vector<std::string>{"idle"};
  Open(a);
  const grid::Cell cell = LastFrame<ports::GridFrame>()->grid->Cells().front();
  Events();
  Type(cell.coordinate);
  EXPECT_EQ(app_state->CurrentMode(), ModeId::kGrid);
  EXPECT_EQ(Events(), (Lines{"select grid " + cell.center.String()}));
  EXPECT_TRUE(S().grid->context.NoSubgrid());
  EXPECT_TRUE(S().grid->context.Repeat());
  EXPECT_EQ(S().grid->context.OnExit(), (std::vector<std::string>{"idle"}));
}

// --- Recursive grid -------------------------------------------------------------

TEST_F(RegionsTest, RecursiveGridCompletesAtItsDepthOrMinimumSize) {
  struct Case {
    std::string name;
    std::int64_t max_depth;
    std::int64_t min_width;
    std::string keys;
    geom::Point click;
  };
  // 1440 x 900 in 3 x 3: the middle cell is (480,300)-(960,600); its top-left
  // cell (480,300)-(640,400) has the centre (560,350).
  const std::vector<Case> cases = {
      {"max depth 0 completes at once", 0, 1, "g", {720, 450}},
      {"max depth 1", 1, 1, "gr", {560, 350}},
      {"minimum size stops the zoom", 10, 200, "gr", {560, 350}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    config->recursive_grid.max_depth = c.max_depth;
    config->recursive_grid.min_size_width = c.min_width;
    handler.reset();
    const std::size_t before = Clicks().size();
    Open(With(ModeId::kRecursiveGrid, "left_click"));
    ASSERT_EQ(app_state->CurrentMode(), ModeId::kRecursiveGrid);
    Type(c.keys);
    const Lines clicks = Clicks();
    EXPECT_EQ(Lines(clicks.begin() + static_cast<std::ptrdiff_t>(before), clicks.end()),
              (Lines{"left_click " + c.click.String()}));
    EXPECT_EQ(app_state->CurrentMode(), ModeId::kIdle);
  }
}

TEST_F(RegionsTest, RecursiveGridFollowsTheRegionCentreBacksUpAndResets) {
  Open(Act(ModeId::kRecursiveGrid));
  EXPECT_EQ(fakes.system->Cursor(), (geom::Point{720, 450}));
  EXPECT_FALSE(S().modes.Find(ModeId::kRecursiveGrid) == nullptr);
  Type("x");  // not a cell key
  EXPECT_EQ(fakes.system->Cursor(), (geom::Point{720, 450}));
  Type("T");  // upper case matches t: the top-middle cell (480,0)-(960,300)
  EXPECT_EQ(fakes.system->Cursor(), (geom::Point{720, 150}));
  const auto frame = LastFrame<ports::RecursiveGridFrame>();
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->depth, 1);
  EXPECT_EQ(frame->bounds, (geom::Rect{{480, 0}, {960, 300}}));
  EXPECT_EQ(frame->layout.keys, "rtyfghvbn");

  handler->BackspaceCurrentMode();
  EXPECT_EQ(fakes.system->Cursor(), (geom::Point{720, 450}));
  EXPECT_EQ(LastFrame<ports::RecursiveGridFrame>()->depth, 0);
  handler->BackspaceCurrentMode();  // depth 0: nothing
  EXPECT_EQ(LastFrame<ports::RecursiveGridFrame>()->depth, 0);
  Type("nn");
  handler->ResetCurrentMode();
  EXPECT_EQ(LastFrame<ports::RecursiveGridFrame>()->depth, 0);
  EXPECT_EQ(fakes.system->Cursor(), (geom::Point{720, 450}));
}

TEST_F(RegionsTest, RecursiveGridZoomsTowardThePointer) {
  fakes.system->SetCursor({100, 90});
  modecmd::Activation a = Act(ModeId::kRecursiveGrid);
  a.zoom_to_depth = 2;
  Open(a);
  const auto frame = LastFrame<ports::RecursiveGridFrame>();
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->depth, 2);
  EXPECT_EQ(frame->bounds, (geom::Rect{{0, 0}, {160, 100}}));
  EXPECT_EQ(fakes.system->Cursor(), (geom::Point{80, 50}));
}

TEST_F(RegionsTest, RecursiveGridScreenChangeRemapsOntoTheSessionsCaptureRectangle) {
  struct Case {
    std::string name;
    std::string scope;
    std::vector<ports::Screen> screens;  // after the change
    int scale;                           // of the region, new over old
  };
  const geom::Rect main{{0, 0}, {1440, 900}};
  const std::vector<Case> cases = {
      // The active screen is unchanged: the window keeps its place and size.
      {"a display added beside a window-scoped grid", "window",
       {{"Main", main}, {"Side", {{1440, 0}, {2880, 900}}}}, 1},
      {"the active display doubled under a screen-scoped grid", "screen", {{"Main", {{0, 0}, {2880, 1800}}}}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    handler.reset();
    fakes.system->screens = {{"Main", main}};
    fakes.system->focused_window = {{{100, 100}, {700, 500}}, true};
    modecmd::Activation a = Act(ModeId::kRecursiveGrid);
    a.capture_scope = c.scope;
    Open(a);
    Type("g");  // one level down, into the middle cell
    const auto before = LastFrame<ports::RecursiveGridFrame>();
    ASSERT_TRUE(before.has_value());
    ASSERT_EQ(before->depth, 1);
    ASSERT_TRUE(handler->CurrentSelectionPoint().has_value());

    fakes.system->screens = c.screens;
    fakes.recorder->Clear();
    EXPECT_FALSE(handler->RefreshActiveModeForScreenChange(ctx::Context::Background()));
    const auto after = LastFrame<ports::RecursiveGridFrame>();
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->depth, 1);
    const geom::Rect want{before->bounds.min.Mul(c.scale), before->bounds.max.Mul(c.scale)};
    EXPECT_EQ(after->bounds, want);
    EXPECT_EQ(fakes.overlay->ActiveScreen(), c.screens.front().bounds);
    EXPECT_EQ(handler->CurrentSelectionPoint(), std::nullopt);
    EXPECT_EQ(fakes.overlay->Lines().back(), "overlay.UpdateGridPointer(recursive_grid, (0,0))");
    EXPECT_EQ(app_state->CurrentMode(), ModeId::kRecursiveGrid);
    EXPECT_EQ(Logged("Recursive-grid overlay resized and regenerated for new screen bounds"), 1u);
    log->Clear();
  }
}

TEST_F(RegionsTest, RecursiveGridScreenChangeFailuresKeepTheScreenAndStillRefreshThePointer) {
  TwoDisplays();
  Open(Act(ModeId::kRecursiveGrid));
  const geom::Rect side{{1440, 0}, {2880, 900}};
  ASSERT_EQ(S().screen_bounds, side);

  fakes.system->FailOn("ScreenBounds", derrors::New(derrors::kActionFailed, "no displays"));
  fakes.overlay->FailOn("ShowFrame", derrors::New(derrors::kOverlayFailed, "no window"));
  fakes.recorder->Clear();
  handler->RefreshActiveModeForScreenChange(ctx::Context::Background());
  EXPECT_EQ(S().screen_bounds, side);
  const auto warned = log->Find("Failed to refresh screen bounds for recursive grid");
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0].level, logging::Level::kWarn);
  const auto failed = log->Find("Overlay frame failed");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].FieldText("operation"), "refresh recursive grid after screen change");
  EXPECT_EQ(fakes.overlay->Count("SetActiveScreen"), 0u);
  EXPECT_EQ(fakes.overlay->Count("UpdateGridPointer"), 1u);
  EXPECT_EQ(app_state->CurrentMode(), ModeId::kRecursiveGrid);

  // A platform that cannot tell its screens is not worth a warning.
  log->Clear();
  fakes.system->FailOn("ScreenBounds", derrors::New(derrors::kNotSupported, "no displays here"));
  handler->RefreshActiveModeForScreenChange(ctx::Context::Background());
  EXPECT_EQ(Logged("Failed to refresh screen bounds for recursive grid"), 0u);
}

// --- Selection point ------------------------------------------------------------------

// Clearing answers true whenever the mode keeps a selection point, whether or
// not one was placed: the point is gone, the clearing is not counted as a
// placement, and the pointer dot is hidden.
TEST_F(RegionsTest, ClearingTheSelectionPointAnswersTrueOnEveryCallInEachRegionMode) {
  Build();
  EXPECT_FALSE(handler->ClearCurrentSelectionPoint());  // idle keeps none
  for (const ModeId mode : {ModeId::kGrid, ModeId::kRecursiveGrid, ModeId::kBisect}) {
    SCOPED_TRACE(domain::ModeString(mode));
    modecmd::Activation a = Act(mode);
    a.cursor_follow_selection = false;  // hold: the selection shows as the dot
    Open(a);
    ASSERT_EQ(app_state->CurrentMode(), mode);
    if (mode == ModeId::kGrid) Type(LastFrame<ports::GridFrame>()->grid->Cells().front().coordinate);
    ASSERT_TRUE(handler->CurrentSelectionPoint().has_value());
    auto* tracker = dynamic_cast<SelectionTracker*>(S().modes.Find(mode));
    ASSERT_NE(tracker, nullptr);
    const std::uint64_t writes = tracker->SelectionWrites();
    const std::string hidden = "overlay.UpdateGridPointer(" + std::string(domain::ModeString(mode)) + ", (0,0))";
    for (int call = 1; call <= 2; ++call) {
      SCOPED_TRACE(call);
      fakes.recorder->Clear();
      EXPECT_TRUE(handler->ClearCurrentSelectionPoint());
      EXPECT_EQ(handler->CurrentSelectionPoint(), std::nullopt);
      EXPECT_EQ(tracker->SelectionWrites(), writes);
      EXPECT_EQ(fakes.overlay->Lines(), (Lines{hidden}));
    }
    handler->ActivateMode(Act(ModeId::kIdle));
  }
}

// --- Bisect -----------------------------------------------------------------------

TEST_F(RegionsTest, BisectDownRightMovesThePointerToTheQuartersCentre) {
  Open(Act(ModeId::kBisect));
  ASSERT_EQ(app_state->CurrentMode(), ModeId::kBisect);
  EXPECT_EQ(fakes.system->Cursor(), (geom::Point{720, 450}));
  auto frame = LastFrame<ports::BisectFrame>();
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->keys, "yubn");
  Events();
  handler->BisectCurrentMode(bisect::Cut::kDownRight, 1);
  EXPECT_EQ(fakes.system->Cursor(), (geom::Point{1080, 675}));
  EXPECT_EQ(Events(), (Lines{"select bisect (1080,675)"}));
  frame = LastFrame<ports::BisectFrame>();
  EXPECT_EQ(frame->depth, 1);
  EXPECT_EQ(frame->bounds, (geom::Rect{{720, 450}, {1440, 900}}));

  handler->BackspaceCurrentMode();
  EXPECT_EQ(fakes.system->Cursor(), (geom::Point{720, 450}));
  handler->MoveCellCurrentMode(domain::Direction::kLeft, 1);  // not a cell mode: nothing
  EXPECT_EQ(Logged("Mode declined action"), 0u);
}

TEST_F(RegionsTest, BisectOnTheSecondDisplayWorksInGlobalCoordinates) {
  TwoDisplays();
  Open(Act(ModeId::kBisect));
  EXPECT_EQ(fakes.system->Cursor(), (geom::Point{2160, 450}));
  handler->BisectCurrentMode(bisect::Cut::kUpLeft, 1);
  EXPECT_EQ(fakes.system->Cursor(), (geom::Point{1800, 225}));
  EXPECT_EQ(LastFrame<ports::BisectFrame>()->bounds, (geom::Rect{{0, 0}, {720, 450}}));
}

TEST_F(RegionsTest, BisectInHoldKeepsThePointerAndShowsTheDotUntilFollowingIsOn) {
  fakes.system->SetCursor({7, 7});
  modecmd::Activation a = Act(ModeId::kBisect);
  a.cursor_follow_selection = false;
  Open(a);
  auto anchor = [&] {
    std::scoped_lock lock(S().mu);
    return dynamic_cast<SelectionTracker*>(S().modes.Find(ModeId::kBisect))->SelectionAnchor();
  };
  EXPECT_EQ(fakes.system->Count("MoveCursorToPoint"), 0u);
  EXPECT_EQ(LastFrame<ports::BisectFrame>()->pointer, (ports::GridPointer{true, {720, 450}}));
  EXPECT_EQ(anchor(), (geom::Point{720, 450}));

  Events();
  handler->BisectCurrentMode(bisect::Cut::kDownRight, 1);
  EXPECT_EQ(fakes.system->Cursor(), (geom::Point{7, 7}));
  EXPECT_EQ(LastFrame<ports::BisectFrame>()->pointer, (ports::GridPointer{true, {1080, 675}}));
  EXPECT_EQ(Events(), (Lines{"select bisect (1080,675)"}));
  handler->BisectCurrentMode(bisect::Cut::kLeft, 1);
  EXPECT_EQ(fakes.system->Cursor(), (geom::Point{7, 7}));
  const geom::Point chosen = *handler->CurrentSelectionPoint();

  EXPECT_EQ(handler->ToggleCursorFollowSelection(), (CursorFollow{true, true}));
  EXPECT_EQ(fakes.system->Cursor(), chosen);
  EXPECT_FALSE(LastFrame<ports::BisectFrame>()->pointer.visible);
  EXPECT_EQ(anchor(), std::nullopt);
  handler->BisectCurrentMode(bisect::Cut::kUp, 1);
  EXPECT_EQ(fakes.system->Cursor(), *handler->CurrentSelectionPoint());
}

TEST_F(RegionsTest, BisectWindowScopeFallsBackToTheWholeScreen) {
  struct Case {
    std::string name;
    ports::FocusedWindow window;
    bool unreadable;
    geom::Rect region;  // relative to the active display
  };
  const geom::Rect side{{0, 0}, {1440, 900}};
  const std::vector<Case> cases = {
      {"a focused window on the active display", {{{1600, 100}, {2200, 700}}, true}, false, {{160, 100}, {760, 700}}},
      {"no focused window", {}, false, side},
      {"a focused window of no size", {{{1600, 100}, {1600, 700}}, true}, false, side},
      {"the focused window on another display", {{{100, 100}, {700, 500}}, true}, false, side},
      {"the focused window cannot be read", {}, true, side},
  };
  TwoDisplays();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakes.system->focused_window = c.window;
    fakes.system->Heal("FocusedWindowBounds");
    if (c.unreadable) fakes.system->FailOn("FocusedWindowBounds", derrors::New(derrors::kActionFailed, "no window"));
    fakes.system->SetCursor({2000, 400});
    modecmd::Activation a = Act(ModeId::kBisect);
    a.capture_scope = "window";
    Open(a);
    ASSERT_EQ(app_state->CurrentMode(), ModeId::kBisect);
    EXPECT_EQ(LastFrame<ports::BisectFrame>()->bounds, c.region);
    const geom::Point centre = c.region.min + geom::Point{1440, 0} + geom::Point{c.region.Dx() / 2, c.region.Dy() / 2};
    EXPECT_EQ(fakes.system->Cursor(), centre);
    EXPECT_EQ(handler->CurrentSelectionPoint(), centre);
    // A reset goes back to the capture rectangle, not to the display.
    handler->BisectCurrentMode(bisect::Cut::kUpLeft, 1);
    handler->ResetCurrentMode();
    EXPECT_EQ(LastFrame<ports::BisectFrame>()->bounds, c.region);
    EXPECT_EQ(Logged("Failed to get the focused window; using the screen"), c.unreadable ? 1u : 0u);
    handler->ExitMode();
    log->Clear();
  }
}

TEST_F(RegionsTest, BisectMonitorMoveRemapsTheRegionAndItsHistoryAndClearsTheSelection) {
  // The second display is twice the size of the first.
  fakes.system->screens = {{"Main", {{0, 0}, {1440, 900}}}, {"Big", {{1440, 0}, {4320, 1800}}}};
  fakes.system->SetCursor({100, 100});
  Open(Act(ModeId::kBisect));
  handler->BisectCurrentMode(bisect::Cut::kDownRight, 1);  // (720,450)-(1440,900)
  handler->BisectCurrentMode(bisect::Cut::kUpLeft, 1);     // (720,450)-(1080,675)
  ASSERT_EQ(LastFrame<ports::BisectFrame>()->depth, 2);
  Events();

  ASSERT_TRUE(handler->MoveMonitor(ctx::Context::Background(), 1));
  EXPECT_EQ(fakes.overlay->ActiveScreen(), (geom::Rect{{1440, 0}, {4320, 1800}}));
  auto frame = LastFrame<ports::BisectFrame>();
  EXPECT_EQ(frame->depth, 2);
  EXPECT_EQ(frame->bounds, (geom::Rect{{1440, 900}, {2160, 1350}}));
  EXPECT_FALSE(frame->pointer.visible);
  EXPECT_EQ(handler->CurrentSelectionPoint(), std::nullopt);
  EXPECT_EQ(fakes.system->Cursor(), (geom::Point{2880, 900}));  // the display's centre, not the region's
  EXPECT_EQ(Events(), (Lines{"monitor_move"}));

  // The history came along: one step back is the remapped quarter, a reset
  // the whole new display.
  handler->BackspaceCurrentMode();
  EXPECT_EQ(LastFrame<ports::BisectFrame>()->bounds, (geom::Rect{{1440, 900}, {2880, 1800}}));
  EXPECT_EQ(fakes.system->Cursor(), (geom::Point{3600, 1350}));
  handler->ResetCurrentMode();
  EXPECT_EQ(LastFrame<ports::BisectFrame>()->bounds, (geom::Rect{{0, 0}, {2880, 1800}}));
  EXPECT_EQ(fakes.system->Cursor(), (geom::Point{2880, 900}));
}

TEST(BisectQuadrantKeysTest, ReadsTheDiagonalCutsOfSingleKeyBindings) {
  struct Case {
    std::string name;
    config::HotkeyMap table;
    std::string keys;
  };
  const std::vector<Case> cases = {
      {"default keymap", config::BisectConfig::DefaultHotkeys(), "yubn"},
      {"none", {{"h", {"action bisect --direction=left"}}}, "    "},
      {"first in byte order wins",
       {{"q", {"action bisect --direction=up_left"}}, {"a", {"action bisect --direction=up_left"}}},
       "a   "},
      {"separate value with a hyphen", {{"w", {"action  bisect --direction up-right"}}}, " w  "},
      {"no direction", {{"z", {"action bisect"}}}, "    "},
      {"two steps", {{"z", {"action bisect --direction=down_left", "idle"}}}, "    "},
      {"longer key", {{"F1", {"action bisect --direction=down_right"}}}, "    "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BisectQuadrantKeys(config::NewKeymap(c.table, {})), c.keys) << c.name;
  }
}

}  // namespace
}  // namespace mivo::modes
