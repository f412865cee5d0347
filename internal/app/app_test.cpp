#include "internal/app/app.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include "internal/config/derived.hpp"
#include "internal/ports/portstest/portstest.hpp"

namespace mivo::app {
namespace {

namespace fs = std::filesystem;

// An App over the port fakes, without the platform's native observers.
class AppTest : public ::testing::Test {
 protected:
  AppTest() {
    cfg = std::make_shared<config::Config>(config::DefaultConfig());
    cfg->systray.enabled = false;
    cfg->sticky_modifiers.enabled = false;
    dir = fs::temp_directory_path() / ("mivo-app-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  ~AppTest() override {
    if (app) {
      app->Stop();
      if (runner.joinable()) runner.join();
      app->Cleanup();
      app.reset();
    }
    fs::remove_all(dir);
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
    p.platform_quit = [this] { ++quits; };
    p.native = false;
    return p;
  }

  derrors::Result<std::unique_ptr<App>> Make(Ports ports, std::string path = "") {
    return New({WithConfig(cfg), WithConfigPath(std::move(path)), WithPorts(std::move(ports))});
  }

  // Builds and runs the App until "ready".
  void Start(std::string path = "") {
    auto made = Make(MakePorts(), std::move(path));
    ASSERT_TRUE(made) << made.error().Text();
    app = std::move(*made);
    events = app->Events()->SubscribeTo(1024);
    std::promise<derrors::MaybeError> done;
    result = done.get_future();
    runner = std::thread([this, done = std::move(done)]() mutable { done.set_value(app->Run()); });
    for (int i = 0; i < 2000 && !app->Ready(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(app->Ready());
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
  static std::string Slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  portstest::Fakes fakes;
  std::shared_ptr<config::Config> cfg;
  std::shared_ptr<logging::Capture> log = std::make_shared<logging::Capture>();
  std::unique_ptr<App> app;
  std::thread runner;
  std::future<derrors::MaybeError> result;
  event::Subscription events;
  int quits = 0;
  fs::path dir;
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
  std::vector<std::string> order;
  for (const auto& call : fakes.recorder->Calls()) {
    const std::string line = call.String();
    for (std::string_view want : {"ipc.Stop(", "hotkeys.UnregisterAll(", "eventtap.Destroy(", "overlay.Destroy(",
                                  "appwatcher.Stop("}) {
      if (line.starts_with(want)) order.emplace_back(want);
    }
  }
  EXPECT_EQ(order, (std::vector<std::string>{"ipc.Stop(", "hotkeys.UnregisterAll(", "eventtap.Destroy(",
                                             "overlay.Destroy(", "appwatcher.Stop("}));
  EXPECT_TRUE(fakes.hotkeys->Registered().empty());
  auto names = Published();
  EXPECT_EQ(names.front(), "ready");
  EXPECT_NE(std::find(names.begin(), names.end(), "quit"), names.end());
}

TEST_F(AppTest, ASocketThatCannotBeBoundRollsBackEveryPhase) {
  Ports ports = MakePorts();
  ports.ipc = nullptr;
  const fs::path blocker = dir / "file";
  std::ofstream(blocker).put('x');
  ports.socket_path = (blocker / "mivo.sock").string();
  auto made = Make(ports);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().Code(), derrors::kIPCFailed);
  EXPECT_EQ(made.error().Message(), "failed to create IPC server");
  auto lines = log->Find("Initialization failed, cleaning up partially allocated resources");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].FieldText("phase"), "eventtap_ipc");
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
  const fs::path path = dir / "config.toml";
  std::ofstream(path) << "[hints]\nhint_characters = \"ab\"\n";
  cfg->hints.hint_characters = "ab";  // as the launcher loaded it
  Start(path.string());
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
  const fs::path out = dir / "hooks.txt";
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
  app->Cleanup();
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

}  // namespace
}  // namespace mivo::app
