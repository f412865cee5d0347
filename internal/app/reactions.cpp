// Reactions to application activations, screen changes, Mission Control,
// theme changes and keyboard-layout changes.
#include <exception>

#include "internal/adapter/platform/darwin/slots.hpp"
#include "internal/adapter/platform/darwin/system.hpp"
#include "internal/app/app.hpp"

namespace mivo::app {

namespace {
// Upper bound on PrimeApplication calls for one activation. The loop that uses it adds no pause
// between tries and leaves early on success or on an error.
constexpr int kPrimingTries = 5;
}  // namespace

// Each callback captures the bare this pointer, so the watcher must not fire after the App is
// destroyed. The process name that comes with an activation is ignored; everything downstream
// works on the bundle id.
void App::registerAppWatcherCallbacks() {
  appWatcher_->OnActivate([this](const std::string&, const std::string& bundle_id) { handleAppActivation(bundle_id); });
  appWatcher_->OnScreenParametersChanged([this] { HandleScreenParametersChange(); });
  appWatcher_->OnMissionControlActivated([this] { handleMissionControl(true); });
  appWatcher_->OnMissionControlDeactivated([this] { handleMissionControl(false); });
}

// The focused app is published first, directly on the calling thread. The passthrough and hotkey
// updates go through refreshes_ instead, each under its own name, and a refused push is only
// logged, so one failing does not hold back the other.
void App::handleAppActivation(const std::string& bundle_id) {
  const auto cfg = configSnapshot();
  if (modes_) modes_->PublishFocusedApp(bundle_id);
  events_->Publish(event::Event{.name = std::string(event::kAppFocus), .bundle_id = bundle_id});
  const auto refresh = [this](const char* what, std::function<void()> fn) {
    if (auto queued = refreshes_.Push(what, std::move(fn)); !queued) {
      logger_->Error("Failed to refresh for the focused app", logging::String("refresh", what),
                     logging::Err(queued.error()));
    }
  };
  if (modes_) refresh("passthrough", [this] { modes_->RefreshPassthroughForFocusedAppChange(); });
  // While a mode is active the hotkeys stay as they are and only the pending flag is set. In idle
  // mode the refresh is queued at once, with its own copy of the bundle id because the job may run
  // after this call has returned.
  if (appState_->CurrentMode() != domain::Mode::kIdle) {
    appState_->SetHotkeyRefreshPending(true);
  } else if (hotkeys_) {
    refresh("hotkeys", [this, bundle_id] { hotkeys_->RefreshFor(bundle_id); });
  }
  if (cfg->hints.enabled) handleAdditionalAccessibility(bundle_id);
}

// Primes the application's accessibility in a background task. Each call stores its own cancel
// function and fires the one it replaces, so switching quickly from app A to app B cancels A's
// context before B's task is started.
void App::handleAdditionalAccessibility(const std::string& bundle_id) {
  if (!accessibility_) return;
  auto [c, cancel] = ctx::WithCancel(ctx_);
  ctx::CancelFunc previous;
  {
    // The lock covers only the swap. The previous cancel function is called after it is released,
    // so whatever the cancellation triggers cannot block on primingMu_ held here.
    std::scoped_lock lock(primingMu_);
    previous = std::exchange(primingCancel_, cancel);
  }
  if (previous) previous();
  // The task owns copies of the context and the cancel function, since the locals of this call may
  // be gone when it runs.
  auto started = tasks_.Go([this, c = c, cancel = cancel, bundle_id] {
    for (int i = 0; i < kPrimingTries; ++i) {
      auto primed = accessibility_->PrimeApplication(c, bundle_id);
      if (!primed) {
        logger_->Debug("Accessibility priming failed", logging::Err(primed.error()));
        break;
      }
      // True ends the tries and false leads to the next one, up to the limit. An error ends them
      // at once, above.
      if (*primed) break;
    }
    cancel();
  });
  // The task body will not run in this case, so its context has to be released here.
  if (!started) {
    logger_->Debug("Accessibility priming failed", logging::Err(started.error()));
    cancel();
  }
}

// A call that cannot take the processing state returns at once and leaves the work to the holder.
// The holder repeats the whole pass, event included, for as long as FinishScreenChangeProcessing
// answers true. Both catch branches reset the state, since an exception skips that finishing call.
void App::HandleScreenParametersChange() {
  if (!appState_->TrySetScreenChangeProcessing()) return;
  try {
    do {
      processScreenChange();
      events_->Publish(event::Event{.name = std::string(event::kScreenChange)});
    } while (appState_->FinishScreenChangeProcessing());
  } catch (const std::exception& e) {
    logger_->Error("Panic during screen change processing", logging::String("recovered", e.what()));
    appState_->ResetScreenChangeProcessing();
  } catch (...) {
    logger_->Error("Panic during screen change processing", logging::String("recovered", "unknown exception"));
    appState_->ResetScreenChangeProcessing();
  }
}

// The overlay is refreshed only when the mode handler exists and answers true. A "not supported"
// error from the overlay is expected and stays out of the log.
void App::processScreenChange() {
  if (!modes_ || !modes_->RefreshActiveModeForScreenChange(ctx_)) return;
  if (!overlayPort_) return;
  if (auto st = overlayPort_->Refresh(ctx_); !st && !derrors::IsNotSupported(st.error())) {
    logger_->Warn("Failed to resize the overlay after a screen change", logging::Err(st.error()));
  }
}

// The event goes out for every change, whatever the configuration says; only the configured
// actions depend on detect_mission_control, a non-empty list and the hotkeys being present.
void App::handleMissionControl(bool activated) {
  events_->Publish(event::Event{
      .name = std::string(activated ? event::kMissionControlActivated : event::kMissionControlDeactivated)});
  const auto cfg = configSnapshot();
  // A reference into the snapshot, so cfg has to stay alive until the steps have been copied for
  // RunActions.
  const auto& steps = activated ? cfg->hints.on_mission_control_activated : cfg->hints.on_mission_control_deactivated;
  if (steps.empty() || !cfg->hints.detect_mission_control || !hotkeys_) return;
  logger_->Debug(activated ? "Running Mission Control activated actions" : "Running Mission Control deactivated actions",
                 logging::Int("action_count", static_cast<std::int64_t>(steps.size())));
  hotkeys_->RunActions(activated ? "mission_control_activated" : "mission_control_deactivated",
                       std::vector<std::string>(steps.begin(), steps.end()));
}

void App::setupThemeObserver() {
  if (!seams_.native) return;
  // The handler is in place before the observer starts, so the first notification already finds
  // it. The stop function below clears the handler before stopping the observer, and it captures
  // nothing of the App.
  platform::darwin::SetThemeChangeHandler([this](bool dark) { HandleThemeChange(dark); });
  platform::darwin::StartThemeObserver();
  std::scoped_lock lock(observerMu_);
  themeObserverStop_ = [] {
    platform::darwin::SetThemeChangeHandler(nullptr);
    platform::darwin::StopThemeObserver();
  };
}

void App::HandleThemeChange(bool dark) {
  logger_->Debug("System theme changed", logging::Bool("is_dark", dark));
  if (overlayPort_) overlayPort_->RefreshStyles();
  if (modes_) modes_->RefreshActiveModeForThemeChange();
}

// Taking the stop function out under the lock makes a second call do nothing. It runs after the
// lock is released, so it may take its time or take locks of its own.
void App::stopThemeObserver() {
  std::function<void()> stop;
  {
    std::scoped_lock lock(observerMu_);
    stop = std::exchange(themeObserverStop_, nullptr);
  }
  if (stop) stop();
}

void App::stopSleepObserver() {
  std::function<void()> stop;
  {
    std::scoped_lock lock(observerMu_);
    stop = std::exchange(sleepObserverStop_, nullptr);
    // Dropped in the same locked section as the stop function, so no holder of observerMu_ sees
    // one without the other.
    postReloadVerify_ = nullptr;
  }
  if (stop) stop();
}

void App::registerLayoutChangeHandler() {
  if (!seams_.native) return;
  platform::darwin::SetKeymapLayoutChangeHandler([this] {
    if (hotkeys_) hotkeys_->Reregister();
    logger_->Debug("Global hotkeys re-registered after keyboard layout change");
  });
  logger_->Debug("Registered keyboard layout change handler for hotkey re-registration",
                 logging::Bool("hotkeys_registered", appState_ && appState_->HotkeysRegistered()));
}

void App::unregisterLayoutChangeHandler() {
  if (seams_.native) platform::darwin::SetKeymapLayoutChangeHandler(nullptr);
}

void App::EnableEventTap() {
  if (!eventTap_) return;
  if (auto st = eventTap_->Enable(ctx_); !st && logger_) {
    logger_->Error("Failed to enable event tap", logging::Err(st.error()));
  }
}

void App::DisableEventTap() {
  if (!eventTap_) return;
  // Uses a background context instead of ctx_, so the request to disable does not carry the App's
  // own cancellation.
  if (auto st = eventTap_->Disable(ctx::Context::Background()); !st && logger_) {
    logger_->Error("Failed to disable event tap", logging::Err(st.error()));
  }
}

}  // namespace mivo::app
