/*
 * Checks that work handed to the queue, the gate and the group starts, waits, is dropped or gives
 * up as it should, using real threads. Work is held back on promises the test itself fulfils, so a
 * state such as one slot taken and one item waiting stays put while it is checked. State that
 * another thread changes is polled through Eventually; state settled before a call returns is
 * checked directly. The gate tests share GateWork, which records what was granted or dropped and
 * blocks granted work until Release.
 */
#include "internal/adapter/vision/dispatch_native.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "internal/syncutil/nothreads_testing.hpp"

namespace mivo::vision::native {
namespace {

TEST(WorkQueueTest, WorkHandedInTogetherRunsAtOnce) {
  WorkQueue queue;
  std::promise<void> warmed;
  queue.Async([&] { warmed.set_value(); });
  // The work finishes before its worker counts itself idle again, so the loop below waits for that
  // as well.
  warmed.get_future().wait();
  while (queue.IdleWorkers() != 1) std::this_thread::yield();

  // With one idle worker, first waits for second to start. Were second
  // queued behind first on that worker, first would wait in vain (the
  // minute only keeps a broken queue from hanging the test).
  std::promise<void> second_started;
  std::shared_future<void> started = second_started.get_future().share();
  std::promise<bool> first_saw_second;
  queue.Async([&] {
    first_saw_second.set_value(started.wait_for(std::chrono::minutes(1)) == std::future_status::ready);
  });
  // Async starts a worker when waiting work outnumbers idle workers. If first is still queued,
  // that is 2 waiting against 1 idle; if it was already taken, 1 against 0. Either way second gets
  // a new thread.
  queue.Async([&] { second_started.set_value(); });
  EXPECT_TRUE(first_saw_second.get_future().get());
}

TEST(WorkQueueTest, WithoutAnyWorkerTheCallerRunsTheWorkAndThrowsNothing) {
  WorkQueue queue;
  std::thread::id ran_on;
  {
    syncutil::NoNewThreads none;
    queue.Async([&] { ran_on = std::this_thread::get_id(); });
    // Async is noexcept, so an exception escaping from work run on the caller would end the
    // process.
    queue.Async([] { throw std::runtime_error("dropped"); });
  }
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  std::promise<std::thread::id> later;
  queue.Async([&] { later.set_value(std::this_thread::get_id()); });
  EXPECT_NE(later.get_future().get(), std::this_thread::get_id());
}

// Waits for cond with a generous bound; false when it never held.
template <class Cond>
bool Eventually(Cond cond) {
  // cond runs on the test thread while workers are busy, so it may read only atomics or state
  // behind a lock.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

TEST(WorkQueueTest, WorkersLeftIdleForTheIdleTimeEndAndNewWorkStillRuns) {
  WorkQueue queue(std::chrono::milliseconds(50));
  std::promise<void> go;
  std::shared_future<void> released = go.get_future().share();
  std::atomic<int> ran{0};
  for (int i = 0; i < 4; ++i) {
    queue.Async([&, released] {
      released.wait();
      ran.fetch_add(1);
    });
  }
  // Async adds the worker's entry before it returns, so the count is exact here without polling.
  EXPECT_EQ(queue.Workers(), 4u) << "work handed in together runs at once";
  go.set_value();
  EXPECT_TRUE(Eventually([&] { return ran.load() == 4 && queue.Workers() == 0; }))
      << queue.Workers() << " workers still alive";
  std::promise<void> later;
  // This call also joins the four threads that ended, besides starting a new one.
  queue.Async([&] { later.set_value(); });
  EXPECT_EQ(later.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
}

// Work for a gate that notes when it starts and waits for the test's
// word before it ends.
class GateWork {
 public:
  // The closure keeps a plain pointer to this object, so the tests wait until the gate has no work
  // running before they let it go.
  std::function<void(bool)> Run(int id) {
    return [this, id](bool granted) {
      {
        std::scoped_lock lock(mu_);
        (granted ? started_ : dropped_).push_back(id);
        // A dropped call is counted here too for its short stay, so Peak() measures the gate's
        // limit only in a test that drops nothing.
        ++running_;
        peak_ = std::max(peak_, running_);
      }
      // Waits without mu_, or the accessors would block along with it. Dropped work must not wait:
      // Prune runs it on the test thread, which has yet to call Release.
      if (granted) released_.wait();
      std::scoped_lock lock(mu_);
      --running_;
      ++ended_;
    };
  }
  // May be called once per object, since a promise takes one value; work granted later passes
  // straight through.
  void Release() { release_.set_value(); }
  std::vector<int> Started() {
    std::scoped_lock lock(mu_);
    return started_;
  }
  std::vector<int> Dropped() {
    std::scoped_lock lock(mu_);
    return dropped_;
  }
  int Ended() {
    std::scoped_lock lock(mu_);
    return ended_;
  }
  int Peak() {
    std::scoped_lock lock(mu_);
    return peak_;
  }

 private:
  std::promise<void> release_;
  // Initialized from release_, so it must stay declared after it.
  std::shared_future<void> released_ = release_.get_future().share();
  std::mutex mu_;
  std::vector<int> started_, dropped_;
  int running_ = 0, peak_ = 0, ended_ = 0;
};

TEST(RecognitionGateTest, AtMostTheLimitRunAtOnceAndTheRestWaitInOrder) {
  WorkQueue queue;
  RecognitionGate gate(2, queue);
  GateWork work;
  for (int id = 0; id < 6; ++id) gate.Submit([] { return false; }, work.Run(id));
  ASSERT_TRUE(Eventually([&] { return work.Started().size() == 2; }));
  EXPECT_EQ(gate.Running(), 2u);
  EXPECT_EQ(gate.Waiting(), 4u);
  std::vector<int> first = work.Started();
  std::sort(first.begin(), first.end());  // two granted at once may start either way round
  EXPECT_EQ(first, (std::vector<int>{0, 1})) << "the oldest first";
  work.Release();
  // Work counts itself ended before the gate frees its slot, so both conditions are needed.
  ASSERT_TRUE(Eventually([&] { return work.Ended() == 6 && gate.Running() == 0; }));
  std::vector<int> started = work.Started();
  std::sort(started.begin(), started.end());
  EXPECT_EQ(started, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(work.Peak(), 2);
  EXPECT_EQ(gate.Waiting(), 0u);
}

TEST(RecognitionGateTest, WorkCanceledWhileItWaitsIsDroppedWithoutRunning) {
  WorkQueue queue;
  RecognitionGate gate(1, queue);
  GateWork work;
  std::atomic<bool> second_canceled{false};
  gate.Submit([] { return false; }, work.Run(1));
  gate.Submit([&] { return second_canceled.load(); }, work.Run(2));
  gate.Submit([] { return false; }, work.Run(3));
  ASSERT_TRUE(Eventually([&] { return work.Started().size() == 1; }));
  // The gate doesn't watch the flag; it asks canceled() again only when Prune or a later turn
  // makes it look.
  second_canceled = true;
  gate.Prune();
  // Dropped at once, on this thread, while the first still holds the slot.
  EXPECT_EQ(work.Dropped(), (std::vector<int>{2}));
  EXPECT_EQ(gate.Waiting(), 1u);
  work.Release();
  // Three ended calls are the two granted ones and the dropped one.
  ASSERT_TRUE(Eventually([&] { return work.Ended() == 3 && gate.Running() == 0; }));
  EXPECT_EQ(work.Started(), (std::vector<int>{1, 3}));
}

TEST(RecognitionGateTest, ASynchronousRunTakesItsTurnInLine) {
  WorkQueue queue;
  RecognitionGate gate(1, queue);
  GateWork work;
  gate.Submit([] { return false; }, work.Run(1));
  ASSERT_TRUE(Eventually([&] { return gate.Running() == 1; }));
  std::atomic<bool> ran{false};
  std::atomic<bool> answered{false};
  std::thread caller([&] { answered = gate.Run([&] { ran = true; }, DeadlineAfter(600'000), nullptr); });
  // Makes sure the caller stands in line before the slot is freed; otherwise it might never have
  // had to wait.
  ASSERT_TRUE(Eventually([&] { return gate.Waiting() == 1; }));
  EXPECT_FALSE(ran.load());
  work.Release();
  caller.join();
  EXPECT_TRUE(ran.load());
  EXPECT_TRUE(answered.load());
  EXPECT_TRUE(Eventually([&] { return gate.Running() == 0; }));
  // A throwing run frees its slot too.
  EXPECT_THROW(gate.Run([] { throw std::runtime_error("failed"); }, DeadlineAfter(600'000), nullptr),
               std::runtime_error);
  // The slot is freed while the exception unwinds on this thread, so no polling is needed.
  EXPECT_EQ(gate.Running(), 0u);
}

TEST(RecognitionGateTest, ASynchronousRunWaitsNoLongerThanItsDeadlineOrItsCancel) {
  WorkQueue queue;
  RecognitionGate gate(1, queue);
  GateWork work;
  gate.Submit([] { return false; }, work.Run(1));
  ASSERT_TRUE(Eventually([&] { return gate.Running() == 1; }));
  std::atomic<bool> ran{false};
  EXPECT_FALSE(gate.Run([&] { ran = true; }, DeadlineAfter(20), nullptr));
  EXPECT_EQ(gate.Waiting(), 0u) << "a wait given up leaves the line";

  std::int32_t cancel = 0;
  std::atomic<int> answered{-1};
  // The ten-minute deadline outlasts the test's other bounds, so a prompt false comes from the
  // flag; -1 would mean no answer yet.
  std::thread caller([&] { answered = gate.Run([&] { ran = true; }, DeadlineAfter(600'000), &cancel) ? 1 : 0; });
  ASSERT_TRUE(Eventually([&] { return gate.Waiting() == 1; }));
  // Run reads the flag from another thread, so a plain store would be a data race.
  std::atomic_ref<std::int32_t>(cancel).store(1);
  caller.join();
  EXPECT_EQ(answered.load(), 0);
  EXPECT_EQ(gate.Waiting(), 0u);
  // The work behind the waits given up still gets its turn, and they never
  // run.
  gate.Submit([] { return false; }, work.Run(2));
  work.Release();
  ASSERT_TRUE(Eventually([&] { return work.Ended() == 2 && gate.Running() == 0; }));
  EXPECT_EQ(work.Started(), (std::vector<int>{1, 2}));
  EXPECT_FALSE(ran.load());
}

TEST(DispatchGroupTest, WaitsEndAtTheDeadlineOrTheCancelFlag) {
  auto group = DispatchGroup::Make();
  group->Enter();
  std::int32_t flag = 1;
  // The flag is already raised, so this returns at once rather than after a minute.
  EXPECT_FALSE(group->WaitUntil(DeadlineAfter(60'000), &flag));
  EXPECT_FALSE(group->WaitUntil(DeadlineAfter(0), nullptr));
  group->Leave();
  // Has to be lowered first: the flag is looked at before the count, so a raised one answers false
  // even for a finished group.
  flag = 0;
  // The deadline has already passed, yet a count of zero still answers true.
  EXPECT_TRUE(group->WaitUntil(DeadlineAfter(0), &flag));
}

}  // namespace
}  // namespace mivo::vision::native
