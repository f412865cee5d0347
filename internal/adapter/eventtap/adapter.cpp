/*
 * Puts a lock and a lifecycle around an event tap that may be null. Enable, Disable and the
 * setters that go through Change reach the tap under the write lock and stop doing so once
 * destroyed_ is set. Destroy sets that flag under the lock but tears the tap down without it.
 * SetKeyboardLayout and PostModifierEvent use the tap without the lock, which works because the
 * tap_ pointer is const.
 */
#include "internal/adapter/eventtap/adapter.hpp"

#include <utility>

#include "internal/adapter/eventtap/darwin/eventtap.hpp"
#include "internal/adapter/platform/darwin/keymap.hpp"

namespace mivo::eventtap {

std::shared_ptr<tap::Tap> NewEventTap(tap::Callback handler, logging::LoggerPtr logger) {
  return darwin::EventTap::New(std::move(handler), std::move(logger));
}

Adapter::Adapter(std::shared_ptr<tap::Tap> tap, logging::LoggerPtr logger)
    : tap_(std::move(tap)), logger_(logging::OrDiscard(std::move(logger))->Named("eventtap.adapter")) {}

std::shared_ptr<Adapter> NewAdapter(std::shared_ptr<tap::Tap> tap, logging::LoggerPtr logger) {
  return std::make_shared<Adapter>(std::move(tap), std::move(logger));
}

// Defined here and not in the header, which is enough as long as it is used only in this file. fn
// runs with the write lock held, and the mutex is not recursive, so nothing called from fn may
// come back into a locking method of this adapter.
template <class F>
void Adapter::Change(F fn) {
  std::unique_lock lock(mu_);
  if (destroyed_ || !tap_) return;
  fn(*tap_);
}

// The first caller does the teardown and later ones wait for it. If A is inside tap_->Destroy when
// B calls, B finds destroyed_ set, copies the future and waits until A sets the promise. Work that
// the tap's Destroy waits for must therefore not call this method, or neither would finish.
void Adapter::Destroy() {
  std::unique_lock lock(mu_);
  if (destroyed_) {
    std::shared_future<void> done = teardown_done_;
    // Released before waiting, so IsEnabled and the setters are not held up by a waiting caller.
    lock.unlock();
    done.wait();
    return;
  }
  destroyed_ = true;
  enabled_ = false;
  std::promise<void> finished;
  // Stored in the same lock hold that sets destroyed_, so whoever sees the flag also finds a valid
  // future; waiting on an empty one is undefined behaviour.
  teardown_done_ = finished.get_future().share();
  lock.unlock();
  // Runs without the lock because it can take a while; calls arriving meanwhile see destroyed_ and
  // return at once.
  if (tap_) tap_->Destroy();
  finished.set_value();
}

derrors::Status Adapter::Enable(const ctx::Context&) {
  std::unique_lock lock(mu_);
  if (destroyed_) {
    logger_->Debug("Enable ignored: the event tap has been destroyed");
    return {};
  }
  // Without a tap the flag below is still set, so IsEnabled then answers true although no keys are
  // captured.
  if (tap_) tap_->Enable();
  enabled_ = true;
  return {};
}

derrors::Status Adapter::Disable(const ctx::Context&) {
  std::unique_lock lock(mu_);
  if (destroyed_) {
    logger_->Debug("Disable ignored: the event tap has been destroyed");
    return {};
  }
  if (tap_) tap_->Disable();
  enabled_ = false;
  return {};
}

bool Adapter::IsEnabled() {
  std::shared_lock lock(mu_);
  return enabled_;
}

void Adapter::SetHandler(ports::KeyHandler) {
  logger_->Warn("SetHandler called but EventTap doesn't support changing handler after creation");
}

void Adapter::SetHotkeys(const std::vector<std::string>& keys) {
  Change([&](tap::Tap& tap) {
    if (keys.empty()) logger_->Debug("Event tap hotkeys cleared");
    tap.SetHotkeys(keys);
  });
}

void Adapter::SetModifierPassthrough(bool enabled, const std::vector<std::string>& keep) {
  Change([&](tap::Tap& tap) { tap.SetModifierPassthrough(enabled, keep); });
}

void Adapter::SetInterceptedModifierKeys(const std::vector<std::string>& keys) {
  Change([&](tap::Tap& tap) { tap.SetInterceptedModifierKeys(keys); });
}

void Adapter::SetPassthroughCallback(std::function<void()> callback) {
  // When Change skips the call, the callback is not stored anywhere and is simply dropped.
  Change([&](tap::Tap& tap) { tap.SetPassthroughCallback(std::move(callback)); });
}

void Adapter::SetStickyModifierToggle(bool enabled) {
  Change([&](tap::Tap& tap) { tap.SetStickyModifierToggle(enabled); });
}

// Without a tap the layout goes straight to the reference layout, so the choice takes effect even
// when keys are not captured.
bool Adapter::SetKeyboardLayout(const std::string& layout_id) {
  return tap_ ? tap_->SetKeyboardLayout(layout_id) : platform::darwin::SetReferenceKeyboardLayout(layout_id);
}

void Adapter::PostModifierEvent(const std::string& modifier, bool down) {
  if (tap_) tap_->PostModifierEvent(modifier, down);
}

ports::KeyboardLayouts Adapter::KeyboardLayouts() {
  platform::darwin::KeyboardLayoutReport report = platform::darwin::KeyboardLayouts();
  return ports::KeyboardLayouts{std::move(report.names), std::move(report.reference), report.unmatched};
}

}  // namespace mivo::eventtap
