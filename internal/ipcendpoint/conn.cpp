/*
 * Reads and writes connected sockets with non-blocking calls, and sleeps in poll only once the
 * kernel has said that a socket is not ready. Close sets a flag before it shuts the socket down,
 * so a thread that wakes up finds the flag and reports ErrClosed rather than end of input. The
 * descriptor stays open until the destructor, which keeps its number from being reused under a
 * thread still inside a call. The listener closes in the same way, then removes its socket file
 * and gives up its lock. A separate waiter polls many connections together with a pipe that other
 * threads write to.
 */
#include "internal/ipcendpoint/conn.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace mivo::ipcendpoint {
namespace {

derrors::Error SysError(int err) { return derrors::Error::Plain(std::strerror(err)); }

// The sentinel errors are never destroyed: threads of a server may still
// meet them while the process exits.
const derrors::Error& ErrBrokenPipe() {
  static const derrors::Error& err = *new derrors::Error(derrors::Error::Plain(std::strerror(EPIPE)));
  return err;
}

const derrors::Error& ErrReset() {
  static const derrors::Error& err = *new derrors::Error(derrors::Error::Plain(std::strerror(ECONNRESET)));
  return err;
}

int PollTimeout(std::optional<Clock::time_point> deadline) {
  // Without a deadline the poll still ends once a second, so WaitReady looks at closed_ again.
  // With 2.5 ms left the cast gives 2 and the added 1 asks for 3, so poll does not return just
  // short of the deadline; 5000 ms left is cut to 1000.
  if (!deadline) return 1000;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return static_cast<int>(std::min<long long>(left + 1, 1000));
}

}  // namespace

const derrors::Error& ErrClosed() {
  static const derrors::Error& err = *new derrors::Error(derrors::Error::Plain("use of closed network connection"));
  return err;
}

const derrors::Error& ErrDeadline() {
  static const derrors::Error& err = *new derrors::Error(derrors::Error::Plain("i/o timeout"));
  return err;
}

const derrors::Error& ErrEOF() {
  static const derrors::Error& err = *new derrors::Error(derrors::Error::Plain("EOF"));
  return err;
}

bool IsPeerGone(const derrors::MaybeError& err) {
  // A passed deadline is not in this set, since a slow peer may still be there.
  return derrors::Is(err, ErrClosed()) || derrors::Is(err, ErrBrokenPipe()) ||
         derrors::Is(err, ErrReset()) || derrors::Is(err, ErrEOF());
}

Conn::Conn(int fd) : fd_(fd) {}

Conn::~Conn() {
  if (fd_ >= 0) ::close(fd_);
}

void Conn::SetReadDeadline(std::optional<Clock::time_point> deadline) {
  // Read copies the deadline before it waits, so a call already asleep in WaitReady keeps the old
  // one.
  std::scoped_lock lock(deadline_mu_);
  read_deadline_ = deadline;
}

void Conn::SetWriteDeadline(std::optional<Clock::time_point> deadline) {
  std::scoped_lock lock(deadline_mu_);
  write_deadline_ = deadline;
}

// Success means only that poll reported something, which may be a hang-up or an error as well as
// readiness. The caller repeats its own system call to learn which.
derrors::Status Conn::WaitReady(short events, std::optional<Clock::time_point> deadline) {
  for (;;) {
    if (closed_.load()) return derrors::Fail(ErrClosed());
    if (deadline && Clock::now() >= *deadline) return derrors::Fail(ErrDeadline());
    pollfd p{fd_, events, 0};
    const int n = ::poll(&p, 1, PollTimeout(deadline));
    if (n < 0) {
      if (errno == EINTR) continue;
      return derrors::Fail(SysError(errno));
    }
    // The shutdown in Close also makes poll report the socket, so the flag is checked again before
    // that counts as ready.
    if (closed_.load()) return derrors::Fail(ErrClosed());
    if (n > 0) return {};
  }
}

// Both calls try the socket first and wait only when it is not ready: a
// request or reply that is already there costs one system call.
derrors::Result<std::size_t> Conn::Read(char* buf, std::size_t n) {
  for (;;) {
    std::optional<Clock::time_point> deadline;
    {
      std::scoped_lock lock(deadline_mu_);
      deadline = read_deadline_;
    }
    if (closed_.load()) return derrors::Fail(ErrClosed());
    if (deadline && Clock::now() >= *deadline) return derrors::Fail(ErrDeadline());
    const ssize_t got = ::recv(fd_, buf, n, MSG_DONTWAIT);
    if (got > 0) return static_cast<std::size_t>(got);
    // A shutdown by Close makes recv return 0 too, and the flag tells it from the peer's end of
    // input. A zero-length recv returns 0 as well, so n must be at least 1.
    if (got == 0) return derrors::Fail(closed_.load() ? ErrClosed() : ErrEOF());
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (auto ready = WaitReady(POLLIN, deadline); !ready) return derrors::Fail(ready.error());
      continue;
    }
    if (errno == ECONNRESET) return derrors::Fail(ErrReset());
    return derrors::Fail(SysError(errno));
  }
}

derrors::Result<std::size_t> Conn::ReadAvailable(char* buf, std::size_t n) {
  for (;;) {
    if (closed_.load()) return derrors::Fail(ErrClosed());
    const ssize_t got = ::recv(fd_, buf, n, MSG_DONTWAIT);
    if (got > 0) return static_cast<std::size_t>(got);
    if (got == 0) return derrors::Fail(closed_.load() ? ErrClosed() : ErrEOF());
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    if (errno == ECONNRESET) return derrors::Fail(ErrReset());
    return derrors::Fail(SysError(errno));
  }
}

derrors::Status Conn::Write(std::string_view data) {
  // A send may take only part of the data: if 4 of 10 bytes go out, the loop goes on with the
  // other 6. After a failure some bytes may already have left, and the caller is not told how
  // many.
  while (!data.empty()) {
    std::optional<Clock::time_point> deadline;
    {
      std::scoped_lock lock(deadline_mu_);
      deadline = write_deadline_;
    }
    if (closed_.load()) return derrors::Fail(ErrClosed());
    if (deadline && Clock::now() >= *deadline) return derrors::Fail(ErrDeadline());
    // MSG_NOSIGNAL turns the SIGPIPE of a vanished peer, which would end the process by default,
    // into the EPIPE handled below.
    const ssize_t sent = ::send(fd_, data.data(), data.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent >= 0) {
      data.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (auto ready = WaitReady(POLLOUT, deadline); !ready) return ready;
      continue;
    }
    if (errno == EPIPE) return derrors::Fail(closed_.load() ? ErrClosed() : ErrBrokenPipe());
    if (errno == ECONNRESET) return derrors::Fail(ErrReset());
    return derrors::Fail(SysError(errno));
  }
  return {};
}

derrors::Status Conn::Close() {
  if (closed_.exchange(true)) return derrors::Fail(ErrClosed());
  ::shutdown(fd_, SHUT_RDWR);
  return {};
}

derrors::Result<PeerCredentials> Conn::Peer() const { return ReadPeerCredentials(fd_); }

derrors::Result<std::unique_ptr<ReadWait>> ReadWait::New() {
  int fds[2];
  if (::pipe(fds) != 0) return derrors::Fail(derrors::Error::Plain(std::string("pipe: ") + std::strerror(errno)));
  // Both ends must be non-blocking: Wait drains the pipe until a read finds nothing, and Wake must
  // not hang on a full pipe.
  for (const int fd : fds) {
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  return std::unique_ptr<ReadWait>(new ReadWait(fds[0], fds[1]));
}

ReadWait::~ReadWait() {
  ::close(wake_read_);
  ::close(wake_write_);
}

void ReadWait::Wait(const std::vector<Conn*>& conns, std::optional<Clock::time_point> deadline,
                    std::vector<std::size_t>& ready) {
  ready.clear();
  std::vector<pollfd> fds;
  fds.reserve(conns.size() + 1);
  fds.push_back(pollfd{wake_read_, POLLIN, 0});
  for (const Conn* conn : conns) fds.push_back(pollfd{conn->fd_, POLLIN, 0});
  int timeout = -1;
  if (deadline) {
    // Rounding up turns 0.2 ms into 1, so poll does not spin with a zero timeout just before the
    // deadline. The sleep is capped at a minute, so an empty ready list does not prove that the
    // deadline has passed.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    timeout = static_cast<int>(std::clamp<long long>(left, 0, 60'000));
  }
  const int n = ::poll(fds.data(), fds.size(), timeout);
  if (n <= 0) return;
  // Reading every byte folds many Wake calls into one wake-up.
  if (fds[0].revents != 0) {
    char drain[64];
    while (::read(wake_read_, drain, sizeof drain) > 0) {
    }
  }
  for (std::size_t i = 1; i < fds.size(); ++i) {
    // Slot 0 is the pipe, so slot 3 stands for conns[2].
    if (fds[i].revents != 0) ready.push_back(i - 1);
  }
}

void ReadWait::Wake() {
  // The byte stays in the pipe until a Wait drains it, so a Wake that comes between two Waits is
  // not lost.
  const char one = 1;
  (void)!::write(wake_write_, &one, 1);  // a full pipe wakes the waiter as well
}

Listener::Listener(int fd, std::string path, dev_t dev, ino_t ino, int lock_fd)
    : fd_(fd), path_(std::move(path)), dev_(dev), ino_(ino), lock_fd_(lock_fd) {}

// The qualified call runs this class's own Close, since the derived part is already destroyed
// here. If Close ran before, it changes nothing.
Listener::~Listener() {
  (void)Listener::Close();
  if (fd_ >= 0) ::close(fd_);
}

derrors::Result<std::unique_ptr<Conn>> Listener::Accept() {
  // Waiting threads sleep in accept itself, and the kernel hands each
  // connection to one of them. Close shuts the socket down, which ends
  // every blocked accept at once.
  for (;;) {
    if (closed_.load()) return derrors::Fail(ErrClosed());
    const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) return std::make_unique<Conn>(fd);
    if (closed_.load()) return derrors::Fail(ErrClosed());
    // ECONNABORTED concerns one client that gave up while queued; the listener itself still works.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) continue;
    return derrors::Fail(SysError(errno));
  }
}

derrors::Status Listener::Close() {
  // The exchange lets one caller do the work. The lock must go last: otherwise a successor could
  // bind a new socket between the identity check and the unlink in RemoveIfSame.
  if (closed_.exchange(true)) return derrors::Fail(ErrClosed());
  ::shutdown(fd_, SHUT_RDWR);
  (void)RemoveSocketFile();
  // The socket file is gone: a successor may start now.
  if (const int lock = lock_fd_.exchange(-1); lock >= 0) ::close(lock);
  return {};
}

derrors::Status Listener::RemoveSocketFile() const { return RemoveIfSame(path_, dev_, ino_); }

derrors::Status RemoveIfSame(const std::string& path, dev_t dev, ino_t ino) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return derrors::Fail(SysError(errno));
  }
  // Inode numbers are unique only within one file system, so the device must match too. Another
  // process's file is left alone and counts as success.
  if (st.st_dev != dev || st.st_ino != ino) return {};
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return derrors::Fail(SysError(errno));
  return {};
}

}  // namespace mivo::ipcendpoint
