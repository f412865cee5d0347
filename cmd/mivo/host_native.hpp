// The process's ties to the platform: the main thread that runs the native
// main loop, and the desktop the daemon runs over (here the stand-in's,
// started from its environment variables: desktop file, record, control
// socket).
#pragma once

#include <string>

namespace mivo::host {

// Marks the calling thread as the process's main thread for good.
void MivoPinMainThread();
// Starts the desktop session once for the life of the process; the
// message of a desktop that cannot start (a malformed desktop file), else "".
std::string MivoStartDesktop();
// Before the process ends: the desktop stops taking outside connections
// and removes what it made on disk for them (the stand-in's control
// socket).
void MivoEndDesktop();

}  // namespace mivo::host
