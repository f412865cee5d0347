// The command line's end of the socket: one request and one reply per
// connection, or a stream of JSON lines after a first reply. Transport
// failures become coded errors; a refused command is a reply, not an error.
// A request the socket cannot carry unchanged (a string that is not UTF-8,
// a text beyond the daemon's limit) is refused with INVALID_INPUT before
// any connection is made. A daemon that answers and hangs up before it has
// read the whole request (one it refuses) breaks the pipe: its answer is
// read all the same and is the outcome.
//
// A Client holds only its path and dial function; each call uses a
// connection of its own, so any number of calls may run at once.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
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

// The message of IPC_FAILED when the request could not be written.
inline constexpr std::string_view kSendFailedMessage = "failed to send command";

// The socket a client dials (ipcendpoint::ClientPath).
std::string SocketPath();

// What an exchange gives back: the reply when one was read, and the error
// that ended the exchange, if any. Both are set when the reply arrived and
// something after it failed: closing the connection, or a stream line.
struct Reply {
  std::optional<ipc::Response> response;
  derrors::MaybeError error;

  bool ok() const { return !error; }
};

class Client {
 public:
  Client(std::string path, DialFunc dial);

  // One exchange, bounded by the time-out as a whole.
  Reply SendWithTimeout(ipc::Command command, std::chrono::milliseconds timeout);

  // Receives each JSON value that follows a successful first reply; an
  // error stops the stream and is returned unchanged.
  using LineFunc = std::function<derrors::Status(std::string_view json)>;
  // The time-out bounds the dial and the first reply; the stream itself
  // lasts until the daemon ends it. The first reply is returned whenever it
  // was read; a refusal comes back without error and never calls on_line.
  Reply Stream(ipc::Command command, std::chrono::milliseconds timeout, const LineFunc& on_line);

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  DialFunc dial_;
};

// A client of the path with ipcendpoint::Dial.
Client NewClient(std::string path = SocketPath());

// Whether a daemon answers a ping within 500 ms (a refusal counts).
bool IsServerRunning();

// Reads JSON values one after another from a connection. Each byte is
// scanned once, however the values arrive in pieces, and nesting beyond the
// protocol's limit fails before any parser sees it.
class ValueReader {
 public:
  explicit ValueReader(ipcendpoint::Conn& conn) : conn_(conn) {}

  // The next value's bytes, without the white space around it; the read
  // error (ipcendpoint::ErrEOF at the end) or the scanner's fault.
  derrors::Result<std::string> Next();

 private:
  ipcendpoint::Conn& conn_;
  std::string pending_;     // received bytes not yet handed out
  std::size_t scanned_ = 0;  // bytes of pending_ the scanner has seen
  ipc::ValueScanner scanner_{ipc::kMaxJSONDepth};
};

}  // namespace mivo::client
