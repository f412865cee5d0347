/*
 * Exercises process::Run along its three routes: real children started through /bin/sh, commands
 * answered by name without a process, and commands ended by a Canceller. Each test builds a
 * shimtest::Stage first, whose desktop log and pasteboard show what answered commands did. Answers
 * outlive a single Run, so the tests that set them end with ClearAnswers.
 */
#include "macshim/process/process.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "macshim/shimtest/shimtest.hpp"

namespace macshim::process {
namespace {

TEST(ProcessTest, RealCommandsGetTheirInputAndEnvironment) {
  shimtest::Stage stage;
  // cat copies the input to standard output without adding a newline, while echo adds one on
  // standard error, hence "hello" against "en_US.UTF-8\n".
  Result r = process::Run(Command{"/bin/sh", {"-c", "cat; echo \"$LANG\" >&2; exit 3"}, {"LANG=en_US.UTF-8"}, "hello"});
  EXPECT_TRUE(r.started);
  EXPECT_EQ(r.exit_status, 3);
  EXPECT_EQ(r.stdout_text, "hello");
  EXPECT_EQ(r.stderr_text, "en_US.UTF-8\n");

  // exec replaces the shell, so the time-out has to end sleep itself and no grandchild is left
  // holding the output.
  Result slow = process::Run(Command{"/bin/sh", {"-c", "exec sleep 30"}, {}, "", std::chrono::milliseconds(200)});
  EXPECT_TRUE(slow.timed_out);
  EXPECT_EQ(slow.exit_status, -1);

  Result missing = process::Run(Command{"/nonexistent/tool", {}});
  EXPECT_FALSE(missing.started);
  EXPECT_FALSE(missing.error.empty());
}

TEST(ProcessTest, AnsweredCommandsAreRecordedAndNeverStarted) {
  shimtest::Stage stage;
  Result copied = process::Run(Command{"/usr/bin/pbcopy", {}, {"LANG=en_US.UTF-8"}, "to the clipboard"});
  EXPECT_EQ(copied.exit_status, 0);
  EXPECT_EQ(stage.desktop().Read([](const desktop::State& s) { return s.pasteboard; }), "to the clipboard");

  SetAnswer("tccutil", [](const Command&) {
    Result r;
    r.started = true;
    r.exit_status = 1;
    return r;
  });
  EXPECT_EQ(process::Run(Command{"/usr/bin/tccutil", {"reset", "Accessibility", "com.zarvane.mivo"}}).exit_status, 1);
  SetAnswer("tccutil", std::nullopt);
  EXPECT_EQ(process::Run(Command{"/usr/bin/tccutil", {"reset", "ScreenCapture", "x"}}).exit_status, 0);
  ClearAnswers();

  const auto commands = stage.desktop().Log("command");
  // One pbcopy and two tccutil runs; index 1 is the one the test answered with status 1.
  ASSERT_EQ(commands.size(), 3u);
  EXPECT_EQ(commands[1].Text("name"), "tccutil");
  EXPECT_EQ(commands[1].Text("args"), "reset Accessibility com.zarvane.mivo");
  EXPECT_EQ(commands[1].Int("exit_status"), 1);
}

TEST(ProcessTest, ACancelledCommandIsKilled) {
  shimtest::Stage stage;
  auto cancel = std::make_shared<Canceller>();
  // The cancel may land before or after the child starts; Run has to report killed either way.
  std::thread canceller([cancel] { cancel->Cancel(); });
  Result slow = process::Run(Command{"/bin/sh", {"-c", "exec sleep 30"}, {}, "", {}, cancel});
  canceller.join();
  EXPECT_TRUE(slow.killed);
  EXPECT_EQ(slow.exit_status, -1);

  // An answer plays a command that hangs until it is killed.
  SetAnswer("pbcopy", [](const Command& c) {
    Result r;
    r.started = true;
    r.killed = c.cancel && c.cancel->WaitFor(std::chrono::seconds(10));
    return r;
  });
  auto cancel2 = std::make_shared<Canceller>();
  // Cancelled before Run starts, so WaitFor returns at once instead of using up its 10 s.
  cancel2->Cancel();
  cancel2->Cancel();
  EXPECT_TRUE(process::Run(Command{"/usr/bin/pbcopy", {}, {}, "x", {}, cancel2}).killed);
  ClearAnswers();
  EXPECT_EQ(stage.desktop().Log("command").back().Int("argc"), 0);
}

}  // namespace
}  // namespace macshim::process
