/*
 * Asks the kernel twice, since getpeereid gives the uid and gid but no pid, which takes the
 * LOCAL_PEERPID socket option; if either call fails, no partial credentials are returned.
 */
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "internal/ipcendpoint/peercred.hpp"

namespace mivo::ipcendpoint {

derrors::Result<PeerCredentials> ReadPeerCredentials(int fd) {
  PeerCredentials cred;
  if (::getpeereid(fd, &cred.uid, &cred.gid) != 0) return derrors::Fail(derrors::Error::Plain(std::strerror(errno)));
  socklen_t len = sizeof cred.pid;
  if (::getsockopt(fd, SOL_LOCAL, LOCAL_PEERPID, &cred.pid, &len) != 0) {
    return derrors::Fail(derrors::Error::Plain(std::strerror(errno)));
  }
  return cred;
}

}  // namespace mivo::ipcendpoint
