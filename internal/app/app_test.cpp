#include "internal/app/app.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>

#include "internal/app/sequence/children_testing.hpp"
#include "internal/app/signals.hpp"
#include "internal/config/derived.hpp"
#include "internal/ports/portstest/portstest.hpp"
#include "internal/syncutil/nothreads_testing.hpp"

namespace mivo::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A Capture that also writes each message to standard error, where a death
// test reads what the process said before it ended.
class EchoingCapture : public logging::Capture {
 public:
  void Log(logging::Level level, std::string_view message, std::span<const logging::Field> fields,
           const std::source_location& where) override {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    Capture::Log(level, message, fields, where);
  }
};

// Whether the signal takes the system's default action.
bool IsDefault(int signo) {
  struct sigaction sa {};
  sigaction(signo, nullptr, &sa);
  return sa.sa_handler == SIG_DFL;
}
bool SigtermIsDefault() { return IsDefault(SIGTERM); }

template <class Pred>
void Await(Pred pred) {
  while (!pred()) std::this_thread::sleep_for(2ms);
}

// An App over the port fakes, without the platform's native observers.
class AppTest : public ::testing::Test {
 protected:
  AppTest() {
    cfg = std::make_shared<config::Config>(config::DefaultConfig());
    cfg->systray.enabled = false;
    cfg->sticky_modifiers.enabled = false;
  }
  ~AppTest() override {
    if (app) {
      app->Stop();
      if (runner.joinable()) runner.join();
      app->Cleanup();
      app.reset();
    }
    // An App leaves the signals caught for the rest of the process; the
    // test binary goes on.
    signals::Release();
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // A directory of the test's own, made on first use (a death test's child
  // never removes one).
  const fs::path& Dir() {
    if (dir_.empty()) {
      dir_ = fs::temp_directory_path() / ("mivo-app-" + std::to_string(::getpid()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
      fs::create_directories(dir_);
    }
    return dir_;
  }

  Ports MakePorts() {
    Ports p;
    p.logger = log;
    p.system = fakes.system;
    p.overlay = fakes.overlay;
    p.accessibility = fakes.accessibility;
    p.vision = fakes.vision;
    p.hotkeys = fakes.hotkeys;
    p.event_tap = fakes.event_tap;
    p.ipc = fakes.ipc;
    p.app_watcher = fakes.app_watcher;
    p.key_feed = fakes.key_feed;
    p.mouse = fakes.mouse;
    p.clipboard = fakes.clipboard;
    p.platform_quit = [this] {
      ++quits;
      if (quit_blocks) syncutil::Signal().Wait();  // a native loop that never takes the request
    };
    p.native = false;
    p.clock = clock;
    return p;
  }

  derrors::Result<std::unique_ptr<App>> Make(Ports ports, std::string path = "") {
    return New({WithConfig(cfg), WithConfigPath(std::move(path)), WithPorts(std::move(ports))});
  }

  // Builds the App and starts Run on a task of its own.
  void Launch(Ports ports, std::string path = "") {
    auto made = Make(std::move(ports), std::move(path));
    ASSERT_TRUE(made) << made.error().Text();
    app = std::move(*made);
    events = app->Events()->SubscribeTo(1024);
    std::promise<derrors::MaybeError> done;
    result = done.get_future();
    runner = std::thread([this, done = std::move(done)]() mutable { done.set_value(app->Run()); });
  }

  // Builds and runs the App until "ready".
  void Start(std::string path = "") { StartWith(MakePorts(), std::move(path)); }
  void StartWith(Ports ports, std::string path = "") {
    Launch(std::move(ports), std::move(path));
    ASSERT_TRUE(app);
    for (int i = 0; i < 2000 && !app->Ready(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(app->Ready());
  }

  // Runs the App over a configuration file that sets hint_characters to
  // "ab", as the launcher loaded it; answers the file's path.
  fs::path StartOverAFile() {
    const fs::path path = Dir() / "config.toml";
    std::ofstream(path) << "[hints]\nhint_characters = \"ab\"\n";
    cfg->hints.hint_characters = "ab";
    Start(path.string());
    return path;
  }

  // The hook runs a command that its shell starts in the background and
  // that sleeps for long once it has written its process id to a file.
  void SlowHook(config::StringOrStringArray& hook) {
    cfg->general.shell.darwin = {"/bin/sh", "-c"};
    hook = {"exec " + sequence::testing::SlowCommand(HookChildFile().string())};
  }
  fs::path HookChildFile() { return Dir() / "hook-child.pid"; }
  // Waits until the slow hook's command runs; answers its process id.
  pid_t HookChild() { return sequence::testing::SlowCommandPid(HookChildFile().string()); }

  // Ports over a socket file of the test's own, the log echoed to standard
  // error, and an exit seam that says on standard error whether the socket
  // file and the slow hook's command outlived the App (for death tests).
  Ports PortsThatReportTheEnd() {
    log = std::make_shared<EchoingCapture>();
    const fs::path dir = Dir();
    const std::string path = (dir / "mivo.sock").string();
    Ports ports = MakePorts();
    ports.ipc = nullptr;
    ports.socket_path = path;
    ports.exit = [dir, path, child_file = HookChildFile()](int status) {
      pid_t child = 0;
      std::ifstream(child_file) >> child;
      std::fprintf(stderr, "socket file %s, hook's child %s\n", fs::exists(path) ? "kept" : "removed",
                   child == 0 ? "never ran" : (sequence::testing::EndsSoon(child) ? "ended" : "still running"));
      fs::remove_all(dir);
      std::_Exit(status);
    };
    return ports;
  }

  // Runs the App with the slow quit hook until its wait for shutdown has
  // ended on a SIGTERM (for death tests).
  void ShutDownWithASlowQuitHook() {
    SlowHook(cfg->hooks.on_quit);
    StartWith(PortsThatReportTheEnd());
    ::raise(SIGTERM);
    runner.join();
  }

  // Runs the App over a native loop that never takes the stop request (for
  // death tests).
  void StartWithAStuckNativeLoop() {
    Ports ports = PortsThatReportTheEnd();
    quit_blocks = true;
    StartWith(ports);
  }

  // A main queue that nobody serves: leaving the mode in the clean-up waits
  // for good. Fired once the clean-up waits there.
  std::shared_ptr<syncutil::Signal> StuckMainQueue(Ports& ports) {
    auto stuck = std::make_shared<syncutil::Signal>();
    ports.serve_main_queue = [stuck](const std::function<void()>&) {
      stuck->Fire();
      syncutil::Signal().Wait();
    };
    return stuck;
  }

  // Runs the App over a socket of its own and cleans up with a main queue
  // that nobody serves, to just before the clean-up's limit and past it (for
  // death tests).
  void CleanUpWithAMainQueueNobodyServes() {
    Ports ports = PortsThatReportTheEnd();
    auto stuck = StuckMainQueue(ports);
    StartWith(ports);
    ASSERT_TRUE(fs::exists(Dir() / "mivo.sock"));
    app->Quit();
    runner.join();
    std::thread cleanup([this] { app->Cleanup(); });
    ASSERT_TRUE(stuck->WaitFor(10s));
    ASSERT_TRUE(clock->BlockUntilSleepers(1));
    clock->Advance(10s - 1ms);
    ASSERT_TRUE(clock->BlockUntilSleepers(1));
    std::fprintf(stderr, "still cleaning up just before the limit\n");
    clock->Advance(1ms);
    cleanup.join();
  }

  // Cleanup, whose waits run on the fake clock: the hooks still running get
  // their second there, beside the watch over the whole clean-up.
  void CleanupPastTheHookWait() {
    std::thread cleanup([this] { app->Cleanup(); });
    ASSERT_TRUE(clock->BlockUntilSleepers(2));
    clock->Advance(1s);
    cleanup.join();
  }

  // The names of the events published since the last call.
  std::vector<std::string> Published() {
    std::vector<std::string> out;
    while (true) {
      auto e = events.Events().TryRecv();
      if (!e.Ok()) break;
      out.push_back(e.value->name);
    }
    return out;
  }
  std::size_t Logged(std::string_view message) { return log->Find(message).size(); }
  // The releases of Cleanup that reach the ports, in order.
  std::vector<std::string> CleanupCalls() const {
    std::vector<std::string> out;
    for (const auto& call : fakes.recorder->Calls()) {
      const std::string name = call.port + "." + call.op;
      for (std::string_view want :
           {"ipc.Stop", "hotkeys.UnregisterAll", "eventtap.Destroy", "overlay.Destroy", "appwatcher.Stop"}) {
        if (name == want) out.push_back(name);
      }
    }
    return out;
  }
  static std::string Slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  portstest::Fakes fakes;
  std::shared_ptr<config::Config> cfg;
  std::shared_ptr<logging::Capture> log = std::make_shared<logging::Capture>();
  std::shared_ptr<clock::Fake> clock = std::make_shared<clock::Fake>();
  std::atomic<bool> quit_blocks{false};
  std::unique_ptr<App> app;
  std::thread runner;
  std::future<derrors::MaybeError> result;
  event::Subscription events;
  std::atomic<int> quits{0};
  fs::path dir_;
};

TEST_F(AppTest, RunsUntilStoppedAndCleansUpOnceInOrder) {
  Start();
  EXPECT_TRUE(fakes.app_watcher->Started());
  EXPECT_EQ(fakes.hotkeys->Registered().size(), cfg->hotkeys.bindings.size());
  EXPECT_TRUE(fakes.ipc->IsRunning());
  EXPECT_EQ(Logged("Mivo is running"), 1u);
  EXPECT_EQ(fakes.event_tap->Count("Disable"), 1u);  // off until a mode needs it

  app->Quit();
  app->Quit();
  ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_FALSE(result.get());
  runner.join();
  EXPECT_EQ(Logged("Graceful shutdown completed"), 1u);
  EXPECT_EQ(quits, 2);

  fakes.recorder->Clear();
  app->Cleanup();
  app->Cleanup();
  EXPECT_EQ(CleanupCalls(), (std::vector<std::string>{"ipc.Stop", "hotkeys.UnregisterAll", "eventtap.Destroy",
                                                      "overlay.Destroy", "appwatcher.Stop"}));
  EXPECT_TRUE(fakes.hotkeys->Registered().empty());
  auto names = Published();
  EXPECT_EQ(names.front(), "ready");
  EXPECT_NE(std::find(names.begin(), names.end(), "quit"), names.end());
}

TEST_F(AppTest, ASocketThatCannotBeBoundRollsBackEveryPhase) {
  Ports ports = MakePorts();
  ports.ipc = nullptr;
  const fs::path blocker = Dir() / "file";
  std::ofstream(blocker).put('x');
  ports.socket_path = (blocker / "mivo.sock").string();
  auto made = Make(ports);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().Code(), derrors::kIPCFailed);
  EXPECT_EQ(made.error().Message(), "failed to create IPC server");
  auto lines = log->Find("Initialization failed, cleaning up partially allocated resources");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, logging::Level::kError);
  EXPECT_EQ(lines[0].FieldText("phase"), "eventtap_ipc");
  EXPECT_FALSE(derrors::Is(made.error(), ErrAlreadyRunning()));
  EXPECT_EQ(fakes.app_watcher->Count("Stop"), 1u);
  EXPECT_FALSE(fakes.event_tap->Destroyed());  // its clean-up was never pushed
}

TEST_F(AppTest, TheModeTableHoldsTheVimMode) {
  Start();
  EXPECT_NE(app->Modes()->GetState().modes.Find(domain::Mode::kVim), nullptr);
  EXPECT_NE(app->Modes()->GetState().modes.Find(domain::Mode::kHints), nullptr);
}

TEST_F(AppTest, StopAndStartSwitchTheDaemonOffAndOn) {
  Start();
  Published();
  app->SetEnabled(false);
  EXPECT_TRUE(fakes.hotkeys->Registered().empty());
  app->SetEnabled(false);
  EXPECT_EQ(Published(), std::vector<std::string>{"disable"});
  app->SetEnabled(true);
  EXPECT_EQ(fakes.hotkeys->Registered().size(), cfg->hotkeys.bindings.size());
  EXPECT_EQ(Published(), std::vector<std::string>{"enable"});
  EXPECT_FALSE(app->ToggleEnabled());
  EXPECT_TRUE(app->ToggleEnabled());

  // The controller refuses mode commands while off, and answers status.
  auto ctl = app->IPCController();
  app->SetEnabled(false);
  auto refused = ctl->HandleCommand(ctx::Context::Background(), {.action = "hints"});
  EXPECT_EQ(refused.code, ipcwire::kCodeNotRunning);
  auto status = ctl->HandleCommand(ctx::Context::Background(), {.action = "status"});
  EXPECT_TRUE(status.success);
  EXPECT_NE(status.data->find("\"enabled\":false"), std::string::npos);
}

TEST_F(AppTest, FailedReloadKeepsTheConfigurationAndRestoresHotkeys) {
  const fs::path path = StartOverAFile();
  Published();
  std::ofstream(path) << "[hints\n";
  auto err = app->ReloadConfig(ctx::Context::Background(), path.string());
  ASSERT_TRUE(err);
  EXPECT_EQ(err->Code(), derrors::kInvalidConfig);
  EXPECT_EQ(app->Config()->hints.hint_characters, "ab");
  EXPECT_EQ(fakes.hotkeys->Registered().size(), cfg->hotkeys.bindings.size());
  EXPECT_EQ(Published(), std::vector<std::string>{"config_reload"});

  std::ofstream(path) << "[hints]\nhint_characters = \"xyz\"\n";
  EXPECT_FALSE(app->ReloadConfig(ctx::Context::Background(), path.string()));
  EXPECT_EQ(app->Config()->hints.hint_characters, "xyz");
}

// A key or a table header of 40,000 parts: the reload asked over the socket
// is refused with the place of the key, and the daemon keeps running the
// configuration it had.
TEST_F(AppTest, AReloadOfADeepFileIsRefusedAndTheConfigurationKept) {
  const fs::path path = StartOverAFile();
  auto ctl = app->IPCController();
  std::string deep = "a";
  for (int i = 1; i < 40000; ++i) deep += ".a";
  const std::pair<std::string, std::string> cases[] = {
      {deep + " = 1\n", "line 1, column 1: key path 40000 parts deep, more than the 256 allowed"},
      {"[hints]\nhint_characters = \"xyz\"\n[" + deep + "]\n", "line 3, column 1: key path 40000 parts deep"},
  };
  for (const auto& [text, where] : cases) {
    std::ofstream(path, std::ios::trunc) << text;
    const ipcwire::Response reply = ctl->HandleCommand(ctx::Context::Background(), {.action = "reload"});
    EXPECT_FALSE(reply.success);
    EXPECT_EQ(reply.code, ipcwire::kCodeActionFailed);
    EXPECT_THAT(reply.message, ::testing::StartsWith("failed to reload config: [INVALID_CONFIG] configuration validate "
                                                     "config failed: [INVALID_CONFIG] configuration parse config file"));
    EXPECT_THAT(reply.message, ::testing::HasSubstr(where));
    EXPECT_EQ(app->Config()->hints.hint_characters, "ab");
    EXPECT_EQ(app->GetConfigPath(), path.string());
    EXPECT_EQ(fakes.hotkeys->Registered().size(), cfg->hotkeys.bindings.size());
    EXPECT_TRUE(ctl->HandleCommand(ctx::Context::Background(), {.action = "status"}).success);
  }
}

// Status names the file the running configuration came from, also once that
// file is gone and a reload of it has been refused.
TEST_F(AppTest, StatusNamesTheLoadedFileAfterItIsDeleted) {
  const fs::path path = StartOverAFile();
  auto ctl = app->IPCController();
  auto status_config = [&] {
    const ipcwire::Response reply = ctl->HandleCommand(ctx::Context::Background(), {.action = "status"});
    EXPECT_TRUE(reply.success);
    return nlohmann::json::parse(reply.data.value_or("{}")).value("config", "");
  };
  EXPECT_EQ(status_config(), path.string());
  fs::remove(path);
  EXPECT_EQ(status_config(), path.string());
  EXPECT_FALSE(ctl->HandleCommand(ctx::Context::Background(), {.action = "reload"}).success);
  EXPECT_EQ(status_config(), path.string());
  EXPECT_EQ(app->Config()->hints.hint_characters, "ab");
}

TEST_F(AppTest, RunTimeSet) {
  Start();
  auto bad = app->SetConfigField(ctx::Context::Background(), "hints.hint_characters", "a");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->Code(), derrors::kInvalidConfig);
  EXPECT_EQ(bad->Message(), "config-set validation");
  EXPECT_EQ(fakes.hotkeys->Registered().size(), cfg->hotkeys.bindings.size());

  // On the defaults there is no file: the change holds in memory only.
  EXPECT_FALSE(app->SetConfigField(ctx::Context::Background(), "scroll.invert_scroll", "true"));
  EXPECT_TRUE(app->Config()->scroll.invert_scroll);
  EXPECT_TRUE(app->IsScrollInverted());
  EXPECT_EQ(Logged("Config field updated at runtime"), 1u);
}

TEST_F(AppTest, HooksRunWithTheEventEnvironmentAndTheQuitHookIsBounded) {
  const fs::path out = Dir() / "hooks.txt";
  cfg->general.shell.darwin = {"/bin/sh", "-c"};
  cfg->hooks.on_mode_exit = {"exec echo \"$MIVO_EVENT $MIVO_REASON\" >> " + out.string()};
  cfg->hooks.on_app_focus = {"exec echo \"$MIVO_EVENT $MIVO_BUNDLE_ID\" >> " + out.string()};
  cfg->hooks.on_quit = {"hints", "exec sleep 5"};
  Start();
  app->SetEnabled(false);
  fakes.app_watcher->FireActivate("Files", "com.example.files");  // off: no app_focus hook
  app->Events()->Publish(event::Event{.name = "mode_exit", .reason = "canceled"});
  for (int i = 0; i < 2000 && Slurp(out).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(Slurp(out), "mode_exit canceled\n");

  app->Quit();
  runner.join();
  CleanupPastTheHookWait();
  EXPECT_EQ(Logged("Timed out waiting for the quit hook"), 1u);
}

TEST_F(AppTest, ApplicationActivationsDeferHotkeysWhileAModeRuns) {
  cfg->general.excluded_apps = {"com.example.secret"};
  Start();
  fakes.app_watcher->FireActivate("Secret", "com.example.secret");
  for (int i = 0; i < 2000 && !fakes.hotkeys->Registered().empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(fakes.hotkeys->Registered().empty());

  app->Modes()->SetModeHints();
  fakes.app_watcher->FireActivate("Files", "com.example.files");
  EXPECT_TRUE(app->State()->HotkeyRefreshPending());
  EXPECT_TRUE(fakes.hotkeys->Registered().empty());
  auto names = Published();
  EXPECT_EQ(std::count(names.begin(), names.end(), "app_focus"), 2);

  fakes.app_watcher->FireScreenParametersChanged();
  fakes.app_watcher->FireMissionControlActivated();
  names = Published();
  EXPECT_EQ(std::count(names.begin(), names.end(), "screen_change"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "mission_control_activated"), 1);
}

// An accessibility port whose collection waits until the test lets it go: a
// hints activation then holds the mode handler as long as the test likes.
class StalledAccessibility : public portstest::FakeAccessibility {
 public:
  using FakeAccessibility::FakeAccessibility;
  derrors::Result<std::vector<element::ElementPtr>> ClickableElements(const ctx::Context& c,
                                                                       const ports::ElementFilter& f) override {
    entered.Fire();
    let_go.Wait();
    return FakeAccessibility::ClickableElements(c, f);
  }
  syncutil::Signal entered;
  syncutil::Signal let_go;
};

TEST_F(AppTest, StatusAnswersWhileAnActivationHoldsTheModeHandler) {
  auto stalled = std::make_shared<StalledAccessibility>(fakes.recorder);
  Ports ports = MakePorts();
  ports.accessibility = stalled;
  StartWith(std::move(ports));
  auto ctl = app->IPCController();
  std::thread activation([&] { (void)ctl->HandleCommand(ctx::Context::Background(), {.action = "hints"}); });
  stalled->entered.Wait();
  auto status = std::async(std::launch::async,
                           [&] { return ctl->HandleCommand(ctx::Context::Background(), {.action = "status"}); });
  // Only a guard against hanging: the answer must come while the activation
  // still holds the handler, so the wait ends before it is let go.
  const bool answered = status.wait_for(60s) == std::future_status::ready;
  stalled->let_go.Fire();
  activation.join();
  ASSERT_TRUE(answered) << "status waited for the activation";
  const ipcwire::Response reply = status.get();
  EXPECT_TRUE(reply.success) << reply.message;
  ASSERT_TRUE(reply.data.has_value());
  EXPECT_NE(reply.data->find("\"mode\":\"idle\""), std::string::npos) << *reply.data;
  EXPECT_NE(reply.data->find("\"cursor_follow_selection\":null"), std::string::npos) << *reply.data;
}

// Where no task can be started the daemon refuses or does without, logs it,
// and goes on; once tasks can be started again everything works.
TEST_F(AppTest, WithoutNewThreadsTheDaemonLogsRefusesAndGoesOn) {
  const fs::path out = Dir() / "hooks.txt";
  cfg->general.shell.darwin = {"/bin/sh", "-c"};
  cfg->hooks.on_mode_exit = {"exec echo \"$MIVO_EVENT\" >> " + out.string()};
  Start();
  auto ctl = app->IPCController();
  {
    syncutil::NoNewThreads none;
    fakes.app_watcher->FireActivate("Files", "com.example.files");
    app->Events()->Publish(event::Event{.name = "mode_exit", .reason = "canceled"});
    ASSERT_EQ(fakes.hotkeys->Press("Cmd+Shift+Space"), 1);
    const ipcwire::Response status = ctl->HandleCommand(ctx::Context::Background(), {.action = "status"});
    EXPECT_TRUE(status.success) << status.message;
    for (int i = 0; i < 2000 && Logged("Failed to run hook") == 0; ++i) std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(Logged("Failed to run hook"), 1u);
  EXPECT_EQ(Logged("Hotkey press dropped"), 1u);
  EXPECT_GE(Logged("Failed to refresh for the focused app"), 1u);
  // Everything works again.
  app->Events()->Publish(event::Event{.name = "mode_exit", .reason = "canceled"});
  for (int i = 0; i < 2000 && Slurp(out).empty(); ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(Slurp(out), "mode_exit\n");
  const std::size_t scans = fakes.accessibility->Count("ClickableElements");
  ASSERT_EQ(fakes.hotkeys->Press("Cmd+Shift+Space"), 1);  // hints: a scan for elements
  for (int i = 0; i < 2000 && fakes.accessibility->Count("ClickableElements") == scans; ++i) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_GT(fakes.accessibility->Count("ClickableElements"), scans);
}

// --- Start-up and shutdown edges --------------------------------------------

// Uses up every descriptor the process may open, for the length of a scope.
class NoDescriptorsLeft {
 public:
  NoDescriptorsLeft() {
    getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit low = saved_;
    low.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, 256);
    setrlimit(RLIMIT_NOFILE, &low);
    for (int fd; (fd = ::dup(0)) >= 0;) taken_.push_back(fd);
  }
  ~NoDescriptorsLeft() {
    for (int fd : taken_) ::close(fd);
    setrlimit(RLIMIT_NOFILE, &saved_);
  }

 private:
  rlimit saved_{};
  std::vector<int> taken_;
};

TEST_F(AppTest, StartUpFailsWhenTheStopSignalCannotBeMade) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers probe memory through a pipe of their own, which fails
  // here and reads as a fault of the code under test.
  GTEST_SKIP() << "needs descriptors the sanitizer runtime would not get";
#endif
  derrors::Result<std::unique_ptr<App>> made = derrors::Fail(derrors::Error::Plain("not built"));
  {
    NoDescriptorsLeft full;
    made = Make(MakePorts());
  }
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().Code(), derrors::kInternal);
  EXPECT_EQ(made.error().Message(), "failed to create the stop signal");
  auto lines = log->Find("Initialization failed, cleaning up partially allocated resources");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].FieldText("phase"), "shutdown_signals");
  EXPECT_TRUE(fakes.recorder->Calls().empty());  // nothing was built
  EXPECT_TRUE(SigtermIsDefault());
}

// The signals are caught from the start of New, so one that comes before Run
// waits (here before Run starts) is answered by the graceful shutdown rather
// than the default action. They stay caught after the clean-up, when the
// process is about to end by itself: a signal then waits unanswered, and
// the next App's start drops it. A hang-up (the terminal that launched the
// daemon closed) counts as one of them; SIGQUIT keeps its default action
// throughout.
TEST_F(AppTest, ASignalBeforeRunWaitsEndsInTheGracefulShutdown) {
  for (int signo : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signo));
    fakes = portstest::Fakes{};
    log->Clear();
    quits = 0;
    auto made = Make(MakePorts());
    ASSERT_TRUE(made) << made.error().Text();
    EXPECT_FALSE(IsDefault(signo));
    EXPECT_TRUE(IsDefault(SIGQUIT));
    ASSERT_EQ(::raise(signo), 0);
    EXPECT_FALSE((*made)->Run());
    std::vector<std::string> said;
    for (const auto& e : log->Entries()) {
      if (e.message.find("shutdown") != std::string::npos || e.message.find("Shutting") != std::string::npos) {
        said.push_back(e.message);
      }
    }
    EXPECT_EQ(said, (std::vector<std::string>{"Received shutdown signal, starting graceful shutdown",
                                              "Shutting down gracefully, press Ctrl+C again to force quit",
                                              "Graceful shutdown completed"}));
    EXPECT_EQ(quits, 1);
    EXPECT_FALSE(IsDefault(signo));
    (*made)->Cleanup();
    made->reset();
    EXPECT_FALSE(IsDefault(signo));
    ASSERT_EQ(::raise(signo), 0);  // the next round's App drops it
  }
}

// A forced end leaves at once with status 1 and skips the clean-up, yet
// leaves nothing behind: the socket file goes, and so does the command of a
// hook still running.
TEST_F(AppTest, ASecondSignalForcesTheExit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        SlowHook(cfg->hooks.on_ready);
        StartWithAStuckNativeLoop();
        ASSERT_NE(HookChild(), 0);
        ::raise(SIGINT);
        ::raise(SIGINT);
        runner.join();
      },
      ::testing::ExitedWithCode(1),
      "press Ctrl\\+C again to force quit\nReceived second signal, forcing shutdown\n"
      "(.*\n)?socket file removed, hook's child ended");
}

// The signals stay caught after the wait for shutdown: one that comes
// between its end and the end of the clean-up (a second Ctrl+C, a terminal
// closing after a SIGTERM) is the forced end. It cuts the clean-up short and
// ends the process with status 1, with the socket file removed and the
// command of the quit hook ended.
TEST_F(AppTest, ASignalDuringTheCleanUpForcesTheEnd) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    int signo;
    std::function<void()> run;  // up to the signal, which comes last
    const char* child;          // what became of the quit hook's command
  } cases[] = {
      {"after the wait for shutdown, before the clean-up", SIGHUP, [this] { ShutDownWithASlowQuitHook(); },
       "(never ran|ended)"},
      {"while the quit hook runs", SIGINT,
       [this] {
         ShutDownWithASlowQuitHook();
         std::thread([this] { app->Cleanup(); }).detach();
         ASSERT_NE(HookChild(), 0);
       },
       "ended"},
      {"while leaving the mode, after a stop", SIGTERM,
       [this] {
         Ports ports = PortsThatReportTheEnd();
         auto stuck = StuckMainQueue(ports);
         StartWith(ports);
         app->Quit();
         runner.join();
         std::thread([this] { app->Cleanup(); }).detach();
         ASSERT_TRUE(stuck->WaitFor(10s));
       },
       "never ran"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          c.run();
          ::raise(c.signo);
          app->Cleanup();  // waits for the one under way, or runs it
        },
        ::testing::ExitedWithCode(1),
        std::string("Received second signal, forcing shutdown\n(.*\n)?socket file removed, hook's child ") + c.child);
  }
}

TEST_F(AppTest, TheNativeLoopGetsTenSecondsAfterASignal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        StartWithAStuckNativeLoop();
        ::raise(SIGTERM);
        ASSERT_TRUE(clock->BlockUntilSleepers(1));
        clock->Advance(10s - 1ms);
        ASSERT_TRUE(clock->BlockUntilSleepers(1));
        std::fprintf(stderr, "still waiting just before the limit\n");
        clock->Advance(1ms);
        runner.join();
      },
      ::testing::ExitedWithCode(1), "still waiting just before the limit\nShutdown timeout exceeded, forcing shutdown");
}

// A clean-up that does not end (here its mode exit, which waits for the main
// queue that nobody serves) does not keep the process: past the limit it
// ends all the same, with status 0 and its socket file gone.
TEST_F(AppTest, ACleanUpPastItsLimitEndsTheProcessWithItsSocketRemoved) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(CleanUpWithAMainQueueNobodyServes(), ::testing::ExitedWithCode(0),
              "still cleaning up just before the limit\nClean-up timeout exceeded, exiting\nsocket file removed");
}

TEST_F(AppTest, ASocketServerThatCannotStartFailsRunAndCleanupStillRunsEveryStep) {
  fakes.ipc->FailOn("Start", derrors::Error::Plain("address already in use"));
  Launch(MakePorts());
  ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
  const derrors::MaybeError err = result.get();
  runner.join();
  ASSERT_TRUE(err);
  EXPECT_EQ(err->Code(), derrors::kIPCFailed);
  EXPECT_EQ(err->Message(), "failed to start IPC server");
  EXPECT_EQ(err->Cause()->Text(), "address already in use");
  EXPECT_EQ(Logged("Failed to start IPC server"), 1u);
  // Nothing after the socket server's start ran.
  EXPECT_FALSE(fakes.app_watcher->Started());
  EXPECT_TRUE(fakes.hotkeys->Registered().empty());
  EXPECT_EQ(Logged("Mivo is running"), 0u);
  EXPECT_FALSE(app->Ready());

  fakes.recorder->Clear();
  app->Cleanup();
  EXPECT_EQ(CleanupCalls(),
            (std::vector<std::string>{"ipc.Stop", "eventtap.Destroy", "overlay.Destroy", "appwatcher.Stop"}));
  EXPECT_TRUE(Published().empty());  // neither "ready" nor, without hooks, "quit"
  EXPECT_FALSE(SigtermIsDefault());  // caught until the process ends
}

// A launch that lost the race to start: the winner holds the endpoint's
// lock (it may not have bound its socket yet) or already listens there.
TEST_F(AppTest, ALaunchThatLostTheRaceToStartIsAlreadyRunning) {
  struct Case {
    const char* name;
    // Plays the winner at the socket path; answers the descriptor to close.
    std::function<int(const std::string& path)> win;
    bool socket_stays;
  } cases[] = {
      {"lock held, no socket yet",
       [](const std::string& path) {
         const int lock = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
         EXPECT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
         return lock;
       },
       false},
      {"socket listened on",
       [](const std::string& path) {
         const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
         sockaddr_un addr{};
         addr.sun_family = AF_UNIX;
         std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
         EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
         EXPECT_EQ(::listen(listener, 8), 0);
         return listener;
       },
       true},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = Dir() / std::to_string(round++);
    fs::create_directory(dir);
    const std::string path = (dir / "mivo.sock").string();
    const int winner = c.win(path);
    ASSERT_GE(winner, 0);

    Ports ports = MakePorts();
    ports.ipc = nullptr;
    ports.socket_path = path;
    auto made = Make(ports);
    ::close(winner);
    ASSERT_FALSE(made);
    EXPECT_TRUE(derrors::Is(made.error(), ErrAlreadyRunning())) << made.error().Text();
    EXPECT_EQ(made.error().Code(), derrors::kIPCFailed);
    auto lines = log->Find("Initialization failed, cleaning up partially allocated resources");
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(round));
    EXPECT_EQ(lines.back().level, logging::Level::kDebug);
    EXPECT_EQ(fakes.app_watcher->Count("Stop"), static_cast<std::size_t>(round));  // rolled back all the same
    EXPECT_EQ(fs::exists(path), c.socket_stays);  // the other daemon's socket is never removed
  }
}

// --- Accessibility priming ---------------------------------------------------

// Priming answers from a script; the priming of `waits` holds its try until
// its context ends.
class ScriptedPriming : public portstest::FakeAccessibility {
 public:
  using FakeAccessibility::FakeAccessibility;

  std::string waits;
  std::vector<derrors::Result<bool>> answers;  // one per try; primed once they run out
  syncutil::Signal waiting;
  syncutil::Signal wait_ended;
  std::atomic<bool> ended_by_cancel{false};

  derrors::Result<bool> PrimeApplication(const ctx::Context& c, const std::string& bundle_id) override {
    (void)FakeAccessibility::PrimeApplication(c, bundle_id);  // recorded
    if (bundle_id == waits) {
      waiting.Fire();
      c.Wait();
      ended_by_cancel = derrors::Is(c.Err(), derrors::ErrCanceled());
      wait_ended.Fire();
      return derrors::Fail(*c.Err());
    }
    std::scoped_lock lock(script_mu_);
    return next_ < answers.size() ? answers[next_++] : derrors::Result<bool>(true);
  }

 private:
  std::mutex script_mu_;
  std::size_t next_ = 0;
};

TEST_F(AppTest, ANewActivationCancelsThePrimingInProgress) {
  auto ax = std::make_shared<ScriptedPriming>(fakes.recorder);
  ax->waits = "com.example.slow";
  Ports ports = MakePorts();
  ports.accessibility = ax;
  StartWith(ports);
  fakes.app_watcher->FireActivate("Slow", "com.example.slow");
  ASSERT_TRUE(ax->waiting.WaitFor(10s));
  fakes.app_watcher->FireActivate("Files", "com.example.files");
  ASSERT_TRUE(ax->wait_ended.WaitFor(10s));  // before any shutdown cancels it
  EXPECT_TRUE(ax->ended_by_cancel);

  app->Quit();
  runner.join();
  app->Cleanup();
  app.reset();  // joins the priming tasks
  std::vector<std::string> primed;
  for (const auto& call : ax->Calls()) {
    if (call.op == "PrimeApplication") primed.push_back(call.args.at(0));
  }
  EXPECT_EQ(primed, (std::vector<std::string>{"com.example.slow", "com.example.files"}));
  EXPECT_EQ(Logged("Accessibility priming failed"), 1u);  // the cancelled try ended its task
}

TEST_F(AppTest, PrimingTriesUpToFiveTimesUntilPrimedOrFailed) {
  const derrors::Error failed = derrors::New(derrors::kAccessibilityFailed, "no such application");
  struct Case {
    const char* name;
    bool hints;
    std::vector<derrors::Result<bool>> answers;
    std::size_t tries;
  } cases[] = {
      {"never primed", true, {false, false, false, false, false, false}, 5},
      {"primed on the third try", true, {false, false, true}, 3},
      {"a failed try ends it", true, {false, derrors::Fail(failed), false}, 2},
      {"hints off", false, {}, 0},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    fakes = portstest::Fakes{};  // the last App's reactions stay registered on its watcher
    cfg->hints.enabled = tc.hints;
    auto ax = std::make_shared<ScriptedPriming>();
    ax->answers = tc.answers;
    Ports ports = MakePorts();
    ports.accessibility = ax;
    StartWith(ports);
    fakes.app_watcher->FireActivate("Files", "com.example.files");
    app->Quit();
    runner.join();
    app->Cleanup();
    app.reset();  // joins the priming task
    EXPECT_EQ(ax->Count("PrimeApplication"), tc.tries);
  }
}

// --- Hooks at shutdown ----------------------------------------------------

// The commands the hook test's controller saw; outlives the controller.
struct HookProbe {
  syncutil::Signal entered;
  syncutil::Signal release;
  std::mutex mu;
  std::vector<std::string> commands;
};

// "block" holds its hook run until the test releases it.
class ProbeController : public Controller {
 public:
  explicit ProbeController(std::shared_ptr<HookProbe> probe) : probe_(std::move(probe)) {}
  ipcwire::Response HandleCommand(const ctx::Context&, const ipcwire::Command& cmd) override {
    {
      std::scoped_lock lock(probe_->mu);
      probe_->commands.push_back(cmd.action);
    }
    if (cmd.action == "block") {
      probe_->entered.Fire();
      probe_->release.Wait();
    }
    return ipcwire::OkResponse("ok");
  }

 private:
  std::shared_ptr<HookProbe> probe_;
};

// A hook run that outlives the shutdown's one-second wait ends before the
// App takes down what it uses: its next step still reaches the controller.
TEST_F(AppTest, AHookRunStillGoingAtShutdownEndsBeforeTheAppGoes) {
  cfg->hooks.on_mode_exit = {"block", "after"};
  auto probe = std::make_shared<HookProbe>();
  std::weak_ptr<Controller> controller;
  Ports ports = MakePorts();
  ports.controller = [probe, &controller](ControllerDeps) {
    auto c = std::make_shared<ProbeController>(probe);
    controller = c;
    return c;
  };
  StartWith(ports);
  app->Events()->Publish(event::Event{.name = "mode_exit", .reason = "completed"});
  ASSERT_TRUE(probe->entered.WaitFor(10s));

  app->Quit();
  runner.join();
  CleanupPastTheHookWait();
  EXPECT_EQ(Logged("Timed out waiting for hooks to finish"), 1u);

  std::thread destroy([doomed = std::move(app)]() mutable { doomed.reset(); });
  // Released once the App waits for the run, or (the fault) once it has
  // dropped the controller without waiting.
  Await([&] { return Logged("Waiting for hook runs to finish") > 0 || controller.expired(); });
  probe->release.Fire();
  destroy.join();
  std::scoped_lock lock(probe->mu);
  EXPECT_EQ(probe->commands, (std::vector<std::string>{"block", "after"}));
}

}  // namespace
}  // namespace mivo::app
