// Collecting the clickable elements of the focused application (2,000 or
// 20,000 elements, in one window or spread over the window and three
// popovers) together with the six system surfaces (menu bar, Dock,
// Notification Center, Stage Manager, picture-in-picture, screen capture),
// every application answering each message 50 µs late.
//
// Each iteration runs the collection twice over the same desktop: once as
// the adapter does it (sources side by side, windows scanned in parallel,
// large node lists converted on workers), and once from the same pieces on
// one thread (each window walked and converted in turn, then each surface).
// It reports both medians (parallel_ms, sequential_ms) and their ratio
// (speedup = sequential / parallel); the elements found are the same in
// both. One window is walked by one task, so the speed-up is bounded by the
// share of the largest window; spread over the window and its popovers the
// walks run side by side.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "internal/adapter/accessibility/adapter.hpp"
#include "internal/adapter/accessibility/convert.hpp"
#include "internal/adapter/accessibility/sources.hpp"
#include "internal/adapter/accessibility/native/client.hpp"
#include "internal/adapter/accessibility/native/darwin/element.hpp"
#include "macshim/desktop/desktop.hpp"
#include "macshim/desktop/file.hpp"

namespace mivo::accessibility {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPerGroup = 99;  // one group holds 33 buttons, 33 links and 33 static texts
constexpr int kColumns = 20;   // groups per row, 200 points apart

std::string Control(const char* role, const std::string& title, int x, int y) {
  return std::string(R"({"role": ")") + role + R"(", "title": ")" + title + R"(", "frame": [)" +
         std::to_string(x) + ", " + std::to_string(y) + R"(, 18, 18], "actions": ["AXPress"]})";
}

std::string Groups(int count) {
  std::string groups;
  for (int g = 0; g < count; ++g) {
    const int gx = (g % kColumns) * 200, gy = (g / kColumns) * 200;
    std::string children;
    for (int i = 0; i < kPerGroup; ++i) {
      const char* role = i % 3 == 0 ? "AXButton" : i % 3 == 1 ? "AXLink" : "AXStaticText";
      children += (i ? "," : "") + Control(role, "e" + std::to_string(i), gx + (i % 10) * 20, gy + (i / 10) * 20);
    }
    groups += (g ? "," : "") + std::string(R"({"role": "AXGroup", "frame": [)") + std::to_string(gx) + ", " +
              std::to_string(gy) + R"(, 200, 200], "children": [)" + children + "]}";
  }
  return groups;
}

// count controls of the role in a row, as the elements of an application.
std::string Row(const char* role, int count, int y) {
  std::string row;
  for (int i = 0; i < count; ++i) row += (i ? "," : "") + Control(role, "s" + std::to_string(i), (i % 200) * 20, y);
  return row;
}

std::string Desktop(int elements, int windows, double latency_ms) {
  const std::string latency = std::to_string(latency_ms);
  const int groups = elements / (kPerGroup + 1);
  std::string list;
  for (int w = 0; w < windows; ++w) {
    const int first = groups * w / windows, last = groups * (w + 1) / windows;
    list += std::string(w ? "," : "") + R"({"title": "w)" + std::to_string(w) +
            R"(", "frame": [0, 0, 4000, 2200], "focused": )" + (w == 0 ? "true" : "false") +
            (w == 0 ? "" : R"(, "element": {"role": "AXPopover"})") + R"(, "children": [)" + Groups(last - first) +
            "]}";
  }
  auto app = [&](const char* bundle_id, int pid, const std::string& elements_json) {
    return std::string(R"(, {"pid": )") + std::to_string(pid) + R"(, "bundle_id": ")" + bundle_id +
           R"(", "latency_ms": )" + latency + R"(, "elements": [)" + elements_json + "]}";
  };
  return R"({"screens": [{"frame": [0, 0, 4000, 2200]}], "frontmost": "com.example.big", "applications": [
    {"pid": 600, "bundle_id": "com.example.big", "latency_ms": )" +
         latency + R"(, "menu_bar": [)" + Row("AXMenuBarItem", 50, 0) + R"(], "windows": [)" + list + "]}" +
         app("com.apple.dock", 601, R"({"role": "AXList", "frame": [0, 2100, 4000, 40], "children": [)" +
                                        Row("AXDockItem", 100, 2110) + "]}") +
         app("com.apple.notificationcenterui", 602, Row("AXButton", 100, 300)) +
         app("com.apple.WindowManager", 603, Row("AXButton", 100, 400)) +
         app("com.apple.PIPAgent", 604, Row("AXButton", 50, 500)) +
         app("com.apple.screencaptureui", 605, Row("AXButton", 50, 600)) + "]}";
}

ports::ElementFilter AllSurfaces() {
  ports::ElementFilter f = ports::DefaultElementFilter();
  f.include_menubar = f.include_dock = f.include_notification_center = f.include_stage_manager = f.include_pip =
      f.include_screen_capture = true;
  return f;
}

// The same collection done one piece at a time on the calling thread: each
// window walked and converted on one processor, then each surface.
Result<std::size_t> CollectSequentially(ax::Client& client, const ports::ElementFilter& filter) {
  const ctx::Context background = ctx::Context::Background();
  const ports::ElementFilter lowered = LowerFilter(filter);
  auto windows = client.FrontmostAndPopoverWindows(background);
  if (!windows) return derrors::Fail(windows.error());
  std::size_t found = 0;
  const NodeProcessing one{background, logging::Discard(), 1, clock::Real()};
  for (const ax::WindowPtr& window : *windows) {
    auto nodes = client.ClickableNodes(background, window.get(), {}, 0, false);
    window->Release();
    if (!nodes) return derrors::Fail(nodes.error());
    auto elements = ProcessClickableNodes(one, std::move(*nodes), lowered);
    if (!elements) return derrors::Fail(elements.error());
    found += elements->size();
  }
  const SourceEnv env{background, client, logging::Discard()};
  found += AddMenubarElements(env, {}, lowered).size();
  found += AddDockElements(env, {}).size();
  found += AddNotificationCenterElements(env, {}).size();
  found += AddStageManagerElements(env, {}).size();
  found += AddPIPElements(env, {}).size();
  found += AddScreenCaptureElements(env, {}).size();
  return found;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void BM_CollectClickable(benchmark::State& state) {
  const int elements = static_cast<int>(state.range(0));
  const int windows = static_cast<int>(state.range(1));
  const double latency_ms = static_cast<double>(state.range(2)) / 1000.0;
  auto desktop = macshim::desktop::ParseDesktop(Desktop(elements, windows, latency_ms), "benchmark desktop");
  if (!desktop) {
    state.SkipWithError(desktop.error().c_str());
    return;
  }
  macshim::desktop::Desktop::Current().Reset(std::move(*desktop));
  auto client = native::New(nullptr, nullptr);
  Adapter adapter({.client = client});
  adapter.UpdateClickableRoles({"AXButton", "AXLink"});
  const ports::ElementFilter all = AllSurfaces();
  const ctx::Context background = ctx::Context::Background();
  if (auto warm = adapter.ClickableElements(background, all); !warm) {  // fills the caches and the node pool
    state.SkipWithError(warm.error().Text().c_str());
    return;
  }

  std::vector<double> parallel_ms, sequential_ms;
  std::size_t found = 0, found_sequential = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    auto got = adapter.ClickableElements(background, all);
    const auto t1 = Clock::now();
    auto sequential = CollectSequentially(*client, all);
    const auto t2 = Clock::now();
    if (!got || !sequential) {
      state.SkipWithError((got ? sequential.error() : got.error()).Text().c_str());
      return;
    }
    found = got->size();
    found_sequential = *sequential;
    parallel_ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    sequential_ms.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  if (found != found_sequential) state.SkipWithError("the two collections found different elements");
  const double par = Median(parallel_ms), seq = Median(sequential_ms);
  state.counters["elements"] = static_cast<double>(found);
  state.counters["parallel_ms"] = par;
  state.counters["sequential_ms"] = seq;
  state.counters["speedup"] = seq / par;
  state.counters["processors"] = AvailableProcessors();
  darwin::ResetElementLayerForTesting();
}

// {elements in the focused application, its windows, latency in µs}
BENCHMARK(BM_CollectClickable)
    ->Args({2000, 1, 50})
    ->Args({2000, 4, 50})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CollectClickable)
    ->Args({20000, 1, 50})
    ->Args({20000, 4, 50})
    ->Args({20000, 1, 0})
    ->Args({20000, 4, 0})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mivo::accessibility

namespace mivo::accessibility {
namespace {

// A node with fixed answers, as the client's nodes answer from what the walk
// already read.
class StillNode : public ax::Node {
 public:
  explicit StillNode(int i) : id_("elem_" + std::to_string(i)), bounds_{{i % 1000, i / 1000}, {i % 1000 + 20, i / 1000 + 20}} {}
  geom::Rect Bounds() override { return bounds_; }
  std::string Description() override { return "a control"; }
  std::string ID() override { return id_; }
  std::string Identifier() override { return {}; }
  bool IsClickable() override { return true; }
  bool IsFocused() override { return false; }
  void Release() override {}
  std::string Role() override { return "AXButton"; }
  std::string Title() override { return "Button title"; }
  std::string Value() override { return {}; }

 private:
  std::string id_;
  geom::Rect bounds_;
};

// Converting 20,000 nodes on 1, 2, 4 and 8 processors: what spreading the
// conversion over workers buys once the walk is done.
void BM_ProcessNodes(benchmark::State& state) {
  const int processors = static_cast<int>(state.range(0));
  std::vector<ax::NodePtr> nodes;
  for (int i = 0; i < 20000; ++i) nodes.push_back(std::make_shared<StillNode>(i));
  const NodeProcessing p{ctx::Context::Background(), logging::Discard(), processors, clock::Real()};
  const ports::ElementFilter filter = LowerFilter(ports::DefaultElementFilter());
  for (auto _ : state) {
    auto got = ProcessClickableNodes(p, nodes, filter);
    benchmark::DoNotOptimize(got);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(nodes.size()));
}

BENCHMARK(BM_ProcessNodes)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mivo::accessibility
