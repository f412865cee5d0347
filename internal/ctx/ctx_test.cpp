/*
 * Tests how contexts end and what they pass on: cancellation down the tree, the earlier of two
 * deadlines, callbacks, waiting on a caller's condition variable, and inherited values. The timing
 * tests pair a short deadline with a much longer wait, so they pass as soon as the context ends
 * and do not depend on exact timing.
 */
#include "internal/ctx/ctx.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace mivo::ctx {
namespace {

using namespace std::chrono_literals;

TEST(Context, BackgroundNeverEnds) {
  const Context bg = Context::Background();
  EXPECT_FALSE(bg.Done());
  EXPECT_FALSE(bg.Err());
  EXPECT_FALSE(bg.WaitFor(1ms));
  EXPECT_FALSE(bg.Deadline());
}

TEST(Context, CancelPropagatesToChildrenNotParents) {
  auto [parent, cancel_parent] = WithCancel(Context::Background());
  auto [child, cancel_child] = WithCancel(parent);
  auto [grandchild, cancel_grandchild] = WithCancel(child);
  // Cancels the middle of the chain, so one call shows that the ending reaches the grandchild but
  // not the parent.
  cancel_child();
  EXPECT_TRUE(child.Done());
  EXPECT_TRUE(grandchild.Done());
  EXPECT_FALSE(parent.Done());
  EXPECT_TRUE(derrors::Is(grandchild.Err(), derrors::ErrCanceled()));
  cancel_child();  // twice is harmless
  cancel_parent();
  cancel_grandchild();
}

TEST(Context, DeadlineEndsWithDeadlineError) {
  auto [c, cancel] = WithTimeout(Context::Background(), 20ms);
  EXPECT_TRUE(c.WaitFor(5s));
  EXPECT_TRUE(derrors::Is(c.Err(), derrors::ErrDeadlineExceeded()));
  const auto wrapped = WrapCanceled(c, "capture");
  ASSERT_TRUE(wrapped);
  // A deadline is worded as timed out, although the wrapped error's code is CONTEXT_CANCELED.
  EXPECT_EQ(wrapped->Message(), "capture timed out");
  cancel();
  EXPECT_TRUE(derrors::Is(c.Err(), derrors::ErrDeadlineExceeded()));  // first end wins
}

TEST(Context, ChildInheritsEarlierParentDeadline) {
  const auto soon = Clock::now() + 50ms;
  auto [parent, cancel_parent] = WithDeadline(Context::Background(), soon);
  auto [child, cancel_child] = WithTimeout(parent, 1h);
  // Equal to the exact time point, since the child copies the parent's deadline rather than
  // computing a new one.
  EXPECT_EQ(child.Deadline(), soon);
  EXPECT_TRUE(child.WaitFor(5s));
  EXPECT_TRUE(derrors::Is(child.Err(), derrors::ErrDeadlineExceeded()));
  cancel_parent();
  cancel_child();
}

TEST(Context, OnDoneRunsOnceAndRegistrationsCanBeDropped) {
  auto [c, cancel] = WithCancel(Context::Background());
  std::atomic<int> kept = 0, dropped = 0;
  // Must be kept in a variable: a discarded registration would remove the callback at once.
  Registration keep = c.OnDone([&] { ++kept; });
  {
    Registration drop = c.OnDone([&] { ++dropped; });
  }
  cancel();
  cancel();
  EXPECT_EQ(kept, 1);
  EXPECT_EQ(dropped, 0);
  int late = 0;
  // The context has already ended, so the callback runs inside OnDone on this thread and a plain
  // int is enough.
  Registration after = c.OnDone([&] { ++late; });
  EXPECT_EQ(late, 1);
}

TEST(Context, WaitUntilWakesOnCancel) {
  auto [c, cancel] = WithCancel(Context::Background());
  std::mutex mu;
  std::condition_variable cv;
  std::thread canceller([cancel = cancel] {
    std::this_thread::sleep_for(10ms);
    cancel();
  });
  std::unique_lock lock(mu);
  // The predicate never holds and no timeout is given, so only the cancellation can end this wait.
  EXPECT_FALSE(c.WaitUntil(lock, cv, [] { return false; }));
  EXPECT_TRUE(c.Done());
  lock.unlock();
  canceller.join();
}

TEST(Context, WaitUntilHonoursTimeoutAndPredicate) {
  const Context bg;
  std::mutex mu;
  std::condition_variable cv;
  std::unique_lock lock(mu);
  EXPECT_FALSE(bg.WaitUntil(lock, cv, [] { return false; }, 5ms));
  bool ready = true;
  // A predicate that already holds returns before any waiting, even without a timeout.
  EXPECT_TRUE(bg.WaitUntil(lock, cv, [&] { return ready; }));
}

TEST(Context, ValuesAreInheritedAndNearestWins) {
  const Context traced = WithValue(Context::Background(), "trace_id", "abc");
  auto [child, cancel] = WithCancel(traced);
  // Sits below child, so its own value hides the inherited one without changing what child sees.
  const Context shadow = WithValue(child, "trace_id", "def");
  EXPECT_EQ(child.Value("trace_id"), "abc");
  EXPECT_EQ(shadow.Value("trace_id"), "def");
  EXPECT_FALSE(shadow.Value("other"));
  EXPECT_FALSE(Context::Background().Value("trace_id"));
  cancel();
  // Cancelling child also ends the value context made from it.
  EXPECT_TRUE(shadow.Done());
}

}  // namespace
}  // namespace mivo::ctx
