// Building the handler, configuration updates, the event-tap switch, the
// screen-scale query, the capability lookups, tasks and timers, and the
// public operations, each a locked call of the state operation it names.
#include "internal/app/modes/handler.hpp"

#include <utility>

#include "internal/app/modes/hints.hpp"
#include "internal/app/modes/keymapmodes.hpp"
#include "internal/app/modes/monitorselect.hpp"
#include "internal/app/modes/regions.hpp"
#include "internal/domain/keyvocab/keyvocab.hpp"

namespace mivo::modes {

namespace {

// The logger for one missing indicator, and the inert service in its place.
template <class Service>
std::shared_ptr<Service> OrInert(std::shared_ptr<Service> service, std::string_view indicator,
                                 const State& state) {
  // A service that is present is passed through as it is, so the caller ends up with a non-null
  // pointer either way and the drawing code can use it without a check.
  if (service != nullptr) return service;
  state.logger->Debug("No service for indicator; it will not be drawn",
                      logging::String("indicator", indicator));
  return std::make_shared<Service>(state.system, nullptr);
}

}  // namespace

// --- ModeTable --------------------------------------------------------------

Mode* ModeTable::Find(domain::Mode id) const {
  // The cast to an unsigned index lets one comparison reject every value outside the table, since
  // a negative id would turn into a huge index. Null also comes back for a slot that was not
  // filled, so callers must test the result.
  const auto index = static_cast<std::size_t>(id);
  if (index >= kSize) return nullptr;
  return modes_[index].get();
}

// Slot 0 is refused as well as ids past the end, so Find answers null for id 0 whatever a builder
// tries to store. A refused mode is destroyed with the parameter, and storing into a filled slot
// destroys the mode that was there.
void ModeTable::Set(domain::Mode id, std::unique_ptr<Mode> mode) {
  const auto index = static_cast<std::size_t>(id);
  if (index == 0 || index >= kSize) return;
  modes_[index] = std::move(mode);
}

// --- Construction -----------------------------------------------------------

Handler::Handler(HandlerDeps deps, const ModesBuilder& build_modes) : state_(std::make_unique<State>()) {
  State& s = *state_;
  // This check has to come before the moves below, because a moved-from shared pointer is null and
  // would look like a missing dependency.
  assert(deps.app_state && deps.cursor_state && deps.hint_service && deps.action_service && deps.hints &&
         deps.scroll && deps.events);
  // The handler's context is a child of the daemon's. Ending the daemon's context therefore ends
  // the handler's work too, while cancel_ ends the handler's alone.
  auto [handler_ctx, cancel] = ctx::WithCancel(deps.ctx);
  s.ctx = handler_ctx;
  cancel_ = std::move(cancel);
  s.clock = clock::OrReal(std::move(deps.clock));
  // OrDiscard turns an absent logger into one that drops its records, which is why the code below
  // calls s.logger without a null check.
  s.logger = logging::OrDiscard(std::move(deps.logger))->Named("modes");
  s.config = std::move(deps.config);
  s.app_state = std::move(deps.app_state);
  s.cursor_state = std::move(deps.cursor_state);
  // The latched modifiers belong to this handler and are not a dependency, so each handler starts
  // with a fresh set.
  s.modifier_state = std::make_shared<state::ModifierState>();
  s.events = std::move(deps.events);
  s.overlay = std::move(deps.overlay);
  s.system = std::move(deps.system);
  s.clipboard = std::move(deps.clipboard);
  s.vision = std::move(deps.vision);
  s.key_feed = std::move(deps.key_feed);
  s.hint_service = std::move(deps.hint_service);
  s.grid_service = std::move(deps.grid_service);
  s.action_service = std::move(deps.action_service);
  s.scroll_service = std::move(deps.scroll_service);
  s.hints = std::move(deps.hints);
  s.grid = std::move(deps.grid);
  s.scroll = std::move(deps.scroll);
  s.recursive_grid = std::move(deps.recursive_grid);
  s.bisect = std::move(deps.bisect);
  s.motion = std::move(deps.motion);
  s.refresh_hotkeys = std::move(deps.refresh_hotkeys);
  s.execute_action_sequence = std::move(deps.execute_action_sequence);
  s.shutdown = std::move(deps.shutdown);

  // A system port that does not support the query is an expected case and stays silent; any other
  // error is logged as a warning. In both cases construction goes on and screen_bounds keeps its
  // default value.
  if (s.system != nullptr) {
    auto bounds = s.system->ScreenBounds(ctx::Context::Background());
    if (bounds.has_value()) {
      s.screen_bounds = *bounds;
    } else if (!derrors::IsNotSupported(bounds.error())) {
      s.logger->Warn("Failed to get initial screen bounds", logging::Err(bounds.error()));
    }
  }

  // These three calls must stay below the assignments of s.logger and s.system, because OrInert
  // reads both when a service is absent.
  s.mode_indicator = OrInert(std::move(deps.mode_indicator_service), "mode", s);
  s.sticky_indicator = OrInert(std::move(deps.sticky_indicator_service), "sticky_modifiers", s);
  s.virtual_pointer = OrInert(std::move(deps.virtual_pointer_service), "virtual_pointer", s);

  // The builder runs last, so a mode's constructor sees a completely filled state. An empty
  // builder is allowed and leaves the table without modes.
  if (build_modes) build_modes(s);
}

// The order matters. Cancelling first wakes sleeping timers, which then skip their function.
// Polling is stopped under the lock like other state changes. The wait comes after the lock is
// released, because a task that is itself waiting for the lock could not finish while this thread
// held it.
Handler::~Handler() {
  cancel_();
  {
    std::scoped_lock lock(state_->mu);
    state_->stopIndicatorPolling();
  }
  state_->tasks.Wait();
}

// Idle gets no object, so Find returns null for it and code that works on the active mode has to
// allow for that. A new mode id needs a line here, or entering it finds no mode object.
void NewModes(State& state) {
  state.modes.Set(domain::Mode::kHints, std::make_unique<HintsMode>(state));
  state.modes.Set(domain::Mode::kScroll, std::make_unique<ScrollMode>(state));
  state.modes.Set(domain::Mode::kMode, std::make_unique<CustomMode>(state));
  state.modes.Set(domain::Mode::kGrid, std::make_unique<GridMode>(state));
  state.modes.Set(domain::Mode::kRecursiveGrid, std::make_unique<RecursiveGridMode>(state));
  state.modes.Set(domain::Mode::kBisect, std::make_unique<BisectMode>(state));
  state.modes.Set(domain::Mode::kMonitorSelect, std::make_unique<MonitorSelectMode>(state));
}

std::unique_ptr<Handler> NewHandler(HandlerDeps deps) {
  return std::make_unique<Handler>(std::move(deps), NewModes);
}

// --- Tasks and timers -------------------------------------------------------

derrors::Status State::go(std::function<void()> fn) {
  // A task that could not be started is logged here and also reported to the caller. That lets
  // startTimer drop the status without the failure going unnoticed.
  auto started = tasks.Go(std::move(fn));
  if (!started) logger->Error("Failed to start a task", logging::Err(started.error()));
  return started;
}

// Stopping the timer and destroying the handler both end the sleep, because the timer's context is
// a child of the handler's. A 50 ms timer whose task gets to run 10 ms late still fires at 50 ms,
// not at 60. The function runs on the task with no lock taken here, so it must lock for itself if
// it touches the state.
TimerPtr State::startTimer(clock::Duration d, std::function<void()> fn) {
  auto [timer_ctx, cancel] = ctx::WithCancel(ctx);
  auto timer = std::make_shared<const Timer>(cancel);
  // The deadline counts from now, not from when the task gets to run.
  const clock::TimePoint deadline = clock::After(clock->Now(), d);
  // A timer without its task never fires.
  (void)go([clock = clock, timer_ctx = timer_ctx, cancel = cancel, deadline, fn = std::move(fn)] {
    // The second test catches a stop that arrives just as the sleep reaches its deadline. Once
    // this line has passed, a stop no longer holds the function back.
    const bool due = clock->SleepUntil(timer_ctx, deadline) && !timer_ctx.Done();
    // The context is released in either case, but not before the line above has read it:
    // cancelling marks it as done, and the timer would then never count as due.
    cancel();
    if (due) fn();
  });
  return timer;
}

// --- Published without the lock ---------------------------------------------

void State::publishCursorFollow() {
  auto* selector = activeModeExtension<CursorFollowSelector>();
  const CursorFollow follow = selector != nullptr ? selector->CursorFollowSelection() : CursorFollow{};
  // Both flags go into one byte, so a reader without the lock cannot pair one flag from an old
  // publication with the other from a new one. Bit 0 is following and bit 1 is supported:
  // supported but not following gives 2, both give 3. The release store pairs with the acquire
  // load in publishedCursorFollow.
  published_follow.store(static_cast<std::uint8_t>((follow.following ? 1 : 0) | (follow.supported ? 2 : 0)),
                          std::memory_order_release);
}

CursorFollow State::publishedCursorFollow() const {
  const std::uint8_t bits = published_follow.load(std::memory_order_acquire);
  return {(bits & 1) != 0, (bits & 2) != 0};
}

// --- The current mode and its capabilities ----------------------------------

domain::Mode State::currentMode() const { return app_state->CurrentMode(); }

std::string State::currModeString() const { return std::string(domain::ModeString(currentMode())); }

Mode* State::currentModeObject() const { return modes.Find(currentMode()); }

// Written for a lookup through activeModeEffect that finds no such capability; activeModeExtension
// stays silent. The phrase names the capability in readable words, and the mode is the one current
// at the time of the call.
void State::logDeclined(std::string_view phrase) const {
  logger->Debug("Mode declined action", logging::String("mode", currModeString()),
                logging::String("extension", phrase));
}

// --- Event tap and screens --------------------------------------------------

void State::enableEventTap() {
  if (event_tap == nullptr) return;
  if (auto status = event_tap->Enable(ctx); !status) {
    logger->Error("Failed to enable event tap", logging::Err(status.error()));
  }
}

void State::disableEventTap() {
  if (event_tap == nullptr) return;
  // Enabling uses the handler's context, but disabling uses the background one, so that the tap
  // can still be released after the handler's context has ended.
  if (auto status = event_tap->Disable(ctx::Context::Background()); !status) {
    logger->Error("Failed to disable event tap", logging::Err(status.error()));
  }
}

bool State::eventTapEnabled() const { return event_tap != nullptr && event_tap->IsEnabled(); }

double State::screenScale(geom::Rect rect) const {
  // An empty or inverted rectangle, such as one from (10,10) to (0,0), gets the neutral scale
  // without asking the port.
  if (system == nullptr || rect.Empty()) return 1.0;
  auto scale = system->ScreenScale(ctx, rect);
  if (scale.has_value()) return *scale;
  if (!derrors::IsNotSupported(scale.error())) {
    logger->Warn("Failed to get screen scale", logging::Err(scale.error()));
  }
  return 1.0;
}

// --- Public operations ------------------------------------------------------

void Handler::UpdateConfig(std::shared_ptr<const config::Config> config) {
  State& s = *state_;
  std::scoped_lock lock(s.mu);
  s.config = std::move(config);
  if (s.grid != nullptr && s.config != nullptr) s.grid->UpdateConfig(*s.config, s.logger);
  // Only a user-declared mode can disappear with a reload, so a built-in mode stays active here.
  // Without a configuration no name counts as declared, and the user-declared mode is left as
  // well.
  if (s.currentMode() == domain::Mode::kMode) {
    const std::string name = s.app_state->CustomModeName();
    if (s.config == nullptr || !s.config->modes.contains(name)) {
      s.logger->Info("Custom mode exited: the reloaded configuration no longer declares it",
                     logging::String("mode", name));
      s.exitCurrentMode(false);
    }
  }
  // Both steps follow the possible exit, and the current mode is read again, so keymaps and
  // passthrough are settled for idle when the mode has just been left.
  s.settleKeymaps();
  s.syncModifierPassthrough(s.currentMode());
}

void Handler::SetEventTap(std::shared_ptr<ports::EventTapPort> tap) {
  // Installing the tap does not switch it on; that is left to enableEventTap. The lock keeps the
  // pointer from changing under an operation that is using it.
  std::scoped_lock lock(state_->mu);
  state_->event_tap = std::move(tap);
}

void Handler::ActivateMode(const modecmd::Activation& activation) {
  std::scoped_lock lock(state_->mu);
  state_->activateMode(activation);
}

ActivationResult Handler::ActivateEnabledMode(const modecmd::Activation& activation) {
  State& s = *state_;
  std::scoped_lock lock(s.mu);
  if (!s.modeSwitchedOn(activation.mode)) return {};
  // The outcome of activateMode travels through these two fields, so leftovers of an earlier
  // activation must be cleared first. Holding the lock until the answer is built keeps another
  // activation from overwriting them. If both are set, the refusal wins over the failure.
  s.activation_refusal.reset();
  s.activation_failure.reset();
  s.activateMode(activation);
  return {true, s.activation_refusal.has_value() ? s.activation_refusal : s.activation_failure};
}

void Handler::SetModeIdle() {
  State& s = *state_;
  std::scoped_lock lock(s.mu);
  s.setAppMode(domain::Mode::kIdle);
  s.disableEventTap();
  s.hints_frame_on_screen = false;
  s.clearOverlayFrameForRedraw();
}

void Handler::SetModeHints() {
  std::scoped_lock lock(state_->mu);
  state_->enterMode(domain::Mode::kHints);
}

void Handler::SetModeGrid() {
  std::scoped_lock lock(state_->mu);
  state_->enterMode(domain::Mode::kGrid);
}

void Handler::SetModeRecursiveGrid() {
  std::scoped_lock lock(state_->mu);
  state_->enterMode(domain::Mode::kRecursiveGrid);
}

void Handler::SetModeScroll() {
  std::scoped_lock lock(state_->mu);
  state_->enterMode(domain::Mode::kScroll);
}

std::string Handler::CurrModeString() const { return state_->currModeString(); }

bool Handler::DeclaresMode(std::string_view name) {
  std::scoped_lock lock(state_->mu);
  return state_->declaresMode(name);
}

bool Handler::RefreshActiveModeForThemeChange() {
  State& s = *state_;
  std::scoped_lock lock(s.mu);
  auto* refresher = s.activeModeEffect<ThemeRefresher>("theme change refresh");
  return refresher != nullptr && refresher->RefreshForThemeChange();
}

bool Handler::RefreshActiveModeForScreenChange(const ctx::Context& c) {
  State& s = *state_;
  std::scoped_lock lock(s.mu);
  // The answer is inverted against the mode's own: idle gives false, a mode that cannot refresh
  // itself gives true, and a refresh that succeeded gives false.
  if (s.currentMode() == domain::Mode::kIdle) return false;
  auto* refresher = s.activeModeEffect<ScreenRefresher>("screen change refresh");
  if (refresher == nullptr) return true;
  return !refresher->RefreshForScreenChange(c);
}

void Handler::HandleKeyPress(const std::string& key) {
  State& s = *state_;
  std::scoped_lock lock(s.mu);
  s.trackSelection([&] { s.handleKeyPress(key); });
}

void Handler::HandleFedKeyPress(const std::string& key) {
  State& s = *state_;
  // The release is sent for the last key without its modifiers: "ctrl+shift+j" gives "j", and the
  // key-up string becomes "__keyup_j".
  const auto plus = key.rfind('+');
  const std::string tail = plus == std::string::npos ? key : key.substr(plus + 1);
  std::scoped_lock lock(s.mu);
  // Read before the dispatch, so that a repeat already running from a key the user holds down is
  // told apart from one this press starts, and is left running.
  const bool repeating_before = !s.held_repeating_key.empty();
  s.trackSelection([&] {
    s.fed_press = true;
    s.handleKeyPress(key);
    s.fed_press = false;
    // A fed key runs its binding once: the repeat it started ends at once.
    if (!repeating_before && !s.held_repeating_key.empty()) s.handleKeyPress("__keyup_" + tail);
  });
}

std::optional<std::vector<std::string>> Handler::ModeHotkeyOverride(const std::string& key) {
  State& s = *state_;
  std::scoped_lock lock(s.mu);
  if (s.currentMode() == domain::Mode::kIdle || s.vimSessionTyping()) return std::nullopt;
  // Settling comes first so that the lookup sees the keymap for the present mode and
  // configuration. The steps are returned as a copy, which stays valid once the lock is released.
  s.settleKeymaps();
  if (const config::Binding* b = s.keymap.Lookup(keyvocab::NormalizeKeyForComparison(key))) return b->steps;
  return std::nullopt;
}

void Handler::PublishFocusedApp(std::string bundle_id) { state_->focused_app.Store(std::move(bundle_id)); }

void Handler::RefreshPassthroughForFocusedAppChange() {
  std::scoped_lock lock(state_->mu);
  state_->refreshPassthroughForFocusedAppChange();
}

action::Modifiers Handler::StickyModifiers() const {
  return state_->modifier_state != nullptr ? state_->modifier_state->Current() : action::Modifiers{};
}

void Handler::SuppressModifiersUntilReleased(action::Modifiers modifiers) {
  if (modifiers.Empty()) return;
  std::scoped_lock lock(state_->mu);
  state_->suppressModifiers(modifiers, false);
}

void Handler::SuppressModifiersForHotkey(action::Modifiers modifiers) {
  if (modifiers.Empty()) return;
  std::scoped_lock lock(state_->mu);
  state_->suppressModifiers(modifiers, true);
}

std::optional<geom::Point> Handler::CurrentSelectionPoint() {
  std::scoped_lock lock(state_->mu);
  auto* tracker = state_->activeModeExtension<SelectionTracker>();
  return tracker != nullptr ? tracker->SelectionPoint() : std::nullopt;
}

bool Handler::ClearCurrentSelectionPoint() {
  std::scoped_lock lock(state_->mu);
  auto* tracker = state_->activeModeExtension<SelectionTracker>();
  return tracker != nullptr && tracker->ClearSelectionPoint();
}

CursorFollow Handler::CursorFollowSelection() { return state_->publishedCursorFollow(); }

CursorFollow Handler::ToggleCursorFollowSelection() { return applyCursorFollowSelection(std::nullopt); }

CursorFollow Handler::SetCursorFollowSelection(bool follow) { return applyCursorFollowSelection(follow); }

// No value means toggle, a value means set. A mode that has no cursor-follow selection yields the
// default CursorFollow and nothing changes.
CursorFollow Handler::applyCursorFollowSelection(std::optional<bool> value) {
  std::scoped_lock lock(state_->mu);
  auto* selector = state_->activeModeExtension<CursorFollowSelector>();
  return selector != nullptr ? selector->ApplyCursorFollowSelection(value) : CursorFollow{};
}

void Handler::ExitMode() {
  std::scoped_lock lock(state_->mu);
  state_->exitCurrentMode(false);
}

void Handler::HideSystemCursor() {
  std::scoped_lock lock(state_->mu);
  state_->hideSystemCursor();
}

void Handler::ShowSystemCursor() {
  std::scoped_lock lock(state_->mu);
  state_->showSystemCursor();
}

bool Handler::CursorVisibilitySupported() const { return state_->cursorVisibilitySupported(); }

}  // namespace mivo::modes
