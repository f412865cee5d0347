/*
 * Keeps lists of callbacks and runs them when the native side reports an application, screen or
 * Mission Control event. The On methods append to the lists, and the Handle methods, called from
 * the native side, each pick one list and pass it to a dispatch helper. One shared mutex guards
 * the lists and the detection flag: additions take it exclusively, while dispatch holds it shared
 * just long enough to copy a list. NewWatcher connects a watcher to the native events, and Start
 * and Stop switch their source on and off.
 */
#include "internal/adapter/appwatcher/watcher.hpp"

#include <mutex>

#include "internal/adapter/platform/darwin/appwatcher.hpp"

namespace mivo::appwatcher {

namespace darwin = platform::darwin;

Watcher::Watcher(logging::LoggerPtr logger) : logger_(logging::OrDiscard(std::move(logger))->Named("appwatcher")) {}

// Appends under the exclusive lock. Nothing checks for duplicates, so a callback added twice runs
// twice per event. An event that has already copied its list does not see the addition; the next
// one does.
void Watcher::OnActivate(ports::AppEventCallback callback) {
  std::unique_lock lock(mu_);
  activate_callbacks_.push_back(std::move(callback));
}

void Watcher::OnDeactivate(ports::AppEventCallback callback) {
  std::unique_lock lock(mu_);
  deactivate_callbacks_.push_back(std::move(callback));
}

void Watcher::OnLaunch(ports::AppEventCallback callback) {
  std::unique_lock lock(mu_);
  launch_callbacks_.push_back(std::move(callback));
}

void Watcher::OnTerminate(ports::AppEventCallback callback) {
  std::unique_lock lock(mu_);
  terminate_callbacks_.push_back(std::move(callback));
}

void Watcher::OnMissionControlActivated(std::function<void()> callback) {
  std::unique_lock lock(mu_);
  mc_activated_callbacks_.push_back(std::move(callback));
}

void Watcher::OnMissionControlDeactivated(std::function<void()> callback) {
  std::unique_lock lock(mu_);
  mc_deactivated_callbacks_.push_back(std::move(callback));
}

void Watcher::OnScreenParametersChanged(std::function<void()> callback) {
  std::unique_lock lock(mu_);
  screen_change_callbacks_.push_back(std::move(callback));
}

// The flag changes before the native forwarding does. When switching on, the first forwarded event
// therefore finds the flag already set; when switching off, an event still on its way is dropped
// in dispatchMCEvent. The lock covers the flag alone and is released before the native call, so
// mu_ is never held while code outside this class runs.
void Watcher::SetMCDetection(bool enabled) {
  {
    std::unique_lock lock(mu_);
    mc_detection_ = enabled;
  }
  darwin::SetDetectMissionControlEnabled(enabled);
}

void Watcher::Start() {
  logger_->Debug("App watcher starting");
  darwin::StartAppWatcher();
}

void Watcher::Stop() {
  logger_->Debug("App watcher stopping");
  darwin::StopAppWatcher();
}

void Watcher::HandleLaunch(const std::string& name, const std::string& bundle_id) {
  dispatchAppEvent("Application launched", name, bundle_id, &Watcher::launch_callbacks_);
}

void Watcher::HandleTerminate(const std::string& name, const std::string& bundle_id) {
  dispatchAppEvent("Application terminated", name, bundle_id, &Watcher::terminate_callbacks_);
}

void Watcher::HandleActivate(const std::string& name, const std::string& bundle_id) {
  dispatchAppEvent("Application activated", name, bundle_id, &Watcher::activate_callbacks_);
}

void Watcher::HandleDeactivate(const std::string& name, const std::string& bundle_id) {
  dispatchAppEvent("Application deactivated", name, bundle_id, &Watcher::deactivate_callbacks_);
}

void Watcher::HandleScreenParametersChanged() {
  dispatchVoidEvent("Screen parameters changed", &Watcher::screen_change_callbacks_);
}

void Watcher::HandleMissionControlActivated() {
  dispatchMCEvent("Mission Control activated", &Watcher::mc_activated_callbacks_);
}

void Watcher::HandleMissionControlDeactivated() {
  dispatchMCEvent("Mission Control deactivated", &Watcher::mc_deactivated_callbacks_);
}

// The list comes as a pointer to member, so the caller names it without reading it and the read
// happens here under the lock.
void Watcher::dispatchAppEvent(logging::Message message, const std::string& name, const std::string& bundle_id,
                               const AppCallbacks Watcher::*list) {
  logger_->Debug(message, logging::String("bundle_id", bundle_id));
  AppCallbacks callbacks;
  {
    std::shared_lock lock(mu_);
    callbacks = this->*list;
  }
  // Runs on the calling thread, one callback after another, so a slow one delays those behind it
  // and the native caller too.
  for (const auto& callback : callbacks) callback(name, bundle_id);
}

void Watcher::dispatchVoidEvent(logging::Message message, const VoidCallbacks Watcher::*list) {
  logger_->Debug(message);
  VoidCallbacks callbacks;
  {
    std::shared_lock lock(mu_);
    callbacks = this->*list;
  }
  for (const auto& callback : callbacks) callback();
}

// Differs from dispatchVoidEvent in the detection check, which shares one lock hold with the copy:
// the list is taken only if detection was on at that moment. Switching it off afterwards does not
// recall callbacks already copied.
void Watcher::dispatchMCEvent(logging::Message message, const VoidCallbacks Watcher::*list) {
  VoidCallbacks callbacks;
  {
    std::shared_lock lock(mu_);
    // Returns before the log line, so an ignored event leaves no trace in the log.
    if (!mc_detection_) return;
    callbacks = this->*list;
  }
  logger_->Debug(message);
  for (const auto& callback : callbacks) callback();
}

// Registration happens here and not in the constructor because SetAppWatcher is given a
// shared_ptr, which exists only once make_shared has returned. No Start is issued; that is left to
// the caller.
std::shared_ptr<Watcher> NewWatcher(logging::LoggerPtr logger) {
  auto watcher = std::make_shared<Watcher>(std::move(logger));
  darwin::SetAppWatcher(watcher);
  return watcher;
}

}  // namespace mivo::appwatcher
