/*
 * Reads the peer's credentials with a single SO_PEERCRED query.
 */
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "internal/ipcendpoint/peercred.hpp"

namespace mivo::ipcendpoint {

derrors::Result<PeerCredentials> ReadPeerCredentials(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
    return derrors::Fail(derrors::Error::Plain(std::strerror(errno)));
  }
  // Named one by one because ucred declares pid first, while PeerCredentials starts with uid.
  return PeerCredentials{cred.uid, cred.gid, cred.pid};
}

}  // namespace mivo::ipcendpoint
