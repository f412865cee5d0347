// The mivo executable: both the command line and, with `mivo launch`, the
// daemon. The entry installs the command line's hooks and runs the tree.
#include "internal/adapter/vision/lineshelper.hpp"
#include "internal/cli/cli.hpp"

int main(int argc, char** argv) {
  // The daemon joins here once it is built; until then `launch` reports
  // that this build cannot start one.
  mivo::cli::SetLaunchDaemonHook([](const std::string&) -> mivo::derrors::Status {
    return mivo::derrors::Failf(mivo::derrors::kNotSupported, "the daemon is not available in this build");
  });
  // The child side of accurate line reading (`mivo read-text-lines`).
  mivo::cli::SetTextLinesHook(mivo::vision::ServeTextLines);
  mivo::cli::Execute(argc, argv);
}
