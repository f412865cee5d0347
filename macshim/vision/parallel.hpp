// Work spread over a few threads of the caller's: the stand-in's requests
// read a picture on every core the process may use, the way the platform's
// do, but what they answer never depends on how many that is.
#pragma once

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

namespace macshim::vision {

// The cores this process may run on (its affinity mask), at least 1.
inline int AllowedCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(1, CPU_COUNT(&set));
}

// Calls fn(i) once for every i in [0, count), in rising order of i as
// threads come free, on up to `workers` threads: the calling one and
// threads started here, all joined before it returns. Where no thread can
// be started the calling one does all the work. fn must not throw; it
// writes only what belongs to its index, so the outcome is the same for
// any number of workers.
template <class Fn>
void ForEachIndex(std::size_t count, int workers, Fn&& fn) {
  std::atomic<std::size_t> next{0};
  auto work = [&]() noexcept {
    for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) fn(i);
  };
  std::vector<std::thread> threads;
  const std::size_t wanted = std::min<std::size_t>(count, static_cast<std::size_t>(std::max(1, workers)));
  for (std::size_t t = 1; t < wanted; ++t) {
    try {
      threads.emplace_back(work);
    } catch (const std::exception&) {
      break;
    }
  }
  work();
  for (std::thread& t : threads) t.join();
}

}  // namespace macshim::vision
