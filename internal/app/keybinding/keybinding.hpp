// The hotkey binder: owns the global hotkeys. It registers the bindings of
// [hotkeys] (merged with the focused application's per-application table)
// with the hotkey port, keeps that registration in step with the enabled
// flag, the focused application, configuration reloads and keyboard-layout
// changes, and turns each press into a run of the binding's steps: the
// active mode may override the steps with its own keymap binding, the
// hotkey's modifiers are suppressed when the steps switch mode, and the
// steps run on one of the binder's workers. A single repeatable action
// repeats while the key is held; a held relative pointer move glides.
//
// Step runs and repeats share a few workers (kRunWorkers), first come first
// served. While every worker is busy (the runs wait for the mode handler
// while a mode activates, say) a press of a key whose earlier press still
// waits takes that press's place, and at most kRunBacklog runs wait; a press
// beyond them is dropped and logged. So a flood of presses holds a bounded
// number of threads, and each key runs once more when the workers are free.
//
// Threads. Every operation may be called from any task. Registration changes
// are serialised by one lock; the repeat table has a lock of its own, taken
// inside the first, never the reverse. Step runs take no binder lock. The
// binder drops the runs still waiting and joins its tasks when destroyed.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "internal/app/heldmotion/heldmotion.hpp"
#include "internal/clock/clock.hpp"
#include "internal/config/config.hpp"
#include "internal/ctx/ctx.hpp"
#include "internal/derrors/derrors.hpp"
#include "internal/domain/action/action.hpp"
#include "internal/logging/logging.hpp"
#include "internal/ports/ports.hpp"
#include "internal/syncutil/syncutil.hpp"

namespace mivo::keybinding {

// The mode handler's view.
class ModeBindings {
 public:
  virtual ~ModeBindings() = default;
  // The steps the active mode's keymap binds to the key, if any.
  virtual std::optional<std::vector<std::string>> ModeHotkeyOverride(const std::string& key) = 0;
  virtual void SuppressModifiersForHotkey(action::Modifiers modifiers) = 0;
};

// The application state's view.
class EnabledState {
 public:
  virtual ~EnabledState() = default;
  virtual bool HotkeysRegistered() const = 0;
  virtual bool IsEnabled() const = 0;
  virtual void SetHotkeysRegistered(bool registered) = 0;
};

// Where the focused application's bundle identifier comes from.
class FocusedApp {
 public:
  virtual ~FocusedApp() = default;
  virtual derrors::Result<std::string> FocusedAppBundleID(const ctx::Context& c) = 0;
};

using ConfigGetter = std::function<std::shared_ptr<const config::Config>()>;
using RunActionSequenceFunc = std::function<void(const std::string& source, const std::vector<std::string>& steps)>;
using PublishRegisteredFunc = std::function<void(const std::vector<std::string>& keys)>;
using ContextGetter = std::function<ctx::Context()>;

struct Deps {
  std::shared_ptr<ports::HotkeyPort> hotkeys;
  std::shared_ptr<ModeBindings> modes;          // may be absent
  std::shared_ptr<EnabledState> app_state;      // required
  std::shared_ptr<FocusedApp> focused_app;      // may be absent
  ConfigGetter config;                          // required
  RunActionSequenceFunc run_action_sequence;    // required
  PublishRegisteredFunc publish_registered;     // may be absent
  ContextGetter ctx;                            // absent: background
  heldmotion::Group motion;                     // the "hotkeys" group; empty when absent
  logging::LoggerPtr logger;
  clock::ClockPtr clock;  // times held repeats; the steady clock when absent
};

// The workers that run hotkey steps, and how many runs may wait for them.
inline constexpr std::size_t kRunWorkers = 4;
inline constexpr std::size_t kRunBacklog = 32;

// The actions a held binding repeats.
bool IsRepeatableAction(std::string_view name);

// The modifier bits of a key string: cmd 1, shift 2, alt 4, ctrl 8.
action::Modifiers ModifiersFromKey(std::string_view key);
// Whether any step, macros and `run` lists expanded, opens a mode that the
// configuration switches off (hints, grid, recursive_grid, bisect).
bool ActionsReferenceDisabledMode(const std::vector<std::string>& steps, const config::Config& cfg);
// Whether any step, expanded the same way, switches to a mode.
bool ActionsContainModeSwitch(const std::vector<std::string>& steps, const config::Config& cfg);

class Binder {
 public:
  explicit Binder(Deps deps);
  ~Binder();
  Binder(const Binder&) = delete;
  Binder& operator=(const Binder&) = delete;

  // Registers the bindings for the application (no lock, no flag change).
  void Register(const std::string& bundle_id);
  // The refresh for the application; "" asks for the focused one.
  void RefreshFor(const std::string& bundle_id);
  void ForceRefresh();
  void Restore();
  void Reregister();
  void Unregister();
  void StopAllRepeats();
  // Runs steps on a worker as a press would, without the mode's override.
  void RunActions(const std::string& key, const std::vector<std::string>& steps);
  // Waits for the tasks started so far (tests, shutdown).
  void Wait();

 private:
  void refreshLocked(std::string bundle_id);
  void unregisterAllLocked();
  std::string focusedOrEmpty();
  void pressed(const std::string& key, const std::vector<std::string>& steps, bool held);
  bool startMotion(const std::string& key, const std::vector<std::string>& steps,
                   const config::Config& cfg);
  void startRepeat(const std::string& key, const std::vector<std::string>& steps, const config::Config& cfg);
  void stopRepeat(const std::string& key);
  // Queues fn on the run workers under `line` (runs of one line coalesce);
  // a refusal is logged for the key.
  void run(const std::string& line, const std::string& key, std::function<void()> fn);
  std::shared_ptr<const config::Config> snapshot() const;
  ctx::Context context() const;

  Deps deps_;
  logging::LoggerPtr logger_;
  std::mutex registration_mu_;
  std::string current_bundle_id_;  // guarded by registration_mu_
  std::mutex repeat_mu_;
  std::map<std::string, ctx::CancelFunc> repeat_cancels_;  // guarded by repeat_mu_
  // The hotkey callbacks reach the binder through it, so a press being
  // delivered while the binder goes is waited for, and a later one dropped.
  std::shared_ptr<syncutil::CallGate> gate_ = std::make_shared<syncutil::CallGate>();
  syncutil::TaskGroup tasks_;  // joined before anything the runs use goes
  syncutil::TaskQueue runs_{tasks_, {.workers = kRunWorkers, .backlog = kRunBacklog}};
};

}  // namespace mivo::keybinding
