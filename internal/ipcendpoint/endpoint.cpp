/*
 * Chooses where the daemon's socket lives, creates it for the daemon and connects clients to it.
 * Listen works in a fixed order: directory, lock, check for a stale socket, bind. The lock has to
 * come before the check, or two daemons starting together could each judge the path free and one
 * remove the other's socket. Clients walk the same list of candidate directories and pass over
 * those that fail the ownership checks. These checks use lstat, so a symbolic link is judged as
 * itself and not as its target.
 */
#include "internal/ipcendpoint/endpoint.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

namespace mivo::ipcendpoint {
namespace {

using derrors::kIPCFailed;

derrors::Error SysError(int err) {
  // Mapping ENOENT to the shared error lets PrepareEndpoint recognise a missing socket with
  // derrors::Is, even beneath a wrapping error.
  if (err == ENOENT) return ErrNotExist();
  return derrors::Error::Plain(std::strerror(err));
}

std::string Getenv(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string TempDir() {
  std::string dir = Getenv("TMPDIR");
  return dir.empty() ? "/tmp" : dir;
}

std::string Uid() { return std::to_string(::getuid()); }

derrors::Status VerifyOwner(const std::string& path, const struct stat& st) {
  if (st.st_uid != ::getuid()) {
    return derrors::Failf(kIPCFailed, "%s belongs to uid %d rather than to this user", path,
                          static_cast<long long>(st.st_uid));
  }
  return {};
}

derrors::Result<struct stat> InspectOwnedDir(const std::string& dir) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) {
    return derrors::Fail(derrors::Wrapf(SysError(errno), kIPCFailed, "cannot inspect the IPC endpoint directory %s", dir));
  }
  // A symbolic link fails here even when it leads to a directory of this user, because lstat does
  // not follow it.
  if (!S_ISDIR(st.st_mode)) {
    return derrors::Failf(kIPCFailed, "the IPC endpoint directory %s is not a directory", dir);
  }
  if (auto owned = VerifyOwner(dir, st); !owned) return derrors::Fail(owned.error());
  return st;
}

derrors::Status VerifyOwnedDir(const std::string& dir) {
  auto st = InspectOwnedDir(dir);
  if (!st) return derrors::Fail(st.error());
  return {};
}

// Whether anything is at the path. Lookups that only choose among
// candidates ask this first, so that a missing one (the common case: no
// daemon) costs them no error composed only to be dropped.
bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

std::optional<std::string> SessionRuntimeDir() {
  const std::string xdg = Getenv("XDG_RUNTIME_DIR");
  // A relative XDG_RUNTIME_DIR is ignored. An absolute one is taken as it is, while the /run/user
  // fallback must exist and belong to this user; the mivo directory below either is checked later
  // by its users.
  if (!xdg.empty() && xdg.front() == '/') return xdg;
  const std::string run = JoinPath("/run/user", Uid());
  if (Exists(run) && VerifyOwnedDir(run)) return run;
  return std::nullopt;
}

// What a connection attempt says about a socket file. Only a refusal (no
// listener is bound to it) or a missing file means nobody serves there; a
// full backlog (EAGAIN) means a daemon is there, busy with other clients.
enum class SocketState { kServed, kStale, kMissing };

derrors::Result<SocketState> ProbeSocket(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The terminating zero must fit too: with the 108 bytes of Linux, the longest path has 107
  // characters.
  if (path.size() >= sizeof addr.sun_path) {
    return derrors::Fail(derrors::Error::Plain("dial unix " + path + ": path too long"));
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  // Non-blocking, so that a full backlog answers EAGAIN at once instead of holding up the probe.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return derrors::Fail(SysError(errno));
  int rc = 0;
  do {
    rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  } while (rc != 0 && errno == EINTR);
  // Saved before close, which may change errno.
  const int err = rc == 0 ? 0 : errno;
  ::close(fd);
  switch (err) {
    case 0:
    case EAGAIN:
    case EINPROGRESS: return SocketState::kServed;
    case ECONNREFUSED: return SocketState::kStale;
    case ENOENT: return SocketState::kMissing;
    // Any other failure, such as EACCES, says nothing about a listener, so it is an error and
    // PrepareEndpoint leaves the file in place.
    default: return derrors::Fail(SysError(err));
  }
}

// The directories whose mode the endpoint may set: its own candidates.
bool IsEndpointDir(const std::string& dir) {
  // Compares plain text, and the candidates are already cleaned: "/tmp//mivo-1000" does not match
  // "/tmp/mivo-1000".
  for (const auto& candidate : internal::EndpointDirs()) {
    if (candidate == dir) return true;
  }
  return false;
}

// Takes the lock that makes a daemon's start-up and life exclusive on one
// socket path: an flock on "<path>.lock", held until the listener closes.
// Two daemons started at once never both get past this point.
derrors::Result<int> LockEndpoint(const std::string& path) {
  const std::string lock_path = path + ".lock";
  // The lock is the flock and not the file, which stays behind; the kernel drops the flock when a
  // daemon dies, so a leftover file blocks nobody. O_CLOEXEC matters because a program started by
  // the daemon would otherwise inherit the descriptor and keep the lock held.
  const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    return derrors::Fail(derrors::Wrapf(SysError(errno), kIPCFailed, "cannot lock the IPC endpoint %s", path));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) {
    ::close(fd);
    return derrors::Failf(kIPCFailed, "%s is not a lock file of this user; mivo will not use it", lock_path);
  }
  int rc = 0;
  do {
    // LOCK_NB makes a second daemon fail at once rather than wait for the first to exit.
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) {
      return derrors::Fail(derrors::Wrapf(ErrEndpointLocked(), kIPCFailed, "another mivo daemon is listening on %s", path));
    }
    return derrors::Fail(derrors::Wrapf(SysError(err), kIPCFailed, "cannot lock the IPC endpoint %s", path));
  }
  // The open descriptor is the lock: the caller owns it, and closing it releases the endpoint.
  return fd;
}

}  // namespace

const derrors::Error& ErrNotExist() {
  // The C library's text for ENOENT, spelt out: strerror would page in its
  // message catalogue machinery on every command line run that finds no daemon.
  static const derrors::Error& err = *new derrors::Error(derrors::Error::Plain("No such file or directory"));
  return err;
}

const derrors::Error& ErrEndpointLocked() {
  static const derrors::Error& err = *new derrors::Error(derrors::Error::Plain("its start-up lock is held"));
  return err;
}

// Works on the text alone and never asks the file system, so ".." after a symbolic link removes
// the link's name. "/run/user/../x//" becomes "/run/x", and "a/.." becomes ".".
std::string CleanPath(const std::string& path) {
  if (path.empty()) return ".";
  const bool rooted = path.front() == '/';
  std::vector<std::string> parts;
  std::size_t i = 0;
  while (i < path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    const std::string part = path.substr(i, j - i);
    i = j + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." cancels a real name only. In a relative path, leading ones pile up, so "../../a"
      // stays as it is; at the root they are dropped, so "/../a" becomes "/a".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out = rooted ? "/" : "";
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += '/';
    out += parts[k];
  }
  return out.empty() ? "." : out;
}

// An absolute second part still lands below the first: "/tmp" and "/x" give "/tmp/x".
std::string JoinPath(const std::string& a, const std::string& b) {
  if (a.empty()) return CleanPath(b);
  if (b.empty()) return CleanPath(a);
  return CleanPath(a + "/" + b);
}

namespace internal {

std::vector<std::string> EndpointDirs() {
  std::vector<std::string> dirs;
  if (auto runtime = SessionRuntimeDir()) dirs.push_back(JoinPath(*runtime, "mivo"));
  // Added unconditionally, so the list is never empty and callers may use front() without a check.
  dirs.push_back(JoinPath(TempDir(), "mivo-" + Uid()));
  return dirs;
}

std::string LegacyEndpointPath() { return JoinPath(TempDir(), kSocketName); }

derrors::Status VerifyPrivateDir(const std::string& dir) {
  auto st = InspectOwnedDir(dir);
  if (!st) return derrors::Fail(st.error());
  // The mask covers the group and other bits: 0750 leaves 050 and is refused, 0700 leaves 0.
  if ((st->st_mode & 077) != 0) {
    return derrors::Failf(kIPCFailed, "the IPC endpoint directory %s is reachable by other users", dir);
  }
  return {};
}

derrors::Status VerifyOwnedSocket(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    return derrors::Fail(derrors::Wrapf(SysError(errno), kIPCFailed, "cannot inspect the IPC endpoint %s", path));
  }
  if (!S_ISSOCK(st.st_mode)) {
    return derrors::Failf(kIPCFailed, "%s exists and is not a socket; mivo will not replace it", path);
  }
  return VerifyOwner(path, st);
}

derrors::Status PrepareEndpointDir(const std::string& dir) {
  // Create missing parents one by one, each 0700.
  bool created = false;
  // Starting at 1 skips the leading slash. For "/run/u/mivo" the prefixes are "/run" at 4,
  // "/run/u" at 6 and the whole path at 11.
  for (std::size_t i = 1; i <= dir.size(); ++i) {
    if (i == dir.size() || dir[i] == '/') {
      const std::string partial = dir.substr(0, i);
      if (::mkdir(partial.c_str(), 0700) == 0) {
        // Only making the last component counts as creating the directory. EEXIST may also mean a
        // plain file, which VerifyOwnedDir then refuses.
        created = i == dir.size();
      } else if (errno != EEXIST) {
        return derrors::Fail(
            derrors::Wrapf(SysError(errno), kIPCFailed, "cannot create the IPC endpoint directory %s", dir));
      }
    }
  }
  if (auto owned = VerifyOwnedDir(dir); !owned) return owned;
  // Only a directory made here or one of the per-user candidates is narrowed:
  // a caller's socket path in a shared folder leaves that folder's mode alone.
  if (!created && !IsEndpointDir(dir)) return {};
  if (::chmod(dir.c_str(), 0700) != 0) {
    return derrors::Fail(
        derrors::Wrapf(SysError(errno), kIPCFailed, "cannot restrict the IPC endpoint directory %s to its owner", dir));
  }
  return {};
}

// Must run with the endpoint lock held, so that no other daemon using the lock can bind between
// the probe and the unlink.
derrors::Status PrepareEndpoint(const std::string& path) {
  auto owned = VerifyOwnedSocket(path);
  if (!owned) {
    if (derrors::Is(owned.error(), ErrNotExist())) return {};
    return owned;
  }
  // An owned socket: stale only when connecting to it is refused.
  auto state = ProbeSocket(path);
  if (!state) {
    return derrors::Fail(
        derrors::Wrapf(state.error(), kIPCFailed, "cannot tell whether a mivo daemon listens on %s", path));
  }
  // Reached even though this process has the lock, when the serving process bound the socket
  // without taking it.
  if (*state == SocketState::kServed) return derrors::Failf(kIPCFailed, "another mivo daemon is listening on %s", path);
  if (*state == SocketState::kMissing) return {};
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return derrors::Fail(derrors::Wrapf(SysError(errno), kIPCFailed, "cannot remove the stale IPC endpoint %s", path));
  }
  return {};
}

}  // namespace internal

std::string DaemonPath() { return JoinPath(internal::EndpointDirs().front(), kSocketName); }

std::string ClientPath() {
  const auto dirs = internal::EndpointDirs();
  for (const auto& dir : dirs) {
    const std::string path = JoinPath(dir, kSocketName);
    // Nothing is probed here: a stale socket is still chosen, and Dial then reports the refusal.
    if (Exists(path) && internal::VerifyPrivateDir(dir) && internal::VerifyOwnedSocket(path)) return path;
  }
  const std::string legacy = internal::LegacyEndpointPath();
  // The legacy socket sits directly in the temporary directory, which other users may share, so
  // its owner is checked but not the privacy of the directory.
  if (Exists(legacy) && internal::VerifyOwnedSocket(legacy)) return legacy;
  // With no socket found, the client gets the daemon's own path, and dialling it yields the usual
  // not-exist error.
  return JoinPath(dirs.front(), kSocketName);
}

derrors::Result<std::unique_ptr<Listener>> Listen(const ctx::Context&, const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  // "mivo.sock" gives ".", "/mivo.sock" gives "/", and "/run/u/mivo.sock" gives "/run/u".
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  // The directory comes first because the lock file is created inside it.
  if (auto ok = internal::PrepareEndpointDir(dir); !ok) return derrors::Fail(ok.error());
  auto lock = LockEndpoint(path);
  if (!lock) return derrors::Fail(lock.error());
  // From here on the lock is the listener's, or released on failure.
  struct LockGuard {
    int fd;
    ~LockGuard() {
      if (fd >= 0) ::close(fd);
    }
  } guard{*lock};
  if (auto ok = internal::PrepareEndpoint(path); !ok) return derrors::Fail(ok.error());

  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) {
    return derrors::Fail(derrors::Wrapf(derrors::Error::Plain("socket path too long"), kIPCFailed,
                                        "cannot listen on the IPC endpoint %s", path));
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return derrors::Fail(derrors::Wrapf(SysError(errno), kIPCFailed, "cannot listen on the IPC endpoint %s", path));
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 128) != 0) {
    const int err = errno;
    ::close(fd);
    return derrors::Fail(derrors::Wrapf(SysError(err), kIPCFailed, "cannot listen on the IPC endpoint %s", path));
  }
  struct stat st {};
  ::lstat(path.c_str(), &st);
  // The listener records the device and inode of the file just bound, which its Close compares
  // before removing anything. Setting the guard to -1 hands the lock over, so it is not closed
  // twice.
  auto listener = std::make_unique<Listener>(fd, path, st.st_dev, st.st_ino, std::exchange(guard.fd, -1));
  if (::chmod(path.c_str(), 0600) != 0) {
    const int err = errno;
    // The listener now owns the socket, the file and the lock, so destroying it undoes all three.
    // The error number is saved first because that makes system calls of its own.
    listener.reset();
    return derrors::Fail(
        derrors::Wrapf(SysError(err), kIPCFailed, "cannot restrict the IPC endpoint %s to its owner", path));
  }
  return listener;
}

derrors::Result<std::unique_ptr<Conn>> Dial(const ctx::Context& c, const std::string& path, DialerSettings settings) {
  auto deadline = Clock::now() + settings.connect_timeout;
  // The earlier limit wins: a context with 500 ms left cuts the default 2000 ms short.
  if (auto ctx_deadline = c.Deadline(); ctx_deadline && *ctx_deadline < deadline) deadline = *ctx_deadline;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return derrors::Fail(derrors::Error::Plain("dial unix " + path + ": path too long"));
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return derrors::Fail(SysError(errno));
  for (;;) {
    // Checked before every attempt, so a cancelled context ends the retries even while time
    // remains.
    if (auto err = c.Err()) {
      ::close(fd);
      return derrors::Fail(derrors::Error::Plain("dial unix " + path + ": " + err->Text(), *err));
    }
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) break;
    const int err = errno;
    // EAGAIN means that the daemon's backlog is full, which is worth another try every 5 ms. A
    // missing or refusing socket fails at once, so Dial does not wait for a daemon to start.
    if ((err == EAGAIN || err == EINPROGRESS || err == EINTR) && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    ::close(fd);
    // A backlog still full at the deadline is reported as a timeout rather than as EAGAIN's own
    // text.
    const derrors::Error cause = err == EAGAIN ? ErrDeadline() : SysError(err);
    return derrors::Fail(derrors::Error::Plain("dial unix " + path + ": " + cause.Text(), cause));
  }
  // Blocking from here on; deadlines are enforced by Conn through poll.
  const int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return std::make_unique<Conn>(fd);
}

derrors::Status Cleanup(const std::string& path) {
  // Unlike RemoveIfSame, this compares no device or inode, so the caller must know that the socket
  // is not a running daemon's.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return derrors::Fail(SysError(errno));
  return {};
}

}  // namespace mivo::ipcendpoint
