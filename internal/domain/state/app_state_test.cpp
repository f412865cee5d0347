/*
 * Drives the state record through its public methods and checks what change callbacks and a bus
 * subscription receive. Callbacks run on tasks of their own, so a test calls WaitForCallbacks
 * before it reads a Recorder. Clearing the recorder after the first such wait drops the call made
 * at registration and leaves only real changes. Bus events need no wait, because they are
 * published inside the changing call itself.
 */
#include "internal/domain/state/app_state.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace mivo::state {
namespace {

using domain::Mode;

// Collects callback values from the callback tasks.
class Recorder {
 public:
  // The callback holds a bare pointer to this recorder. The tests declare the recorder after the
  // state, so it is destroyed first, and each test must wait for the callback tasks before it
  // returns.
  AppState::Callback Fn() {
    return [this](bool v) {
      std::scoped_lock lock(mu_);
      values_.push_back(v);
    };
  }
  // Answers a copy, so a caller can sort or compare it without holding the lock.
  std::vector<bool> Values() {
    std::scoped_lock lock(mu_);
    return values_;
  }
  void Clear() {
    std::scoped_lock lock(mu_);
    values_.clear();
  }

 private:
  std::mutex mu_;
  std::vector<bool> values_;
};

// Drains what has arrived without blocking: the loop ends at the first TryRecv that yields
// nothing. A second call on the same subscription therefore sees only events published since the
// first.
std::vector<event::Event> Published(event::Subscription& sub) {
  std::vector<event::Event> out;
  while (auto got = sub.Events().TryRecv()) out.push_back(*got.value);
  return out;
}

// Pointers to the methods of one announced flag, so that a single test body can run against both.
struct AnnouncedFlag {
  const char* event;
  bool (AppState::*get)() const;
  void (AppState::*set)(bool);
  bool (AppState::*toggle)();
  AppState::CallbackId (AppState::*on)(AppState::Callback);
};

// The event names are spelled out as literals, so a change to a published name makes the test
// fail.
const AnnouncedFlag kAnnouncedFlags[] = {
    {"screen_share_hide", &AppState::IsHiddenForScreenShare, &AppState::SetHiddenForScreenShare,
     &AppState::ToggleHiddenForScreenShare, &AppState::OnScreenShareStateChanged},
    {"scroll_invert", &AppState::IsScrollInverted, &AppState::SetScrollInverted,
     &AppState::ToggleScrollInverted, &AppState::OnScrollInvertStateChanged},
};

// Set acts only on a different value, while toggle acts unconditionally. Starting from false,
// set(false) does nothing, two set(true) calls count once, and two toggles give false and then
// true: five operations, three events and three callback calls.
TEST(AppState, AnnouncedFlagsPublishAndNotifyOnlyRealChangesButAlwaysOnToggle) {
  for (const auto& flag : kAnnouncedFlags) {
    SCOPED_TRACE(flag.event);
    auto bus = event::NewBus();
    auto sub = bus->SubscribeTo(16);
    AppState s;
    s.PublishTo(bus);
    Recorder rec;
    (s.*flag.on)(rec.Fn());
    // Without this wait the registration call could land after Clear and be taken for a change.
    s.WaitForCallbacks();
    EXPECT_EQ(rec.Values(), std::vector<bool>{false}) << "first call carries the current value";
    rec.Clear();

    (s.*flag.set)(false);  // same value
    s.WaitForCallbacks();
    EXPECT_TRUE(rec.Values().empty());
    EXPECT_TRUE(Published(sub).empty());

    (s.*flag.set)(true);
    (s.*flag.set)(true);
    EXPECT_TRUE((s.*flag.get)());
    EXPECT_FALSE((s.*flag.toggle)());
    EXPECT_TRUE((s.*flag.toggle)());
    s.WaitForCallbacks();

    auto values = rec.Values();
    std::sort(values.begin(), values.end());  // tasks run in any order
    EXPECT_EQ(values, (std::vector<bool>{false, true, true}));

    const auto events = Published(sub);
    ASSERT_EQ(events.size(), 3u);
    // Compared in order, unlike the callback values, because events are published while the
    // state's lock is held.
    const bool want_on[] = {true, false, true};
    for (std::size_t i = 0; i < events.size(); ++i) {
      // Only the name and On are filled; the bus stamps the sequence.
      const event::Event want{.seq = i + 1, .name = flag.event, .on = want_on[i]};
      EXPECT_EQ(events[i], want) << i;
    }
  }
}

// PublishTo is not called here, so the change has to get past the absent bus and still reach the
// callback.
TEST(AppState, WithoutABusTogglesStillFlipAndNotify) {
  AppState s;
  Recorder rec;
  s.OnScrollInvertStateChanged(rec.Fn());
  s.WaitForCallbacks();
  rec.Clear();
  EXPECT_TRUE(s.ToggleScrollInverted());
  EXPECT_TRUE(s.IsScrollInverted());
  s.WaitForCallbacks();
  EXPECT_EQ(rec.Values(), std::vector<bool>{true});
}

TEST(AppState, EnabledNotifiesChangesPublishesNothingAndToggleAlwaysNotifies) {
  auto bus = event::NewBus();
  auto sub = bus->SubscribeTo(16);
  AppState s;
  s.PublishTo(bus);
  EXPECT_TRUE(s.IsEnabled());
  Recorder rec;
  s.OnEnabledStateChanged(rec.Fn());
  s.WaitForCallbacks();
  rec.Clear();

  // The flag starts true, so both calls store the value it already has and no callback is told.
  s.Enable();
  s.SetEnabled(true);
  s.WaitForCallbacks();
  EXPECT_TRUE(rec.Values().empty());

  s.Disable();
  s.WaitForCallbacks();
  EXPECT_EQ(rec.Values(), std::vector<bool>{false});
  EXPECT_FALSE(s.IsEnabled());

  rec.Clear();
  s.ToggleEnabled();
  s.WaitForCallbacks();
  EXPECT_EQ(rec.Values(), std::vector<bool>{true});
  // The subscription has not been drained before, so this covers every call above, the toggle
  // included.
  EXPECT_TRUE(Published(sub).empty());
}

TEST(AppState, AnnounceRunsUnderTheLockBeforeTheValueIsVisible) {
  {
    // Already enabled: the announcement still runs once; nobody is told.
    AppState s;
    Recorder rec;
    s.OnEnabledStateChanged(rec.Fn());
    s.WaitForCallbacks();
    rec.Clear();
    int announced = 0;
    s.SetEnabledAnnounced(true, [&] { ++announced; });
    s.WaitForCallbacks();
    EXPECT_EQ(announced, 1);
    EXPECT_TRUE(rec.Values().empty());
  }
  {
    // A reader started during the announcement waits for the write lock and
    // therefore sees the new value, never the old one.
    auto bus = event::NewBus();
    auto sub = bus->SubscribeTo(4);
    AppState s;
    s.Disable();
    std::thread reader;
    std::atomic<bool> seen{false};
    s.SetEnabledAnnounced(true, [&] {
      bus->Publish(event::Event{.name = "enable"});
      reader = std::thread([&] { seen = s.IsEnabled(); });
    });
    // Joined only after the call has returned: the reader cannot finish while the write lock is
    // held, so a join inside the announcement would deadlock.
    reader.join();
    EXPECT_TRUE(seen.load());
    // This bus was not attached to the state, so the one event is the one the announcement
    // published.
    ASSERT_EQ(Published(sub).size(), 1u);
  }
}

TEST(AppState, CallbackIdsShareOneCounterAndOffRemovesFromItsOwnKindOnly) {
  AppState s;
  Recorder enabled, share, scroll;
  EXPECT_EQ(s.OnEnabledStateChanged(enabled.Fn()), 1u);
  EXPECT_EQ(s.OnScrollInvertStateChanged(nullptr), 0u) << "a missing callback is refused";
  const auto share_id = s.OnScreenShareStateChanged(share.Fn());
  EXPECT_EQ(share_id, 2u) << "a refused callback does not use up an id";
  const auto scroll_id = s.OnScrollInvertStateChanged(scroll.Fn());
  EXPECT_EQ(scroll_id, 3u);
  s.WaitForCallbacks();
  enabled.Clear();
  share.Clear();
  scroll.Clear();

  s.OffEnabledStateChanged(scroll_id);  // not an enabled callback: no effect
  s.OffScreenShareStateChanged(share_id);
  // Removing an id a second time, like removing 999, which was not handed out, must do no harm.
  s.OffScreenShareStateChanged(share_id);
  s.OffScrollInvertStateChanged(999);
  s.ToggleEnabled();
  s.ToggleHiddenForScreenShare();
  s.ToggleScrollInverted();
  s.WaitForCallbacks();
  // Enabled starts true, so its toggle reports false; scroll inversion starts false and reports
  // true. The enabled callback also shows that passing it the scroll id removed nothing.
  EXPECT_EQ(enabled.Values(), std::vector<bool>{false});
  EXPECT_TRUE(share.Values().empty());
  EXPECT_EQ(scroll.Values(), std::vector<bool>{true});
}

TEST(AppState, ExitReasonStaysPendingThroughIdleOnly) {
  AppState s;
  EXPECT_EQ(s.ConsumeModeExitReason(), ModeExitReason::kNone) << "nothing pending";

  s.SetMode(Mode::kHints);
  s.SetModeExitReason(ModeExitReason::kCompleted);
  s.SetMode(Mode::kIdle);
  EXPECT_EQ(s.PendingModeExitReason(), ModeExitReason::kCompleted);
  EXPECT_EQ(s.PendingModeExitReason(), ModeExitReason::kCompleted) << "reading must not clear";
  EXPECT_EQ(s.ConsumeModeExitReason(), ModeExitReason::kCompleted);
  EXPECT_EQ(s.ConsumeModeExitReason(), ModeExitReason::kNone);

  s.SetModeExitReason(ModeExitReason::kSwitched);
  // Entering a mode other than idle drops the reason before anyone has consumed it.
  s.SetMode(Mode::kGrid);
  EXPECT_EQ(s.PendingModeExitReason(), ModeExitReason::kNone);
  EXPECT_EQ(s.ConsumeModeExitReason(), ModeExitReason::kNone);

  // A pending kNone is still "pending" but reads as kNone either way.
  s.SetModeExitReason(ModeExitReason::kActionFailed);
  EXPECT_EQ(s.ConsumeModeExitReason(), ModeExitReason::kActionFailed);

  EXPECT_EQ(ExitReasonText(ModeExitReason::kCompleted), "completed");
  EXPECT_EQ(ExitReasonText(ModeExitReason::kSwitched), "switched");
  EXPECT_EQ(ExitReasonText(ModeExitReason::kActionFailed), "canceled");
  EXPECT_EQ(ExitReasonText(ModeExitReason::kNone), "canceled");
}

TEST(AppState, ModeNameFollowsTheCustomNameOnlyInUserDefinedModes) {
  AppState s;
  EXPECT_EQ(s.ModeName(), "idle");
  s.SetMode(Mode::kMode);
  EXPECT_EQ(s.ModeName(), "mode") << "no custom name yet";
  s.SetCustomModeName("resize");
  EXPECT_EQ(s.ModeName(), "resize");
  s.SetMode(Mode::kMode);
  EXPECT_EQ(s.CustomModeName(), "resize") << "re-entering mode 7 keeps the name";

  s.SetMode(Mode::kRecursiveGrid);
  EXPECT_EQ(s.ModeName(), "recursive_grid");
  EXPECT_EQ(s.CustomModeName(), "");
  // Entering the recursive grid cleared the name, so coming back does not revive "resize" and the
  // mode's own name shows.
  s.SetMode(Mode::kMode);
  EXPECT_EQ(s.ModeName(), "mode");

  s.SetCustomModeName("stale");
  s.SetMode(Mode::kIdle);
  EXPECT_EQ(s.CustomModeName(), "") << "idle is not the user-defined mode";
  // A value outside the named modes is stored as it is; only its text falls back to "unknown".
  s.SetMode(static_cast<Mode>(42));
  EXPECT_EQ(s.ModeName(), "unknown");
  EXPECT_EQ(s.CurrentMode(), static_cast<Mode>(42));
}

// Two refused tries leave a single retry, which the first Finish uses up while the caller stays
// the owner. The third refused try notes another, so the second Finish is true as well. Only the
// third finds nothing noted and gives up ownership, which lets the last Try succeed.
TEST(AppState, ScreenChangeProcessingCoalescesIntoOneRetry) {
  AppState s;
  EXPECT_TRUE(s.TrySetScreenChangeProcessing());
  EXPECT_FALSE(s.TrySetScreenChangeProcessing());
  EXPECT_FALSE(s.TrySetScreenChangeProcessing());
  EXPECT_TRUE(s.FinishScreenChangeProcessing()) << "changes arrived: run once more";
  EXPECT_FALSE(s.TrySetScreenChangeProcessing()) << "the owner is still running";
  EXPECT_TRUE(s.FinishScreenChangeProcessing());
  EXPECT_FALSE(s.FinishScreenChangeProcessing());
  EXPECT_TRUE(s.TrySetScreenChangeProcessing());

  // Processing is already owned here, so this try is refused and notes a retry, giving Reset both
  // flags to clear. If the retry survived, the final Finish would answer true.
  s.TrySetScreenChangeProcessing();
  s.ResetScreenChangeProcessing();
  EXPECT_TRUE(s.TrySetScreenChangeProcessing()) << "reset starts afresh";
  EXPECT_FALSE(s.FinishScreenChangeProcessing());
}

TEST(AppState, PlainFlags) {
  AppState s;
  EXPECT_FALSE(s.HotkeysRegistered());
  EXPECT_FALSE(s.HotkeyRefreshPending());
  s.SetHotkeysRegistered(true);
  s.SetHotkeyRefreshPending(true);
  EXPECT_TRUE(s.HotkeysRegistered());
  EXPECT_TRUE(s.HotkeyRefreshPending());
  s.SetHotkeyRefreshPending(false);
  EXPECT_FALSE(s.HotkeyRefreshPending());
}

// Publishing under the state's lock makes the bus order the change order:
// however many threads toggle at once, the published values alternate.
TEST(AppState, ConcurrentTogglesPublishInChangeOrder) {
  auto bus = event::NewBus();
  constexpr int kThreads = 4, kEach = 500;
  // Room for one event per operation, 4 * 500 = 2000, since nothing is read until the threads have
  // ended.
  auto sub = bus->SubscribeTo(kThreads * kEach);
  AppState s;
  s.PublishTo(bus);
  // Atomic because callback tasks may overlap.
  std::atomic<int> notified{0};
  s.OnScrollInvertStateChanged([&](bool) { ++notified; });
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        // Thread 0 sets true on even rounds and false on odd ones, and publishes nothing when
        // another thread has already left that value. The other three always publish, so the total
        // lies between 1500 and 2000 and the checks below use the actual count.
        if (t == 0) {
          s.SetScrollInverted(i % 2 == 0);
        } else {
          s.ToggleScrollInverted();
        }
        (void)s.IsScrollInverted();
      }
    });
  }
  for (auto& t : threads) t.join();
  s.WaitForCallbacks();

  const auto events = Published(sub);
  ASSERT_FALSE(events.empty());
  bool expect = true;  // starts false, so the first change switches it on
  for (const auto& e : events) {
    ASSERT_EQ(e.on, expect) << "seq " << e.seq;
    expect = !expect;
  }
  EXPECT_EQ(s.IsScrollInverted(), events.back().on);
  EXPECT_EQ(notified.load(), static_cast<int>(events.size()) + 1) << "one per change, plus the first call";
}

// A callback still running when the state goes away finds it intact: the
// destructor joins every task before the fields are destroyed.
TEST(AppState, DestructionWaitsForRunningCallbacks) {
  auto s = std::make_unique<AppState>();
  // Callbacks go through a raw pointer because reset() replaces the pointer held by s before it
  // deletes the state.
  AppState* raw = s.get();
  std::atomic<bool> go{false};
  std::atomic<int> reads{0};
  s->OnScreenShareStateChanged([&, raw](bool) {
    while (!go.load()) std::this_thread::yield();
    (void)raw->IsHiddenForScreenShare();
    (void)raw->ModeName();
    ++reads;
  });
  s->ToggleHiddenForScreenShare();
  // Must come before the reset: the destructor joins tasks that spin on this flag and would
  // otherwise not return.
  go = true;
  s.reset();
  // One call from the registration and one from the toggle.
  EXPECT_EQ(reads.load(), 2);
}

// Callbacks run outside the lock, so they may call the state themselves.
TEST(AppState, CallbacksMayCallTheState) {
  AppState s;
  std::atomic<int> agreed{0};
  s.OnScreenShareStateChanged([&](bool) {
    (void)s.IsHiddenForScreenShare();
    // Takes the write lock, so it would block for good if callbacks ran with the state's lock
    // held.
    s.SetHotkeyRefreshPending(true);
    ++agreed;
  });
  s.SetHiddenForScreenShare(true);
  s.WaitForCallbacks();
  EXPECT_EQ(agreed.load(), 2);
  EXPECT_TRUE(s.HotkeyRefreshPending());
}

}  // namespace
}  // namespace mivo::state
