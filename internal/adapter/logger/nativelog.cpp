/*
 * Takes log lines from native code through a C function and passes them to the installed "darwin"
 * logger, or writes warnings and errors to standard error while there is none. InitializeLogger
 * replaces the logger and the bridge under one exclusive lock; the getters return copies under a
 * shared lock, so no lock is held while a line is logged.
 */
#include "internal/adapter/logger/nativelog.hpp"

#include <memory>
#include <shared_mutex>
#include <string>

#include "internal/adapter/logger/writer.hpp"
#include "internal/textfmt/textfmt.hpp"

namespace mivo::logger {
namespace {

struct NativeState {
  std::shared_mutex mu;
  logging::LoggerPtr logger;
  LoggingBridge bridge;
};

NativeState& State() {
  // Never deleted, so a native thread that logs during process exit still finds it.
  static NativeState* state = new NativeState();
  return *state;
}

}  // namespace

void InitializeLogger(const logging::LoggerPtr& logger) {
  auto& state = State();
  std::unique_lock lock(state.mu);
  state.logger = logger ? logger->Named("darwin") : nullptr;
  // The bridge holds its own logger pointer, so it has to be rebuilt whenever the logger changes.
  state.bridge = LoggingBridge(state.logger);
}

logging::LoggerPtr NativeLogger() {
  auto& state = State();
  std::shared_lock lock(state.mu);
  return state.logger;
}

LoggingBridge GetLoggingBridge() {
  auto& state = State();
  std::shared_lock lock(state.mu);
  return state.bridge;
}

}  // namespace mivo::logger

extern "C" void mivoNativeLog(int level, const char* message, const char* detail) {
  using namespace mivo;
  const std::string text = message != nullptr ? message : "";
  const auto log = logger::NativeLogger();
  if (!log) {
    if (level <= 1) return;
    const std::string line = detail != nullptr ? textfmt::Sprintf("mivo: %s: %s\n", text, detail)
                                               : textfmt::Sprintf("mivo: %s\n", text);
    (void)logger::FileWriter::Stderr()->Write(line);
    return;
  }
  const logging::Level seam = level == 0   ? logging::Level::kDebug
                              : level == 1 ? logging::Level::kInfo
                              : level == 2 ? logging::Level::kWarn
                                           : logging::Level::kError;
  // Tested before the field is built, so a disabled level costs no copy of detail.
  if (!log->Enabled(seam)) return;
  if (detail != nullptr) {
    const logging::Field field = logging::String("detail", detail);
    log->Log(seam, text, std::span<const logging::Field>(&field, 1),
             std::source_location::current());
  } else {
    log->Log(seam, text, {}, std::source_location::current());
  }
}
