// The mode handler: the one object through which every mode of the daemon is
// entered, driven and left. It owns the table of modes, the state they share
// (state.hpp) and the locks that serialise work on it. The daemon core builds
// exactly one, gives it the event tap later, and forwards reloads, screen and
// theme changes and typed keys to it; the command controller and the hotkey
// binder call its public operations.
//
// Threads. Every public operation may be called from any task. Each takes
// the main lock for its whole run (the exceptions say so), so operations are
// serialised with one another, with key dispatch and with the handler's own
// timers and tasks. Operations that start steps (on-exit steps, binding
// steps, the hotkey refresh) run them on tasks of their own, never under the
// lock; those steps come back through the public operations. The handler
// waits for its tasks when it is destroyed.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/app/modes/state.hpp"
#include "internal/domain/element/element.hpp"

namespace mivo::modes {

// What the daemon core hands the handler. Required: ctx, app_state,
// cursor_state, hint_service, action_service, hints, scroll and events. Every
// other dependency may be absent; a step that needs an absent one is skipped.
struct HandlerDeps {
  ctx::Context ctx;  // the daemon's
  std::shared_ptr<const config::Config> config;
  logging::LoggerPtr logger;  // absent: nothing is logged
  std::shared_ptr<state::AppState> app_state;
  std::shared_ptr<state::CursorState> cursor_state;
  std::shared_ptr<ports::OverlayPort> overlay;
  std::shared_ptr<services::HintService> hint_service;
  std::shared_ptr<services::GridService> grid_service;
  std::shared_ptr<services::ActionService> action_service;
  std::shared_ptr<services::ScrollService> scroll_service;
  // Absent indicator services are replaced by inert ones that draw nothing.
  std::shared_ptr<modeindicator::Service> mode_indicator_service;
  std::shared_ptr<stickyindicator::Service> sticky_indicator_service;
  std::shared_ptr<virtualpointer::Service> virtual_pointer_service;
  std::shared_ptr<components::HintsComponent> hints;
  std::shared_ptr<components::GridComponent> grid;
  std::shared_ptr<components::ScrollComponent> scroll;
  std::shared_ptr<components::RecursiveGridComponent> recursive_grid;
  std::shared_ptr<components::BisectComponent> bisect;
  RefreshHotkeysFunc refresh_hotkeys;
  ExecuteActionSequenceFunc execute_action_sequence;
  ShutdownFunc shutdown;
  std::shared_ptr<ports::SystemPort> system;
  std::shared_ptr<ports::ClipboardPort> clipboard;
  std::shared_ptr<ports::VisionPort> vision;
  std::shared_ptr<ports::KeyFeedPort> key_feed;
  heldmotion::Group motion;  // the group named "modes"; empty when absent
  event::BusPtr events;
  // The time source of every pause, ticker and timer; the steady clock when
  // absent.
  clock::ClockPtr clock;
};

// What a snap asks for.
struct SnapOptions {
  std::string strategy;  // empty: as configured for the focused application
  std::vector<std::string> roles;
  std::vector<std::string> text;
  domain::Direction direction = domain::Direction::kLeft;
  bool directed = false;  // the next element in the direction; else the nearest
  bool bare = false;      // ignore the active mode's selection region and point
};

// The answer of SessionAction: a text to copy (copy set) or the error.
struct SessionActionResult {
  std::string text;
  bool copy = false;
  derrors::MaybeError error;
};

// The answer of ActivateEnabledMode.
struct ActivationResult {
  // False when the configuration switches the mode off: nothing was done.
  bool activated = false;
  // The refusal of the activation; none when it went through.
  derrors::MaybeError refusal;
};

class Handler {
 public:
  // Fills the mode table: one object per mode id, each referring to the
  // state and keeping nothing of its own.
  using ModesBuilder = std::function<void(State&)>;

  // Never fails. Reads the initial screen bounds from the system port.
  Handler(HandlerDeps deps, const ModesBuilder& build_modes);
  // Leaves no task behind: ends the handler's context, stops the indicator
  // polling and waits for every task started. It does not leave the active
  // mode; the daemon does that first with ExitMode.
  ~Handler();
  Handler(const Handler&) = delete;
  Handler& operator=(const Handler&) = delete;

  // --- Configuration and the event tap ---
  // Takes a reloaded configuration: the grid component follows it, a
  // user-declared mode it no longer declares is left, keymaps and
  // passthrough are settled again.
  void UpdateConfig(std::shared_ptr<const config::Config> config);
  // Installs the event tap; until then no tap is switched.
  void SetEventTap(std::shared_ptr<ports::EventTapPort> tap);

  // --- Activation and mode changes ---
  // Activates; a refusal is only logged (the status-bar menu's entry).
  void ActivateMode(const modecmd::Activation& activation);
  // The mode commands' entry: not activated when the configuration switches
  // the mode off, else activated with the activation's refusal.
  ActivationResult ActivateEnabledMode(const modecmd::Activation& activation);
  // Sets idle directly, without the mode's exit steps: tap off, frame
  // cleared.
  void SetModeIdle();
  // Enter a mode directly, without activating it: no model, no frame.
  void SetModeHints();
  void SetModeGrid();
  void SetModeRecursiveGrid();
  void SetModeScroll();
  // The current mode's name ("mode" for every user-declared mode). Takes no
  // lock.
  std::string CurrModeString() const;
  // Whether the configuration declares a user-declared mode of exactly this
  // name; false without a configuration.
  bool DeclaresMode(std::string_view name);

  // --- Screen and theme changes ---
  // True when the active mode redrew itself for the new theme.
  bool RefreshActiveModeForThemeChange();
  // True when the caller still has to refresh the overlay itself.
  bool RefreshActiveModeForScreenChange(const ctx::Context& c);

  // --- Keys ---
  // One key string from the event tap: key dispatch inside selection
  // tracking.
  void HandleKeyPress(const std::string& key);
  // A key fed by a command, dispatched like a typed one: its binding runs
  // once (past the in-flight guard, no glide, no repeat left running).
  void HandleFedKeyPress(const std::string& key);
  // The steps the current mode's keymap binds to a global hotkey's key, so
  // the binder runs them instead of the global binding; none while idle or
  // while the vim session types.
  std::optional<std::vector<std::string>> ModeHotkeyOverride(const std::string& key);
  // The bundle id of the application that became active. Takes no lock.
  void PublishFocusedApp(std::string bundle_id);
  // Re-sends the passthrough lists when the newly active application can
  // change what the mode binds.
  void RefreshPassthroughForFocusedAppChange();

  // --- Sticky modifiers ---
  // The latched set. Takes no lock.
  action::Modifiers StickyModifiers() const;
  // The modifiers of a key that opened a mode through a step: their release
  // within 2 s latches nothing.
  void SuppressModifiersUntilReleased(action::Modifiers modifiers);
  // The same for a global hotkey whose steps switch mode; the modifiers
  // also count as used in a chord.
  void SuppressModifiersForHotkey(action::Modifiers modifiers);

  // --- Hints without a mode ---
  // The hints hints mode would show now on the active screen, for the
  // request's filters and overrides (empty: as configured for the focused
  // application; an empty bundle id is the focused application's). Enters
  // no mode, draws nothing, asks for no permission and leaves the running
  // session alone; a failing screen-recognition scan is an error here, not
  // a fallback. Takes no lock, so it runs while a mode is up.
  Result<services::HintScan> ProbeHints(const ctx::Context& c, services::HintRequest request);

  // --- Selection and cursor follow ---
  std::optional<geom::Point> CurrentSelectionPoint();
  bool ClearCurrentSelectionPoint();
  // The setting as it was when the main lock was last released; takes no
  // lock, so the status answers while a mode activates.
  CursorFollow CursorFollowSelection();
  CursorFollow ToggleCursorFollowSelection();
  CursorFollow SetCursorFollowSelection(bool follow);

  // --- Commands on the active mode's input ---
  // Each runs inside selection tracking; nothing when the active mode lacks
  // the capability.
  void ResetCurrentMode();
  void BackspaceCurrentMode();
  void MoveCellCurrentMode(domain::Direction direction, int count);
  void BisectCurrentMode(bisect::Cut cut, int count);
  derrors::Status StartHintSearch(bool confirm_on_label);
  // Moves the pointer to the next (or previous) visible hint; with
  // run_action, the session's pending action runs there as if the hint's
  // label had been typed.
  derrors::Status CycleHint(const ctx::Context& c, bool backward, bool run_action);
  // Rescans the running hints session in place.
  derrors::Status RefreshHints();
  // Runs the hints session's pending action at the pointer, or answers the
  // chosen hint's text when the action is copy_text. Takes `mu` only while
  // it decides and runs the chain.
  SessionActionResult SessionAction(const ctx::Context& c);
  // The text of the hint chosen last, for copy_text. Reads the screen
  // without `mu`.
  derrors::Result<std::string> HintTextToCopy(const ctx::Context& c);

  // --- Monitor moves and snap (each takes its own lock before `mu`) ---
  // To the next display (direction > 0 or 0) or the previous one (< 0).
  derrors::Status MoveMonitor(const ctx::Context& c, int direction);
  // To the display with that name, ignoring case.
  derrors::Status MoveMonitorByName(const ctx::Context& c, const std::string& name);
  // Moves the pointer onto the clickable element nearest the start point,
  // or the next one in a direction, within the active mode's selection
  // region (else the active screen); the target becomes the mode's
  // selection point.
  derrors::Result<element::Target> Snap(const ctx::Context& c, const SnapOptions& options);

  // --- Leaving a mode and the system cursor ---
  // Leaves the active mode, releasing the event tap; nothing while idle.
  void ExitMode();
  void HideSystemCursor();
  void ShowSystemCursor();
  // Whether the system port can hide the cursor. Takes no lock.
  bool CursorVisibilitySupported() const;

  // The shared state, for the package's mode objects and tests.
  State& GetState() { return *state_; }

 private:
  CursorFollow applyCursorFollowSelection(std::optional<bool> value);
  derrors::Status checkMonitorMove();
  derrors::Status moveCursorToMonitor(const ctx::Context& c, geom::Rect target, const std::string& name);
  void refreshActiveModeForMonitorMove(const ctx::Context& c, geom::Rect screen);
  // Asks for screen-capture permission on a task, one request at a time.
  void requestScreenCapturePermissionForSnap();

  std::unique_ptr<State> state_;
  ctx::CancelFunc cancel_;  // ends the handler's context
};

// Fills the mode table with every mode this build has.
void NewModes(State& state);

// The handler with the full mode table.
std::unique_ptr<Handler> NewHandler(HandlerDeps deps);

}  // namespace mivo::modes
