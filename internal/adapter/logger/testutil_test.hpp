// Helpers shared by the logger package's tests.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "internal/adapter/logger/writer.hpp"

namespace mivo::logger::testing {

// Keeps every write, in order; fails writes or syncs on request.
class StringWriter : public Writer {
 public:
  derrors::Status Write(std::string_view data) override {
    std::scoped_lock lock(mu_);
    // Checked before the data is stored, so a failed write leaves no trace in Text() or Writes().
    if (fail_writes_) return derrors::Fail(derrors::Error::Plain("disk on fire"));
    writes_.emplace_back(data);
    return {};
  }
  derrors::Status Sync() override {
    if (fail_sync_) return derrors::Fail(derrors::Error::Plain("sync broken"));
    return {};
  }
  std::string Text() const {
    std::scoped_lock lock(mu_);
    std::string all;
    for (const auto& w : writes_) all += w;
    return all;
  }
  std::vector<std::string> Writes() const {
    std::scoped_lock lock(mu_);
    return writes_;
  }
  // Stays in force for the rest of the object's life, as nothing resets it.
  void FailWrites() { fail_writes_ = true; }
  void FailSync() { fail_sync_ = true; }

 private:
  // Mutable so that the const readers can lock it too.
  mutable std::mutex mu_;
  std::vector<std::string> writes_;
  bool fail_writes_ = false;
  bool fail_sync_ = false;
};

// A fresh directory, removed with its contents at the end.
class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the X's in place, so it needs a writable buffer of its own.
    std::string tmpl = ::testing::TempDir() + "mivo-logger-XXXXXX";
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  const std::string& path() const { return path_; }
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

// A missing file reads as an empty string, the same as an empty one.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The fchmod is needed because open applies the umask to the mode, and ignores the mode altogether
// when the file exists.
inline void WriteFile(const std::string& path, std::string_view data, mode_t mode = 0644) {
  const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, mode);
  (void)!::write(fd, data.data(), data.size());
  ::fchmod(fd, mode);
  ::close(fd);
}

// Reads until gzread returns 0 at the end or a negative value on error, so a damaged file yields
// at most what was read before the error.
inline std::string Gunzip(const std::string& path) {
  gzFile gz = ::gzopen(path.c_str(), "rb");
  if (gz == nullptr) return "<not gzip>";
  std::string out;
  char buf[8192];
  int n;
  while ((n = ::gzread(gz, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  ::gzclose(gz);
  return out;
}

inline std::vector<std::string> ListDir(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(d);
  }
  // readdir gives no fixed order; sorting lets tests compare against a literal list. Timestamped
  // backups come out oldest first.
  std::sort(names.begin(), names.end());
  return names;
}

inline mode_t ModeOf(const std::string& path) {
  // Zeroed so that a failed stat yields mode 0.
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// A final newline adds no empty line, but blank lines in between are kept: "a\n\nb\n" gives "a",
// "" and "b".
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Points one of the process's descriptors (1 or 2) elsewhere for the
// lifetime of the object.
class RedirectFd {
 public:
  RedirectFd(int target, int replacement) : target_(target) {
    // Empties the stdio buffers first, so text printed earlier still reaches the old destination.
    std::fflush(nullptr);
    saved_ = ::dup(target);
    ::dup2(replacement, target);
  }
  ~RedirectFd() {
    // Flushes before the descriptor is restored, so text printed during the redirection goes to
    // the replacement.
    std::fflush(nullptr);
    ::dup2(saved_, target_);
    ::close(saved_);
  }

 private:
  int target_;
  int saved_;
};

// 2026-12-13 13:05:09.042 UTC.
inline std::chrono::system_clock::time_point ExampleTime() {
  using namespace std::chrono;
  return sys_days(year(2026) / 12 / 13) + hours(13) + minutes(5) + seconds(9) + milliseconds(42);
}

}  // namespace mivo::logger::testing
