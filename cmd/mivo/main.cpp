// The mivo executable: both the command line and, with `mivo launch`, the
// daemon. Until the command tree lands it only prints its usage.
#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kUsage =
    "mivo drives the pointer and the user interface from the keyboard.\n"
    "\n"
    "Usage:\n"
    "  mivo [command]\n"
    "\n"
    "Available commands:\n"
    "  launch      Start the daemon\n"
    "\n"
    "This build runs over the in-memory desktop stand-in (macshim).\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "launch") == 0) {
    std::fputs("mivo: the daemon is not built yet\n", stderr);
    std::fputs(kUsage, stdout);
    return 0;
  }
  std::fputs(kUsage, stdout);
  return 0;
}
