// The mode handler's shared state and the operations on it: everything the
// modes share (which session is current, what is drawn, what the keyboard
// and pointer are doing) and the steps every mode is built from (activation,
// mode changes and their events, frame hand-off, indicator polling, the
// action at a chosen point, selection, leaving a mode).
//
// Package-internal. The Handler (handler.hpp) owns one State; the mode
// objects (mode.hpp) and the package's tests refer to it.
//
// Locking. `mu` is the main lock. Every public operation of the Handler takes
// it for its whole run; every method below expects it held by the calling
// thread (checked in debug builds) unless its comment says otherwise, and
// never takes it. Timers and tasks started from here take `mu` themselves
// and do nothing when `mode_session` moved on since they were scheduled (or
// the handler's context ended): a leftover of an ended session has no effect.
// The indicator-polling task only ever try-locks `mu`, because stopping it
// waits for it with `mu` held.
//
// Lock order: the handler's monitor-move and snap locks before `mu`; `mu`
// before `seq_mu`; `mu` before the application state's lock, under which the
// application state publishes to the bus. The services, ports, modifier
// state, cursor state and the overlay lock for themselves and never call back
// into the handler while holding their locks.
//
// Fields under "Fixed" are set once while the handler is built and may be
// read without `mu`; every other field is guarded by `mu`.
#pragma once

#include <atomic>
#include <cassert>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/app/components/components.hpp"
#include "internal/app/heldmotion/heldmotion.hpp"
#include "internal/app/modes/mode.hpp"
#include "internal/app/services/action.hpp"
#include "internal/app/services/hints.hpp"
#include "internal/app/services/modeindicator/modeindicator.hpp"
#include "internal/app/services/scroll.hpp"
#include "internal/app/services/stickyindicator/stickyindicator.hpp"
#include "internal/app/services/virtualpointer/virtualpointer.hpp"
#include "internal/clock/clock.hpp"
#include "internal/config/appconfig.hpp"
#include "internal/config/config.hpp"
#include "internal/config/keymap.hpp"
#include "internal/config/selectwith.hpp"
#include "internal/ctx/ctx.hpp"
#include "internal/derrors/derrors.hpp"
#include "internal/domain/action/action.hpp"
#include "internal/domain/event/bus.hpp"
#include "internal/domain/state/app_state.hpp"
#include "internal/domain/state/cursor.hpp"
#include "internal/domain/state/modifier_state.hpp"
#include "internal/logging/logging.hpp"
#include "internal/ports/overlay.hpp"
#include "internal/ports/ports.hpp"
#include "internal/syncutil/syncutil.hpp"

namespace mivo::modes {

// Callbacks of the daemon core.
//
// Re-registers the global hotkeys for the focused application.
using RefreshHotkeysFunc = std::function<void()>;
// Runs the steps through the action-sequence executor on the calling task,
// with the extra environment entries ("NAME=value") for exec steps, and
// returns when they have run; their outcome is dropped. Never called with
// `mu` held: the steps reach the handler through its public operations.
using ExecuteActionSequenceFunc = std::function<void(
    const std::string& label, const std::vector<std::string>& steps, const std::vector<std::string>& env)>;
// Quits the daemon.
using ShutdownFunc = std::function<void()>;

// A one-shot timer from State::startTimer. Stop keeps a callback that has
// not started from running; one that has started runs on, so callbacks
// re-check the state they act on.
class Timer {
 public:
  explicit Timer(ctx::CancelFunc cancel) : cancel_(std::move(cancel)) {}
  void Stop() const { cancel_(); }

 private:
  ctx::CancelFunc cancel_;
};
using TimerPtr = std::shared_ptr<const Timer>;

class State;
class MonitorSelectSession;

// The finishing step of an exit for a transition (State::exitModeForTransition):
// once the new activation ends, entered or not, it publishes an abandoned
// switch and releases the keyboard the exit kept when no mode was entered
// (State::releaseKeyboardIfNoModeEntered). It runs once: on Run, or when it
// is destroyed, so every way out of an activation runs it. Run it with `mu`
// held. An empty one (a re-run, which left no mode) does nothing.
class [[nodiscard]] TransitionFinish {
 public:
  TransitionFinish() = default;
  explicit TransitionFinish(State* state) : state_(state) {}
  TransitionFinish(TransitionFinish&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}
  TransitionFinish& operator=(TransitionFinish&& other) noexcept;
  TransitionFinish(const TransitionFinish&) = delete;
  TransitionFinish& operator=(const TransitionFinish&) = delete;
  ~TransitionFinish() { Run(); }
  void Run();

 private:
  State* state_ = nullptr;
};

// What a pointer-targeting mode (grid, recursive grid, bisect, vim) adds to
// the shared activation frame (State::activateTargetingMode).
struct TargetingActivation {
  domain::Mode mode = domain::Mode::kIdle;
  // The mode's `enabled` switch from the configuration.
  bool enabled = true;
  // Builds the mode's model and shows its first frame, after the old mode
  // was left (or, on a re-run, the polling stopped). An error abandons the
  // activation and becomes its refusal unless one is recorded already.
  std::function<derrors::Status(bool rerun)> show;
  // Runs after the mode was entered (or re-run), before polling starts: the
  // mode's "activated" log line. May be empty.
  std::function<void(bool rerun)> announce;
};

// The inputs keymap settling computed its tables from; the tables are
// reused while these stay equal.
struct KeymapInputs {
  domain::Mode mode = domain::Mode::kIdle;
  std::string name;  // the user-declared mode's name; empty otherwise
  std::shared_ptr<const config::Config> config;  // compared by identity
  std::string focused_app;  // published bundle id, when applications matter
  bool must_ask = false;    // applications matter but none was published yet
  bool operator==(const KeymapInputs&) const = default;
};

// The bundle identifier of the focused application as the daemon last
// published it. Any thread; replaced whole.
class FocusedAppCell {
 public:
  void Store(std::string bundle_id) {
    std::scoped_lock lock(mu_);
    value_ = std::move(bundle_id);
    published_ = true;
  }
  // None until the first Store.
  std::optional<std::string> Load() const {
    std::scoped_lock lock(mu_);
    return published_ ? std::optional(value_) : std::nullopt;
  }

 private:
  mutable std::mutex mu_;
  std::string value_;
  bool published_ = false;
};

// What the keymaps made of one key (State::handleHotkey).
struct HotkeyMatch {
  bool handled = false;
  std::vector<std::string> steps;  // empty for a swallowed sequence start
  std::string bind_key;            // the binding's key as written
  std::string mode_name;           // the dispatch mode name
};

// The slot of one binding of one mode: the dispatch mode name, a 0 byte,
// the binding's key as written.
std::string SequenceSlot(std::string_view mode_name, std::string_view bind_key);

// The key without the sticky modifiers the set holds: every part before the
// last "+" that names a modifier of the set is dropped.
std::string StripStickyModifiersFromKey(std::string_view key, action::Modifiers sticky);

// The chords holding Cmd, Alt or Ctrl among the keys of both keymaps and
// the extra chords, in the canonical hotkey form, each once, sorted.
std::vector<std::string> ModeModifierKeys(const config::Keymap& mode_keys, const config::Keymap& fallback,
                                          const std::vector<std::string>& extra);

// The part of the key after its last "+", lower-cased: the glide a key holds.
std::string MotionKeyOf(std::string_view key);

// What escaped a task or a handler, for the log.
std::string FaultText(std::exception_ptr fault);

// What an action chain did (State::performActionChain).
struct ChainResult {
  std::vector<std::string> performed;  // trimmed names of the actions that succeeded
  bool stopped_early = false;          // an action failed; the rest did not run
  bool ran = false;                    // false when the modifier text was refused
  bool Succeeded() const { return ran && !stopped_early; }
  // The performed names joined by ",".
  std::string Joined() const;
};

// One tick of indicator polling: what to draw, decided under `mu`, drawn
// outside it.
struct IndicatorTick {
  bool resize = false;  // the screen changed: resize instead of drawing
  bool show_mode_indicator = false;
  bool sticky_enabled = false;  // sticky_modifiers.enabled
  bool sticky_held = false;     // sticky_text is not empty
  std::string sticky_text;      // glyphs of the latched modifiers
  bool show_virtual_pointer = false;
  geom::Point sticky_anchor;    // global display coordinates
};

// The running indicator-polling task, if any.
struct IndicatorPolling {
  ctx::CancelFunc stop;                    // ends the task
  std::shared_ptr<syncutil::Signal> done;  // fired by the task as it ends
  bool Running() const { return stop != nullptr; }
};

// The text of the hint chosen last, as a copy will need it.
struct HintCopy {
  std::string text;    // what the scan found
  geom::Rect bounds;   // the element's, global display coordinates
  bool selected = false;
  bool reread = false;  // read the text again from the screen first
};

// One select-with entry or copy between the chosen label and its finish.
struct SelectionPlan {
  std::uint64_t session = 0;  // mode_session when it was made
  modecmd::Activation activation;  // the hints session, for a re-activation
  std::optional<std::string> pending_action;
  std::optional<std::string> pending_modifier;
  bool repeat = false;
  std::vector<std::string> on_exit;
  std::vector<std::string> env;  // of the "select" published for it
  std::string action_name;       // "copy_text", or empty for select-with steps
  bool settle = false;           // steps ran: pause before re-activating
  bool failed = false;
};

// False exactly when a copy step comes after a step that is not one. A copy
// step is "action copy_text", or "action session_action" when the session
// copies.
bool CopiesBeforeOtherSteps(const std::vector<std::string>& steps, bool session_copies);

// The glyphs of a modifier set, in the order Cmd, Shift, Alt, Ctrl.
std::string StickyGlyphs(action::Modifiers modifiers);

// Hints whose element centre lies on the screen (minimum inclusive, maximum
// exclusive), in order; of hints with the same centre only one stays, in
// the place of the first: the first with a title, else the first (a button
// recognised on screen both as a shape and as its word keeps its word). An
// empty screen keeps nothing.
std::vector<hint::HintPtr> FilterHintsForScreen(const std::vector<hint::HintPtr>& hints,
                                                geom::Rect screen);

// The hints request of the running session's filters and overrides.
services::HintRequest SessionHintRequest(const components::hints::Context& context, std::string bundle_id);

// The main lock: an owned mutex that runs a hook just before each release,
// while it is still held, so that the state can publish what is read
// without it.
class MainLock {
 public:
  explicit MainLock(std::function<void()> before_release) : before_release_(std::move(before_release)) {}
  void lock() { mu_.lock(); }
  bool try_lock() { return mu_.try_lock(); }
  void unlock() {
    before_release_();
    mu_.unlock();
  }
  bool HeldByCurrentThread() const { return mu_.HeldByCurrentThread(); }
  // The mutex itself, for code that only checks who holds it.
  syncutil::OwnedMutex& Owned() { return mu_; }

 private:
  syncutil::OwnedMutex mu_;
  const std::function<void()> before_release_;
};

class State {
 public:
  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  // --- Locks ---
  mutable MainLock mu{[this] { publishCursorFollow(); }};  // the main lock
  // Serialise monitor moves (and the pointer move after a monitor-select
  // confirmation) and snaps; each is taken before `mu`, never under it.
  std::mutex move_monitor_mu;
  std::mutex snap_mu;
  std::mutex seq_mu;                // guards the running bindings of key dispatch; after `mu`

  // --- Fixed ---
  ctx::Context ctx;  // the handler's context: a child of the daemon's, ended when the handler goes
  clock::ClockPtr clock;
  logging::LoggerPtr logger;  // named "modes"
  std::shared_ptr<state::AppState> app_state;  // the one record of the current mode
  std::shared_ptr<state::CursorState> cursor_state;
  std::shared_ptr<state::ModifierState> modifier_state;  // the sticky modifiers
  event::BusPtr events;
  std::shared_ptr<ports::OverlayPort> overlay;  // may be absent
  std::shared_ptr<ports::SystemPort> system;    // may be absent
  std::shared_ptr<ports::ClipboardPort> clipboard;
  std::shared_ptr<ports::VisionPort> vision;
  std::shared_ptr<ports::KeyFeedPort> key_feed;
  std::shared_ptr<services::HintService> hint_service;
  std::shared_ptr<services::GridService> grid_service;
  std::shared_ptr<services::ActionService> action_service;
  std::shared_ptr<services::ScrollService> scroll_service;
  // Never absent: an inert service (no overlay) stands in for a missing one.
  std::shared_ptr<modeindicator::Service> mode_indicator;
  std::shared_ptr<stickyindicator::Service> sticky_indicator;
  std::shared_ptr<virtualpointer::Service> virtual_pointer;
  // Session components; hints and scroll are never absent, the others may be.
  std::shared_ptr<components::HintsComponent> hints;
  std::shared_ptr<components::GridComponent> grid;
  std::shared_ptr<components::ScrollComponent> scroll;
  std::shared_ptr<components::RecursiveGridComponent> recursive_grid;
  std::shared_ptr<components::BisectComponent> bisect;
  heldmotion::Group motion;  // the group "modes"; an empty group when absent
  RefreshHotkeysFunc refresh_hotkeys;
  ExecuteActionSequenceFunc execute_action_sequence;
  ShutdownFunc shutdown;
  ModeTable modes;

  // --- Configuration and taps ---
  std::shared_ptr<const config::Config> config;  // replaced whole by a reload; may be absent
  std::shared_ptr<ports::EventTapPort> event_tap;  // absent until the handler is given one

  // --- Activation and mode changes ---
  derrors::MaybeError activation_refusal;  // of the latest activation
  // Why the latest activation entered no mode after passing the gate (its
  // scan failed or found nothing to show); the mode commands report it as
  // a refusal, where a refresh reports its own message.
  derrors::MaybeError activation_failure;
  std::uint64_t mode_session = 0;          // grows by one on every enter and every exit
  std::string published_mode = "idle";     // the mode last announced by "mode_enter"
  bool switch_pending = false;  // the old mode of a switch is left; its "mode_exit" waits
  std::string exit_action;      // reported by the next "mode_exit" with reason "completed"

  // --- What is on screen ---
  geom::Rect screen_bounds;  // the active screen as last read
  bool hints_frame_on_screen = false;
  int cycle_hint_index = -1;     // the hint last cycled to; -1 for none
  bool select_published = false;  // a "select" was published for the current selection

  // --- Monitor select ---
  std::shared_ptr<MonitorSelectSession> monitor_select;  // while the mode runs

  // --- Select-with steps and copied text running on their task ---
  bool select_with_in_flight = false;
  std::uint64_t select_with_session = 0;  // the mode session that started them
  std::atomic<bool> snap_permission_open{false};  // needs no lock

  // --- The hint chosen last (select-with entries and copied text) ---
  bool hint_selected = false;  // since the last entry into a mode; an exit leaves it
  std::string selected_hint_text;
  geom::Rect selected_hint_bounds;
  bool selected_hint_rereadable = false;
  std::uint64_t selected_hint_session = 0;

  // --- Key dispatch ---
  std::string hotkey_last_key;  // first key of a pending two-key sequence, comparison form
  clock::TimePoint hotkey_last_key_time{};  // when it came; meaningless while the key is empty
  std::string held_repeating_key;  // as dispatched; empty when no binding repeats
  ctx::CancelFunc held_repeating_cancel;
  bool fed_press = false;         // the key being dispatched was fed in
  TimerPtr refresh_hints_timer;   // pending hint refresh after a passthrough
  // Bindings whose steps run now ("mode\0key"); guarded by `seq_mu`, not `mu`.
  std::set<std::string, std::less<>> seq_in_flight;

  // --- Settled keymaps ---
  KeymapInputs keymap_settled_for;
  bool keymap_settled = false;
  config::Keymap keymap;          // the current mode's bindings
  config::Keymap global_hotkeys;  // global chords holding Cmd, Alt or Ctrl; empty while idle
  config::SelectWith select_with;  // hints mode only
  FocusedAppCell focused_app;      // needs no lock

  // --- Sticky modifiers ---
  action::Modifiers held_modifiers;  // lone modifiers held now
  std::map<std::uint64_t, clock::TimePoint> pending_modifier_keys;  // tap candidates by bit
  std::map<std::uint64_t, TimerPtr> pending_modifier_timers;        // their debounce timers
  action::Modifiers used_in_chord_modifiers;
  action::Modifiers suppressed_modifiers;
  std::optional<clock::TimePoint> suppressed_until;
  action::Modifiers modifier_fresh_press;  // suppressed modifiers pressed again

  // --- Indicators and the system cursor ---
  IndicatorPolling polling;
  bool system_cursor_hidden = false;  // hidden by the handler; survives mode exits
  std::optional<clock::TimePoint> last_cursor_rehide;

  // --- Lock discipline ---
  bool Locked() const { return mu.HeldByCurrentThread(); }
  void AssertLocked() const { assert(Locked()); }

  // --- Published without the lock ---
  // The active mode's cursor-follow setting as it was when `mu` was last
  // released: what the status reports, so that it never waits for a long
  // activation. Needs no lock.
  CursorFollow publishedCursorFollow() const;

  // --- Tasks and timers ---
  // Starts fn on a tracked task; the handler waits for every task before it
  // goes. fn runs without `mu`. A task that cannot be started is logged and
  // its error answered; fn never runs, so a caller that set something up
  // for it undoes that.
  derrors::Status go(std::function<void()> fn);
  // Calls fn on a task of its own once `d` has passed on the handler's
  // clock, unless stopped first or the handler's context ends. fn runs
  // without `mu`: it takes the lock and checks `mode_session` itself. Needs
  // no lock.
  TimerPtr startTimer(clock::Duration d, std::function<void()> fn);

  // --- The current mode and its capabilities ---
  domain::Mode currentMode() const;
  // "idle", "hints", ..., "mode" for every user-declared mode, "unknown".
  std::string currModeString() const;
  Mode* currentModeObject() const;
  // The active mode as the capability, or null (idle, or the mode lacks
  // it). Silent.
  template <class Capability>
  Capability* activeModeExtension() const {
    return dynamic_cast<Capability*>(currentModeObject());
  }
  // The same, logging at debug "Mode declined action" {mode, extension}
  // when the answer is null.
  template <class Capability>
  Capability* activeModeEffect(std::string_view phrase) const {
    Capability* capability = activeModeExtension<Capability>();
    if (capability == nullptr) logDeclined(phrase);
    return capability;
  }
  void logDeclined(std::string_view phrase) const;

  // --- Event tap and screens ---
  void enableEventTap();
  void disableEventTap();
  bool eventTapEnabled() const;
  // The backing scale of the screen holding the rectangle; 1 without a
  // system port, for an empty rectangle, or when the port cannot tell.
  double screenScale(geom::Rect rect) const;

  // --- Activation and mode changes ---
  // Dispatches a parsed mode command: stopped daemon, toggle, idle, cycles,
  // then the mode's own Activate.
  void activateMode(modecmd::Activation activation);
  // Advances the strategy and capture-scope cycles of a re-run.
  void advanceCycles(modecmd::Activation& activation, Mode* mode) const;
  // Whether a toggle of the active mode leaves it (true) or advances its
  // cycle (false).
  bool cycleOnLastEntry(const modecmd::Activation& activation) const;
  // The shared gate of the targeting and vim activations: validation, then
  // the preparation. False (refusal recorded and logged) when refused.
  bool activateModeBase(std::string_view mode_name, bool enabled, std::string_view bundle_id = {});
  // Secure input, daemon switched off, mode switched off, excluded app.
  derrors::MaybeError validateModeActivation(std::string_view bundle_id, std::string_view mode_name,
                                             bool enabled);
  void prepareForModeActivation();
  void syncCursorPosition();
  // The frame of a pointer-targeting activation around the mode's own steps:
  // gate, exit for the switch (or stop polling on a re-run), show, enter,
  // announce, poll, and the transition's finishing step on every way out.
  void activateTargetingMode(const TargetingActivation& activation);
  // The `enabled` switch of the mode's section; true for modes without one
  // and without a configuration.
  bool modeSwitchedOn(domain::Mode mode) const;
  // Sets the current mode: counts a session, publishes the mode events,
  // clears sticky modifiers, settles keymaps and passthrough.
  void setAppMode(domain::Mode mode);
  // setAppMode, then the event tap on.
  void enterMode(domain::Mode mode);
  void publishModeChange(state::ModeExitReason reason);
  void publishSwitch(state::ModeExitReason reason);
  std::vector<logging::Field> activationLogFields(std::string_view action, std::string_view scope,
                                                  const modecmd::Activation& activation) const;

  // --- Leaving a mode ---
  // The one exit path: the mode's own Exit, then the shared clean-up in a
  // fixed order, the idle mode, cursor restoration. keep_tap: an exit for a
  // switch, which keeps the keyboard captured and records "switched".
  void exitCurrentMode(bool keep_tap);
  TransitionFinish exitModeForTransition();
  void releaseKeyboardIfNoModeEntered();
  void performModeSpecificCleanup();
  void performCommonCleanup(bool keep_tap);
  void stopHeldRepeat();
  // Stops the delayed hint refresh, forgets the two-key prefix and clears
  // the sticky modifiers.
  void forgetPendingKeys();
  void releaseHeldButtons();
  void startDeferredHotkeyRefresh();
  // The Exit of hints and of grid mode.
  void cleanupHintsMode();
  void cleanupGridMode();

  // --- Capture scope ---
  // The activation's scope when given (even empty); else the section's
  // scope for the focused application when the section has per-application
  // scopes; else the section's own.
  template <config::AppConfigSection Section>
  std::string resolveCaptureScope(std::string_view mode_name, const Section& section,
                                  const modecmd::Activation& activation) {
    if (activation.capture_scope.has_value()) return *activation.capture_scope;
    std::string bundle_id;
    if (config::HasAppCaptureScopeOverrides(section)) bundle_id = focusedAppForCaptureScope(mode_name);
    return config::CaptureScopeForApp(section, bundle_id);
  }
  std::string focusedAppForCaptureScope(std::string_view mode_name);
  // The rectangle a mode works in: for "window" the focused window clipped
  // to the screen, else (and in every fallback) the screen.
  geom::Rect captureStart(std::string_view mode_name, geom::Rect screen, std::string_view scope);

  // --- The system cursor ---
  void hideSystemCursor();
  void showSystemCursor();
  bool cursorVisibilitySupported() const;  // no lock needed
  // Called by the polling task without `mu`: try-locks it and skips when busy.
  void rehideSystemCursor();
  bool shouldPollCursorOverlays(domain::Mode mode) const;

  // --- Frames ---
  // NOT_SUPPORTED "no overlay to draw on" without an overlay (not logged);
  // else the overlay's answer, reported.
  derrors::Status showFrameResult(const ports::Frame& frame, std::string_view phrase);
  void redrawFrame(const ports::Frame& frame, std::string_view phrase);
  void clearOverlayFrameForRedraw();
  void reportFrameError(const derrors::MaybeError& err, std::string_view phrase) const;
  // The screen-change refreshes of hints and grid mode.
  bool refreshHintsForScreenChange(const ctx::Context& c);
  bool refreshGridForScreenChange();
  // Ends a hint search and shows every hint again.
  void cancelHintSearch();
  // Reads the active screen and builds the grid for the capture scope,
  // storing it in the grid context's slot.
  grid::GridPtr createGridInstance(std::string_view capture_scope);
  grid::Options gridOptionsFor(geom::Rect screen) const;

  // --- Indicator polling ---
  // Starts the 16 ms polling task when needed and not running.
  void startIndicatorPolling(domain::Mode mode);
  // Stops the task, waits for its end, hides the indicators.
  void stopIndicatorPolling();
  bool modeIndicatorEnabled(domain::Mode mode) const;
  void resizeIndicators() const;  // no lock needed
  // The task's side; each manages the lock itself as noted in indicators.cpp.
  void runIndicatorPolling(const ctx::Context& c);
  void pollIndicatorsOnce(const ctx::Context& c);
  std::optional<IndicatorTick> planIndicatorTick(const ctx::Context& c, geom::Point position);
  void drawIndicators(const IndicatorTick& tick, geom::Point position) const;
  IndicatorTick snapshotIndicators(geom::Point position) const;
  bool adoptChangedScreenBounds(const ctx::Context& c);
  geom::Point stickyIndicatorAnchor(geom::Point position) const;

  // --- The action at a chosen point ---
  // Called with `mu` held, like the operation that chose the point.
  using Reactivation = std::function<void()>;
  void moveCursorAndHandleAction(geom::Point point, const std::optional<std::string>& action,
                                 const std::optional<std::string>& modifier, bool repeat,
                                 const Reactivation& reactivate);
  void executeActionAtPoint(const std::optional<std::string>& action,
                            const std::optional<std::string>& modifier, geom::Point point,
                            bool repeat, const Reactivation& reactivate);
  // Runs the comma-separated chain at the point, 75 ms between actions,
  // every action with the modifier and the sticky modifiers.
  ChainResult performActionChain(std::string_view chain, const std::optional<std::string>& modifier,
                                 geom::Point point);
  event::Event publishSelect(geom::Point point, std::string action);
  // "monitor_move" naming the display. Needs no lock.
  void publishMonitorMove(const std::string& name) const;
  std::vector<std::string> currentModeOnExit() const;
  // Runs the steps on a task of their own, without `mu`.
  void runOnExit(std::vector<std::string> steps, std::vector<std::string> env);
  // Runs op; when it moved the active mode's selection point without
  // publishing "select", publishes "select" at the new point.
  void trackSelection(const std::function<void()>& op);

  // --- Selection and cursor follow ---
  bool applyCursorFollow(components::base::ActivationContext& context, std::optional<bool> value);
  void moveCursorToSelection(bool following,
                             const std::function<std::optional<geom::Point>()>& selection);
  ports::GridPointer gridPointer() const;
  ports::GridPointer recursiveGridPointer() const;
  ports::GridPointer bisectPointer() const;
  void refreshGridVirtualPointer();
  void refreshRecursiveGridVirtualPointer();
  void refreshBisectVirtualPointer();

  // --- Key dispatch ---
  // Key dispatch of one key; runs inside selection tracking.
  void handleKeyPress(const std::string& key);
  void handleModeSpecificKey(const std::string& key);
  HotkeyMatch handleHotkey(const std::string& key);
  void dispatchHotkeyActions(const std::string& mode_name, const std::string& bind_key,
                             const std::string& key, const std::vector<std::string>& steps);
  void maybeStartHeldRepeat(const std::string& key, const std::string& bind_key,
                            const std::string& mode_name, const std::vector<std::string>& steps);
  void startHeldRepeat(const std::string& key, const std::string& bind_key, const std::string& mode_name,
                       const std::vector<std::string>& steps);
  bool startMotion(const std::string& key, const std::vector<std::string>& steps);
  bool activeModeHasAppHotkeyOverrides() const;
  // Select-with chords on a label key; false while no entry takes the key.
  bool routeSelectWithLabelKey(const std::string& key);
  // Whether the vim session types text now (its keymap is not consulted).
  bool vimSessionTyping() const;
  // Without `mu`: a binding's run on its own task, and the in-flight slots.
  void runSequence(const std::string& slot, const std::string& bind_key, const std::vector<std::string>& steps,
                   bool guarded);
  bool beginSequence(const std::string& slot);
  void endSequence(const std::string& slot);
  void dispatchRepeatedSequence(const std::string& slot, const std::string& bind_key,
                                const std::vector<std::string>& steps);

  // --- Hints mode ---
  // Activation, then the session's repeat flag when the command asked for it.
  void activateHintModeWithAction(const modecmd::Activation& activation);
  // Activation proper; a re-activation while hints mode is current keeps the
  // session and replaces its hints, or leaves the mode when it fails.
  void activateHintModeInternal(const modecmd::Activation& activation);
  void applyHintFlags(components::hints::Context& context, bool rerun, const modecmd::Activation& activation);
  // The running session as an activation, for re-activations.
  modecmd::Activation hintSessionActivation() const;
  bool needsScreenCapturePermission(std::string_view strategy);
  void requestScreenCapturePermissionAndResume(const modecmd::Activation& activation);
  // Runs on the dialog's task: takes `mu` itself.
  void resumeHintActivationAfterPermission(ports::ScreenCaptureConsent consent, std::uint64_t session,
                                           const modecmd::Activation& activation);
  // The hint manager's update callback.
  void drawHints(const std::vector<hint::HintPtr>& shown);
  // A label key; select_with is the canonical modifier set held with it
  // when a select-with entry binds that set, else empty.
  void handleHintsLabelKey(const std::string& key, std::string_view select_with = {});
  // The selected-hint record of a hint chosen by its label or by cycling.
  void recordHintSelection(const element::Element& element);
  // Records the choice and acts at the hint's centre: the select-with
  // entry's steps, a copy of its text, or the session's action.
  void selectHint(const hint::HintPtr& chosen, std::string_view select_with);
  // Moves the pointer along the visible hints (Handler::CycleHint).
  derrors::Status cycleHint(const ctx::Context& c, bool backward, bool run_action);
  // Whether a select-with entry or copy of this mode session runs now.
  bool selectionInFlight() const { return select_with_in_flight && select_with_session == mode_session; }

  // --- Select-with steps and copied text ---
  void selectWithEntry(geom::Point point, const std::string& entry_key, const std::vector<std::string>& steps);
  void copyTextSelection(geom::Point point);
  void runSelectionSteps(geom::Point point, const std::string& entry_key, const std::vector<std::string>& steps);
  SelectionPlan newSelectionPlan(geom::Point point, std::string action_name);
  void finishSelectWith(const SelectionPlan& plan);
  // Finishes the plan as failed (its task could not be started).
  void failSelectWith(SelectionPlan plan);
  // From the plan's task: takes `mu` itself.
  void finishSelectWithAfterSteps(const SelectionPlan& plan);
  HintCopy selectedHintCopy() const;
  // Needs no lock: may read the screen for up to 500 ms.
  derrors::Result<std::string> textToCopy(const ctx::Context& c, const HintCopy& copy) const;
  void reactivateHintSession(const std::optional<std::string>& action, const std::optional<std::string>& modifier,
                             bool repeat, const modecmd::Activation& snapshot);
  derrors::Status startHintSearch(bool confirm_on_label);
  void handleSearchInputKey(const std::string& key);
  void applyHintSearchFilter();
  void confirmHintSearch();
  void drawHintSearchInput();

  // --- Scroll and user-declared modes ---
  void startInteractiveScroll();
  // An undeclared name is logged and changes nothing.
  void startCustomMode(const std::string& name);
  bool declaresMode(std::string_view name) const;
  // Leaves the current mode for scroll or a user-declared mode, which
  // replaces it without passing through idle.
  void cleanupForKeymapModeTransition();

  // --- Keymap settling ---
  KeymapInputs keymapInputs() const;
  bool focusedAppCanChangeWhatIsBound(domain::Mode mode) const;
  std::string resolveFocusedApp(const KeymapInputs& inputs);
  void settleKeymaps();
  // --- Passthrough of unbound modifier chords ---
  // Tells the tap which chords the mode keeps and installs the callback run
  // after a chord went through, bound to this mode session.
  void syncModifierPassthrough(domain::Mode mode);
  // The callback's body: takes `mu` itself.
  void handlePassthrough(domain::Mode mode, std::uint64_t session);
  void passthroughTick(domain::Mode mode, std::uint64_t session);
  void refreshPassthroughForFocusedAppChange();
  // Every select-with modifier set with every hint character, where the
  // chord holds Cmd, Alt or Ctrl.
  std::vector<std::string> selectWithChords() const;

  // --- Sticky modifiers ---
  bool handleModifierToggle(const std::string& key);
  void scheduleModifierToggle(action::Modifiers bit, clock::TimePoint pressed);
  void stopPendingModifierTimer(action::Modifiers bit);
  void cancelPendingModifierToggle();
  void expireSuppressedModifiersIfNeeded();
  void suppressModifiers(action::Modifiers modifiers, bool for_hotkey);
  // The chord bookkeeping of an ordinary key: held modifiers took part in a
  // chord, and no pending tap survives it.
  void noteChordKey();
  // Releases the latched modifiers through the tap, resets them and
  // publishes the empty set when any was latched.
  void clearStickyModifiers();
  void publishStickyModifiers(action::Modifiers modifiers);
  void syncStickyModifierToggle(domain::Mode mode);

  // --- Published without the lock ---
  // Run by `mu` just before each release.
  void publishCursorFollow();
  std::atomic<std::uint8_t> published_follow{0};  // bit 0 following, bit 1 supported

  // Last: joined before anything the tasks use is destroyed.
  syncutil::TaskGroup tasks;
};

}  // namespace mivo::modes
