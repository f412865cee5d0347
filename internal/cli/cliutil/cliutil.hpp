// The frame every command of the command line stands in: the IPC
// communicator that sends one request and turns the reply into output or a
// coded error, the daemon check of request commands, the output formatter
// (JSON, status and health layouts) and the silent error of commands that
// have already printed their report.
#pragma once

#include <chrono>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/adapter/ipc/protocol.hpp"
#include "internal/derrors/derrors.hpp"

namespace mivo::cliutil {

// An error whose report the command has already printed. Its text is the
// wrapped error's and it unwraps to it; the tree prints nothing more.
derrors::Error SilentError(const derrors::Error& err);
bool IsSilent(const derrors::MaybeError& err);

// The message of a daemon that cannot be reached.
inline constexpr std::string_view kNotRunningMessage =
    "mivo is not running. Start it first with 'mivo' or 'mivo launch'";
// The message of a daemon whose socket takes the connection but that does
// not answer in time.
inline constexpr std::string_view kBusyMessage =
    "mivo is running but did not answer within 500ms; it may be busy, so try again";

// The pre-run check of every request command: a ping with a 500 ms limit.
// IPC_SERVER_NOT_RUNNING when nothing takes the connection; TIMEOUT with
// kBusyMessage when the daemon's socket does but no answer comes in time.
derrors::Status RequiresRunningInstance();
// The same against a given socket path (tests).
derrors::Status RequiresRunningInstance(const std::string& socket_path);
// Whether a daemon takes connections on the socket: RequiresRunningInstance
// succeeds or fails with TIMEOUT.
bool DaemonReachable(const std::string& socket_path);

// Sends one request with the --timeout of the command line and interprets
// the reply. An empty socket path means the client path of this user.
class IPCCommunicator {
 public:
  explicit IPCCommunicator(int timeout_seconds, std::string socket_path = {})
      : timeout_seconds_(timeout_seconds), socket_path_(std::move(socket_path)) {}

  // Transport errors come back as SendFailure makes them; the reply is
  // returned as received.
  derrors::Result<ipc::Response> SendCommand(std::string_view action, std::vector<std::string> args) const;
  // Prints the message of a successful reply as one line; a refusal becomes
  // IPC_FAILED (VERSION_MISMATCH for a version refusal).
  static derrors::Status HandleResponse(std::ostream& out, const ipc::Response& response);
  derrors::Status SendAndHandle(std::ostream& out, std::string_view action, std::vector<std::string> args) const;

  std::chrono::milliseconds Timeout() const;

 private:
  int timeout_seconds_;
  std::string socket_path_;
};

// The error of a failed exchange: IPC_FAILED "failed to send command"
// around the client's error, once (the client's failure to write the
// request is that error already), or the client's refusal of the request
// before sending it (INVALID_INPUT: not UTF-8, too long) as it is.
derrors::Error SendFailure(const derrors::Error& client_error);

// The coded error of a refused reply: `code` with the reply's message, or
// "%s (code: %s)" when the reply carries a code.
derrors::Error RefusalError(std::string_view code, const ipc::Response& response);

// How PrintJSON orders object members.
enum class KeyOrder {
  kSorted,   // ascending, as for reply data decoded into maps
  kAsGiven,  // the producer's order, as for records
};

// Prints a JSON text indented by two spaces, then a newline.
// SERIALIZATION_FAILED "failed to marshal command output" when the text is
// not JSON.
derrors::Status PrintJSON(std::ostream& out, std::string_view json, KeyOrder order = KeyOrder::kSorted);

// The status layout of `status` for the reply's data.
derrors::Status PrintStatus(std::ostream& out, const std::optional<std::string>& data);
// The health layout of `doctor` for a whole reply; the error "unhealthy
// components detected" when the reply did not succeed.
derrors::Status PrintHealth(std::ostream& out, const ipc::Response& response);

}  // namespace mivo::cliutil
