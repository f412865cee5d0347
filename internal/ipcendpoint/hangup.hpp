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
// One thread watches every connection and runs the callbacks, one at a
// time; they must not block. Thread-safe.
#pragma once

#include <cstdint>
#include <functional>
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

  static derrors::Result<std::unique_ptr<HangUpWatch>> New();
  // Stops the watching thread; every registration has ended by then.
  ~HangUpWatch();
  HangUpWatch(const HangUpWatch&) = delete;
  HangUpWatch& operator=(const HangUpWatch&) = delete;

  // Runs on_hang_up once, on the watching thread, when the peer of conn has
  // gone or conn has been closed here. A connection already gone is
  // reported at once.
  derrors::Result<Registration> Watch(const Conn& conn, std::function<void()> on_hang_up);

 private:
  explicit HangUpWatch(std::unique_ptr<HangUpPoller> poller);
  void Run();
  void End(int fd, std::uint64_t id);

  std::unique_ptr<HangUpPoller> poller_;
  std::mutex mu_;
  std::unordered_map<std::uint64_t, std::function<void()>> callbacks_;
  std::uint64_t next_id_ = 1;
  std::thread thread_;
};

}  // namespace mivo::ipcendpoint
