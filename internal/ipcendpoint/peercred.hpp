// Who is at the other end of a connected Unix-domain socket, as the kernel
// reports it. One small function per platform, each in its own file
// (peercred_linux.cpp, peercred_darwin.cpp); the build picks one.
#pragma once

#include <sys/types.h>

#include "internal/derrors/derrors.hpp"

namespace mivo::ipcendpoint {

struct PeerCredentials {
  uid_t uid = 0;
  gid_t gid = 0;
  pid_t pid = 0;
};

// The credentials of the process connected to `fd`; a plain error with the
// system's text when the kernel does not tell.
derrors::Result<PeerCredentials> ReadPeerCredentials(int fd);

}  // namespace mivo::ipcendpoint
