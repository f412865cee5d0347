/*
 * Exercises the priming probes on scripted applications, with a fake clock in place of real
 * waiting. AppDesktop and Chain write the trees; Priming runs PrimeApplication on a second thread
 * while Finish, on the test's thread, advances the clock each time the task is asleep. The tests
 * then check the answer, the number of waits, the log and the handles left alive.
 */
#include "internal/adapter/accessibility/native/darwin/priming.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "internal/adapter/accessibility/native/darwin/testutil_test.hpp"

namespace mivo::accessibility::darwin {
namespace {

using namespace std::chrono_literals;
using testutil::Scene;

// An application "com.example.app" whose window holds the given children.
std::string AppDesktop(std::string_view window_children, std::string_view extra = "") {
  // The extra text is spliced in after a finished field, so it must start with a comma. The
  // latency gives messages a measurable cost, which the cancellation test relies on.
  return R"({"screens": [{"frame": [0, 0, 1000, 800]}], "applications": [
    {"pid": 600, "bundle_id": "com.example.app", "latency_ms": 1)" +
         std::string(extra) + R"(, "windows": [{"title": "w", "frame": [0, 0, 800, 600], "children": [)" +
         std::string(window_children) + "]}]}]}";
}

// Groups nested so that the innermost element, of the given role, lies at
// depth (the application 0, its window 1).
std::string Chain(int depth, std::string_view role) {
  std::string open, close;
  // For depth 4 the loop opens groups at 2 and 3 and the role lands at 4; for depth 2 it opens
  // none.
  for (int d = 2; d < depth; ++d) {
    open += R"({"role": "AXGroup", "children": [)";
    close += "]}";
  }
  return open + R"({"role": ")" + std::string(role) + R"("})" + close;
}

// Runs a priming on a task of its own against a fake clock.
class Priming {
 public:
  explicit Priming(const ctx::Context& c = ctx::Context::Background())
      : log_(std::make_shared<logging::Capture>()),
        result_(std::async(std::launch::async,
                           [this, c] { return PrimeApplication(c, "com.example.app", log_, clock_); })) {}

  // Plays the waits between probes until the priming answers.
  bool Finish(int* waits = nullptr) {
    int n = 0;
    while (result_.wait_for(0s) != std::future_status::ready) {
      // The timeout lets the loop look at the result again when the task has ended without going
      // to sleep.
      if (clock_->BlockUntilSleepers(1, 50ms)) {
        // One whole interval wakes the sleeper exactly once, so n equals the number of waits
        // played.
        clock_->Advance(kPrimingInterval);
        ++n;
      }
    }
    if (waits) *waits = n;
    return result_.get();
  }
  std::shared_ptr<clock::Fake> clock() { return clock_; }
  std::shared_ptr<logging::Capture> log() { return log_; }

 private:
  // Members are initialised in this order, so the clock and the log exist before the task starts.
  // The future goes first on destruction and blocks until the task ends, so the task cannot
  // outlive what it uses.
  std::shared_ptr<clock::Fake> clock_ = std::make_shared<clock::Fake>();
  std::shared_ptr<logging::Capture> log_;
  std::future<bool> result_;
};

TEST(PrimingTest, AnApplicationThatDoesNotRunIsFalseAtOnce) {
  Scene scene{AppDesktop("")};
  auto fake = std::make_shared<clock::Fake>();
  auto log = std::make_shared<logging::Capture>();
  EXPECT_FALSE(PrimeApplication(ctx::Context::Background(), "com.example.none", log, fake));
  EXPECT_EQ(fake->Sleepers(), 0u);
  ASSERT_EQ(log->Find("Application not found for bundle ID").size(), 1u);
  EXPECT_EQ(log->Find("Application not found for bundle ID")[0].FieldText("bundle_id"), "com.example.none");
}

TEST(PrimingTest, AWebAreaTwoLevelsDownIsFoundOnTheFirstProbe) {
  // The group is at depth 2 and the web area at depth 3, well above the depth limit.
  Scene scene{AppDesktop(R"({"role": "AXGroup", "children": [{"role": "AXWebArea"}]})")};
  Priming priming;
  int waits = -1;
  EXPECT_TRUE(priming.Finish(&waits));
  EXPECT_EQ(waits, 0);
  ASSERT_EQ(priming.log()->Find("Found usable accessibility tree").size(), 1u);
  EXPECT_EQ(priming.log()->Find("Found usable accessibility tree")[0].FieldText("role"), "AXWebArea");
  EXPECT_EQ(scene.LiveHandles(), 0);
}

TEST(PrimingTest, ContentOnlyInsideTheMenusIsNeverUsable) {
  // The scroll area would make the tree usable if menus were searched; the plain group in the
  // window does not.
  Scene scene{AppDesktop(R"({"role": "AXGroup"})", R"(, "menu_bar": [
      {"role": "AXMenuBarItem", "children": [{"role": "AXMenu", "children": [{"role": "AXScrollArea"}]}]}])")};
  Priming priming;
  int waits = 0;
  EXPECT_FALSE(priming.Finish(&waits));
  EXPECT_EQ(waits, kPrimingProbes);  // ten probes, each followed by its wait
  EXPECT_EQ(scene.LiveHandles(), 0);
}

TEST(PrimingTest, ATreeBeyondTheBudgetCountsAsUsable) {
  std::string many;
  // The inclusive bound makes 2001 groups, one more than the budget.
  for (int i = 0; i <= kPrimingBudget; ++i) many += std::string(i ? "," : "") + R"({"role": "AXGroup"})";
  Scene scene{AppDesktop(many)};
  Priming priming;
  EXPECT_TRUE(priming.Finish());
  ASSERT_EQ(priming.log()->Find("Accessibility tree reached the priming node budget").size(), 1u);
  EXPECT_EQ(scene.LiveHandles(), 0);
}

TEST(PrimingTest, ElementsAtTheDepthLimitAreExaminedButNotOpened) {
  {
    Scene scene{AppDesktop(Chain(kPrimingDepthLimit, "AXScrollArea"))};
    EXPECT_TRUE(Priming().Finish());
  }
  {
    // One level deeper, the parent of the scroll area sits at the limit itself and is not opened,
    // so the scroll area is never seen.
    Scene scene{AppDesktop(Chain(kPrimingDepthLimit + 1, "AXScrollArea"))};
    EXPECT_FALSE(Priming().Finish());
    EXPECT_EQ(scene.LiveHandles(), 0);
  }
}

TEST(PrimingTest, AContextThatEndsDuringAWaitStopsWithoutAnotherProbe) {
  Scene scene{AppDesktop(R"({"role": "AXGroup"})")};
  auto [c, cancel] = ctx::WithCancel(ctx::Context::Background());
  Priming priming(c);
  // Once the task sleeps, its first probe is over and no message is under way, so the time read
  // below is stable.
  ASSERT_TRUE(priming.clock()->BlockUntilSleepers(1));
  // Every message to the application takes 1 ms of the stand-in's clock:
  // once cancelled, none is sent.
  const auto messages_done = scene.stage().clock().Now();
  cancel();
  EXPECT_FALSE(priming.Finish());
  EXPECT_EQ(scene.stage().clock().Now(), messages_done);
  EXPECT_EQ(scene.LiveHandles(), 0);
}

}  // namespace
}  // namespace mivo::accessibility::darwin
