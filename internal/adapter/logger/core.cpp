/*
 * Builds log entries and writes them out as console text or JSON lines. The logger checks the
 * level, fills in a record with time, name, caller and stack, and hands it to its core, which
 * formats the whole line before taking the lock and writing it. Loggers and cores derived through
 * Named and With are new objects that share the options, the destination and its lock, so entries
 * from all of them stay in one piece. Write errors end at the logger's error output, while flush
 * errors go back to whoever called Sync.
 */
#include "internal/adapter/logger/core.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <mutex>

#include "internal/adapter/logger/encode.hpp"

namespace mivo::logger {
namespace {

using logging::Field;

constexpr std::string_view kReset = "\33[0m";
constexpr std::string_view kDim = "\33[2m";
constexpr std::string_view kBold = "\33[1m";

// Blue, green and yellow, then bold red for error and everything above it.
std::string_view LevelColor(Level level) {
  switch (level) {
    case Level::kDebug:
      return "\33[34m";
    case Level::kInfo:
      return "\33[32m";
    case Level::kWarn:
      return "\33[33m";
    default:
      return "\33[1m\33[31m";
  }
}

// Sync on a writer, keeping a file's errno when there is one.
std::vector<SyncFailure> SyncWriter(Writer& out) {
  // Only a file writer can supply the path and errno that FilterHarmlessSyncFailures looks at. A
  // failure of another writer has no path and is therefore kept.
  if (auto* file = dynamic_cast<FileWriter*>(&out)) {
    if (auto err = file->SyncFile()) return {SyncFailure{err->ToError(), *err}};
    return {};
  }
  if (auto status = out.Sync(); !status) return {SyncFailure{status.error(), std::nullopt}};
  return {};
}

// The mutex is held by pointer so that copies made by With lock the same one; they write to the
// same destination, and a mutex member could not be copied anyway.
class ConsoleCore : public Core {
 public:
  ConsoleCore(Level min_level, WriterPtr out, bool color)
      : min_level_(min_level),
        out_(std::move(out)),
        mu_(std::make_shared<std::mutex>()),
        color_(color) {}

  bool Enabled(Level level) const override { return level >= min_level_; }

  CorePtr With(std::span<const Field> fields) const override {
    auto copy = std::make_shared<ConsoleCore>(*this);
    copy->fields_.insert(copy->fields_.end(), fields.begin(), fields.end());
    return copy;
  }

  derrors::Status Write(const EntryRecord& entry, std::span<const Field> fields) override {
    std::string line;
    line.reserve(128);
    if (color_) line += kDim;
    AppendConsoleTime(line, entry.time, entry.utc_offset);
    if (color_) line += kReset;
    line += ' ';

    if (color_) line += LevelColor(entry.level);
    const std::string_view name = LevelName(entry.level);
    // Pads on the left to five columns: INFO gets one space, ERROR none. DPANIC has six letters
    // and pushes the rest of its line one column to the right.
    for (auto n = name.size(); n < 5; ++n) line += ' ';
    line += name;
    if (color_) line += kReset;
    line += ' ';

    // One label at most: the logger's name wins, and the caller is shown only for an unnamed
    // logger. Dereferencing caller below relies on this condition, which guarantees it is set when
    // the name is empty.
    if (!entry.logger_name.empty() || entry.caller) {
      if (color_) line += kBold;
      if (!entry.logger_name.empty()) {
        line += entry.logger_name;
      } else {
        line += ShortCaller(*entry.caller);
      }
      line += ':';
      if (color_) line += kReset;
      line += ' ';
    }

    // Escaping line breaks keeps a message on one line. The stack trace further down keeps its own
    // breaks.
    for (const char c : entry.message) {
      if (c == '\n') {
        line += "\\n";
      } else {
        line += c;
      }
    }
    AppendFields(line, fields_);
    AppendFields(line, fields);
    line += '\n';
    if (!entry.stack.empty()) {
      if (color_) line += kDim;
      line += entry.stack;
      if (color_) line += kReset;
      line += '\n';
    }

    // The finished line goes out in one call under the lock, so concurrent entries cannot mix.
    std::scoped_lock lock(*mu_);
    auto status = out_->Write(line);
    // Entries above error are flushed at once, but only if the write succeeded; otherwise the
    // write's own error is returned. Of several real flush failures the first is reported.
    if (status && entry.level > Level::kError) {
      auto failures = FilterHarmlessSyncFailures(SyncWriter(*out_));
      if (!failures.empty()) return derrors::Fail(failures.front().error);
    }
    return status;
  }

  std::vector<SyncFailure> Sync() override {
    std::scoped_lock lock(*mu_);
    return SyncWriter(*out_);
  }

 private:
  void AppendFields(std::string& line, std::span<const Field> fields) const {
    for (const auto& field : fields) {
      line += ' ';
      if (color_) line += kDim;
      line += field.key;
      line += '=';
      if (color_) line += kReset;
      AppendConsoleValue(line, field);
    }
  }

  Level min_level_;
  WriterPtr out_;
  std::shared_ptr<std::mutex> mu_;
  bool color_;
  // Fields from With, kept unencoded and formatted again for every entry, ahead of the entry's
  // own.
  std::vector<Field> fields_;
};

class JsonCore : public Core {
 public:
  JsonCore(Level min_level, WriterPtr out)
      : min_level_(min_level), out_(std::move(out)), mu_(std::make_shared<std::mutex>()) {}

  bool Enabled(Level level) const override { return level >= min_level_; }

  CorePtr With(std::span<const Field> fields) const override {
    auto copy = std::make_shared<JsonCore>(*this);
    // Encodes the fields once here, so later writes only copy text. The parent's context_ was
    // copied first, which puts its fields in front.
    for (const auto& field : fields) AppendField(copy->context_, field);
    return copy;
  }

  derrors::Status Write(const EntryRecord& entry, std::span<const Field> fields) override {
    std::string line;
    line.reserve(192 + context_.size());
    line += "{\"level\":\"";
    line += LevelName(entry.level);
    line += "\",\"ts\":\"";
    AppendJsonTime(line, entry.time, entry.utc_offset);
    line += '"';
    if (!entry.logger_name.empty()) {
      line += ",\"logger\":";
      AppendJsonString(line, entry.logger_name);
    }
    if (entry.caller) {
      line += ",\"caller\":";
      AppendJsonString(line, ShortCaller(*entry.caller));
    }
    line += ",\"msg\":";
    AppendJsonString(line, entry.message);
    // Can be appended as it is because each encoded field starts with its own comma, and "msg"
    // always comes before it. Keys are not compared, so one given both to With and to the entry
    // appears twice.
    line += context_;
    for (const auto& field : fields) AppendField(line, field);
    if (!entry.stack.empty()) {
      line += ",\"stacktrace\":";
      AppendJsonString(line, entry.stack);
    }
    line += "}\n";
    std::scoped_lock lock(*mu_);
    return out_->Write(line);
  }

  std::vector<SyncFailure> Sync() override { return {}; }

 private:
  static void AppendField(std::string& line, const Field& field) {
    line += ',';
    AppendJsonString(line, field.key);
    line += ':';
    AppendJsonValue(line, field);
  }

  Level min_level_;
  WriterPtr out_;
  std::shared_ptr<std::mutex> mu_;
  std::string context_;  // the With fields, already encoded with leading commas
};

// Passes entries on to several cores, each with its own minimum level.
class Tee : public Core {
 public:
  explicit Tee(std::vector<CorePtr> cores) : cores_(std::move(cores)) {}

  bool Enabled(Level level) const override {
    for (const auto& core : cores_) {
      if (core->Enabled(level)) return true;
    }
    return false;
  }

  CorePtr With(std::span<const Field> fields) const override {
    std::vector<CorePtr> cores;
    cores.reserve(cores_.size());
    for (const auto& core : cores_) cores.push_back(core->With(fields));
    return std::make_shared<Tee>(std::move(cores));
  }

  derrors::Status Write(const EntryRecord& entry, std::span<const Field> fields) override {
    std::vector<derrors::Error> errors;
    for (const auto& core : cores_) {
      // Enabled on the tee is true as soon as one core accepts the level, and the cores do not
      // check it again in Write. With a console core at info and a JSON core at debug, a debug
      // entry gets this far and must skip the console.
      if (!core->Enabled(entry.level)) continue;
      // A failure is only collected, so the remaining cores still receive the entry.
      if (auto status = core->Write(entry, fields); !status) errors.push_back(status.error());
    }
    if (auto joined = JoinErrors(errors)) return derrors::Fail(*joined);
    return {};
  }

  std::vector<SyncFailure> Sync() override {
    std::vector<SyncFailure> all;
    for (const auto& core : cores_) {
      auto failures = core->Sync();
      all.insert(all.end(), failures.begin(), failures.end());
    }
    return all;
  }

 private:
  std::vector<CorePtr> cores_;
};

// "app" and "db" give "app.db"; if either part is empty, the other is used without a dot.
std::string ChildName(const std::string& parent, std::string_view name) {
  if (name.empty()) return parent;
  if (parent.empty()) return std::string(name);
  return parent + "." + std::string(name);
}

// Holds no state that changes after construction. Named and With return new loggers and leave this
// one as it was.
class StructuredLogger : public logging::Logger {
 public:
  StructuredLogger(CorePtr core, std::shared_ptr<const LoggerOptions> options, std::string name)
      : core_(std::move(core)), options_(std::move(options)), name_(std::move(name)) {}

  bool Enabled(logging::Level level) const override { return core_->Enabled(FromSeam(level)); }

  void Log(logging::Level seam_level, std::string_view message, std::span<const Field> fields,
           const std::source_location& where) override {
    const Level level = FromSeam(seam_level);
    // Checked before the clock is read or a stack captured, so a disabled entry costs little.
    if (!core_->Enabled(level)) return;
    EntryRecord entry;
    entry.level = level;
    entry.time = options_->clock.Now();
    entry.utc_offset = options_->clock.OffsetAt(entry.time);
    // The record only views the name and the message, so a core must not keep it beyond the Write
    // call.
    entry.logger_name = name_;
    entry.message = message;
    if (options_->add_caller) entry.caller = where;
    if (level >= options_->stack_level) entry.stack = CaptureStack(1);
    if (auto status = core_->Write(entry, fields); !status) ReportWriteError(entry, status.error());
  }

  logging::LoggerPtr Named(std::string_view name) const override {
    return std::make_shared<StructuredLogger>(core_, options_, ChildName(name_, name));
  }

  logging::LoggerPtr With(std::vector<Field> fields) const override {
    // With no fields to add, the core can be shared instead of copied.
    if (fields.empty()) return std::make_shared<StructuredLogger>(core_, options_, name_);
    return std::make_shared<StructuredLogger>(core_->With(fields), options_, name_);
  }

  derrors::Status Sync() override {
    std::vector<derrors::Error> errors;
    for (auto& failure : FilterHarmlessSyncFailures(core_->Sync())) errors.push_back(failure.error);
    if (auto joined = JoinErrors(errors)) return derrors::Fail(*joined);
    return {};
  }

  std::string Name() const override { return name_; }

  const CorePtr& core() const { return core_; }

 private:
  // A failed write never reaches the caller: it is reported on the error
  // output, and logging goes on.
  void ReportWriteError(const EntryRecord& entry, const derrors::Error& err) const {
    std::string line;
    // A zero offset prints the time in UTC, whatever zone the logger's clock uses.
    AppendConsoleTime(line, entry.time, std::chrono::seconds(0));
    line += " write error: ";
    line += err.Text();
    line += '\n';
    // Goes straight to a writer and not through the core, so a failing destination cannot set off
    // another report.
    const WriterPtr out = options_->error_output ? options_->error_output : FileWriter::Stderr();
    (void)out->Write(line);
  }

  CorePtr core_;
  std::shared_ptr<const LoggerOptions> options_;
  std::string name_;
};

// Whether fd is open and refers to a regular file.
bool IsRegularFile(int fd) {
  struct stat st {};
  // A closed descriptor fails here and counts as not regular, which makes its EBADF harmless in
  // the filter below.
  if (::fstat(fd, &st) != 0) return false;
  return S_ISREG(st.st_mode);
}

}  // namespace

std::string_view LevelName(Level level) {
  switch (level) {
    case Level::kDebug:
      return "DEBUG";
    case Level::kInfo:
      return "INFO";
    case Level::kWarn:
      return "WARN";
    case Level::kError:
      return "ERROR";
    case Level::kDPanic:
      return "DPANIC";
    case Level::kPanic:
      return "PANIC";
    case Level::kFatal:
      return "FATAL";
  }
  // Reached only by a value outside the enumerators, which the cast in FromSeam does not rule out.
  return "INFO";
}

// Converts by number, so the seam's levels must keep the same values: debug -1, info 0, warn 1,
// error 2.
Level FromSeam(logging::Level level) { return static_cast<Level>(static_cast<int>(level)); }

Level ParseLevel(std::string_view text) {
  if (text == "debug") return Level::kDebug;
  if (text == "warn") return Level::kWarn;
  if (text == "error") return Level::kError;
  return Level::kInfo;
}

std::chrono::system_clock::time_point Clock::Now() const {
  return now ? now() : std::chrono::system_clock::now();
}

// Asks for the offset at t itself, so an entry gets the daylight saving time valid at its own
// moment. If the conversion fails, the offset is zero and the time reads as UTC.
std::chrono::seconds Clock::OffsetAt(std::chrono::system_clock::time_point t) const {
  if (utc_offset) return utc_offset(t);
  const std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm local{};
  if (::localtime_r(&secs, &local) == nullptr) return std::chrono::seconds(0);
  return std::chrono::seconds(local.tm_gmtoff);
}

CorePtr NewConsoleCore(Level min_level, WriterPtr out, bool color) {
  return std::make_shared<ConsoleCore>(min_level, std::move(out), color);
}

CorePtr NewJsonCore(Level min_level, WriterPtr out) {
  return std::make_shared<JsonCore>(min_level, std::move(out));
}

CorePtr NewTee(std::vector<CorePtr> cores) {
  // A single core needs no tee around it. An empty list still makes one, which is enabled for no
  // level and so logs nothing.
  if (cores.size() == 1) return cores.front();
  return std::make_shared<Tee>(std::move(cores));
}

logging::LoggerPtr NewStructuredLogger(CorePtr core, LoggerOptions options) {
  return std::make_shared<StructuredLogger>(
      std::move(core), std::make_shared<const LoggerOptions>(std::move(options)), std::string());
}

CorePtr CoreOf(const logging::LoggerPtr& logger) {
  // The cast yields null for a null logger as well as for one of another type.
  if (auto* structured = dynamic_cast<StructuredLogger*>(logger.get())) return structured->core();
  return nullptr;
}

// A failure is dropped only if the operation, the errno, the path and the kind of descriptor all
// fit. EINVAL from standard error on a pipe goes; the same error stays when the stream is
// redirected to a regular file, and so does any other errno.
std::vector<SyncFailure> FilterHarmlessSyncFailures(std::vector<SyncFailure> failures) {
  std::vector<SyncFailure> kept;
  for (auto& failure : failures) {
    bool harmless = false;
    if (failure.path && failure.path->op == "sync" &&
        (failure.path->errnum == EINVAL || failure.path->errnum == ENOTTY ||
         failure.path->errnum == EBADF)) {
      const auto& path = failure.path->path;
      if (path == FileWriter::Stdout()->name()) harmless = !IsRegularFile(STDOUT_FILENO);
      if (path == FileWriter::Stderr()->name()) harmless = !IsRegularFile(STDERR_FILENO);
    }
    if (!harmless) kept.push_back(std::move(failure));
  }
  return kept;
}

derrors::MaybeError JoinErrors(const std::vector<derrors::Error>& errors) {
  if (errors.empty()) return std::nullopt;
  if (errors.size() == 1) return errors.front();
  std::string text;
  for (const auto& err : errors) {
    // The break goes in front of each later text, so the result does not end with one.
    if (!text.empty()) text += '\n';
    text += err.Text();
  }
  // Wrapping the first keeps its code visible to IsCode.
  return derrors::Error::Plain(std::move(text), errors.front());
}

}  // namespace mivo::logger
