// The process-wide logger of the daemon: console lines (coloured on a
// terminal) and, when file logging is on, JSON lines in a size-rotated file
// under ~/Library/Logs/mivo. The daemon calls Init once with its [logging]
// settings, logs through Get(), and calls Sync and then Close at shutdown.
#pragma once

#include <string>
#include <string_view>

#include "internal/adapter/logger/core.hpp"
#include "internal/adapter/logger/writer.hpp"
#include "internal/derrors/derrors.hpp"
#include "internal/logging/logging.hpp"

namespace mivo::logger {

// The arguments of Init.
struct Settings {
  // "debug", "info", "warn" or "error"; any other text means info.
  std::string level = "info";
  // Empty means app.log in DefaultLogDir().
  std::string log_file;
  bool disable_file_logging = true;
  int max_file_size = 10;  // MiB per file before rotation
  int max_backups = 5;
  int max_age = 30;  // days
  // Where console lines go; none means standard output. Colour only when
  // this is a FileWriter on a terminal.
  WriterPtr console;
  // Times of entries and of rotation; empty members mean the system clock
  // and the local zone.
  Clock clock;
  // Where failed writes are reported; none means standard error.
  WriterPtr error_output;
};

// Builds and installs the process-wide logger. May be called again: the
// previous log file is closed first. On failure the previous logger stays.
derrors::Status Init(const Settings& settings);
derrors::Status Init(std::string_view level, std::string_view log_file, bool disable_file_logging,
                     int max_file_size, int max_backups, int max_age, WriterPtr console = nullptr);

// The current logger; before Init, a fallback that writes every level to
// standard error (kept until Init or Close). Never null.
logging::LoggerPtr Get();

// Flushes the current logger. Flushing a terminal or pipe is not a failure.
derrors::Status Sync();

// Flushes and drops the current logger, then closes the log file.
derrors::Status Close();

// ~/Library/Logs/mivo, from HOME.
derrors::Result<std::string> DefaultLogDir();
// DefaultLogDir()/app.log.
derrors::Result<std::string> DefaultLogFilePath();

}  // namespace mivo::logger
