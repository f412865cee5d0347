// The region-mode contexts share one base; every case runs on all three.
#include <gtest/gtest.h>

#include "internal/app/components/bisect/bisect.hpp"
#include "internal/app/components/grid/grid.hpp"
#include "internal/app/components/recursivegrid/recursivegrid.hpp"
#include "internal/app/components/scroll/scroll.hpp"

namespace mivo::components {
namespace {

// Holds no state: each typed test makes its own TypeParam, so the three contexts are checked from
// their initial state.
template <class C>
class RegionContextTest : public ::testing::Test {};
using RegionContexts = ::testing::Types<grid::Context, recursivegrid::Context, bisect::Context>;
TYPED_TEST_SUITE(RegionContextTest, RegionContexts);

// Two stores count as 2 even though the second replaces the first; clearing and resetting neither
// add to the count nor take from it.
TYPED_TEST(RegionContextTest, SelectionWritesSurviveClearAndReset) {
  TypeParam c;
  c.SetSelectionPoint({10, 20});
  c.SetSelectionPoint({30, 40});
  EXPECT_EQ(c.SelectionPoint(), std::make_pair(geom::Point{30, 40}, true));
  c.ClearSelectionPoint();
  EXPECT_EQ(c.SelectionPoint(), std::make_pair(geom::Point{}, false));
  c.Reset();
  EXPECT_EQ(c.SelectionWrites(), 2u);
  EXPECT_FALSE(c.SelectionPoint().second);
}

TYPED_TEST(RegionContextTest, ResetClearsTheActivationButNotTheCount) {
  TypeParam c;
  c.SetPendingAction("left_click");
  c.SetPendingModifier("cmd");
  c.SetOnExit({"idle"});
  c.SetRepeat(true);
  c.SetCaptureScope("window");
  // The toggle answers the new value: off to on gives true, then on to off gives false. The setter
  // then turns it on again, so that Reset has something to clear.
  EXPECT_TRUE(c.ToggleCursorFollowSelection());
  EXPECT_FALSE(c.ToggleCursorFollowSelection());
  c.SetCursorFollowSelection(true);
  c.SetSelectionPoint({1, 1});
  c.Reset();
  EXPECT_FALSE(c.PendingAction().has_value());
  EXPECT_FALSE(c.PendingModifier().has_value());
  EXPECT_TRUE(c.OnExit().empty());
  EXPECT_FALSE(c.Repeat());
  EXPECT_FALSE(c.CursorFollowSelection());
  EXPECT_EQ(c.CaptureScope(), "");
  EXPECT_EQ(c.SelectionWrites(), 1u);
}

TEST(GridContext, TheSlotIsSharedWithItsHoldersAndDroppedOnReset) {
  grid::Context c;
  // A copy of the shared pointer, not a reference to the member: it keeps the slot alive after
  // Reset drops the context's own pointer.
  const grid::GridSlotPtr slot = c.GridInstance();
  ASSERT_NE(slot, nullptr);
  // A default-constructed grid is enough, as the test compares only pointers.
  auto g = std::make_shared<const mivo::grid::Grid>();
  c.SetGridInstanceValue(g);
  EXPECT_EQ(slot->grid, g);  // the holder of the slot sees the store
  c.SetNoSubgrid(true);
  c.Reset();
  EXPECT_EQ(c.GridInstance(), nullptr);
  EXPECT_FALSE(c.NoSubgrid());
  // A store into an absent slot installs a new one, leaving the old holder alone.
  auto h = std::make_shared<const mivo::grid::Grid>();
  c.SetGridInstanceValue(h);
  ASSERT_NE(c.GridInstance(), nullptr);
  EXPECT_EQ(c.GridInstance()->grid, h);
  EXPECT_EQ(slot->grid, g);
}

TEST(ScrollContext, ActiveFlagAndReset) {
  scroll::Context c;
  c.SetIsActive(true);
  EXPECT_TRUE(c.IsActive());
  c.Reset();
  EXPECT_FALSE(c.IsActive());
}

}  // namespace
}  // namespace mivo::components
