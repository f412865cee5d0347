/*
 * Writes records straight to a file descriptor and turns failed system calls into errors that
 * carry the operation, the path and the errno. WriteAll and SyncFile return a PathError, which
 * Write and Sync convert into a Status.
 */
#include "internal/adapter/logger/writer.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace mivo::logger {

std::string PathError::Text() const { return op + " " + path + ": " + std::strerror(errnum); }

derrors::Error PathError::ToError() const { return derrors::Error::Plain(Text()); }

FileWriter::FileWriter(int fd, std::string name, bool owned)
    : fd_(fd), name_(std::move(name)), owned_(owned) {}

FileWriter::~FileWriter() {
  if (owned_ && fd_ >= 0) ::close(fd_);
}

std::shared_ptr<FileWriter> FileWriter::Stdout() {
  // Created on the first call and then shared by all callers. It does not own the descriptor, so
  // its destruction leaves standard output open.
  static const auto writer = std::make_shared<FileWriter>(STDOUT_FILENO, "/dev/stdout");
  return writer;
}

std::shared_ptr<FileWriter> FileWriter::Stderr() {
  static const auto writer = std::make_shared<FileWriter>(STDERR_FILENO, "/dev/stderr");
  return writer;
}

std::optional<PathError> WriteAll(int fd, std::string_view name, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      // A signal arrived before any byte was written, so the same data is tried again.
      if (errno == EINTR) continue;
      return PathError{"write", std::string(name), errno};
    }
    // After a short write only the rest is sent: if 4 of 10 bytes went out, the next round writes
    // 6.
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return std::nullopt;
}

derrors::Status FileWriter::Write(std::string_view data) {
  if (auto err = WriteAll(fd_, name_, data)) return derrors::Fail(err->ToError());
  return {};
}

std::optional<PathError> FileWriter::SyncFile() {
  if (::fsync(fd_) != 0) return PathError{"sync", name_, errno};
  return std::nullopt;
}

derrors::Status FileWriter::Sync() {
  if (auto err = SyncFile()) return derrors::Fail(err->ToError());
  return {};
}

bool FileWriter::IsTerminal() const { return fd_ >= 0 && ::isatty(fd_) == 1; }

}  // namespace mivo::logger
