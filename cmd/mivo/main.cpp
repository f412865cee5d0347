// The mivo executable: both the command line and, with `mivo launch`, the
// daemon. The entry pins the main thread (it runs the start-up alerts and
// the native main loop), installs the command line's two hooks and runs the
// command tree.
#include "cmd/mivo/host_native.hpp"
#include "cmd/mivo/launch.hpp"
#include "internal/adapter/vision/lineshelper.hpp"
#include "internal/cli/cli.hpp"

int main(int argc, char** argv) {
  mivo::host::MivoPinMainThread();
  mivo::cli::SetLaunchDaemonHook(mivo::launch::LaunchDaemon);
  // The child side of accurate line reading (`mivo read-text-lines`).
  mivo::cli::SetTextLinesHook(mivo::vision::ServeTextLines);
  mivo::cli::Execute(argc, argv);
}
