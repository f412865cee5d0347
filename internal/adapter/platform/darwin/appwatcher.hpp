// Starting and stopping the native app watcher (appwatcher_native.hpp),
// whose events reach the receiver installed with SetAppWatcher (slots.hpp).
#pragma once

namespace mivo::platform::darwin {

void StartAppWatcher();
void StopAppWatcher();

}  // namespace mivo::platform::darwin
