/*
 * Exercises the concurrency helpers with real threads. The queue and gate tests hold a call in
 * place with a Signal, check the state while it cannot move on, and then let it go. NoNewThreads
 * makes thread starts fail for the failure paths, and its scope must end before a later start can
 * succeed.
 */
#include "internal/syncutil/syncutil.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "internal/syncutil/nothreads_testing.hpp"

namespace mivo::syncutil {
namespace {

using namespace std::chrono_literals;

TEST(OwnedMutex, KnowsItsOwner) {
  OwnedMutex mu;
  EXPECT_FALSE(mu.HeldByCurrentThread());
  {
    std::scoped_lock lock(mu);
    EXPECT_TRUE(mu.HeldByCurrentThread());
    // Starts as true, so the check below proves that the thread wrote its answer.
    bool other_sees_held = true;
    std::thread([&] { other_sees_held = mu.HeldByCurrentThread(); }).join();
    EXPECT_FALSE(other_sees_held);
    bool other_locked = true;
    std::thread([&] { other_locked = mu.try_lock(); }).join();
    EXPECT_FALSE(other_locked);
  }
  EXPECT_FALSE(mu.HeldByCurrentThread());
  EXPECT_TRUE(mu.try_lock());
  EXPECT_TRUE(mu.HeldByCurrentThread());
  mu.unlock();
}

TEST(TaskGroup, WaitJoinsEveryTask) {
  // Declared outside the group's scope, since the tasks write to it until the destructor has
  // joined them.
  std::atomic<int> done = 0;
  {
    TaskGroup group;
    for (int i = 0; i < 20; ++i) {
      ASSERT_TRUE(group.Go([&] {
        std::this_thread::sleep_for(1ms);
        ++done;
      }));
    }
    group.Wait();
    EXPECT_EQ(done, 20);
    EXPECT_EQ(group.Running(), 0u);
    ASSERT_TRUE(group.Go([&] { ++done; }));
  }  // the destructor joins the last one
  EXPECT_EQ(done, 21);
}

TEST(TaskGroup, ATaskThatCannotStartIsAnErrorAndTheGroupGoesOn) {
  TaskGroup group;
  bool ran = false;
  derrors::Status refused;
  {
    NoNewThreads none;
    refused = group.Go([&] { ran = true; });
  }
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().Code(), derrors::kInternal);
  EXPECT_EQ(refused.error().Message(), "failed to start a task");
  EXPECT_TRUE(refused.error().Cause().has_value());
  EXPECT_EQ(group.Running(), 0u);
  group.Wait();  // nothing is left waiting for the task that never ran
  EXPECT_FALSE(ran);
  ASSERT_TRUE(group.Go([&] { ran = true; }));
  group.Wait();
  EXPECT_TRUE(ran);
}

// A queue whose first tasks wait for the test to let them go.
class TaskQueueTest : public ::testing::Test {
 protected:
  ~TaskQueueTest() override {
    // The gate opens first: the queue's destructor waits for running tasks, and a held one would
    // never end. After the reset no task touches the members below.
    Open();
    queue.reset();
  }
  // A task that notes its name, holding its worker until Open().
  std::function<void()> Task(std::string name, bool hold = false) {
    return [this, name, hold] {
      const int now = ++running;
      int seen = peak.load();
      // Raises peak to now unless another task set it higher; a failed exchange reloads seen, so
      // the loop tests again.
      while (now > seen && !peak.compare_exchange_weak(seen, now)) {
      }
      if (hold) gate.Wait();
      {
        std::scoped_lock lock(mu);
        ran.push_back(name);
      }
      --running;
    };
  }
  // Until n tasks hold their workers.
  void AwaitRunning(int n) {
    while (running.load() < n) std::this_thread::yield();
  }
  void Open() {
    if (!gate.Fired()) gate.Fire();
  }
  std::vector<std::string> Ran() {
    // Waiting first makes the list complete; a held task must have been released by Open, or this
    // never returns.
    queue->Wait();
    std::scoped_lock lock(mu);
    return ran;
  }

  // Declared before the queue and so destroyed after it; the queue keeps a reference to the group.
  TaskGroup group;
  std::unique_ptr<TaskQueue> queue;
  Signal gate;
  std::mutex mu;
  std::vector<std::string> ran;
  std::atomic<int> running{0};
  std::atomic<int> peak{0};
};

TEST_F(TaskQueueTest, AFloodWhileTheWorkersAreBusyKeepsTheNewestOfEachKeyWithinTheBacklog) {
  queue = std::make_unique<TaskQueue>(group, TaskQueue::Options{.workers = 2, .backlog = 4});
  ASSERT_TRUE(queue->Push("", Task("hold 1", true)));
  ASSERT_TRUE(queue->Push("", Task("hold 2", true)));
  AwaitRunning(2);
  int coalesced = 0;
  for (int i = 0; i < 1000; ++i) {
    const std::string key = i % 2 == 0 ? "a" : "b";
    auto pushed = queue->Push(key, Task(key + std::to_string(i)));
    ASSERT_TRUE(pushed) << pushed.error().Text();
    if (*pushed == TaskQueue::Pushed::kCoalesced) ++coalesced;
  }
  // The first push of each key is queued and the other 998 replace a waiting one.
  EXPECT_EQ(coalesced, 998);
  ASSERT_TRUE(queue->Push("c", Task("c")));
  ASSERT_TRUE(queue->Push("", Task("plain")));
  // a, b, c and the unkeyed task fill the backlog of 4, so a new key is refused.
  auto full = queue->Push("d", Task("d"));
  ASSERT_FALSE(full.has_value());
  EXPECT_EQ(full.error().Code(), derrors::kActionFailed);
  EXPECT_EQ(full.error().Message(), "too many tasks waiting");
  EXPECT_EQ(queue->Waiting(), 4u);
  EXPECT_EQ(group.Running(), 2u);  // two workers, however much waits
  Open();
  auto done = Ran();
  std::sort(done.begin(), done.end());  // two workers finish in any order
  // i ends at 999, so the last even number, 998, survives for a and 999 for b.
  EXPECT_EQ(done, (std::vector<std::string>{"a998", "b999", "c", "hold 1", "hold 2", "plain"}));
  EXPECT_LE(peak.load(), 2);
}

TEST_F(TaskQueueTest, WithoutAWorkerATaskThatCannotStartIsRefusedAndWithOneItWaitsItsTurn) {
  queue = std::make_unique<TaskQueue>(group, TaskQueue::Options{.workers = 2});
  {
    NoNewThreads none;
    auto refused = queue->Push("a", Task("a"));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().Message(), "failed to start a task");
    // With no worker to take it later, the refused item must not stay in the line.
    EXPECT_EQ(queue->Waiting(), 0u);
  }
  ASSERT_TRUE(queue->Push("", Task("hold", true)));
  AwaitRunning(1);
  {
    NoNewThreads none;
    // No second worker, but the first takes it once free.
    EXPECT_TRUE(queue->Push("b", Task("b")));
  }
  Open();
  EXPECT_EQ(Ran(), (std::vector<std::string>{"hold", "b"}));
}

TEST_F(TaskQueueTest, CloseDropsWhatWaitsAndRefusesMore) {
  queue = std::make_unique<TaskQueue>(group, TaskQueue::Options{.workers = 1});
  ASSERT_TRUE(queue->Push("", Task("hold", true)));
  AwaitRunning(1);
  // The only worker is held, so this task is still waiting when Close drops it.
  ASSERT_TRUE(queue->Push("", Task("dropped")));
  queue->Close();
  auto refused = queue->Push("", Task("late"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().Message(), "task queue closed");
  Open();
  EXPECT_EQ(Ran(), std::vector<std::string>{"hold"});
}

TEST(CallGate, CloseWaitsForTheCallInsideAndTurnsLaterOnesAway) {
  CallGate gate;
  Signal inside, leave;
  std::thread call([&] { EXPECT_TRUE(gate.Run([&] { inside.Fire(); leave.Wait(); })); });
  // Ensures the call is inside before Close starts; otherwise the gate could close first and Run
  // return false.
  inside.Wait();
  std::atomic<bool> closed{false};
  std::thread closing([&] {
    gate.Close();
    closed = true;
  });
  // A Close that returned too early would likely show within this time; a slow machine can hide
  // that but cannot fail the test.
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(closed);
  leave.Fire();
  call.join();
  closing.join();
  bool ran = false;
  EXPECT_FALSE(gate.Run([&] { ran = true; }));
  EXPECT_FALSE(ran);
}

TEST(Signal, FiresOnce) {
  Signal s;
  // Nothing has fired, so the wait times out and returns false.
  EXPECT_FALSE(s.WaitFor(1ms));
  std::thread t([&] { s.Fire(); });
  s.Wait();
  EXPECT_TRUE(s.Fired());
  t.join();
}

}  // namespace
}  // namespace mivo::syncutil
