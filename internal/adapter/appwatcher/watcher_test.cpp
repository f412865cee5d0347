/*
 * Drives a real Watcher and the native watcher code against a simulated desktop, with time moved
 * by hand. The fixture's callbacks turn application and screen events into strings in events_,
 * which the tests take out through Events() and compare. Anything that changes the desktop or the
 * time has to settle before the result is read, since deliveries run on other threads. The Mission
 * Control and locking tests call the Handle methods directly instead.
 */
#include "internal/adapter/appwatcher/watcher.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "internal/adapter/platform/darwin/appwatcher_native.hpp"
#include "internal/syncutil/syncutil.hpp"
#include "macshim/dispatch/dispatch.hpp"
#include "macshim/shimtest/shimtest.hpp"

namespace mivo::appwatcher {
namespace {

namespace desktop = macshim::desktop;
namespace dispatch = macshim::dispatch;
namespace darwin = platform::darwin;
using macshim::shimtest::Stage;
using std::chrono::milliseconds;

class WatcherTest : public ::testing::Test {
 protected:
  WatcherTest() : log_(std::make_shared<logging::Capture>()) {
    // Comes before NewWatcher so that the reset cannot undo the registration made there.
    MivoResetAppWatcherForTesting();
    watcher_ = NewWatcher(log_);
    // Builds a callback that stores its kind with the event's two strings, for example "launch
    // Alpha com.example.alpha".
    auto record = [this](const char* kind) {
      return [this, kind](const std::string& name, const std::string& bundle_id) {
        // Callbacks run on the main thread or on a task while the test body reads events_ from its
        // own thread, hence the mutex.
        std::scoped_lock lock(mu_);
        events_.push_back(std::string(kind) + " " + name + " " + bundle_id);
      };
    };
    watcher_->OnActivate(record("activate"));
    watcher_->OnDeactivate(record("deactivate"));
    watcher_->OnLaunch(record("launch"));
    watcher_->OnTerminate(record("terminate"));
    watcher_->OnScreenParametersChanged([this] {
      std::scoped_lock lock(mu_);
      events_.push_back("screen");
    });
    watcher_->Start();
  }
  // The callbacks capture this, so the watcher is stopped and outstanding deliveries are waited
  // for while events_ and mu_ still exist. Only then is the receiver unregistered.
  ~WatcherTest() override {
    watcher_->Stop();
    Settle();
    darwin::SetAppWatcher(nullptr);
  }

  // The order matters: settling the stage can produce new deliveries, so those are waited for
  // second.
  void Settle() {
    stage_.Settle();
    darwin::WaitForDeliveries();
  }
  void Advance(milliseconds d) {
    stage_.Advance(d);
    darwin::WaitForDeliveries();
  }

  // Empties events_ as it returns it, so each call yields only what arrived since the one before.
  // Settle must run before the lock is taken: a callback waiting for mu_ could not finish, and the
  // wait for deliveries would hang.
  std::vector<std::string> Events() {
    Settle();
    std::scoped_lock lock(mu_);
    return std::exchange(events_, {});
  }

  // "deactivate ..." does not start with "activate", so deactivations are left out. Going through
  // Events() also discards the other kinds recorded so far.
  std::vector<std::string> Activations() {
    std::vector<std::string> out;
    for (auto& e : Events()) {
      if (e.starts_with("activate")) out.push_back(e);
    }
    return out;
  }

  pid_t Launch(std::string name, std::string bundle_id) {
    desktop::App app;
    app.name = std::move(name);
    app.bundle_id = std::move(bundle_id);
    stage_.desktop().LaunchApp(app);
    // Relies on the application just launched being the last in the desktop's list.
    return stage_.desktop().Read([](const desktop::State& s) { return s.apps.back().pid; });
  }

  // A failed ASSERT here leaves only this helper; the test itself goes on.
  void Activate(pid_t pid) {
    ASSERT_TRUE(stage_.desktop().ActivateApp(pid).has_value());
    Settle();
  }

  // Declared first and so destroyed last: the desktop outlives the watcher and the log.
  Stage stage_;
  std::shared_ptr<logging::Capture> log_;
  std::shared_ptr<Watcher> watcher_;
  std::mutex mu_;
  std::vector<std::string> events_;
};

TEST_F(WatcherTest, RepeatedActivationsOfOneApplicationAreDropped) {
  const pid_t a = Launch("Alpha", "com.example.alpha");
  const pid_t b = Launch("Beta", "com.example.beta");
  EXPECT_EQ(Events(), (std::vector<std::string>{"launch Alpha com.example.alpha", "launch Beta com.example.beta"}));

  Activate(a);
  Activate(b);
  Activate(a);
  EXPECT_EQ(Activations(), (std::vector<std::string>{"activate Alpha com.example.alpha", "activate Beta com.example.beta",
                                                     "activate Alpha com.example.alpha"}));
  // This process in between does not count as another application.
  Activate(getpid());
  // Alpha was the last application reported before this process came to the front, so its return
  // is a repeat and gives no event.
  Activate(a);
  EXPECT_TRUE(Activations().empty());

  Activate(b);
  const auto events = Events();
  EXPECT_NE(std::find(events.begin(), events.end(), "deactivate Alpha com.example.alpha"), events.end());
  EXPECT_EQ(log_->Find("Application activated").back().FieldText("bundle_id"), "com.example.beta");
}

TEST_F(WatcherTest, MissingNamesAreReportedAsUnknown) {
  const pid_t nameless = Launch("", "");
  Activate(nameless);
  stage_.desktop().TerminateApp(nameless);
  const auto events = Events();
  EXPECT_NE(std::find(events.begin(), events.end(), "activate Unknown unknown.bundle"), events.end());
  EXPECT_NE(std::find(events.begin(), events.end(), "terminate Unknown unknown.bundle"), events.end());
}

TEST_F(WatcherTest, ABurstOfScreenChangesGivesOneEventHalfASecondAfterTheLast) {
  // Changes fall at 0, 40, ... 360 ms, and the loop ends at 400 ms. A wait counted from the first
  // change would end at 500 ms, inside the 459 ms step below, which reaches 859 ms. Restarted by
  // each change, it ends at 860 ms, so only the final 1 ms step may deliver.
  for (int i = 0; i < 10; ++i) {
    if (i % 2 == 0) {
      stage_.desktop().AddScreen(desktop::Screen{0, "Extra", {1512, 0, 1920, 1080}});
    } else {
      stage_.desktop().ChangeSpace();  // a Space change counts the same
    }
    Settle();
    Advance(milliseconds(40));
  }
  EXPECT_TRUE(Events().empty());
  Advance(milliseconds(459));  // 499 ms after the last change
  EXPECT_TRUE(Events().empty());
  Advance(milliseconds(1));
  EXPECT_EQ(Events(), (std::vector<std::string>{"screen"}));
  // A further two seconds without an event shows that the ten changes were merged and not queued.
  Advance(milliseconds(2000));
  EXPECT_TRUE(Events().empty());
}

TEST_F(WatcherTest, StoppingDropsAPendingScreenChange) {
  stage_.desktop().ChangeSpace();
  Settle();
  // Uses up 200 of the 500 ms, so the wait is still pending when Stop comes.
  Advance(milliseconds(200));
  watcher_->Stop();
  Advance(milliseconds(1000));
  EXPECT_TRUE(Events().empty());
  stage_.desktop().ChangeSpace();  // stopped: not observed
  Settle();
  Advance(milliseconds(1000));
  EXPECT_TRUE(Events().empty());

  // A later start attaches again and delivers to the same callbacks.
  watcher_->Start();
  // The second Start in a row must not attach twice: the single change below still has to give
  // exactly one "screen".
  watcher_->Start();
  stage_.desktop().ChangeSpace();
  Settle();
  Advance(milliseconds(500));
  EXPECT_EQ(Events(), (std::vector<std::string>{"screen"}));
}

// Stopping 200 ms after a change, while further changes keep arriving: a
// change that reaches the watcher as it stops must not start a new wait, so
// no screen-change callback follows Stop. (The changes race with Stop on
// purpose; each round gives them another chance to fall between its steps.)
TEST_F(WatcherTest, NoScreenChangeFollowsStopWhileChangesArrive) {
  for (int round = 0; round < 100; ++round) {
    stage_.desktop().ChangeSpace();
    Settle();
    Advance(milliseconds(200));
    std::atomic<bool> stopping{false};
    std::thread changes([&] {
      while (!stopping.load()) std::this_thread::yield();
      for (int i = 0; i < 50; ++i) stage_.desktop().ChangeSpace();
    });
    // Releases the spinning thread right before Stop, so that its 50 changes overlap with the
    // stopping.
    stopping.store(true);
    watcher_->Stop();
    changes.join();
    Settle();
    // Twice the 500 ms wait, so one wrongly started during Stop would have ended and shown up in
    // Events().
    Advance(milliseconds(1000));
    ASSERT_TRUE(Events().empty()) << "round " << round;
    watcher_->Start();
  }
}

TEST_F(WatcherTest, MissionControlEventsNeedDetection) {
  int activated = 0, deactivated = 0;
  watcher_->OnMissionControlActivated([&] { ++activated; });
  watcher_->OnMissionControlDeactivated([&] { ++deactivated; });
  // Direct calls run the callbacks on this thread before returning, so plain ints are enough for
  // counting.
  watcher_->HandleMissionControlActivated();
  EXPECT_EQ(activated, 0);
  EXPECT_TRUE(log_->Find("Mission Control activated").empty());
  watcher_->SetMCDetection(true);
  EXPECT_TRUE(darwin::DetectMissionControlEnabled());
  watcher_->HandleMissionControlActivated();
  watcher_->HandleMissionControlDeactivated();
  EXPECT_EQ(activated, 1);
  EXPECT_EQ(deactivated, 1);
  EXPECT_EQ(log_->Find("Mission Control activated").size(), 1u);
  watcher_->SetMCDetection(false);
  EXPECT_FALSE(darwin::DetectMissionControlEnabled());
}

// Callbacks run without the watcher's lock: one that adds callbacks, or that
// waits for the main thread while the main thread adds a callback, finishes.
TEST_F(WatcherTest, CallbacksRunWithoutTheLock) {
  // The two signals force the order: the screen callback is running when the main thread begins
  // OnActivate, and then waits for that thread through Sync. If dispatch still held the lock,
  // OnTerminate inside the callback would already block, and OnActivate would keep the main queue
  // from reaching the Sync block.
  syncutil::Signal inside, main_writing;
  watcher_->OnScreenParametersChanged([&] {
    watcher_->OnTerminate([](const std::string&, const std::string&) {});
    inside.Fire();
    main_writing.Wait();
    dispatch::MainQueue()->Sync([] {});
  });
  dispatch::MainQueue()->Async([&] {
    inside.Wait();
    main_writing.Fire();
    watcher_->OnActivate([](const std::string&, const std::string&) {});
  });
  // Runs on another thread so that a deadlock shows as a 30 second timeout in the test body.
  auto delivered = std::async(std::launch::async, [&] { watcher_->HandleScreenParametersChanged(); });
  ASSERT_EQ(delivered.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "deadlocked";
}

}  // namespace
}  // namespace mivo::appwatcher
