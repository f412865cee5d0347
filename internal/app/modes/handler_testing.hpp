// Test support for the mode handler: a handler over the recording port fakes,
// a fake clock and a capturing logger, and small mode objects shaped like the
// real ones (a hints-like mode with strategy and capture-scope cycles, a
// grid-like region mode with a selection point, a keymap mode with no
// targeting) that run the shared activation steps.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "internal/app/modes/handler.hpp"
#include "internal/app/modes/hints.hpp"
#include "internal/clock/clock.hpp"
#include "internal/domain/element/element.hpp"
#include "internal/domain/hint/generator.hpp"
#include "internal/domain/hint/hint.hpp"
#include "internal/logging/logging.hpp"
#include "internal/ports/portstest/portstest.hpp"

namespace mivo::modes::testing {

using domain::Mode;
using ModeId = domain::Mode;

// An element with the given bounds, and a hint over it.
inline element::ElementPtr MakeElement(std::string id, geom::Rect bounds) {
  return element::NewElement(std::move(id), bounds, "AXButton").value();
}
inline hint::HintPtr MakeHint(std::string label, geom::Rect bounds) {
  auto e = MakeElement(label, bounds);
  return hint::NewHint(std::move(label), e, bounds.Center()).value();
}

// What every fake mode records and can be told.
class FakeMode : public modes::Mode {
 public:
  FakeMode(State& state, ModeId id) : state_(state), id_(id) {}

  // Steps of the mode's own Activate, between the shared ones.
  derrors::Status show_result;  // what showing the first frame answers
  std::vector<modecmd::Activation> activations;
  std::vector<bool> reruns;  // one per activation that reached the show step
  int exits = 0;
  std::vector<std::string> keys;
  std::vector<std::string> exit_steps;  // the session's on-exit steps

  void Activate(const modecmd::Activation& activation) override {
    activations.push_back(activation);
    if (activation.on_exit.has_value()) exit_steps = *activation.on_exit;
    state_.activateTargetingMode({
        .mode = id_,
        .enabled = state_.modeSwitchedOn(id_),
        .show =
            [this, activation](bool rerun) {
              reruns.push_back(rerun);
              OnShow(activation);
              if (!show_result) return show_result;
              return state_.showFrameResult(ports::CustomFrame{std::string(domain::ModeString(id_))},
                                            "show fake overlay");
            },
        .announce = [this](bool) { state_.logger->Info("Fake mode activated"); },
    });
  }
  void Exit() override { ++exits; }
  void HandleKey(const std::string& key) override {
    keys.push_back(key);
    OnKey(key);
  }
  void RefreshForMonitorMove(const ctx::Context&, geom::Rect) override {}

 protected:
  virtual void OnShow(const modecmd::Activation&) {}
  virtual void OnKey(const std::string&) {}

  State& state_;
  ModeId id_;
};

// Like hints: strategy and capture-scope cycles, on-exit steps, refreshes.
class HintsLikeMode : public FakeMode,
                      public StrategyReporter,
                      public CaptureScopeReporter,
                      public ExitStepReporter,
                      public ThemeRefresher,
                      public ScreenRefresher,
                      public CursorFollowSelector {
 public:
  explicit HintsLikeMode(State& state, ModeId id = ModeId::kHints) : FakeMode(state, id) {}
  std::string strategy = "axtree";
  std::string scope = "window";
  bool follow = true;
  bool screen_refresh_answer = true;
  int theme_refreshes = 0;

  std::string ActiveStrategy() override { return strategy; }
  std::string ActiveCaptureScope() override { return scope; }
  std::vector<std::string> ExitSteps() override { return exit_steps; }
  bool RefreshForThemeChange() override {
    ++theme_refreshes;
    return true;
  }
  bool RefreshForScreenChange(const ctx::Context&) override { return screen_refresh_answer; }
  CursorFollow ApplyCursorFollowSelection(std::optional<bool> value) override {
    follow = value.value_or(!follow);
    return {follow, true};
  }
  CursorFollow CursorFollowSelection() override { return {follow, true}; }

 protected:
  void OnShow(const modecmd::Activation& a) override {
    if (a.strategy) strategy = *a.strategy;
    if (a.capture_scope) scope = *a.capture_scope;
  }
};

// Like grid: a selection point in the grid context; a key "s:x,y" places it,
// "c:x,y" chooses that point and runs the session's pending action there.
class GridLikeMode : public FakeMode,
                     public SelectionTracker,
                     public CaptureScopeReporter,
                     public ExitStepReporter,
                     public CursorFollowSelector {
 public:
  explicit GridLikeMode(State& state, ModeId id = ModeId::kGrid) : FakeMode(state, id) {}
  std::string scope = "screen";

  bool ClearSelectionPoint() override {
    context().ClearSelectionPoint();
    return true;
  }
  void PlaceSelectionPoint(geom::Point p) override { context().SetSelectionPoint(p); }
  std::optional<geom::Point> SelectionAnchor() override { return SelectionPoint(); }
  std::optional<geom::Point> SelectionPoint() override {
    auto [p, present] = context().SelectionPoint();
    return present ? std::optional(p) : std::nullopt;
  }
  std::uint64_t SelectionWrites() override { return context().SelectionWrites(); }
  std::string ActiveCaptureScope() override { return scope; }
  std::vector<std::string> ExitSteps() override { return context().OnExit(); }
  CursorFollow ApplyCursorFollowSelection(std::optional<bool> value) override {
    const bool following = state_.applyCursorFollow(context(), value);
    state_.moveCursorToSelection(following, [this] { return SelectionPoint(); });
    state_.refreshGridVirtualPointer();
    return {following, true};
  }
  CursorFollow CursorFollowSelection() override { return {context().CursorFollowSelection(), true}; }

  components::base::Context& context() { return state_.grid->context; }

 protected:
  void OnShow(const modecmd::Activation& a) override {
    if (a.capture_scope) scope = *a.capture_scope;
    context().SetPendingAction(a.action);
    context().SetPendingModifier(a.modifier);
    context().SetRepeat(a.repeat.value_or(false));
    if (a.on_exit) context().SetOnExit(*a.on_exit);
    if (a.cursor_follow_selection) context().SetCursorFollowSelection(*a.cursor_follow_selection);
  }
  void OnKey(const std::string& key) override {
    if (key.size() < 3 || key[1] != ':') return;
    const auto comma = key.find(',');
    const geom::Point p{std::stoi(key.substr(2, comma - 2)), std::stoi(key.substr(comma + 1))};
    if (key[0] == 's') PlaceSelectionPoint(p);
    if (key[0] == 'c') {
      PlaceSelectionPoint(p);
      const modecmd::Activation again = activations.back();
      state_.moveCursorAndHandleAction(p, context().PendingAction(), context().PendingModifier(),
                                       context().Repeat(), [this, again] { Activate(again); });
    }
  }
};

// Like scroll: no targeting, no validation; enters at once.
class KeymapLikeMode : public modes::Mode, public HotkeyOverrideReporter {
 public:
  KeymapLikeMode(State& state, ModeId id) : state_(state), id_(id) {}
  int exits = 0;
  void Activate(const modecmd::Activation& a) override {
    state_.prepareForModeActivation();
    if (state_.currentMode() != ModeId::kIdle) {
      state_.app_state->SetModeExitReason(state::ModeExitReason::kSwitched);
      state_.currentModeObject()->Exit();
    }
    if (id_ == ModeId::kMode) state_.app_state->SetCustomModeName(a.name);
    state_.enterMode(id_);
    state_.startIndicatorPolling(id_);
  }
  void Exit() override {
    ++exits;
    state_.stopIndicatorPolling();
  }
  void HandleKey(const std::string&) override {}
  void RefreshForMonitorMove(const ctx::Context&, geom::Rect) override {}
  bool HasAppHotkeyOverrides() override { return false; }

 private:
  State& state_;
  ModeId id_;
};

// One run of the daemon's action-sequence executor.
struct SequenceRun {
  std::string label;
  std::vector<std::string> steps;
  std::vector<std::string> env;
  std::string mode_then;  // the handler's mode when the run started
};

// A handler over fakes. Configure the public members, then Build().
class HandlerTest : public ::testing::Test {
 protected:
  HandlerTest() {
    app_state->PublishTo(bus);
    // No indicator is wanted unless a test asks: no polling task runs.
    config->sticky_modifiers.enabled = false;
    config->mode_indicator.scroll.enabled = false;
    fakes.accessibility->focused_bundle_id = "com.example.editor";
  }
  ~HandlerTest() override {
    handler.reset();
    motion_controller.reset();
    app_state->WaitForCallbacks();
  }

  // Builds the handler with the fake modes below filed under their ids.
  void Build() {
    HandlerDeps deps;
    deps.ctx = ctx::Context::Background();
    if (with_config) deps.config = config;
    deps.logger = log;
    deps.app_state = app_state;
    deps.cursor_state = cursor_state;
    deps.overlay = fakes.overlay;
    auto generator = hint::NewAlphabetGenerator("asdfghjkl", hint::LabelDirection::kNormal).value();
    deps.hint_service = services::NewHintService(fakes.accessibility, fakes.overlay, fakes.system,
                                                 std::move(generator), log, config->hints, fakes.vision);
    deps.action_service =
        services::NewActionService(fakes.accessibility, fakes.mouse, fakes.overlay, fakes.system, log);
    deps.mode_indicator_service = modeindicator::NewService(fakes.system, fakes.overlay);
    deps.sticky_indicator_service = stickyindicator::NewService(fakes.system, fakes.overlay);
    deps.virtual_pointer_service = virtualpointer::NewService(fakes.system, fakes.overlay);
    deps.hints = std::make_shared<components::HintsComponent>();
    deps.grid = std::make_shared<components::GridComponent>();
    deps.scroll = std::make_shared<components::ScrollComponent>();
    deps.recursive_grid = std::make_shared<components::RecursiveGridComponent>();
    deps.bisect = std::make_shared<components::BisectComponent>();
    deps.refresh_hotkeys = [this] {
      std::scoped_lock lock(runs_mu);
      ++hotkey_refreshes;
    };
    deps.execute_action_sequence = [this](const std::string& label, const std::vector<std::string>& steps,
                                          const std::vector<std::string>& env) {
      {
        std::scoped_lock lock(runs_mu);
        runs.push_back({label, steps, env, handler->CurrModeString()});
      }
      runs_cv.notify_all();
      if (on_sequence) on_sequence(steps);
    };
    deps.system = fakes.system;
    deps.clipboard = fakes.clipboard;
    deps.vision = fakes.vision;
    deps.key_feed = fakes.key_feed;
    deps.events = bus;
    deps.clock = clock;
    if (with_motion) {
      motion_controller = std::make_shared<heldmotion::Controller>(
          ctx::Context::Background(), fakes.system, [] { return motion::Ramp{}; }, log, clock);
      deps.motion = motion_controller->Group("modes");
    }
    if (!with_system) deps.system = nullptr;
    if (!with_overlay) deps.overlay = nullptr;
    if (adjust_deps) adjust_deps(deps);
    handler = std::make_unique<Handler>(std::move(deps), [this](State& s) {
      if (add_modes) {
        add_modes(s);
        return;
      }
      if (real_hints) {
        NewModes(s);
        auto g = std::make_unique<GridLikeMode>(s);
        grid_mode = g.get();
        s.modes.Set(ModeId::kGrid, std::move(g));
        return;
      }
      auto h = std::make_unique<HintsLikeMode>(s);
      auto g = std::make_unique<GridLikeMode>(s);
      auto rg = std::make_unique<GridLikeMode>(s, ModeId::kRecursiveGrid);
      auto sc = std::make_unique<KeymapLikeMode>(s, ModeId::kScroll);
      auto custom = std::make_unique<KeymapLikeMode>(s, ModeId::kMode);
      hints_mode = h.get();
      grid_mode = g.get();
      scroll_mode = sc.get();
      s.modes.Set(ModeId::kHints, std::move(h));
      s.modes.Set(ModeId::kGrid, std::move(g));
      s.modes.Set(ModeId::kRecursiveGrid, std::move(rg));
      s.modes.Set(ModeId::kScroll, std::move(sc));
      s.modes.Set(ModeId::kMode, std::move(custom));
    });
    if (with_tap) handler->SetEventTap(fakes.event_tap);
  }

  State& S() { return handler->GetState(); }

  static modecmd::Activation Act(ModeId mode) {
    modecmd::Activation a;
    a.mode = mode;
    return a;
  }

  // The events published since the last call, as "name mode reason action".
  std::vector<std::string> Events() {
    std::vector<std::string> out;
    for (;;) {
      auto got = listener.Events().TryRecv();
      if (!got.value.has_value()) break;
      const event::Event& e = *got.value;
      std::string line = e.name;
      if (!e.mode.empty()) line += " " + e.mode;
      if (!e.reason.empty()) line += " " + e.reason;
      if (!e.action.empty()) line += " [" + e.action + "]";
      if (e.name == event::kSelect) line += " " + e.point.String();
      if (e.name == event::kStickyModifiers) line += " {" + e.modifiers + "}";
      out.push_back(line);
    }
    return out;
  }

  std::vector<SequenceRun> Runs() {
    std::scoped_lock lock(runs_mu);
    return runs;
  }
  // Waits (at most 10 s of real time) until n runs have started.
  bool WaitForRuns(std::size_t n) {
    std::unique_lock lock(runs_mu);
    return runs_cv.wait_for(lock, std::chrono::seconds(10), [&] { return runs.size() >= n; });
  }
  // Waits until no binding's steps are running, so that the next press is
  // not dropped as a repeat of a running one.
  bool WaitForIdleBindings() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      {
        std::scoped_lock lock(S().seq_mu);
        if (S().seq_in_flight.empty()) return true;
      }
      std::this_thread::yield();
    }
    return false;
  }
  int HotkeyRefreshes() {
    std::scoped_lock lock(runs_mu);
    return hotkey_refreshes;
  }

  // Log messages at or above a level, in order.
  std::vector<std::string> Messages(logging::Level min = logging::Level::kDebug) const {
    std::vector<std::string> out;
    for (const auto& e : log->Entries()) {
      if (e.level >= min) out.push_back(e.message);
    }
    return out;
  }
  std::size_t Logged(std::string_view message) const { return log->Find(message).size(); }

  portstest::Fakes fakes;
  std::shared_ptr<clock::Fake> clock = std::make_shared<clock::Fake>();
  std::shared_ptr<logging::Capture> log = std::make_shared<logging::Capture>();
  event::BusPtr bus = event::NewBus();
  event::Subscription listener = bus->SubscribeTo(4096);
  std::shared_ptr<state::AppState> app_state = std::make_shared<state::AppState>();
  std::shared_ptr<state::CursorState> cursor_state = std::make_shared<state::CursorState>();
  std::shared_ptr<config::Config> config = std::make_shared<config::Config>(config::NewDefaultConfig());
  bool with_tap = true;
  bool with_system = true;
  bool with_overlay = true;
  bool with_config = true;

  bool with_motion = false;
  // The mode table holds the daemon's modes, with the grid-like one for grid.
  bool real_hints = false;
  // When set: changes the dependencies before the handler is built, and
  // fills the mode table instead of the fake modes.
  std::function<void(HandlerDeps&)> adjust_deps;
  std::function<void(State&)> add_modes;
  std::shared_ptr<heldmotion::Controller> motion_controller;

  std::mutex runs_mu;
  std::condition_variable runs_cv;
  std::vector<SequenceRun> runs;
  int hotkey_refreshes = 0;
  std::function<void(const std::vector<std::string>&)> on_sequence;

  std::unique_ptr<Handler> handler;
  HintsLikeMode* hints_mode = nullptr;
  GridLikeMode* grid_mode = nullptr;
  KeymapLikeMode* scroll_mode = nullptr;
};

}  // namespace mivo::modes::testing
