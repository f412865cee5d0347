// Walking a window of 10,000 elements into its clickable elements (build
// the tree, search it, release all but the found nodes), with no latency
// and with 50 µs per message to the application, as a slow application
// answers. In the same run, a bare walk of the same window with plain
// accessibility calls (each element's attributes in one read, then its
// children) shows what looking at every element costs at the least; each
// benchmark alternates the two and reports the medians (walk_ms, bare_ms),
// their ratio (walk / bare) and the clickable elements found per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <string>
#include <vector>

#include "internal/adapter/accessibility/native/darwin/ax_native.hpp"
#include "internal/adapter/accessibility/native/darwin/element.hpp"
#include "internal/adapter/accessibility/native/darwin/tree.hpp"
#include "macshim/ax/ax.hpp"
#include "macshim/desktop/desktop.hpp"
#include "macshim/desktop/file.hpp"

namespace mivo::accessibility::darwin {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kGroups = 100;
constexpr int kPerGroup = 99;  // 1 window + 100 groups + 9,900 controls and texts

// A window of 100 groups in a 10 × 10 grid, each holding 33 buttons, 33
// links and 33 static texts.
std::string Desktop(int latency_us) {
  std::string groups;
  for (int g = 0; g < kGroups; ++g) {
    const int gx = (g % 10) * 200, gy = (g / 10) * 200;
    std::string children;
    for (int i = 0; i < kPerGroup; ++i) {
      const char* role = i % 3 == 0 ? "AXButton" : i % 3 == 1 ? "AXLink" : "AXStaticText";
      const int x = gx + (i % 10) * 20, y = gy + (i / 10) * 20;
      children += std::string(i ? "," : "") + R"({"role": ")" + role + R"(", "title": "e)" + std::to_string(i) +
                  R"(", "frame": [)" + std::to_string(x) + ", " + std::to_string(y) +
                  R"(, 18, 18], "actions": ["AXPress"]})";
    }
    groups += std::string(g ? "," : "") + R"({"role": "AXGroup", "frame": [)" + std::to_string(gx) + ", " +
              std::to_string(gy) + R"(, 200, 200], "children": [)" + children + "]}";
  }
  return R"({"screens": [{"frame": [0, 0, 2000, 2000]}], "frontmost": "com.example.big",
    "applications": [{"bundle_id": "com.example.big", "latency_ms": )" +
         std::to_string(latency_us / 1000.0) + R"(, "windows": [
      {"title": "big", "frame": [0, 0, 2000, 2000], "element": {"id": "win"}, "children": [)" +
         groups + "]}]}]}";
}

// Every element of the tree looked at once: its attributes in one read,
// then its children.
int BareWalk(macshim::ax::ElementRef root) {
  namespace ax = macshim::ax;
  static const std::vector<std::string> kAttributes = {
      "AXPosition", "AXSize",    "AXTitle",   "AXDescription", "AXValue",  "AXIdentifier", "AXRole",
      "AXSubrole",  "AXRoleDescription", "AXEnabled", "AXFocused", "AXHidden", "AXVisible"};
  int seen = 0;
  std::deque<ax::Handle> queue;
  queue.emplace_back(ax::Retain(root));
  while (!queue.empty()) {
    ax::Handle h = std::move(queue.front());
    queue.pop_front();
    std::vector<ax::Value> values;
    ax::CopyMultipleAttributeValues(h.get(), kAttributes, false, &values);
    ++seen;
    ax::Value children;
    if (ax::CopyAttributeValue(h.get(), "AXChildren", &children) != ax::err::kSuccess) continue;
    if (auto* list = std::get_if<ax::Value::List>(&children.v)) {
      for (ax::Value& child : *list) {
        if (auto* c = std::get_if<ax::Handle>(&child.v)) queue.push_back(std::move(*c));
      }
    }
  }
  return seen;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void BM_WalkToClickable(benchmark::State& state) {
  const int latency_us = static_cast<int>(state.range(0));
  auto desktop = macshim::desktop::ParseDesktop(Desktop(latency_us), "benchmark desktop");
  if (!desktop) {
    state.SkipWithError(desktop.error().c_str());
    return;
  }
  macshim::desktop::Desktop::Current().Reset(std::move(*desktop));
  SetClickableRoles({"AXButton", "AXLink"});
  const Element root(macshim::ax::ElementNamed("win"));
  std::vector<double> walk_ms, bare_ms;
  std::size_t found = 0;
  int seen = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    auto tree = BuildTree(ctx::Context::Background(), root, DefaultTreeOptions(nullptr));
    if (!tree) {
      state.SkipWithError(tree.error().Text().c_str());
      return;
    }
    const auto clickable = FindClickableElements(**tree, nullptr, nullptr, false);
    auto kept = ReleaseTreeExcept(std::move(*tree), clickable);
    found = kept.size();
    kept.clear();
    const auto t1 = Clock::now();
    seen = BareWalk(static_cast<macshim::ax::ElementRef>(root.ref()));
    const auto t2 = Clock::now();
    walk_ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    bare_ms.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  const double walk = Median(walk_ms), bare = Median(bare_ms);
  state.counters["elements"] = static_cast<double>(found);
  state.counters["nodes"] = seen;
  state.counters["walk_ms"] = walk;
  state.counters["bare_ms"] = bare;
  state.counters["ratio"] = walk / bare;
  state.counters["elements_per_s"] = static_cast<double>(found) / (walk / 1000.0);
  ResetElementLayerForTesting();
}

BENCHMARK(BM_WalkToClickable)->Arg(0)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkToClickable)->Arg(50)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mivo::accessibility::darwin
