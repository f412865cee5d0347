/*
 * Checks how the hints context and its hint manager work together: the exit flag that is copied
 * across, the shown and the generated collection, and what stays after a refusal or a reset.
 * Collection() makes the hints, and Locked supplies a manager that refuses a new collection or a
 * clear while its mutex is not held. Tests without a manager store straight into the context;
 * those with Locked take the mutex in a short scope and then act outside it to provoke the
 * refusal.
 */
#include "internal/app/components/hints/hints.hpp"

#include <gtest/gtest.h>

#include "internal/syncutil/syncutil.hpp"

namespace mivo::components::hints {
namespace {

hint::CollectionPtr Collection(std::vector<std::string> labels) {
  std::vector<hint::HintPtr> hints;
  int x = 0;
  for (const std::string& label : labels) {
    // Boxes are 10 wide and start 20 apart, so they never overlap: three labels give x from 0 to
    // 10, 20 to 30 and 40 to 50.
    auto el = element::NewElement("e" + label, geom::R(x, 0, x + 10, 10), "AXButton").value();
    hints.push_back(hint::NewHint(label, el, el->Center()).value());
    x += 20;
  }
  return hint::NewCollection(std::move(hints));
}

// A manager bound to a lock: it refuses every change unless the caller holds it.
struct Locked {
  // Declared before the manager, which is given its address, so it is destroyed after it.
  syncutil::OwnedMutex mu;
  std::shared_ptr<hint::Manager> manager = std::make_shared<hint::Manager>(nullptr, &mu);
};

TEST(HintsContext, ExitOnUnmatchedReachesAManagerSetLater) {
  Context c;
  c.SetExitOnUnmatched(true);
  auto manager = std::make_shared<hint::Manager>(nullptr);
  EXPECT_FALSE(manager->ExitOnUnmatched());
  c.SetManager(manager);
  EXPECT_TRUE(manager->ExitOnUnmatched());
  c.SetExitOnUnmatched(false);
  EXPECT_FALSE(manager->ExitOnUnmatched());
}

TEST(HintsContext, VisibleHintsLeaveTheGeneratedSet) {
  Context c;
  const auto all = Collection({"A", "S", "D"});
  const auto some = Collection({"S"});
  ASSERT_TRUE(c.SetHints(all));
  ASSERT_TRUE(c.SetVisibleHints(some));
  EXPECT_EQ(c.Hints(), some);
  EXPECT_EQ(c.SourceHints(), all);
  // Clearing shows an empty collection, not a null one, so Count() can be called.
  ASSERT_TRUE(c.ClearVisibleHints());
  EXPECT_EQ(c.Hints()->Count(), 0u);
  EXPECT_EQ(c.SourceHints(), all);
}

TEST(HintsContext, ARefusingManagerLeavesTheContextAsItWas) {
  Locked locked;
  Context c;
  c.SetManager(locked.manager);
  const auto first = Collection({"A"});
  {
    std::scoped_lock hold(locked.mu);
    ASSERT_TRUE(c.SetHints(first));
  }
  // The scope above has released the lock, so the manager refuses from here on.
  auto refused = c.SetHints(Collection({"S"}));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(derrors::Is(refused.error(), hint::ErrExternalLockNotHeld()));  // unchanged
  EXPECT_FALSE(c.SetVisibleHints(Collection({"D"})));
  EXPECT_EQ(c.Hints(), first);
  EXPECT_EQ(c.SourceHints(), first);
}

TEST(HintsContext, ResetClearsEverySessionFieldEvenWhenTheManagerRefuses) {
  Locked locked;
  Context c;
  c.SetManager(locked.manager);
  // The router gets a bare pointer; locked is declared first and so outlives it.
  auto router = std::make_shared<hint::Router>(locked.manager.get(), nullptr);
  c.SetRouter(router);
  {
    std::scoped_lock hold(locked.mu);
    ASSERT_TRUE(c.SetHints(Collection({"A"})));
  }
  c.SetPendingAction("left_click");
  c.SetFilterRoles({"button"});
  c.SetFilterTextContains({"save"});
  c.SetStrategyOverride("vision");
  c.SetActiveScan("vision", "screen");
  c.SetTargets(std::vector<modecmd::Target>{});
  c.SetSearchQuery("sa");
  c.SetSearchActive(true);
  c.SetConfirmOnLabel(true);
  // Reaches the manager although the lock is not held, as the last check shows.
  c.SetExitOnUnmatched(true);
  EXPECT_TRUE(c.TargetsSupplied());  // an empty list counts as supplied

  auto reset = c.Reset();  // the lock is not held: the manager refuses to clear
  EXPECT_FALSE(reset);
  EXPECT_EQ(c.Hints(), nullptr);
  EXPECT_EQ(c.SourceHints(), nullptr);
  EXPECT_FALSE(c.PendingAction().has_value());
  EXPECT_TRUE(c.FilterRoles().empty());
  EXPECT_TRUE(c.FilterTextContains().empty());
  EXPECT_EQ(c.StrategyOverride(), "");
  EXPECT_EQ(c.ActiveStrategy(), "");
  EXPECT_FALSE(c.TargetsSupplied());
  EXPECT_EQ(c.SearchQuery(), "");
  EXPECT_FALSE(c.SearchActive());
  EXPECT_FALSE(c.SearchConfirmsOnLabel());
  EXPECT_FALSE(c.ExitOnUnmatched());
  EXPECT_EQ(c.Manager(), locked.manager);  // kept
  EXPECT_EQ(c.Router(), router);
  EXPECT_TRUE(locked.manager->ExitOnUnmatched());  // the manager keeps its own flag
}

TEST(HintsContext, SearchConfirmsOnLabelWhenEitherFlagIsSet) {
  Context c;
  EXPECT_FALSE(c.SearchConfirmsOnLabel());
  c.SetSearchConfirmOnLabel(true);
  EXPECT_TRUE(c.SearchConfirmsOnLabel());
  c.SetSearchConfirmOnLabel(false);
  c.SetConfirmOnLabel(true);
  EXPECT_TRUE(c.SearchConfirmsOnLabel());
}

}  // namespace
}  // namespace mivo::components::hints
