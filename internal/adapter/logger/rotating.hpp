// A log file that rotates by size. When a write would take the file past its
// limit, the file is renamed to "<name>-<UTC time><ext>" beside it and a new
// one is started; backups are then gzip-compressed and pruned by count and
// by age on a worker thread of the writer's own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "internal/adapter/logger/writer.hpp"

namespace mivo::logger {

struct RotatingOptions {
  std::string filename;
  // Megabytes (MiB) a file may reach; 0 or less means 100.
  int max_size_mb = 0;
  // Backups kept, newest first; 0 or less keeps all.
  int max_backups = 0;
  // Days a backup is kept; 0 or less keeps them regardless of age.
  int max_age_days = 0;
  bool compress = false;
  // The time of rotation and of age checks; empty means the system clock.
  std::function<std::chrono::system_clock::time_point()> now;
  // Where failures of the background work (compression, removal) are
  // reported; empty means standard error.
  WriterPtr error_output;
};

// Safe for concurrent use: each Write is appended whole, under the writer's
// lock. The file is opened (appending to an existing one) on the first write.
// Creates the directory and its missing parents with the given mode (before
// the umask), like mkdir -p.
derrors::Status MakeDirs(const std::string& path, unsigned mode);

class RotatingFile : public Writer {
 public:
  explicit RotatingFile(RotatingOptions options);
  ~RotatingFile() override;
  RotatingFile(const RotatingFile&) = delete;
  RotatingFile& operator=(const RotatingFile&) = delete;

  // Fails without writing anything when data alone is larger than the
  // limit ("write length %d exceeds maximum file size %d").
  derrors::Status Write(std::string_view data) override;
  // Closes the file and waits for pending compression and pruning. A later
  // Write opens the file again.
  derrors::Status Close();
  // Waits until the compression and pruning asked for so far is done.
  void WaitMaintenance();

  std::int64_t max_size_bytes() const { return max_size_; }

 private:
  std::chrono::system_clock::time_point Now() const;
  derrors::Status OpenExistingOrNew(std::size_t write_len);
  derrors::Status OpenNew();
  derrors::Status Rotate();
  std::string BackupName(std::chrono::system_clock::time_point t) const;
  void RequestMaintenance();
  void MaintenanceLoop();
  void RunMaintenance();
  void ReportError(const std::string& text) const;

  RotatingOptions options_;
  std::int64_t max_size_;
  std::string dir_;
  std::string prefix_;  // file name without extension, plus "-"
  std::string ext_;

  std::mutex mu_;  // guards fd_ and size_
  int fd_ = -1;
  std::int64_t size_ = 0;

  std::mutex work_mu_;  // guards the fields below
  std::condition_variable work_cv_;
  std::uint64_t requested_ = 0;
  std::uint64_t done_ = 0;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace mivo::logger
