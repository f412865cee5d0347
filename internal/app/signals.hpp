// The shutdown signals as a readable descriptor, for the daemon's shutdown:
// SIGINT, SIGTERM and SIGHUP (a daemon launched from a terminal is hung up
// when the terminal closes, and then shuts down as for the other two).
// SIGQUIT keeps the system's default action.
//
// Catch installs a process-wide handler that writes each signal to a pipe
// (the only async-signal-safe hand-off); Release restores the default
// action. A signal caught before anyone reads the pipe stays there, so one
// that arrives while the daemon is still starting is answered once it waits
// for shutdown. Private to the App; any thread.
#pragma once

#include <signal.h>

#include <array>

#include "internal/derrors/derrors.hpp"

namespace mivo::app::signals {

inline constexpr std::array<int, 3> kShutdownSignals = {SIGINT, SIGTERM, SIGHUP};

// Installs the handler; the pipe is made on the first call and kept for the
// life of the process. Fails (and installs nothing) when the pipe cannot be
// made.
derrors::Status Catch();
// From here on the shutdown signals take the system's default action;
// signals caught and not yet taken are dropped.
void Release();
// Readable while a caught signal waits to be taken; -1 before Catch.
int Fd();
// Takes one caught signal off the pipe; false when none waited.
bool Take();

}  // namespace mivo::app::signals
