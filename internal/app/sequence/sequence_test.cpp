/*
 * Drives the sequence executor with real step lists and checks what comes out. The fixture wires
 * an Executor to a recording command handler and to getters that read the fixture's own fields; a
 * test sets replies and configuration, runs steps, then compares the Outcome with the commands and
 * contexts the handler saw. Exec steps start real shells, whose effects are read back from files
 * in temporary directories. Run blocks its caller, so the tests that end a step midway do it from
 * a second thread.
 */
#include "internal/app/sequence/sequence.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "internal/app/sequence/children_testing.hpp"
#include "internal/ports/ports.hpp"

namespace mivo::sequence {
namespace {

using testing::EndsSoon;
using testing::SlowCommand;
using testing::SlowCommandPid;

// A command handler that records each command and answers from a table
// keyed by the action (success when absent).
struct Commands {
  // Guards seen and contexts while a run is going on, and the fixture's suppressed list too. The
  // tests fill replies without it, before they start a run.
  std::mutex mu;
  std::vector<ipcwire::Command> seen;
  // Grows in step with seen: contexts[i] came with seen[i]. The copies let a test inspect a step's
  // context after the run has ended.
  std::vector<ctx::Context> contexts;
  // The key is the first word of a step, so one entry for "action" answers both "action x" and
  // "action left_click".
  std::map<std::string, ipcwire::Response> replies;

  // The closure holds a bare pointer to this object, so the object must outlive each executor
  // built on it.
  CommandHandler Handler() {
    return [this](const ctx::Context& c, const ipcwire::Command& cmd) {
      std::scoped_lock lock(mu);
      seen.push_back(cmd);
      contexts.push_back(c);
      auto it = replies.find(cmd.action);
      return it == replies.end() ? ipcwire::OkResponse("ok") : it->second;
    };
  }
  std::vector<std::string> Actions() {
    std::scoped_lock lock(mu);
    std::vector<std::string> out;
    for (const auto& c : seen) out.push_back(c.action);
    return out;
  }
};

class ExecutorTest : public ::testing::Test {
 protected:
  // The getters capture the fixture, not its values, so a test may change cfg, base or enabled
  // after building the executor and the next read sees the change. With no handler given, the
  // recorder answers.
  std::shared_ptr<Executor> Make(CommandHandler handler = nullptr) {
    if (!handler) handler = commands.Handler();
    return NewExecutor(
        std::move(handler), [this] { return cfg; },
        [this](const std::string& source) {
          // The mutex is not recursive: the handler takes the same one, so this callback must not
          // run from inside the handler.
          std::scoped_lock lock(commands.mu);
          suppressed.push_back(source);
        },
        [this] { return base; }, [this] { return enabled; }, log);
  }

  // Process id and test name keep parallel processes and other tests apart: process 4242 in
  // ExecSteps gets "mivo-seq-4242-ExecSteps/env". Only the directory is created; the file is left
  // to the step.
  std::string TempFile(const std::string& name) {
    auto dir = std::filesystem::temp_directory_path() /
               ("mivo-seq-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
    // A second call in one test records the same directory twice, which is harmless, as remove_all
    // on a missing path removes nothing.
    dirs.push_back(dir);
    return (dir / name).string();
  }
  // A file that cannot be opened reads as an empty string, the same as an empty file.
  static std::string Slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  ~ExecutorTest() override {
    for (const auto& d : dirs) std::filesystem::remove_all(d);
  }

  Commands commands;
  std::vector<std::string> suppressed;
  // Handed to the executor as a pointer to const but edited in place here, so there is no need to
  // build a new executor after an edit.
  std::shared_ptr<config::Config> cfg = std::make_shared<config::Config>(config::NewDefaultConfig());
  ctx::Context base = ctx::Context::Background();
  bool enabled = true;
  std::shared_ptr<logging::Capture> log = std::make_shared<logging::Capture>();
  std::vector<std::filesystem::path> dirs;
};

TEST_F(ExecutorTest, CountsNonBlankStepsAndRemembersTheFirstFailure) {
  commands.replies["action"] = ipcwire::Refusal("no element", ipcwire::kCodeActionFailed);
  auto ex = Make();
  // The blank step is skipped and not numbered: hints is 1, action 2, grid 3. That gives three
  // executed and a failed index of 2, and grid still runs because neither a flag nor the policy
  // asks for a stop.
  Outcome out = ex->Run(ctx::Context::Background(), "test", {"hints", "   ", "action left_click", "grid"});
  EXPECT_EQ(out.executed, 3);
  EXPECT_FALSE(out.stopped);
  ASSERT_TRUE(out.err);
  // The handler's refusal code is not passed on here: an action-failed refusal surfaces as
  // kIPCFailed with its message kept.
  EXPECT_EQ(out.err->Code(), derrors::kIPCFailed);
  EXPECT_EQ(out.err->Message(), "no element");
  EXPECT_EQ(out.failed_index, 2);
  EXPECT_EQ(out.failed_step, "action left_click");
  EXPECT_EQ(commands.Actions(), (std::vector<std::string>{"hints", "action", "grid"}));

  Outcome empty = ex->Run(ctx::Context::Background(), "test", {"", "  "});
  EXPECT_EQ(empty.executed, 0);
  EXPECT_FALSE(empty.err);
}

// In each case the first step fails and a second one, "hints", must never be sent, so the failed
// index is 1 throughout. The cases differ in what causes the stop.
TEST_F(ExecutorTest, StopRules) {
  struct Case {
    std::string name;
    std::vector<std::string> steps;
    Policy policy;
    int executed;
    bool bailed;
    std::string failed_step;
    std::string message;
  };
  commands.replies["action"] = ipcwire::Refusal("refused", ipcwire::kCodeActionFailed);
  commands.replies["wait"] = ipcwire::Refusal("mode exited without selection", ipcwire::kCodeChainBail);
  const std::vector<Case> cases = {
      {"bail flag", {"action left_click --bail-on-error", "hints"}, {}, 1, false,
       "action left_click --bail-on-error", "refused"},
      {"stop on error", {"action x", "hints"}, {.stop_on_error = true}, 1, false, "action x", "refused"},
      {"flag not last", {"--bail-on-error action left_click", "hints"}, {}, 1, false,
       "--bail-on-error action left_click", "--bail-on-error must come last in a step"},
      {"chain bail", {"wait", "hints"}, {}, 1, true, "wait", "mode exited without selection"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    commands.seen.clear();
    Outcome out = Make()->RunWithPolicy(ctx::Context::Background(), "test", c.steps, c.policy);
    EXPECT_TRUE(out.stopped);
    EXPECT_EQ(out.executed, c.executed);
    // Only the chain-bail code sets bailed. A stop by flag, policy or malformed step leaves it
    // false, though stopped is true for all of them.
    EXPECT_EQ(out.bailed, c.bailed);
    EXPECT_EQ(out.failed_step, c.failed_step);
    EXPECT_EQ(out.failed_index, 1);
    ASSERT_TRUE(out.err);
    EXPECT_EQ(out.err->Message(), c.message);
    const std::vector<std::string> sent = commands.Actions();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "hints"), 0);
  }
  // The flag is cut before the command is sent; a lone flag is a command.
  commands.seen.clear();
  // With the refusal still in place, the first step below would fail and its flag would end the
  // run before the lone flag was sent.
  commands.replies.clear();
  Make()->Run(ctx::Context::Background(), "test", {"action left_click --bail-on-error", "--bail-on-error"});
  ASSERT_EQ(commands.seen.size(), 2u);
  EXPECT_EQ(commands.seen[0].args, std::vector<std::string>{"left_click"});
  EXPECT_EQ(commands.seen[1].action, "--bail-on-error");
  // A quoted flag is an argument.
  EXPECT_FALSE(SplitBailOnError("exec echo '--bail-on-error'").bail);
  // Only the whole word counts as the flag; a longer word that begins with it is an ordinary
  // argument, not a misplaced flag.
  EXPECT_FALSE(SplitBailOnError("action x --bail-on-errors").malformed);
}

TEST_F(ExecutorTest, ModeStepsSuppressModifiersAndCarryTheDepth) {
  auto ex = Make();
  ex->Run(ctx::Context::Background(), "Cmd+Shift+H", {"hints", "action left_click"});
  // One entry for two steps: hints switches mode, action does not. The entry is the source given
  // to Run.
  EXPECT_EQ(suppressed, std::vector<std::string>{"Cmd+Shift+H"});
  ASSERT_EQ(commands.contexts.size(), 2u);
  EXPECT_EQ(Depth(commands.contexts[0]), 1);

  // Every collaborator is absent, so a mode step must get by without the suppress callback, and
  // the missing handler must come back as an error.
  Outcome none = NewExecutor(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)
                     ->Run(ctx::Context::Background(), "run", {"hints"});
  ASSERT_TRUE(none.err);
  EXPECT_EQ(none.err->Message(), "no command handler");
}

TEST_F(ExecutorTest, Macros) {
  cfg->macros["click_at"] = {"action move_mouse --x=$1 --y=$2", "action left_click"};
  cfg->macros["loop"] = {"macro loop"};
  cfg->macros["bail"] = {"wait", "hints"};
  commands.replies["wait"] = ipcwire::Refusal("gone", ipcwire::kCodeChainBail);
  auto ex = Make();

  EXPECT_FALSE(ex->RunMacro(ctx::Context::Background(), "click_at", {"10", "20"}));
  ASSERT_FALSE(commands.seen.empty());
  // $1 and $2 are replaced inside their words: arguments 10 and 20 turn "--x=$1 --y=$2" into
  // "--x=10" and "--y=20".
  EXPECT_EQ(commands.seen[0].args, (std::vector<std::string>{"move_mouse", "--x=10", "--y=20"}));

  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string_view code;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"", {}, derrors::kInvalidInput, "macro requires a name (e.g. \"macro window_click 100 70\")"},
      {"nope", {}, derrors::kInvalidInput, "no macro named \"nope\""},
      {"click_at", {"1"}, derrors::kInvalidInput, "macro \"click_at\" takes 2 argument(s), got 1"},
      {"bail", {}, derrors::kChainBail, "macro \"bail\""},
  };
  for (const Case& c : cases) {
    auto err = ex->RunMacro(ctx::Context::Background(), c.name, c.args);
    ASSERT_TRUE(err) << c.name;
    EXPECT_EQ(err->Code(), c.code) << c.name;
    // Message holds only the macro's own layer. For "bail" the code passes through as kChainBail,
    // so that enclosing lists can end as well.
    EXPECT_EQ(err->Message(), c.text) << c.name;
  }

  // Self-recursion stops at the depth limit and fails every level.
  auto err = ex->RunMacro(ctx::Context::Background(), "loop", {});
  ASSERT_TRUE(err);
  EXPECT_EQ(err->Code(), derrors::kActionFailed);
  // Depths 0 to 4 run and the next level is refused. The levels above wrap that error, so the
  // reason is looked for within the full text, while the log has a single entry for the whole
  // chain.
  EXPECT_NE(err->Text().find("action sequence nested deeper than 5 levels"), std::string::npos);
  EXPECT_EQ(log->Find("Action sequence nested too deeply").size(), 1u);
}

TEST_F(ExecutorTest, ExecSteps) {
  auto ex = Make();
  const std::string out = TempFile("env");
  cfg->general.shell.darwin = {"/bin/sh", "-c"};
  ::setenv("MIVO_EVENT", "from-daemon", 1);
  ::setenv("MIVO_SEQ_KEEP", "kept", 1);
  // MIVO_EVENT is also set in the process environment, so the hook's entry must win; MIVO_SEQ_KEEP
  // is set only there and must be inherited. Hence "select 5 kept".
  const ctx::Context hook = WithHook(ctx::Context::Background(), {"MIVO_EVENT=select", "MIVO_X=5"});
  Outcome ok = ex->Run(hook, "hooks.on_select",
                       {"exec echo \"$MIVO_EVENT $MIVO_X $MIVO_SEQ_KEEP\" > " + out});
  // The streamed text is evaluated only when the expectation fails, so the empty error is not
  // dereferenced on success.
  EXPECT_FALSE(ok.err) << ok.err->Text();
  EXPECT_EQ(Slurp(out), "select 5 kept\n");

  struct Case {
    std::string step;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"exec exit 3", "[INTERNAL] exec step failed (exit code 3): exit status 3"},
      {"exec", "[INVALID_INPUT] empty command"},
      {"exec    ", "[INVALID_INPUT] empty command"},
  };
  for (const Case& c : cases) {
    Outcome o = ex->Run(ctx::Context::Background(), "run", {c.step});
    ASSERT_TRUE(o.err) << c.step;
    EXPECT_EQ(o.err->Text(), c.text);
  }
  // "execute" is a command, not an exec step.
  ex->Run(ctx::Context::Background(), "run", {"execute now"});
  EXPECT_EQ(commands.Actions().back(), "execute");

  // Disabled: exec steps run only in hooks.
  enabled = false;
  Outcome off = ex->Run(ctx::Context::Background(), "Cmd+E", {"exec true"});
  ASSERT_TRUE(off.err);
  EXPECT_EQ(off.err->Text(), "[EXEC_FAILED] mivo is stopped; exec step not run");
  // The same command that was just refused runs with the context marked as a hook's.
  EXPECT_FALSE(ex->Run(hook, "hooks.on_disable", {"exec true"}).err);
}

TEST_F(ExecutorTest, ExecIsKilledByItsLimitAndByTheDaemonsEnd) {
  cfg->general.shell.darwin = {"/bin/sh", "-c"};
  auto ex = Make();
  // Far below the 30 s sleep, so the limit ends the step and not the command itself. A killed
  // child has no exit status of its own, hence -1.
  ex->SetExecTimeout(std::chrono::milliseconds(100));
  Outcome timed = ex->Run(ctx::Context::Background(), "run", {"exec sleep 30"});
  ASSERT_TRUE(timed.err);
  EXPECT_EQ(timed.err->Text(), "[INTERNAL] exec step failed (exit code -1): signal: killed");

  // A hook's run: its context is the base one, so only the daemon's end
  // stops its step, and with it the command the step's shell started.
  ex->SetExecTimeout(kExecTimeout);
  const std::string file = TempFile("command.pid");
  auto [daemon, stop_daemon] = ctx::WithCancel(ctx::Context::Background());
  base = daemon;
  pid_t command = 0;
  // Run blocks this thread until the step ends, so the cancel has to come from another. It takes
  // the command's process id first and only then stops the daemon's context.
  std::thread stopper([&, stop = stop_daemon] {
    command = SlowCommandPid(file);
    stop();
  });
  // The limit is back at 30 s. Had the 100 ms stayed, the step would be killed with the very same
  // text and the test could not tell the two causes apart.
  Outcome killed = ex->Run(WithHook(daemon, {}), "hooks.on_select", {"exec " + SlowCommand(file)});
  // The join makes the stopper's write to command visible before it is read below.
  stopper.join();
  ASSERT_TRUE(killed.err);
  EXPECT_EQ(killed.err->Text(), "[INTERNAL] exec step failed (exit code -1): signal: killed");
  ASSERT_NE(command, 0);
  EXPECT_TRUE(EndsSoon(command));
}

// For a process that ends without waiting for its steps: every child still
// running goes, with what it started, and no child starts any more.
TEST_F(ExecutorTest, EndChildrenEndsEveryChildForGood) {
  // The threadsafe style runs the test binary anew for the child process instead of going on from
  // a bare fork, which matters because the statement starts threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  cfg->general.shell.darwin = {"/bin/sh", "-c"};
  // EndChildren cannot be undone, so it is called in a process of its own and later tests can
  // still start children. The results travel as one line on stderr, matched by the pattern. _Exit
  // skips the fixture's destructor, which is why the statement removes its directories itself.
  EXPECT_EXIT(
      {
        auto ex = Make();
        const std::string file = TempFile("command.pid");
        Outcome hook;
        std::thread run([&] { hook = ex->Run(WithHook(base, {}), "hooks.on_quit", {"exec " + SlowCommand(file)}); });
        const pid_t command = SlowCommandPid(file);
        EndChildren();
        run.join();
        const ChildResult after = RunChild(base, {"true"}, {});
        std::fprintf(stderr, "%s; command %s; then %s\n", hook.err ? hook.err->Text().c_str() : "ran",
                     command != 0 && EndsSoon(command) ? "ended" : "not ended",
                     after.err ? after.err->Text().c_str() : "started");
        for (const auto& d : dirs) std::filesystem::remove_all(d);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0),
      "signal: killed; command ended; then the process is ending; no child started");
}

// A run started by a request ends when its requester has gone: the step
// that waits ends, no later step starts, and the steps kept the values
// their context carried.
TEST_F(ExecutorTest, ARequestsRunEndsWhenItsRequesterHasGone) {
  // Mutex, condition and flag form a handshake: the requester hangs up only once the second step
  // is being handled, so the cancel cannot come before it.
  std::mutex mu;
  std::condition_variable cv;
  bool waiting = false;
  auto ex = Make([&](const ctx::Context& c, const ipcwire::Command& cmd) {
    // Used only to record; its answer is dropped. It releases the recorder's mutex on return, so
    // nothing is held during the long wait below.
    commands.Handler()(c, cmd);
    if (cmd.action != "wait") return ipcwire::OkResponse("ok");
    {
      // The lock must end with this block. Held through the wait, it would keep the requester's
      // thread from waking, and the cancel would never arrive in time.
      std::scoped_lock lock(mu);
      waiting = true;
    }
    cv.notify_all();
    // Bounded, so that a run that is never cancelled fails the test instead
    // of hanging it.
    if (!c.WaitFor(std::chrono::seconds(30))) return ipcwire::OkResponse("waited");
    // Reached when the context ended within the 30 s. This refusal is the run's first failure, yet
    // not the error reported: the cancellation that stops the run takes its place.
    return ipcwire::Refusal("wait canceled", ipcwire::kCodeActionFailed);
  });
  auto [request, hang_up] = ctx::WithCancel(ctx::Context::Background());
  std::thread requester_leaves([&, hang_up = hang_up] {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return waiting; });
    hang_up();
  });
  const ctx::Context caller =
      ports::WithHotkeySource(WithHook(ctx::WithValue(request, "trace", "t1"), {"A=1"}), "Cmd+K");
  Outcome out = ex->Run(caller, "run", {"first", "wait", "third"});
  requester_leaves.join();

  EXPECT_EQ(commands.Actions(), (std::vector<std::string>{"first", "wait"}));
  EXPECT_TRUE(out.stopped);
  EXPECT_EQ(out.executed, 2);
  // One more than the steps executed: the third step was never attempted, but it is named as the
  // place where the run stopped.
  EXPECT_EQ(out.failed_index, 3);
  EXPECT_EQ(out.failed_step, "third");
  ASSERT_TRUE(out.err);
  EXPECT_EQ(out.err->Text(), "[CONTEXT_CANCELED] action sequence canceled: context canceled");
  // The copy recorded for "wait". It is done although the daemon's context goes on, which shows
  // that the caller's end reached it.
  const ctx::Context& step = commands.contexts.at(1);
  EXPECT_TRUE(step.Done());
  EXPECT_EQ(Depth(step), 1);
  EXPECT_TRUE(IsHook(step));
  EXPECT_EQ(Env(step), std::vector<std::string>{"A=1"});
  EXPECT_EQ(ports::HotkeySource(step), "Cmd+K");
  EXPECT_FALSE(step.Value("trace"));  // the caller's other values stay behind

  // A requester that has gone before the run starts: nothing runs.
  commands.seen.clear();
  // The request's context was cancelled above and stays so. The first step is reported as the
  // failed one although nothing was executed.
  Outcome none = ex->Run(request, "run", {"first"});
  EXPECT_TRUE(commands.seen.empty());
  EXPECT_TRUE(none.stopped);
  EXPECT_EQ(none.failed_index, 1);
  EXPECT_TRUE(derrors::IsCode(none.err, derrors::kContextCanceled));
}

TEST_F(ExecutorTest, HotkeySourceAndEnvironmentReachTheSteps) {
  auto ex = Make();
  // The hook mark, its environment and the hotkey source are set on the caller's context, yet must
  // be readable from the separate context that the handler receives.
  ex->Run(ports::WithHotkeySource(WithHook(ctx::Context::Background(), {"MIVO_EVENT=ready"}), "Cmd+K"), "Cmd+K",
          {"action type"});
  ASSERT_EQ(commands.contexts.size(), 1u);
  EXPECT_EQ(ports::HotkeySource(commands.contexts[0]), "Cmd+K");
  EXPECT_TRUE(IsHook(commands.contexts[0]));
  EXPECT_EQ(Env(commands.contexts[0]), std::vector<std::string>{"MIVO_EVENT=ready"});
}

}  // namespace
}  // namespace mivo::sequence
