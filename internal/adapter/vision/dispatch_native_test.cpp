#include "internal/adapter/vision/dispatch_native.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "internal/syncutil/nothreads_testing.hpp"

namespace mivo::vision::native {
namespace {

TEST(WorkQueueTest, WorkHandedInTogetherRunsAtOnce) {
  WorkQueue queue;
  std::promise<void> warmed;
  queue.Async([&] { warmed.set_value(); });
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
  queue.Async([&] { second_started.set_value(); });
  EXPECT_TRUE(first_saw_second.get_future().get());
}

TEST(WorkQueueTest, WithoutAnyWorkerTheCallerRunsTheWorkAndThrowsNothing) {
  WorkQueue queue;
  std::thread::id ran_on;
  {
    syncutil::NoNewThreads none;
    queue.Async([&] { ran_on = std::this_thread::get_id(); });
    queue.Async([] { throw std::runtime_error("dropped"); });
  }
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  std::promise<std::thread::id> later;
  queue.Async([&] { later.set_value(std::this_thread::get_id()); });
  EXPECT_NE(later.get_future().get(), std::this_thread::get_id());
}

TEST(DispatchGroupTest, WaitsEndAtTheDeadlineOrTheCancelFlag) {
  auto group = DispatchGroup::Make();
  group->Enter();
  std::int32_t flag = 1;
  EXPECT_FALSE(group->WaitUntil(DeadlineAfter(60'000), &flag));
  EXPECT_FALSE(group->WaitUntil(DeadlineAfter(0), nullptr));
  group->Leave();
  flag = 0;
  EXPECT_TRUE(group->WaitUntil(DeadlineAfter(0), &flag));
}

}  // namespace
}  // namespace mivo::vision::native
