/*
 * Checks RunCommand with real child processes and a fake clock: exit statuses, a missing tool, a
 * time-out, a context that has already ended, and a watch thread that cannot start.
 */
#include "internal/adapter/platform/darwin/command.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <future>

#include "internal/syncutil/nothreads_testing.hpp"
#include "macshim/process/process.hpp"
#include "macshim/shimtest/shimtest.hpp"

namespace mivo::platform::darwin {
namespace {

using macshim::shimtest::Stage;

// Real child processes: the stand-in runs what this machine has.
TEST(RunCommandTest, RealCommands) {
  Stage stage;
  auto fake = std::make_shared<clock::Fake>();
  EXPECT_TRUE(RunCommand(ctx::Context::Background(), fake, std::nullopt, {"/bin/sh", {"-c", "exit 0"}, {}, ""}));
  auto failed = RunCommand(ctx::Context::Background(), fake, std::nullopt, {"/bin/sh", {"-c", "exit 3"}, {}, ""});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Text(), "exit status 3");
  auto missing = RunCommand(ctx::Context::Background(), fake, std::nullopt, {"/nonexistent/tool", {}, {}, ""});
  ASSERT_FALSE(missing);
  EXPECT_FALSE(missing.error().Text().empty());

  // The time-out on the given clock kills a command that hangs.
  auto slow = std::async(std::launch::async, [&] {
    // exec replaces the shell with sleep, so the kill hits the sleeping process itself instead of
    // a shell that would leave it running.
    return RunCommand(ctx::Context::Background(), fake, std::chrono::seconds(2), {"/bin/sh", {"-c", "exec sleep 30"}, {}, ""});
  });
  // The watchdog has to be asleep before the clock moves. Were the clock advanced first, the
  // deadline would be computed from the later time (4 s instead of 2 s) and the command would
  // sleep out its 30 s.
  ASSERT_TRUE(fake->BlockUntilSleepers(1));
  fake->Advance(std::chrono::seconds(2));
  auto killed = slow.get();
  ASSERT_FALSE(killed);
  EXPECT_EQ(killed.error().Text(), "signal: killed");

  // An ended context starts nothing.
  auto [c, cancel] = ctx::WithCancel(ctx::Context::Background());
  cancel();
  auto refused = RunCommand(c, fake, std::nullopt, {"/bin/sh", {"-c", "touch /tmp/never"}, {}, ""});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Is(derrors::ErrCanceled()));
}

// A command whose time watch cannot be started is refused, never run
// unbounded.
TEST(RunCommandTest, WithoutAWatchNothingRuns) {
  Stage stage;
  const std::string mark = ::testing::TempDir() + "/mivo-run-command-mark";
  // A mark left by an earlier run would fail the last check although nothing was started.
  std::remove(mark.c_str());
  derrors::Status refused;
  {
    // The scope ends right after the call, so the checks below run with threads available again.
    syncutil::NoNewThreads none;
    refused = RunCommand(ctx::Context::Background(), nullptr, std::chrono::seconds(2),
                         {"/bin/sh", {"-c", "touch " + mark}, {}, ""});
  }
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Code(), derrors::kInternal);
  EXPECT_EQ(refused.error().Message(), "failed to start a task");
  EXPECT_FALSE(std::filesystem::exists(mark));
}

}  // namespace
}  // namespace mivo::platform::darwin
