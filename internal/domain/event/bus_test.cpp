/*
 * Checks the bus's numbering, loss accounting, filtering and shutdown, first on one thread and
 * then with concurrent publishers. Most tests publish, then read the queue without blocking and
 * compare seq and dropped with hand-counted values. Tests that block in Recv on another thread
 * rely on a delivery or on the bus's destruction to wake it. The concurrent accounting rests on
 * one sum: events received, plus the drops they carry, plus the drops still pending, equals the
 * number published.
 */
#include "internal/domain/event/bus.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace mivo::event {
namespace {

Event Named(std::string_view name) { return Event{.name = std::string(name)}; }

// Uses TryRecv so that a missing event fails the test instead of hanging it. EXPECT does not end
// the test, so a default event is returned rather than reading an absent value.
Event MustRecv(const Receiver<Event>& events) {
  auto got = events.TryRecv();
  EXPECT_TRUE(got) << "expected a queued event";
  return got ? *got.value : Event{};
}

TEST(Bus, StampsGapFreeSequenceOverwritingThePublishers) {
  Bus bus;
  EXPECT_EQ(bus.Seq(), 0u);
  auto sub = bus.SubscribeTo(8);
  // The supplied 99 and 5 must not survive: the bus writes its own seq and dropped into the
  // delivered copy.
  bus.Publish(Event{.seq = 99, .dropped = 5, .name = "ready"});
  bus.Publish(Named(kQuit));
  EXPECT_EQ(bus.Seq(), 2u);
  Event first = MustRecv(sub.Events());
  EXPECT_EQ(first.seq, 1u);
  EXPECT_EQ(first.dropped, 0u);
  EXPECT_EQ(first.name, "ready");
  EXPECT_EQ(MustRecv(sub.Events()).seq, 2u);
}

TEST(Bus, FullQueueCountsDropsAndReportsThemOnTheNextDelivery) {
  Bus bus;
  auto sub = bus.SubscribeTo(1);
  // With room for one, event 1 is queued and events 2 and 3 are dropped.
  for (int i = 0; i < 3; ++i) bus.Publish(Named(kSelect));
  EXPECT_EQ(sub.Missed(), 2u);
  EXPECT_EQ(sub.Missed(), 2u) << "Missed must not clear the count";

  Event first = MustRecv(sub.Events());
  EXPECT_EQ(first.seq, 1u);
  // Event 1 was queued before any loss, so it carries 0 although two events have been missed
  // since.
  EXPECT_EQ(first.dropped, 0u);

  bus.Publish(Named(kSelect));
  Event next = MustRecv(sub.Events());
  EXPECT_EQ(next.seq, 4u);
  // The jump from seq 1 to seq 4 leaves out two events, which is the count delivered here.
  EXPECT_EQ(next.dropped, 2u);
  EXPECT_EQ(sub.Missed(), 0u);
}

TEST(Bus, DrainCountsDroppedQueuedAndTheirOwnDrops) {
  Bus bus;
  auto sub = bus.SubscribeTo(2);
  for (int i = 0; i < 5; ++i) bus.Publish(Named(kSelect));  // 1, 2 queued; 3-5 dropped
  // Reading one event frees the slot that event 6 takes below.
  EXPECT_EQ(MustRecv(sub.Events()).seq, 1u);
  bus.Publish(Named(kSelect));  // 6 queued with dropped 3
  bus.Publish(Named(kSelect));  // 7 dropped
  // Queue: seq 2 (dropped 0), seq 6 (dropped 3); count 1: 1 + (0+1) + (3+1).
  EXPECT_EQ(sub.Drain(), (Drained{6, 7}));
  EXPECT_EQ(sub.Events().Size(), 0u);
  EXPECT_EQ(sub.Missed(), 0u);
  // A second drain finds nothing to count but still answers the current sequence number.
  EXPECT_EQ(sub.Drain(), (Drained{0, 7}));

  bus.Publish(Named(kSelect));
  EXPECT_EQ(MustRecv(sub.Events()).dropped, 0u) << "drain resynchronised the listener";
}

TEST(Bus, NameFilterPassesOthersByWithoutCountingThem) {
  Bus bus;
  // A capacity of 1 makes the check sharp: had the filter let kSelect through, it would have
  // filled the queue and kModeEnter would have been lost.
  auto modes = bus.SubscribeTo(1, {kModeEnter, kModeExit});
  auto all = bus.SubscribeTo(8);
  bus.Publish(Named(kSelect));
  bus.Publish(Named(kReady));
  bus.Publish(Named(kModeEnter));
  EXPECT_EQ(modes.Missed(), 0u);
  Event got = MustRecv(modes.Events());
  EXPECT_EQ(got.name, "mode_enter");
  // Numbers belong to the bus, not to the listener, so the two filtered events show as a gap with
  // dropped at 0.
  EXPECT_EQ(got.seq, 3u);
  EXPECT_EQ(got.dropped, 0u);
  EXPECT_EQ(modes.Events().TryRecv().status, RecvStatus::kEmpty);
  EXPECT_EQ(all.Events().Size(), 3u);
}

TEST(Bus, StopIsIdempotentAndLeavesQueuedEventsReadable) {
  Bus bus;
  auto gone = bus.SubscribeTo(4);
  auto stays = bus.SubscribeTo(4);
  bus.Publish(Named(kEnable));
  gone.Stop();
  gone.Stop();
  bus.Publish(Named(kDisable));

  auto events = gone.Events();
  EXPECT_TRUE(events.Closed());
  EXPECT_EQ(MustRecv(events).name, "enable");
  // Closed is reported once the queued events have been read, not before.
  EXPECT_EQ(events.TryRecv().status, RecvStatus::kClosed);
  EXPECT_EQ(gone.Missed(), 0u) << "a stopped listener is no longer offered events";
  EXPECT_EQ(stays.Events().Size(), 2u);
}

TEST(Bus, SubscriptionStopsWhenDestroyedOrReplaced) {
  Bus bus;
  // Outlives the subscription, so the queue's state can be checked after the handle is gone.
  Receiver<Event> kept;
  {
    auto sub = bus.SubscribeTo(4);
    kept = sub.Events();
  }
  EXPECT_TRUE(kept.Closed());

  auto sub = bus.SubscribeTo(4);
  auto first = sub.Events();
  sub = bus.SubscribeTo(4);
  EXPECT_TRUE(first.Closed()) << "move-assignment stops the replaced subscription";
  EXPECT_FALSE(sub.Events().Closed());
  Subscription moved = std::move(sub);
  EXPECT_FALSE(moved.Events().Closed()) << "moving must not stop";
}

TEST(Bus, DestroyingTheBusEndsItsListeners) {
  auto bus = NewBus();
  auto sub = bus->SubscribeTo(4);
  auto [events, stop] = bus->Subscribe(4);
  bus->Publish(Named(kQuit));
  Received<Event> got;
  std::thread listener([&, events = events] {
    (void)events.Recv();  // the queued "quit"
    got = events.Recv();  // then waits for the bus to go
  });
  // The listener may be before, in or between its two receives at this point. The queued event
  // stays readable after the close, so in each case the second receive ends with kClosed.
  bus.reset();
  listener.join();
  EXPECT_EQ(got.status, RecvStatus::kClosed);
  EXPECT_EQ(MustRecv(sub.Events()).name, "quit");
  EXPECT_TRUE(sub.Events().Closed());
  // The event was read just above, so nothing is missed, and the sequence number is still known
  // because the handle shares the bus's core.
  EXPECT_EQ(sub.Drain(), (Drained{0, 1}));
  // Stopping after the bus is gone must do nothing, through the handle and through the stop
  // function alike.
  sub.Stop();
  stop();
}

TEST(Bus, SubscribeStopFunctionRunsOnceFromAnyCopy) {
  Bus bus;
  auto [events, stop] = bus.Subscribe(2);
  auto copy = stop;
  bus.Publish(Named(kReady));
  copy();
  // The copy has already stopped the listener, so this call must have no effect; the event
  // published next must not arrive.
  stop();
  bus.Publish(Named(kQuit));
  EXPECT_EQ(MustRecv(events).name, "ready");
  EXPECT_EQ(events.TryRecv().status, RecvStatus::kClosed);
}

TEST(Bus, AbsentBusIsHarmless) {
  BusPtr none;
  Publish(none, Named(kReady));
  auto sub = SubscribeTo(none, 8, {"ready"});
  EXPECT_TRUE(sub.Events().Closed());
  // A blocking receive returns here because the queue is closed; an open empty queue would hang
  // the test.
  EXPECT_EQ(sub.Events().Recv().status, RecvStatus::kClosed);
  EXPECT_EQ(sub.Missed(), 0u);
  EXPECT_EQ(sub.Drain(), (Drained{0, 0}));
  sub.Stop();
  auto [events, stop] = Subscribe(none, 8);
  stop();
  EXPECT_TRUE(events.Closed());

  Subscription empty;
  EXPECT_TRUE(empty.Events().Closed());
}

TEST(Bus, ZeroCapacityDeliversOnlyToAWaitingListener) {
  auto bus = NewBus();
  auto sub = bus->SubscribeTo(0);
  // Nobody is waiting in a receive and there is no room to store the event, so it is dropped.
  bus->Publish(Named(kSelect));
  EXPECT_EQ(sub.Missed(), 1u);

  Received<Event> got;
  std::thread listener([&, events = sub.Events()] { got = events.Recv(); });
  // Each publication before the listener waits is dropped; the one that
  // gets through reports all of them and resets the count.
  do {
    bus->Publish(Named(kSelect));
  } while (sub.Missed() != 0);
  // The loop ends when Missed is 0, which means one publication was accepted, so the listener has
  // its event and the join returns.
  listener.join();
  ASSERT_TRUE(got);
  // Each earlier event was dropped: if the fifth publication gets through, it has seq 5 and
  // dropped 4.
  EXPECT_EQ(got.value->dropped, got.value->seq - 1);
  EXPECT_EQ(sub.Missed(), 0u);
}

TEST(Bus, LogsEachPublicationAfterTheFanOut) {
  auto capture = std::make_shared<logging::Capture>();
  Bus bus(capture);
  bus.Publish(Event{.name = "select", .mode = "grid", .action = "left_click", .point = {-12, 40}});
  auto entries = capture->Find("Event published");
  ASSERT_EQ(entries.size(), 1u);
  const auto& e = entries[0];
  EXPECT_EQ(e.level, logging::Level::kDebug);
  EXPECT_EQ(e.logger, "events");
  EXPECT_EQ(e.FieldText("seq"), "1");
  EXPECT_EQ(e.FieldText("event"), "select");
  EXPECT_EQ(e.FieldText("mode"), "grid");
  EXPECT_EQ(e.FieldText("x"), "-12");
  EXPECT_EQ(e.FieldText("y"), "40");
  EXPECT_EQ(e.FieldText("ok"), "false");
  // These fields are written even when the event leaves them at their defaults, so a log reader
  // can count on the keys.
  for (const char* key : {"reason", "action", "bundle_id", "on", "slot", "modifiers", "monitor"}) {
    EXPECT_TRUE(e.HasField(key)) << key;
  }
}

// Several publishers while one listener reads slowly and another never
// reads: nobody blocks, sequence numbers are gap-free, and every gap a
// listener sees is exactly the drop count its next event carries.
TEST(Bus, ConcurrentPublishersNeverBlockAndDropsAccountForEveryGap) {
  Bus bus;
  constexpr int kPublishers = 4, kEach = 3000;
  constexpr std::uint64_t kTotal = kPublishers * kEach;
  // Room for all 12000 events, so any drop on this listener is an error.
  auto complete = bus.SubscribeTo(kTotal);
  auto slow = bus.SubscribeTo(4);
  auto idle = bus.SubscribeTo(2);  // never read while publishing

  std::mutex own_lock;  // publishers may hold locks of their own
  std::atomic<bool> done{false};
  std::vector<Event> slow_seen;
  std::thread reader([&, events = slow.Events()] {
    while (!done.load()) {
      if (auto got = events.TryRecv()) slow_seen.push_back(*got.value);
      std::this_thread::yield();
    }
  });
  std::vector<std::thread> publishers;
  for (int p = 0; p < kPublishers; ++p) {
    publishers.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) {
        // Held across Publish to show that a caller's own lock does not deadlock with the bus
        // lock.
        std::scoped_lock lock(own_lock);
        bus.Publish(Named(i % 2 ? kSelect : kModeEnter));
      }
    });
  }
  for (auto& t : publishers) t.join();
  // Set once the publishers have finished. Joining the reader next makes slow_seen readable from
  // this thread; events it left in the queue are collected by account.
  done = true;
  reader.join();
  EXPECT_EQ(bus.Seq(), kTotal);

  // The listener with room for everything saw 1..N in order, no drops.
  for (std::uint64_t want = 1; want <= kTotal; ++want) {
    auto got = complete.Events().TryRecv();
    ASSERT_TRUE(got);
    ASSERT_EQ(got.value->seq, want);
    ASSERT_EQ(got.value->dropped, 0u);
  }

  // Adds what is still queued to the events already seen, then walks them in order. Each event
  // stands for itself plus the drops it carries, so counted ends equal to the last seq seen, and
  // the events after that one must be those still reported by Missed.
  auto account = [&](std::vector<Event> seen, Subscription& sub) {
    while (auto got = sub.Events().TryRecv()) seen.push_back(*got.value);
    std::uint64_t prev = 0, counted = 0;
    for (const Event& e : seen) {
      EXPECT_GT(e.seq, prev);
      EXPECT_EQ(e.dropped, e.seq - prev - 1) << "seq " << e.seq;
      counted += e.dropped + 1;
      prev = e.seq;
    }
    EXPECT_EQ(counted + sub.Missed(), kTotal);
    EXPECT_EQ(sub.Missed(), kTotal - prev);
  };
  account(slow_seen, slow);
  // Without any reads the queue keeps events 1 and 2, and the other 11998 are counted as dropped.
  EXPECT_EQ(idle.Missed(), kTotal - 2);
  account({}, idle);
}

// Stop, Drain and Missed race with publishers without harm.
TEST(Bus, SubscribersComeAndGoWhilePublishing) {
  Bus bus;
  std::atomic<bool> done{false};
  std::thread publisher([&] {
    while (!done.load()) bus.Publish(Named(kSelect));
  });
  for (int i = 0; i < 200; ++i) {
    // Capacities cycle through 0, 1 and 2, so queues without storage take part in the race too.
    auto sub = bus.SubscribeTo(i % 3, {kSelect});
    (void)sub.Events().TryRecv();
    (void)sub.Missed();
    (void)sub.Drain();
    // Odd rounds stop explicitly and are then destroyed, while even rounds leave stopping to the
    // destructor.
    if (i % 2) sub.Stop();
  }
  // The publisher must be joined before the bus goes out of scope, since its thread uses the bus
  // by reference.
  done = true;
  publisher.join();
  // There is no count to compare; reaching this line without a crash or a hang is the result.
  SUCCEED();
}

}  // namespace
}  // namespace mivo::event
