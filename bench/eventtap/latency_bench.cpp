// Key capture latency: from the moment a key event reaches the taps on the
// main thread to the moment the mode tap's key handler is called on its
// dispatcher thread, for 10,000 keys (20,000 strings: each key's press and
// its "__keyup_" release) typed one event every 100 µs, with an idle handler
// and with one that works 20 µs on each string. A listen-only tap at the
// hardware location, which runs just before the mode tap, stamps each event.
//
// In the same run, a bare tap that hands each event to one thread through a
// plain mutex, condition variable and deque, calling the same handler, shows
// what any hand-off from the main thread costs; the benchmark alternates the
// two and reports medians and 99th percentiles of both (median_us, p99_us,
// bare_median_us, bare_p99_us) and their ratio (p99 / bare p99). tap_p99_us
// is how long the main thread spends on one event from the stamp until the
// stand-in has recorded it: the mode tap's own work, which must stay short
// however busy the handler is.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "internal/adapter/eventtap/darwin/eventtap.hpp"
#include "macshim/desktop/desktop.hpp"
#include "macshim/desktop/file.hpp"
#include "macshim/dispatch/dispatch.hpp"
#include "macshim/events/events.hpp"

namespace mivo::eventtap::darwin {
namespace {

namespace desktop = macshim::desktop;
namespace dispatch = macshim::dispatch;
namespace events = macshim::events;
using Clock = std::chrono::steady_clock;

constexpr int kKeys = 10'000;
constexpr int kEvents = 2 * kKeys;
constexpr auto kGap = std::chrono::microseconds(100);
// Letter keys of the US layout (a s d f h g z x c v): each gives a string.
constexpr std::uint16_t kCodes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

const std::uint64_t kKeyMask = events::MaskBit(events::EventType::kKeyDown) | events::MaskBit(events::EventType::kKeyUp);

void Spin(std::chrono::nanoseconds d) {
  const auto until = Clock::now() + d;
  while (Clock::now() < until) {
  }
}

// The stand-in's desktop with its main loop on a thread of its own, on the
// real clock, plus the stamping tap.
class Bench {
 public:
  Bench() {
    desktop::Desktop::Current().Reset(desktop::DefaultDesktop());
    main_ = std::thread([] { dispatch::MainLoop::Run(); });
    while (!dispatch::MainLoop::IsRunning()) std::this_thread::yield();
    stamps_.resize(kEvents);
    left_.resize(kEvents);
    stamp_tap_ = events::CreateTap(events::TapLocation::kHid, events::TapOptions::kListenOnly, kKeyMask,
                                   [this](events::EventType, events::EventRef e) {
                                     stamps_[stamped_++] = Clock::now();
                                     return e;
                                   });
    dispatch::MainQueue()->Sync([this] { events::AttachToMainLoop(stamp_tap_); });
    desktop::Desktop::Current().SetRecorder([this](const desktop::LogEntry& entry) {
      if (entry.kind == "event" && recorded_ < kEvents) left_[recorded_++] = Clock::now();
    });
  }
  ~Bench() {
    desktop::Desktop::Current().SetRecorder(nullptr);
    dispatch::MainQueue()->Sync([this] {
      events::DetachFromMainLoop(stamp_tap_);
      events::InvalidateTap(stamp_tap_);
    });
    dispatch::WaitIdle();
    dispatch::MainLoop::Stop();
    main_.join();
    desktop::Desktop::Current().Reset(desktop::State{});
  }

  // Types the keys at the pace, then waits until handled() reaches every
  // string. Latencies in µs: stamp to handler, stamp to recorded.
  struct Run {
    std::vector<double> handler_us, tap_us;
  };
  Run Type(const std::function<int()>& handled, std::vector<Clock::time_point>& called) {
    stamped_ = 0;
    recorded_ = 0;
    auto next = Clock::now();
    for (int i = 0; i < kKeys; ++i) {
      const std::uint16_t code = kCodes[i % std::size(kCodes)];
      for (const bool down : {true, false}) {
        while (Clock::now() < next) {
        }
        desktop::Desktop::Current().InjectKey(code, down);
        next += kGap;
      }
    }
    while (handled() < kEvents) std::this_thread::sleep_for(std::chrono::microseconds(200));
    dispatch::MainQueue()->Sync([] {});
    Run run;
    for (int i = 0; i < kEvents; ++i) {
      run.handler_us.push_back(std::chrono::duration<double, std::micro>(called[i] - stamps_[i]).count());
      run.tap_us.push_back(std::chrono::duration<double, std::micro>(left_[i] - stamps_[i]).count());
    }
    desktop::Desktop::Current().ClearLog();
    return run;
  }

 private:
  std::thread main_;
  events::TapRef stamp_tap_;
  // Written on the main thread only; read after the hand-off of the same
  // event (the queues' locks order them).
  std::vector<Clock::time_point> stamps_, left_;
  int stamped_ = 0, recorded_ = 0;
};

// The anchor: the least a tap can do to hand a key to another thread.
class BareTap {
 public:
  explicit BareTap(std::function<void()> handler) {
    worker_ = std::thread([this, handler = std::move(handler)] {
      std::unique_lock lock(mu_);
      for (;;) {
        cv_.wait(lock, [this] { return !queue_.empty() || done_; });
        if (queue_.empty()) return;
        const std::string key = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        handler();
        lock.lock();
      }
    });
    tap_ = events::CreateTap(events::TapLocation::kSession, events::TapOptions::kDefault, kKeyMask,
                             [this](events::EventType, events::EventRef) -> events::EventRef {
                               {
                                 std::scoped_lock lock(mu_);
                                 queue_.emplace_back("a");  // a string per key, as the mode tap copies one
                               }
                               cv_.notify_one();
                               return nullptr;
                             });
    dispatch::MainQueue()->Sync([this] { events::AttachToMainLoop(tap_); });
  }
  ~BareTap() {
    dispatch::MainQueue()->Sync([this] {
      events::DetachFromMainLoop(tap_);
      events::InvalidateTap(tap_);
    });
    {
      std::scoped_lock lock(mu_);
      done_ = true;
    }
    cv_.notify_one();
    worker_.join();
  }

 private:
  events::TapRef tap_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::string> queue_;
  bool done_ = false;
  std::thread worker_;
};

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

void BM_TapToHandler(benchmark::State& state) {
  const auto work = std::chrono::microseconds(state.range(0));
  Bench bench;
  std::vector<Clock::time_point> called(kEvents);
  std::atomic<int> handled{0};
  auto handler = [&] {
    called[handled.load(std::memory_order_relaxed)] = Clock::now();
    Spin(work);
    handled.fetch_add(1, std::memory_order_release);
  };
  std::vector<double> mode_us, bare_us, tap_us;
  for (auto _ : state) {
    handled = 0;
    {
      auto tap = EventTap::New([&](const std::string&) { handler(); }, nullptr);
      if (!tap) {
        state.SkipWithError("the stand-in refused the mode tap");
        return;
      }
      dispatch::MainQueue()->Sync([] {});  // attached
      Bench::Run run = bench.Type([&] { return handled.load(std::memory_order_acquire); }, called);
      tap->Destroy();
      mode_us.insert(mode_us.end(), run.handler_us.begin(), run.handler_us.end());
      tap_us.insert(tap_us.end(), run.tap_us.begin(), run.tap_us.end());
      state.SetIterationTime(std::chrono::duration<double>(kGap * kEvents).count());
    }
    dispatch::MainQueue()->Sync([] {});  // the mode tap is gone
    handled = 0;
    {
      BareTap bare(handler);
      Bench::Run run = bench.Type([&] { return handled.load(std::memory_order_acquire); }, called);
      bare_us.insert(bare_us.end(), run.handler_us.begin(), run.handler_us.end());
    }
  }
  const double p99 = Percentile(mode_us, 0.99), bare_p99 = Percentile(bare_us, 0.99);
  state.counters["median_us"] = Percentile(mode_us, 0.5);
  state.counters["p99_us"] = p99;
  state.counters["bare_median_us"] = Percentile(bare_us, 0.5);
  state.counters["bare_p99_us"] = bare_p99;
  state.counters["ratio"] = p99 / bare_p99;
  state.counters["tap_p99_us"] = Percentile(tap_us, 0.99);
  state.counters["strings"] = static_cast<double>(mode_us.size());
}

// The handler's work per string in µs: idle, and busy for a fifth of the gap.
BENCHMARK(BM_TapToHandler)->ArgName("work_us")->Arg(0)->Arg(20)->Iterations(2)->UseManualTime()->Unit(
    benchmark::kMillisecond);

}  // namespace
}  // namespace mivo::eventtap::darwin
