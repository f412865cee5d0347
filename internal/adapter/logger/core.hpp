// The structured logger behind mivo's logging seam: cores that encode and
// write entries (a human-readable console core, a JSON-lines core, a tee of
// both), and the logging::Logger that feeds them with the time, caller and,
// from error up, a stack trace.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/adapter/logger/writer.hpp"
#include "internal/derrors/derrors.hpp"
#include "internal/logging/logging.hpp"

namespace mivo::logger {

// Entry levels. The seam's four map onto the first four; the three above
// error exist for entries that must always be flushed.
enum class Level : std::int8_t { kDebug = -1, kInfo, kWarn, kError, kDPanic, kPanic, kFatal };

// "DEBUG", "INFO", "WARN", "ERROR", "DPANIC", "PANIC", "FATAL".
std::string_view LevelName(Level level);
Level FromSeam(logging::Level level);
// "debug", "warn" and "error" by exact match; anything else is info.
Level ParseLevel(std::string_view text);

// Where entry times come from. Both members may be left empty for the
// system clock and the local time zone.
struct Clock {
  std::function<std::chrono::system_clock::time_point()> now;
  // The zone's offset from UTC at the given moment.
  std::function<std::chrono::seconds(std::chrono::system_clock::time_point)> utc_offset;

  std::chrono::system_clock::time_point Now() const;
  std::chrono::seconds OffsetAt(std::chrono::system_clock::time_point t) const;
};

// One entry as the cores see it.
struct EntryRecord {
  Level level = Level::kInfo;
  std::chrono::system_clock::time_point time;
  std::chrono::seconds utc_offset{0};
  std::string_view logger_name;
  std::string_view message;
  std::optional<std::source_location> caller;
  std::string stack;  // empty when the entry carries no trace
};

// One part of a failed flush; path is set when the part was a file's own
// failure (so harmless ones can be recognised).
struct SyncFailure {
  derrors::Error error;
  std::optional<PathError> path;
};

// Encodes and writes entries. Cores are immutable once built apart from
// their destination, and safe for concurrent use.
class Core {
 public:
  virtual ~Core() = default;
  virtual bool Enabled(Level level) const = 0;
  // A core that writes the fields before every entry's own (the destination
  // and its lock are shared with this one).
  virtual std::shared_ptr<Core> With(std::span<const logging::Field> fields) const = 0;
  virtual derrors::Status Write(const EntryRecord& entry,
                                std::span<const logging::Field> fields) = 0;
  virtual std::vector<SyncFailure> Sync() = 0;
};
using CorePtr = std::shared_ptr<Core>;

// One human-readable line per entry; ANSI colours when color is set.
CorePtr NewConsoleCore(Level min_level, WriterPtr out, bool color);
// One JSON object per line, keys in a fixed order. Its sync does nothing.
CorePtr NewJsonCore(Level min_level, WriterPtr out);
// Sends every entry to each core.
CorePtr NewTee(std::vector<CorePtr> cores);

struct LoggerOptions {
  Clock clock;
  bool add_caller = true;
  // Entries at this level and above carry a stack trace.
  Level stack_level = Level::kError;
  // Where failed writes are reported; empty means standard error.
  WriterPtr error_output;
};

// The logger over a core.
logging::LoggerPtr NewStructuredLogger(CorePtr core, LoggerOptions options = {});

// The core of a logger made by NewStructuredLogger (null for other loggers).
CorePtr CoreOf(const logging::LoggerPtr& logger);

// Drops the parts of a sync failure that are not failures: syncing standard
// output or error when it is a terminal or a pipe (EINVAL, ENOTTY, EBADF).
std::vector<SyncFailure> FilterHarmlessSyncFailures(std::vector<SyncFailure> failures);

// Several errors as one whose text is their texts on separate lines and whose
// chain holds the first; none for an empty list, the error itself for one.
derrors::MaybeError JoinErrors(const std::vector<derrors::Error>& errors);

}  // namespace mivo::logger
