/*
 * Holds the application's shared flags, mode and exit reason behind one reader-writer lock. A
 * change is made under the exclusive lock, which also copies the callbacks to tell; they are
 * called after the lock is released, normally as tasks, so they may use this object themselves.
 * Screen share and scroll changes also publish an event, while the lock is still held. The exit
 * reason and the screen change flags are small protocols whose calls have to come in the right
 * order.
 */
#include "internal/domain/state/app_state.hpp"

#include <mutex>
#include <utility>

namespace mivo::state {

std::string_view ExitReasonText(ModeExitReason reason) {
  switch (reason) {
    case ModeExitReason::kCompleted:
      return event::kReasonCompleted;
    case ModeExitReason::kSwitched:
      return event::kReasonSwitched;
    // Every other reason, kNone included, reads as canceled.
    default:
      return event::kReasonCanceled;
  }
}

void AppState::PublishTo(event::BusPtr bus) {
  std::unique_lock lock(mu_);
  events_ = std::move(bus);
}

// Enabled

bool AppState::IsEnabled() const {
  std::shared_lock lock(mu_);
  return enabled_;
}

void AppState::SetEnabledAnnounced(bool enabled, const std::function<void()>& announce) {
  std::vector<Callback> callbacks;
  {
    std::unique_lock lock(mu_);
    // Runs before the flag changes and even when the value stays the same. The exclusive lock is
    // held, so announce must not call back into this object; readers wait until both the
    // announcement and the change are done.
    if (announce) announce();
    const bool old = std::exchange(enabled_, enabled);
    if (old == enabled) return;
    // Copied so that the calls can happen without the lock. A callback unregistered after this
    // point can still receive this change.
    for (const auto& [id, cb] : enabled_callbacks_) callbacks.push_back(cb);
  }
  Notify(std::move(callbacks), enabled);
}

void AppState::ToggleEnabled() {
  std::vector<Callback> callbacks;
  bool now;
  {
    // Reading and flipping under one lock means two simultaneous toggles cancel out instead of one
    // being lost. Unlike SetEnabledAnnounced, this path has no announce step.
    std::unique_lock lock(mu_);
    now = enabled_ = !enabled_;
    for (const auto& [id, cb] : enabled_callbacks_) callbacks.push_back(cb);
  }
  Notify(std::move(callbacks), now);
}

// Announced flags

bool AppState::ChangeAnnounced(bool AppState::* flag, CallbackMap AppState::* callbacks, std::string_view name,
                               std::optional<bool> value) {
  // The member pointers let one body serve each flag with its own callback map. An empty value
  // means toggle.
  std::vector<Callback> to_notify;
  bool now;
  {
    std::unique_lock lock(mu_);
    const bool old = this->*flag;
    now = value.value_or(!old);
    this->*flag = now;
    // Setting a flag to what it already is ends here, with no event and no callbacks. A toggle
    // always changes the flag, so it goes on.
    if (value && old == now) return now;
    // Published under the lock, so events go out in the order the changes were made.
    event::Publish(events_, event::Event{.name = std::string(name), .on = now});
    for (const auto& [id, cb] : this->*callbacks) to_notify.push_back(cb);
  }
  Notify(std::move(to_notify), now);
  return now;
}

bool AppState::IsHiddenForScreenShare() const {
  std::shared_lock lock(mu_);
  return hidden_for_screen_share_;
}

void AppState::SetHiddenForScreenShare(bool hidden) {
  ChangeAnnounced(&AppState::hidden_for_screen_share_, &AppState::screen_share_callbacks_,
                  event::kScreenShareHide, hidden);
}

bool AppState::ToggleHiddenForScreenShare() {
  return ChangeAnnounced(&AppState::hidden_for_screen_share_, &AppState::screen_share_callbacks_,
                         event::kScreenShareHide, std::nullopt);
}

bool AppState::IsScrollInverted() const {
  std::shared_lock lock(mu_);
  return scroll_inverted_;
}

void AppState::SetScrollInverted(bool inverted) {
  ChangeAnnounced(&AppState::scroll_inverted_, &AppState::scroll_invert_callbacks_, event::kScrollInvert,
                  inverted);
}

bool AppState::ToggleScrollInverted() {
  return ChangeAnnounced(&AppState::scroll_inverted_, &AppState::scroll_invert_callbacks_, event::kScrollInvert,
                         std::nullopt);
}

// Callbacks

AppState::CallbackId AppState::Register(CallbackMap AppState::* callbacks, bool AppState::* flag, Callback cb) {
  // An empty callback is not stored, and 0 is returned in place of an id.
  if (!cb) return 0;
  CallbackId id;
  bool value;
  {
    std::unique_lock lock(mu_);
    // Storing the callback and reading the flag under the same lock leaves no gap: an earlier
    // change is in value, a later one finds the callback in the map.
    id = next_callback_id_++;
    (this->*callbacks)[id] = cb;
    value = this->*flag;
  }
  // A new callback is told the current value at once, so its first call does not mean that
  // something changed.
  Notify({std::move(cb)}, value);
  return id;
}

void AppState::Unregister(CallbackMap AppState::* callbacks, CallbackId id) {
  std::unique_lock lock(mu_);
  (this->*callbacks).erase(id);
}

// Must be called without mu_ held, because a callback may run right here. Each task carries its
// own copy of value and so reports the change it was made for, even if the flag has moved on
// since.
void AppState::Notify(std::vector<Callback> callbacks, bool value) {
  for (auto& cb : callbacks) {
    // Without a task for it (no thread could be started) the callback runs
    // here, still outside the lock, rather than miss the change.
    if (!tasks_.Go([cb, value] { cb(value); })) cb(value);
  }
}

AppState::CallbackId AppState::OnEnabledStateChanged(Callback cb) {
  return Register(&AppState::enabled_callbacks_, &AppState::enabled_, std::move(cb));
}
void AppState::OffEnabledStateChanged(CallbackId id) { Unregister(&AppState::enabled_callbacks_, id); }

AppState::CallbackId AppState::OnScreenShareStateChanged(Callback cb) {
  return Register(&AppState::screen_share_callbacks_, &AppState::hidden_for_screen_share_, std::move(cb));
}
void AppState::OffScreenShareStateChanged(CallbackId id) { Unregister(&AppState::screen_share_callbacks_, id); }

AppState::CallbackId AppState::OnScrollInvertStateChanged(Callback cb) {
  return Register(&AppState::scroll_invert_callbacks_, &AppState::scroll_inverted_, std::move(cb));
}
void AppState::OffScrollInvertStateChanged(CallbackId id) { Unregister(&AppState::scroll_invert_callbacks_, id); }

void AppState::WaitForCallbacks() { tasks_.Wait(); }

// Modes

domain::Mode AppState::CurrentMode() const {
  std::shared_lock lock(mu_);
  return current_mode_;
}

void AppState::SetMode(domain::Mode mode) {
  std::unique_lock lock(mu_);
  // Going idle keeps the exit reason, so it can be set before the switch and read after it.
  // Entering another mode discards a reason nobody consumed.
  if (mode != domain::Mode::kIdle) {
    mode_exit_reason_ = ModeExitReason::kNone;
    mode_exit_reason_valid_ = false;
  }
  // A custom name survives only a switch to kMode; a name set before passing through another mode
  // is gone.
  if (mode != domain::Mode::kMode) custom_mode_name_.clear();
  current_mode_ = mode;
}

void AppState::SetCustomModeName(std::string name) {
  std::unique_lock lock(mu_);
  custom_mode_name_ = std::move(name);
}

std::string AppState::CustomModeName() const {
  std::shared_lock lock(mu_);
  return custom_mode_name_;
}

std::string AppState::ModeName() const {
  std::shared_lock lock(mu_);
  if (current_mode_ == domain::Mode::kMode && !custom_mode_name_.empty()) return custom_mode_name_;
  return std::string(domain::ModeString(current_mode_));
}

// Exit reason

void AppState::SetModeExitReason(ModeExitReason reason) {
  std::unique_lock lock(mu_);
  mode_exit_reason_ = reason;
  mode_exit_reason_valid_ = true;
}

ModeExitReason AppState::PendingModeExitReason() const {
  std::shared_lock lock(mu_);
  // Only looks: the reason stays pending until ConsumeModeExitReason takes it or SetMode drops it.
  return mode_exit_reason_valid_ ? mode_exit_reason_ : ModeExitReason::kNone;
}

// Reads and clears in one locked step, so of two callers only one gets the reason and the other
// gets kNone.
ModeExitReason AppState::ConsumeModeExitReason() {
  std::unique_lock lock(mu_);
  if (!mode_exit_reason_valid_) return ModeExitReason::kNone;
  const ModeExitReason reason = mode_exit_reason_;
  mode_exit_reason_ = ModeExitReason::kNone;
  mode_exit_reason_valid_ = false;
  return reason;
}

// Coordination flags

bool AppState::HotkeysRegistered() const {
  std::shared_lock lock(mu_);
  return hotkeys_registered_;
}

void AppState::SetHotkeysRegistered(bool registered) {
  std::unique_lock lock(mu_);
  hotkeys_registered_ = registered;
}

// Returns true to the one caller that may process the change. While that runs, further calls
// return false and leave a single retry mark, however many there are.
bool AppState::TrySetScreenChangeProcessing() {
  std::unique_lock lock(mu_);
  if (screen_change_processing_) {
    screen_change_pending_retry_ = true;
    return false;
  }
  screen_change_processing_ = true;
  return true;
}

// True means a change arrived meanwhile: the claim is kept, and the caller must process again and
// then call this again. If two changes arrive during a pass, the first call returns true and, with
// nothing new since, the second returns false and frees the claim.
bool AppState::FinishScreenChangeProcessing() {
  std::unique_lock lock(mu_);
  const bool retry = std::exchange(screen_change_pending_retry_, false);
  if (!retry) screen_change_processing_ = false;
  return retry;
}

// Drops the claim together with the retry mark, so the next TrySetScreenChangeProcessing succeeds.
void AppState::ResetScreenChangeProcessing() {
  std::unique_lock lock(mu_);
  screen_change_processing_ = false;
  screen_change_pending_retry_ = false;
}

bool AppState::HotkeyRefreshPending() const {
  std::shared_lock lock(mu_);
  return hotkey_refresh_pending_;
}

void AppState::SetHotkeyRefreshPending(bool pending) {
  std::unique_lock lock(mu_);
  hotkey_refresh_pending_ = pending;
}

}  // namespace mivo::state
