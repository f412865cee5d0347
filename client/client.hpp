// The command line's end of the socket: one request and one reply per
// connection, or a stream of JSON lines after a first reply. Transport
// failures become coded errors; a refused command is a reply, not an error.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "internal/adapter/ipc/protocol.hpp"
#include "internal/ctx/ctx.hpp"
#include "internal/derrors/derrors.hpp"
#include "internal/ipcendpoint/conn.hpp"
#include "internal/ipcendpoint/endpoint.hpp"

namespace mivo::client {

using DialFunc = std::function<derrors::Result<std::unique_ptr<ipcendpoint::Conn>>(
    const ctx::Context&, const std::string&, ipcendpoint::DialerSettings)>;

// The socket a client dials (ipcendpoint::ClientPath).
std::string SocketPath();

class Client {
 public:
  Client(std::string path, DialFunc dial);

  // One exchange, bounded by the time-out as a whole.
  derrors::Result<ipc::Response> SendWithTimeout(ipc::Command command, std::chrono::milliseconds timeout);

  // Receives each JSON value that follows a successful first reply; an
  // error stops the stream and is returned unchanged.
  using LineFunc = std::function<derrors::Status(std::string_view json)>;
  // The first reply is returned in every case it was read; a refusal
  // returns it without error and never calls on_line.
  derrors::Result<ipc::Response> Stream(ipc::Command command, std::chrono::milliseconds timeout,
                                        const LineFunc& on_line);

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  DialFunc dial_;
};

// A client of SocketPath() with ipcendpoint::Dial.
Client NewClient(std::string path = SocketPath());

// Whether a daemon answers a ping within 500 ms (a refusal counts).
bool IsServerRunning();

}  // namespace mivo::client
