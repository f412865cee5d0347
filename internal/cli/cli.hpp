// The `mivo` command tree: the root with its persistent flags, the error and
// exit policy, and every command of the command line. The process entry
// installs the two hooks and then calls Execute.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/cli/configbackend.hpp"
#include "internal/ctx/ctx.hpp"
#include "internal/derrors/derrors.hpp"

namespace mivo::cli {

// Starts the daemon with the --config path; returns once it has ended.
using LaunchHook = std::function<derrors::Status(const std::string& config_path)>;
// The child side of the lines helper: one request on in, one answer on out.
using TextLinesHook = std::function<derrors::Status(const ctx::Context&, std::istream& in, std::ostream& out)>;

// Hooks of the process; empty until the entry sets them.
void SetLaunchDaemonHook(LaunchHook hook);
void SetTextLinesHook(TextLinesHook hook);

// What one run of the tree talks to. Unset members take the process's own.
struct Options {
  std::ostream* out = nullptr;
  std::ostream* err = nullptr;
  std::istream* in = nullptr;
  // The socket a request goes to; "" is this user's client path.
  std::string socket_path;
  std::shared_ptr<const ConfigBackend> config;
  // Whether the executable runs from inside an application bundle.
  std::function<bool()> app_bundle;
  // Opens an address in the browser.
  std::function<derrors::Status(const std::string& url)> open_url;
};

// Runs the tree on the arguments (without the program name) and answers the
// exit status: 1 for every error, 0 otherwise. Errors are printed once, on
// the error stream, unless the command already printed its report.
int Run(const std::vector<std::string>& args, Options options = {});

// Run on the process arguments, then ends the process with its status.
[[noreturn]] void Execute(int argc, char** argv);

// Whether the executable path (symbolic links resolved) lies inside an
// application bundle (".app/Contents/MacOS").
bool IsRunningFromAppBundle();
// The same decision for a given executable path and working directory.
bool IsAppBundlePath(std::string_view exe, std::string_view working_dir);

// A completion script for "bash", "zsh" or "fish", generated from the tree.
derrors::Result<std::string> CompletionScript(std::string_view shell);

// The agent guide of a build version, placeholders filled.
std::string RenderAgentGuide(std::string_view version);

}  // namespace mivo::cli
