/*
 * Calls the exported C entry points directly and checks what reaches the receiver, the theme
 * handler and the hotkey handler held in the slots. The slots belong to the whole process, so the
 * fixture empties those it knows after each test. Some deliveries run on tasks of their own, and a
 * test must call WaitForDeliveries before it reads what they left.
 */
#include "internal/adapter/platform/darwin/slots.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "internal/adapter/logger/nativelog.hpp"
#include "internal/adapter/platform/darwin/exports.hpp"
#include "internal/logging/logging.hpp"

namespace mivo::platform::darwin {
namespace {

class Receiver : public AppWatcherInterface {
 public:
  void HandleActivate(const std::string& n, const std::string& b) override { Add("activate " + n + " " + b); }
  void HandleDeactivate(const std::string& n, const std::string& b) override { Add("deactivate " + n + " " + b); }
  void HandleLaunch(const std::string& n, const std::string& b) override { Add("launch " + n + " " + b); }
  void HandleMissionControlActivated() override { Add("mc on"); }
  void HandleMissionControlDeactivated() override { Add("mc off"); }
  void HandleScreenParametersChanged() override { Add("screens"); }
  void HandleTerminate(const std::string& n, const std::string& b) override { Add("terminate " + n + " " + b); }

  // Deliveries may arrive on other tasks while the test reads, so both the append here and the
  // copy in Seen are made under the lock.
  void Add(std::string s) {
    std::scoped_lock lock(mu_);
    seen_.push_back(std::move(s));
  }
  std::vector<std::string> Seen() {
    std::scoped_lock lock(mu_);
    return seen_;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> seen_;
};

class SlotsTest : public ::testing::Test {
 protected:
  SlotsTest() : log_(std::make_shared<logging::Capture>()) { logger::InitializeLogger(log_); }
  // The order matters: the slots are emptied first so that no new delivery finds a handler, then
  // running deliveries finish, and only then is the logger they may write to taken away.
  ~SlotsTest() override {
    SetAppWatcher(nullptr);
    SetThemeChangeHandler(nullptr);
    SetHotkeyHandler(nullptr);
    SetDetectMissionControlEnabled(false);
    WaitForDeliveries();
    logger::InitializeLogger(nullptr);
  }
  std::shared_ptr<logging::Capture> log_;
};

TEST_F(SlotsTest, ApplicationEventsReachTheReceiverOnlyOnceItIsSet) {
  handleAppLaunch("Files", "com.example.files");  // before the receiver: dropped, unlogged
  EXPECT_TRUE(log_->Find("Forwarding app launch event").empty());

  auto receiver = std::make_shared<Receiver>();
  SetAppWatcher(receiver);
  handleAppLaunch("Files", "com.example.files");
  handleAppActivate("Files", "com.example.files");
  // A null name arrives as an empty string, which leaves two blanks in a row in the expected
  // "deactivate" line.
  handleAppDeactivate(nullptr, "com.example.files");
  handleAppTerminate("Files", "com.example.files");
  // Read without waiting: application events have reached the receiver, in call order, by the time
  // the entry points return.
  EXPECT_EQ(receiver->Seen(), (std::vector<std::string>{"launch Files com.example.files", "activate Files com.example.files",
                                                         "deactivate  com.example.files",
                                                         "terminate Files com.example.files"}));
  const auto entries = log_->Find("Forwarding app activation event");
  ASSERT_EQ(entries.size(), 1u);

  // Two screen changes: two deliveries, on tasks of their own.
  handleScreenParametersChanged();
  handleScreenParametersChanged();
  // Mission Control events need the detection switch.
  handleMissionControlActivated();
  // Without this wait the count of "screens" could be read too early, and the missing Mission
  // Control entry would prove nothing.
  WaitForDeliveries();
  const auto seen = receiver->Seen();
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "screens"), 2);
  EXPECT_TRUE(log_->Find("Forwarding Mission Control activated event").empty());
  SetDetectMissionControlEnabled(true);
  handleMissionControlActivated();
  WaitForDeliveries();
  // Both screen changes were waited for above, so the Mission Control event must be the last one
  // recorded.
  EXPECT_EQ(receiver->Seen().back(), "mc on");

  // A receiver whose object is gone counts as none.
  SetAppWatcher(std::shared_ptr<AppWatcherInterface>());
  EXPECT_TRUE(AppWatcherSlot().IsZero());
}

TEST_F(SlotsTest, AnAsynchronousDeliveryIsDroppedWhenTheSlotIsSetAgainBeforeItsTaskStarts) {
  // A local slot lets the test place a Set exactly between taking a snapshot and dispatching it,
  // which the global entry points cannot do.
  CallbackSlot<ThemeChangeHandler> slot;
  std::vector<bool> seen;
  slot.Set([&](bool dark) { seen.push_back(dark); });
  for (bool reset_with_same : {false, true}) {
    auto snap = slot.snapshot();
    ASSERT_TRUE(snap.ok);
    if (reset_with_same) {
      slot.Set(snap.target);  // the same handler again still counts
    } else {
      slot.Set(nullptr);
      slot.Set(snap.target);
    }
    auto deliver = [](const ThemeChangeHandler& h) { h(true); };
    // The snapshot's generation is out of date after either way of setting the slot. The target is
    // the same handler as before, so only the generation can tell that this delivery is stale.
    slot.DispatchIfValid(snap.target, snap.generation, deliver);
  }
  EXPECT_TRUE(seen.empty());
  auto snap = slot.snapshot();
  auto deliver = [](const ThemeChangeHandler& h) { h(true); };
  // The counterpart: with no Set between snapshot and dispatch the handler runs, so the drops
  // above came from the stale generation alone.
  slot.DispatchIfValid(snap.target, snap.generation, deliver);
  EXPECT_EQ(seen, std::vector<bool>{true});
  slot.Set(nullptr);
  EXPECT_FALSE(slot.snapshot().ok);
  // An empty slot reports generation 0, although it was set several times before.
  EXPECT_EQ(slot.snapshot().generation, 0u);
}

TEST_F(SlotsTest, AHandlerMayClearItsOwnSlotAndLaterEventsAreDropped) {
  std::vector<std::pair<int, HotkeyEventKind>> seen;
  // The handler empties the slot it is being called from, so the slot must not hold a lock across
  // the call that setting it needs too.
  SetHotkeyHandler([&](int id, HotkeyEventKind kind) {
    seen.emplace_back(id, kind);
    SetHotkeyHandler(nullptr);
  });
  hotkeyCallbackBridge(7, 1, nullptr);
  hotkeyCallbackBridge(7, 2, nullptr);
  // The second event finds the slot empty, so only the first, whose kind 1 maps to kPressed, is
  // recorded.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].second, HotkeyEventKind::kPressed);

  std::atomic<int> themes{0};
  // Dark adds 10 and light adds 1, so the sum shows which calls arrived: 10 is one dark change,
  // and a light one slipping through would make it 11.
  SetThemeChangeHandler([&](bool dark) { themes += dark ? 10 : 1; });
  handleThemeChanged(1);
  // Waiting before the handler is cleared matters, since a delivery whose task has not started by
  // then would be dropped.
  WaitForDeliveries();
  SetThemeChangeHandler(nullptr);
  handleThemeChanged(0);
  WaitForDeliveries();
  EXPECT_EQ(themes.load(), 10);

  EXPECT_FALSE(CurrentAnimation().has_value());
  SetAnimationSource([] {
    loader::AnimationSettings s;
    s.cursor.steps = 12;
    return std::optional<loader::AnimationSettings>(s);
  });
  ASSERT_TRUE(CurrentAnimation().has_value());
  EXPECT_EQ(CurrentAnimation()->cursor.steps, 12);
  // The fixture does not empty this slot, so the test does.
  SetAnimationSource(nullptr);
}

}  // namespace
}  // namespace mivo::platform::darwin
