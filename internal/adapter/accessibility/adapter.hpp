// The accessibility adapter: element discovery through the accessibility
// client. ClickableElements lists the clickable elements of the focused
// application's frontmost and popover windows and of the system surfaces
// the filter asks for (sources.hpp), each source on a task of its own,
// within the caller's context. The adapter also answers the focused
// application's bundle identifier, primes an application's tree, reports
// the permission, and takes the clickable-role set and the Mission Control
// detection switch from the configuration.
//
// Limits: at most 4 windows are scanned at once; a window with more than
// 100 clickable nodes is converted on up to 8 workers (no more than the
// processors the process may use). A collection slower than 2 seconds is
// logged as a warning.
//
// Threads: any thread may call the adapter, several at once. When the
// caller's context ends first, ClickableElements answers at once; the
// tasks still running finish in the background, holding what they use
// (their collector, the client, the filter) and releasing every handle
// they obtained; their results are dropped. The adapter's destructor waits
// for them.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/adapter/accessibility/ax/ax.hpp"
#include "internal/clock/clock.hpp"
#include "internal/ctx/ctx.hpp"
#include "internal/derrors/derrors.hpp"
#include "internal/domain/element/element.hpp"
#include "internal/logging/logging.hpp"
#include "internal/ports/ports.hpp"
#include "internal/syncutil/syncutil.hpp"

namespace mivo::accessibility {

// Waits until the application's tree looks usable; false when it does not
// within its tries.
using PrimeFunc = std::function<bool(const ctx::Context&, std::string_view bundle_id, const logging::LoggerPtr&)>;

struct AdapterOptions {
  logging::LoggerPtr logger;  // the daemon's; discarding when none
  std::shared_ptr<ax::Client> client;
  bool detect_mission_control = false;  // hints.detect_mission_control
  // Processors node conversion may spread over; 0: what the process may use.
  int processors = 0;
  clock::ClockPtr clock;  // times the collection; the real clock when none
  PrimeFunc prime;        // the element layer's priming when none
};

class Adapter final : public ports::AccessibilityPort {
 public:
  explicit Adapter(AdapterOptions options);
  // Waits for tasks still running after a wait that the context ended.
  ~Adapter() override;
  Adapter(const Adapter&) = delete;
  Adapter& operator=(const Adapter&) = delete;

  // The elements in the order their sources finished, each source's in its
  // own order; no duplicates are removed. Errors: CONTEXT_CANCELED "operation
  // canceled" when the context has ended on entry, and "element collection
  // canceled" / "timed out" when it ends first; ACCESSIBILITY_FAILED "failed
  // to get elements from windows" when there is no window to scan (even
  // when other sources found elements), and "accessibility collect window
  // elements failed" when window scans failed and nothing was found at all.
  Result<std::vector<element::ElementPtr>> ClickableElements(const ctx::Context& c,
                                                             const ports::ElementFilter& filter) override;
  Result<std::string> FocusedAppBundleID(const ctx::Context& c) override;
  Status Health(const ctx::Context& c) override;
  Result<bool> PrimeApplication(const ctx::Context& c, const std::string& bundle_id) override;
  void UpdateClickableRoles(const std::vector<std::string>& roles) override;
  // Takes effect at the next collection.
  void UpdateMissionControlDetection(bool enabled) override;

 private:
  logging::LoggerPtr logger_;
  std::shared_ptr<ax::Client> client_;
  std::atomic<bool> detect_mission_control_;
  int processors_;
  clock::ClockPtr clock_;
  PrimeFunc prime_;
  // Last, so that it is destroyed first: joins the source tasks before
  // anything else goes.
  syncutil::TaskGroup tasks_;
};

// --- The parts of a collection, for the window scans and for tests --------

// What the process may run at once: its processor affinity, else the
// hardware's count; at least 1.
int AvailableProcessors();

// The half-open ranges of node indexes the workers take: as many workers as
// the processors (at most 8), each a chunk of count / workers rounded up;
// a worker whose chunk would start at or past the end is left out.
std::vector<std::pair<std::size_t, std::size_t>> NodeChunks(std::size_t count, int processors);

struct NodeProcessing {
  ctx::Context context;
  logging::LoggerPtr logger;  // never null
  int processors = 1;
  clock::ClockPtr clock;  // never null
};

// Converts, releases and filters one window's nodes (filter: lowered).
// Up to 100 nodes one after another, in node order, stopped only by a
// context already ended before the first node (CONTEXT_CANCELED "operation
// canceled"); more than 100 on workers (NodeChunks), each checking the
// context every 100 nodes, merged in the order the workers finish, and the
// context's own error when it ended meanwhile. Every node is released on
// every path.
Result<std::vector<element::ElementPtr>> ProcessClickableNodes(const NodeProcessing& p, std::vector<ax::NodePtr> nodes,
                                                               const ports::ElementFilter& filter);

}  // namespace mivo::accessibility
