#include "internal/adapter/platform/darwin/appwatcher_native.hpp"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "internal/adapter/platform/darwin/exports.hpp"
#include "macshim/appkit/appkit.hpp"
#include "macshim/dispatch/dispatch.hpp"

namespace appkit = macshim::appkit;
namespace dispatch = macshim::dispatch;
using macshim::desktop::Note;
using macshim::desktop::NoteKind;

// Mission Control detection belongs to the accessibility layer; the watcher
// asks it to refresh when that layer is linked in.
extern "C" void MivoUpdateMissionControlState() __attribute__((weak));

namespace {

constexpr auto kScreenChangeDelay = std::chrono::milliseconds(500);
constexpr auto kScreenChangeLeeway = std::chrono::milliseconds(50);

void UpdateMissionControlState() {
  if (MivoUpdateMissionControlState) MivoUpdateMissionControlState();
}

struct Delegate {
  std::vector<std::uint64_t> observers;
  std::shared_ptr<dispatch::Queue> timer_queue = dispatch::NewSerialQueue("com.mivo.debounce");
  // On timer_queue only. A stopped delegate starts no wait: a notification
  // may still reach an observer while it is being removed.
  std::shared_ptr<dispatch::Timer> debounce_timer;
  bool stopped = false;
};

// The application activated last; never reset in a process.
std::atomic<pid_t> g_last_activated{0};

const std::shared_ptr<dispatch::Queue>& WatcherQueue() {
  static auto* queue = new std::shared_ptr<dispatch::Queue>(dispatch::NewSerialQueue("com.mivo.appwatcher"));
  return *queue;
}

// On the watcher queue only.
std::shared_ptr<Delegate>& CurrentDelegate() {
  static auto* delegate = new std::shared_ptr<Delegate>();
  return *delegate;
}

struct AppNames {
  std::string name;
  std::string bundle_id;
};

AppNames NamesOf(const Note& note) {
  return {note.name.empty() ? "Unknown" : note.name, note.bundle_id.empty() ? "unknown.bundle" : note.bundle_id};
}

void DeliverOnMain(const Note& note, void (*entry)(const char*, const char*)) {
  if (note.pid == 0) return;  // no application in the notification
  dispatch::MainQueue()->Async([names = NamesOf(note), entry] { entry(names.name.c_str(), names.bundle_id.c_str()); });
}

void OnActivated(const Note& note) {
  if (note.pid == 0) return;
  if (note.pid != getpid() && g_last_activated.exchange(note.pid) != note.pid) {
    const AppNames names = NamesOf(note);
    if (dispatch::IsMainThread()) {
      handleAppActivate(names.name.c_str(), names.bundle_id.c_str());
    } else {
      dispatch::MainQueue()->Async([names] { handleAppActivate(names.name.c_str(), names.bundle_id.c_str()); });
    }
  }
  UpdateMissionControlState();
}

// Restarts the 500 ms wait for the end of a burst of screen changes.
void RestartScreenChangeDebounce(const std::shared_ptr<Delegate>& delegate) {
  delegate->timer_queue->Async([delegate] {
    if (delegate->stopped) return;
    if (delegate->debounce_timer) {
      delegate->debounce_timer->Cancel();
      delegate->debounce_timer.reset();
    }
    auto self = std::make_shared<std::weak_ptr<dispatch::Timer>>();
    auto timer = dispatch::Timer::Create(dispatch::GlobalQueue(dispatch::Qos::kUtility), [self, delegate] {
      const std::shared_ptr<dispatch::Timer> fired = self->lock();
      if (!fired || fired->IsCancelled()) return;
      fired->Cancel();
      // Delivered from the timer queue, where Stop and later changes take the
      // wait away: once Stop has returned, or a change has restarted the
      // wait, this firing delivers nothing.
      delegate->timer_queue->Async([delegate, fired] {
        if (delegate->debounce_timer != fired) return;
        delegate->debounce_timer.reset();
        handleScreenParametersChanged();
      });
    });
    *self = timer;
    delegate->debounce_timer = timer;
    timer->Schedule(kScreenChangeDelay, dispatch::Duration::zero(), kScreenChangeLeeway);
  });
}

void StartOnQueue() {
  std::shared_ptr<Delegate>& current = CurrentDelegate();
  if (current) return;
  auto delegate = std::make_shared<Delegate>();
  auto observe = [&](NoteKind kind, std::function<void(const Note&)> fn) {
    delegate->observers.push_back(appkit::AddObserver(kind, std::move(fn)));
  };
  observe(NoteKind::kAppLaunched, [](const Note& n) { DeliverOnMain(n, &handleAppLaunch); });
  observe(NoteKind::kAppTerminated, [](const Note& n) { DeliverOnMain(n, &handleAppTerminate); });
  observe(NoteKind::kAppActivated, &OnActivated);
  observe(NoteKind::kAppDeactivated, [](const Note& n) {
    if (n.pid == 0) return;
    DeliverOnMain(n, &handleAppDeactivate);
    UpdateMissionControlState();
  });
  std::weak_ptr<Delegate> weak = delegate;
  auto screen_changed = [weak](const Note&) {
    if (auto d = weak.lock()) RestartScreenChangeDebounce(d);
  };
  observe(NoteKind::kActiveSpaceChanged, screen_changed);
  observe(NoteKind::kScreenParametersChanged, screen_changed);
  current = std::move(delegate);
  UpdateMissionControlState();
}

void StopOnQueue() {
  std::shared_ptr<Delegate> delegate = std::move(CurrentDelegate());
  CurrentDelegate().reset();
  if (!delegate) return;
  for (std::uint64_t token : delegate->observers) appkit::RemoveObserver(token);
  delegate->timer_queue->Sync([&] {
    delegate->stopped = true;
    if (delegate->debounce_timer) {
      delegate->debounce_timer->Cancel();
      delegate->debounce_timer.reset();
    }
  });
}

}  // namespace

extern "C" {

void MivoStartAppWatcher() { WatcherQueue()->Sync(&StartOnQueue); }
void MivoStopAppWatcher() { WatcherQueue()->Sync(&StopOnQueue); }

void MivoResetAppWatcherForTesting() {
  MivoStopAppWatcher();
  g_last_activated.store(0);
}

}  // extern "C"
