// The daemon: one record that owns every port adapter, service, component
// and controller of the running process and the locks that hold them
// together. New builds it in phases, each of which can be rolled back; Run
// starts what New only built and waits for the stop signal or SIGINT,
// SIGTERM or SIGHUP; Cleanup takes everything down once, in a fixed order.
// While it runs, the App reloads and changes its configuration, follows the
// focused application, the screens, the theme and the keyboard layout, runs
// event hooks and binds the global hotkeys.
//
// Threads. New and Cleanup run on the launching (main) thread; Run on a task
// of its own. Cleanup leaves the active mode with the main queue served (its
// tasks wait for it) and is bounded: past its limit the process ends anyway.
// Every other public operation may be called from any task: configMu_ guards
// the configuration snapshot, configApplyMu_ serialises reloads and run-time
// sets, enabledMu_ serialises switching on and off.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "internal/app/components/components.hpp"
#include "internal/app/components/systray/systray.hpp"
#include "internal/app/heldmotion/heldmotion.hpp"
#include "internal/app/keybinding/keybinding.hpp"
#include "internal/app/modes/handler.hpp"
#include "internal/app/sequence/sequence.hpp"
#include "internal/app/services/action.hpp"
#include "internal/app/services/hints.hpp"
#include "internal/app/services/modeindicator/modeindicator.hpp"
#include "internal/app/services/scroll.hpp"
#include "internal/app/services/stickyindicator/stickyindicator.hpp"
#include "internal/app/services/virtualpointer/virtualpointer.hpp"
#include "internal/clock/clock.hpp"
#include "internal/config/config.hpp"
#include "internal/config/loader/service.hpp"
#include "internal/ctx/ctx.hpp"
#include "internal/derrors/derrors.hpp"
#include "internal/domain/event/bus.hpp"
#include "internal/domain/state/app_state.hpp"
#include "internal/domain/state/cursor.hpp"
#include "internal/ipcwire/wire.hpp"
#include "internal/logging/logging.hpp"
#include "internal/ports/ports.hpp"
#include "internal/syncutil/syncutil.hpp"

namespace mivo::overlay::manager {
class Interface;
}  // namespace mivo::overlay::manager

namespace mivo::app {

class App;

// The status-bar menu component as the App sees it.
class SystrayComponent {
 public:
  virtual ~SystrayComponent() = default;
  virtual void Close() = 0;
  virtual void OnExit() = 0;
  virtual void OnReady() = 0;
};

// Writes one item of a stream (a JSON text) as one line.
using StreamSend = std::function<derrors::Status(const std::string& json)>;
using StreamHandler =
    std::function<derrors::MaybeError(const ctx::Context&, const ipcwire::Command&, const StreamSend&)>;

// The command controller as the App wires it: every command from the
// socket, hotkeys, hooks and macros goes through HandleCommand.
class Controller {
 public:
  virtual ~Controller() = default;
  virtual ipcwire::Response HandleCommand(const ctx::Context& c, const ipcwire::Command& cmd) = 0;
  // Stream handlers by action ("watch"); copied into the socket server.
  virtual std::map<std::string, StreamHandler> Streams() { return {}; }
  // The event tap and the socket port, once they exist.
  virtual void SetInfrastructure(std::shared_ptr<ports::EventTapPort>, std::shared_ptr<ports::IPCPort>) {}
  virtual void UpdateConfig(std::shared_ptr<const config::Config>) {}
};

// What the controller is built from.
struct ControllerDeps {
  std::shared_ptr<services::HintService> hint_service;
  std::shared_ptr<services::GridService> grid_service;
  std::shared_ptr<services::ActionService> action_service;
  std::shared_ptr<services::ScrollService> scroll_service;
  std::shared_ptr<loader::Service> config_service;
  std::shared_ptr<state::AppState> app_state;
  std::shared_ptr<const config::Config> config;
  std::shared_ptr<modes::Handler> modes;
  std::shared_ptr<ports::SystemPort> system;
  std::shared_ptr<ports::OverlayPort> overlay;
  std::shared_ptr<ports::KeyFeedPort> key_feed;
  std::shared_ptr<ports::ClipboardPort> clipboard;
  std::function<derrors::MaybeError(const ctx::Context&, const std::string& path)> reload_config;
  std::function<sequence::Outcome(const ctx::Context&, const std::string& source, const std::vector<std::string>&,
                                  sequence::Policy)>
      run_sequence;
  std::function<derrors::MaybeError(const ctx::Context&, const std::string& name, const std::vector<std::string>&)>
      run_macro;
  std::function<void(bool)> set_enabled;
  std::function<derrors::MaybeError(const ctx::Context&, const std::string& key, const std::string& value)>
      set_config_field;
  std::function<std::shared_ptr<const config::Config>()> config_snapshot;
  std::function<std::string()> config_path;
  event::BusPtr events;
  logging::LoggerPtr logger;
};
using ControllerFactory = std::function<std::shared_ptr<Controller>(ControllerDeps)>;

// Builds the status-bar menu component over the App.
using SystrayFactory = std::function<std::shared_ptr<SystrayComponent>(App&, logging::LoggerPtr)>;

// An option changes the App under construction; the first that fails ends
// New with its error.
using Option = std::function<derrors::Status(App&)>;

Option WithConfig(std::shared_ptr<const config::Config> cfg);
Option WithWrittenConfig(std::shared_ptr<const config::Config> cfg);
Option WithConfigWarnings(std::vector<std::string> warnings);
Option WithConfigPath(std::string path);
Option WithLinesHelper(std::string name);

// Seams for tests and for components that plug in later. A port set here
// stays in place: its phase fills only what is still empty.
struct Ports {
  logging::LoggerPtr logger;  // set: logging is not initialised
  std::shared_ptr<ports::SystemPort> system;
  std::shared_ptr<ports::OverlayPort> overlay;
  std::shared_ptr<ports::AccessibilityPort> accessibility;
  std::shared_ptr<ports::VisionPort> vision;
  std::shared_ptr<ports::HotkeyPort> hotkeys;
  std::shared_ptr<ports::EventTapPort> event_tap;
  std::shared_ptr<ports::IPCPort> ipc;
  std::shared_ptr<ports::AppWatcherPort> app_watcher;
  std::shared_ptr<ports::KeyFeedPort> key_feed;
  std::shared_ptr<ports::MousePort> mouse;
  std::shared_ptr<ports::ClipboardPort> clipboard;
  // The socket the server listens on; empty: this user's daemon path.
  std::string socket_path;
  ControllerFactory controller;
  SystrayFactory systray;
  // Asks the native main loop to stop; the status-bar adapter's Quit when
  // empty.
  std::function<void()> platform_quit;
  // Runs the work and returns once it has, with the native main loop's
  // queue served meanwhile (after the loop has returned, by the calling
  // main thread); the status-bar adapter's ServeMainQueueWhile when empty.
  std::function<void(const std::function<void()>&)> serve_main_queue;
  // Ends the process with the status when the App ends it before its
  // clean-up is done (a second shutdown signal, status 1; a clean-up past
  // its limit, status 0), once the App has killed the children of exec
  // steps, removed its socket file and flushed its log; the platform's own
  // files go here too. std::_Exit when empty. Called from any task.
  std::function<void(int)> exit;
  // Whether the platform's native observers and slots (theme, layout,
  // animation source, font services) are installed; tests switch it off.
  bool native = true;
  // The time source of the shutdown limits (the hooks' one second, the ten
  // seconds the native loop gets after a signal and the clean-up gets); the
  // steady clock when empty.
  clock::ClockPtr clock;
};
Option WithPorts(Ports ports);

// The command controller over the App's components (ipcctrl).
std::shared_ptr<Controller> NewIPCController(ControllerDeps deps);

// In the chain of New's error when the socket could not be bound because
// another daemon already listens on it (a launch that lost the race to
// start): the launcher answers it like any second launch.
const derrors::Error& ErrAlreadyRunning();

class App : public components::systray::AppInterface {
 public:
  ~App() override;
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // --- Life (lifecycle.cpp) ---
  // Starts the daemon and blocks until it stops; an error only when the
  // socket server cannot start.
  derrors::MaybeError Run();
  void Stop();
  void Quit();
  void Cleanup();
  // Set once Run has published "ready".
  bool Ready() const { return ready_.load(); }

  // --- Configuration (config.cpp) ---
  derrors::MaybeError ReloadConfig(const ctx::Context& c, const std::string& path);
  derrors::MaybeError SetConfigField(const ctx::Context& c, const std::string& key, const std::string& value);
  std::shared_ptr<const config::Config> Config() const { return configSnapshot(); }
  std::string GetConfigPath() const;

  // --- Reactions (reactions.cpp) ---
  void HandleScreenParametersChange();
  void HandleThemeChange(bool dark);
  void EnableEventTap();
  void DisableEventTap();

  // --- Facade (facade.cpp) ---
  void HandleKeyPress(const std::string& key);
  bool IsEnabled() const;
  void SetEnabled(bool enabled);
  bool ToggleEnabled();
  bool IsOverlayHiddenForScreenShare() const;
  void SetOverlayHiddenForScreenShare(bool hidden);
  bool ToggleOverlayHiddenForScreenShare();
  bool IsScrollInverted() const;
  void SetScrollInverted(bool inverted);
  bool ToggleScrollInvert();
  std::uint64_t OnEnabledStateChanged(std::function<void(bool)> fn);
  void OffEnabledStateChanged(std::uint64_t id);
  std::uint64_t OnScreenShareStateChanged(std::function<void(bool)> fn);
  void OffScreenShareStateChanged(std::uint64_t id);
  std::uint64_t OnScrollInvertStateChanged(std::function<void(bool)> fn);
  void OffScrollInvertStateChanged(std::uint64_t id);
  void ActivateMode(domain::Mode mode);
  void ExitMode();
  domain::Mode CurrentMode() const;
  bool HintsEnabled() const;
  bool GridEnabled() const;
  bool RecursiveGridEnabled() const;
  bool BisectEnabled() const;

  // The executor's entry points.
  void runActionSequence(const std::string& source, const std::vector<std::string>& steps);
  void runActionSequenceWithEnv(const std::string& source, const std::vector<std::string>& steps,
                                const std::vector<std::string>& env);
  sequence::Outcome executeActionSequenceWithPolicy(const ctx::Context& c, const std::string& source,
                                                    const std::vector<std::string>& steps, sequence::Policy policy);
  derrors::MaybeError executeMacro(const ctx::Context& c, const std::string& name,
                                   const std::vector<std::string>& args);

  // Getters.
  const logging::LoggerPtr& Logger() const { return logger_; }
  const event::BusPtr& Events() const { return events_; }
  std::shared_ptr<ports::EventTapPort> EventTap() const { return eventTap_; }
  std::shared_ptr<SystrayComponent> GetSystrayComponent() const { return systrayComponent_; }
  std::shared_ptr<state::AppState> State() const { return appState_; }
  std::shared_ptr<modes::Handler> Modes() const { return modes_; }
  std::shared_ptr<ports::IPCPort> IPCServer() const { return ipcServer_; }
  std::shared_ptr<Controller> IPCController() const { return ipcController_; }
  std::shared_ptr<keybinding::Binder> Hotkeys() const { return hotkeys_; }
  components::HintsComponent* HintsContext() const { return hintsComponent_.get(); }
  components::GridComponent* GridContext() const { return gridComponent_.get(); }

 private:
  friend derrors::Result<std::unique_ptr<App>> New(std::vector<Option> options);
  friend Option WithConfig(std::shared_ptr<const config::Config>);
  friend Option WithWrittenConfig(std::shared_ptr<const config::Config>);
  friend Option WithConfigWarnings(std::vector<std::string>);
  friend Option WithConfigPath(std::string);
  friend Option WithLinesHelper(std::string);
  friend Option WithPorts(Ports);
  struct HookRunner;

  App();

  // Start-up phases (app.cpp).
  derrors::MaybeError initializeLogger();
  derrors::MaybeError initializeApp();
  derrors::MaybeError initializeShutdownSignals();
  derrors::MaybeError initializeInfrastructure();
  derrors::MaybeError initializeServicesAndAdapters();
  void initializeApplicationState();
  void syncInitialConfigToAppState();
  derrors::MaybeError initializeUIComponents();
  void initializeSystrayComponent();
  void initializeModeHandler();
  void initializeIPCController();
  void setupScreenShareStateSubscription();
  derrors::MaybeError initializeEventTapAndIPC();
  void cleanupInfrastructure();
  void cleanupServicesAndAdapters();
  void cleanupUIComponents();
  void cleanupScreenShareStateSubscription();
  void cleanupEventTapAndIPC();
  std::shared_ptr<sequence::Executor> newSequenceExecutor();
  std::shared_ptr<sequence::Executor> sequences();
  derrors::Result<std::shared_ptr<hint::Generator>> newHintGenerator(const config::Config& cfg,
                                                                     std::string_view direction) const;
  void registerOppositeLabelDirectionGenerator(const config::Config& cfg);
  std::vector<std::string> processHotkeyBindings(const config::Config& cfg);
  void configureEventTapHotkeys(const config::Config& cfg);

  // Life (lifecycle.cpp).
  derrors::MaybeError waitForShutdown();
  void printStartupInfo(const config::Config& cfg);
  void startAdaptiveGC();
  bool adaptiveGC();
  void platformQuit();
  void serveMainQueueWhile(const std::function<void()>& work);
  // Ends the process at once with the status, from any task, skipping the
  // rest of the clean-up.
  [[noreturn]] void endProcessNow(int status);
  // The answer to a second shutdown signal: the end at once, status 1.
  [[noreturn]] void forceShutdown();

  // Configuration (config.cpp).
  std::shared_ptr<const config::Config> configSnapshot() const;
  void prepareForConfigUpdate();
  void reconfigureAfterUpdate(const config::LoadResult& result);
  void reconfigureRuntimeFromConfig(const config::Config& cfg);
  void applyClickableRoles(const config::Config& cfg);
  void applyMissionControlDetection(const config::Config& cfg);
  void prepareVimRead(const config::Config& cfg);
  void schedulePostReloadVerification();

  // Reactions (reactions.cpp).
  void registerAppWatcherCallbacks();
  void handleAppActivation(const std::string& bundle_id);
  void handleAdditionalAccessibility(const std::string& bundle_id);
  void handleMissionControl(bool activated);
  void processScreenChange();
  void setupThemeObserver();
  void stopThemeObserver();
  void stopSleepObserver();
  void registerLayoutChangeHandler();
  void unregisterLayoutChangeHandler();

  // Facade (facade.cpp).
  void setEnabledLocked(bool wanted);

  // Hooks (hooks.cpp).
  void startHooks();
  void stopHooks();
  void runQuitHook();
  bool hookMayRun(std::string_view event) const;

  ctx::Context ctx_;
  ctx::CancelFunc cancel_;
  std::string linesHelper_;
  std::shared_ptr<const config::Config> config_;
  std::shared_ptr<const config::Config> writtenConfig_;
  std::vector<std::string> configWarnings_;
  std::string ConfigPath_;
  logging::LoggerPtr logger_;
  bool ownsLogger_ = false;
  Ports seams_;
  clock::ClockPtr clock_;

  std::shared_ptr<ports::SystemPort> systemPort_;
  std::shared_ptr<heldmotion::Controller> motion_;
  std::shared_ptr<ports::AccessibilityPort> accessibility_;
  std::shared_ptr<ports::VisionPort> vision_;
  std::shared_ptr<state::AppState> appState_;
  std::shared_ptr<state::CursorState> cursorState_;
  event::BusPtr events_;
  std::unique_ptr<HookRunner> hookRunner_;
  // The native overlay manager (none when the overlay port was given).
  std::shared_ptr<overlay::manager::Interface> overlayManager_;
  std::shared_ptr<ports::OverlayPort> overlayPort_;
  std::shared_ptr<ports::HotkeyPort> hotkeyManager_;
  std::shared_ptr<keybinding::Binder> hotkeys_;
  std::shared_ptr<ports::EventTapPort> eventTap_;
  std::shared_ptr<ports::KeyFeedPort> keyFeed_;
  std::shared_ptr<ports::MousePort> mouse_;
  std::shared_ptr<ports::ClipboardPort> clipboard_;
  std::shared_ptr<ports::IPCPort> ipcServer_;
  std::shared_ptr<ports::AppWatcherPort> appWatcher_;
  std::shared_ptr<modes::Handler> modes_;
  std::shared_ptr<sequence::Executor> sequenceExecutor_;
  std::function<derrors::Status()> axClientClose_;

  // The stop signal: a pipe whose write end Stop closes.
  int stopPipe_[2] = {-1, -1};
  std::once_flag stopOnce_;
  std::once_flag cleanupOnce_;
  std::atomic<bool> ending_{false};  // endProcessNow was called
  std::atomic<bool> ready_{false};

  mutable std::shared_mutex configMu_;
  std::mutex configApplyMu_;
  std::mutex enabledMu_;
  std::mutex primingMu_;
  ctx::CancelFunc primingCancel_;

  std::shared_ptr<services::HintService> hintService_;
  std::shared_ptr<services::GridService> gridService_;
  std::shared_ptr<services::ActionService> actionService_;
  std::shared_ptr<services::ScrollService> scrollService_;
  struct IndicatorServices {
    std::shared_ptr<modeindicator::Service> mode;
    std::shared_ptr<stickyindicator::Service> sticky;
    std::shared_ptr<virtualpointer::Service> virtualPointer;
  } indicators_;
  std::shared_ptr<loader::Service> configService_;
  std::shared_ptr<components::HintsComponent> hintsComponent_;
  std::shared_ptr<components::GridComponent> gridComponent_;
  std::shared_ptr<components::ScrollComponent> scrollComponent_;
  std::shared_ptr<components::RecursiveGridComponent> recursiveGridComponent_;
  std::shared_ptr<components::BisectComponent> bisectComponent_;
  std::shared_ptr<SystrayComponent> systrayComponent_;

  ctx::CancelFunc gcCancel_;
  bool gcAggressiveMode_ = false;

  std::mutex observerMu_;
  std::function<void()> themeObserverStop_;
  std::function<void()> sleepObserverStop_;
  std::function<void()> postReloadVerify_;
  std::uint64_t screenShareSubscriptionID_ = 0;
  std::mutex screenShareMu_;
  std::shared_ptr<Controller> ipcController_;

  // Tasks the App starts (priming, passthrough and hotkey refreshes, the
  // collection task, hook runs); joined when the App goes.
  syncutil::TaskGroup tasks_;
  // The passthrough and hotkey refreshes of application activations: one of
  // each waits at most, the latest, so a burst of activations while the
  // mode handler is busy holds two tasks.
  syncutil::TaskQueue refreshes_{tasks_, {.workers = 2}};
};

derrors::Result<std::unique_ptr<App>> New(std::vector<Option> options);

}  // namespace mivo::app
