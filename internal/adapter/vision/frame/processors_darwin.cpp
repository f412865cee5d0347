#include <algorithm>
#include <thread>

#include "internal/adapter/vision/frame/frame.hpp"

namespace mivo::frame {

// The system has no per-process processor mask: every active processor may
// run the process.
int AvailableProcessors() {
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

}  // namespace mivo::frame
