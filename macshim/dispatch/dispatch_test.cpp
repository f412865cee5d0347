#include "macshim/dispatch/dispatch.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace macshim::dispatch {
namespace {

using std::chrono::milliseconds;

// Records strings from any thread.
class Log {
 public:
  void Add(std::string s) {
    std::scoped_lock lock(mu_);
    items_.push_back(std::move(s));
  }
  std::vector<std::string> Items() {
    std::scoped_lock lock(mu_);
    return items_;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> items_;
};

class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override { clock_ = UseFakeClock(); }
  void TearDown() override {
    WaitIdle();
    UseRealClock();
  }
  std::shared_ptr<FakeClock> clock_;
};

TEST_F(DispatchTest, TimersFireOnAdvanceInDeadlineOrder) {
  auto q = NewSerialQueue("test.timers");
  Log log;
  auto a = Timer::Create(q, [&] { log.Add("a"); });
  auto b = Timer::Create(q, [&] { log.Add("b"); });
  auto every = Timer::Create(q, [&] { log.Add("tick"); });
  a->Schedule(milliseconds(300), Duration::zero(), milliseconds(50));
  b->Schedule(milliseconds(100), Duration::zero(), Duration::zero());
  every->Schedule(milliseconds(200), milliseconds(200), Duration::zero());

  clock_->Advance(milliseconds(99));
  WaitIdle();
  EXPECT_TRUE(log.Items().empty());

  clock_->Advance(milliseconds(1));
  WaitIdle();
  EXPECT_EQ(log.Items(), std::vector<std::string>{"b"});

  clock_->Advance(milliseconds(500));  // to 600: tick at 200, a at 300, ticks at 400 and 600
  WaitIdle();
  EXPECT_EQ(log.Items(), (std::vector<std::string>{"b", "tick", "a", "tick", "tick"}));
  EXPECT_EQ(a->leeway(), milliseconds(50));

  every->Cancel();
  clock_->Advance(milliseconds(1000));
  WaitIdle();
  EXPECT_EQ(log.Items().size(), 5u);
  EXPECT_EQ(clock_->PendingTimers(), 0u);
}

TEST_F(DispatchTest, RearmingReplacesTheScheduleAndCancelledItemsDoNotRun) {
  auto q = NewSerialQueue("test.rearm");
  Log log;
  auto t = Timer::Create(q, [&] { log.Add("fired"); });
  t->Schedule(milliseconds(150), Duration::zero(), Duration::zero());
  clock_->Advance(milliseconds(100));
  t->Schedule(milliseconds(150), Duration::zero(), Duration::zero());  // a burst restarts the wait
  clock_->Advance(milliseconds(100));
  WaitIdle();
  EXPECT_TRUE(log.Items().empty());
  clock_->Advance(milliseconds(50));
  WaitIdle();
  EXPECT_EQ(log.Items(), std::vector<std::string>{"fired"});

  WorkItem item([&] { log.Add("item"); });
  q->After(milliseconds(10), item);
  item.Cancel();
  q->After(milliseconds(20), [&] { log.Add("after"); });
  clock_->Advance(milliseconds(20));
  WaitIdle();
  EXPECT_EQ(log.Items(), (std::vector<std::string>{"fired", "after"}));
}

TEST_F(DispatchTest, BoundedWaitsEndWhenTheFakeClockPassesTheirDeadline) {
  Semaphore sem;
  std::atomic<int> result{-1};
  std::thread waiter([&] { result = sem.WaitFor(milliseconds(500)) ? 1 : 0; });
  // The waiter may not have registered yet; advancing past the deadline
  // repeatedly until it returns keeps the test free of real sleeps.
  while (result.load() < 0) {
    clock_->Advance(milliseconds(500));
    std::this_thread::yield();
  }
  waiter.join();
  EXPECT_EQ(result.load(), 0);

  sem.Signal();
  EXPECT_TRUE(sem.WaitFor(milliseconds(1)));

  Latch latch;
  std::thread opener([&] { latch.Open(); });
  EXPECT_TRUE(latch.WaitFor(std::chrono::hours(1)));
  opener.join();
  EXPECT_TRUE(latch.IsOpen());
}

TEST_F(DispatchTest, PauseAdvancesTheFakeClock) {
  auto q = NewSerialQueue("test.pause");
  Log log;
  q->After(milliseconds(10), [&] { log.Add("due"); });
  Pause(milliseconds(10));
  WaitIdle();
  EXPECT_EQ(Now(), milliseconds(10));
  EXPECT_EQ(log.Items(), std::vector<std::string>{"due"});
}

TEST_F(DispatchTest, MainLoopOnItsOwnThreadRunsWorkInOrderAndStops) {
  std::thread main([] { MainLoop::Run(); });
  while (!MainLoop::IsRunning()) std::this_thread::yield();

  Log log;
  for (int i = 0; i < 3; ++i) MainQueue()->Async([&, i] { log.Add("async" + std::to_string(i)); });
  bool on_main = false;
  MainQueue()->Sync([&] {
    on_main = IsMainThread();
    // Sync on the main thread runs inline instead of waiting for itself.
    MainQueue()->Sync([&] { log.Add("nested"); });
  });
  EXPECT_TRUE(on_main);
  EXPECT_FALSE(IsMainThread());
  EXPECT_EQ(log.Items(), (std::vector<std::string>{"async0", "async1", "async2", "nested"}));

  // A modal session keeps draining the main queue until its condition holds.
  std::atomic<bool> answered{false};
  MainQueue()->Async([&] {
    MainLoop::RunUntil([&] { return answered.load(); });
    log.Add("modal done");
  });
  MainQueue()->Async([&] { log.Add("during modal"); });
  MainQueue()->Sync([] {});  // runs inside the modal session
  answered = true;
  MainLoop::Wake();
  MainQueue()->Sync([] {});

  MainLoop::Stop();
  main.join();
  EXPECT_FALSE(MainLoop::IsRunning());
  const auto items = log.Items();
  ASSERT_EQ(items.size(), 6u);
  EXPECT_EQ(items[4], "during modal");
  EXPECT_EQ(items[5], "modal done");
}

TEST_F(DispatchTest, RunPendingDrainsTheMainQueueOnTheCallingThread) {
  Log log;
  MainQueue()->Async([&] { log.Add(IsMainThread() ? "on main" : "off main"); });
  EXPECT_EQ(MainLoop::RunPending(), 1u);
  EXPECT_FALSE(IsMainThread());
  EXPECT_EQ(log.Items(), std::vector<std::string>{"on main"});
}

// A main-queue Sync made on a thread of its own: its answer, or none while
// it is still waiting after a long while (the thread is then left to it).
std::optional<bool> SyncElsewhere(std::function<void()> fn) {
  auto answer = std::make_shared<std::promise<bool>>();
  std::future<bool> got = answer->get_future();
  std::thread([answer, fn = std::move(fn)] { answer->set_value(MainQueue()->Sync(fn)); }).detach();
  if (got.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return std::nullopt;
  return got.get();
}

// Once the loop has returned nothing serves the main queue: a Sync waiting
// for it then, or made afterwards, gives up at once, and its block never
// runs, even when the queue is drained later.
TEST_F(DispatchTest, AfterTheLoopHasReturnedASyncGivesUpAndItsBlockNeverRuns) {
  std::thread main([] { MainLoop::Run(); });
  Latch holding, release;
  // The loop's last block: anything queued behind it is left when it stops.
  MainQueue()->Async([&] {
    holding.Open();
    release.Wait();
    MainLoop::Stop();
  });
  holding.Wait();
  auto ran = std::make_shared<std::atomic<int>>(0);
  std::optional<bool> waiting;
  std::thread waiter([&] { waiting = SyncElsewhere([ran] { ++*ran; }); });
  release.Open();
  main.join();
  waiter.join();
  EXPECT_EQ(waiting, std::optional<bool>(false));
  EXPECT_EQ(SyncElsewhere([ran] { ++*ran; }), std::optional<bool>(false));
  MainLoop::RunPending();  // the block given up on is still queued
  EXPECT_EQ(ran->load(), 0);
}

// The clean-up after the loop: while ServeUntil serves the queue, Syncs from
// other tasks run as they did under the loop; it returns once its condition
// holds, after what was queued by then, and the queue is left again.
TEST_F(DispatchTest, ServeUntilServesTheMainQueueAfterTheLoopUntilDone) {
  std::thread main([] { MainLoop::Run(); });
  while (!MainLoop::IsRunning()) std::this_thread::yield();
  MainLoop::Stop();
  main.join();

  Log log;
  std::atomic<bool> done{false};
  int answered = 0;
  // The task begins once the queue is served: until then it is abandoned.
  Latch serving;
  MainQueue()->Async([&] { serving.Open(); });
  std::thread task([&] {
    serving.Wait();
    for (int i = 0; i < 3; ++i) {
      answered += MainQueue()->Sync(
          [&, i] { log.Add(std::string(IsMainThread() ? "on main " : "off main ") + std::to_string(i)); });
    }
    MainQueue()->Async([&] { log.Add("queued last"); });
    done = true;
    MainLoop::Wake();
  });
  MainLoop::ServeUntil([&] { return done.load(); });
  task.join();
  EXPECT_FALSE(IsMainThread());
  EXPECT_EQ(answered, 3);
  EXPECT_EQ(log.Items(), (std::vector<std::string>{"on main 0", "on main 1", "on main 2", "queued last"}));
  auto ran = std::make_shared<std::atomic<int>>(0);
  EXPECT_EQ(SyncElsewhere([ran] { ++*ran; }), std::optional<bool>(false));
  MainLoop::RunPending();
  EXPECT_EQ(ran->load(), 0);

  // A loop that runs again serves Syncs again.
  std::thread again([] { MainLoop::Run(); });
  while (!MainLoop::IsRunning()) std::this_thread::yield();
  EXPECT_EQ(SyncElsewhere([ran] { ++*ran; }), std::optional<bool>(true));
  MainLoop::Stop();
  again.join();
  EXPECT_EQ(ran->load(), 1);
}

// A block that queues itself again keeps the main queue from ever being
// empty; ServeUntil still returns once its condition holds.
TEST_F(DispatchTest, ServeUntilReturnsWhileBlocksKeepComing) {
  std::atomic<bool> again{true};
  std::atomic<int> runs{0};
  std::function<void()> block = [&] {
    ++runs;
    if (again) MainQueue()->Async(block);
  };
  MainQueue()->Async(block);
  MainLoop::ServeUntil([&] { return runs >= 100; });
  EXPECT_GE(runs.load(), 100);
  again = false;
  MainLoop::RunPending();
}

TEST_F(DispatchTest, SerialQueueRunsBlocksOneAtATimeInOrder) {
  auto q = NewSerialQueue("test.serial");
  std::vector<int> seen;  // touched only by the queue's blocks
  for (int i = 0; i < 100; ++i) q->Async([&, i] { seen.push_back(i); });
  bool current = false;
  q->Sync([&] { current = q->IsCurrent(); });
  EXPECT_TRUE(current);
  ASSERT_EQ(seen.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[i], i);
}

// The last reference to a serial queue may go with one of its own blocks,
// while the block runs or as it is let go: the queue's thread finishes
// instead of waiting for itself or touching the queue it outlived.
TEST(SerialQueue, MayBeReleasedByItsOwnBlock) {
  // Lets go of the queue, then says so.
  struct Holder {
    std::shared_ptr<Queue> queue;
    std::promise<void> released;
    ~Holder() {
      queue.reset();
      released.set_value();
    }
  };
  {  // as the finished block is let go
    auto holder = std::make_shared<Holder>();
    holder->queue = NewSerialQueue("test.release-after");
    std::future<void> released = holder->released.get_future();
    std::promise<void> go;
    holder->queue->Async([holder, ready = go.get_future().share()] { ready.wait(); });
    holder.reset();
    go.set_value();
    ASSERT_EQ(released.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the queue waits for itself";
  }
  {  // inside the block
    auto queue = NewSerialQueue("test.release-inside");
    std::promise<void> go, done;
    std::future<void> finished = done.get_future();
    queue->Async([&done, ready = go.get_future().share(), self = queue]() mutable {
      ready.wait();
      self.reset();
      done.set_value();
    });
    queue.reset();
    go.set_value();
    ASSERT_EQ(finished.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  }
  WaitIdle();
}

}  // namespace
}  // namespace macshim::dispatch
