/*
 * Exercises the queue's promises, first on one thread and then across several: bounded sends that
 * never wait, reads that drain what was queued before a close, and the different reasons a receive
 * can end without a value. The threaded tests use no sleeps to force an order; they are written so
 * that each possible interleaving gives the same result. Results are read after `join`, which
 * makes the other thread's writes visible.
 */
#include "internal/domain/event/queue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <thread>
#include <vector>

namespace mivo::event {
namespace {

using namespace std::chrono_literals;

TEST(Queue, BoundedFifoThatCloses) {
  Queue<int> q(2);
  EXPECT_TRUE(q.TrySend(1));
  EXPECT_TRUE(q.TrySend(2));
  EXPECT_FALSE(q.TrySend(3)) << "full queue must refuse, not wait";
  bool built = false;
  EXPECT_FALSE(q.TrySendWith([&] {
    built = true;
    return 3;
  }));
  EXPECT_FALSE(built) << "a refused send must not build its value";
  EXPECT_EQ(q.Size(), 2u);

  auto first = q.TryRecv();
  ASSERT_TRUE(first);
  EXPECT_EQ(*first.value, 1);
  // Taking 1 freed a place, so the queue now holds 2 and 4, the order the reads after the close
  // expect.
  EXPECT_TRUE(q.TrySend(4));

  EXPECT_TRUE(q.Close());
  EXPECT_FALSE(q.Close()) << "only the first close closes";
  EXPECT_FALSE(q.TrySend(5)) << "closed queue must refuse";
  // What was queued before the close stays readable, in order.
  EXPECT_EQ(*q.TryRecv().value, 2);
  EXPECT_EQ(*q.Recv().value, 4);
  EXPECT_EQ(q.TryRecv().status, RecvStatus::kClosed);
  EXPECT_EQ(q.Recv().status, RecvStatus::kClosed);
  // A closed queue answers before any wait begins, so the hour never passes; a receive that waited
  // first would stall the test here.
  EXPECT_EQ(q.RecvFor(1h).status, RecvStatus::kClosed);
  EXPECT_EQ(q.Recv(ctx::Context::Background()).status, RecvStatus::kClosed);
}

TEST(Queue, EmptyAndTimeoutAreNotClosed) {
  Queue<int> q(1);
  EXPECT_EQ(q.TryRecv().status, RecvStatus::kEmpty);
  EXPECT_EQ(q.RecvFor(1ms).status, RecvStatus::kTimeout);
  EXPECT_EQ(q.Recv(ctx::Context::Background(), 1ms).status, RecvStatus::kTimeout);
  EXPECT_FALSE(q.Closed());
}

// The send limit is the larger of the capacity and the number of waiting receivers. With nobody
// waiting that is 0, so even an empty queue refuses; one blocked receiver raises it to 1 and lets
// one value in.
TEST(Queue, ZeroCapacityHandsOverOnlyToAWaitingReceiver) {
  Queue<int> q(0);
  EXPECT_FALSE(q.TrySend(1)) << "nobody waits: nothing is held";
  EXPECT_EQ(q.TryRecv().status, RecvStatus::kEmpty);

  Received<int> got;
  std::thread receiver([&] { got = q.Recv(); });
  // Refused until the receiver is blocked in Recv, then handed over once.
  while (!q.TrySend(7)) std::this_thread::yield();
  // Joins before `got` is read, since the receiver thread writes it.
  receiver.join();
  ASSERT_TRUE(got);
  EXPECT_EQ(*got.value, 7);
  // The receiver lowered the waiting count when it woke, so the limit is back to 0.
  EXPECT_FALSE(q.TrySend(8)) << "the receiver is gone again";
  EXPECT_EQ(q.Size(), 0u);
}

TEST(Queue, CloseAndCancelWakeABlockedReceiver) {
  {
    Queue<int> q(1);
    Received<int> got;
    std::thread receiver([&] { got = q.Recv(); });
    // May run before or after the receiver blocks. Either way the result is `kClosed`: a late
    // receiver finds the queue closed at once, a blocked one is woken.
    q.Close();
    receiver.join();
    EXPECT_EQ(got.status, RecvStatus::kClosed);
  }
  {
    Queue<int> q(1);
    auto [c, cancel] = ctx::WithCancel(ctx::Context::Background());
    Received<int> got;
    // The thread gets its own copy of the context, while `got` and `q` are shared by reference and
    // outlive it because of the `join`.
    std::thread receiver([&, c = c] { got = q.Recv(c); });
    cancel();
    receiver.join();
    EXPECT_EQ(got.status, RecvStatus::kContextDone);
    EXPECT_TRUE(c.Err().has_value());
  }
}

TEST(Queue, EndedContextWinsOverQueuedValues) {
  Queue<int> q(1);
  ASSERT_TRUE(q.TrySend(1));
  auto [c, cancel] = ctx::WithCancel(ctx::Context::Background());
  cancel();
  // The context is checked before the queue is looked at, so the receive returns without removing
  // the 1.
  EXPECT_EQ(q.Recv(c).status, RecvStatus::kContextDone);
  EXPECT_EQ(*q.TryRecv().value, 1) << "the value is left for a later receive";
}

// Refused values are dropped, not retried, so the number accepted differs from run to run. The
// test therefore compares what went in with what came out, not with a fixed total.
TEST(Queue, ManySendersAndReceiversLoseNothingAccepted) {
  Queue<int> q(8);
  constexpr int kSenders = 4, kPerSender = 2000;
  std::atomic<long> sent_sum{0}, received_sum{0};
  std::atomic<int> received_count{0}, sent_count{0};

  std::vector<std::thread> receivers;
  for (int r = 0; r < 3; ++r) {
    receivers.emplace_back([&] {
      for (;;) {
        auto got = q.Recv();
        // The way out of the loop: a result without a value, which comes once the queue is closed
        // and drained.
        if (!got) return;
        received_sum += *got.value;
        ++received_count;
      }
    });
  }
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s) {
    senders.emplace_back([&, s] {
      for (int i = 1; i <= kPerSender; ++i) {
        // Gives each value in the test a different number: sender 0 sends 1 to 2000, sender 3
        // sends 6001 to 8000.
        int v = s * kPerSender + i;
        if (q.TrySend(v)) {
          sent_sum += v;
          ++sent_count;
        }
      }
    });
  }
  for (auto& t : senders) t.join();
  // Closed after the senders are done, so no send is refused for that reason, and before the
  // receivers are joined, since they would otherwise block for good on an empty queue.
  q.Close();
  for (auto& t : receivers) t.join();
  EXPECT_EQ(received_count.load(), sent_count.load());
  // The count alone would miss one value lost and another delivered twice; the sum would show it.
  EXPECT_EQ(received_sum.load(), sent_sum.load());
}

TEST(Receiver, DefaultActsAsClosedAndCopiesShareTheQueue) {
  Receiver<int> none;
  EXPECT_FALSE(none.Valid());
  EXPECT_TRUE(none.Closed());
  EXPECT_EQ(none.Recv().status, RecvStatus::kClosed);
  EXPECT_EQ(none.RecvFor(1h).status, RecvStatus::kClosed);

  auto q = std::make_shared<Queue<int>>(3);
  // Both receivers hold the same queue, so what `a` takes is gone for `b`: `a` gets 1 and `b` gets
  // 2.
  Receiver<int> a(q), b = a;
  q->TrySend(1);
  q->TrySend(2);
  EXPECT_EQ(*a.TryRecv().value, 1);
  EXPECT_EQ(*b.TryRecv().value, 2);
  EXPECT_EQ(b.Capacity(), 3u);
}

}  // namespace
}  // namespace mivo::event
