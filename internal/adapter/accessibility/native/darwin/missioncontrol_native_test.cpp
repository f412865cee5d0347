/*
 * Drives Mission Control detection with a pretend Dock and a clock the tests move by hand. A test
 * changes the identifier of one Dock child, lets time pass or changes the Space, and then compares
 * the notifications a recorder received. Settle lets queued work finish, and Advance also moves
 * the clock so that the one-second poll fires. The order matters: detection is enabled before or
 * after the change depending on whether the change should count as news.
 */
#include "internal/adapter/accessibility/native/darwin/missioncontrol_native.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "internal/adapter/accessibility/native/darwin/testutil_test.hpp"
#include "internal/adapter/platform/darwin/slots.hpp"
#include "macshim/dispatch/clock.hpp"

namespace mivo::accessibility::darwin {
namespace {

using namespace std::chrono_literals;
using testutil::Scene;
namespace platform = mivo::platform::darwin;

// A Dock whose first child says "mc" while Mission Control shows; each
// message to it takes 10 ms of the stand-in's clock.
constexpr std::string_view kDesktop = R"({
  "screens": [{"frame": [0, 0, 1000, 800]}],
  "applications": [
    {"pid": 100, "bundle_id": "com.apple.dock", "latency_ms": 10, "elements": [
      {"role": "AXGroup", "id": "mc-slot", "identifier": "none"},
      {"role": "AXList", "id": "dock-list", "identifier": "dock"}]}
  ]})";

// Keeps the two Mission Control notifications in order of arrival and ignores the others.
class Recorder : public platform::AppWatcherInterface {
 public:
  void HandleActivate(const std::string&, const std::string&) override {}
  void HandleDeactivate(const std::string&, const std::string&) override {}
  void HandleLaunch(const std::string&, const std::string&) override {}
  void HandleMissionControlActivated() override { Add("activated"); }
  void HandleMissionControlDeactivated() override { Add("deactivated"); }
  void HandleScreenParametersChanged() override {}
  void HandleTerminate(const std::string&, const std::string&) override {}

  std::vector<std::string> Events() {
    // Waits before taking the lock. A delivery still under way needs the same mutex in Add, so
    // waiting with it held could block for good.
    platform::WaitForDeliveries();
    std::scoped_lock lock(mu_);
    return events_;
  }

 private:
  void Add(std::string e) {
    std::scoped_lock lock(mu_);
    events_.push_back(std::move(e));
  }
  std::mutex mu_;
  std::vector<std::string> events_;
};

class MissionControlDetectionTest : public testing::Test {
 protected:
  MissionControlDetectionTest() { platform::SetAppWatcher(recorder_); }
  // Switches detection off and lets queued work finish before the watcher is removed, so that no
  // late notification reaches a later test.
  ~MissionControlDetectionTest() override {
    platform::SetDetectMissionControlEnabled(false);
    scene_.stage().Settle();
    platform::SetAppWatcher(nullptr);
    platform::WaitForDeliveries();
  }

  void SetShowing(bool showing) {
    scene_.desktop().Write([&](macshim::desktop::State& s) {
      s.FindNode(s.FindNodeByName("mc-slot")->id)->attributes["AXIdentifier"] = showing ? "mc" : "none";
    });
  }
  // Settling here completes the set-up, including the recording of the first state, before the
  // test changes anything.
  void Enable() {
    platform::SetDetectMissionControlEnabled(true);
    scene_.stage().Settle();
  }
  std::vector<std::string> Events() { return recorder_->Events(); }

  Scene scene_{kDesktop};
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
};

TEST_F(MissionControlDetectionTest, OpeningAndClosingAreEachNotifiedOnce) {
  Enable();
  SetShowing(true);
  scene_.stage().Advance(1s);
  EXPECT_EQ(Events(), std::vector<std::string>{"activated"});
  // The second poll finds the same state as the first, so the list must not grow.
  scene_.stage().Advance(1s);
  EXPECT_EQ(Events(), std::vector<std::string>{"activated"});
  SetShowing(false);
  scene_.stage().Advance(1s);
  EXPECT_EQ(Events(), (std::vector<std::string>{"activated", "deactivated"}));
}

// The state is already true when set-up records it, so the poll one second later sees no
// difference.
TEST_F(MissionControlDetectionTest, StateFoundAtSetUpRaisesNoEvent) {
  SetShowing(true);
  Enable();
  scene_.stage().Advance(1s);
  EXPECT_TRUE(Events().empty());
  EXPECT_TRUE(MivoIsMissionControlActive());
}

TEST_F(MissionControlDetectionTest, ASpaceChangeRefreshesAtOnce) {
  Enable();
  SetShowing(true);
  scene_.desktop().ChangeSpace();
  // The clock is not advanced, so no poll can be due: the event has to come from the Space
  // observer.
  scene_.stage().Settle();
  EXPECT_EQ(Events(), std::vector<std::string>{"activated"});
}

TEST_F(MissionControlDetectionTest, QueriesWithinHalfASecondAskTheDockOnce) {
  auto& clock = scene_.stage().clock();
  // Off: no set-up, no polls; each query detects on this thread, and every
  // message to the Dock moves the clock by 10 ms (the children, then two
  // identifiers).
  const auto t0 = clock.Now();
  EXPECT_FALSE(MivoIsMissionControlActive());
  // Three messages of 10 ms each: one for the children and one for each of the two identifiers.
  EXPECT_EQ(clock.Now() - t0, 30ms);
  clock.Advance(200ms);
  const auto t1 = clock.Now();
  EXPECT_FALSE(MivoIsMissionControlActive());
  // Any message to the Dock would have moved the clock, so an unchanged time proves the stored
  // state was used.
  EXPECT_EQ(clock.Now(), t1);
  // The stored state is now 200 + 600 = 800 ms old, past the 0.5 s limit, so the next query must
  // ask again.
  clock.Advance(600ms);
  SetShowing(true);
  const auto t2 = clock.Now();
  EXPECT_TRUE(MivoIsMissionControlActive());
  EXPECT_EQ(clock.Now() - t2, 20ms);  // the first child matched
  // The query found a change and stored it, but queries do not notify.
  EXPECT_TRUE(Events().empty());
}

// The identifier is set back to "none" while the Dock fails to answer, so a true result can come
// only from the stored state.
TEST_F(MissionControlDetectionTest, ADockThatCannotAnswerKeepsTheState) {
  SetShowing(true);
  Enable();
  ASSERT_TRUE(MivoIsMissionControlActive());
  SetShowing(false);
  scene_.desktop().Write([](macshim::desktop::State& s) {
    s.FindNode(s.FindNodeByName("mc-slot")->id)->errors["AXIdentifier"] = macshim::ax::err::kCannotComplete;
  });
  scene_.stage().Advance(1s);
  EXPECT_TRUE(Events().empty());
  EXPECT_TRUE(MivoIsMissionControlActive());
  // A Dock slower than the 0.25 s time-out is no different.
  scene_.desktop().Write([](macshim::desktop::State& s) {
    // The error is removed first, leaving the 300 ms latency as the sole reason the Dock cannot
    // answer.
    s.FindNode(s.FindNodeByName("mc-slot")->id)->errors.clear();
    s.FindApp(100)->latency = 300ms;
  });
  scene_.stage().Advance(1s);
  EXPECT_TRUE(Events().empty());
  EXPECT_TRUE(MivoIsMissionControlActive());
}

TEST_F(MissionControlDetectionTest, SwitchingOffWhileShowingSendsNothing) {
  SetShowing(true);
  Enable();
  ASSERT_TRUE(MivoIsMissionControlActive());
  platform::SetDetectMissionControlEnabled(false);
  SetShowing(false);
  scene_.stage().Advance(2s);
  // Two seconds cover two polls, but with detection off they return without asking the Dock.
  EXPECT_TRUE(Events().empty());
  // The state turns false at the next update request, silently.
  MivoUpdateMissionControlState();
  // The update has just stored false, so this query finds it fresh and does not ask the Dock.
  EXPECT_FALSE(MivoIsMissionControlActive());
  scene_.stage().Settle();
  EXPECT_TRUE(Events().empty());
  // On again: the next poll compares with the stored false.
  SetShowing(true);
  platform::SetDetectMissionControlEnabled(true);
  // The set-up already exists, so switching on queues no refresh of its own. The change from the
  // stored false to true is found by the poll.
  scene_.stage().Advance(1s);
  EXPECT_EQ(Events(), std::vector<std::string>{"activated"});
}

}  // namespace
}  // namespace mivo::accessibility::darwin
