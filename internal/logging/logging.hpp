// The structured-logger seam: a message plus typed fields at one of four
// levels, named child loggers ("app" -> "app.hints"), and loggers that carry
// fields. Components take a LoggerPtr; the console and rotating-file logger
// lives in internal/adapter/logger, and tests use Discard() or a Capture.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/derrors/derrors.hpp"

namespace mivo::logging {

enum class Level : int { kDebug = -1, kInfo = 0, kWarn = 1, kError = 2 };

// "debug", "info", "warn", "error".
std::string_view LevelString(Level level);
// Parses a level word (case-insensitive; "warning" is "warn").
derrors::Result<Level> ParseLevel(std::string_view text);

// One typed field.
struct Field {
  enum class Kind { kString, kInt, kUint, kFloat, kBool, kError, kDuration, kStrings };
  std::string key;
  Kind kind = Kind::kString;
  std::string str;               // kString, kError (the error's text)
  std::int64_t int_value = 0;    // kInt, kDuration (nanoseconds)
  std::uint64_t uint_value = 0;  // kUint
  double float_value = 0;        // kFloat
  bool bool_value = false;       // kBool
  std::vector<std::string> strings;  // kStrings

  // The value as text, as a console line prints it.
  std::string ValueText() const;
};

Field String(std::string key, std::string_view value);
Field Int(std::string key, std::int64_t value);
Field Uint(std::string key, std::uint64_t value);
Field Float(std::string key, double value);
Field Bool(std::string key, bool value);
// The error under the key "error"; no error gives the text "<nil>".
Field Err(const derrors::MaybeError& err);
Field NamedErr(std::string key, const derrors::MaybeError& err);
Field Duration(std::string key, std::chrono::nanoseconds value);
Field Strings(std::string key, std::vector<std::string> values);

// A log message with the place in the source it was written at.
struct Message {
  template <class S>
    requires std::convertible_to<const S&, std::string_view>
  Message(const S& text, std::source_location where = std::source_location::current())
      : text(text), where(where) {}
  std::string_view text;
  std::source_location where;
};

class Logger;
using LoggerPtr = std::shared_ptr<Logger>;

// Implementations are safe for concurrent use.
class Logger {
 public:
  virtual ~Logger() = default;

  virtual bool Enabled(Level level) const = 0;
  virtual void Log(Level level, std::string_view message, std::span<const Field> fields,
                   const std::source_location& where) = 0;
  // A child logger whose name is this one's name, ".", and the given name
  // (just the given name when this one has none).
  virtual LoggerPtr Named(std::string_view name) const = 0;
  // A child logger that adds the fields to every record.
  virtual LoggerPtr With(std::vector<Field> fields) const = 0;
  // Flushes buffered records.
  virtual derrors::Status Sync() = 0;
  // The dotted name ("" for the root).
  virtual std::string Name() const = 0;

  template <class... F>
  void Debug(Message message, const F&... fields) { Emit(Level::kDebug, message, fields...); }
  template <class... F>
  void Info(Message message, const F&... fields) { Emit(Level::kInfo, message, fields...); }
  template <class... F>
  void Warn(Message message, const F&... fields) { Emit(Level::kWarn, message, fields...); }
  template <class... F>
  void Error(Message message, const F&... fields) { Emit(Level::kError, message, fields...); }

 private:
  template <class... F>
  void Emit(Level level, const Message& message, const F&... fields) {
    if (!Enabled(level)) return;
    if constexpr (sizeof...(F) == 0) {
      Log(level, message.text, {}, message.where);
    } else {
      const Field all[] = {Field(fields)...};
      Log(level, message.text, all, message.where);
    }
  }
};

// A logger that writes nowhere.
LoggerPtr Discard();
// The logger itself, or Discard() when none was given.
LoggerPtr OrDiscard(LoggerPtr logger);

// One record kept by a Capture logger.
struct Entry {
  Level level;
  std::string logger;
  std::string message;
  std::vector<Field> fields;

  // The field's value text, or "" when absent.
  std::string FieldText(std::string_view key) const;
  bool HasField(std::string_view key) const;
};

// A logger for tests that keeps every record of itself and of its children
// (children share one record list).
class Capture : public Logger {
 public:
  explicit Capture(Level min_level = Level::kDebug);

  bool Enabled(Level level) const override;
  void Log(Level level, std::string_view message, std::span<const Field> fields,
           const std::source_location& where) override;
  LoggerPtr Named(std::string_view name) const override;
  LoggerPtr With(std::vector<Field> fields) const override;
  derrors::Status Sync() override { return {}; }
  std::string Name() const override { return name_; }

  std::vector<Entry> Entries() const;
  // Records whose message equals the text.
  std::vector<Entry> Find(std::string_view message) const;
  void Clear();

 private:
  struct Shared {
    std::mutex mu;
    std::vector<Entry> entries;
    Level min_level;
  };
  Capture(std::shared_ptr<Shared> shared, std::string name, std::vector<Field> fields);
  std::shared_ptr<Shared> shared_;
  std::string name_;
  std::vector<Field> fields_;
};

}  // namespace mivo::logging
