/*
 * Tests the clipboard adapter against a simulated copy command and a fake clock. SetAnswer
 * replaces what the command does, either recording its input, hanging or failing; without an
 * answer the simulated command updates the stage's pasteboard. Tests of a hanging copy run
 * WriteText on a second thread, wait until its time limit is registered with the fake clock, and
 * then end it by moving time or cancelling.
 */
#include "internal/adapter/clipboard/adapter.hpp"

#include <gtest/gtest.h>

#include <future>
#include <string>

#include "macshim/process/process.hpp"
#include "macshim/shimtest/shimtest.hpp"

namespace mivo::clipboard {
namespace {

namespace desktop = macshim::desktop;
namespace process = macshim::process;
using macshim::shimtest::Stage;

class ClipboardTest : public ::testing::Test {
 protected:
  ClipboardTest()
      : log_(std::make_shared<logging::Capture>()), clock_(std::make_shared<clock::Fake>()),
        adapter_(NewAdapter(log_, clock_)) {}
  // Answers are set through free functions and not held by the fixture, so they are cleared here
  // to keep them from reaching the next test.
  ~ClipboardTest() override { process::ClearAnswers(); }

  std::string Pasteboard() { return stage_.desktop().Read([](const desktop::State& s) { return s.pasteboard; }); }

  // A copy command that hangs until it is killed.
  static void HangCopier() {
    process::SetAnswer("pbcopy", [](const process::Command& c) {
      process::Result r;
      r.started = true;
      // Waits for the adapter's side to cancel the command, and killed records whether that
      // happened. The 30 second cap, in real time, keeps a test from hanging if no cancellation
      // comes.
      r.killed = c.cancel && c.cancel->WaitFor(std::chrono::seconds(30));
      return r;
    });
  }

  Stage stage_;
  std::shared_ptr<logging::Capture> log_;
  std::shared_ptr<clock::Fake> clock_;
  std::shared_ptr<Adapter> adapter_;
};

TEST_F(ClipboardTest, TextReachesTheCopyCommandAsUTF8WithoutNULs) {
  process::Command seen;
  process::SetAnswer("pbcopy", [&](const process::Command& c) {
    seen = c;
    process::Result r;
    r.started = true;
    r.exit_status = 0;
    return r;
  });
  ASSERT_TRUE(adapter_->WriteText(ctx::Context::Background(), std::string("a\0b\0c\u00e9", 7)));
  EXPECT_EQ(seen.path, "/usr/bin/pbcopy");
  EXPECT_TRUE(seen.args.empty());
  EXPECT_EQ(seen.stdin_text, "abc\u00e9");
  ASSERT_FALSE(seen.env.empty());
  EXPECT_EQ(seen.env.back(), "LANG=en_US.UTF-8");
  const auto logged = log_->Find("Writing to the clipboard");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].logger, "clipboard");
  EXPECT_EQ(logged[0].FieldText("length"), "5");
}

TEST_F(ClipboardTest, EmptyTextEmptiesTheClipboard) {
  ASSERT_TRUE(adapter_->WriteText(ctx::Context::Background(), "before"));
  EXPECT_EQ(Pasteboard(), "before");
  // Empty text is no special case in WriteText: the command still runs, with empty input, and that
  // replaces "before".
  ASSERT_TRUE(adapter_->WriteText(ctx::Context::Background(), ""));
  EXPECT_EQ(Pasteboard(), "");
}

TEST_F(ClipboardTest, ACancelledCallerStartsNothing) {
  auto [c, cancel] = ctx::WithCancel(ctx::Context::Background());
  cancel();
  auto r = adapter_->WriteText(c, "x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "[CONTEXT_CANCELED] operation canceled: context canceled");
  // Neither a command nor a pasteboard change was logged, so the call returned before reaching
  // runCopier.
  EXPECT_TRUE(stage_.desktop().Log("command").empty());
  EXPECT_TRUE(stage_.desktop().Log("pasteboard").empty());
}

TEST_F(ClipboardTest, ACopyPastTwoSecondsIsKilled) {
  ASSERT_TRUE(adapter_->WriteText(ctx::Context::Background(), "kept"));
  HangCopier();
  auto writing = std::async(std::launch::async, [&] { return adapter_->WriteText(ctx::Context::Background(), "lost"); });
  // Time may move only once the writer sleeps on the fake clock. Advancing earlier would pass
  // before the limit began to count, and the write would not end at 2000 ms.
  ASSERT_TRUE(clock_->BlockUntilSleepers(1));
  clock_->Advance(std::chrono::milliseconds(1999));
  // 1999 ms of fake time have passed. The 20 ms here are real time, giving a limit that fires too
  // early the chance to show.
  EXPECT_EQ(writing.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
  clock_->Advance(std::chrono::milliseconds(1));
  auto r = writing.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "[ACTION_FAILED] /usr/bin/pbcopy failed: signal: killed");
  EXPECT_EQ(Pasteboard(), "kept");
}

TEST_F(ClipboardTest, TheCallerEndingMidwayKillsTheCopy) {
  HangCopier();
  auto [c, cancel] = ctx::WithCancel(ctx::Context::Background());
  auto writing = std::async(std::launch::async, [&, c = c] { return adapter_->WriteText(c, "x"); });
  // Makes sure the write is past its opening context check. Cancelling sooner could give
  // CONTEXT_CANCELED in place of the ACTION_FAILED expected below.
  ASSERT_TRUE(clock_->BlockUntilSleepers(1));
  cancel();
  auto r = writing.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(derrors::ErrorOf(r)->Code(), derrors::kActionFailed);
}

TEST_F(ClipboardTest, FailuresAreActionFailed) {
  process::SetAnswer("pbcopy", [](const process::Command&) {
    process::Result r;
    r.started = true;
    r.exit_status = 1;
    return r;
  });
  auto failed = adapter_->WriteText(ctx::Context::Background(), "x");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Text(), "[ACTION_FAILED] /usr/bin/pbcopy failed: exit status 1");
  // Here started is not set and only error is filled in, standing for a command that could not be
  // run at all. Its text ends up after "failed: " just as the exit status does above.
  process::SetAnswer("pbcopy", [](const process::Command&) {
    process::Result r;
    r.error = "no such file or directory";
    return r;
  });
  auto missing = adapter_->WriteText(ctx::Context::Background(), "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(), "[ACTION_FAILED] /usr/bin/pbcopy failed: no such file or directory");
}

}  // namespace
}  // namespace mivo::clipboard
