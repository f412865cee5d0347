// The platform half of HangUpWatch: a kernel event queue that reports the
// descriptors whose peer has gone. One file per platform
// (hangup_linux.cpp, hangup_darwin.cpp); the build picks one.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "internal/derrors/derrors.hpp"

namespace mivo::ipcendpoint {

class HangUpPoller {
 public:
  static derrors::Result<std::unique_ptr<HangUpPoller>> New();
  ~HangUpPoller();
  HangUpPoller(const HangUpPoller&) = delete;
  HangUpPoller& operator=(const HangUpPoller&) = delete;

  // Reports id (never 0) when the peer of fd has gone, at once when it has
  // gone already. Data arriving on fd is not reported.
  derrors::Status Add(int fd, std::uint64_t id);
  void Remove(int fd);
  // Waits until reports come, Wake runs or the time-out passes (none: no
  // limit), and appends the ids reported. Several reports of one id are
  // possible.
  void Wait(std::vector<std::uint64_t>& ids, std::optional<std::chrono::milliseconds> timeout);
  // Ends the current Wait, or the next one. Any thread.
  void Wake();

 private:
  HangUpPoller(int queue_fd, int wake_fd) : queue_fd_(queue_fd), wake_fd_(wake_fd) {}
  int queue_fd_;
  int wake_fd_;  // -1 where the queue wakes itself
};

}  // namespace mivo::ipcendpoint
