// New and the start-up phases, with the rollback stack of clean-ups.
#include "internal/app/app.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "internal/adapter/accessibility/adapter.hpp"
#include "internal/adapter/accessibility/native/client.hpp"
#include "internal/adapter/appwatcher/watcher.hpp"
#include "internal/adapter/clipboard/adapter.hpp"
#include "internal/adapter/eventtap/adapter.hpp"
#include "internal/adapter/hotkeys/hotkeys.hpp"
#include "internal/adapter/ipc/adapter.hpp"
#include "internal/adapter/ipc/server.hpp"
#include "internal/adapter/keyfeed/keyfeed.hpp"
#include "internal/adapter/logger/logger.hpp"
#include "internal/adapter/logger/nativelog.hpp"
#include "internal/adapter/mouse/adapter.hpp"
#include "internal/adapter/platform/darwin/fonts.hpp"
#include "internal/adapter/platform/darwin/slots.hpp"
#include "internal/adapter/platform/system_adapter.hpp"
#include "internal/adapter/vision/adapter.hpp"
#include "internal/adapter/overlay/adapter.hpp"
#include "internal/adapter/overlay/darwin/darwin.hpp"
#include "internal/adapter/overlay/style.hpp"
#include "internal/app/modes/vim/vim.hpp"
#include "internal/app/signals.hpp"
#include "internal/config/appconfig.hpp"
#include "internal/config/derived.hpp"
#include "internal/config/keymap.hpp"
#include "internal/config/loader/inert.hpp"
#include "internal/domain/hint/generator.hpp"
#include "internal/domain/keyvocab/keyvocab.hpp"
#include "internal/ipcendpoint/endpoint.hpp"
#include "internal/strutil/strutil.hpp"

namespace mivo::app {
namespace {

// The system port as the configuration service's alert provider.
class SystemAlerts : public loader::AlertProvider {
 public:
  explicit SystemAlerts(std::shared_ptr<ports::SystemPort> system) : system_(std::move(system)) {}
  derrors::Status ShowAlert(const ctx::Context& c, const std::string& message,
                            const std::string& config_path) override {
    // Without a system port the alert counts as shown: an empty Status is the success value here,
    // so the configuration service gets no error merely because there is nothing to show it on.
    if (!system_) return {};
    return system_->ShowAlert(c, message, config_path);
  }

 private:
  std::shared_ptr<ports::SystemPort> system_;
};

// The theme the overlay's styles resolve against: the system port's
// appearance, light without one.
class BridgeThemeProvider : public config::ThemeProvider {
 public:
  explicit BridgeThemeProvider(std::shared_ptr<ports::SystemPort> system) : system_(std::move(system)) {}
  // Asks the port on each call and keeps no copy of the appearance, so a style resolved after a
  // theme change doesn't see a value stored here earlier.
  bool IsDarkMode() const override { return system_ && system_->IsDarkMode(); }

 private:
  std::shared_ptr<ports::SystemPort> system_;
};

// The accessibility walk's settings over one configuration snapshot.
class AccessibilitySettings : public ax::Settings {
 public:
  // Bound to one snapshot for life. A changed configuration calls for a new object, which the
  // settings source in initializeServicesAndAdapters makes. The pointer must not be null, as the
  // getters use it unchecked.
  explicit AccessibilitySettings(std::shared_ptr<const config::Config> cfg) : cfg_(std::move(cfg)) {}
  std::int64_t HintsMaxDepth() const override { return cfg_->hints.max_depth; }
  bool ShouldEnableVisibleCheckForApp(std::string_view bundle_id) const override {
    return config::ShouldEnableVisibleCheckForApp(*cfg_, bundle_id);
  }
  bool ShouldIgnoreClickableCheckForApp(std::string_view bundle_id) const override {
    return config::ShouldIgnoreClickableCheckForApp(*cfg_, bundle_id);
  }

 private:
  std::shared_ptr<const config::Config> cfg_;
};

// The mode handler and the application state in the shapes the hotkey
// binder consumes.
class ModeBindingsView : public keybinding::ModeBindings {
 public:
  // Weak: the App alone owns the handler, so that dropping it waits for the
  // handler's tasks while the binder they call back into still stands.
  explicit ModeBindingsView(std::weak_ptr<modes::Handler> h) : h_(std::move(h)) {}
  std::optional<std::vector<std::string>> ModeHotkeyOverride(const std::string& key) override {
    // The locked pointer keeps the handler alive for the length of the call, even if the App drops
    // its own share meanwhile. Once the handler is gone there is no override to report.
    if (auto h = h_.lock()) return h->ModeHotkeyOverride(key);
    return std::nullopt;
  }
  void SuppressModifiersForHotkey(action::Modifiers m) override {
    if (auto h = h_.lock()) h->SuppressModifiersForHotkey(m);
  }

 private:
  std::weak_ptr<modes::Handler> h_;
};

// Lets the binder read and write the same flags as the rest of the App, with no copy that could
// drift. It holds a share of the state and uses it unchecked, so initializeApplicationState has to
// run before the binder is built.
class EnabledStateView : public keybinding::EnabledState {
 public:
  explicit EnabledStateView(std::shared_ptr<state::AppState> s) : s_(std::move(s)) {}
  bool HotkeysRegistered() const override { return s_->HotkeysRegistered(); }
  bool IsEnabled() const override { return s_->IsEnabled(); }
  void SetHotkeysRegistered(bool r) override { s_->SetHotkeysRegistered(r); }

 private:
  std::shared_ptr<state::AppState> s_;
};

// Holds its own share of the action service, so a binder that still has this view can go on asking
// after cleanupServicesAndAdapters has reset the App's pointer.
class FocusedAppView : public keybinding::FocusedApp {
 public:
  explicit FocusedAppView(std::shared_ptr<services::ActionService> a) : a_(std::move(a)) {}
  derrors::Result<std::string> FocusedAppBundleID(const ctx::Context& c) override {
    return a_->FocusedAppBundleID(c);
  }

 private:
  std::shared_ptr<services::ActionService> a_;
};

// The controller's HandleCommand for callers that may outlive it (the
// socket server, the executor): once it is gone, commands are refused.
std::function<ipcwire::Response(const ctx::Context&, const ipcwire::Command&)> ControllerHandler(
    const std::shared_ptr<Controller>& controller) {
  // The closure doesn't keep the controller alive. Each command takes a strong pointer for its own
  // duration, so the controller can't be destroyed halfway through HandleCommand.
  std::weak_ptr<Controller> weak = controller;
  return [weak](const ctx::Context& c, const ipcwire::Command& cmd) {
    if (auto ctl = weak.lock()) return ctl->HandleCommand(c, cmd);
    return ipcwire::Refusal("mivo is shutting down", ipcwire::kCodeNotRunning);
  };
}

// Whether a listener answers a connection on the socket path: the daemon
// that won a race to start (it may not serve yet, but it listens).
bool AnotherDaemonListens(const std::string& path) {
  // Half a second bounds the whole attempt, so a peer that never answers can't hold up start-up.
  // Nothing is sent: an accepted connection is proof enough, while a refusal, a timeout or a
  // missing socket all count as no listener.
  auto [c, cancel] = ctx::WithTimeout(ctx::Context::Background(), std::chrono::milliseconds(500));
  auto conn = ipcendpoint::Dial(c, path, {.connect_timeout = std::chrono::milliseconds(500)});
  cancel();
  if (!conn) return false;
  (void)(*conn)->Close();
  return true;
}

}  // namespace

// The one object that lost start-up races are recognised by: compare with derrors::Is, since
// callers receive it wrapped. It is built on first use and never deleted, so the reference stays
// valid even while static objects are being destroyed at exit.
const derrors::Error& ErrAlreadyRunning() {
  static const derrors::Error& err =
      *new derrors::Error(derrors::Error::Plain("another mivo daemon is already running"));
  return err;
}

// Shares the configuration and doesn't copy its contents. Without this option, or with a null
// pointer, New falls back to the defaults.
Option WithConfig(std::shared_ptr<const config::Config> cfg) {
  return [cfg](App& a) -> derrors::Status {
    a.config_ = cfg;
    return {};
  };
}
// Kept apart from the effective configuration: the phases read config_, while this one is only
// handed on to the configuration service through WithWritten.
Option WithWrittenConfig(std::shared_ptr<const config::Config> cfg) {
  return [cfg](App& a) -> derrors::Status {
    a.writtenConfig_ = cfg;
    return {};
  };
}
// Options run before there is a logger, so the warnings are stored and New logs them one by one
// once it has one.
Option WithConfigWarnings(std::vector<std::string> warnings) {
  return [warnings](App& a) -> derrors::Status {
    a.configWarnings_ = warnings;
    return {};
  };
}
Option WithConfigPath(std::string path) {
  return [path](App& a) -> derrors::Status {
    a.ConfigPath_ = path;
    return {};
  };
}
// Used only when phase 2 builds the vision adapter itself. With an injected vision port, or an
// empty name, it has no effect.
Option WithLinesHelper(std::string name) {
  return [name](App& a) -> derrors::Status {
    a.linesHelper_ = name;
    return {};
  };
}
// Injects ready-made ports. For an entry left null, the phase concerned builds the real adapter.
// The whole struct is kept in seams_ as well, because the clock, the native switch, the systray
// and controller factories and the socket path are read from there later. The fields are
// overwritten whether or not the entry is set.
Option WithPorts(Ports ports) {
  return [ports](App& a) -> derrors::Status {
    a.seams_ = ports;
    a.logger_ = ports.logger;
    a.systemPort_ = ports.system;
    a.overlayPort_ = ports.overlay;
    a.accessibility_ = ports.accessibility;
    a.vision_ = ports.vision;
    a.hotkeyManager_ = ports.hotkeys;
    a.eventTap_ = ports.event_tap;
    a.ipcServer_ = ports.ipc;
    a.appWatcher_ = ports.app_watcher;
    a.keyFeed_ = ports.key_feed;
    a.mouse_ = ports.mouse;
    a.clipboard_ = ports.clipboard;
    return {};
  };
}

// Applies the options in the given order, so a later one wins over an earlier one for the same
// field, and the first failure ends the call. Configuration and logger are settled before
// initializeApp, whose phases use both without checking for null.
derrors::Result<std::unique_ptr<App>> New(std::vector<Option> options) {
  std::unique_ptr<App> a(new App());
  for (const Option& option : options) {
    if (auto st = option(*a); !st) return derrors::Fail(st.error());
  }
  a->clock_ = clock::OrReal(a->seams_.clock);
  if (!a->config_) a->config_ = std::make_shared<const config::Config>(config::DefaultConfig());
  config::UsePrimaryModifier(*a->config_);
  if (!a->logger_) {
    if (auto err = a->initializeLogger()) return derrors::Fail(*err);
  }
  const logging::LoggerPtr config_logger = a->logger_->Named("config");
  for (const std::string& w : a->configWarnings_) {
    config_logger->Warn("Configuration warning", logging::String("warning", w));
  }
  if (auto err = a->initializeApp()) return derrors::Fail(*err);
  return a;
}

derrors::MaybeError App::initializeLogger() {
  const config::LoggingConfig& l = config_->logging;
  // Runs only when no logger was injected. The size, backup and age limits are narrowed to int
  // here, so the configured values must fit in one.
  auto st = logger::Init(l.log_level, l.log_file, l.disable_file_logging, static_cast<int>(l.max_file_size),
                         static_cast<int>(l.max_backups), static_cast<int>(l.max_age));
  if (!st) return derrors::Wrap(st.error(), derrors::kInternal, "failed to initialize logger");
  logger_ = logger::Get()->Named("app");
  // Set only on this path, which tells a logger opened here from one that came in through
  // WithPorts and belongs to the caller.
  ownsLogger_ = true;
  logger::InitializeLogger(logger_);
  return std::nullopt;
}

// Copies the pointer under the shared lock and releases the lock on return. The caller then works
// on an immutable configuration that stays alive and unchanged even if config_ is replaced in the
// meantime, so take one snapshot per operation and not one per field.
std::shared_ptr<const config::Config> App::configSnapshot() const {
  std::shared_lock lock(configMu_);
  return config_;
}

// Returns a copy, so no reference to the guarded string leaves the lock.
std::string App::GetConfigPath() const {
  std::shared_lock lock(configMu_);
  return ConfigPath_;
}

// Runs the phases in dependency order and pushes a clean-up after each one that needs it. If
// ui_components fails, for example, the stack holds signals, infrastructure and services, and they
// are undone as services, infrastructure, signals. The failing phase's own clean-up isn't on the
// stack yet.
derrors::MaybeError App::initializeApp() {
  std::vector<std::function<void()>> rollback;
  auto fail = [&](std::string_view phase, const derrors::Error& err) -> derrors::MaybeError {
    // Losing a race to start is no fault: the launcher answers it like any
    // second launch, and the log keeps quiet about it.
    constexpr const char* kMessage = "Initialization failed, cleaning up partially allocated resources";
    // The race error arrives wrapped as an IPC failure by initializeEventTapAndIPC, so it has to
    // be found with Is; a direct comparison would miss it.
    if (derrors::Is(err, ErrAlreadyRunning())) {
      logger_->Debug(kMessage, logging::String("phase", phase), logging::Err(err));
    } else {
      logger_->Error(kMessage, logging::String("phase", phase), logging::Err(err));
    }
    // Backwards, because later phases hold and use what earlier ones made.
    for (auto it = rollback.rbegin(); it != rollback.rend(); ++it) (*it)();
    return err;
  };

  // Before anything is bound: a signal from here on ends in the clean-up,
  // and the stop signal exists before anyone can call Stop.
  if (auto err = initializeShutdownSignals()) return fail("shutdown_signals", *err);
  // First on the stack, so it runs last: the signals stay caught until all the other clean-ups are
  // done.
  rollback.push_back([] { signals::Release(); });

  if (auto err = initializeInfrastructure()) return fail("infrastructure", *err);
  rollback.push_back([this] { cleanupInfrastructure(); });

  if (auto err = initializeServicesAndAdapters()) return fail("services", *err);
  rollback.push_back([this] { cleanupServicesAndAdapters(); });

  // These two steps can't fail and push no clean-up. They must come before the mode handler, the
  // controller and the screen share subscription, all of which take appState_ or use it unchecked.
  initializeApplicationState();
  syncInitialConfigToAppState();

  if (auto err = initializeUIComponents()) return fail("ui_components", *err);
  rollback.push_back([this] { cleanupUIComponents(); });

  initializeSystrayComponent();
  // The component may be null, when the systray is switched off or no factory was supplied, hence
  // the check before Close.
  rollback.push_back([this] {
    if (systrayComponent_) systrayComponent_->Close();
    systrayComponent_.reset();
  });
  if (overlayPort_) overlayPort_->RefreshStyles();

  // The handler has to come first: initializeIPCController passes modes_ to the controller and
  // wraps it in a weak pointer for the binder. In the other order both would be left with an empty
  // handler for good.
  initializeModeHandler();
  initializeIPCController();

  setupScreenShareStateSubscription();
  rollback.push_back([this] { cleanupScreenShareStateSubscription(); });

  if (auto err = initializeEventTapAndIPC()) return fail("eventtap_ipc", *err);
  // Pushed after the last phase that can fail: it never runs from here;
  // Cleanup releases the same things.
  rollback.push_back([this] { cleanupEventTapAndIPC(); });
  return std::nullopt;
}

// --- Shutdown signals --------------------------------------------------------

derrors::MaybeError App::initializeShutdownSignals() {
  // Without its pipe Stop could never end Run's wait.
  if (::pipe2(stopPipe_, O_CLOEXEC) != 0) {
    // Saved at once, since later library calls may overwrite errno.
    const int err = errno;
    // Marks both ends as absent, so neither can be mistaken for an open descriptor; 0 would be a
    // valid one.
    stopPipe_[0] = stopPipe_[1] = -1;
    return derrors::Wrap(derrors::Error::Plain(std::strerror(err)), derrors::kInternal,
                         "failed to create the stop signal");
  }
  if (auto st = signals::Catch(); !st) {
    return derrors::Wrap(st.error(), derrors::kInternal, "failed to catch the shutdown signals");
  }
  return std::nullopt;
}

// --- Phase 1 ----------------------------------------------------------------

derrors::MaybeError App::initializeInfrastructure() {
  // Each adapter is built only where WithPorts left a gap. For the overlay only the manager is
  // made here. Its port follows in phase 2, together with the style resolver it needs.
  if (!systemPort_) systemPort_ = platform::NewSystemAdapter();
  if (!overlayPort_) overlayManager_ = overlay::darwin::Manager::Init(logger_->Named("overlay"));
  if (!appWatcher_) appWatcher_ = appwatcher::NewWatcher(logger_);
  if (!hotkeyManager_) hotkeyManager_ = hotkeys::NewManager(logger_);
  if (!keyFeed_) keyFeed_ = keyfeed::NewAdapter(logger_);
  if (!mouse_) mouse_ = mouse::NewAdapter(logger_);
  if (!clipboard_) clipboard_ = clipboard::NewAdapter(logger_);
  if (seams_.native) platform::darwin::InstallFontServices();
  return std::nullopt;
}

// Also runs when a later phase failed, so hotkeys_ may still be null. The hotkeys are unregistered
// before the App lets go of the manager they are registered with, and the watcher is stopped
// before it is dropped.
void App::cleanupInfrastructure() {
  unregisterLayoutChangeHandler();
  if (hotkeys_) hotkeys_->Unregister();
  hotkeyManager_.reset();
  if (appWatcher_) appWatcher_->Stop();
  appWatcher_.reset();
}

// --- Phase 2 ----------------------------------------------------------------

derrors::Result<std::shared_ptr<hint::Generator>> App::newHintGenerator(const config::Config& cfg,
                                                                        std::string_view direction) const {
  // Unknown settings don't fail: any direction but "reverse" means normal, and any alternation but
  // "halves" means none. An error can only come from the generator's construction with the
  // configured characters.
  auto gen = hint::NewAlphabetGenerator(
      cfg.hints.hint_characters, direction == "reverse" ? hint::LabelDirection::kReverse : hint::LabelDirection::kNormal);
  if (!gen) return derrors::Fail(gen.error());
  (*gen)->UpdateLabelAlternation(cfg.hints.label_alternation == "halves" ? hint::LabelAlternation::kHalves
                                                                          : hint::LabelAlternation::kNone);
  return std::shared_ptr<hint::Generator>(std::move(*gen));
}

namespace {
// Reduces the setting to exactly two values, so that registerOppositeLabelDirectionGenerator can
// flip it. Anything that isn't "reverse" counts as "normal".
std::string ConfiguredDirection(const config::Config& cfg) {
  const std::string d = config::MergedForApp(cfg.hints, "").label_direction;
  return d == "reverse" ? "reverse" : "normal";
}
}  // namespace

// Gives the hint service a second generator for the direction that isn't configured: with
// "reverse" set, the service starts with a reverse generator and gets a normal one here. Failure
// is only logged, because the configured direction works without it. Does nothing before the hint
// service exists.
void App::registerOppositeLabelDirectionGenerator(const config::Config& cfg) {
  if (!hintService_) return;
  const std::string opposite = ConfiguredDirection(cfg) == "reverse" ? "normal" : "reverse";
  auto gen = newHintGenerator(cfg, opposite);
  if (!gen) {
    logger_->Warn("Failed to build opposite-direction hint generator", logging::String("direction", opposite),
                  logging::Err(gen.error()));
    return;
  }
  hintService_->UpdateGenerator(ctx_, *gen);
}

// Builds the configuration service first, as the accessibility settings and animation source read
// from it, then the missing ports, then the services that take those ports. The accessibility,
// overlay and vision ports must be in place before NewHintService, which receives them by value of
// the pointers at that moment.
derrors::MaybeError App::initializeServicesAndAdapters() {
  const config::Config& cfg = *config_;
  auto service = loader::Service::New(config_, ConfigPath_, logger_, std::make_shared<SystemAlerts>(systemPort_));
  if (writtenConfig_) service->WithWritten(writtenConfig_);
  if (seams_.native) {
    std::weak_ptr<loader::Service> weak = service;
    // This hook is process-wide and could outlast the App, so it holds the service weakly. After
    // the service is gone it answers with no settings and keeps nothing alive.
    platform::darwin::SetAnimationSource([weak]() -> std::optional<loader::AnimationSettings> {
      if (auto s = weak.lock()) return s->Animation();
      return std::nullopt;
    });
  }
  if (!accessibility_) {
    std::weak_ptr<loader::Service> weak = service;
    // The source hands out one settings object per configuration, so the
    // element layer's caches key on its identity.
    auto last = std::make_shared<std::pair<std::shared_ptr<const config::Config>, ax::SettingsPtr>>();
    // Guards the cached pair, as the source may be asked from more than one thread. Pair and mutex
    // are held through shared pointers so that copies of the lambda use the same cache and the
    // same lock.
    auto last_mu = std::make_shared<std::mutex>();
    auto client = accessibility::native::New(logger_, [weak, last, last_mu]() -> ax::SettingsPtr {
      auto s = weak.lock();
      if (!s) return nullptr;
      auto cfg = s->Get();
      if (!cfg) return nullptr;
      std::scoped_lock lock(*last_mu);
      // Compares configurations by address. Two calls under one configuration return the same
      // settings object; the first call after a change makes a new one. Keeping the old
      // configuration in the pair also prevents its address from being reused by a new one, which
      // would then look unchanged.
      if (last->first != cfg) *last = {cfg, std::make_shared<AccessibilitySettings>(cfg)};
      return last->second;
    });
    // Set only for a client created here. The closure holds its own share, so the client can still
    // be closed after accessibility_ has been reset.
    axClientClose_ = [client] { return client->Close(); };
    accessibility_ = std::make_shared<accessibility::Adapter>(accessibility::AdapterOptions{
        .logger = logger_, .client = client, .detect_mission_control = cfg.hints.detect_mission_control});
  }
  // With neither an injected port nor a manager, overlayPort_ stays null, which is why its users
  // in this class check it first.
  if (!overlayPort_ && overlayManager_) {
    auto styles = std::make_shared<overlay::StyleResolver>(
        overlayManager_, &cfg, std::make_shared<BridgeThemeProvider>(systemPort_), logger_);
    overlayPort_ = std::make_shared<overlay::Adapter>(overlayManager_, styles, logger_);
  }
  applyClickableRoles(cfg);
  if (!vision_) {
    std::vector<vision::Option> options;
    if (!linesHelper_.empty()) options.push_back(vision::WithLinesHelper(linesHelper_));
    vision_ = vision::NewAdapter(logger_, std::move(options));
  }

  auto generator = newHintGenerator(cfg, ConfiguredDirection(cfg));
  if (!generator) {
    return derrors::Wrap(generator.error(), derrors::kHintGenerationFailed, "failed to create hint generator");
  }
  hintService_ = services::NewHintService(accessibility_, overlayPort_, systemPort_, *generator, logger_, cfg.hints,
                                          vision_);
  gridService_ = std::make_shared<services::GridService>(overlayPort_);
  actionService_ = services::NewActionService(accessibility_, mouse_, overlayPort_, systemPort_, logger_);
  actionService_->UpdateConfig(cfg.mouse_action);
  scrollService_ = services::NewScrollService(accessibility_, mouse_, systemPort_, logger_, cfg.scroll);
  indicators_.mode = modeindicator::NewService(systemPort_, overlayPort_);
  indicators_.sticky = stickyindicator::NewService(systemPort_, overlayPort_);
  indicators_.virtualPointer = virtualpointer::NewService(systemPort_, overlayPort_);
  // Must follow the creation of hintService_, or it would return without registering anything.
  registerOppositeLabelDirectionGenerator(cfg);
  // Published last: if the hint generator fails above, configService_ is still empty.
  configService_ = service;
  return std::nullopt;
}

// Drops the App's shares only. An object also held elsewhere, such as the action service inside
// the binder's FocusedAppView, lives until that holder lets go.
void App::cleanupServicesAndAdapters() {
  hintService_.reset();
  gridService_.reset();
  actionService_.reset();
  scrollService_.reset();
  indicators_ = {};
  configService_.reset();
}

// --- Phase 3 ----------------------------------------------------------------

void App::initializeApplicationState() {
  appState_ = std::make_shared<state::AppState>();
  cursorState_ = std::make_shared<state::CursorState>();
  // The bus has to exist before PublishTo attaches the state to it, and before the mode handler
  // and controller receive events_.
  events_ = event::NewBus(logger_);
  appState_->PublishTo(events_);
}

void App::syncInitialConfigToAppState() {
  // Both must hold: the user asked for hiding, and hiding works on this system. The setting alone
  // doesn't mark the overlay as hidden.
  const bool hide = config_->general.hide_overlay_in_screen_share && loader::HidesFromScreenShareHere();
  if (appState_->IsHiddenForScreenShare() != hide) appState_->SetHiddenForScreenShare(hide);
  if (appState_->IsScrollInverted() != config_->scroll.invert_scroll) {
    appState_->SetScrollInverted(config_->scroll.invert_scroll);
  }
}

// --- Phase 4 ----------------------------------------------------------------

derrors::MaybeError App::initializeUIComponents() {
  // Null when the overlay port was injected; there are then no native components to build.
  if (overlayManager_) {
    auto built = overlayManager_->BuildComponents(config_.get(), std::make_shared<BridgeThemeProvider>(systemPort_));
    if (!built) {
      // The UI clean-up is pushed only after this phase succeeds, and the clean-ups already on the
      // stack don't destroy the manager, so it is done here.
      overlayManager_->Destroy();
      return built.error();
    }
  }
  hintsComponent_ = std::make_shared<components::HintsComponent>();
  gridComponent_ = components::NewGridComponent(
      *config_,
      [this](bool) {
        // gridComponent_ is null until NewGridComponent returns and again after
        // cleanupUIComponents, so the callback checks it, and then the manager and the grid
        // instance, before reading the current input.
        if (overlayPort_ && gridComponent_ && gridComponent_->manager && gridComponent_->context.GridInstance()) {
          overlayPort_->UpdateGridMatches(gridComponent_->manager->CurrentInput());
        }
      },
      [this](const grid::CellRef& cell) {
        if (overlayPort_) overlayPort_->ShowGridSubgrid(cell, ports::GridPointer{});
      },
      logger_);
  scrollComponent_ = std::make_shared<components::ScrollComponent>();
  recursiveGridComponent_ = std::make_shared<components::RecursiveGridComponent>();
  bisectComponent_ = std::make_shared<components::BisectComponent>();
  return std::nullopt;
}

void App::cleanupUIComponents() {
  hintsComponent_.reset();
  gridComponent_.reset();
  scrollComponent_.reset();
  recursiveGridComponent_.reset();
  bisectComponent_.reset();
}

// --- Phase 5 ----------------------------------------------------------------

void App::initializeSystrayComponent() {
  // Needs both the setting and a factory; otherwise systrayComponent_ stays null and the daemon
  // runs without one.
  if (!config_->systray.enabled || !seams_.systray) return;
  systrayComponent_ = seams_.systray(*this, logger_);
}

// --- Phase 6 ----------------------------------------------------------------

void App::initializeModeHandler() {
  motion_ = heldmotion::New(
      ctx_, systemPort_,
      [this] {
        // Fetched anew on each call, so held-key motion follows a replaced configuration without
        // being rebuilt.
        auto cfg = configSnapshot();
        return cfg ? cfg->held_repeat.Ramp() : motion::Ramp{};
      },
      logger_);
  modes::HandlerDeps deps;
  deps.ctx = ctx_;
  deps.config = config_;
  deps.logger = logger_;
  deps.app_state = appState_;
  deps.cursor_state = cursorState_;
  deps.overlay = overlayPort_;
  deps.hint_service = hintService_;
  deps.grid_service = gridService_;
  deps.action_service = actionService_;
  deps.scroll_service = scrollService_;
  deps.mode_indicator_service = indicators_.mode;
  deps.sticky_indicator_service = indicators_.sticky;
  deps.virtual_pointer_service = indicators_.virtualPointer;
  deps.hints = hintsComponent_;
  deps.grid = gridComponent_;
  deps.scroll = scrollComponent_;
  deps.recursive_grid = recursiveGridComponent_;
  deps.bisect = bisectComponent_;
  deps.refresh_hotkeys = [this] {
    // Looks up hotkeys_ at call time, because the binder is built only after this handler, in
    // initializeIPCController. A refresh requested before then does nothing.
    if (hotkeys_) hotkeys_->RefreshFor("");
  };
  deps.execute_action_sequence = [this](const std::string& source, const std::vector<std::string>& steps,
                                        const std::vector<std::string>& env) {
    runActionSequenceWithEnv(source, steps, env);
  };
  deps.shutdown = [this] { Quit(); };
  deps.system = systemPort_;
  deps.clipboard = clipboard_;
  deps.vision = vision_;
  deps.key_feed = keyFeed_;
  // The mode handler and the hotkey binder each get a group of their own from the one motion
  // object; without it they get an empty group.
  deps.motion = motion_ ? motion_->Group("modes") : heldmotion::Group{};
  deps.events = events_;
  modes_ = std::shared_ptr<modes::Handler>(modes::vim::NewHandler(std::move(deps)));
}

// --- Phase 7 ----------------------------------------------------------------

std::shared_ptr<sequence::Executor> App::newSequenceExecutor() {
  sequence::CommandHandler commands;
  // Without a controller the executor gets an empty command handler, so the controller must be
  // assigned before this runs.
  if (ipcController_) commands = ControllerHandler(ipcController_);
  sequence::SuppressModifiersFunc suppress;
  if (modes_) {
    // Weak for the same reason as in ModeBindingsView: the executor must not become a second owner
    // of the handler. The modifiers to suppress are derived from the key that started the
    // sequence.
    suppress = [weak = std::weak_ptr<modes::Handler>(modes_)](const std::string& source) {
      if (auto h = weak.lock()) h->SuppressModifiersUntilReleased(keybinding::ModifiersFromKey(source));
    };
  }
  std::function<bool()> enabled;
  if (appState_) enabled = [s = appState_] { return s->IsEnabled(); };
  // Configuration and context are passed as functions, not values, so the executor can fetch the
  // current ones and isn't tied to those of start-up.
  return sequence::NewExecutor(
      std::move(commands), [this] { return configSnapshot(); }, std::move(suppress), [this] { return ctx_; },
      std::move(enabled), logger_);
}

void App::initializeIPCController() {
  ControllerDeps deps;
  deps.hint_service = hintService_;
  deps.grid_service = gridService_;
  deps.action_service = actionService_;
  deps.scroll_service = scrollService_;
  deps.config_service = configService_;
  deps.app_state = appState_;
  deps.config = config_;
  deps.modes = modes_;
  deps.system = systemPort_;
  deps.overlay = overlayPort_;
  deps.key_feed = keyFeed_;
  deps.clipboard = clipboard_;
  deps.reload_config = [this](const ctx::Context& c, const std::string& path) { return ReloadConfig(c, path); };
  deps.run_sequence = [this](const ctx::Context& c, const std::string& source, const std::vector<std::string>& steps,
                             sequence::Policy policy) {
    return executeActionSequenceWithPolicy(c, source, steps, policy);
  };
  deps.run_macro = [this](const ctx::Context& c, const std::string& name, const std::vector<std::string>& args) {
    return executeMacro(c, name, args);
  };
  deps.set_enabled = [this](bool on) { SetEnabled(on); };
  deps.set_config_field = [this](const ctx::Context& c, const std::string& key, const std::string& value) {
    return SetConfigField(c, key, value);
  };
  deps.config_snapshot = [this] { return configSnapshot(); };
  deps.config_path = [this] { return GetConfigPath(); };
  deps.events = events_;
  deps.logger = logger_;
  // A factory from the seams takes the place of the real controller; both receive the same
  // dependencies.
  ControllerFactory factory = seams_.controller ? seams_.controller : NewIPCController;
  ipcController_ = factory(std::move(deps));
  // Comes after ipcController_ is set, since the executor captures a weak pointer to it on
  // creation and wouldn't notice a later assignment.
  sequenceExecutor_ = newSequenceExecutor();

  keybinding::Deps b;
  b.hotkeys = hotkeyManager_;
  b.modes = std::make_shared<ModeBindingsView>(modes_);
  b.app_state = std::make_shared<EnabledStateView>(appState_);
  b.focused_app = std::make_shared<FocusedAppView>(actionService_);
  b.config = [this] { return configSnapshot(); };
  b.run_action_sequence = [this](const std::string& source, const std::vector<std::string>& steps) {
    runActionSequence(source, steps);
  };
  b.publish_registered = [this](const std::vector<std::string>& keys) {
    // The keys go to the event tap as it is at call time. Unless one was injected, it is created
    // only in phase 9, and it can stay null if creation fails.
    if (eventTap_) eventTap_->SetHotkeys(keys);
  };
  b.ctx = [this] { return ctx_; };
  b.motion = motion_ ? motion_->Group("hotkeys") : heldmotion::Group{};
  b.logger = logger_;
  hotkeys_ = std::make_shared<keybinding::Binder>(std::move(b));
}

// --- Phase 8 ----------------------------------------------------------------

void App::setupScreenShareStateSubscription() {
  if (config_->general.hide_overlay_in_screen_share && loader::HidesFromScreenShareHere()) {
    appState_->SetHiddenForScreenShare(true);
  }
  screenShareSubscriptionID_ = appState_->OnScreenShareStateChanged([this](bool) {
    if (!overlayPort_) return;
    // The callback ignores its argument and reads the state again under the lock. If two changes
    // arrive close together, whichever callback runs last still applies the current value, so an
    // outdated one can't overwrite it.
    std::scoped_lock lock(screenShareMu_);
    overlayPort_->SetHiddenInScreenShare(appState_->IsHiddenForScreenShare());
  });
}

void App::cleanupScreenShareStateSubscription() {
  // Zero stands for no subscription. Resetting the id below makes a second call harmless.
  if (screenShareSubscriptionID_ == 0 || !appState_) return;
  appState_->OffScreenShareStateChanged(screenShareSubscriptionID_);
  screenShareSubscriptionID_ = 0;
}

// --- Phase 9 ----------------------------------------------------------------

std::vector<std::string> App::processHotkeyBindings(const config::Config& cfg) {
  // Collects the keys the event tap should know, in canonical spelling. Bindings with a blank key
  // or no steps are skipped, as are those that refer to a disabled mode. Duplicates aren't
  // removed: two spellings of one hotkey give two entries.
  std::vector<std::string> keys;
  for (const auto& [raw_key, steps] : cfg.hotkeys.bindings) {
    const std::string_view key = strutil::TrimSpace(raw_key);
    if (key.empty() || steps.empty()) {
      logger_->Debug("Skipping empty hotkey binding", logging::String("key", raw_key),
                     logging::Int("action_count", static_cast<std::int64_t>(steps.size())));
      continue;
    }
    if (keybinding::ActionsReferenceDisabledMode(steps, cfg)) continue;
    keys.push_back(keyvocab::CanonicalHotkeyForPlatform(key));
  }
  return keys;
}

// The caller must have checked eventTap_, which is used here unguarded. Problems with the layout
// or with disabling the tap are logged and don't stop start-up.
void App::configureEventTapHotkeys(const config::Config& cfg) {
  const std::string layout(strutil::TrimSpace(cfg.general.kb_layout_to_use.darwin));
  // An empty layout means automatic choice, so a refusal is worth a warning only when the user
  // named one.
  if (!eventTap_->SetKeyboardLayout(layout) && !layout.empty()) {
    logger_->Warn("Configured keyboard layout was not found, using automatic fallback",
                  logging::String("layout_id", layout));
  }
  const std::vector<std::string> keys = processHotkeyBindings(cfg);
  if (keys.empty()) logger_->Info("No hotkeys configured, modes can be triggered through CLI commands");
  eventTap_->SetHotkeys(keys);
  // Start-up only prepares the tap and leaves it switched off; capture begins when something
  // enables it later.
  if (auto st = eventTap_->Disable(ctx_); !st) {
    logger_->Warn("Failed to disable event tap after setting hotkeys", logging::Err(st.error()));
  }
}

derrors::MaybeError App::initializeEventTapAndIPC() {
  if (!eventTap_) {
    auto tap = eventtap::NewEventTap([this](const std::string& key) { HandleKeyPress(key); }, logger_);
    if (tap) eventTap_ = eventtap::NewAdapter(tap, logger_);
  }
  if (!eventTap_) {
    // Not fatal: the layout handler and the IPC server are still set up below, so commands keep
    // working without key capture.
    logger_->Warn("Event tap creation failed, key capture is unavailable");
  } else {
    configureEventTapHotkeys(*config_);
  }
  registerLayoutChangeHandler();
  if (!ipcServer_) {
    ipc::ServerOptions options;
    options.socket_path = seams_.socket_path.empty() ? ipcendpoint::DaemonPath() : seams_.socket_path;
    auto server = ipc::Server::New(ControllerHandler(ipcController_), logger_, options);
    if (!server) {
      // Another daemon holds the endpoint's lock (it may not have bound its
      // socket yet) or listens there: it won a race to start.
      const bool taken = derrors::Is(server.error(), ipcendpoint::ErrEndpointLocked()) ||
                         AnotherDaemonListens(options.socket_path);
      // A lost race is reported as ErrAlreadyRunning in place of the server's own error, so
      // initializeApp logs it quietly and callers can recognise it. The lock is checked first; the
      // connection attempt, which may take half a second, is made only if the lock doesn't settle
      // the matter.
      const derrors::Error& cause = taken ? ErrAlreadyRunning() : server.error();
      return derrors::Wrap(cause, derrors::kIPCFailed, "failed to create IPC server");
    }
    if (ipcController_) {
      // The streams are registered before the server is moved into its adapter below, after which
      // this local no longer owns it. Each closure keeps a copy of its handler, since the loop's
      // reference ends with the iteration.
      for (auto& [name, handler] : ipcController_->Streams()) {
        (*server)->HandleStream(name, [handler](const ctx::Context& c, const ipcwire::Command& cmd,
                                                const ipc::SendFunc& send) { return handler(c, cmd, send); });
      }
    }
    ipcServer_ = ipc::NewAdapter(std::move(*server), logger_);
  }
  // The controller and the mode handler were built before the tap and the server existed, so they
  // are given them now. The tap may be null here.
  if (ipcController_) ipcController_->SetInfrastructure(eventTap_, ipcServer_);
  if (modes_) modes_->SetEventTap(eventTap_);
  return std::nullopt;
}

void App::cleanupEventTapAndIPC() {
  if (ipcServer_) {
    // Starts from a fresh background context, so a cancelled ctx_ can't cut the stop short, and
    // gives the server five seconds at most. The server goes first, so that it is asked to stop
    // before the tap and the controller it serves are released.
    auto [c, cancel] = ctx::WithTimeout(ctx::Context::Background(), std::chrono::seconds(5));
    if (auto st = ipcServer_->Stop(c); !st) {
      logger_->Error("Failed to stop IPC server during cleanup", logging::Err(st.error()));
    }
    cancel();
    ipcServer_.reset();
  }
  if (eventTap_) {
    eventTap_->Destroy();
    eventTap_.reset();
  }
  // Once the last share is gone, the weak handlers from ControllerHandler refuse further commands
  // with the shutting-down answer.
  ipcController_.reset();
}

}  // namespace mivo::app
