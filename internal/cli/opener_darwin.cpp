/*
 * Names macOS's own `open` command as the program for addresses.
 */
#include "internal/cli/opener.hpp"

namespace mivo::cli {

const char* URLOpener() { return "open"; }

}  // namespace mivo::cli
