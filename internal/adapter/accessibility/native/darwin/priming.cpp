/*
 * Polls an application's accessibility tree until one probe calls it usable. PrimeApplication
 * turns the bundle ID into an element, WaitForAccessibility alternates probes with waits on the
 * clock, and HasUsableAccessibilityTree does one breadth-first search that keeps no state for the
 * next.
 */
#include "internal/adapter/accessibility/native/darwin/priming.hpp"

#include <deque>
#include <unordered_set>

namespace mivo::accessibility::darwin {
namespace {

struct Entry {
  Element el;
  int depth = 0;
};

bool WaitForAccessibility(const ctx::Context& c, const Element& app, const logging::LoggerPtr& logger,
                          clock::Clock& clock) {
  for (int probe = 0; probe < kPrimingProbes; ++probe) {
    if (HasUsableAccessibilityTree(c, app, kPrimingBudget, logger)) return true;
    // The last failed probe is followed by a wait too, so running out takes ten waits of 100 ms. A
    // wait that is cut short ends the priming without another probe.
    if (!clock.Sleep(c, kPrimingInterval)) return false;
  }
  return false;
}

}  // namespace

bool HasUsableAccessibilityTree(const ctx::Context& c, const Element& app, int budget,
                                const logging::LoggerPtr& logger) {
  // The queue holds its own handle on the application, so releasing queued
  // entries never touches the caller's.
  const logging::LoggerPtr log = logging::OrDiscard(logger);
  auto root = app.Clone();
  if (!root) return false;
  std::deque<Entry> queue;
  queue.push_back(Entry{std::move(*root), 0});
  std::unordered_set<std::uint64_t> seen;
  std::int64_t total = 0;
  while (!queue.empty()) {
    Entry entry = std::move(queue.front());
    queue.pop_front();
    if (!entry.el) continue;
    if (c.Err()) return false;  // the entry and everything queued are released on the way out
    // An element whose hash cannot be read is still examined; only the check for repeats is lost,
    // and the depth limit still bounds the search.
    if (auto hash = entry.el.Hash()) {
      if (!seen.insert(*hash).second) continue;
    }
    auto info = entry.el.Info();
    // Skipping a menu here drops everything below it, so a scroll area inside a menu never counts.
    if (!info || IsMenuRole(info->role)) continue;
    if (IsUsableTreeRole(info->role)) {
      log->Debug("Found usable accessibility tree", logging::String("role", info->role));
      return true;
    }
    if (entry.depth >= kPrimingDepthLimit) continue;
    auto children = entry.el.Children(info->role);
    entry.el.Release();
    if (!children) continue;
    total += static_cast<std::int64_t>(children->size());
    // Children are counted before repeats are removed. A total of exactly 2000 goes on searching;
    // 2001 answers true.
    if (total > budget) {
      log->Debug("Accessibility tree reached the priming node budget", logging::Int("budget", budget));
      return true;
    }
    for (Element& child : *children) queue.push_back(Entry{std::move(child), entry.depth + 1});
  }
  return false;
}

bool PrimeApplication(const ctx::Context& c, std::string_view bundle_id, const logging::LoggerPtr& logger,
                      clock::ClockPtr clock) {
  const logging::LoggerPtr log = logging::OrDiscard(logger);
  Element app = ApplicationByBundleID(bundle_id);
  if (!app) {
    log->Debug("Application not found for bundle ID", logging::String("bundle_id", bundle_id));
    return false;
  }
  return WaitForAccessibility(c, app, log, *clock::OrReal(std::move(clock)));
}

}  // namespace mivo::accessibility::darwin
