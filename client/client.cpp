#include "client/client.hpp"

namespace mivo::client {
namespace {

using derrors::kIPCFailed;
using derrors::kTimeout;
using ipcendpoint::Clock;

// Reads JSON values one at a time from a connection, keeping what follows
// a value for the next one.
class ValueReader {
 public:
  explicit ValueReader(ipcendpoint::Conn& conn) : conn_(conn) {}

  derrors::Result<std::string> Next() {
    for (;;) {
      // Skip separators between values.
      std::size_t start = 0;
      while (start < pending_.size() && (pending_[start] == '\n' || pending_[start] == ' ' ||
                                         pending_[start] == '\r' || pending_[start] == '\t')) {
        ++start;
      }
      pending_.erase(0, start);
      if (!pending_.empty()) {
        ipc::ValueScanner scanner(1 << 20);
        const auto state = scanner.Feed(pending_);
        if (state == ipc::ValueScanner::State::kError) return derrors::Fail(derrors::Error::Plain(scanner.Error()));
        if (state == ipc::ValueScanner::State::kComplete) {
          std::string value = pending_.substr(0, scanner.End());
          pending_.erase(0, scanner.End());
          return value;
        }
      }
      char chunk[4096];
      auto got = conn_.Read(chunk, sizeof chunk);
      if (!got) return derrors::Fail(got.error());
      pending_.append(chunk, *got);
    }
  }

 private:
  ipcendpoint::Conn& conn_;
  std::string pending_;
};

}  // namespace

std::string SocketPath() { return ipcendpoint::ClientPath(); }

Client::Client(std::string path, DialFunc dial) : path_(std::move(path)), dial_(std::move(dial)) {}

Client NewClient(std::string path) {
  return Client(std::move(path), [](const ctx::Context& c, const std::string& p, ipcendpoint::DialerSettings s) {
    return ipcendpoint::Dial(c, p, s);
  });
}

derrors::Result<ipc::Response> Client::SendWithTimeout(ipc::Command command, std::chrono::milliseconds timeout) {
  auto [c, cancel] = ctx::WithTimeout(ctx::Context::Background(), timeout);
  struct Release {
    ctx::CancelFunc& cancel;
    ~Release() { cancel(); }
  } release{cancel};
  auto expired = [&c] { return c.Done(); };

  auto conn = dial_(c, path_, ipcendpoint::DialerSettings{});
  if (!conn) {
    if (expired()) return derrors::Fail(derrors::New(kTimeout, "connection timeout: mivo may be unresponsive"));
    return derrors::Fail(derrors::Wrap(conn.error(), kIPCFailed, "failed to connect to mivo (is it running?)"));
  }
  const auto deadline = Clock::now() + timeout;
  (*conn)->SetReadDeadline(deadline);
  (*conn)->SetWriteDeadline(deadline);
  if (command.version.empty()) command.version = ipc::BuildVersion();
  if (auto sent = (*conn)->Write(ipc::EncodeCommand(command) + "\n"); !sent) {
    if (expired() || derrors::Is(sent.error(), ipcendpoint::ErrDeadline())) {
      return derrors::Fail(derrors::New(kTimeout, "send timeout: mivo may be unresponsive"));
    }
    return derrors::Fail(derrors::Wrap(sent.error(), kIPCFailed, "failed to send command"));
  }
  ValueReader reader(**conn);
  auto raw = reader.Next();
  derrors::Result<ipc::Response> reply = raw ? ipc::DecodeResponse(*raw) : derrors::Result<ipc::Response>(derrors::Fail(raw.error()));
  if (!reply) {
    if (expired() || derrors::Is(reply.error(), ipcendpoint::ErrDeadline())) {
      return derrors::Fail(derrors::New(kTimeout, "receive timeout: mivo may be unresponsive"));
    }
    return derrors::Fail(derrors::Wrap(reply.error(), kIPCFailed, "failed to receive response"));
  }
  if (auto closed = (*conn)->Close(); !closed) {
    return derrors::Fail(derrors::Wrap(closed.error(), kIPCFailed, "failed to close connection"));
  }
  return reply;
}

derrors::Result<ipc::Response> Client::Stream(ipc::Command command, std::chrono::milliseconds timeout,
                                              const LineFunc& on_line) {
  auto [c, cancel] = ctx::WithTimeout(ctx::Context::Background(), timeout);
  auto conn = ipcendpoint::Dial(c, path_, ipcendpoint::DialerSettings{});
  cancel();
  if (!conn) return derrors::Fail(derrors::Wrap(conn.error(), kIPCFailed, "failed to connect to mivo (is it running?)"));
  const auto deadline = Clock::now() + timeout;
  (*conn)->SetReadDeadline(deadline);
  (*conn)->SetWriteDeadline(deadline);
  if (command.version.empty()) command.version = ipc::BuildVersion();
  if (auto sent = (*conn)->Write(ipc::EncodeCommand(command) + "\n"); !sent) {
    return derrors::Fail(derrors::Wrap(sent.error(), kIPCFailed, "failed to send command"));
  }
  ValueReader reader(**conn);
  auto raw = reader.Next();
  derrors::Result<ipc::Response> first = raw ? ipc::DecodeResponse(*raw) : derrors::Result<ipc::Response>(derrors::Fail(raw.error()));
  if (!first) return derrors::Fail(derrors::Wrap(first.error(), kIPCFailed, "failed to receive response"));
  if (!first->success) return first;
  (*conn)->SetReadDeadline(std::nullopt);
  (*conn)->SetWriteDeadline(std::nullopt);
  derrors::MaybeError stream_err;
  for (;;) {
    auto line = reader.Next();
    if (!line) {
      if (!ipcendpoint::IsPeerGone(line.error())) {
        stream_err = derrors::Wrap(line.error(), kIPCFailed, "failed to read the stream");
      }
      break;
    }
    if (auto handled = on_line(*line); !handled) {
      stream_err = handled.error();
      break;
    }
  }
  auto closed = (*conn)->Close();
  if (stream_err) return derrors::Fail(*stream_err);
  if (!closed) return derrors::Fail(derrors::Wrap(closed.error(), kIPCFailed, "failed to close connection"));
  return first;
}

bool IsServerRunning() {
  Client client = NewClient(SocketPath());
  ipc::Command ping;
  ping.action = "ping";
  return client.SendWithTimeout(ping, std::chrono::milliseconds(500)).has_value();
}

}  // namespace mivo::client
