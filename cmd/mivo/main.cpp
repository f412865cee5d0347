// The mivo executable: both the command line and, with `mivo launch`, the
// daemon. The entry installs the command line's hooks and runs the tree.
#include "internal/cli/cli.hpp"

int main(int argc, char** argv) {
  // The daemon and the lines helper join here once they are built; until
  // then `launch` reports that this build cannot start one.
  mivo::cli::SetLaunchDaemonHook([](const std::string&) -> mivo::derrors::Status {
    return mivo::derrors::Failf(mivo::derrors::kNotSupported, "the daemon is not available in this build");
  });
  mivo::cli::Execute(argc, argv);
}
