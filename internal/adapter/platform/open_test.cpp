/*
 * Runs OpenExternal against a scripted answer for the open command and checks what the command was
 * given and how a failed or cancelled run is reported.
 */
#include "internal/adapter/platform/open.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "macshim/process/process.hpp"
#include "macshim/shimtest/shimtest.hpp"

namespace mivo::platform {
namespace {

namespace process = macshim::process;
using macshim::shimtest::Stage;

TEST(OpenExternalTest, EveryTargetIsOneArgumentAndNeverAnOption) {
  Stage stage;
  std::vector<std::vector<std::string>> seen;
  // The answer holds a reference to the local list, so it must not be called once this test has
  // returned.
  process::SetAnswer("open", [&](const process::Command& c) {
    EXPECT_EQ(c.path, "/usr/bin/open");
    seen.push_back(c.args);
    process::Result r;
    r.started = true;
    r.exit_status = 0;
    return r;
  });
  const std::pair<std::string, std::string> cases[] = {
      {"/Users/u/Library/Application Support/mivo/config.toml", "/Users/u/Library/Application Support/mivo/config.toml"},
      {"-a Calculator", "./-a Calculator"},
      {"--args", "./--args"},
      {"-", "./-"},
      {"it's a \"quoted\" name; rm -rf ~", "it's a \"quoted\" name; rm -rf ~"},
      {"https://example.com/docs?q=a b&x=$(id)", "https://example.com/docs?q=a b&x=$(id)"},
  };
  for (const auto& [target, argument] : cases) ASSERT_TRUE(OpenExternal(ctx::Context::Background(), target)) << target;
  process::ClearAnswers();
  // The loop below uses the index of a seen command to find its case, so the counts must match
  // first.
  ASSERT_EQ(seen.size(), std::size(cases));
  for (std::size_t i = 0; i < seen.size(); ++i) {
    // Comparing the whole argument list catches a target split at its blanks: "-a Calculator" must
    // arrive as the single argument "./-a Calculator".
    EXPECT_EQ(seen[i], std::vector<std::string>{cases[i].second}) << cases[i].first;
  }
}

TEST(OpenExternalTest, Failures) {
  Stage stage;
  process::SetAnswer("open", [](const process::Command&) {
    process::Result r;
    // Started with status 1 is a command that ran and failed, not one that could not start.
    r.started = true;
    r.exit_status = 1;
    return r;
  });
  auto failed = OpenExternal(ctx::Context::Background(), "/nowhere");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Text(), "[EXEC_FAILED] failed to launch the system open handler: exit status 1");
  process::ClearAnswers();

  // The context has ended before the call, so the command must not run at all and the log stays at
  // one entry.
  auto [c, cancel] = ctx::WithCancel(ctx::Context::Background());
  cancel();
  auto refused = OpenExternal(c, "/tmp");
  ASSERT_FALSE(refused);
  EXPECT_EQ(derrors::ErrorOf(refused)->Code(), derrors::kExecFailed);
  EXPECT_TRUE(stage.desktop().Log("command").size() == 1u);  // only the failed one ran
}

}  // namespace
}  // namespace mivo::platform
