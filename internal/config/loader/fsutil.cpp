#include "internal/config/loader/fsutil.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <random>

#include "internal/textfmt/textfmt.hpp"

namespace mivo::loader {
namespace {

std::mutex hook_mu;
WriteHook write_hook;

derrors::Error SysError(std::string_view op, const std::string& path, int err) {
  return derrors::Error::Plain(textfmt::Sprintf("%s %s: %s", op, path, std::strerror(err)));
}

derrors::MaybeError WriteAll(int fd, const std::string& path, std::string_view bytes) {
  WriteHook hook;
  {
    std::scoped_lock lock(hook_mu);
    hook = write_hook;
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

}  // namespace

void SetWriteHookForTesting(WriteHook hook) {
  std::scoped_lock lock(hook_mu);
  write_hook = std::move(hook);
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
  std::string tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    tmp = textfmt::Sprintf("%s/.%s.tmp-%d", Dir(path), path.substr(path.rfind('/') + 1), rng() % 1000000000);
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) return derrors::Fail(SysError("open", tmp, errno));
  }
  if (fd < 0) return derrors::Fail(SysError("open", tmp, EEXIST));
  derrors::MaybeError err = WriteAll(fd, tmp, bytes);
  if (!err && ::fsync(fd) != 0) err = SysError("sync", tmp, errno);
  if (::close(fd) != 0 && !err) err = SysError("close", tmp, errno);
  if (!err && ::rename(tmp.c_str(), path.c_str()) != 0) err = SysError("rename", tmp, errno);
  if (err) {
    ::unlink(tmp.c_str());
    return derrors::Fail(*err);
  }
  return {};
}

derrors::Result<std::optional<std::string>> ReadFileIfExists(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return derrors::Fail(SysError("open", path, errno));
  }
  std::string out;
  char buf[8192];
  for (;;) {
    const ssize_t r = ::read(fd, buf, sizeof buf);
    if (r < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      ::close(fd);
      return derrors::Fail(SysError("read", path, e));
    }
    if (r == 0) break;
    out.append(buf, static_cast<std::size_t>(r));
  }
  ::close(fd);
  return std::optional<std::string>(std::move(out));
}

}  // namespace mivo::loader
