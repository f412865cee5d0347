#include "cmd/mivo/launch.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include "cmd/mivo/host_native.hpp"
#include "internal/adapter/clipboard/adapter.hpp"
#include "internal/adapter/ipc/protocol.hpp"
#include "internal/adapter/platform/darwin/alerts.hpp"
#include "internal/adapter/platform/open.hpp"
#include "internal/adapter/platform/system_adapter.hpp"
#include "internal/adapter/platform/profile.hpp"
#include "internal/adapter/systray/adapter.hpp"
#include "internal/adapter/vision/frame/frame.hpp"
#include "internal/app/app.hpp"
#include "internal/app/components/systray/systray.hpp"
#include "internal/buildinfo/buildinfo.hpp"
#include "internal/config/loader/inert.hpp"
#include "internal/config/loader/loader.hpp"
#include "internal/configschema/configschema.hpp"
#include "internal/logging/logging.hpp"
#include "internal/memwatch/memwatch.hpp"
#include "internal/syncutil/syncutil.hpp"

namespace mivo::launch {
namespace {

// Ends the process once the daemon is done with it. Static destructors are
// skipped: the process-wide native objects (the overlay manager, the native
// layer's slots) may still be referred to by one another, and nothing
// needs them any more; the desktop's control socket is removed and the
// standard streams are flushed first.
[[noreturn]] void End(int status) {
  host::MivoEndDesktop();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

std::string Absolute(const std::string& path) {
  if (path.empty()) return path;
  std::error_code ec;
  auto abs = std::filesystem::absolute(path, ec);
  return ec ? path : abs.string();
}

// The launch loader's alert provider: the platform's invalid-configuration
// alert.
class AlertProvider : public loader::AlertProvider {
 public:
  derrors::Status ShowAlert(const ctx::Context&, const std::string& message,
                            const std::string& config_path) override {
    PlatformAlerts().validation(message, config_path);
    return {};
  }
};

[[noreturn]] void HandleConfigValidationError(const config::LoadResult& result) {
  std::fprintf(stderr, "Configuration validation failed: %s\n", result.validation_error->Text().c_str());
  std::fprintf(stderr, "Config file: %s\n", result.config_path.c_str());
  std::fprintf(stderr, "Please fix the configuration and relaunch Mivo.\n");
  PlatformAlerts().validation(result.validation_error->Text(), Absolute(result.config_path));
  End(1);
}

bool PromptConfigInit(const std::string& default_path) {
  const int answer = PlatformAlerts().onboarding(Absolute(default_path));
  switch (answer) {
    case 1:
      return true;
    case 2:
      return false;
    case 3:
      End(0);
    default:
      std::fprintf(stderr, "Unexpected onboarding alert response (%d), continuing with defaults\n", answer);
      return false;
  }
}

void HandleAccessibilityPermissionStartup() {
  if (PlatformAlerts().trusted()) return;
  if (PlatformAlerts().permission() == 2) {
    End(0);
  }
}

// Runs the App: its run task on a thread of its own, the native main loop
// here on the main thread, then Stop, the run task's end and Cleanup.
derrors::MaybeError HostRun(app::App& a) {
  std::optional<derrors::MaybeError> result;
  auto run_task = syncutil::StartThread([&] {
    derrors::MaybeError err = a.Run();
    if (err) systray::Quit();
    result = err;
  });
  if (!run_task) {
    a.Cleanup();
    return run_task.error();
  }
  if (auto tray = a.GetSystrayComponent()) {
    systray::Run([tray] { tray->OnReady(); }, [tray] { tray->OnExit(); });
  } else {
    systray::RunHeadless([] {}, [] {});
  }
  a.Stop();
  run_task->join();
  a.Cleanup();
  return result.value_or(std::nullopt);
}

// The status-bar menu over the status-bar adapter, with the platform's
// notifications, open handler and clipboard.
class TrayComponent : public app::SystrayComponent {
 public:
  TrayComponent(app::App& a, logging::LoggerPtr logger) {
    auto clipboard = clipboard::NewAdapter(logger);
    components::systray::Platform p{
        .open = platform::OpenExternal,
        .copy = [clipboard](const ctx::Context& c, const std::string& text) { return clipboard->WriteText(c, text); },
        .hides_from_screen_share = loader::HidesFromScreenShareHere(),
        .version = ipc::BuildVersion(),
    };
    component_ = std::make_unique<components::systray::Component>(a, systray::NewAdapter(),
                                                                  platform::NewSystemAdapter(), std::move(p), logger);
  }
  void Close() override { component_->Close(); }
  void OnExit() override { component_->OnExit(); }
  void OnReady() override { component_->OnReady(); }

 private:
  std::unique_ptr<components::systray::Component> component_;
};

std::shared_ptr<app::SystrayComponent> NewTrayComponent(app::App& a, logging::LoggerPtr logger) {
  return std::make_shared<TrayComponent>(a, std::move(logger));
}

}  // namespace

Alerts& PlatformAlerts() {
  static Alerts alerts{
      .validation = [](const std::string& m, const std::string& p) {
        return platform::darwin::ShowConfigValidationError(m, p);
      },
      .onboarding = [](const std::string& p) { return platform::darwin::ShowConfigOnboardingAlert(p); },
      .trusted = [] { return platform::darwin::CheckAccessibilityPermissions(); },
      .permission = [] { return platform::darwin::ShowAccessibilityPermissionStartupAlert(); },
  };
  return alerts;
}

config::LoadResult HandleConfigOnboarding(const loader::Service& launcher, config::LoadResult result) {
  auto path = loader::DefaultConfigPath();
  if (!path) {
    std::fprintf(stderr, "Failed to determine default config path: %s\n", path.error().Text().c_str());
    return result;
  }
  if (!PromptConfigInit(*path)) return result;
  if (auto st = loader::WriteDefaultConfig(*path, false, configschema::URL(buildinfo::Version())); !st) {
    std::fprintf(stderr, "Failed to create config file: %s\n", st.error().Text().c_str());
    return result;
  }
  return launcher.LoadWithValidation(*path);
}

derrors::Status LaunchDaemon(const std::string& config_path) {
  memwatch::ConfigureForDaemon(frame::AvailableProcessors());
  if (const std::string err = host::MivoStartDesktop(); !err.empty()) {
    std::fprintf(stderr, "%s\n", err.c_str());
    End(1);
  }
  auto launcher = loader::Service::New(std::make_shared<const config::Config>(config::DefaultConfig()), config_path,
                                       logging::Discard(), std::make_shared<AlertProvider>());
  // The inert-word check of an X11 display server never applies here: the
  // macOS profile's display server is "cocoa".
  (void)platform::ProfileFor("darwin").display_server;
  config::LoadResult result = launcher->LoadWithValidation(config_path);
  if (result.validation_error) HandleConfigValidationError(result);
  if (result.config_path.empty() && config_path.empty()) result = HandleConfigOnboarding(*launcher, result);
  HandleAccessibilityPermissionStartup();

  app::Ports ports;
  ports.systray = NewTrayComponent;
  // A forced shutdown and a clean-up past its limit end the process as a
  // finished launch does, the desktop's files removed.
  ports.exit = End;
  auto a = app::New({app::WithLinesHelper(kLinesHelperCommand), app::WithConfig(result.config),
                     app::WithWrittenConfig(result.written), app::WithConfigPath(result.config_path),
                     app::WithConfigWarnings(result.warnings), app::WithPorts(std::move(ports))});
  if (!a) {
    // Another launch bound the socket after this one found none answering:
    // the same answer as when it had found it.
    if (derrors::Is(a.error(), app::ErrAlreadyRunning())) {
      std::fputs("Mivo is already running\n", stdout);
      End(0);
    }
    std::fprintf(stderr, "Error creating app: %s\n", a.error().Text().c_str());
    End(1);
  }
  derrors::MaybeError err = HostRun(**a);
  a->reset();
  if (err) {
    std::fprintf(stderr, "Error running app: %s\n", err->Text().c_str());
    End(1);
  }
  End(0);
}

}  // namespace mivo::launch
