#include "internal/syncutil/syncutil.hpp"

#include <gtest/gtest.h>

#include <atomic>

namespace mivo::syncutil {
namespace {

using namespace std::chrono_literals;

TEST(OwnedMutex, KnowsItsOwner) {
  OwnedMutex mu;
  EXPECT_FALSE(mu.HeldByCurrentThread());
  {
    std::scoped_lock lock(mu);
    EXPECT_TRUE(mu.HeldByCurrentThread());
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
  std::atomic<int> done = 0;
  {
    TaskGroup group;
    for (int i = 0; i < 20; ++i) {
      group.Go([&] {
        std::this_thread::sleep_for(1ms);
        ++done;
      });
    }
    group.Wait();
    EXPECT_EQ(done, 20);
    EXPECT_EQ(group.Running(), 0u);
    group.Go([&] { ++done; });
  }  // the destructor joins the last one
  EXPECT_EQ(done, 21);
}

TEST(Signal, FiresOnce) {
  Signal s;
  EXPECT_FALSE(s.WaitFor(1ms));
  std::thread t([&] { s.Fire(); });
  s.Wait();
  EXPECT_TRUE(s.Fired());
  t.join();
}

}  // namespace
}  // namespace mivo::syncutil
