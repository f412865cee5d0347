/*
 * Owns the process-wide callback slots and the C entry points through which native events reach
 * them. Launch, termination, activation, deactivation and hotkey events run their handler on the
 * calling thread, and the animation source is read the same way. Screen, Mission Control,
 * keyboard-layout and theme changes go to a delivery task instead, which drops the event if the
 * slot was set again in the meantime. Slots and task group are created on first use and never
 * destroyed, so a late callback or task still finds them.
 */
#include "internal/adapter/platform/darwin/slots.hpp"

#include "internal/adapter/accessibility/native/darwin/missioncontrol_native.hpp"
#include "internal/adapter/logger/nativelog.hpp"
#include "internal/adapter/platform/darwin/exports.hpp"
#include "internal/adapter/platform/darwin/keymap_native.hpp"
#include "internal/logging/logging.hpp"
#include "internal/syncutil/syncutil.hpp"

namespace mivo::platform::darwin {
namespace {

// Atomic because the native callbacks may read it on one thread while the setter writes it on
// another.
std::atomic<bool> g_detect_mission_control{false};

// Building a std::string from a null pointer is undefined, so a missing name or bundle id becomes
// an empty string.
std::string Copy(const char* s) { return s ? std::string(s) : std::string(); }

using AppOperation = void (AppWatcherInterface::*)(const std::string&, const std::string&);

// Runs op before returning, which is why the lambda may capture by reference and the two C strings
// need to live only as long as the native call. The slot hands over its own shared_ptr copy, so
// the receiver stays alive during op even if SetAppWatcher replaces it meanwhile. With an empty
// slot nothing is copied or logged.
void DispatchAppEvent(const char* handler, logging::Message message, const char* name, const char* bundle_id,
                      AppOperation op) {
  AppWatcherSlot().WithValid([&](const std::shared_ptr<AppWatcherInterface>& receiver) {
    const std::string app_name = Copy(name), bundle = Copy(bundle_id);
    logger::GetLoggingBridge().Debug(message, logging::String("handler", handler), logging::String("app_name", app_name),
                                     logging::String("bundle_id", bundle));
    ((*receiver).*op)(app_name, bundle);
  });
}

// The task may run after this function has returned, so everything is captured by value. The
// handler name is kept as a bare pointer: pass a string literal or something that lives as long.
// The log line is written only when the event is really delivered.
void DispatchVoidEvent(const char* handler, logging::Message message, void (AppWatcherInterface::*op)()) {
  AppWatcherSlot().WithValidAsync([handler, message, op](const std::shared_ptr<AppWatcherInterface>& receiver) {
    logger::GetLoggingBridge().Debug(message, logging::String("handler", handler));
    ((*receiver).*op)();
  });
}

}  // namespace

syncutil::TaskGroup& DeliveryTasks() {
  static auto* group = new syncutil::TaskGroup();  // outlives every static that may deliver
  return *group;
}

derrors::Status StartDeliveryTask(std::function<void()> fn) {
  auto started = DeliveryTasks().Go(std::move(fn));
  // Logged here because WithValidAsync discards the returned status.
  if (!started) logger::GetLoggingBridge().Error("Failed to deliver native callback", logging::Err(started.error()));
  return started;
}

void WaitForDeliveries() { DeliveryTasks().Wait(); }

// This and the slots below are leaked on purpose: an asynchronous delivery keeps a pointer to its
// slot, which must stay valid even while the process exits. Initialization of a local static also
// makes concurrent first calls agree on one slot.
CallbackSlot<AnimationSource>& AnimationSourceSlot() {
  static auto* slot = new CallbackSlot<AnimationSource>();
  return *slot;
}
CallbackSlot<std::shared_ptr<AppWatcherInterface>>& AppWatcherSlot() {
  static auto* slot = new CallbackSlot<std::shared_ptr<AppWatcherInterface>>();
  return *slot;
}
CallbackSlot<HotkeyHandler>& HotkeyHandlerSlot() {
  static auto* slot = new CallbackSlot<HotkeyHandler>();
  return *slot;
}
CallbackSlot<KeymapLayoutChangeHandler>& KeymapLayoutChangeSlot() {
  static auto* slot = new CallbackSlot<KeymapLayoutChangeHandler>();
  return *slot;
}
CallbackSlot<ThemeChangeHandler>& ThemeChangeSlot() {
  static auto* slot = new CallbackSlot<ThemeChangeHandler>();
  return *slot;
}

void SetAnimationSource(AnimationSource source) { AnimationSourceSlot().Set(std::move(source)); }

// Returning does not mean the previous receiver is idle: a delivery that already passed its check
// finishes on it, holding its own reference.
void SetAppWatcher(std::shared_ptr<AppWatcherInterface> receiver) {
  logger::GetLoggingBridge().Debug("Setting app watcher");
  AppWatcherSlot().Set(std::move(receiver));
}

void SetHotkeyHandler(HotkeyHandler handler) { HotkeyHandlerSlot().Set(std::move(handler)); }

void SetKeymapLayoutChangeHandler(KeymapLayoutChangeHandler handler) {
  // Has to be read before the move below, after which the handler's content is unspecified.
  const bool empty = IsEmptyValue(handler);
  KeymapLayoutChangeSlot().Set(std::move(handler));
  // Comes after the slot is set, so a change reported right after registration finds its handler,
  // and one still under way while clearing finds the slot empty.
  MivoSetKeymapLayoutChangeCallback2(empty ? nullptr : &keymapLayoutChangeBridge);
}

void SetThemeChangeHandler(ThemeChangeHandler handler) { ThemeChangeSlot().Set(std::move(handler)); }

void SetDetectMissionControlEnabled(bool enabled) {
  // Stored before the native switch: when enabling, the first detected event already passes the
  // check in the entry points; when disabling, events still arriving are dropped there.
  g_detect_mission_control.store(enabled);
  MivoSetDetectMissionControlEnabled(enabled);
}
bool DetectMissionControlEnabled() { return g_detect_mission_control.load(); }

// None can mean two things, no source installed or a source that itself answered none; callers
// cannot tell them apart.
std::optional<loader::AnimationSettings> CurrentAnimation() {
  std::optional<loader::AnimationSettings> settings;
  AnimationSourceSlot().WithValid([&](const AnimationSource& source) { settings = source(); });
  return settings;
}

}  // namespace mivo::platform::darwin

using mivo::platform::darwin::AppWatcherInterface;
namespace darwin = mivo::platform::darwin;

extern "C" {

// As with the other three application events, the native caller waits until the receiver has
// finished. The handler name passed along serves only the log.
void handleAppLaunch(const char* name, const char* bundle_id) {
  darwin::DispatchAppEvent("handleAppLaunch", "Forwarding app launch event", name, bundle_id,
                           &AppWatcherInterface::HandleLaunch);
}

void handleAppTerminate(const char* name, const char* bundle_id) {
  darwin::DispatchAppEvent("handleAppTerminate", "Forwarding app termination event", name, bundle_id,
                           &AppWatcherInterface::HandleTerminate);
}

void handleAppActivate(const char* name, const char* bundle_id) {
  darwin::DispatchAppEvent("handleAppActivate", "Forwarding app activation event", name, bundle_id,
                           &AppWatcherInterface::HandleActivate);
}

void handleAppDeactivate(const char* name, const char* bundle_id) {
  darwin::DispatchAppEvent("handleAppDeactivate", "Forwarding app deactivation event", name, bundle_id,
                           &AppWatcherInterface::HandleDeactivate);
}

void handleScreenParametersChanged() {
  darwin::DispatchVoidEvent("handleScreenParametersChanged", "Forwarding screen parameters changed event",
                            &AppWatcherInterface::HandleScreenParametersChanged);
}

void handleMissionControlActivated() {
  // Checked when the native event arrives, not again in the task, so an event accepted just before
  // the switch goes off can still be delivered.
  if (!darwin::DetectMissionControlEnabled()) return;
  darwin::DispatchVoidEvent("handleMissionControlActivated", "Forwarding Mission Control activated event",
                            &AppWatcherInterface::HandleMissionControlActivated);
}

void handleMissionControlDeactivated() {
  if (!darwin::DetectMissionControlEnabled()) return;
  darwin::DispatchVoidEvent("handleMissionControlDeactivated", "Forwarding Mission Control deactivated event",
                            &AppWatcherInterface::HandleMissionControlDeactivated);
}

void keymapLayoutChangeBridge() {
  darwin::KeymapLayoutChangeSlot().WithValidAsync([](const darwin::KeymapLayoutChangeHandler& handler) { handler(); });
}

// Delivered on the calling thread, so a press is handled to its end before that thread can report
// the release. The kind is passed on unchecked: 1 is a press, 2 a release, and another number
// reaches the handler as it is.
void hotkeyCallbackBridge(int id, int kind, void*) {
  darwin::HotkeyHandlerSlot().WithValid(
      [&](const darwin::HotkeyHandler& handler) { handler(id, static_cast<darwin::HotkeyEventKind>(kind)); });
}

void handleThemeChanged(int is_dark) {
  // The flag is turned into a bool and copied into the lambda before the task starts; every
  // non-zero value counts as dark.
  darwin::ThemeChangeSlot().WithValidAsync([dark = is_dark != 0](const darwin::ThemeChangeHandler& handler) {
    handler(dark);
  });
}

}  // extern "C"
