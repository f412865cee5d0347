// The app watcher: lists of callbacks for application launches,
// terminations, activations and deactivations, screen changes and Mission
// Control, run in the order added when the native watcher reports an event.
// Mission Control events reach their callbacks only while detection is on
// (SetMCDetection, which also switches the process-wide forwarding).
//
// Thread-safe. Callbacks are never removed, and survive Stop: a later Start
// delivers to the same callbacks. Each event runs a copy of its list taken
// under the lock, with the lock released, so a callback may add callbacks,
// switch detection, or wait for a thread that does. Application events run
// on the main thread and must return promptly; screen and Mission Control
// events run on a task each.
#pragma once

#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "internal/adapter/platform/darwin/slots.hpp"
#include "internal/logging/logging.hpp"
#include "internal/ports/ports.hpp"

namespace mivo::appwatcher {

class Watcher : public ports::AppWatcherPort, public platform::darwin::AppWatcherInterface {
 public:
  explicit Watcher(logging::LoggerPtr logger);

  // ports::AppWatcherPort
  void OnActivate(ports::AppEventCallback callback) override;
  void OnDeactivate(ports::AppEventCallback callback) override;
  void OnMissionControlActivated(std::function<void()> callback) override;
  void OnMissionControlDeactivated(std::function<void()> callback) override;
  void OnScreenParametersChanged(std::function<void()> callback) override;
  void OnTerminate(ports::AppEventCallback callback) override;
  void SetMCDetection(bool enabled) override;
  void Start() override;
  void Stop() override;
  void OnLaunch(ports::AppEventCallback callback);

  // platform::darwin::AppWatcherInterface
  void HandleActivate(const std::string& name, const std::string& bundle_id) override;
  void HandleDeactivate(const std::string& name, const std::string& bundle_id) override;
  void HandleLaunch(const std::string& name, const std::string& bundle_id) override;
  void HandleMissionControlActivated() override;
  void HandleMissionControlDeactivated() override;
  void HandleScreenParametersChanged() override;
  void HandleTerminate(const std::string& name, const std::string& bundle_id) override;

 private:
  using AppCallbacks = std::vector<ports::AppEventCallback>;
  using VoidCallbacks = std::vector<std::function<void()>>;

  void dispatchAppEvent(logging::Message message, const std::string& name, const std::string& bundle_id,
                        const AppCallbacks Watcher::*list);
  void dispatchVoidEvent(logging::Message message, const VoidCallbacks Watcher::*list);
  void dispatchMCEvent(logging::Message message, const VoidCallbacks Watcher::*list);

  mutable std::shared_mutex mu_;
  AppCallbacks launch_callbacks_;
  AppCallbacks terminate_callbacks_;
  AppCallbacks activate_callbacks_;
  AppCallbacks deactivate_callbacks_;
  VoidCallbacks screen_change_callbacks_;
  VoidCallbacks mc_activated_callbacks_;
  VoidCallbacks mc_deactivated_callbacks_;
  logging::LoggerPtr logger_;
  bool mc_detection_ = false;
};

// A watcher registered as the receiver of the native events (SetAppWatcher).
// A null logger discards everything.
std::shared_ptr<Watcher> NewWatcher(logging::LoggerPtr logger = nullptr);

}  // namespace mivo::appwatcher
