#include <sys/stat.h>

#include <cerrno>
#include <ostream>

#include "client/client.hpp"
#include "internal/cli/cliutil/cliutil.hpp"

namespace mivo::cliutil {
namespace {

constexpr std::chrono::milliseconds kPingTimeout{500};

}  // namespace

derrors::Error SilentError(const derrors::Error& err) { return derrors::Error::Plain(err.Text(), err); }

bool IsSilent(const derrors::MaybeError& err) {
  // A silent error is the only plain error that repeats its cause's text.
  if (!err || err->IsCoded()) return false;
  auto cause = err->Cause();
  return cause && cause->Text() == err->Text();
}

derrors::Status RequiresRunningInstance(const std::string& socket_path) {
  const auto not_running = [] {
    return derrors::Fail(derrors::New(derrors::kIPCServerNotRunning, std::string(kNotRunningMessage)));
  };
  // Nothing at the path: nobody listens there, and there is no connection to
  // try (the usual answer of a command line run while mivo is not running).
  if (struct stat st {}; ::lstat(socket_path.c_str(), &st) != 0 && errno == ENOENT) return not_running();
  client::Client c = client::NewClient(socket_path);
  ipc::Command ping;
  ping.action = "ping";
  const client::Reply reply = c.SendWithTimeout(ping, kPingTimeout);
  if (reply.ok()) return {};
  // A time-out means something took the connection (or holds it in a full
  // backlog): a daemon that is alive, only slow to answer.
  if (derrors::IsCode(reply.error, derrors::kTimeout)) {
    return derrors::Fail(derrors::New(derrors::kTimeout, std::string(kBusyMessage)));
  }
  return not_running();
}

derrors::Status RequiresRunningInstance() { return RequiresRunningInstance(client::SocketPath()); }

bool DaemonReachable(const std::string& socket_path) {
  auto running = RequiresRunningInstance(socket_path);
  return running || derrors::IsCode(running.error(), derrors::kTimeout);
}

std::chrono::milliseconds IPCCommunicator::Timeout() const {
  // Seconds beyond a day are clamped so the deadline arithmetic cannot overflow.
  const int seconds = timeout_seconds_ > 86400 ? 86400 : timeout_seconds_;
  return std::chrono::seconds(seconds);
}

derrors::Result<ipc::Response> IPCCommunicator::SendCommand(std::string_view action,
                                                            std::vector<std::string> args) const {
  client::Client c = client::NewClient(socket_path_.empty() ? client::SocketPath() : socket_path_);
  ipc::Command command;
  command.action = std::string(action);
  command.args = std::move(args);
  client::Reply reply = c.SendWithTimeout(std::move(command), Timeout());
  if (reply.error) return derrors::Fail(SendFailure(*reply.error));
  return std::move(*reply.response);
}

derrors::Error SendFailure(const derrors::Error& client_error) {
  const std::string_view code = client_error.Code();
  if (code == derrors::kInvalidInput ||
      (code == derrors::kIPCFailed && client_error.Message() == client::kSendFailedMessage)) {
    return client_error;
  }
  return derrors::Wrap(client_error, derrors::kIPCFailed, std::string(client::kSendFailedMessage));
}

derrors::Error RefusalError(std::string_view code, const ipc::Response& response) {
  if (response.code.empty()) return derrors::New(code, response.message);
  return derrors::Newf(code, "%s (code: %s)", response.message, response.code);
}

derrors::Status IPCCommunicator::HandleResponse(std::ostream& out, const ipc::Response& response) {
  if (response.success) {
    out << response.message << '\n';
    return {};
  }
  if (response.code == ipc::kCodeVersionMismatch) {
    return derrors::Fail(RefusalError(derrors::kVersionMismatch, response));
  }
  return derrors::Fail(RefusalError(derrors::kIPCFailed, response));
}

derrors::Status IPCCommunicator::SendAndHandle(std::ostream& out, std::string_view action,
                                               std::vector<std::string> args) const {
  auto reply = SendCommand(action, std::move(args));
  if (!reply) return derrors::Fail(reply.error());
  return HandleResponse(out, *reply);
}

}  // namespace mivo::cliutil
