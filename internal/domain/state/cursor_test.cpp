/*
 * Checks the saved cursor slots, the action flag and the sticky modifiers, first from one thread
 * and then, for slots and modifiers, from several at once. Slot tests compare the answers of Take
 * with the events a bus subscription collected.
 */
#include "internal/domain/state/cursor.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "internal/domain/state/modifier_state.hpp"

namespace mivo::state {
namespace {

// Empties the subscription without blocking, stopping when nothing is waiting.
std::vector<event::Event> Published(event::Subscription& sub) {
  std::vector<event::Event> out;
  while (auto got = sub.Events().TryRecv()) out.push_back(*got.value);
  return out;
}

TEST(CursorSlots, SaveReplacesAndTakeEmptiesTheSlot) {
  auto bus = event::NewBus();
  auto sub = bus->SubscribeTo(16);
  CursorSlots slots;
  slots.PublishTo(bus);

  slots.Save("default", {10, 20});
  slots.Save("default", {-5, 7});
  auto taken = slots.Take("default");
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(*taken, (geom::Point{-5, 7})) << "the second save wins";
  EXPECT_FALSE(slots.Take("default").has_value()) << "a restore empties the slot";
  EXPECT_FALSE(slots.Take("never").has_value());

  // Two saves and one successful take make three events. The restore event names the slot but
  // leaves the point at its default.
  const std::vector<event::Event> want = {
      {.seq = 1, .name = "cursor_save", .slot = "default", .point = {10, 20}},
      {.seq = 2, .name = "cursor_save", .slot = "default", .point = {-5, 7}},
      {.seq = 3, .name = "cursor_restore", .slot = "default"},
  };
  EXPECT_EQ(Published(sub), want) << "empty takes publish nothing";
}

TEST(CursorSlots, SnapshotIsACopy) {
  CursorSlots slots;  // no bus: nothing published, nothing fails
  EXPECT_TRUE(slots.Snapshot().empty());
  slots.Save("a", {1, 2});
  slots.Save("b-2", {3, 4});
  auto snap = slots.Snapshot();
  EXPECT_EQ(snap.size(), 2u);
  // Erasing "a" and adding "c" touch only the copy: the state must still hold two slots, with "a"
  // among them.
  snap.erase("a");
  snap["c"] = {9, 9};
  EXPECT_EQ(slots.Snapshot().size(), 2u);
  EXPECT_EQ(*slots.Take("a"), (geom::Point{1, 2}));
}

TEST(CursorSlots, ConcurrentSavesAndTakesStayConsistent) {
  auto bus = event::NewBus();
  // Well above the 4000 events that 2000 saves and 2000 takes can publish at most.
  auto sub = bus->SubscribeTo(100000);
  CursorSlots slots;
  slots.PublishTo(bus);
  std::atomic<int> taken{0};
  constexpr int kRounds = 2000;
  std::thread saver([&] {
    for (int i = 0; i < kRounds; ++i) slots.Save("s", {i, i});
  });
  std::thread taker([&] {
    for (int i = 0; i < kRounds; ++i) {
      if (slots.Take("s")) ++taken;
      (void)slots.Snapshot();
    }
  });
  saver.join();
  taker.join();
  int restores = 0;
  for (const auto& e : Published(sub)) restores += e.name == "cursor_restore";
  // How many takes succeed depends on timing, so the test asks only that each success published
  // exactly one restore.
  EXPECT_EQ(restores, taken.load());
}

TEST(CursorState, MarkAndReset) {
  CursorState c;
  EXPECT_FALSE(c.WasActionPerformed());
  c.MarkActionPerformed();
  EXPECT_TRUE(c.WasActionPerformed());
  EXPECT_TRUE(c.WasActionPerformed()) << "reading must not clear";
  c.Reset();
  EXPECT_FALSE(c.WasActionPerformed());
}

TEST(ModifierState, TogglesFlipBits) {
  ModifierState m;
  EXPECT_EQ(m.Current().bits, 0u);
  EXPECT_EQ(m.Toggle(action::kShift).bits, 2u);
  // Shift is already set, so this clears it and sets ctrl: 2 xor (2 | 8) = 8.
  EXPECT_EQ(m.Toggle(action::kShift | action::kCtrl).bits, 8u);
  EXPECT_EQ(m.Toggle({}).bits, 8u);
  EXPECT_EQ(m.Current().Canonical(), "ctrl");
  m.Reset();
  EXPECT_EQ(m.Current().bits, 0u);
}

// 4 * 1000 = 4000 flips return the bit to 0. An update lost between threads could leave it set.
TEST(ModifierState, ConcurrentTogglesOfOneBitCancelOut) {
  ModifierState m;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) m.Toggle(action::kAlt);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(m.Current().bits, 0u) << "an even number of toggles";
}

}  // namespace
}  // namespace mivo::state
