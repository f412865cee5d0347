// Where the daemon's per-user socket lives, and how it is created and
// dialled so that only its owner can reach it. Every call reads the
// environment and the file system afresh; nothing is cached.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "internal/ctx/ctx.hpp"
#include "internal/derrors/derrors.hpp"
#include "internal/ipcendpoint/conn.hpp"

namespace mivo::ipcendpoint {

inline constexpr const char* kSocketName = "mivo.sock";

// The path the daemon listens on: the first candidate directory joined
// with "mivo.sock".
std::string DaemonPath();
// The path a client dials: the first candidate whose directory is private
// and whose socket the user owns, else the legacy path when it holds an
// owned socket, else the daemon's path.
std::string ClientPath();

// Prepares the directory and the socket path and listens there. Start-up is
// exclusive: a lock beside the socket ("<path>.lock"), held by the listener,
// lets one daemon at a time past this point. A socket file left by a crashed
// daemon (connecting is refused) is removed; one a daemon still serves, even
// with its backlog full, never is. The directory is narrowed to 0700 only
// when it is one of the per-user candidates or was created here.
derrors::Result<std::unique_ptr<Listener>> Listen(const ctx::Context& c, const std::string& path);

struct DialerSettings {
  std::chrono::milliseconds connect_timeout{2000};
};

// Connects to the socket; the error is the platform's dial error.
derrors::Result<std::unique_ptr<Conn>> Dial(const ctx::Context& c, const std::string& path,
                                            DialerSettings settings = {});

// Removes the socket file; a missing file is no error.
derrors::Status Cleanup(const std::string& path);

// The not-exist error of the platform, as it appears in cause chains.
const derrors::Error& ErrNotExist();
// The cause under a Listen failure whose endpoint lock another process
// holds: a daemon is starting there or serving (its socket may not exist
// yet).
const derrors::Error& ErrEndpointLocked();

// Lexical path join that cleans the result ("//", trailing "/", "." and "..").
std::string JoinPath(const std::string& a, const std::string& b);
std::string CleanPath(const std::string& path);

namespace internal {
// The candidate directories, runtime first.
std::vector<std::string> EndpointDirs();
std::string LegacyEndpointPath();
derrors::Status VerifyPrivateDir(const std::string& dir);
derrors::Status VerifyOwnedSocket(const std::string& path);
derrors::Status PrepareEndpointDir(const std::string& dir);
derrors::Status PrepareEndpoint(const std::string& path);
}  // namespace internal

}  // namespace mivo::ipcendpoint
