// The road by which the native layer logs: the native code calls the
// C function mivoNativeLog, which hands the line to the platform package's
// logger (named "darwin" under the daemon's "app"). Before that logger is
// installed, warnings and errors go to standard error and the rest is lost.
#pragma once

#include "internal/logging/logging.hpp"

namespace mivo::logger {

// Installs the platform package's logger: the given logger named "darwin"
// (none stays none). The daemon passes its "app" logger.
void InitializeLogger(const logging::LoggerPtr& logger);

// The platform package's logger, or null before InitializeLogger.
logging::LoggerPtr NativeLogger();

// What the native callback bridges log through. A bridge taken before
// InitializeLogger keeps its absent logger and drops every line.
class LoggingBridge {
 public:
  explicit LoggingBridge(logging::LoggerPtr logger = nullptr) : logger_(std::move(logger)) {}

  template <class... F>
  void Debug(logging::Message message, const F&... fields) const {
    if (logger_) logger_->Debug(message, fields...);
  }
  template <class... F>
  void Info(logging::Message message, const F&... fields) const {
    if (logger_) logger_->Info(message, fields...);
  }
  template <class... F>
  void Warn(logging::Message message, const F&... fields) const {
    if (logger_) logger_->Warn(message, fields...);
  }
  template <class... F>
  void Error(logging::Message message, const F&... fields) const {
    if (logger_) logger_->Error(message, fields...);
  }

  const logging::LoggerPtr& logger() const { return logger_; }

 private:
  logging::LoggerPtr logger_;
};

// The current bridge (one without a logger before InitializeLogger).
LoggingBridge GetLoggingBridge();

}  // namespace mivo::logger

// Native levels: 0 debug, 1 info, 2 warn, anything else error. message may be
// null (logged as empty); detail, when not null, becomes the field "detail".
// Both strings are copied during the call. Safe on any thread.
extern "C" void mivoNativeLog(int level, const char* message, const char* detail);
