/*
 * Gathers the clickable elements of the screen by running one task per source and merging what
 * they find. ClickableElements starts the tasks, each reports to a shared Collector, and the
 * caller waits there until all have finished or its context ends. The windows source fans out
 * again: a few windows are scanned at once, and each scan passes its nodes to
 * ProcessClickableNodes, which divides large batches among workers. A missing window list or a
 * task that cannot start fails the collection, while a failing window counts only when nothing at
 * all was found.
 */
#include "internal/adapter/accessibility/adapter.hpp"

#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <span>
#include <thread>

#include "internal/adapter/accessibility/convert.hpp"
#include "internal/adapter/accessibility/native/darwin/priming.hpp"
#include "internal/adapter/accessibility/sources.hpp"

namespace mivo::accessibility {
namespace {

using ElementList = std::vector<element::ElementPtr>;

// The limit is inclusive: a batch of 100 nodes stays on the caller's task and one of 101 is
// divided.
constexpr std::size_t kSequentialLimit = 100;  // nodes converted on the caller's task
constexpr std::size_t kCheckEvery = 100;       // nodes a worker converts between context checks
// This cap holds per batch and includes the calling thread. With kMaxWindowScans windows in
// progress, one collection may convert on up to 4 * 8 = 32 threads.
constexpr int kMaxWorkers = 8;
constexpr int kMaxWindowScans = 4;
constexpr std::size_t kInitialCapacity = 50;
// Passing this only logs a warning; the collection is neither stopped nor failed.
constexpr auto kSlowCollection = std::chrono::seconds(2);

// CONTEXT_CANCELED "operation canceled" once the context has ended.
derrors::MaybeError CheckContext(const ctx::Context& c) {
  derrors::MaybeError err = c.Err();
  if (!err) return std::nullopt;
  return derrors::Wrap(*err, derrors::kContextCanceled, "operation canceled");
}

// For nodes that will not reach ConvertNodes because the context ended; without it their native
// references would stay held. Null entries are skipped.
void ReleaseAll(std::span<const ax::NodePtr> nodes) {
  for (const ax::NodePtr& node : nodes) {
    if (node) node->Release();
  }
}

// One collection's shared record: what the sources found and how the first
// of them failed. Held by every source task, so a task that outlives a
// cancelled wait still has somewhere to put its result.
class Collector {
 public:
  Collector() { elements_.reserve(kInitialCapacity); }

  // Must be called before the task is handed over. Counted inside the task instead, pending_ could
  // still be 0 when Await looks, and the wait would end with nothing collected.
  void Started() {
    std::scoped_lock lock(mu_);
    ++pending_;
  }
  void Finished() {
    {
      std::scoped_lock lock(mu_);
      --pending_;
    }
    // Notifying after the lock is dropped lets the waiter take the mutex at once. The task's own
    // shared pointer keeps the Collector alive through this call, even if the caller has already
    // returned.
    cv_.notify_all();
  }
  // Lists are appended as sources finish, so the order of elements between sources can differ from
  // one collection to the next.
  void Add(ElementList list) {
    std::scoped_lock lock(mu_);
    elements_.insert(elements_.end(), std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()));
  }
  void RecordFailure(std::string_view source, const derrors::Error& err) {
    std::scoped_lock lock(mu_);
    // The first failure in time wins, whichever source it came from; later ones are dropped.
    if (!first_error_) {
      first_error_ = derrors::Wrap(err, derrors::kAccessibilityFailed, "failed to get elements from " + std::string(source));
    }
  }
  // Kept apart from first_error_ because it does not fail the collection by itself:
  // ClickableElements looks at it only when no source found anything.
  void RecordWindowsFailure(const derrors::Error& err) {
    std::scoped_lock lock(mu_);
    if (!windows_error_) windows_error_ = err;
  }
  // Until every source task has finished, or the context ends first.
  // A source that never ran because the context had ended.
  void Skipped() {
    std::scoped_lock lock(mu_);
    skipped_ = true;
  }

  // Every source finished, and each of them ran: a source skipped for an
  // ended context makes the whole collection that context's error rather
  // than a shorter list.
  derrors::MaybeError Await(const ctx::Context& c) {
    std::unique_lock lock(mu_);
    if (c.WaitUntil(lock, cv_, [this] { return pending_ == 0; }) && !skipped_) return std::nullopt;
    return derrors::WrapContextCanceled(c.Err(), "element collection");
  }

  // Read only after Await has seen every task finish.
  ElementList TakeElements() { return std::move(elements_); }
  // Both accessors return references without locking, so they need the same finished wait as
  // TakeElements.
  const derrors::MaybeError& first_error() const { return first_error_; }
  const derrors::MaybeError& windows_error() const { return windows_error_; }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int pending_ = 0;
  bool skipped_ = false;
  ElementList elements_;
  derrors::MaybeError first_error_;
  derrors::MaybeError windows_error_;
};

// --- The windows source -----------------------------------------------------

struct WindowsEnv {
  // Copied by value into the windows task, and the client is shared, so the task can go on after
  // the caller's wait has been given up.
  NodeProcessing processing;
  std::shared_ptr<ax::Client> client;
};

// On success the list has at least one entry: if the wider query finds no windows, the frontmost
// one alone is used. A failed query is returned at once and does not lead to the fallback.
Result<std::vector<ax::WindowPtr>> WindowsToScan(const WindowsEnv& env) {
  auto windows = env.client->FrontmostAndPopoverWindows(env.processing.context);
  if (!windows) return derrors::Fail(windows.error());
  if (!windows->empty()) return windows;
  auto frontmost = env.client->FrontmostWindow(env.processing.context);
  if (!frontmost) return derrors::Fail(frontmost.error());
  return std::vector<ax::WindowPtr>{std::move(*frontmost)};
}

// The scans of one windows source: at most kMaxWindowScans at once.
class WindowScan {
 public:
  // Each Acquire must be paired with one Scan, which gives the slot back at its end. With four
  // scans running, the loop over the windows stops here at the fifth until one finishes.
  void Acquire() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return running_ < kMaxWindowScans; });
    ++running_;
  }
  // Takes over the window and releases it at the end. None of the branches returns early, so
  // failure and success alike reach the release and the return of the slot; a skipped decrement
  // would leave Acquire waiting once the slots ran out.
  void Scan(const WindowsEnv& env, ax::WindowPtr window, const ports::ElementFilter& filter) {
    const std::vector<std::string> roles(filter.roles.begin(), filter.roles.end());
    const logging::LoggerPtr& log = env.processing.logger;
    auto nodes = env.client->ClickableNodes(env.processing.context, window.get(), roles, 0, filter.read_element_state);
    if (!nodes) {
      log->Warn("Failed to collect clickable nodes from window", logging::Err(nodes.error()));
      Fail(nodes.error());
    } else if (auto elements = ProcessClickableNodes(env.processing, std::move(*nodes), filter); !elements) {
      log->Warn("Failed to process clickable nodes from window", logging::Err(elements.error()));
      Fail(elements.error());
    } else {
      // Only the merge holds the lock, so the slow queries and conversions of different windows
      // can overlap.
      std::scoped_lock lock(mu_);
      elements_.insert(elements_.end(), std::make_move_iterator(elements->begin()),
                       std::make_move_iterator(elements->end()));
    }
    if (window) window->Release();
    {
      std::scoped_lock lock(mu_);
      --running_;
    }
    cv_.notify_all();
  }
  // Read once every scan has been joined.
  ElementList TakeElements() { return std::move(elements_); }
  const derrors::MaybeError& first_error() const { return first_error_; }

 private:
  void Fail(const derrors::Error& err) {
    std::scoped_lock lock(mu_);
    if (!first_error_) first_error_ = err;
  }

  std::mutex mu_;
  std::condition_variable cv_;
  int running_ = 0;
  ElementList elements_;
  derrors::MaybeError first_error_;
};

// A failing window never fails the source; only a missing window list does.
Result<ElementList> CollectWindowElements(const WindowsEnv& env, const ports::ElementFilter& filter,
                                          Collector& collector) {
  auto windows = WindowsToScan(env);
  if (!windows) return derrors::Fail(windows.error());
  WindowScan scan;
  {
    // The scans refer to scan, env, filter and the entries of windows by reference. This block
    // joins them before any of those go away and before the results are read without a lock;
    // windows must not be resized while it runs.
    std::vector<std::jthread> scans;
    scans.reserve(windows->size());
    for (ax::WindowPtr& window : *windows) {
      // The slot is taken here and not inside the thread, so waiting windows do not each occupy a
      // thread.
      scan.Acquire();
      // A scan that cannot have a task of its own runs here.
      auto started = syncutil::StartThread<std::jthread>(
          [&scan, &env, &filter, &window] { scan.Scan(env, std::move(window), filter); });
      if (started) {
        scans.push_back(std::move(*started));
      } else {
        // The closure moves from window only when it runs, so after a failed start the window is
        // still here to be scanned. The slot taken above is used and returned in the same way.
        scan.Scan(env, std::move(window), filter);
      }
    }
  }  // joins every scan
  // Recorded even when other windows gave elements; whether it matters is decided once all sources
  // are merged.
  if (scan.first_error()) collector.RecordWindowsFailure(*scan.first_error());
  return scan.TakeElements();
}

// --- Node processing --------------------------------------------------------

Result<ElementList> ProcessSequential(const NodeProcessing& p, const std::vector<ax::NodePtr>& nodes,
                                      const ports::ElementFilter& filter, int& failed) {
  // An empty batch skips the check and succeeds with an empty list, even under an ended context.
  if (!nodes.empty()) {
    if (derrors::MaybeError err = CheckContext(p.context)) {
      ReleaseAll(nodes);
      return derrors::Fail(*err);
    }
  }
  ElementList result;
  result.reserve(nodes.size());
  failed = ConvertNodes(nodes, &filter, result);
  return result;
}

// Each worker converts its own range of indices into a private list and takes the lock once to
// merge it. The merged order therefore follows the order in which workers finish, not that of the
// nodes.
Result<ElementList> ProcessConcurrent(const NodeProcessing& p, const std::vector<ax::NodePtr>& nodes,
                                      const ports::ElementFilter& filter, int& failed) {
  std::mutex mu;
  ElementList merged;
  merged.reserve(nodes.size() / 2);
  int failed_sum = 0;
  auto work = [&](std::size_t begin, std::size_t end) {
    ElementList mine;
    int my_failed = 0;
    // A range of 250 nodes is done in steps of 100, 100 and 50, with the context looked at before
    // each, so cancelling waits for at most one step per worker.
    for (std::size_t j = begin; j < end; j += kCheckEvery) {
      const std::size_t stop = std::min(end, j + kCheckEvery);
      if (p.context.Err()) {
        // Nodes before j have already gone to ConvertNodes, so just the rest of this worker's
        // range is released here; the other workers deal with their own.
        ReleaseAll(std::span(nodes).subspan(j, end - j));
        return;  // a stopped worker reports nothing
      }
      my_failed += ConvertNodes(std::span(nodes).subspan(j, stop - j), &filter, mine);
    }
    std::scoped_lock lock(mu);
    merged.insert(merged.end(), std::make_move_iterator(mine.begin()), std::make_move_iterator(mine.end()));
    failed_sum += my_failed;
  };
  {
    const auto chunks = NodeChunks(nodes.size(), p.processors);
    std::vector<std::jthread> workers;
    workers.reserve(chunks.size());
    // Chunk 0 is left for the caller and run after the others have started, so that the calling
    // thread works alongside them instead of only waiting.
    for (std::size_t i = 1; i < chunks.size(); ++i) {
      const auto [begin, end] = chunks[i];
      // A chunk that cannot have a worker of its own is done here.
      auto started = syncutil::StartThread<std::jthread>([&work, begin, end] { work(begin, end); });
      if (started) {
        workers.push_back(std::move(*started));
      } else {
        work(begin, end);
      }
    }
    if (!chunks.empty()) work(chunks[0].first, chunks[0].second);  // the caller takes the first chunk
  }  // joins the workers
  // The workers are joined by now, so the sum is read without the lock.
  failed = failed_sum;
  // A stopped worker leaves its elements out of merged. Checking again here turns such a partial
  // list into an error instead of a result that looks complete.
  if (derrors::MaybeError err = p.context.Err()) return derrors::Fail(*err);
  return merged;
}

}  // namespace

// Counts the processors this thread may run on, which can be fewer than the machine has when its
// affinity is restricted. If the mask cannot be read, hardware_concurrency is used; it may answer
// 0 for unknown, hence the floor of 1.
int AvailableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

// Splits count nodes into adjacent half-open ranges, one per worker at most, that cover every
// index once. For 250 nodes and 4 processors the chunk is (250 + 3) / 4 = 63, giving 0-63, 63-126,
// 126-189 and 189-250.
std::vector<std::pair<std::size_t, std::size_t>> NodeChunks(std::size_t count, int processors) {
  const auto workers = static_cast<std::size_t>(std::clamp(processors, 1, kMaxWorkers));
  const std::size_t chunk = (count + workers - 1) / workers;
  std::vector<std::pair<std::size_t, std::size_t>> out;
  // Rounding up can use up the nodes before the workers: 9 nodes for 8 workers make chunks of 2
  // and only five ranges, the last being 8-9. The second condition stops there, and for a count of
  // 0 it gives no range at all.
  for (std::size_t i = 0; i < workers && i * chunk < count; ++i) out.emplace_back(i * chunk, std::min(count, (i + 1) * chunk));
  return out;
}

// Owns the node list for the whole call, which the workers rely on since they view it through
// spans. The result is either a complete list or an error from an ended context; nodes that fail
// to convert are merely counted.
Result<ElementList> ProcessClickableNodes(const NodeProcessing& p, std::vector<ax::NodePtr> nodes,
                                          const ports::ElementFilter& filter) {
  const clock::TimePoint start = p.clock->Now();
  int failed = 0;
  Result<ElementList> result = nodes.size() > kSequentialLimit ? ProcessConcurrent(p, nodes, filter, failed)
                                                               : ProcessSequential(p, nodes, filter, failed);
  // The test for failed > 0 keeps an empty batch from warning. This is only logged, and the result
  // is returned as it is.
  if (failed > 0 && static_cast<std::size_t>(failed) == nodes.size()) {
    p.logger->Warn("Every clickable element failed to convert",
                   logging::Int("node_count", static_cast<std::int64_t>(nodes.size())));
  }
  p.logger->Debug("Processed clickable nodes", logging::Duration("elapsed", p.clock->Now() - start),
                  logging::Int("node_count", static_cast<std::int64_t>(nodes.size())), logging::Int("failed", failed));
  return result;
}

// --- Adapter ----------------------------------------------------------------

Adapter::Adapter(AdapterOptions options)
    : logger_(logging::OrDiscard(std::move(options.logger))),
      client_(std::move(options.client)),
      detect_mission_control_(options.detect_mission_control),
      processors_(options.processors > 0 ? options.processors : AvailableProcessors()),
      clock_(clock::OrReal(std::move(options.clock))),
      prime_(options.prime ? std::move(options.prime) : PrimeFunc([](const ctx::Context& c, std::string_view id,
                                                                       const logging::LoggerPtr& log) {
        // Used when the options bring no priming function of their own.
        return darwin::PrimeApplication(c, id, log);
      })) {}

// A cancelled ClickableElements returns while its tasks may still be running; the wait keeps them
// from outliving the adapter.
Adapter::~Adapter() { tasks_.Wait(); }

Result<ElementList> Adapter::ClickableElements(const ctx::Context& c, const ports::ElementFilter& caller_filter) {
  if (derrors::MaybeError err = CheckContext(c)) return derrors::Fail(*err);
  // The lowered copy is shared with the tasks, since the caller's filter may be gone by the time a
  // late one reads it.
  auto filter = std::make_shared<const ports::ElementFilter>(LowerFilter(caller_filter));
  logger_->Debug("Getting clickable elements", logging::Int("role_count", static_cast<std::int64_t>(filter->roles.size())),
                 logging::Bool("include_menubar", filter->include_menubar),
                 logging::Bool("include_dock", filter->include_dock),
                 logging::Bool("include_notification_center", filter->include_notification_center),
                 logging::Bool("include_stage_manager", filter->include_stage_manager),
                 logging::Bool("include_pip", filter->include_pip),
                 logging::Bool("include_screen_capture", filter->include_screen_capture));
  const clock::TimePoint start = clock_->Now();
  // Asked once per collection so that all sources are chosen by the same answer. With detection
  // switched off the client is not asked at all.
  const bool mission_control = detect_mission_control_.load() && client_->IsMissionControlActive();
  auto collector = std::make_shared<Collector>();

  // One task per source. Each holds the collector, the client and the
  // filter, so that it can still finish after the wait below has given up.
  const logging::LoggerPtr log = logger_;
  // This closure refers to locals and is called only within this method, but the task it starts
  // holds copies alone, so a late task touches neither this stack frame nor the adapter.
  auto start_source = [&](std::string name, std::function<Result<ElementList>()> collect) {
    collector->Started();
    auto started = tasks_.Go([c, log, collector, name, collect = std::move(collect)] {
      // The context may end between the start of a task and its first step; the source is then
      // marked as skipped rather than queried.
      if (c.Done()) {
        collector->Skipped();
      } else {
        if (auto elements = collect(); !elements) {
          collector->RecordFailure(name, elements.error());
        } else {
          log->Debug("Collected elements", logging::String("source", name),
                     logging::Int("count", static_cast<std::int64_t>(elements->size())));
          collector->Add(std::move(*elements));
        }
      }
      // Comes last on every path, after the result or failure is stored, because Await may let the
      // caller read the collector as soon as the count reaches 0.
      collector->Finished();
    });
    // The source was already counted, so a task that never started is finished here; otherwise
    // Await would sit until the context ended.
    if (!started) {
      collector->RecordFailure(name, started.error());
      collector->Finished();
    }
  };

  // While Mission Control is active the windows source is left out, whatever the filter says.
  if (!mission_control && !filter->skip_window_elements) {
    WindowsEnv env{{c, logger_, processors_, clock_}, client_};
    start_source("windows", [env, filter, collector]() { return CollectWindowElements(env, *filter, *collector); });
  }

  if (client_->SupportsSupplementaryElements()) {
    // One row per supplementary source: whether this request wants it and whether it also runs
    // during Mission Control. The collect functions return a plain list with no error, so such a
    // source can fail the collection only by not getting a task.
    struct Source {
      const char* name;
      bool enabled;
      bool during_mission_control;
      ElementList (*collect)(const SourceEnv&, const ports::ElementFilter&);
    };
    const Source sources[] = {
        {"menubar", filter->include_menubar, false,
         [](const SourceEnv& e, const ports::ElementFilter& f) { return AddMenubarElements(e, {}, f); }},
        {"dock", filter->include_dock, true,
         [](const SourceEnv& e, const ports::ElementFilter&) { return AddDockElements(e, {}); }},
        {"mission_control", mission_control && filter->include_dock, true,
         [](const SourceEnv& e, const ports::ElementFilter&) { return AddMissionControlElements(e); }},
        {"notification_center", filter->include_notification_center, false,
         [](const SourceEnv& e, const ports::ElementFilter&) { return AddNotificationCenterElements(e, {}); }},
        {"stage_manager", filter->include_stage_manager, false,
         [](const SourceEnv& e, const ports::ElementFilter&) { return AddStageManagerElements(e, {}); }},
        {"pip", filter->include_pip, false,
         [](const SourceEnv& e, const ports::ElementFilter&) { return AddPIPElements(e, {}); }},
        {"screen_capture", filter->include_screen_capture, false,
         [](const SourceEnv& e, const ports::ElementFilter&) { return AddScreenCaptureElements(e, {}); }},
    };
    for (const Source& source : sources) {
      // With Mission Control active and both the menu bar and the dock requested, the menu bar is
      // passed over while dock and mission_control run.
      if (!source.enabled || (mission_control && !source.during_mission_control)) continue;
      // The task shares ownership of the client because SourceEnv is given the object behind the
      // pointer; building the environment inside the task keeps that object alive for the whole
      // call.
      start_source(source.name, [c, client = client_, log, filter, collect = source.collect]() -> Result<ElementList> {
        return collect(SourceEnv{c, *client, log}, *filter);
      });
    }
  }

  // An early return here leaves tasks running. They write into the collector they share, and their
  // results are dropped with it.
  if (derrors::MaybeError err = collector->Await(c)) return derrors::Fail(*err);

  // Every source task has finished: the collector is ours alone.
  if (collector->first_error()) return derrors::Fail(*collector->first_error());
  ElementList elements = collector->TakeElements();
  // If one window fails but the dock yields elements, the list is returned and the failure stays
  // in the log. Only an entirely empty list makes it the error, so that a failure does not pass
  // for an empty screen.
  if (elements.empty() && collector->windows_error()) {
    return derrors::Fail(*derrors::WrapAccessibilityFailed(collector->windows_error(), "collect window elements"));
  }
  if (elements.empty() && mission_control) logger_->Debug("No elements collected while Mission Control is active");
  const clock::Duration total = clock_->Now() - start;
  logger_->Debug("Total elements collected", logging::Int("count", static_cast<std::int64_t>(elements.size())),
                 logging::Duration("total", total));
  if (total > kSlowCollection) {
    logger_->Warn("Clickable element collection was slow", logging::Duration("elapsed", total),
                  logging::Int("element_count", static_cast<std::int64_t>(elements.size())));
  }
  return elements;
}

Result<std::string> Adapter::FocusedAppBundleID(const ctx::Context& c) {
  if (derrors::MaybeError err = CheckContext(c)) return derrors::Fail(*err);
  auto app = client_->FocusedApplication(c);
  if (!app) return derrors::Failf(derrors::kAccessibilityFailed, "failed to get focused application");
  // The identifier is taken before the application is released, and the release precedes the check
  // below so that both outcomes give the reference back.
  std::string bundle_id = (*app)->BundleIdentifier();
  (*app)->Release();
  if (bundle_id.empty()) return derrors::Failf(derrors::kAccessibilityFailed, "failed to get bundle ID");
  return bundle_id;
}

// Success means that the accessibility permission is granted; an ended context is reported as
// cancelled, not as a denial.
Status Adapter::Health(const ctx::Context& c) {
  if (derrors::MaybeError err = CheckContext(c)) return derrors::Fail(*err);
  if (client_->CheckPermissions()) return {};
  return derrors::Failf(derrors::kAccessibilityDenied,
                        "accessibility permissions not granted - please enable in System Preferences");
}

Result<bool> Adapter::PrimeApplication(const ctx::Context& c, const std::string& bundle_id) {
  if (derrors::MaybeError err = CheckContext(c)) return derrors::Fail(*err);
  return prime_(c, bundle_id, logger_);
}

void Adapter::UpdateClickableRoles(const std::vector<std::string>& roles) {
  logger_->Debug("Updating clickable roles", logging::Int("count", static_cast<std::int64_t>(roles.size())));
  client_->SetClickableRoles(roles);
}

// The flag is atomic, so it can change while a collection runs; that collection has already read
// it, and the new value counts from the next one.
void Adapter::UpdateMissionControlDetection(bool enabled) { detect_mission_control_.store(enabled); }

}  // namespace mivo::accessibility
