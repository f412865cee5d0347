// The operations other components call back: the enabled state with its
// events, the screen-share and scroll-invert toggles, mode delegation, key
// handling and the entry points into the action-sequence executor.
#include "internal/app/app.hpp"
#include "internal/config/loader/inert.hpp"

namespace mivo::app {

void App::HandleKeyPress(const std::string& key) {
  if (modes_) modes_->HandleKeyPress(key);
}

bool App::IsEnabled() const { return appState_->IsEnabled(); }

void App::SetEnabled(bool enabled) {
  // Held over the whole change, with the mode exit, the hotkeys and the event, so two changes
  // cannot mix their steps.
  std::scoped_lock lock(enabledMu_);
  setEnabledLocked(enabled);
}

bool App::ToggleEnabled() {
  std::scoped_lock lock(enabledMu_);
  // Read under the same lock as the change: two toggles at once run one after the other and cancel
  // out, instead of both seeing the same old value.
  const bool wanted = !appState_->IsEnabled();
  setEnabledLocked(wanted);
  return wanted;
}

// Needs enabledMu_ held. The events mark real changes only: enabling an enabled daemon, or
// disabling a disabled one, repeats the steps but publishes nothing.
void App::setEnabledLocked(bool wanted) {
  const bool current = appState_->IsEnabled();
  if (wanted && !current) {
    // The enable event is handed over with the state change, so the state decides when it is
    // published in relation to its own callbacks.
    appState_->SetEnabledAnnounced(
        true, [this] { events_->Publish(event::Event{.name = std::string(event::kEnable)}); });
  } else {
    appState_->SetEnabled(wanted);
  }
  if (!wanted && modes_) modes_->ExitMode();
  if (hotkeys_) hotkeys_->RefreshFor("");
  // Published last, when the mode has been left and the hotkeys refreshed, so a listener finds
  // that work done.
  if (!wanted && current) events_->Publish(event::Event{.name = std::string(event::kDisable)});
}

bool App::IsOverlayHiddenForScreenShare() const { return appState_->IsHiddenForScreenShare(); }

void App::SetOverlayHiddenForScreenShare(bool hidden) {
  // Where the overlay cannot be hidden, a request to hide it is stored as false, so the menu and
  // the status do not claim otherwise.
  appState_->SetHiddenForScreenShare(hidden && loader::HidesFromScreenShareHere());
}

bool App::ToggleOverlayHiddenForScreenShare() {
  // Nothing to flip here: the unchanged value is returned, and callers must not assume that the
  // result differs from before.
  if (!loader::HidesFromScreenShareHere()) return appState_->IsHiddenForScreenShare();
  return appState_->ToggleHiddenForScreenShare();
}

bool App::IsScrollInverted() const { return appState_->IsScrollInverted(); }

void App::SetScrollInverted(bool inverted) {
  appState_->SetScrollInverted(inverted);
  // The service has its own copy of the setting; changing only the state would update the menu but
  // not the scrolling.
  if (scrollService_) scrollService_->SetInvertScroll(inverted);
}

bool App::ToggleScrollInvert() {
  // Passes on the value this flip produced; a second read could return that of a later change.
  const bool now = appState_->ToggleScrollInverted();
  if (scrollService_) scrollService_->SetInvertScroll(now);
  return now;
}

// Subscriptions go straight to the application state. Keep the returned id and give it to the
// matching Off method to end the subscription.
std::uint64_t App::OnEnabledStateChanged(std::function<void(bool)> fn) {
  return appState_->OnEnabledStateChanged(std::move(fn));
}
void App::OffEnabledStateChanged(std::uint64_t id) { appState_->OffEnabledStateChanged(id); }
std::uint64_t App::OnScreenShareStateChanged(std::function<void(bool)> fn) {
  return appState_->OnScreenShareStateChanged(std::move(fn));
}
void App::OffScreenShareStateChanged(std::uint64_t id) { appState_->OffScreenShareStateChanged(id); }
std::uint64_t App::OnScrollInvertStateChanged(std::function<void(bool)> fn) {
  return appState_->OnScrollInvertStateChanged(std::move(fn));
}
void App::OffScrollInvertStateChanged(std::uint64_t id) { appState_->OffScrollInvertStateChanged(id); }

void App::ActivateMode(domain::Mode mode) {
  // Without modes the request is dropped silently, as the caller gets no result.
  if (!modes_) return;
  // Only the mode is set; the other options keep their defaults, as with a command without
  // arguments.
  modecmd::Activation activation;
  activation.mode = mode;
  modes_->ActivateMode(activation);
}

void App::ExitMode() {
  if (modes_) modes_->ExitMode();
}

domain::Mode App::CurrentMode() const { return appState_->CurrentMode(); }

bool App::HintsEnabled() const {
  // Without a configuration the answer is false; the three methods below work the same way.
  auto cfg = configSnapshot();
  return cfg && cfg->hints.enabled;
}
bool App::GridEnabled() const {
  auto cfg = configSnapshot();
  return cfg && cfg->grid.enabled;
}
bool App::RecursiveGridEnabled() const {
  auto cfg = configSnapshot();
  return cfg && cfg->recursive_grid.enabled;
}
bool App::BisectEnabled() const {
  auto cfg = configSnapshot();
  return cfg && cfg->bisect.enabled;
}

// Uses the stored executor, or asks for a new one when there is none; the new one is not stored
// here.
std::shared_ptr<sequence::Executor> App::sequences() {
  return sequenceExecutor_ ? sequenceExecutor_ : newSequenceExecutor();
}

void App::runActionSequence(const std::string& source, const std::vector<std::string>& steps) {
  // A binding's run carries its key, so a key it feeds that is its own
  // chord reaches the application instead of firing the binding again.
  (void)sequences()->Run(ports::WithHotkeySource(ctx_, source), source, steps);
}

void App::runActionSequenceWithEnv(const std::string& source, const std::vector<std::string>& steps,
                                   const std::vector<std::string>& env) {
  sequences()->RunAndForgetWithEnv(source, steps, env);
}

// Runs under the caller's context, not the daemon's own, and returns the outcome, so a command can
// report a failure or a bail.
sequence::Outcome App::executeActionSequenceWithPolicy(const ctx::Context& c, const std::string& source,
                                                       const std::vector<std::string>& steps,
                                                       sequence::Policy policy) {
  return sequences()->RunWithPolicy(c, source, steps, policy);
}

derrors::MaybeError App::executeMacro(const ctx::Context& c, const std::string& name,
                                      const std::vector<std::string>& args) {
  return sequences()->RunMacro(c, name, args);
}

}  // namespace mivo::app
