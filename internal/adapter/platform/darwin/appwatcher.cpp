/*
 * Writes a debug log line before passing each start or stop request on to the native app watcher,
 * which does the work.
 */
#include "internal/adapter/platform/darwin/appwatcher.hpp"

#include "internal/adapter/logger/nativelog.hpp"
#include "internal/adapter/platform/darwin/appwatcher_native.hpp"

namespace mivo::platform::darwin {

void StartAppWatcher() {
  logger::GetLoggingBridge().Debug("Starting app watcher");
  MivoStartAppWatcher();
}

void StopAppWatcher() {
  logger::GetLoggingBridge().Debug("Stopping app watcher");
  MivoStopAppWatcher();
}

}  // namespace mivo::platform::darwin
