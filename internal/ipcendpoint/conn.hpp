// Unix-domain stream connections and listeners with deadlines. A blocked
// read, write or accept wakes up when its deadline passes or when another
// thread closes the connection, so no call can hold a task forever.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/derrors/derrors.hpp"
#include "internal/ipcendpoint/peercred.hpp"

namespace mivo::ipcendpoint {

using Clock = std::chrono::steady_clock;

// Plain errors of the socket layer, compared with derrors::Is.
const derrors::Error& ErrClosed();    // "use of closed network connection"
const derrors::Error& ErrDeadline();  // "i/o timeout"
const derrors::Error& ErrEOF();       // "EOF"

// Whether the error says the peer has gone: broken pipe, connection reset,
// a closed connection, or end of input.
bool IsPeerGone(const derrors::MaybeError& err);

class HangUpWatch;

// One connected stream socket. Read/Write may run on different threads;
// Close may be called from any thread, any number of times. The I/O calls
// are virtual so that tests can make one of them fail.
class Conn {
 public:
  explicit Conn(int fd);
  virtual ~Conn();
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  // Reads up to n bytes; answers 0 bytes only at end of input (ErrEOF).
  virtual derrors::Result<std::size_t> Read(char* buf, std::size_t n);
  // Reads up to n bytes of what has arrived, without waiting: 0 bytes when
  // nothing has (end of input is ErrEOF, as for Read).
  virtual derrors::Result<std::size_t> ReadAvailable(char* buf, std::size_t n);
  // Writes all of data or fails.
  virtual derrors::Status Write(std::string_view data);
  void SetReadDeadline(std::optional<Clock::time_point> deadline);
  void SetWriteDeadline(std::optional<Clock::time_point> deadline);
  // Shuts the socket down and wakes blocked calls. Answers ErrClosed when
  // it was already closed.
  virtual derrors::Status Close();
  bool Closed() const { return closed_.load(); }
  // The peer's credentials, from the kernel.
  derrors::Result<PeerCredentials> Peer() const;

 private:
  friend class HangUpWatch;  // watches the descriptor
  friend class ReadWait;     // likewise
  derrors::Status WaitReady(short events, std::optional<Clock::time_point> deadline);
  int fd_;
  std::atomic<bool> closed_{false};
  std::mutex deadline_mu_;
  std::optional<Clock::time_point> read_deadline_;
  std::optional<Clock::time_point> write_deadline_;
};

// Waits for any of several connections to have something to read (data,
// end of input or an error), for one thread that reads many connections
// without blocking on any of them. Wait is for that one thread; Wake may be
// called from any thread.
class ReadWait {
 public:
  static derrors::Result<std::unique_ptr<ReadWait>> New();
  ~ReadWait();
  ReadWait(const ReadWait&) = delete;
  ReadWait& operator=(const ReadWait&) = delete;

  // Waits until one of conns can be read, Wake runs or the deadline passes
  // (none: no limit), and sets ready to the indexes of those that can.
  void Wait(const std::vector<Conn*>& conns, std::optional<Clock::time_point> deadline,
            std::vector<std::size_t>& ready);
  // Ends the current Wait, or the next one.
  void Wake();

 private:
  ReadWait(int wake_read, int wake_write) : wake_read_(wake_read), wake_write_(wake_write) {}
  int wake_read_;
  int wake_write_;
};

// A listening Unix-domain socket. Closing it removes its socket file, but
// only while that file is still the one this listener created (same device
// and inode), so a successor's socket is never removed; then it releases
// the endpoint's start-up lock (lock_fd, -1 for none), which it holds for
// its whole life.
//
// Any number of threads may wait in Accept at once; each connection goes to
// one of them, and Close wakes them all. Close is virtual so that tests can
// make it fail or hang.
class Listener {
 public:
  Listener(int fd, std::string path, dev_t dev, ino_t ino, int lock_fd = -1);
  virtual ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // Waits for a connection; fails with ErrClosed once Close has run.
  derrors::Result<std::unique_ptr<Conn>> Accept();
  virtual derrors::Status Close();
  // Removes the socket file while it is still this listener's; Close does
  // this too.
  derrors::Status RemoveSocketFile() const;
  const std::string& Path() const { return path_; }

 private:
  int fd_;
  std::string path_;
  dev_t dev_;
  ino_t ino_;
  std::atomic<int> lock_fd_;
  std::atomic<bool> closed_{false};
};

// Removes the socket file at path only when it still has the device and
// inode given; a missing file is no error.
derrors::Status RemoveIfSame(const std::string& path, dev_t dev, ino_t ino);

}  // namespace mivo::ipcendpoint
