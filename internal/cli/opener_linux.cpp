/*
 * Names `xdg-open`, the freedesktop launcher, as the program for addresses.
 */
#include "internal/cli/opener.hpp"

namespace mivo::cli {

const char* URLOpener() { return "xdg-open"; }

}  // namespace mivo::cli
