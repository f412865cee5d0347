/*
 * Drives the command line from the outside: argument lists go in, and exit status, standard output
 * and error stream are compared with fixed text. A CliTest case passes through Mivo and MivoTo
 * into Run; for commands that need a daemon, the request goes on over the private socket to the
 * ipc::Server that StartDaemon sets up, whose handler records it in sent_ and answers from
 * replies_. The handler and the test share that state under mu_. Order matters: checks for a
 * missing daemon come before StartDaemon or after the server is stopped, a scripted reply holds
 * until it is replaced, and a launch hook outlives its test unless cleared. The plain TEST cases
 * use the tree, the agent guide and the completion scripts without the fixture.
 */
#include "internal/cli/cli.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>

#include "internal/adapter/ipc/server.hpp"
#include "internal/cli/tree.hpp"
#include "internal/logging/logging.hpp"

namespace mivo::cli {
namespace {

namespace fs = std::filesystem;

// What one run left behind. The streams are kept apart because many tests require one of them to
// be empty: a refusal belongs on the error stream alone, while a report such as doctor's belongs
// on standard output even when the status is 1.
struct Outcome {
  int status = 0;
  std::string out;
  std::string err;
};

// Each test runs the tree in a private directory (home, configuration
// directory and working directory) against a socket in it; a scripted
// daemon stand-in answers when a test starts it.
class CliTest : public ::testing::Test {
 protected:
  // mkdtemp rewrites the X's in place, so the template has to be a writable array and not a
  // pointer to a literal. The short /tmp prefix also matters: the socket path comes to 30
  // characters, which fits the small fixed sun_path field that two tests fill with strcpy.
  void SetUp() override {
    char tmpl[] = "/tmp/mivo-cli-XXXXXX";
    dir_ = mkdtemp(tmpl);
    // Saved before the change of directory so that TearDown can go back. With dir_ as the working
    // directory, tests can pass bare names such as "warn.toml" for files made by Write.
    old_cwd_ = fs::current_path();
    fs::current_path(dir_);
    // HOME decides where a run without --config looks for its file. Pointing it at dir_ keeps the
    // tests off the real user's configuration and lets ConfigInitAndValidate expect the new file
    // under dir_/.config/mivo.
    setenv("HOME", dir_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", "", 1);
    socket_ = dir_ + "/mivo.sock";
  }
  // Stops the server first, because its handlers capture this fixture and its socket lies in dir_.
  // The working directory is restored before dir_ is deleted; otherwise the process would stand in
  // a directory that no longer exists and fs::current_path() in the next SetUp would throw.
  void TearDown() override {
    if (server_) (void)server_->Stop();
    server_.reset();
    fs::current_path(old_cwd_);
    fs::remove_all(dir_);
  }

  // The usual way to run a command: captured output and, unless asked otherwise, a start from
  // outside an application bundle. Only LaunchAndBundleStarts sets app_bundle.
  Outcome Mivo(std::vector<std::string> args, bool app_bundle = false) { return MivoTo(nullptr, std::move(args), app_bundle); }

  // Runs the tree with standard output going to `sink` (a captured stream
  // when null).
  Outcome MivoTo(std::ostream* sink, std::vector<std::string> args, bool app_bundle = false) {
    // Fresh streams for each call, so one Outcome holds the text of one run. They are locals
    // handed over by pointer, which works because Run has returned before they go out of scope.
    std::ostringstream out, err;
    // Reads a copy of stdin_, so each run starts at the first byte again even if an earlier run in
    // the same test consumed the input.
    std::istringstream in(stdin_);
    Options o;
    // With a sink given, the local stream stays unused and Outcome::out comes back empty; such a
    // test has to judge the run by its status and error text.
    o.out = sink != nullptr ? sink : &out;
    o.err = &err;
    o.in = &in;
    // Sends requests to the private socket. Left unset, the option would mean the user's own
    // client path, and a test could reach a real daemon.
    o.socket_path = socket_;
    o.config = backend_;
    o.app_bundle = [app_bundle] { return app_bundle; };
    // Records the address instead of starting a browser and reports success, so the docs commands
    // can be checked through opened_.
    o.open_url = [this](const std::string& url) -> derrors::Status {
      opened_.push_back(url);
      return {};
    };
    int status = cli::Run(args, o);
    return {status, out.str(), err.str()};
  }

  // Starts the stand-in; every request but "ping" is recorded, and answered
  // from `replies` by action (success "ok <action>" otherwise).
  void StartDaemon() {
    // Puts a server on the socket path that MivoTo hands to every run. The ASSERT inside ends only
    // this helper, not the calling test, so after a failure here server_ stays null and the test
    // goes on without a daemon.
    ipc::ServerOptions options;
    options.socket_path = socket_;
    auto server = ipc::Server::New(
        [this](const ctx::Context&, const ipc::Command& c) {
          // The handler is called by the server while the test goes on in its own thread, so the
          // lock covers the counter, the recorded commands and the scripted replies together.
          std::scoped_lock lock(mu_);
          // Pings are counted apart so that sent_ holds only the commands proper. Tests compare
          // its size before and after a run, and a reachability check that pings first must not
          // shift those numbers.
          if (c.action == "ping") {
            ++pings_;
            return ipc::OkResponse("pong");
          }
          sent_.push_back(c);
          // A scripted reply stays in the map after use: the same action gets the same answer
          // until Reply replaces it. That is why doctor can be run several times against one
          // "health" reply.
          if (auto it = replies_.find(c.action); it != replies_.end()) return it->second;
          return ipc::OkResponse("ok " + c.action);
        },
        logging::Discard(), options);
    ASSERT_TRUE(server) << server.error();
    server_ = std::move(*server);
    // Echoes each argument as one line and then sends a snapshot line, so the client's output
    // shows which arguments arrived. Arguments are pasted into the JSON unescaped, so a test must
    // not use quotes or backslashes in them. Nothing is added to sent_ here.
    server_->HandleStream("watch", [](const ctx::Context&, const ipc::Command& c, const ipc::SendFunc& send) {
      for (const auto& a : c.args) {
        // A failed send ends the stream with that error, since no further line could reach the
        // client.
        if (auto st = send(R"({"arg":")" + a + R"("})"); !st) return derrors::MaybeError(st.error());
      }
      (void)send(R"({"seq":1,"event":"snapshot"})");
      return derrors::MaybeError();  // returning closes the stream
    });
    // Started last, once both the command handler and the watch stream are in place, so no early
    // connection finds the stream unregistered.
    server_->Start();
  }

  // Returns a copy made under the lock, so a test can look through it while the server keeps
  // running. An element taken from the temporary is good only within the same expression; code
  // that needs it longer copies it, as QueryHintsTakesTheHintsFlagsItCollectsBy does with the
  // rendered arguments.
  std::vector<ipc::Command> Sent() {
    std::scoped_lock lock(mu_);
    return sent_;
  }
  // The key is the action on the wire, which can differ from the typed command: "config reload" is
  // answered under "reload", "config set" under "config-set", and both "config dump" and "config
  // reset" under "config". A second call for the same action replaces the first.
  void Reply(const std::string& action, ipc::Response r) {
    std::scoped_lock lock(mu_);
    replies_[action] = std::move(r);
  }
  // The temporary stream is closed at the end of the statement, so the text is on disk before the
  // next run reads it. Directories in the name must exist already; AppBundlePaths creates its own
  // first.
  void Write(const std::string& name, const std::string& text) { std::ofstream(dir_ + "/" + name) << text; }

  std::string dir_;
  fs::path old_cwd_;
  std::string socket_;
  // Null until StartDaemon. Tests that want the daemon gone again stop and reset it themselves,
  // and the null check in TearDown allows for that.
  std::unique_ptr<ipc::Server> server_;
  // Guards sent_, pings_ and replies_, the members touched both by the server's handler and by the
  // test.
  std::mutex mu_;
  std::vector<ipc::Command> sent_;
  int pings_ = 0;
  std::map<std::string, ipc::Response> replies_;
  std::vector<std::string> opened_;
  std::shared_ptr<const ConfigBackend> backend_;  // null: the build's own
  // What the next run finds on standard input. It stays set across runs until the test changes it.
  std::string stdin_;
};

// The names of the whole tree's top-level commands.
std::vector<std::string> TopLevelCommands() {
  // Both streams have to be declared before env and outlive it: Env takes them by reference, as
  // streams cannot be copied.
  std::ostringstream sink;
  std::istringstream none;
  Env env{.out = sink, .err = sink, .in = none};
  Tree full(env);
  BuildTree(full);
  std::vector<std::string> names;
  // The filter accepts everything on purpose. Without a filter, CLI11 returns only the subcommands
  // that a parse has selected, and nothing is parsed here.
  for (CLI::App* top : full.root().app->get_subcommands([](CLI::App*) { return true; })) {
    names.push_back(top->get_name());
  }
  return names;
}

// Includes the final newline because it is compared with the whole error stream, so one extra word
// of output fails a test. As a std::string it can also be appended to a literal, as for the
// deprecated mouse_down.
const std::string kNotRunning =
    "[IPC_SERVER_NOT_RUNNING] mivo is not running. Start it first with 'mivo' or 'mivo launch'\n";

// Covers what the root answers without any daemon: no arguments print the help with status 0, a
// mistyped command prints an error with a suggestion and status 1.
TEST_F(CliTest, RootHelpVersionAndMistypedCommands) {
  Outcome bare = Mivo({});
  EXPECT_EQ(bare.status, 0);
  EXPECT_NE(bare.out.find("AI agents: run `mivo agent-guide` first."), std::string::npos);
  EXPECT_NE(bare.out.find("  agent-guide "), std::string::npos);
  // The blanks around the names tie the match to the command column; without them "action" could
  // be found inside a description and the order check would compare unrelated positions.
  EXPECT_LT(bare.out.find("  action "), bare.out.find("  vim "));  // commands in name order
  EXPECT_EQ(bare.out.find("read-text-lines"), std::string::npos);  // hidden

  Outcome version = Mivo({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(version.out.starts_with("Mivo version ")) << version.out;
  EXPECT_NE(version.out.find("\nGit commit: "), std::string::npos);
  EXPECT_NE(version.out.find("\nBuild date: "), std::string::npos);
  // The version needs none of the commands; runs that say more than that
  // still read as over the whole tree.
  for (std::vector<std::string> args : {std::vector<std::string>{"-c", "x.toml", "--version"},
                                        {"--timeout=3", "--version"}, {"--version", "--help"}}) {
    Outcome o = Mivo(args);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, version.out) << args.front();
  }
  // Here --version stands where --timeout expects its value, so it does not count as a request for
  // the version. The run fails, and the help it shows still lists the whole tree, agent-guide
  // included.
  Outcome bad_value = Mivo({"--timeout", "--version"});
  EXPECT_EQ(bad_value.status, 1);
  EXPECT_NE(bad_value.out.find("  agent-guide "), std::string::npos) << bad_value.out;

  Outcome typo = Mivo({"stauts"});
  EXPECT_EQ(typo.status, 1);
  EXPECT_TRUE(typo.err.starts_with("unknown command \"stauts\" for \"mivo\"")) << typo.err;
  EXPECT_NE(typo.err.find("\tstatus"), std::string::npos);
  // A mistyped top-level command keeps standard output empty. That differs from the refusals in
  // ParserRefusalsPrintTheErrorAndTheUsage, which print the usage there.
  EXPECT_EQ(typo.out, "");

  Outcome help = Mivo({"help", "config", "set"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("mivo config set [flags] <key> <value>"), std::string::npos) << help.out;
}

// The vim command's help tells each of its subjects: the edits and how they
// reach the application, the mouse and scroll keys, containers, the two
// reads and the scripts each knows; then its three examples.
TEST_F(CliTest, VimHelpTellsEverySubject) {
  Outcome help = Mivo({"vim", "--help"});
  ASSERT_EQ(help.status, 0);
  const std::vector<std::string> subjects[] = {
      {"--capture-scope screen", "registers", "multiple", "digraphs"},
      {"click places the application's caret", "Shift+Right", "own undo"},
      {"gr right-clicks", "gh", ":leftclick", ":middleup", "Return in visual mode drags", "label"},
      {"Ctrl+E and Ctrl+Y", "Ctrl+D and Ctrl+U", "Ctrl+F and Ctrl+B", "zh and zl", "zH and zL", "zz"},
      {"Containers", "ic and ac", "Ctrl+W h/j/k/l", "reading order"},
      {"A fast read comes first", "accurate read", "reading\u2026"},
      {"Latin script", "Cyrillic", "Thai and Arabic", "Chinese, Japanese or Korean"},
      {"  mivo vim\n", "  mivo vim --capture-scope screen\n", "  mivo vim --cursor-selection-mode hold"},
  };
  // Each subject's first phrase is searched from where the previous one was found, which enforces
  // the order. The remaining phrases may stand anywhere in the help, so text within a subject can
  // be rearranged freely.
  std::size_t last = 0;
  for (const auto& subject : subjects) {
    const std::size_t at = help.out.find(subject.front(), last);
    EXPECT_NE(at, std::string::npos) << subject.front() << "\n" << help.out;
    // After a miss the position stays where it was, so one lost subject is reported once and the
    // later ones are still checked from the last good place.
    if (at != std::string::npos) last = at;  // the subjects in this order
    for (const std::string& words : subject) EXPECT_NE(help.out.find(words), std::string::npos) << words;
  }
}

// No server is started, so the socket path does not exist. The error stream must be exactly the
// not-running message, which also shows that "config set a.b 1" says nothing about its key before
// the daemon's absence.
TEST_F(CliTest, RequestCommandsNeedTheDaemon) {
  for (std::vector<std::string> args :
       {std::vector<std::string>{"status"}, {"stop"}, {"toggle-screen-share"}, {"run", "hints"}, {"macro", "m"},
        {"config", "dump"}, {"config", "reload"}, {"config", "set", "a.b", "1"}, {"config", "reset", "a"},
        {"watch"}, {"hints", "--action", "left_click"}}) {
    Outcome o = Mivo(args);
    EXPECT_EQ(o.status, 1) << args[0];
    EXPECT_EQ(o.err, kNotRunning) << args[0];
    EXPECT_EQ(o.out, "") << args[0];
  }
}

// A lone word naming a command that first needs the daemon is answered
// before any tree is built: with the answer the tree gives, and a daemon
// that runs is asked once.
TEST_F(CliTest, ALoneWordThatNeedsTheDaemonAsksItFirst) {
  // Counts the commands that pass the filter. Without the total checked after the loop, a
  // FirstNeedsTheDaemon that refused every name would let the test pass with nothing compared.
  std::size_t listed = 0;
  for (const std::string& name : TopLevelCommands()) {
    if (!FirstNeedsTheDaemon(name)) continue;
    ++listed;
    Outcome alone = Mivo({name});
    // The added flag makes this more than a lone word, so the same command goes through the tree.
    // Comparing the two outcomes keeps the short way and the long way from drifting apart in
    // status or text.
    Outcome over_the_tree = Mivo({"--timeout", "5", name});
    EXPECT_EQ(alone.status, 1) << name;
    EXPECT_EQ(alone.err, kNotRunning) << name;
    EXPECT_EQ(alone.out, "") << name;
    EXPECT_EQ(over_the_tree.status, alone.status) << name;
    EXPECT_EQ(over_the_tree.err, alone.err) << name;
    EXPECT_EQ(over_the_tree.out, alone.out) << name;
  }
  // This total has to be changed together with the set of commands that FirstNeedsTheDaemon
  // accepts.
  EXPECT_EQ(listed, 7u);
  // Words that must not take the short way: some have local work or checks to do before a daemon
  // matters, such as "run" without steps, and an unknown name has to reach the error with its
  // suggestions.
  for (const char* other : {"hints", "launch", "run", "config", "help", "no-such-command"}) {
    EXPECT_FALSE(FirstNeedsTheDaemon(other)) << other;
  }

  // A socket file that nobody listens on is no daemon either.
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, socket_.c_str());
  // bind alone creates the socket file. Since listen is never called, a connection to it is
  // refused, and closing the descriptor leaves the file in place, much as a daemon that died
  // would.
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  close(fd);
  ASSERT_TRUE(fs::exists(fs::symlink_status(socket_)));
  EXPECT_EQ(Mivo({"status"}).err, kNotRunning);
  fs::remove(socket_);

  StartDaemon();
  Outcome stop = Mivo({"stop"});
  EXPECT_EQ(stop.status, 0) << stop.err;
  EXPECT_EQ(stop.out, "ok stop\n");
  // Reads pings_ directly, so it takes the lock that the handler uses. One ping is the point of
  // the check: the early question to the daemon must not be repeated when the command itself runs.
  std::scoped_lock lock(mu_);
  EXPECT_EQ(pings_, 1);
}

// A daemon whose socket takes connections but that does not answer (all its
// workers busy) is running: it is reported as busy, never as not running,
// and `launch` starts no second one.
TEST_F(CliTest, ABusyDaemonIsNotReportedAsNotRunning) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, socket_.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // The kernel completes connections for a listening socket by itself, up to the backlog. The
  // client therefore connects and then waits for an answer that nobody writes, which is how a
  // daemon with no free worker looks from outside.
  ASSERT_EQ(listen(fd, 16), 0);  // never accepts: connections wait in the backlog

  Outcome status = Mivo({"status"});
  EXPECT_EQ(status.status, 1);
  // The TIMEOUT code and the "is running" wording are what set this apart from the refused
  // connection in the test before, where nobody listened at all.
  EXPECT_EQ(status.err, "[TIMEOUT] mivo is running but did not answer within 500ms; it may be busy, so try again\n");

  bool launched = false;
  // The hook only notes that it was called. It captures a local by reference and is stored for the
  // whole process, so it has to be cleared before this test returns.
  SetLaunchDaemonHook([&launched](const std::string&) -> derrors::Status {
    launched = true;
    return {};
  });
  Outcome launch = Mivo({"launch"});
  // Besides dropping the reference to the local, this restores the state LaunchAndBundleStarts
  // relies on when it expects "Launch function not initialized".
  SetLaunchDaemonHook(nullptr);
  EXPECT_EQ(launch.out, "Mivo is already running\n");
  EXPECT_FALSE(launched);
  close(fd);
}

// Refusals by the parser put the message on the error stream and the usage on standard output. The
// cases pair an empty --timeout in three spellings and positions with unknown flags, surplus words
// and wrong argument counts.
TEST_F(CliTest, ParserRefusalsPrintTheErrorAndTheUsage) {
  struct Case {
    std::vector<std::string> args;
    std::string err_start;
  } cases[] = {
      {{"status", "--bogus"}, "unknown flag: --bogus"},
      {{"--timeout", "soon", "status"}, "Could not convert: --timeout = soon"},
      {{"--timeout=", "status"}, "Could not convert: --timeout = "},
      {{"status", "--timeout="}, "Could not convert: --timeout = "},
      {{"--timeout", "", "stop"}, "Could not convert: --timeout = "},
      {{"status", "extra"}, "unknown command \"extra\" for \"mivo status\""},
      {{"config", "set", "only-key"}, "accepts 2 arg(s), received 1"},
      {{"config", "reset", "a", "b"}, "accepts 1 arg(s), received 2"},
      {{"describe", "x"}, "unknown command \"x\" for \"mivo describe\""},
  };
  // With a daemon present, none of these failures can come from a missing one, and the empty
  // record at the end proves that the parser stopped the command before a request went out.
  StartDaemon();
  for (const auto& c : cases) {
    Outcome o = Mivo(c.args);
    EXPECT_EQ(o.status, 1) << c.args[0];
    EXPECT_TRUE(o.err.starts_with(c.err_start)) << o.err;
    EXPECT_NE(o.out.find("Usage:"), std::string::npos) << c.args[0];
  }
  EXPECT_TRUE(Sent().empty());
}

// Shows how typed commands map to requests. Flags are rewritten in the joined form, so "--state
// on" is sent as "--state=on"; "config reset k" becomes action "config" with "reset" as its first
// argument; and root flags such as "--timeout 3" stay with the client and do not appear in the
// request.
TEST_F(CliTest, RequestsCarryTheRightActionAndArguments) {
  StartDaemon();
  struct Case {
    std::vector<std::string> args;
    std::string action;
    std::vector<std::string> sent;
  } cases[] = {
      {{"start"}, "start", {}},
      {{"stop"}, "stop", {}},
      {{"toggle-scroll-invert"}, "toggle-scroll-invert", {}},
      {{"toggle-screen-share", "--state", "on"}, "toggle-screen-share", {"--state=on"}},
      {{"toggle-cursor-follow-selection", "--state=toggle"}, "toggle-cursor-follow-selection", {"--state=toggle"}},
      {{"run", "hints --action left_click", "action scroll_down"}, "run", {"hints --action left_click", "action scroll_down"}},
      {{"run", "--stop-on-error", "hints", "grid"}, "run", {"--stop-on-error", "hints", "grid"}},
      {{"macro", "  click_it ", "Save"}, "macro", {"  click_it ", "Save"}},
      {{"config", "reload"}, "reload", {}},
      {{"config", "set", "hints.enabled", "false", "--no-reload"}, "config-set", {"hints.enabled", "false", "--no-reload"}},
      {{"config", "reset", "hints.enabled"}, "config", {"reset", "hints.enabled"}},
      {{"--timeout", "3", "config", "reset", "hints.enabled", "--no-reload"}, "config", {"reset", "hints.enabled", "--no-reload"}},
  };
  for (const auto& c : cases) {
    // Taken before the run so that the check is for exactly one new request. The ASSERT after it
    // also keeps back() from being called on an empty list.
    const std::size_t before = Sent().size();
    Outcome o = Mivo(c.args);
    EXPECT_EQ(o.status, 0) << c.args[0] << ": " << o.err;
    auto sent = Sent();
    ASSERT_EQ(sent.size(), before + 1) << c.args[0];
    EXPECT_EQ(sent.back().action, c.action);
    EXPECT_EQ(sent.back().args, c.sent) << c.args[0];
  }
  Outcome toggle = Mivo({"toggle-screen-share"});
  EXPECT_EQ(toggle.out, "ok toggle-screen-share\n");
}

// Every argument of a command reaches its request as the bytes given: the
// parser neither splits a word in brackets at its commas nor takes "++"
// for the end of the command, whichever command's arguments it is among,
// and a long nested word costs no more than a plain one of its length.
TEST_F(CliTest, ArgumentsReachTheRequestAsGiven) {
  StartDaemon();
  // 30,000 opening and 30,000 closing brackets make 60,000 bytes. The last word in the list,
  // 59,998 letters between two brackets, has the same length, so the pair sets deep nesting beside
  // plain text of equal size. Both stay below the 65,536 byte limit of a request.
  const std::string nested = std::string(30000, '[') + std::string(30000, ']');
  const std::string words[] = {
      R"(["button"])",
      R"(["button","link"])",
      R"([ "a, b", 'c' ])",
      "[]",
      "[",
      "]",
      "[[x]]",
      "button,link",
      "++",
      nested,
      "[" + std::string(59998, 'a') + "]",
  };
  // One command line with a gap for the word under test. The arguments sent are listed apart from
  // the typed ones because the two differ: "config set" shows up as the action, and "--config [c]"
  // is not sent at all.
  struct Use {
    std::vector<std::string> before;  // the command and the arguments before the word
    std::vector<std::string> after;   // after it
    std::string action;
    std::vector<std::string> sent_before;
    std::vector<std::string> sent_after;
  } commands[] = {
      {{"config", "set", "hints.clickable_roles"}, {"--no-reload"}, "config-set", {"hints.clickable_roles"},
       {"--no-reload"}},
      {{"config", "reset"}, {}, "config", {"reset"}, {}},
      {{"run", "--stop-on-error", "hints"}, {"idle"}, "run", {"--stop-on-error", "hints"}, {"idle"}},
      {{"macro", "m"}, {"x"}, "macro", {"m"}, {"x"}},
      {{"action", "feed"}, {"Return"}, "action", {"feed"}, {"Return"}},
      {{"action", "left_click,left_click"}, {"x"}, "action", {"left_click,left_click"}, {"x"}},
      {{"--config", "[c]", "macro", "m"}, {}, "macro", {"m"}, {}},
  };
  for (const Use& c : commands) {
    for (const std::string& word : words) {
      std::vector<std::string> args = c.before;
      args.push_back(word);
      args.insert(args.end(), c.after.begin(), c.after.end());
      const std::size_t before = Sent().size();
      Outcome o = Mivo(args);
      // Uses the first two entries of the typed part, so each command above must have at least
      // two. The word is cut to 20 characters to keep a failure with a 60,000 byte word readable.
      const std::string label = c.before[0] + " " + c.before[1] + " " + word.substr(0, 20);
      EXPECT_EQ(o.status, 0) << label << ": " << o.err.substr(0, 200);
      auto sent = Sent();
      // Adds a failure and goes on instead of asserting, so one word that is refused does not hide
      // the results for the others. Skipping the rest of the pass also avoids comparing with the
      // previous run's request.
      if (sent.size() != before + 1) {
        ADD_FAILURE() << label << ": no request sent";
        continue;
      }
      EXPECT_EQ(sent.back().action, c.action) << label;
      std::vector<std::string> want = c.sent_before;
      want.push_back(word);
      want.insert(want.end(), c.sent_after.begin(), c.sent_after.end());
      // Compared with == inside EXPECT_TRUE because EXPECT_EQ would print both vectors on a
      // mismatch, including the 60,000 byte words.
      EXPECT_TRUE(sent.back().args == want) << label;
    }
  }
}

// The values of flags, and the words the parser leaves over, are given
// back as typed too.
TEST_F(CliTest, FlagValuesAndLeftOverWordsStayAsGiven) {
  StartDaemon();
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"[x]"}, "unknown command \"[x]\" for \"mivo\"\n"},
      {{"++"}, "unknown command \"++\" for \"mivo\"\n"},
      {{"--timeout", "[5]", "status"}, "Could not convert: --timeout = [5]\n"},
      {{"toggle-scroll-invert", "--state", "[on]"},
       "[INVALID_INPUT] invalid --state \"[on]\": expected on, off, or toggle\n"},
  };
  for (const auto& c : cases) {
    Outcome o = Mivo(c.args);
    EXPECT_EQ(o.status, 1) << c.args[0];
    EXPECT_EQ(o.err, c.err) << c.args[0];
  }
  EXPECT_TRUE(Sent().empty());
}

// A word that is not UTF-8 would reach the daemon with U+FFFD in place of
// its bytes, and the daemon would act on another text (another file, another
// path): it is refused, named, before anything is sent, whether a daemon
// runs or not. The --config path stays here and may be any file name.
TEST_F(CliTest, WordsThatAreNotUTF8AreRefusedBeforeAnythingIsSent) {
  const std::string why =
      " is not valid UTF-8: a request to the daemon carries only UTF-8 text, so it would arrive changed\n";
  // The bad bytes differ in kind: 0xff cannot occur in UTF-8, 0xC3 is a lead byte without its
  // continuation, 0x80 is a continuation without a lead, and ED A0 80 encodes a surrogate. In the
  // first case the literal is split before "b", since a hex escape would otherwise swallow that
  // letter as a further digit.
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"run", "exec touch a\xff" "b"}, "[INVALID_INPUT] argument \"exec touch a\\xffb\"" + why},
      {{"run", "--stop-on-error", "--", "action left_click", "exec touch \xED\xA0\x80"},
       "[INVALID_INPUT] argument \"exec touch \\xed\\xa0\\x80\"" + why},
      {{"config", "set", "logging.log_file", "/tmp/mivo\xC3.log"},
       "[INVALID_INPUT] argument \"/tmp/mivo\\xc3.log\"" + why},
      {{"macro", "m", "caf\xE9"}, "[INVALID_INPUT] argument \"caf\\xe9\"" + why},
      {{"hints", "--text", "sav\xFF"}, "[INVALID_INPUT] --text \"sav\\xff\"" + why},
      {{"action", "snap", "--text=sav\xFF"}, "[INVALID_INPUT] --text \"sav\\xff\"" + why},
      {{"action", "left_click,type", "--text", "\xFF"}, "[INVALID_INPUT] argument \"\\xff\"" + why},
      {{"query", "hints", "--text", "\x80"}, "[INVALID_INPUT] --text \"\\x80\"" + why},
  };
  // The pass without a daemon has to come first, as the server stays up once started. Identical
  // text in both passes shows that the words are checked before the daemon is looked for.
  for (const bool running : {false, true}) {
    if (running) StartDaemon();
    for (const auto& c : cases) {
      Outcome o = Mivo(c.args);
      EXPECT_EQ(o.status, 1) << c.args[0];
      EXPECT_EQ(o.err, c.err) << c.args[0];
      EXPECT_EQ(o.out, "") << c.args[0];
    }
  }
  EXPECT_TRUE(Sent().empty());
  {
    // Not even a ping may have arrived, which is a stricter demand than an empty sent_, because
    // the handler does not record pings there.
    std::scoped_lock lock(mu_);
    EXPECT_EQ(pings_, 0);
  }
  // The counterpart that must succeed: the raw 0xE9 byte is only in the --config path, which is
  // not part of the request, while the step holds the proper two-byte form C3 A9. The named file
  // is never created, and "run" succeeds all the same.
  Outcome accented = Mivo({"--config", dir_ + "/caf\xE9.toml", "run", "exec touch caf\xC3\xA9"});
  EXPECT_EQ(accented.status, 0) << accented.err;
  ASSERT_EQ(Sent().size(), 1u);
  EXPECT_EQ(Sent()[0].args, std::vector<std::string>{"exec touch caf\xC3\xA9"});
}

// A request the daemon would not read whole is refused here, in the
// daemon's words; the longest it reads is sent.
TEST_F(CliTest, ARequestBeyondTheDaemonsLimitIsRefusedBeforeItIsSent) {
  StartDaemon();
  // Measures an encoded request whose only argument is empty. Each letter "a" then adds one byte,
  // as it needs no escape, so a word of kMaxCommandBytes minus this overhead gives a request of
  // exactly the limit. The version is encoded too, so it has to be the one the client sends.
  const std::size_t overhead =
      ipc::EncodeCommand({.version = ipc::BuildVersion(), .action = "run", .args = {""}})->size();
  Outcome longest = Mivo({"run", std::string(ipc::kMaxCommandBytes - overhead, 'a')});
  EXPECT_EQ(longest.status, 0) << longest.err;
  EXPECT_EQ(Sent().size(), 1u);
  // One letter more makes the request 65,537 bytes, the smallest that must be refused.
  Outcome over = Mivo({"run", std::string(ipc::kMaxCommandBytes - overhead + 1, 'a')});
  EXPECT_EQ(over.status, 1);
  EXPECT_EQ(over.err, "[INVALID_INPUT] command exceeds the 65536 byte limit\n");
  // The same limit reached through the number of arguments: 100,000 one-letter steps exceed 65,536
  // bytes even before the quotes and separators of the encoding are counted.
  std::vector<std::string> steps(100000, "a");
  steps.insert(steps.begin(), "run");
  Outcome many = Mivo(steps);
  EXPECT_EQ(many.status, 1);
  EXPECT_EQ(many.err, "[INVALID_INPUT] command exceeds the 65536 byte limit\n");
  EXPECT_EQ(Sent().size(), 1u);
}

TEST_F(CliTest, LocalRefusalsSendNothing) {
  // A daemon is available, so each refusal below comes from the client's own checks, and the empty
  // record at the end confirms that they run before sending.
  StartDaemon();
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"toggle-scroll-invert", "--state", "ON"},
       "[INVALID_INPUT] invalid --state \"ON\": expected on, off, or toggle\n"},
      {{"run"}, "[INVALID_INPUT] run requires at least one action step (e.g., mivo run 'action left_click' hints)\n"},
      {{"run", "hints", "  \t"}, "[INVALID_INPUT] run steps cannot be empty\n"},
      {{"macro"}, "[INVALID_INPUT] macro requires a name (e.g., mivo macro window_click)\n"},
      {{"macro", "1st"},
       "[INVALID_INPUT] invalid macro name \"1st\": names start with a letter and may contain letters, digits, "
       "underscores, and dashes\n"},
      {{"config", "set", "hints.enabled", "maybe"},
       "invalid config path or value: [INVALID_CONFIG] cannot parse \"maybe\" as boolean\n"
       "  Field \"hints.enabled\" type: boolean\n"},
      {{"config", "set", "hints.no_such_key", "1"},
       "\n  Field \"hints.no_such_key\" type: unknown\n"},
  };
  for (const auto& c : cases) {
    Outcome o = Mivo(c.args);
    EXPECT_EQ(o.status, 1) << c.args[0];
    // Only the end is compared because the message for the unknown key is pinned by its last line
    // alone; what precedes "Field ... type: unknown" is left open.
    EXPECT_TRUE(o.err.ends_with(c.err)) << o.err;
  }
  EXPECT_TRUE(Sent().empty());
}

TEST_F(CliTest, RepliesArePrintedOrTurnedIntoErrors) {
  StartDaemon();
  // The refusal code decides the kind of error in brackets: a version mismatch gets its own, and
  // the others here become IPC_FAILED. A daemon that answers "already stopped" has answered, so
  // the text is not the not-running message.
  Reply("stop", ipc::Refusal("already stopped", ipc::kCodeNotRunning));
  Reply("start", ipc::Refusal("daemon v2, client v1", ipc::kCodeVersionMismatch));
  Reply("config-set", ipc::OkResponse(""));
  Reply("reload", ipc::Refusal("bad file", ipc::kCodeActionFailed));
  ipc::Response status = ipc::OkResponse("status", R"({"mode":"idle","enabled":true,"config":"/c.toml"})");
  Reply("status", status);
  // The keys are sent as z, then a, while the expected dump lists a before z: "config dump" and
  // "status --json" print members in sorted order with two blanks of indent.
  ipc::Response dump = ipc::OkResponse("config", R"({"z":1,"a":{"y":true,"b":[]}})");
  Reply("config", dump);

  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {{"stop"}, 1, "", "[IPC_FAILED] already stopped (code: ERR_NOT_RUNNING)\n"},
      {{"start"}, 1, "", "[VERSION_MISMATCH] daemon v2, client v1 (code: ERR_VERSION_MISMATCH)\n"},
      {{"config", "set", "hints.enabled", "true"}, 0, "", ""},
      {{"config", "reload"}, 1, "", "[IPC_FAILED] bad file (code: ERR_ACTION_FAILED)\n"},
      {{"status"}, 0, "Mivo Status:\n  Status: running\n  Mode: idle\n  Config: /c.toml\n", ""},
      {{"status", "--json"}, 0, "{\n  \"config\": \"/c.toml\",\n  \"enabled\": true,\n  \"mode\": \"idle\"\n}\n", ""},
      {{"config", "dump"}, 0, "{\n  \"a\": {\n    \"b\": [],\n    \"y\": true\n  },\n  \"z\": 1\n}\n", ""},
  };
  for (const auto& c : cases) {
    Outcome o = Mivo(c.args);
    EXPECT_EQ(o.status, c.status) << c.args[0];
    EXPECT_EQ(o.out, c.out) << c.args[0];
    EXPECT_EQ(o.err, c.err) << c.args[0];
  }

  // The same kind of refusal reads differently by command: "config set" and "config reset" report
  // ACTION_FAILED, while "config dump" reports IPC_FAILED, although dump and reset share the
  // action "config" and here get the same reply. The code in parentheses is the daemon's own and
  // is passed through.
  Reply("config-set", ipc::Refusal("no such key", ipc::kCodeInvalidInput));
  Reply("config", ipc::Refusal("config not available", ipc::kCodeActionFailed));
  EXPECT_EQ(Mivo({"config", "set", "hints.enabled", "true"}).err,
            "[ACTION_FAILED] no such key (code: ERR_INVALID_INPUT)\n");
  EXPECT_EQ(Mivo({"config", "reset", "hints.enabled"}).err,
            "[ACTION_FAILED] config not available (code: ERR_ACTION_FAILED)\n");
  EXPECT_EQ(Mivo({"config", "dump"}).err, "[IPC_FAILED] config not available (code: ERR_ACTION_FAILED)\n");
}

// Standard output on a full disk: every write fails.
class FullBuffer : public std::streambuf {
 protected:
  // The buffer never sets up a put area, so each character written ends up here. Returning eof
  // makes the stream set its badbit, which a command can find by testing the stream after writing.
  int_type overflow(int_type) override { return traits_type::eof(); }
};

TEST_F(CliTest, OutputThatCannotBeWrittenFailsTheCommand) {
  StartDaemon();
  Reply("status", ipc::OkResponse("status", R"({"mode":"idle"})"));
  Reply("config", ipc::OkResponse("config", R"({"a":1})"));
  // Mixes commands that print local text with ones that print a daemon's reply, because the check
  // for failed output has to hold on each of these paths, the root's help and version included.
  const std::vector<std::vector<std::string>> cases = {
      {"describe"}, {"describe", "--json"}, {"schema", "config"}, {"agent-guide"}, {"--version"}, {"--help"},
      {"help", "config"}, {"schema"}, {"completion", "bash"}, {"config", "validate"}, {"status"},
      {"status", "--json"}, {"config", "dump"}, {"start"},
  };
  for (const auto& args : cases) {
    // A new buffer and stream for each case: a badbit left from the previous run would make the
    // next command fail before it wrote anything.
    FullBuffer full;
    std::ostream out(&full);
    Outcome o = MivoTo(&out, args);
    EXPECT_EQ(o.status, 1) << args[0] << " " << (args.size() > 1 ? args[1] : "");
    EXPECT_TRUE(o.err.starts_with("cannot write to standard output")) << o.err;
  }
}

// Words after "run" and "macro" belong to those commands even when they look like flags or
// commands of the tree. A bare "--" ends the flags and is itself dropped from the request.
TEST_F(CliTest, StepsThatNameCommandsStayArguments) {
  StartDaemon();
  Outcome dashes = Mivo({"macro", "m", "--", "--literal", "-x"});
  EXPECT_EQ(dashes.status, 0) << dashes.err;
  ASSERT_EQ(Sent().size(), 1u);
  EXPECT_EQ(Sent()[0].args, (std::vector<std::string>{"m", "--literal", "-x"}));
  // "--config=" without a value is accepted here, whereas "--timeout=" is refused in
  // ParserRefusalsPrintTheErrorAndTheUsage: a path may be blank, a number may not.
  Outcome empty = Mivo({"--config=", "config", "reset", "k"});
  EXPECT_EQ(empty.status, 0) << empty.err;
  // Drops the two requests recorded so far, so that the next checks can again expect exactly one.
  sent_.clear();
  // "config" is a step here, not the command of that name. --stop-on-error is recognised even
  // behind the steps and moves to the front of the request.
  Outcome o = Mivo({"run", "hints", "config", "--stop-on-error"});
  EXPECT_EQ(o.status, 0) << o.err;
  ASSERT_EQ(Sent().size(), 1u);
  EXPECT_EQ(Sent()[0].args, (std::vector<std::string>{"--stop-on-error", "hints", "config"}));
}

TEST_F(CliTest, WatchCopiesEveryLine) {
  StartDaemon();
  Outcome o = Mivo({"watch", "--event", "mode_enter,mode_exit", "--event", "select"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out,
            "{\"arg\":\"--event=mode_enter,mode_exit\"}\n{\"arg\":\"--event=select\"}\n"
            "{\"seq\":1,\"event\":\"snapshot\"}\n");
}

// No exact result is fixed for these inputs, only the contract of Run: the status is 0 or 1, and a
// 1 comes with some text on the error stream. The string built with an explicit length contains a
// NUL, which would otherwise end it.
TEST_F(CliTest, OddArgumentsEndWithAStatusNeverACrash) {
  const std::vector<std::vector<std::string>> cases = {
      {"-"}, {"---"}, {"--="}, {"-c"}, {"--timeout"}, {"--timeout=99999999999999999999", "status"},
      {"--timeout", "-5", "describe"}, {std::string(100000, 'x')}, {"config", "set", std::string("\0\xff", 2), "v"},
      {"help", "config", "nope"}, {"completion", "--", "bash"}, {"describe", "--json=maybe"}, {"", "", ""},
  };
  for (const auto& args : cases) {
    Outcome o = Mivo(args);
    EXPECT_TRUE(o.status == 0 || o.status == 1) << args[0];
    if (o.status == 1) {
      EXPECT_FALSE(o.err.empty()) << args[0];
    }
  }
}

// Without arguments the result depends on where the program was started: from a terminal it prints
// the help, from an application bundle it tries to launch the daemon.
TEST_F(CliTest, LaunchAndBundleStarts) {
  Outcome from_terminal = Mivo({});
  EXPECT_NE(from_terminal.out.find("Usage:"), std::string::npos);

  // Relies on the launch hook being empty, so any earlier test in the same process that installs
  // one must clear it again.
  Outcome no_hook = Mivo({}, /*app_bundle=*/true);
  EXPECT_EQ(no_hook.status, 1);
  EXPECT_EQ(no_hook.err, "Error: Launch function not initialized\n");

  // The marker tells "hook not called" apart from "called with an empty path", which an empty
  // starting value could not.
  std::string launched = "(none)";
  SetLaunchDaemonHook([&launched](const std::string& path) -> derrors::Status {
    launched = path;
    return {};
  });
  EXPECT_EQ(Mivo({"launch", "-c", "/x.toml"}).status, 0);
  EXPECT_EQ(launched, "/x.toml");

  // With a daemon that answers, "launch" must leave the hook alone, so the marker set again here
  // has to survive the run.
  StartDaemon();
  launched = "(none)";
  Outcome running = Mivo({"launch"});
  EXPECT_EQ(running.out, "Mivo is already running\n");
  EXPECT_EQ(launched, "(none)");
  SetLaunchDaemonHook(nullptr);

  // The command is hidden from the help but can still be run; as no text-lines hook is installed
  // in these tests, it reports NOT_SUPPORTED.
  Outcome lines = Mivo({"read-text-lines"});
  EXPECT_EQ(lines.status, 1);
  EXPECT_EQ(lines.err, "[NOT_SUPPORTED] this build cannot read text lines\n");
}

TEST_F(CliTest, AppBundlePaths) {
  fs::create_directories(dir_ + "/Mivo.app/Contents/MacOS");
  // The target has to exist for the symbolic link to resolve to it. Its content does not matter,
  // since only the path is judged.
  Write("Mivo.app/Contents/MacOS/mivo", "");
  fs::create_symlink(dir_ + "/Mivo.app/Contents/MacOS/mivo", dir_ + "/link");
  EXPECT_TRUE(IsAppBundlePath(dir_ + "/Mivo.app/Contents/MacOS/mivo", ""));
  EXPECT_TRUE(IsAppBundlePath(dir_ + "/link", ""));
  // A relative path is resolved against the directory passed in: "./link" under dir_ leads through
  // the symbolic link to the executable inside Mivo.app/Contents/MacOS.
  EXPECT_TRUE(IsAppBundlePath("./link", dir_));
  EXPECT_FALSE(IsAppBundlePath("./link", ""));
  EXPECT_FALSE(IsAppBundlePath("/usr/bin/mivo", "/"));
  EXPECT_FALSE(IsAppBundlePath("", "/"));
}

TEST_F(CliTest, ConfigInitAndValidate) {
  // Having no file at all counts as valid, since the defaults apply. Naming a file that does not
  // exist is an error, as the last case of this test shows.
  Outcome none = Mivo({"config", "validate"});
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.out,
            "No config file found. Mivo will use default configuration.\n\nCreate one with: mivo config init\n");

  const std::string path = dir_ + "/.config/mivo/config.toml";
  Outcome init = Mivo({"config", "init"});
  EXPECT_EQ(init.status, 0) << init.err;
  EXPECT_TRUE(init.out.starts_with("Created config at " + path + "\n\nQuick start:\n")) << init.out;
  EXPECT_NE(init.out.find("Full reference: https://"), std::string::npos);
  // The directory that init creates has mode 0750: all rights for the owner, read and search for
  // the group, nothing for others. The mask with perms::all leaves out the special bits before
  // comparing.
  EXPECT_EQ(fs::status(fs::path(path).parent_path()).permissions() & fs::perms::all,
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  std::ifstream written(path);
  std::string first;
  std::getline(written, first);
  EXPECT_TRUE(first.starts_with("#:schema https://")) << first;

  // Eight more bytes serve as a fingerprint of a user's edit. A refused init must leave the size
  // as it is, and --force must bring it below that size by writing the defaults again.
  std::ofstream(path, std::ios::app) << "\n# mine\n";
  const auto size = fs::file_size(path);
  Outcome again = Mivo({"config", "init"});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.err, "[INVALID_INPUT] config file already exists at " + path + "\n");
  EXPECT_EQ(fs::file_size(path), size);
  EXPECT_EQ(Mivo({"config", "init", "--force"}).status, 0);
  EXPECT_LT(fs::file_size(path), size);

  // Also checks the template itself: the file that init writes has to load without a single
  // warning, or the output would begin with the text for warnings.
  Outcome valid = Mivo({"config", "validate"});
  EXPECT_EQ(valid.status, 0) << valid.err;
  EXPECT_EQ(valid.out, "Configuration is valid\n\nConfig file: " + path + "\n");

  // Unknown keys are warnings, not errors, so the status stays 0. The path is reported as it was
  // typed, "warn.toml", and not made absolute.
  Write("warn.toml", "[general]\nbogus = 1\n\n[hints]\nnope = true\n");
  Outcome warned = Mivo({"--config", "warn.toml", "config", "validate"});
  EXPECT_EQ(warned.status, 0);
  EXPECT_TRUE(warned.out.starts_with("Configuration is valid, with warnings:\n\n  ")) << warned.out;
  EXPECT_NE(warned.out.find("general.bogus"), std::string::npos);
  EXPECT_TRUE(warned.out.ends_with(
      "\n\nThese parts of the configuration load. Each one will not take effect or is deprecated, so change it as "
      "its line says.\n\nConfig file: warn.toml\n"))
      << warned.out;

  // A value of the wrong type is an error: the report moves to the error stream and standard
  // output stays empty. Here -c follows the subcommand, while the warning case gave --config in
  // front of it; both places work.
  Write("bad.toml", "[hints]\nenabled = \"yes\"\n");
  Outcome bad = Mivo({"config", "validate", "-c", "bad.toml"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_TRUE(bad.err.starts_with("Configuration validation failed:\n\n  [INVALID_CONFIG] ")) << bad.err;
  EXPECT_NE(bad.err.find("hints.enabled"), std::string::npos) << bad.err;
  EXPECT_TRUE(bad.err.ends_with("\n\nConfig file: bad.toml\n")) << bad.err;

  Outcome missing = Mivo({"config", "validate", "-c", "nowhere.toml"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("Config file: nowhere.toml"), std::string::npos);
}

// Chords written with blanks around the plus, and the function keys F21 to
// F24 that only other keyboards have, load in every kind of hotkey table.
TEST_F(CliTest, ConfigValidateAcceptsSpacedChordsAndEveryFunctionKey) {
  // One file for each kind of table that holds chords: global, built-in mode, custom mode, per
  // application, plus the function keys and the passthrough list. A table whose keys were read by
  // a different rule would fail only in its own file, and the file name in the message points to
  // it.
  const std::pair<std::string, std::string> files[] = {
      {"global.toml", "[hotkeys]\n\"Cmd + A\" = \"hints\"\n\"Primary + Shift + Space\" = \"grid\"\n"},
      {"mode.toml", "[grid.hotkeys]\n\"Cmd + A\" = \"action left_click\"\n\"Alt + enter \" = \"idle\"\n"},
      {"custom.toml", "[modes.win]\n[modes.win.hotkeys]\n\"Ctrl + H\" = \"idle\"\n"},
      {"app.toml", "[[app_configs]]\nbundle_id = \"com.example.x\"\n[app_configs.hotkeys]\n\"Shift + Cmd + K\" = \"idle\"\n"},
      {"keys.toml", "[hotkeys]\nF21 = \"hints\"\n\"Cmd+F24\" = \"grid\"\n[scroll.hotkeys]\nF22 = \"idle\"\n"},
      {"passthrough.toml", "[general]\npassthrough_unbounded_keys_blacklist = [\"Cmd + Q\", \"Alt+F23\"]\n"},
  };
  for (const auto& [name, text] : files) {
    Write(name, text);
    Outcome valid = Mivo({"config", "validate", "-c", name});
    EXPECT_EQ(valid.status, 0) << name << "\n" << valid.err;
    EXPECT_EQ(valid.out, "Configuration is valid\n\nConfig file: " + name + "\n");
  }

  // Spelled with blanks or without, it is one chord.
  Write("twice.toml", "[grid.hotkeys]\n\"Cmd + A\" = \"idle\"\n\"Cmd+A\" = \"idle\"\n");
  // TOML itself sees two different keys here, "Cmd + A" and "Cmd+A", and accepts the file. The
  // clash appears only once the chords are brought to one form, so this also proves that
  // duplicates are looked for after that step.
  Outcome twice = Mivo({"config", "validate", "-c", "twice.toml"});
  EXPECT_EQ(twice.status, 1);
  EXPECT_NE(twice.err.find("grid.hotkeys has duplicate bindings"), std::string::npos) << twice.err;
}

TEST_F(CliTest, SelfDescription) {
  Outcome text = Mivo({"describe"});
  EXPECT_EQ(text.status, 0);
  EXPECT_TRUE(text.out.starts_with("mivo ")) << text.out;
  // The counts are fixed numbers, so adding a mode, a mode flag or an action means changing this
  // text as well.
  EXPECT_NE(text.out.find(", protocol 1, on darwin\n\nModes:       hints, grid, recursive_grid, bisect, scroll, "
                          "monitor_select, vim, idle\nMode flags:  19\nActions:     43\n"),
            std::string::npos)
      << text.out;

  Outcome json = Mivo({"describe", "--json"});
  EXPECT_EQ(json.status, 0);
  // ordered_json keeps the members as printed. The default json type sorts its keys, and begin()
  // would then not tell which member comes first in the output.
  auto parsed = nlohmann::ordered_json::parse(json.out);
  EXPECT_EQ(parsed.begin().key(), "version");
  EXPECT_EQ(parsed["protocol"], 1);

  Outcome schema = Mivo({"schema", "config"});
  EXPECT_EQ(schema.status, 0);
  // Together these two lines require exactly one newline after the closing brace.
  EXPECT_TRUE(schema.out.ends_with("}\n"));
  EXPECT_FALSE(schema.out.ends_with("\n\n"));
  auto s = nlohmann::json::parse(schema.out);
  EXPECT_EQ(s["$schema"], "http://json-schema.org/draft-07/schema#");
  EXPECT_EQ(s["properties"]["hints"]["properties"]["hotkeys"]["additionalProperties"]["$ref"], "#/definitions/steps");

  Outcome ipc_schema = Mivo({"schema", "ipc"});
  EXPECT_EQ(ipc_schema.status, 0);
  EXPECT_EQ(nlohmann::json::parse(ipc_schema.out)["title"], "Mivo IPC");
  EXPECT_NE(Mivo({"schema"}).out.find("Available Commands:"), std::string::npos);

  Outcome guide = Mivo({"agent-guide"});
  EXPECT_EQ(guide.status, 0);
  EXPECT_TRUE(guide.out.starts_with("# ")) << guide.out;
  // A pair of opening braces left in the text would mean a placeholder that RenderAgentGuide did
  // not fill.
  EXPECT_EQ(guide.out.find("{{"), std::string::npos);
  EXPECT_NE(guide.out.find("socket protocol 1."), std::string::npos);

  EXPECT_EQ(Mivo({"docs", "configuration"}).status, 0);
  EXPECT_EQ(Mivo({"docs", "cli"}).status, 0);
  ASSERT_EQ(opened_.size(), 2u);
  EXPECT_TRUE(opened_[0].ends_with("/docs/reference/configuration.md")) << opened_[0];
  EXPECT_TRUE(opened_[1].ends_with("/docs/reference/cli.md")) << opened_[1];
}

// A run builds only the top-level command it names; each must come out of
// such a tree whole, under its own name and under each alias.
TEST(TreeTest, EveryCommandBuildsAlone) {
  std::ostringstream sink;
  std::istringstream none;
  Env env{.out = sink, .err = sink, .in = none};
  // Built without a name, the tree holds every command and serves as the reference for the ones
  // built alone.
  Tree full(env);
  BuildTree(full);
  std::size_t checked = 0;
  for (CLI::App* top : full.root().app->get_subcommands([](CLI::App*) { return true; })) {
    std::vector<std::string> names{top->get_name()};
    for (const auto& alias : top->get_aliases()) names.push_back(alias);
    for (const std::string& name : names) {
      Tree alone(env, name);
      BuildTree(alone);
      EXPECT_TRUE(alone.Complete()) << name;
      auto built = alone.root().app->get_subcommands([](CLI::App*) { return true; });
      // A tree built for one name must contain that command and no neighbour. Asking by an alias
      // still gives the command under its main name, and the number of its direct subcommands must
      // match the full tree, so a group cannot come out half built.
      ASSERT_EQ(built.size(), 1u) << name;
      EXPECT_EQ(built.front()->get_name(), top->get_name());
      EXPECT_EQ(built.front()->get_subcommands([](CLI::App*) { return true; }).size(),
                top->get_subcommands([](CLI::App*) { return true; }).size())
          << name;
      ++checked;
    }
  }
  // Keeps the loops from passing on an empty or badly shortened tree, where nothing would have
  // been compared.
  EXPECT_GT(checked, 30u);
  // For a name that no command bears, nothing is built and Complete() reports it, which tells an
  // unknown word apart from a real command.
  Tree unknown(env, "no-such-command");
  BuildTree(unknown);
  EXPECT_FALSE(unknown.Complete());
}

TEST(AgentGuideTest, PlaceholdersAreFilledOnce) {
  // The text shows the build version in full, while links and the version reference use only the
  // release part: "v1.64.0-dirty" links to "/v1.64.0/". A build called "dev" has no release to
  // point to and links to "main".
  const std::string guide = RenderAgentGuide("v1.64.0-dirty");
  EXPECT_NE(guide.find("Mivo v1.64.0-dirty"), std::string::npos);
  EXPECT_NE(guide.find("/v1.64.0/docs/README.md"), std::string::npos);
  EXPECT_NE(guide.find("version v1.64.0."), std::string::npos);
  EXPECT_NE(RenderAgentGuide("dev").find("/main/docs/README.md"), std::string::npos);
  // A version that looks like a placeholder is not expanded again.
  EXPECT_NE(RenderAgentGuide("{{protocol}}").find("Mivo {{protocol}}"), std::string::npos);
}

TEST(CompletionTest, ScriptsFollowTheTree) {
  for (const char* shell : {"bash", "zsh", "fish"}) {
    // Checks one nested command, one top-level command and the absence of a hidden one in each
    // script, which shows that the text comes from the tree.
    auto script = CompletionScript(shell);
    ASSERT_TRUE(script) << shell;
    EXPECT_NE(script->find("config set"), std::string::npos) << shell;
    EXPECT_NE(script->find("recursive-grid"), std::string::npos) << shell;
    EXPECT_EQ(script->find("read-text-lines"), std::string::npos) << shell;
  }
  auto bad = CompletionScript("tcsh");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Code(), derrors::kInvalidInput);

  // The bash script is valid bash and completes through the tree.
  const std::string path = testing::TempDir() + "/mivo-completion.bash";
  std::ofstream(path) << *CompletionScript("bash");
  // The first probe completes word 4, "s", and must give only "set"; for that the function has to
  // skip "5" as the value of --timeout and not take it for a command. The second completes an
  // empty word 3 after a step and must still offer --stop-on-error. The script sits in single
  // quotes, so it may not contain one itself.
  const std::string probe =
      "bash -c 'source " + path +
      "; COMP_WORDS=(mivo --timeout 5 config s); COMP_CWORD=4; _mivo; [ \"${COMPREPLY[*]}\" = set ] || exit 3;"
      " COMP_WORDS=(mivo run hints \"\"); COMP_CWORD=3; _mivo; [[ \" ${COMPREPLY[*]} \" == *\" --stop-on-error \"* ]]'";
  // The first probe leaves with status 3 on a mismatch, and the second is the last command, so its
  // result becomes the status of bash. Zero therefore means that both completions were right.
  EXPECT_EQ(std::system(probe.c_str()), 0);
}

// Roles and doctor.

// The build's backend with a load result changed before it is handed back.
class ChangedLoad final : public ConfigBackend {
 public:
  explicit ChangedLoad(std::function<void(LoadResult&)> change) : change_(std::move(change)) {}
  derrors::Result<std::string> DefaultConfigPath() const override { return base_->DefaultConfigPath(); }
  std::string FindConfigFile() const override { return base_->FindConfigFile(); }
  // Loads through the real backend and lets change_ edit the result, so the configuration is
  // genuine except for the part a test replaces. The remaining methods only pass their call on.
  LoadResult LoadWithValidation(const std::string& path) const override {
    LoadResult r = base_->LoadWithValidation(path);
    change_(r);
    return r;
  }
  derrors::Status WriteDefaultConfig(const std::string& path, bool force, const std::string& url) const override {
    return base_->WriteDefaultConfig(path, force, url);
  }
  derrors::MaybeError ValidateConfigSetField(std::string_view key, std::string_view value) const override {
    return base_->ValidateConfigSetField(key, value);
  }
  std::string ConfigFieldType(std::string_view key) const override { return base_->ConfigFieldType(key); }
  derrors::Result<std::string> RenderSchema() const override { return base_->RenderSchema(); }
  std::string SchemaURL(std::string_view version) const override { return base_->SchemaURL(version); }

 private:
  std::shared_ptr<const ConfigBackend> base_ = DefaultConfigBackend();
  std::function<void(LoadResult&)> change_;
};

// Splits at newlines and keeps blank lines. A final newline adds no empty element, so "a\nb\n"
// gives two lines and sizes can be compared with the number of printed lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST_F(CliTest, RolesListsTheVocabularyOfThisPlatform) {
  Outcome o = Mivo({"roles"});
  ASSERT_EQ(o.status, 0) << o.err;
  const auto lines = Lines(o.out);
  // Two heading lines, 26 roles and two closing lines, 30 in all. The roles therefore stand at
  // index 2 to 27, which is the range of the loop below.
  ASSERT_EQ(lines.size(), 2u + 26u + 2u);
  EXPECT_EQ(lines[0], "Semantic roles on darwin (native vocabulary: ax)");
  EXPECT_EQ(lines[2], "  button          AXButton");  // the second column at the 19th character
  std::vector<std::string> subroles;
  for (std::size_t i = 2; i < 28; ++i) {
    EXPECT_EQ(lines[i].substr(0, 2), "  ") << lines[i];
    // Two blanks and a name of at most 15 characters fill index 0 to 16, index 17 stays blank and
    // the native name starts at 18. A longer name would push the column and fail here.
    EXPECT_EQ(lines[i][17], ' ') << lines[i];
    EXPECT_NE(lines[i][18], ' ') << lines[i];
    // Runs at most once per line, as the step sets the position to npos. It cuts out the word
    // before the mark: with "AXSwitch" starting at 18 the mark is at 26, the blank before the word
    // at 17, and the cut takes 26 - 17 - 1 = 8 characters from 18.
    for (std::size_t at = lines[i].find(" (subrole)"); at != std::string::npos; at = std::string::npos) {
      subroles.push_back(lines[i].substr(lines[i].rfind(' ', at - 1) + 1, at - lines[i].rfind(' ', at - 1) - 1));
    }
  }
  EXPECT_EQ(subroles, (std::vector<std::string>{"AXSwitch", "AXSearchField", "AXTabButton", "AXToolbarButton"}));
  EXPECT_EQ(lines.back(), R"(Native roles not covered above are addressed by prefix, e.g. "ax:AXDisclosureTriangle")");

  auto listing = nlohmann::ordered_json::parse(Mivo({"roles", "--json"}).out);
  EXPECT_EQ(listing["platform"], "darwin");
  EXPECT_EQ(listing["vocabulary"], "ax");
  ASSERT_EQ(listing["roles"].size(), 26u);
  EXPECT_EQ(listing["roles"][0].dump(), R"({"semantic":"button","native":["AXButton"],"subrole":false})");
}

TEST_F(CliTest, RolesExplainTheLoadedEntries) {
  // Four entries that cover the outcomes: one of another platform, one with blanks around it, one
  // native, and a repeated one. Each gets a line in file order, but "button" counts once in the
  // total, so four entries give two native roles, with one entry ignored.
  Write("roles.toml", "[hints]\nclickable_roles = [\"uia:Custom\", \" button \", \"ax:AXGroup\", \"button\"]\n");
  Outcome o = Mivo({"--config", "roles.toml", "roles", "--explain"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out,
            "hints.clickable_roles on darwin, from roles.toml\n\n"
            "  uia:Custom  \"uia:Custom\" does not apply on darwin and is ignored\n"
            "  button      AXButton  [semantic]\n"
            "  ax:AXGroup  AXGroup  [native/ax]\n"
            "  button      AXButton  [semantic]\n"
            "\n4 configured entries resolve to 2 native roles.\n"
            "1 entries do not apply on darwin.\n");

  // --json with --explain is the explanation, not the listing.
  auto j = nlohmann::ordered_json::parse(Mivo({"-c", "roles.toml", "roles", "--json", "--explain"}).out);
  EXPECT_EQ(j["config"], "roles.toml");
  EXPECT_EQ(j["native"].dump(), R"(["AXButton","AXGroup"])");
  EXPECT_EQ(j["entries"][0].dump(),
            R"({"entry":"uia:Custom","vocabulary":"uia","native":[],"ignored":"\"uia:Custom\" does not apply on darwin and is ignored"})");
  EXPECT_EQ(j["entries"][1].dump(), R"({"entry":"button","vocabulary":"","native":["AXButton"],"ignored":""})");

  // Defaults, then a broken file.
  Outcome defaults = Mivo({"roles", "--explain"});
  EXPECT_TRUE(defaults.out.starts_with(
      "hints.clickable_roles on darwin, from built-in defaults (no config file found)\n\n  button "));
  EXPECT_EQ(nlohmann::json::parse(Mivo({"roles", "--explain", "--json"}).out)["config"], "");
  Write("bad.toml", "[hints]\nenabled = \"yes\"\n");
  Outcome bad = Mivo({"-c", "bad.toml", "roles", "--explain"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_TRUE(bad.err.starts_with("Configuration validation failed:\n\n  [INVALID_CONFIG] ")) << bad.err;
  // Heading, blank line and one error: the broken file is reported in the same form as by "config
  // validate", with nothing added.
  EXPECT_EQ(Lines(bad.err).size(), 3u);
}

TEST_F(CliTest, DoctorWithoutADaemon) {
  Outcome o = Mivo({"doctor"});
  EXPECT_EQ(o.status, 1);
  // The failure shows in the status and in the report on standard output. The error stream stays
  // empty because the command has already told what is wrong, so Run must not print a second
  // message.
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out,
            "Mivo Doctor — pre-flight checks\n\n"
            "  ✅ clickable_roles          18 entries → 17 native roles on darwin\n"
            "  ✅ platform_support         every setting written here applies on darwin\n"
            "  ❌ ipc_endpoint             not reachable: " + socket_ + "\n"
            "\nThe mivo daemon does not appear to be running.\nStart it with: mivo launch\n");

  o = Mivo({"doctor", "--json"});
  EXPECT_EQ(o.status, 1);
  auto j = nlohmann::ordered_json::parse(o.out);
  EXPECT_EQ(j["healthy"], false);
  EXPECT_EQ(j["ipc_endpoint"].dump(), R"({"path":")" + socket_ + R"(","reachable":false})");
  EXPECT_TRUE(j["daemon"].is_null());
  EXPECT_EQ(j["clickable_roles"].dump(), R"({"entries":18,"native":17,"ignored":0,"usable":true})");
  EXPECT_EQ(j["platform_support"].dump(), R"({"inert":[]})");
  // Collected in iteration order from an ordered_json, so the comparison fixes the order of the
  // members as well as their names.
  std::vector<std::string> keys;  // members in the report's order
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"healthy", "config", "clickable_roles", "platform_support",
                                            "ipc_endpoint", "daemon"}));
}

TEST_F(CliTest, DoctorAsksARunningDaemon) {
  StartDaemon();
  Reply("health", ipc::OkResponse("ok", R"({"components":{"overlay":"ok"},"version":"v1"})"));
  Outcome o = Mivo({"doctor"});
  EXPECT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_NE(o.out.find("  ✅ ipc_endpoint             " + socket_ + "\n\nQuerying daemon...\n\n"), std::string::npos)
      << o.out;
  // Doctor asks the daemon through a single "health" request without arguments. A ping, if one is
  // made, would not show in this list.
  ASSERT_EQ(Sent().size(), 1u);
  EXPECT_EQ(Sent()[0].action, "health");
  EXPECT_TRUE(Sent()[0].args.empty());
  auto j = nlohmann::json::parse(Mivo({"doctor", "--json"}).out);
  EXPECT_EQ(j["healthy"], true);
  EXPECT_EQ(j["daemon"]["version"], "v1");

  // An invalid configuration is reported, and the daemon is still asked.
  Write("bad.toml", "[hints]\nenabled = \"yes\"\n");
  o = Mivo({"-c", "bad.toml", "doctor"});
  EXPECT_EQ(o.status, 1);  // no role applies
  EXPECT_NE(o.out.find("  ❌ clickable_roles          config invalid: see mivo config validate\n"
                       "    platform_support          not checked: see mivo config validate\n"),
            std::string::npos)
      << o.out;
  // Three requests: the plain run, the --json run and the one with the invalid file. The third
  // proves that a broken configuration does not keep doctor from asking the daemon.
  EXPECT_EQ(Sent().size(), 3u);
  j = nlohmann::json::parse(Mivo({"-c", "bad.toml", "doctor", "--json"}).out);
  // Null stands for "not checked", as the configuration did not load. A check that ran and found
  // nothing gives an object with an empty "inert" list, as in DoctorWithoutADaemon.
  EXPECT_TRUE(j["platform_support"].is_null());
  EXPECT_TRUE(j["config"]["error"].get<std::string>().starts_with("[INVALID_CONFIG] "));
  EXPECT_EQ(j["healthy"], false);

  // Only other platforms' roles: hints would be empty, and doctor fails.
  Write("uia.toml", "[hints]\nclickable_roles = [\"uia:Button\", \"atspi:push_button\"]\n");
  o = Mivo({"-c", "uia.toml", "doctor"});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.out.find("  ❌ clickable_roles          no roles apply on darwin; hints would be empty\n"
                       "                              run: mivo roles --explain\n"),
            std::string::npos)
      << o.out;
  // One usable role is enough to pass: of two entries one applies, so the line keeps its check
  // mark, mentions the ignored entry and the status is 0.
  Write("some.toml", "[hints]\nclickable_roles = [\"uia:Button\", \"button\"]\n");
  o = Mivo({"-c", "some.toml", "doctor"});
  EXPECT_EQ(o.status, 0);
  EXPECT_NE(o.out.find("  ✅ clickable_roles          2 entries → 1 native roles on darwin\n"
                       "                              1 entries do not apply here (mivo roles --explain)\n"),
            std::string::npos)
      << o.out;

  // An unhealthy reply fails the check silently.
  Reply("health", ipc::Refusal("overlay down", "ACTION_FAILED"));
  // Runs without -c again, so the configuration is the default one that passed at the start of
  // this test. Only the daemon's refusal can cause the status 1.
  o = Mivo({"doctor"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "");
}

TEST_F(CliTest, DoctorListsSettingsThatDoNothingHere) {
  // The load result is changed through the backend that MivoTo passes on, which puts chosen
  // entries into the report without needing a setting that is inert on this platform.
  backend_ = std::make_shared<ChangedLoad>([](LoadResult& r) {
    r.inert = {{"hints.include_dock_hints", "the Dock exists only on macOS"}};
  });
  Outcome o = Mivo({"doctor"});
  EXPECT_NE(o.out.find("  ⚠️  platform_support         1 setting does nothing on this darwin session (written and "
                       "ignored; the daemon runs)\n"
                       "                              hints.include_dock_hints — the Dock exists only on macOS\n"),
            std::string::npos)
      << o.out;
  // A second backend with two entries, chosen to reach the plural wording and to show that the
  // written text is given back unaltered in the JSON, equals sign and leading dashes included.
  backend_ = std::make_shared<ChangedLoad>([](LoadResult& r) { r.inert = {{"a = 1", "x"}, {"--b", "y"}}; });
  o = Mivo({"doctor"});
  EXPECT_NE(o.out.find("2 settings do nothing on this darwin session"), std::string::npos) << o.out;
  EXPECT_EQ(nlohmann::ordered_json::parse(Mivo({"doctor", "--json"}).out)["platform_support"].dump(),
            R"({"inert":[{"written":"a = 1","note":"x"},{"written":"--b","note":"y"}]})");
}

// Mode commands.

TEST_F(CliTest, ModeCommandsSendTheCanonicalArguments) {
  StartDaemon();
  struct Case {
    std::vector<std::string> typed;
    std::string action;
    std::vector<std::string> args;
  };
  // Flags leave in a fixed order whatever order they were typed in. Repeated flags follow three
  // rules: --role values are joined with commas, --on-exit stays one argument for each use, and
  // for --label-direction the last one wins. A switch set to false is left out, and
  // "recursive-grid" is sent under the name "recursive_grid".
  const Case cases[] = {
      {{"hints", "--action", "left_click"}, "hints", {"--action=left_click"}},
      {{"hints", "--repeat", "--action", "left_click"}, "hints", {"--action=left_click", "--repeat"}},  // table order
      {{"hints", "-r", "-a", "right_click", "-s", "-t"}, "hints", {"--action=right_click", "--repeat", "--toggle",
                                                                  "--search"}},
      {{"hints", "--repeat=false"}, "hints", {}},
      {{"hints", "--role", "button", "--role", "link,text_field"}, "hints", {"--role=button,link,text_field"}},
      {{"hints", "--action", "left_click", "--on-exit", "action scroll_down", "--on-exit", "idle"},
       "hints",
       {"--action=left_click", "--on-exit=action scroll_down", "--on-exit=idle"}},
      {{"hints", "--strategy", "axtree,vision", "--capture-scope=screen"},
       "hints",
       {"--strategy=axtree,vision", "--capture-scope=screen"}},
      {{"hints", "--label-direction", "normal", "--label-direction", "reverse"}, "hints",
       {"--label-direction=reverse"}},  // the last one wins
      {{"mode", "window", "--toggle"}, "mode", {"window", "--toggle"}},
      {{"idle"}, "idle", {}},
      {{"recursive-grid", "--zoom-to-depth", "2"}, "recursive_grid", {"--zoom-to-depth=2"}},
      {{"recursive_grid", "--zoom-to-depth", "2"}, "recursive_grid", {"--zoom-to-depth=2"}},
      {{"grid", "--no-subgrid", "--action", "move_mouse"}, "grid", {"--action=move_mouse", "--no-subgrid"}},
      {{"bisect", "--cursor-selection-mode", "hold", "--capture-scope", "window"},
       "bisect",
       {"--capture-scope=window", "--cursor-selection-mode=hold"}},
      {{"scroll"}, "scroll", {}},
      {{"monitor_select", "-t"}, "monitor_select", {"--toggle"}},
      {{"vim", "--capture-scope", "screen"}, "vim", {"--capture-scope=screen"}},
  };
  for (const Case& c : cases) {
    Outcome o = Mivo(c.typed);
    EXPECT_EQ(o.status, 0) << c.typed[0] << ": " << o.err;
    EXPECT_EQ(o.out, "ok " + c.action + "\n");
    const auto sent = Sent();
    ASSERT_FALSE(sent.empty()) << c.typed[0];
    EXPECT_EQ(sent.back().action, c.action);
    EXPECT_EQ(sent.back().args, c.args) << ::testing::PrintToString(c.typed);
  }
}

TEST_F(CliTest, ModeCommandsCheckLocallyBeforeTheDaemon) {
  // Refused by the grammar's rules, with and without a daemon; nothing is sent.
  const std::pair<std::vector<std::string>, std::string> refused[] = {
      {{"hints", "--repeat"}, "[INVALID_INPUT] --repeat requires --action\n"},
      {{"hints", "--hide-on-empty-search"}, "[INVALID_INPUT] --hide-on-empty-search requires --search\n"},
      {{"hints", "--label-direction", "sideways"}, "[INVALID_INPUT] --label-direction requires normal or reverse\n"},
      {{"recursive-grid", "--zoom-to-depth", "-1"},
       "[INVALID_INPUT] --zoom-to-depth requires a non-negative integer\n"},
  };
  // The same text with and without a daemon shows that these rules are checked first. The query
  // commands do it the other way round: QueryFailures expects the daemon's absence to be reported
  // before a bad combination of flags.
  for (bool running : {false, true}) {
    if (running) StartDaemon();
    for (const auto& [typed, err] : refused) {
      Outcome o = Mivo(typed);
      EXPECT_EQ(o.status, 1);
      EXPECT_EQ(o.err, err) << typed[0];
    }
  }
  // Flags of other modes, flags on idle and wrong argument counts: the parser.
  for (const std::vector<std::string>& typed : std::vector<std::vector<std::string>>{
           {"scroll", "--action", "left_click"}, {"idle", "--toggle"}, {"mode"}, {"mode", "a", "b"}, {"grid", "x"}}) {
    EXPECT_EQ(Mivo(typed).status, 1) << ::testing::PrintToString(typed);
  }
  EXPECT_TRUE(Sent().empty());
  // Once the server is stopped, a valid command has passed the local checks and must now fail on
  // the missing daemon. The reset keeps TearDown from stopping the server a second time.
  server_->Stop();
  server_.reset();
  Outcome o = Mivo({"grid", "--action", "left_click"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, kNotRunning);
}

TEST_F(CliTest, TargetsFromStandardInput) {
  StartDaemon();
  const std::string target = R"({"hints":[{"x":10,"y":20,"width":80,"height":24}]})";
  const std::string rendered = "--targets=" + target;
  // Exactly one request's worth is read; one byte more is refused.
  stdin_ = target + std::string(65536 - target.size(), ' ');
  Outcome o = Mivo({"hints", "--targets", "-"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(Sent().back().args, std::vector<std::string>{rendered});
  // The added byte is only a blank and the JSON has not changed, yet the run is refused: the limit
  // counts the bytes read, not the targets left after trimming.
  stdin_ += ' ';
  o = Mivo({"hints", "--targets", "-"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "[INVALID_INPUT] --targets on stdin exceeds the 65536 byte limit of one request\n");
  EXPECT_EQ(Sent().size(), 1u);

  // Only a lone dash reads the input; anything else is the JSON itself.
  stdin_ = target;
  // The value is a blank and a dash, so it is not the sign for standard input. It is taken as JSON
  // and refused, even though valid targets wait in stdin_.
  o = Mivo({"hints", "--targets= -"});
  EXPECT_EQ(o.status, 1);
  EXPECT_TRUE(o.err.starts_with("[INVALID_INPUT] --targets requires JSON")) << o.err;
  o = Mivo({"hints", "--targets", " " + target});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(Sent().back().args, std::vector<std::string>{rendered});
}

// Action commands.

TEST_F(CliTest, ActionCommandsSendTheirArguments) {
  StartDaemon();
  // Known actions have their flags rewritten as "--flag=value" in a fixed order, with exceptions
  // visible below: "--steps" and feed's "--mode" stay separate words. "bisect" sends "--count=1"
  // even when no count was typed. A comma chain is not a command of the tree, so the group hands
  // on its words unchanged, and "--modifier cmd" is not joined.
  const std::pair<std::vector<std::string>, std::vector<std::string>> cases[] = {
      {{"left_click"}, {"left_click"}},
      {{"left_click", "--state", "down"}, {"left_click", "--state=down"}},
      {{"right_click", "--toggle", "--bare", "--modifier", "cmd,shift"},
       {"right_click", "--modifier=cmd,shift", "--bare", "--toggle"}},
      {{"middle_click", "--selection"}, {"middle_click", "--selection"}},
      {{"left_mouse_down", "--modifier", "alt"}, {"left_mouse_down", "--modifier=alt"}},  // hidden, still runs
      {{"middle_mouse_toggle"}, {"middle_mouse_toggle"}},
      // The group takes a chain and every word after it as typed.
      {{"left_click,left_click", "--modifier", "cmd"}, {"left_click,left_click", "--modifier", "cmd"}},
      {{"move_mouse", "--x", "1920", "--y", "1080"}, {"move_mouse", "--x=1920", "--y=1080"}},
      {{"move_mouse", "--center", "--x", "10"}, {"move_mouse", "--center", "--x=10"}},
      {{"move_mouse", "--x", "0", "--y", "-5", "--bare"}, {"move_mouse", "--x=0", "--y=-5", "--bare"}},
      {{"move_mouse"}, {"move_mouse"}},
      {{"move_mouse_relative", "--dy", "-3", "--dx", "4"}, {"move_mouse_relative", "--dx=4", "--dy=-3"}},
      {{"move_monitor", "--name", "Built-in Retina Display"}, {"move_monitor", "--name=Built-in Retina Display"}},
      {{"move_monitor", "--previous"}, {"move_monitor", "--previous"}},
      {{"feed", "--mode", " ctrl+c ", "o"}, {"feed", "--mode", "ctrl+c", "o"}},
      {{"reset"}, {"reset"}},
      {{"backspace", "--modifier", "shift"}, {"backspace", "--modifier=shift"}},
      {{"wait_for_mode_exit", "--bail"}, {"wait_for_mode_exit", "--bail"}},
      {{"save_cursor_pos", "--slot", "outer-1"}, {"save_cursor_pos", "--slot=outer-1"}},
      {{"restore_cursor_pos", "--slot", ""}, {"restore_cursor_pos"}},
      {{"scroll_down", "--steps", "5"}, {"scroll_down", "--steps", "5"}},
      {{"scroll_up"}, {"scroll_up"}},
      {{"go_top", "--modifier", "cmd", "--selection"}, {"go_top", "--modifier=cmd", "--selection"}},
      {{"cycle_hint", "--backward"}, {"cycle_hint", "--backward"}},
      {{"refresh_hints"}, {"refresh_hints"}},
      {{"move_cell", "--direction", "Up", "--count", "2"}, {"move_cell", "--direction=Up", "--count=2"}},
      {{"bisect", "--direction", "up-left"}, {"bisect", "--direction=up-left", "--count=1"}},
      {{"hide_cursor"}, {"hide_cursor"}},
  };
  for (const auto& [typed, sent] : cases) {
    // The table leaves out the leading "action" word; it is also the action of each request, with
    // the name of the mouse or key action as the first argument.
    std::vector<std::string> args{"action"};
    args.insert(args.end(), typed.begin(), typed.end());
    Outcome o = Mivo(args);
    EXPECT_EQ(o.status, 0) << ::testing::PrintToString(typed) << o.err;
    EXPECT_EQ(o.out, "ok action\n");
    ASSERT_FALSE(Sent().empty());
    EXPECT_EQ(Sent().back().action, "action");
    EXPECT_EQ(Sent().back().args, sent) << ::testing::PrintToString(typed);
  }

  // The deprecated pair warns, then acts under its own name.
  Outcome o = Mivo({"action", "mouse_up"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "warning: \"mivo action mouse_up\" is deprecated; use \"mivo action left_click --state up\" "
                   "instead\n");
  EXPECT_EQ(Sent().back().args, std::vector<std::string>{"mouse_up"});
}

TEST_F(CliTest, ActionCommandsRefuseLocally) {
  StartDaemon();
  // A single unknown word such as "left_klick" gets the same answer as no word, unlike a chain
  // with a comma. The two messages about required flags come without a code in brackets, as the
  // parser's own refusals do.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{}, "[INVALID_INPUT] action subcommand required (e.g., mivo action left_click, mivo action scroll_up)\n"},
      {{"left_klick"},
       "[INVALID_INPUT] action subcommand required (e.g., mivo action left_click, mivo action scroll_up)\n"},
      {{"left_click", "--state", "DOWN"}, "[INVALID_INPUT] invalid --state \"DOWN\": expected down or up\n"},
      {{"left_click", "--state", "down", "--toggle"}, "[INVALID_INPUT] --state and --toggle cannot be used together\n"},
      {{"left_click", "--selection", "--bare"}, "[INVALID_INPUT] --selection and --bare cannot be used together\n"},
      {{"move_mouse", "--x", "10"},
       "[INVALID_INPUT] both --x and --y are required when using absolute coordinates\n"},
      {{"move_mouse", "--selection", "--x", "5"},
       "[INVALID_INPUT] --selection cannot be combined with --x, --y, --center, or --window\n"},
      {{"move_mouse", "--center", "--window"}, "[INVALID_INPUT] --center and --window cannot be used together\n"},
      {{"move_monitor", "--name", ""}, "[INVALID_INPUT] --name value must not be empty\n"},
      {{"move_monitor", "--name", "DELL", "--previous"}, "[INVALID_INPUT] --previous cannot be used with --name\n"},
      {{"feed"},
       "[INVALID_INPUT] feed requires at least one key (e.g., mivo action feed o, mivo action feed ctrl+c)\n"},
      {{"feed", "o", "   "}, "[INVALID_INPUT] feed keys cannot be empty\n"},
      {{"save_cursor_pos", "--slot", "1st"},
       "[INVALID_INPUT] invalid --slot \"1st\": names start with a letter and may contain letters, digits, "
       "underscores, and dashes\n"},
      {{"scroll_down", "--steps", "0"}, "[INVALID_INPUT] --steps must be a positive integer\n"},
      {{"move_cell", "--direction", "Up", "--count", "0"}, "[INVALID_INPUT] --count must be at least 1\n"},
      {{"move_cell", "--direction", "sideways"},
       "[INVALID_INPUT] invalid direction \"sideways\" (expected left, right, up, or down)\n"},
      {{"move_cell"}, "required flag(s) \"direction\" not set\n"},
      {{"move_mouse_relative", "--dx", "1"}, "required flag(s) \"dy\" not set\n"},
  };
  for (const auto& [typed, err] : cases) {
    std::vector<std::string> args{"action"};
    args.insert(args.end(), typed.begin(), typed.end());
    Outcome o = Mivo(args);
    EXPECT_EQ(o.status, 1) << ::testing::PrintToString(typed);
    EXPECT_EQ(o.err, err) << ::testing::PrintToString(typed);
  }
  // rfind with position 0 can only match at the start, so the result 0 means "begins with". The
  // list of directions goes on after the part compared here.
  EXPECT_EQ(Mivo({"action", "bisect", "--direction", "sideways"}).err.rfind(
                "[INVALID_INPUT] invalid direction \"sideways\" (expected one of left, right, up, down, up_left, ", 0),
            0u);
  EXPECT_EQ(Mivo({"action", "go_top", "--steps", "3"}).status, 1);  // only directional scrolls have --steps
  EXPECT_TRUE(Sent().empty());

  // Without a daemon, its absence is reported before a missing flag.
  server_->Stop();
  server_.reset();
  EXPECT_EQ(Mivo({"action", "move_cell"}).err, kNotRunning);
  EXPECT_EQ(Mivo({"action", "left_click,left_click"}).err, kNotRunning);
  // The deprecation warning does not depend on the daemon: it is printed first, and the error
  // follows on the same stream.
  Outcome o = Mivo({"action", "mouse_down"});
  EXPECT_EQ(o.err, "warning: \"mivo action mouse_down\" is deprecated; use \"mivo action left_click --state down\" "
                   "instead\n" + kNotRunning);
}

TEST_F(CliTest, SnapPrintsWhereItLanded) {
  StartDaemon();
  // The plain output uses only the role and the point from this reply; the bounds and the source
  // appear with --json alone.
  Reply("action", ipc::OkResponse(
                      "ok", R"({"x":120,"y":48,"role":"AXButton","source":"axtree","bounds":{"x":100,"y":40,"width":40,"height":16}})"));
  // Here each --role stays an argument of its own, unlike in the hints command, where the values
  // are joined with commas.
  Outcome o = Mivo({"action", "snap", "--role", "button", "--role", "link", "--text", "save", "--direction", "right"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "Snapped to AXButton at 120,48\n");
  EXPECT_EQ(Sent().back().args,
            (std::vector<std::string>{"snap", "--direction=right", "--role=button", "--role=link", "--text=save"}));
  // The members keep the order of the daemon's reply, x first. "status --json" differs in this, as
  // it sorts them.
  o = Mivo({"action", "snap", "--json"});
  EXPECT_EQ(o.out,
            "{\n  \"x\": 120,\n  \"y\": 48,\n  \"role\": \"AXButton\",\n  \"source\": \"axtree\",\n  \"bounds\": {\n"
            "    \"x\": 100,\n    \"y\": 40,\n    \"width\": 40,\n    \"height\": 16\n  }\n}\n");
  EXPECT_EQ(Mivo({"action", "snap", "extra"}).status, 1);
  Reply("action", ipc::Refusal("no element found", "ELEMENT_NOT_FOUND"));
  o = Mivo({"action", "snap"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "[IPC_FAILED] no element found (code: ELEMENT_NOT_FOUND)\n");
}


TEST_F(CliTest, QueriesPrintTheirAnswersAsTextOrJSON) {
  StartDaemon();
  // The second display carries a member the client does not know, "extra". It is missing from both
  // expected outputs: the reply is read into a fixed record and written from it, not copied
  // through.
  Reply("query-displays",
        ipc::OkResponse("displays retrieved",
                        R"({"displays":[{"name":"Built-in","x":0,"y":0,"width":1512,"height":982,"scale":2},)"
                        R"({"name":"DELL \"U27\"","x":-1920,"y":-98,"width":1920,"height":1080,"scale":1.5,"extra":1}]})"));
  Reply("query-app", ipc::OkResponse("app retrieved", R"({"bundle_id":"com.example.Notes"})"));
  // The second hint lacks source, identifier and focused, has no role and needs quotes and a
  // backslash escaped, so it covers both the filling of gaps and the quoting of text.
  Reply("query-hints",
        ipc::OkResponse("hints retrieved",
                        R"({"hints":[{"label":"as","role":"ax:AXButton","title":"Save","description":"",)"
                        R"("value":"","source":"axtree","identifier":"axtree-1","focused":true,"x":10,"y":20,)"
                        R"("width":80,"height":24},{"label":"ad","role":"","title":"","description":"tab \"one\"",)"
                        R"("value":"a\\b","x":-5,"y":0,"width":1,"height":2}]})"));
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"query", "displays"},
       "0: Built-in\n  Position: 0,0\n  Size: 1512x982\n  Scale: 2\n"
       "1: DELL \"U27\"\n  Position: -1920,-98\n  Size: 1920x1080\n  Scale: 1.5\n"},
      {{"query", "displays", "--json"},
       "{\n  \"displays\": [\n    {\n      \"name\": \"Built-in\",\n      \"x\": 0,\n      \"y\": 0,\n"
       "      \"width\": 1512,\n      \"height\": 982,\n      \"scale\": 2\n    },\n    {\n"
       "      \"name\": \"DELL \\\"U27\\\"\",\n      \"x\": -1920,\n      \"y\": -98,\n      \"width\": 1920,\n"
       "      \"height\": 1080,\n      \"scale\": 1.5\n    }\n  ]\n}\n"},
      {{"query", "app"}, "bundle_id: com.example.Notes\n"},
      {{"query", "app", "--json"}, "{\n  \"bundle_id\": \"com.example.Notes\"\n}\n"},
      // Only the texts that are not empty follow the rectangle, quoted.
      {{"query", "hints"},
       "2 hints\nas ax:AXButton 10,20 80x24 title=\"Save\"\n"
       "ad  -5,0 1x2 description=\"tab \\\"one\\\"\" value=\"a\\\\b\"\n"},
  };
  for (const auto& c : cases) {
    Outcome o = Mivo(c.args);
    EXPECT_EQ(o.status, 0) << c.args[1] << ": " << o.err;
    EXPECT_EQ(o.out, c.out) << c.args[1];
  }
  // Every key of the record is written, in record order, missing ones as
  // their zero value.
  Outcome hints = Mivo({"query", "hints", "--json"});
  // Parsed with the ordered type, since the test is about the order in which the keys were
  // written.
  const auto printed = nlohmann::ordered_json::parse(hints.out);
  std::vector<std::string> keys;
  for (const auto& [key, value] : printed["hints"][1].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"label", "role", "title", "description", "value", "source",
                                            "identifier", "focused", "x", "y", "width", "height"}));
  EXPECT_EQ(printed["hints"][1]["source"], "");
  EXPECT_EQ(printed["hints"][1]["focused"], false);
  EXPECT_EQ(printed["hints"][0]["focused"], true);

  std::vector<std::string> actions;
  for (const auto& c : Sent()) {
    actions.push_back(c.action);
    EXPECT_TRUE(c.args.empty()) << c.action;
  }
  // Each query ran once as text and once with --json, and both forms sent the same action without
  // arguments. The choice of format stays with the client.
  EXPECT_EQ(actions, (std::vector<std::string>{"query-displays", "query-displays", "query-app", "query-app",
                                               "query-hints", "query-hints"}));
}

TEST_F(CliTest, QueriesOfNothing) {
  StartDaemon();
  // A reply without data is the answer for "no window": the text says so, and --json prints null.
  Reply("query-window", ipc::OkResponse("window retrieved"));
  Reply("query-cursor", ipc::OkResponse("cursor retrieved", R"({"x":5,"y":-7,"display":null,"display_index":null})"));
  Reply("query-hints", ipc::OkResponse("hints retrieved", R"({"hints":[]})"));
  // A null list is kept as null in the JSON and prints nothing as text, whereas an empty hint list
  // stays an empty list and still prints its count, "0 hints".
  Reply("query-displays", ipc::OkResponse("displays retrieved", R"({"displays":null})"));
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"query", "window"}, "No window has focus\n"},
      {{"query", "window", "--json"}, "null\n"},
      {{"query", "cursor"}, "Position: 5,-7\nDisplay: none\n"},
      {{"query", "cursor", "--json"},
       "{\n  \"x\": 5,\n  \"y\": -7,\n  \"display\": null,\n  \"display_index\": null\n}\n"},
      {{"query", "hints"}, "0 hints\n"},
      {{"query", "hints", "--json"}, "{\n  \"hints\": [],\n  \"timed_out_ms\": null\n}\n"},
      {{"query", "displays"}, ""},
      {{"query", "displays", "--json"}, "{\n  \"displays\": null\n}\n"},
  };
  for (const auto& c : cases) {
    Outcome o = Mivo(c.args);
    EXPECT_EQ(o.status, 0) << c.args[1] << ": " << o.err;
    EXPECT_EQ(o.out, c.out) << c.args[1];
  }
  // A scan cut short by its time limit is no empty screen, and says so.
  Reply("query-hints", ipc::OkResponse("hints retrieved", R"({"hints":[],"timed_out_ms":200})"));
  EXPECT_EQ(Mivo({"query", "hints"}).out,
            "0 hints (the scan ran out of its 200 ms time limit before it finished; "
            "raise request_timeout_ms to let it finish)\n");
  EXPECT_EQ(Mivo({"query", "hints", "--json"}).out, "{\n  \"hints\": [],\n  \"timed_out_ms\": 200\n}\n");
  Reply("query-window", ipc::OkResponse("window retrieved", R"({"x":1,"y":2,"width":300,"height":200})"));
  EXPECT_EQ(Mivo({"query", "window"}).out, "Position: 1,2\nSize: 300x200\n");
  // An index without a name (or the reverse) is no display either.
  Reply("query-cursor", ipc::OkResponse("cursor retrieved", R"({"x":1,"y":2,"display":"Built-in","display_index":0})"));
  EXPECT_EQ(Mivo({"query", "cursor"}).out, "Position: 1,2\nDisplay: 0: Built-in\n");
  Reply("query-cursor", ipc::OkResponse("cursor retrieved", R"({"x":1,"y":2,"display_index":0})"));
  EXPECT_EQ(Mivo({"query", "cursor"}).out, "Position: 1,2\nDisplay: none\n");
}

TEST_F(CliTest, QueryHintsTakesTheHintsFlagsItCollectsBy) {
  StartDaemon();
  Reply("query-hints", ipc::OkResponse("hints retrieved", R"({"hints":[]})"));
  Outcome o = Mivo({"query", "hints", "--split-word", "--label-direction", "reverse", "--strategy", "vision",
                    "--role", "button,link", "--text", "save", "--capture-scope", "screen", "--json"});
  ASSERT_EQ(o.status, 0) << o.err;
  ASSERT_EQ(Sent().size(), 1u);
  // The mode command with the same flags would send the same words.
  EXPECT_EQ(Sent().back().action, "query-hints");
  // Copied out of the temporary list, because the next run adds a request and the two argument
  // lists are compared afterwards.
  const std::vector<std::string> rendered = Sent().back().args;
  EXPECT_EQ(Mivo({"hints", "--split-word", "--label-direction", "reverse", "--strategy", "vision", "--role",
                  "button,link", "--text", "save", "--capture-scope", "screen"})
                .status,
            0);
  EXPECT_EQ(Sent().back().args, rendered);
  // Makes the equality above meaningful: two empty lists would be equal as well. One occurrence
  // shows that the flags really arrived, and only once.
  EXPECT_EQ(std::count(rendered.begin(), rendered.end(), "--split-word"), 1);

  struct Case {
    std::vector<std::string> args;
    std::string err_start;
  } refused[] = {
      {{"query", "hints", "--split-word", "--strategy", "axtree,vision"},
       "[INVALID_INPUT] --split-word cannot be combined with a --strategy cycle list"},
      {{"query", "hints", "--strategy", "guess"},
       "[INVALID_INPUT] --strategy requires axtree, vision, contour, or segment"},
      // Flags that act on a mode are not the query's.
      {{"query", "hints", "--action", "left_click"}, "unknown flag: --action"},
      {{"query", "hints", "--targets", "-"}, "unknown flag: --targets"},
      {{"query", "app", "extra"}, "unknown command \"extra\" for \"mivo query app\""},
  };
  // Two requests have been recorded by now, so the check afterwards compares with this number
  // instead of expecting an empty list.
  const std::size_t before = Sent().size();
  for (const auto& c : refused) {
    o = Mivo(c.args);
    EXPECT_EQ(o.status, 1) << c.args[2];
    EXPECT_TRUE(o.err.starts_with(c.err_start)) << o.err;
  }
  EXPECT_EQ(Sent().size(), before);
}

TEST_F(CliTest, QueryFailures) {
  // Without a daemon every subcommand says so, whatever its flags.
  for (const char* sub : {"displays", "cursor", "window", "app", "hints"}) {
    Outcome o = Mivo({"query", sub, "--json"});
    EXPECT_EQ(o.status, 1) << sub;
    EXPECT_EQ(o.err, kNotRunning) << sub;
    EXPECT_EQ(o.out, "") << sub;
  }
  // The same combination of flags is refused by the client's own rules in
  // QueryHintsTakesTheHintsFlagsItCollectsBy. Without a daemon its absence is reported instead, so
  // for queries the daemon is checked first.
  EXPECT_EQ(Mivo({"query", "hints", "--split-word", "--strategy", "axtree,vision"}).err, kNotRunning);
  // The group alone shows its help, daemon or not.
  Outcome help = Mivo({"query"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("  displays"), std::string::npos) << help.out;

  StartDaemon();
  Reply("query-window", ipc::Refusal("failed to query window: no access", ipc::kCodeActionFailed));
  Outcome o = Mivo({"query", "window", "--json"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "[IPC_FAILED] failed to query window: no access (code: ERR_ACTION_FAILED)\n");

  // Replies that are valid JSON but hold the wrong types. The cause names the kind found, the path
  // to it, such as displays[1].scale, and what was expected. 18446744073709551615 is 2^64 - 1, an
  // integer but beyond the signed 64-bit range, so it gets a message of its own.
  struct Case {
    std::string sub, data, cause;
  } undecodable[] = {
      {"app", R"({"bundle_id":7})", "cannot read number bundle_id as a string"},
      {"cursor", R"({"x":1.5,"y":0})", "cannot read number x as an integer"},
      {"cursor", R"({"x":18446744073709551615})", "cannot read number x as an integer within 64 bits"},
      {"window", R"([1,2])", "cannot read array data as an object"},
      {"displays", R"({"displays":[{"name":"a"},{"scale":"2"}]})", "cannot read string displays[1].scale as a number"},
      {"hints", R"({"hints":[{"focused":"yes"}]})", "cannot read string hints[0].focused as a boolean"},
  };
  for (const auto& c : undecodable) {
    Reply("query-" + c.sub, ipc::OkResponse("ok", c.data));
    o = Mivo({"query", c.sub});
    EXPECT_EQ(o.status, 1) << c.sub;
    // In the displays case the first entry is readable and only the second fails, yet nothing is
    // printed: the whole reply is decoded before any output.
    EXPECT_EQ(o.out, "") << c.sub;
    EXPECT_EQ(o.err, "[SERIALIZATION_FAILED] failed to read query response: " + c.cause + "\n") << c.sub;
  }
}

}  // namespace
}  // namespace mivo::cli
