// Private to the command line: the per-user launchd agent that runs
// `mivo launch` at login. Everything is local: one property-list file under
// ~/Library/LaunchAgents and the `launchctl` program, found on PATH. None of
// it talks to the daemon.
//
// Not thread-safe in any interesting sense: each operation runs its launchctl
// calls one after another and waits for each.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/derrors/derrors.hpp"

namespace mivo::cli::launchd {

inline constexpr std::string_view kServiceLabel = "com.zarvane.mivo";

// "gui/<uid>" and "gui/<uid>/com.zarvane.mivo".
std::string ServiceDomain();
std::string ServiceTarget();

// "~" or "~/rest" with the home directory put in; any other path as given.
// A missing home directory is an error.
derrors::Result<std::string> ExpandPath(std::string_view path);
// ~/Library/LaunchAgents/com.zarvane.mivo.plist.
derrors::Result<std::string> PlistPath();
// The daemon's standard-error log: daemon.err.log in the log directory.
derrors::Result<std::string> DaemonStderrPath();

// The executable as the system reports it, made absolute against the working
// directory (a leading "./" dropped), symbolic links resolved.
derrors::Result<std::string> ResolveBinaryPath(std::string_view reported,
                                               std::string_view working_dir);
derrors::Result<std::string> BinaryPath();

// The agent's property list for the executable and the standard-error log;
// both are escaped for XML text.
std::string RenderPlist(std::string_view binary_path, std::string_view stderr_path);

// Runs launchctl with the arguments and answers its standard output and
// standard error together; EXEC_FAILED "launchctl <verb>: <output>" when it
// cannot start or exits non-zero.
derrors::Result<std::string> LaunchctlOutput(const std::vector<std::string>& args);
// Whether launchd knows the agent ("print" of the target succeeds).
bool IsServiceLoaded();
// Readers of launchctl's output: the agent's line of "print-disabled" says
// it is disabled; "print" shows it running.
bool LaunchdDisabled(std::string_view output);
bool LaunchdRunning(std::string_view output);

derrors::Status InstallService();
derrors::Status UninstallService();
derrors::Status StartService();
derrors::Status StopService();
derrors::Status RestartService();

struct ServiceStatus {
  bool supported = true;
  bool installed = false;
  bool running = false;
  bool starts_at_login = false;
  std::string message;
  std::string error;

  // The record as a JSON object, members in the order above.
  std::string ToJSON() const;
};
// Never fails: launchctl's failures show in the record.
ServiceStatus StatusService();

}  // namespace mivo::cli::launchd
