#include "internal/config/loader/fsutil.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <random>
#include <vector>

#include "internal/textfmt/textfmt.hpp"

namespace mivo::loader {
namespace {

std::mutex hook_mu;
// Tests only; made on first use.
WriteHook& TheWriteHook() {
  static auto* hook = new WriteHook();
  return *hook;
}

derrors::Error SysError(std::string_view op, const std::string& path, int err) {
  return derrors::Error::Plain(textfmt::Sprintf("%s %s: %s", op, path, std::strerror(err)));
}

derrors::MaybeError WriteAll(int fd, const std::string& path, std::string_view bytes) {
  WriteHook hook;
  {
    std::scoped_lock lock(hook_mu);
    hook = TheWriteHook();
  }
  while (!bytes.empty()) {
    const std::size_t n = std::min<std::size_t>(bytes.size(), 4096);
    if (hook) {
      if (auto err = hook(bytes.substr(0, n))) return err;
    }
    const ssize_t w = ::write(fd, bytes.data(), n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return SysError("write", path, errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(w));
  }
  return std::nullopt;
}

std::string Dir(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Temporary files of a write to `name` are named "." + name + ".tmp-" and
// decimal digits.
std::string TemporaryPrefix(std::string_view name) { return textfmt::Sprintf(".%s.tmp-", name); }

// The file that path names once every symbolic link on its last element is
// followed; it need not exist. More than 40 links in a row fail as a loop.
derrors::Result<std::string> FinalLinkTarget(std::string path) {
  for (int hop = 0; hop <= 40; ++hop) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) return path;
      return derrors::Fail(SysError("stat", path, errno));
    }
    if (!S_ISLNK(st.st_mode)) return path;
    std::vector<char> buf(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) return derrors::Fail(SysError("readlink", path, errno));
    if (static_cast<std::size_t>(n) >= buf.size()) return derrors::Fail(SysError("readlink", path, ENAMETOOLONG));
    std::string link(buf.data(), static_cast<std::size_t>(n));
    path = link.starts_with('/') ? std::move(link) : Dir(path) + "/" + link;
  }
  return derrors::Fail(SysError("stat", path, ELOOP));
}

// A temporary file left by a writer that died is old and unlocked; one whose
// writer is still at work is locked (or was created a moment ago, before its
// writer could lock it).
constexpr std::chrono::seconds kStaleTemporaryAge{5};

void RemoveStaleTemporaries(const std::string& dir, std::string_view name) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  const std::string prefix = TemporaryPrefix(name);
  const auto now = std::chrono::system_clock::now();
  std::vector<std::string> stale;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view entry = e->d_name;
    if (!entry.starts_with(prefix) || entry.size() == prefix.size()) continue;
    if (entry.substr(prefix.size()).find_first_not_of("0123456789") != std::string_view::npos) continue;
    const std::string full = dir + "/" + std::string(entry);
    const int fd = ::open(full.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat st;
    const bool old = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                     now - std::chrono::system_clock::from_time_t(st.st_mtime) >= kStaleTemporaryAge;
    if (old && ::flock(fd, LOCK_EX | LOCK_NB) == 0) stale.push_back(full);
    ::close(fd);
  }
  ::closedir(d);
  for (const std::string& path : stale) ::unlink(path.c_str());
}

derrors::Error TooLarge(const std::string& path, std::uintmax_t size) {
  return derrors::Error::Plain(
      textfmt::Sprintf("read %s: the file holds %d bytes; a configuration file may hold at most %d", path, size,
                       kMaxConfigFileBytes));
}

std::string_view KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "a special file";
}

// Only a regular file within the size limit is read.
derrors::MaybeError RefuseUnreadable(const std::string& path, const struct stat& st) {
  if (!S_ISREG(st.st_mode)) {
    return derrors::Error::Plain(textfmt::Sprintf("read %s: %s, not a regular file", path, KindOf(st.st_mode)));
  }
  if (static_cast<std::uintmax_t>(st.st_size) > kMaxConfigFileBytes) {
    return TooLarge(path, static_cast<std::uintmax_t>(st.st_size));
  }
  return std::nullopt;
}

}  // namespace

void SetWriteHookForTesting(WriteHook hook) {
  std::scoped_lock lock(hook_mu);
  TheWriteHook() = std::move(hook);
}

derrors::Status MakeDirs(const std::string& dir, mode_t mode) {
  if (dir.empty()) return {};
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return derrors::Fail(SysError("mkdir", dir, ENOTDIR));
  }
  const std::size_t slash = dir.find_last_not_of('/');
  const std::size_t parent_end = slash == std::string::npos ? std::string::npos : dir.rfind('/', slash);
  if (parent_end != std::string::npos && parent_end > 0) {
    if (auto made = MakeDirs(dir.substr(0, parent_end), mode); !made) return made;
  }
  if (::mkdir(dir.c_str(), mode) != 0 && errno != EEXIST) return derrors::Fail(SysError("mkdir", dir, errno));
  return {};
}

derrors::Status WriteFileExclusive(const std::string& path, std::string_view bytes, mode_t mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) {
    if (errno == EEXIST) return derrors::Failf(derrors::kInvalidInput, "config file already exists at %s", path);
    return derrors::Fail(SysError("open", path, errno));
  }
  derrors::MaybeError err = WriteAll(fd, path, bytes);
  if (!err && ::fsync(fd) != 0) err = SysError("sync", path, errno);
  if (::close(fd) != 0 && !err) err = SysError("close", path, errno);
  if (err) {
    ::unlink(path.c_str());  // ours, created above: never leave half a file
    return derrors::Fail(*err);
  }
  return {};
}

derrors::Status WriteFileAtomic(const std::string& path, std::string_view bytes, mode_t mode) {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  // A link is kept: the file it finally names is the one replaced.
  auto resolved = FinalLinkTarget(path);
  if (!resolved) return derrors::Fail(resolved.error());
  const std::string& target = *resolved;
  const std::string dir = Dir(target);
  const std::string name = target.substr(target.rfind('/') + 1);
  RemoveStaleTemporaries(dir, name);

  // An existing file keeps its permission bits, whatever the mode and the
  // process's file-creation mask would give a new one.
  std::optional<mode_t> keep_mode;
  struct stat st;
  if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) keep_mode = st.st_mode & 07777;

  std::string tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    tmp = textfmt::Sprintf("%s/%s%d", dir, TemporaryPrefix(name), rng() % 1000000000);
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) return derrors::Fail(SysError("open", tmp, errno));
  }
  if (fd < 0) return derrors::Fail(SysError("open", tmp, EEXIST));
  // Held while the file is written: a later writer that can take the lock
  // (and finds the file old) knows its writer is gone.
  ::flock(fd, LOCK_EX | LOCK_NB);
  derrors::MaybeError err;
  if (keep_mode && ::fchmod(fd, *keep_mode) != 0) err = SysError("chmod", tmp, errno);
  if (!err) err = WriteAll(fd, tmp, bytes);
  if (!err && ::fsync(fd) != 0) err = SysError("sync", tmp, errno);
  if (::close(fd) != 0 && !err) err = SysError("close", tmp, errno);
  if (!err && ::rename(tmp.c_str(), target.c_str()) != 0) err = SysError("rename", tmp, errno);
  if (err) {
    ::unlink(tmp.c_str());
    return derrors::Fail(*err);
  }
  return {};
}

derrors::Result<std::optional<std::string>> ReadFileIfExists(const std::string& path) {
  // Looked at before it is opened, since opening some devices already acts;
  // then checked again on the descriptor, which is what is read.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return derrors::Fail(SysError("stat", path, errno));
  }
  if (auto refused = RefuseUnreadable(path, st)) return derrors::Fail(*refused);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return derrors::Fail(SysError("open", path, errno));
  }
  auto fail = [fd](derrors::Error err) {
    ::close(fd);
    return derrors::Fail(std::move(err));
  };
  if (::fstat(fd, &st) != 0) return fail(SysError("stat", path, errno));
  if (auto refused = RefuseUnreadable(path, st)) return fail(*refused);
  std::string out;
  out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[8192];
  for (;;) {
    const ssize_t r = ::read(fd, buf, sizeof buf);
    if (r < 0) {
      if (errno == EINTR) continue;
      return fail(SysError("read", path, errno));
    }
    if (r == 0) break;
    out.append(buf, static_cast<std::size_t>(r));
    // It grew while being read.
    if (out.size() > kMaxConfigFileBytes) return fail(TooLarge(path, out.size()));
  }
  ::close(fd);
  return std::optional<std::string>(std::move(out));
}

}  // namespace mivo::loader
