/*
 * Works out whether Mission Control shows by asking the Dock, and keeps the answer in one
 * process-wide record. Space changes and a timer queue refreshes on a serial queue, and a refresh
 * that finds a change tells the application on the main queue. Queries read the record and ask the
 * Dock themselves once it is stale. The record and the set-up have a lock each, and neither is
 * held while the Dock is asked.
 */
#include "internal/adapter/accessibility/native/darwin/missioncontrol_native.hpp"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "internal/adapter/platform/darwin/exports.hpp"
#include "macshim/appkit/appkit.hpp"
#include "macshim/ax/ax.hpp"
#include "macshim/dispatch/dispatch.hpp"

namespace {

namespace ax = macshim::ax;
namespace dispatch = macshim::dispatch;
using namespace std::chrono_literals;

constexpr float kDockTimeoutSeconds = 0.25f;
constexpr dispatch::Duration kFresh = 500ms;
constexpr dispatch::Duration kPollInterval = 1s;
constexpr dispatch::Duration kPollLeeway = 500ms;

// The switch, the state and when it was stored. The lock is held only to
// read or write them, never across a message to the Dock.
struct Detection {
  std::mutex mu;
  bool enabled = false;
  bool state = false;
  std::optional<dispatch::Duration> last_check;  // none before the first store
};

// Allocated once and never freed, so no destructor at process exit can take the lock away from a
// thread still using it.
Detection& Det() {
  static auto* detection = new Detection();
  return *detection;
}

bool Enabled() {
  std::scoped_lock lock(Det().mu);
  return Det().enabled;
}

bool StoredState() {
  std::scoped_lock lock(Det().mu);
  return Det().state;
}

// Stamps the time even if Detect fell back to the stored state, so a Dock that does not answer is
// left alone by queries for the next 0.5 s.
void Store(bool state) {
  std::scoped_lock lock(Det().mu);
  Det().state = state;
  Det().last_check = dispatch::Now();
}

// Whether Mission Control shows; the stored state when the Dock cannot
// tell.
bool Detect() {
  const auto docks = macshim::appkit::RunningApplicationsWithBundleId("com.apple.dock");
  if (docks.empty()) return StoredState();
  ax::ElementRef dock = ax::CreateApplication(docks.front().pid);
  ax::SetMessagingTimeout(dock, kDockTimeoutSeconds);
  ax::Value children;
  const int rc = ax::CopyAttributeValue(dock, "AXChildren", &children);
  ax::Release(dock);
  const ax::Value::List* list = rc == ax::err::kSuccess ? children.As<ax::Value::List>() : nullptr;
  if (!list) return StoredState();
  for (const ax::Value& child : *list) {
    const ax::Handle* h = child.As<ax::Handle>();
    if (!h || !h->get()) continue;
    ax::SetMessagingTimeout(h->get(), kDockTimeoutSeconds);
    ax::Value id;
    const int id_rc = ax::CopyAttributeValue(h->get(), "AXIdentifier", &id);
    // A time-out ends the whole pass, because the unread child might be the one that says "mc".
    // Other errors, such as a child without an identifier, skip just that child.
    if (id_rc == ax::err::kCannotComplete) return StoredState();
    if (id_rc != ax::err::kSuccess) continue;
    if (const std::string* s = id.As<std::string>(); s && *s == "mc") return true;
  }
  return false;
}

void Notify(bool active) {
  dispatch::MainQueue()->Async([active] {
    if (active) {
      handleMissionControlActivated();
    } else {
      handleMissionControlDeactivated();
    }
  });
}

void Refresh() {
  const bool previous = StoredState();
  const bool now = Detect();
  Store(now);
  if (now != previous) Notify(now);
}

// The timer keeps firing after detection is switched off, so the switch is checked on each poll.
void Poll() {
  if (Enabled()) Refresh();
}

// The state at set-up, recorded without a notification.
void Prime() {
  if (!Enabled()) return;
  Store(Detect());
}

struct Setup {
  std::shared_ptr<dispatch::Queue> queue;
  std::uint64_t space_observer = 0;
  std::shared_ptr<dispatch::Timer> timer;
};

// Made once and never torn down (outside tests): the poll timer and the
// observer live as long as the process.
std::mutex g_setup_mu;
Setup* g_setup = nullptr;

// The detection queue, made with the observer and the timer on first need.
std::shared_ptr<dispatch::Queue> EnsureSetUp() {
  std::scoped_lock lock(g_setup_mu);
  if (g_setup) return g_setup->queue;
  g_setup = new Setup();
  g_setup->queue = dispatch::NewSerialQueue("com.mivo.missioncontrol.detection");
  g_setup->space_observer = macshim::appkit::AddObserver(
      macshim::appkit::NoteKind::kActiveSpaceChanged, [](const macshim::appkit::Note&) {
        MivoUpdateMissionControlState();
      });
  g_setup->timer = dispatch::Timer::Create(g_setup->queue, Poll);
  g_setup->timer->Schedule(kPollInterval, kPollInterval, kPollLeeway);
  // Queued before the caller can queue a Refresh. The queue is serial, so the first Refresh
  // compares with the state recorded here and does not report Mission Control as newly opened.
  g_setup->queue->Async(Prime);
  return g_setup->queue;
}

bool IsSetUp() {
  std::scoped_lock lock(g_setup_mu);
  return g_setup != nullptr;
}

}  // namespace

extern "C" {

void MivoSetDetectMissionControlEnabled(bool enabled) {
  {
    std::scoped_lock lock(Det().mu);
    Det().enabled = enabled;
  }
  // Called after the block above has ended: the update locks the same non-recursive mutex and
  // would deadlock inside it.
  if (enabled && !IsSetUp()) MivoUpdateMissionControlState();
}

void MivoUpdateMissionControlState() {
  if (Enabled()) {
    EnsureSetUp()->Async(Refresh);
    return;
  }
  Store(false);
}

bool MivoIsMissionControlActive() {
  if (Enabled()) EnsureSetUp();
  {
    std::scoped_lock lock(Det().mu);
    // The comparison is strict: a state stored at 10.0 s is returned at 10.4 s, but at 10.5 s the
    // Dock is asked again.
    if (Det().last_check && dispatch::Now() - *Det().last_check < kFresh) return Det().state;
  }
  const bool active = Detect();
  Store(active);
  return active;
}

void MivoResetMissionControlDetectionForTesting() {
  std::unique_ptr<Setup> setup;
  {
    std::scoped_lock lock(g_setup_mu);
    // Taken out under the lock, then cancelled and unregistered outside it.
    setup.reset(std::exchange(g_setup, nullptr));
  }
  if (setup) {
    setup->timer->Cancel();
    macshim::appkit::RemoveObserver(setup->space_observer);
  }
  std::scoped_lock lock(Det().mu);
  Det().enabled = false;
  Det().state = false;
  Det().last_check.reset();
}

}  // extern "C"
