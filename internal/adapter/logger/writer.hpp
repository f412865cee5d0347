// Destinations of log lines: a writer takes whole records in one call, and a
// file writer also answers whether it is a terminal and reports sync
// failures with the operation, path and errno they came from.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "internal/derrors/derrors.hpp"

namespace mivo::logger {

// A destination for log records. Write is given one complete record and must
// write all of it (or fail); Sync flushes, and does nothing for writers
// without buffers of their own. Implementations are called under the
// caller's lock and need not be safe for concurrent use unless they say so.
class Writer {
 public:
  virtual ~Writer() = default;
  virtual derrors::Status Write(std::string_view data) = 0;
  virtual derrors::Status Sync() { return {}; }
};
using WriterPtr = std::shared_ptr<Writer>;

// A failed file operation: "sync /dev/stdout: Invalid argument".
struct PathError {
  std::string op;
  std::string path;
  int errnum = 0;

  std::string Text() const;
  derrors::Error ToError() const;
};

// A writer over an open file descriptor. Each Write is one write(2) loop on
// the descriptor (no user-space buffer), so records from several processes
// or writers never split each other.
class FileWriter : public Writer {
 public:
  // Takes ownership of fd (closed on destruction) only when owned is true.
  FileWriter(int fd, std::string name, bool owned = false);
  ~FileWriter() override;
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  // The process's standard output and error, named "/dev/stdout" and
  // "/dev/stderr".
  static std::shared_ptr<FileWriter> Stdout();
  static std::shared_ptr<FileWriter> Stderr();

  derrors::Status Write(std::string_view data) override;
  derrors::Status Sync() override;
  // fsync(2) of the descriptor; the failure keeps its errno.
  std::optional<PathError> SyncFile();
  bool IsTerminal() const;
  int fd() const { return fd_; }
  const std::string& name() const { return name_; }

 private:
  int fd_;
  std::string name_;
  bool owned_;
};

// Writes all of data to fd, retrying on short writes and EINTR.
std::optional<PathError> WriteAll(int fd, std::string_view name, std::string_view data);

}  // namespace mivo::logger
