// Callback slots: how native callbacks reach the handlers the application
// installs, replaces and clears at run time. A slot holds one handler and a
// generation that grows on every Set (clearing, or storing the same handler
// again, included). A synchronous delivery runs the handler on the native
// thread if the slot holds one; an asynchronous delivery starts a task that
// runs it only if no Set happened since the native call. Handlers always
// run with no slot lock held, so a handler may set its own slot.
//
// Five process-wide slots exist: the animation source, the app-watcher
// receiver, the hotkey handler, the keyboard-layout change handler and the
// theme handler. Their native entry points are in exports.hpp.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <type_traits>

#include "internal/config/loader/service.hpp"
#include "internal/derrors/derrors.hpp"
#include "internal/syncutil/syncutil.hpp"

namespace mivo::platform::darwin {

// Whether a handler value holds nothing: an empty function, a null pointer
// of any kind, or a default value.
template <class T>
bool IsEmptyValue(const T& target) {
  if constexpr (requires { static_cast<bool>(target); }) {
    return !static_cast<bool>(target);
  } else {
    return target == T{};
  }
}

// Runs asynchronous deliveries on tasks of their own; WaitForDeliveries
// (shutdown, tests) returns once every task started so far has ended. A
// delivery whose task cannot be started is logged and dropped, and its error
// comes back.
derrors::Status StartDeliveryTask(std::function<void()> fn);
void WaitForDeliveries();
// The group of the delivery tasks, for queues that deliver through it.
syncutil::TaskGroup& DeliveryTasks();

template <class T>
class CallbackSlot {
 public:
  struct Snapshot {
    T target{};
    std::uint64_t generation = 0;
    bool ok = false;
  };

  void Set(T target) {
    std::unique_lock lock(mu_);
    target_ = std::move(target);
    generation_.fetch_add(1);
  }

  Snapshot snapshot() const {
    std::shared_lock lock(mu_);
    if (IsEmptyValue(target_)) return Snapshot{};
    return Snapshot{target_, generation_.load(), true};
  }

  bool IsZero() const {
    std::shared_lock lock(mu_);
    return IsEmptyValue(target_);
  }

  bool StillValid(std::uint64_t generation) const { return generation_.load() == generation; }

  // Runs fn(target) on the calling thread when the slot holds a handler.
  template <class F>
  void WithValid(F&& fn) const {
    Snapshot s = snapshot();
    if (s.ok && StillValid(s.generation)) fn(s.target);
  }

  // Runs fn(target) on a new task when the slot holds a handler and is not
  // set again before the task starts.
  template <class F>
  void WithValidAsync(F fn) const {
    Snapshot s = snapshot();
    if (!s.ok || !StillValid(s.generation)) return;
    (void)StartDeliveryTask([this, s = std::move(s), fn = std::move(fn)]() mutable {
      DispatchIfValid(std::move(s.target), s.generation, fn);
    });
  }

  template <class F>
  void DispatchIfValid(T target, std::uint64_t generation, F& fn) const {
    if (StillValid(generation)) fn(target);
  }

  std::uint64_t generation() const { return generation_.load(); }

 private:
  mutable std::shared_mutex mu_;
  T target_{};
  std::atomic<std::uint64_t> generation_{0};
};

// The receiver of application events (the app watcher).
class AppWatcherInterface {
 public:
  virtual ~AppWatcherInterface() = default;
  virtual void HandleActivate(const std::string& name, const std::string& bundle_id) = 0;
  virtual void HandleDeactivate(const std::string& name, const std::string& bundle_id) = 0;
  virtual void HandleLaunch(const std::string& name, const std::string& bundle_id) = 0;
  virtual void HandleMissionControlActivated() = 0;
  virtual void HandleMissionControlDeactivated() = 0;
  virtual void HandleScreenParametersChanged() = 0;
  virtual void HandleTerminate(const std::string& name, const std::string& bundle_id) = 0;
};

// The motion settings in force; none while no source is installed.
using AnimationSource = std::function<std::optional<loader::AnimationSettings>()>;
enum class HotkeyEventKind : int { kPressed = 1, kReleased = 2 };
using HotkeyHandler = std::function<void(int id, HotkeyEventKind kind)>;
using KeymapLayoutChangeHandler = std::function<void()>;
using ThemeChangeHandler = std::function<void(bool dark)>;

CallbackSlot<AnimationSource>& AnimationSourceSlot();
CallbackSlot<std::shared_ptr<AppWatcherInterface>>& AppWatcherSlot();
CallbackSlot<HotkeyHandler>& HotkeyHandlerSlot();
CallbackSlot<KeymapLayoutChangeHandler>& KeymapLayoutChangeSlot();
CallbackSlot<ThemeChangeHandler>& ThemeChangeSlot();

void SetAnimationSource(AnimationSource source);
void SetAppWatcher(std::shared_ptr<AppWatcherInterface> receiver);
void SetHotkeyHandler(HotkeyHandler handler);
// Also registers (or, for an empty handler, unregisters) the native
// layer's application callback, so cleared changes never cross at all.
void SetKeymapLayoutChangeHandler(KeymapLayoutChangeHandler handler);
void SetThemeChangeHandler(ThemeChangeHandler handler);
// The process-wide Mission Control forwarding switch; it also switches the
// native detection on or off.
void SetDetectMissionControlEnabled(bool enabled);
bool DetectMissionControlEnabled();

// The motion settings from the animation source, read on the caller's thread.
std::optional<loader::AnimationSettings> CurrentAnimation();

}  // namespace mivo::platform::darwin
