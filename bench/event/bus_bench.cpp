// Cost of one publication as the number of listeners grows, with listeners
// that keep up and listeners whose queues are full (a drop is one counter
// increase), and of a hand-over through the bounded queue.
#include <benchmark/benchmark.h>

#include <thread>
#include <vector>

#include "internal/domain/event/bus.hpp"

namespace mivo::event {
namespace {

void BM_PublishToFullQueues(benchmark::State& state) {
  Bus bus;
  std::vector<Subscription> subs;
  for (int i = 0; i < state.range(0); ++i) subs.push_back(bus.SubscribeTo(1));
  Event e{.name = "select", .mode = "hints", .action = "left_click", .point = {10, 20}};
  for (auto _ : state) bus.Publish(e);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PublishToFullQueues)->Arg(0)->Arg(1)->Arg(2)->Arg(8);

void BM_PublishAndReceive(benchmark::State& state) {
  Bus bus;
  std::vector<Subscription> subs;
  for (int i = 0; i < state.range(0); ++i) subs.push_back(bus.SubscribeTo(64));
  Event e{.name = "mode_exit", .mode = "grid", .reason = "completed"};
  for (auto _ : state) {
    bus.Publish(e);
    for (auto& s : subs) benchmark::DoNotOptimize(s.Events().TryRecv());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PublishAndReceive)->Arg(1)->Arg(2)->Arg(8);

void BM_FilteredOut(benchmark::State& state) {
  Bus bus;
  std::vector<Subscription> subs;
  for (int i = 0; i < 8; ++i) subs.push_back(bus.SubscribeTo(64, {kModeEnter, kModeExit}));
  Event e{.name = "select"};
  for (auto _ : state) bus.Publish(e);
}
BENCHMARK(BM_FilteredOut);

void BM_QueueCrossThread(benchmark::State& state) {
  Queue<int> q(64);
  std::thread consumer([&] {
    while (q.Recv()) {
    }
  });
  for (auto _ : state) {
    while (!q.TrySend(1)) std::this_thread::yield();
  }
  q.Close();
  consumer.join();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QueueCrossThread);

}  // namespace
}  // namespace mivo::event
