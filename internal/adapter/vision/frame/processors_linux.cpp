/*
 * Counts the processors in the calling thread's affinity mask, or the hardware threads if that
 * query fails, at least 1.
 */
#include <sched.h>

#include <algorithm>
#include <thread>

#include "internal/adapter/vision/frame/frame.hpp"

namespace mivo::frame {

int AvailableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

}  // namespace mivo::frame
