// Tells when the client at the other end of a connection has gone, without
// reading from the connection. The socket server watches a connection
// while its request runs or waits for a slot, so that the request of a
// client that gave up is cancelled instead of holding a worker.
//
// "Gone" means the peer closed the connection. A client that only shuts
// down its writing half is still waiting for its reply: on Linux that does
// not count (the platform variant in hangup_darwin.cpp cannot tell the two
// apart and counts it).
//
// A connection is handed to the kernel only once it has been watched for a
// short grace: most requests are answered before that, and their watch
// then costs no system call. A client that leaves is therefore noticed at
// the earliest once the grace has passed.
//
// One thread watches every connection and runs the callbacks, one at a
// time; they must not block. Thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "internal/derrors/derrors.hpp"
#include "internal/ipcendpoint/conn.hpp"

namespace mivo::ipcendpoint {

class HangUpPoller;

class HangUpWatch {
 public:
  // Ends its watch when reset or destroyed; the callback does not run after
  // that, unless it had already begun. It must end before the connection is
  // destroyed (the watch refers to the connection's descriptor) and before
  // the HangUpWatch is.
  class Registration {
   public:
    Registration() = default;
    Registration(Registration&& other) noexcept { *this = std::move(other); }
    Registration& operator=(Registration&& other) noexcept;
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    ~Registration() { Reset(); }
    void Reset();

   private:
    friend class HangUpWatch;
    Registration(HangUpWatch* watch, int fd, std::uint64_t id) : watch_(watch), fd_(fd), id_(id) {}
    HangUpWatch* watch_ = nullptr;
    int fd_ = -1;
    std::uint64_t id_ = 0;
  };

  static constexpr std::chrono::milliseconds kDefaultGrace{20};

  static derrors::Result<std::unique_ptr<HangUpWatch>> New(std::chrono::milliseconds grace = kDefaultGrace);
  // Stops the watching thread; every registration has ended by then.
  ~HangUpWatch();
  HangUpWatch(const HangUpWatch&) = delete;
  HangUpWatch& operator=(const HangUpWatch&) = delete;

  // Runs on_hang_up once, on the watching thread, when the peer of conn has
  // gone or conn has been shut down here, noticed once the grace has
  // passed. Errors come from the kernel's event queue.
  Registration Watch(const Conn& conn, std::function<void()> on_hang_up);

 private:
  using Clock = std::chrono::steady_clock;
  struct Waiting {
    int fd;
    Clock::time_point due;
  };

  HangUpWatch(std::unique_ptr<HangUpPoller> poller, std::chrono::milliseconds grace);
  void Run();
  void End(int fd, std::uint64_t id);
  // Hands the connections whose grace has passed to the kernel; answers how
  // long until the next one is due. mu_ is held.
  std::optional<std::chrono::milliseconds> HandOverLocked();

  const std::unique_ptr<HangUpPoller> poller_;
  const std::chrono::milliseconds grace_;
  std::mutex mu_;
  std::unordered_map<std::uint64_t, std::function<void()>> callbacks_;  // every watch not yet reported
  std::map<std::uint64_t, Waiting> waiting_;  // not handed over yet; ids rise with their due times
  std::uint64_t next_id_ = 1;
  bool sleeping_ = false;   // the thread waits with no time-out: a new watch wakes it
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace mivo::ipcendpoint
