// The daemon's record of its run-time state: enabled or paused, the active
// mode, screen-share hiding, scroll inversion, why the last mode ended, and
// three coordination flags. One per daemon, safe from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "internal/domain/domain.hpp"
#include "internal/domain/event/bus.hpp"
#include "internal/syncutil/syncutil.hpp"

namespace mivo::state {

// Why the current or last mode ends.
enum class ModeExitReason : int {
  kNone = 0,
  kCompleted = 1,     // a selection completed: its action ran, or a display was chosen
  kActionFailed = 2,  // the action run on a selection failed
  kSwitched = 3,      // another mode is being entered
};

// The reason a "mode_exit" event reports: "completed", "switched", or
// "canceled" for every other value.
std::string_view ExitReasonText(ModeExitReason reason);

// Every field stands behind one reader-writer lock. Changes of the two
// announced flags (screen-share hiding, scroll inversion) are published on
// the attached bus while that lock is held (this lock first, then the bus's).
// Change callbacks never run under the lock: each call is a task of its own
// (or, when no task can be started, runs on the caller's thread), given the
// value the operation stored, so two quick changes may be reported
// in either order; a watcher that must agree with the latest value re-reads
// it. Every task is joined before the state is destroyed.
class AppState {
 public:
  using Callback = std::function<void(bool)>;
  using CallbackId = std::uint64_t;  // 0 is never handed out

  AppState() = default;
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;
  ~AppState() = default;

  // Attaches the bus that later changes are published on; none detaches.
  void PublishTo(event::BusPtr bus);

  // Enabled (starts true). Nothing is published for it: the callers
  // publish "enable" and "disable" themselves.
  bool IsEnabled() const;
  // Stores the value. The announce function, when given, runs first, under
  // the write lock, whether or not the value changes: no reader can see the
  // new value before the announcement. It may publish on the bus but must not
  // call this state. Callbacks are told only of a real change.
  void SetEnabledAnnounced(bool enabled, const std::function<void()>& announce);
  void SetEnabled(bool enabled) { SetEnabledAnnounced(enabled, nullptr); }
  void Enable() { SetEnabledAnnounced(true, nullptr); }
  void Disable() { SetEnabledAnnounced(false, nullptr); }
  // Flips the flag and always tells the callbacks.
  void ToggleEnabled();

  // Screen-share hiding (starts false); "screen_share_hide" with On.
  bool IsHiddenForScreenShare() const;
  // Publishes and notifies only when the value changes.
  void SetHiddenForScreenShare(bool hidden);
  // Always publishes and notifies; answers the new value.
  bool ToggleHiddenForScreenShare();

  // Scroll inversion (starts false); "scroll_invert" with On.
  bool IsScrollInverted() const;
  void SetScrollInverted(bool inverted);
  bool ToggleScrollInverted();

  // Change callbacks. A registered callback is first called once, on a task
  // of its own, with the value at registration; afterwards with each change.
  // A missing callback registers nothing and answers 0. Ids come from one
  // counter for the three kinds; each Off removes an id only from its kind.
  CallbackId OnEnabledStateChanged(Callback cb);
  void OffEnabledStateChanged(CallbackId id);
  CallbackId OnScreenShareStateChanged(Callback cb);
  void OffScreenShareStateChanged(CallbackId id);
  CallbackId OnScrollInvertStateChanged(Callback cb);
  void OffScrollInvertStateChanged(CallbackId id);

  // The active mode, changed only by the mode handler. Entering any mode
  // but idle clears a pending exit reason; entering any mode but the
  // user-defined one clears the custom mode name.
  domain::Mode CurrentMode() const;
  void SetMode(domain::Mode mode);
  void SetCustomModeName(std::string name);
  std::string CustomModeName() const;
  // The custom name while a user-defined mode with a name is active, else
  // the mode's own name ("idle", "hints", ..., "unknown").
  std::string ModeName() const;

  // Exit reason: pending from SetModeExitReason until consumed, or until a
  // mode other than idle is entered.
  void SetModeExitReason(ModeExitReason reason);
  // The pending reason (kNone when none); leaves it pending.
  ModeExitReason PendingModeExitReason() const;
  // The pending reason (kNone when none), which is then cleared.
  ModeExitReason ConsumeModeExitReason();

  bool HotkeysRegistered() const;
  void SetHotkeysRegistered(bool registered);

  // Screen-change processing: one runner at a time, with one coalesced
  // retry. Try answers true when the caller now owns the processing, false
  // (and a retry is noted) when a run is already going. Finish answers true
  // when changes arrived meanwhile: the caller stays the owner, processes
  // once more and calls Finish again. Reset clears both flags after a run
  // failed abnormally.
  bool TrySetScreenChangeProcessing();
  bool FinishScreenChangeProcessing();
  void ResetScreenChangeProcessing();

  // A hotkey refresh deferred until the active mode ends.
  bool HotkeyRefreshPending() const;
  void SetHotkeyRefreshPending(bool pending);

  // Blocks until every callback task started so far has finished. Must not
  // be called from a callback.
  void WaitForCallbacks();

 private:
  using CallbackMap = std::unordered_map<CallbackId, Callback>;

  // Set (value given) or toggle (none) of an announced flag.
  bool ChangeAnnounced(bool AppState::* flag, CallbackMap AppState::* callbacks, std::string_view event,
                       std::optional<bool> value);
  CallbackId Register(CallbackMap AppState::* callbacks, bool AppState::* flag, Callback cb);
  void Unregister(CallbackMap AppState::* callbacks, CallbackId id);
  void Notify(std::vector<Callback> callbacks, bool value);

  mutable std::shared_mutex mu_;
  bool enabled_ = true;
  domain::Mode current_mode_ = domain::Mode::kIdle;
  std::string custom_mode_name_;
  bool hidden_for_screen_share_ = false;
  bool scroll_inverted_ = false;
  ModeExitReason mode_exit_reason_ = ModeExitReason::kNone;
  bool mode_exit_reason_valid_ = false;
  CallbackMap enabled_callbacks_;
  CallbackMap screen_share_callbacks_;
  CallbackMap scroll_invert_callbacks_;
  CallbackId next_callback_id_ = 1;
  event::BusPtr events_;
  bool hotkeys_registered_ = false;
  bool screen_change_processing_ = false;
  bool screen_change_pending_retry_ = false;
  bool hotkey_refresh_pending_ = false;

  // Last member: destroyed first, so running callbacks still find the state.
  syncutil::TaskGroup tasks_;
};

}  // namespace mivo::state
