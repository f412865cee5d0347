#include <string>
#include <vector>

#include "internal/app/modes/handler_testing.hpp"

namespace mivo::modes {
namespace {

using testing::HandlerTest;
using testing::ModeId;

class SelectionTest : public HandlerTest {
 protected:
  void SetUp() override {
    // A second display right of the first: grid pointers are relative to it.
    fakes.system->screens = {{"Left", {{0, 0}, {1440, 900}}}, {"Right", {{1440, 0}, {2880, 900}}}};
    fakes.system->SetCursor({2000, 100});
    Build();
  }

  // The grid pointers sent to the overlay, as "mode (x,y)" or "mode hidden".
  std::vector<std::string> Pointers() const {
    std::vector<std::string> out;
    for (const auto& c : fakes.overlay->Calls()) {
      if (c.op == "UpdateGridPointer") out.push_back(c.args[0] + " " + c.args[1]);
    }
    return out;
  }
};

TEST_F(SelectionTest, IdleHasNoSelectionAndNoCursorFollow) {
  EXPECT_EQ(handler->CurrentSelectionPoint(), std::nullopt);
  EXPECT_FALSE(handler->ClearCurrentSelectionPoint());
  EXPECT_EQ(handler->CursorFollowSelection(), (CursorFollow{false, false}));
  EXPECT_EQ(handler->ToggleCursorFollowSelection(), (CursorFollow{false, false}));
  EXPECT_EQ(handler->SetCursorFollowSelection(true), (CursorFollow{false, false}));
  EXPECT_EQ(fakes.system->Count("MoveCursorToPoint"), 0u);
}

TEST_F(SelectionTest, HintsFollowsButKeepsNoSelection) {
  handler->ActivateMode(Act(ModeId::kHints));
  EXPECT_EQ(handler->CursorFollowSelection(), (CursorFollow{true, true}));
  EXPECT_EQ(handler->CurrentSelectionPoint(), std::nullopt);
  EXPECT_EQ(handler->ToggleCursorFollowSelection(), (CursorFollow{false, true}));
}

TEST_F(SelectionTest, HoldShowsTheDotAndFollowJumpsThePointer) {
  modecmd::Activation a = Act(ModeId::kGrid);
  a.cursor_follow_selection = false;
  handler->ActivateMode(a);
  {
    std::scoped_lock lock(S().mu);
    S().screen_bounds = {{1440, 0}, {2880, 900}};
  }
  handler->HandleKeyPress("s:1500,300");
  EXPECT_EQ(handler->CurrentSelectionPoint(), (geom::Point{1500, 300}));
  {
    std::scoped_lock lock(S().mu);
    EXPECT_EQ(S().gridPointer(), (ports::GridPointer{true, {60, 300}}));
  }
  fakes.recorder->Clear();
  EXPECT_EQ(handler->ToggleCursorFollowSelection(), (CursorFollow{true, true}));
  EXPECT_EQ(fakes.system->Cursor(), (geom::Point{1500, 300}));
  EXPECT_EQ(Pointers(), (std::vector<std::string>{"grid (0,0)"}));  // the dot is hidden
  {
    std::scoped_lock lock(S().mu);
    EXPECT_FALSE(S().gridPointer().visible);
  }
  EXPECT_EQ(handler->SetCursorFollowSelection(false), (CursorFollow{false, true}));
  EXPECT_EQ(Pointers().back(), "grid (60,300)");
}

TEST_F(SelectionTest, FollowWithoutASelectionDoesNotMove) {
  modecmd::Activation a = Act(ModeId::kGrid);
  a.cursor_follow_selection = false;
  handler->ActivateMode(a);
  fakes.recorder->Clear();
  EXPECT_EQ(handler->SetCursorFollowSelection(true), (CursorFollow{true, true}));
  EXPECT_EQ(fakes.system->Count("MoveCursorToPoint"), 0u);
}

TEST_F(SelectionTest, PointersOfEachRegionMode) {
  std::scoped_lock lock(S().mu);
  S().screen_bounds = {{1440, 0}, {2880, 900}};
  S().recursive_grid->context.SetSelectionPoint({1450, 10});
  S().bisect->context.SetSelectionPoint({1460, 20});
  S().bisect->context.SetCursorFollowSelection(true);  // follow: no dot
  fakes.recorder->Clear();
  S().refreshRecursiveGridVirtualPointer();
  S().refreshBisectVirtualPointer();
  S().refreshGridVirtualPointer();  // no selection: an invisible pointer
  EXPECT_EQ(Pointers(), (std::vector<std::string>{"recursive_grid (10,10)", "bisect (0,0)", "grid (0,0)"}));

  // Without their components the recursive grid and bisect still send an
  // invisible pointer; the grid sends nothing.
  S().recursive_grid = nullptr;
  S().grid = nullptr;
  fakes.recorder->Clear();
  S().refreshRecursiveGridVirtualPointer();
  S().refreshGridVirtualPointer();
  EXPECT_EQ(Pointers(), (std::vector<std::string>{"recursive_grid (0,0)"}));
}

}  // namespace
}  // namespace mivo::modes
