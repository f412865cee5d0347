// The desktop's program that opens an address in the user's browser. One
// small function per platform, each in its own file (opener_darwin.cpp,
// opener_linux.cpp); the build picks one.
#pragma once

namespace mivo::cli {

// The program's name, looked up on PATH.
const char* URLOpener();

}  // namespace mivo::cli
