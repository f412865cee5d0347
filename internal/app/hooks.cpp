// Event hooks: the runner listens on the bus and runs the [hooks] steps of
// each event, at most one run per hook at a time; the quit hook runs apart,
// once, at shutdown.
#include <unistd.h>

#include "internal/app/app.hpp"
#include "internal/config/derived.hpp"
#include "internal/domain/action/action.hpp"

namespace mivo::app {

namespace {
constexpr auto kHookWait = std::chrono::seconds(1);
constexpr std::size_t kHookQueue = 64;

struct HookState {
  bool busy = false;
  std::uint64_t from = 0;
  std::uint64_t to = 0;
};
}  // namespace

struct App::HookRunner {
  event::Subscription subscription;
  std::thread loop;
  std::mutex mu;
  int running = 0;                           // guarded by mu
  std::vector<ctx::CancelFunc> idle_waiters;  // guarded by mu; ended when running drops to 0
  std::map<std::string, HookState, std::less<>> hooks;
  syncutil::TaskGroup runs;

  // A hook never runs twice at once, and an event published while its
  // previous run was in progress is dropped even when taken later.
  bool Claim(const event::Event& e) {
    std::scoped_lock lock(mu);
    HookState& s = hooks[e.name];
    if (s.busy || (e.seq > s.from && e.seq <= s.to)) return false;
    s.busy = true;
    s.from = e.seq;
    ++running;
    return true;
  }
  void Finish(const std::string& name, std::uint64_t seq) {
    std::vector<ctx::CancelFunc> wake;
    {
      std::scoped_lock lock(mu);
      HookState& s = hooks[name];
      s.busy = false;
      s.to = seq;
      if (--running == 0) wake.swap(idle_waiters);
    }
    for (auto& w : wake) w();
  }
  // Waits until no run is in progress or the limit has passed on the clock;
  // false on the limit.
  bool WaitIdle(clock::Clock& clock, clock::Duration limit) {
    auto [idle, wake] = ctx::WithCancel(ctx::Context::Background());
    {
      std::scoped_lock lock(mu);
      if (running == 0) return true;
      idle_waiters.push_back(wake);
    }
    if (!clock.Sleep(idle, limit)) return true;
    std::scoped_lock lock(mu);
    return running == 0;
  }
  int Running() {
    std::scoped_lock lock(mu);
    return running;
  }
};

// The constructor and destructor live beside the hook runner's definition.
App::App() {
  auto [c, cancel] = ctx::WithCancel(ctx::Context::Background());
  ctx_ = c;
  cancel_ = cancel;
}

App::~App() {
  // Whatever Cleanup did not reach (a failed New) ends here.
  if (cancel_) cancel_();
  stopHooks();
  // Hook runs that outlived the shutdown's wait still use the executor, the
  // configuration and the enabling lock: they end before any member goes.
  if (hookRunner_) {
    if (const int running = hookRunner_->Running(); running > 0) {
      logger_->Debug("Waiting for hook runs to finish", logging::Int("running", running));
    }
    hookRunner_->runs.Wait();
  }
  refreshes_.Close();
  tasks_.Wait();
  // The components with tasks of their own go first, while everything their
  // tasks call back into still stands: the socket server and the controller
  // (no more commands), the mode handler (a mode it left may still refresh
  // the hotkeys or run steps), the binder, the menu. Then the state's own
  // callback tasks, which reach the overlay through the App.
  ipcServer_.reset();
  ipcController_.reset();
  modes_.reset();
  if (hotkeys_) hotkeys_->StopAllRepeats();
  hotkeys_.reset();
  systrayComponent_.reset();
  if (appState_) appState_->WaitForCallbacks();
  if (stopPipe_[0] >= 0) ::close(stopPipe_[0]);
  if (stopPipe_[1] >= 0) ::close(stopPipe_[1]);
}

bool App::hookMayRun(std::string_view event) const {
  static constexpr std::string_view kAlways[] = {event::kQuit, event::kReady, event::kEnable, event::kDisable,
                                                 event::kModeExit};
  static constexpr std::string_view kWhileEnabled[] = {
      event::kSelect,        event::kAppFocus,       event::kModeEnter,       event::kCursorSave,
      event::kCursorRestore, event::kMonitorMove,    event::kConfigReload,    event::kScreenChange,
      event::kScrollInvert,  event::kStickyModifiers, event::kScreenShareHide, event::kMissionControlActivated,
      event::kMissionControlDeactivated};
  for (std::string_view e : kAlways) {
    if (e == event) return true;
  }
  for (std::string_view e : kWhileEnabled) {
    if (e == event) return appState_->IsEnabled();
  }
  return false;
}

void App::startHooks() {
  auto runner = std::make_unique<HookRunner>();
  runner->subscription = events_->SubscribeTo(kHookQueue);
  event::Receiver<event::Event> queue = runner->subscription.Events();
  HookRunner* r = runner.get();
  hookRunner_ = std::move(runner);
  auto loop = syncutil::StartThread([this, r, queue] {
    while (true) {
      auto got = queue.Recv();
      if (!got.Ok()) break;
      const event::Event& e = *got.value;
      if (e.dropped > 0) logger_->Warn("Hook runner missed events", logging::Uint("dropped", e.dropped));
      if (ctx_.Done() || e.name == event::kQuit) continue;
      const auto cfg = configSnapshot();
      const auto& steps = config::HookSteps(cfg->hooks, e.name);
      if (steps.empty() || !hookMayRun(e.name)) continue;
      if (!r->Claim(e)) {
        logger_->Debug("Hook skipped while it was running", logging::String("event", e.name),
                       logging::Uint("seq", e.seq));
        continue;
      }
      std::vector<std::string> list(steps.begin(), steps.end());
      auto started = r->runs.Go([this, r, e, list = std::move(list)] {
        if (e.name == event::kEnable) {
          // Behind the switch that published the event, hotkeys included.
          std::scoped_lock wait(enabledMu_);
        }
        const ctx::Context c = sequence::WithHook(ctx_, e.Env());
        (void)executeActionSequenceWithPolicy(c, "hooks.on_" + e.name, list, {});
        r->Finish(e.name, events_->Seq());
      });
      if (!started) {
        logger_->Error("Failed to run hook", logging::String("event", e.name), logging::Err(started.error()));
        r->Finish(e.name, e.seq);
      }
    }
  });
  if (loop) {
    r->loop = std::move(*loop);
  } else {
    logger_->Error("Failed to start the hook runner; hooks will not run", logging::Err(loop.error()));
  }
}

void App::stopHooks() {
  if (!hookRunner_ || !hookRunner_->loop.joinable()) return;
  hookRunner_->subscription.Stop();
  hookRunner_->loop.join();
  if (!hookRunner_->WaitIdle(*clock_, kHookWait)) {
    logger_->Warn("Timed out waiting for hooks to finish", logging::Duration("waited", kHookWait));
  }
}

void App::runQuitHook() {
  if (!hookRunner_) return;
  events_->Publish(event::Event{.name = std::string(event::kQuit)});
  const auto cfg = configSnapshot();
  std::vector<std::string> steps;
  for (const std::string& s : config::HookSteps(cfg->hooks, event::kQuit)) {
    if (action::IsExecStep(s)) steps.push_back(s);
  }
  if (steps.empty()) return;
  auto [done, fire] = ctx::WithCancel(ctx::Context::Background());
  const event::Event quit{.name = std::string(event::kQuit)};
  auto started = hookRunner_->runs.Go([this, fire = fire, steps, quit] {
    (void)executeActionSequenceWithPolicy(sequence::WithHook(ctx_, quit.Env()), "hooks.on_quit", steps, {});
    fire();
  });
  if (!started) {
    logger_->Error("Failed to run hook", logging::String("event", quit.name), logging::Err(started.error()));
    return;
  }
  if (clock_->Sleep(done, kHookWait)) {
    logger_->Warn("Timed out waiting for the quit hook", logging::Duration("waited", kHookWait));
  }
}

}  // namespace mivo::app
