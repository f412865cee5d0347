/*
 * Keeps one process-wide logger behind a shared mutex, together with the rotating file it writes
 * to. Init builds a console core and, if asked, a JSON file core, joins them and swaps the result
 * in. Get hands that logger out, and makes a standard error fallback when there is none. Sync and
 * Close gather flush failures and wrap them under one error code. Init and Close hold the lock
 * exclusively, as does Get when it has to build; otherwise the lock is shared.
 */
#include "internal/adapter/logger/logger.hpp"

#include <cstdlib>
#include <memory>
#include <shared_mutex>

#include "internal/adapter/logger/rotating.hpp"

namespace mivo::logger {
namespace {

struct State {
  std::shared_mutex mu;
  logging::LoggerPtr current;
  // Kept beside the logger so that Init and Close can close it by hand. Null while file logging is
  // off.
  std::shared_ptr<RotatingFile> file;
};

State& GlobalState() {
  static State* state = new State();  // outlives every static destructor that may log
  return *state;
}

// failures must not be empty: the joined error is dereferenced without a test, so both callers
// check first.
derrors::Error SyncError(std::vector<SyncFailure> failures) {
  std::vector<derrors::Error> errors;
  for (auto& failure : failures) errors.push_back(std::move(failure.error));
  return derrors::Wrap(*JoinErrors(errors), derrors::kLoggingFailed, "failed to sync logger");
}

// The current logger's sync failures that matter.
std::vector<SyncFailure> SyncCurrent(const logging::LoggerPtr& current) {
  if (!current) return {};
  // With a core at hand its failures come as a list that can be filtered; any other logger gives
  // one status, passed on as it is.
  if (auto core = CoreOf(current)) return FilterHarmlessSyncFailures(core->Sync());
  if (auto status = current->Sync(); !status) return {SyncFailure{status.error(), std::nullopt}};
  return {};
}

}  // namespace

derrors::Status Init(std::string_view level, std::string_view log_file, bool disable_file_logging,
                     int max_file_size, int max_backups, int max_age, WriterPtr console) {
  Settings settings;
  settings.level = std::string(level);
  settings.log_file = std::string(log_file);
  settings.disable_file_logging = disable_file_logging;
  settings.max_file_size = max_file_size;
  settings.max_backups = max_backups;
  settings.max_age = max_age;
  settings.console = std::move(console);
  return Init(settings);
}

derrors::Status Init(const Settings& settings) {
  auto& state = GlobalState();
  std::unique_lock lock(state.mu);

  // If closing fails, state.file stays set and Init stops here. Once closed, a RotatingFile opens
  // itself again at its next write, so a logger kept after a later failure can still write.
  if (state.file) {
    if (auto status = state.file->Close(); !status) {
      return derrors::Fail(derrors::Wrap(status.error(), derrors::kLoggingFailed,
                                         "failed to close existing log file"));
    }
    state.file.reset();
  }

  const Level level = ParseLevel(settings.level);
  WriterPtr console = settings.console ? settings.console : FileWriter::Stdout();
  // The terminal test has to come before console is moved into its core. A writer that is not a
  // FileWriter fails the cast and gets no colour.
  const auto* console_file = dynamic_cast<const FileWriter*>(console.get());
  const bool color = console_file != nullptr && console_file->IsTerminal();
  std::vector<CorePtr> cores{NewConsoleCore(level, std::move(console), color)};

  std::shared_ptr<RotatingFile> file;
  if (!settings.disable_file_logging) {
    std::string path = settings.log_file;
    if (path.empty()) {
      auto defaulted = DefaultLogFilePath();
      if (!defaulted) {
        return derrors::Fail(derrors::Wrap(defaulted.error(), derrors::kLoggingFailed,
                                           "failed to determine default log file path"));
      }
      path = *defaulted;
    }
    const auto slash = path.rfind('/');
    // "logs/app.log" needs "logs" to be made; "/app.log" (slash at 0) and a bare "app.log" need no
    // directory.
    if (slash != std::string::npos && slash > 0) {
      if (auto status = MakeDirs(path.substr(0, slash), 0750); !status) {
        return derrors::Fail(derrors::Wrap(status.error(), derrors::kLoggingFailed,
                                           "failed to create log directory"));
      }
    }
    RotatingOptions options;
    options.filename = path;
    options.max_size_mb = settings.max_file_size;
    options.max_backups = settings.max_backups;
    options.max_age_days = settings.max_age;
    options.compress = true;
    options.now = settings.clock.now;
    options.error_output = settings.error_output;
    file = std::make_shared<RotatingFile>(std::move(options));
    cores.push_back(NewJsonCore(level, file));
  }

  LoggerOptions options;
  options.clock = settings.clock;
  options.error_output = settings.error_output;
  // Installed only after the last step that can return an error, so an early return leaves
  // state.current untouched.
  state.current = NewStructuredLogger(NewTee(std::move(cores)), std::move(options));
  state.file = std::move(file);
  return {};
}

logging::LoggerPtr Get() {
  auto& state = GlobalState();
  {
    std::shared_lock lock(state.mu);
    if (state.current) return state.current;
  }
  std::unique_lock lock(state.mu);
  // Tested again because another thread may have installed a logger between the release of the
  // shared lock and this one.
  if (!state.current) {
    const auto err = FileWriter::Stderr();
    state.current = NewStructuredLogger(NewConsoleCore(Level::kDebug, err, err->IsTerminal()));
  }
  return state.current;
}

derrors::Status Sync() {
  auto& state = GlobalState();
  std::shared_lock lock(state.mu);
  auto failures = SyncCurrent(state.current);
  if (!failures.empty()) return derrors::Fail(SyncError(std::move(failures)));
  return {};
}

derrors::Status Close() {
  auto& state = GlobalState();
  std::unique_lock lock(state.mu);
  std::vector<derrors::Error> errors;
  if (state.current) {
    auto failures = SyncCurrent(state.current);
    // A failure is noted rather than returned, so that the logger is still dropped and the file
    // still closed.
    if (!failures.empty()) errors.push_back(SyncError(std::move(failures)));
    state.current.reset();
  }
  if (state.file) {
    if (auto status = state.file->Close(); !status) {
      errors.push_back(
          derrors::Wrap(status.error(), derrors::kLoggingFailed, "failed to close log file"));
    }
    state.file.reset();
  }
  if (auto joined = JoinErrors(errors)) return derrors::Fail(*joined);
  return {};
}

derrors::Result<std::string> DefaultLogDir() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0')
    return derrors::Fail(derrors::Error::Plain("$HOME is not defined"));
  std::string dir = home;
  if (!dir.ends_with('/')) dir += '/';
  return dir + "Library/Logs/mivo";
}

derrors::Result<std::string> DefaultLogFilePath() {
  auto dir = DefaultLogDir();
  if (!dir) return dir;
  return *dir + "/app.log";
}

}  // namespace mivo::logger
