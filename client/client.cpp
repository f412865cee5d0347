#include "client/client.hpp"

#include <algorithm>

namespace mivo::client {
namespace {

using derrors::kIPCFailed;
using derrors::kTimeout;
using ipcendpoint::Clock;

bool IsSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

Reply Failed(derrors::Error err) { return Reply{std::nullopt, std::move(err)}; }

// The dialer's settings for an exchange of the given time-out: a connect
// time-out of 2 s, or less when the whole exchange has less.
ipcendpoint::DialerSettings DialSettings(std::chrono::milliseconds timeout) {
  ipcendpoint::DialerSettings settings;
  settings.connect_timeout = std::min(settings.connect_timeout, timeout);
  return settings;
}

// The request as it goes out: one JSON value and a line feed, with the
// build version when it carries none. A request the socket cannot carry
// unchanged (not UTF-8, too long) is refused here, before any connection.
derrors::Result<std::string> RequestText(ipc::Command command) {
  if (command.version.empty()) command.version = ipc::BuildVersion();
  auto text = ipc::EncodeCommand(command);
  if (text) text->push_back('\n');
  return text;
}

// Whether a failed write of the request may have met a daemon that answered
// and hung up before reading it all (a request beyond its limit, refused):
// the answer then waits to be read, and is the exchange's outcome; the write
// error is reported only when there is none.
bool PeerHungUp(const derrors::Error& err) {
  return ipcendpoint::IsPeerGone(err) && !derrors::Is(err, ipcendpoint::ErrClosed());
}

derrors::Result<ipc::Response> ReadResponse(ValueReader& reader) {
  auto raw = reader.Next();
  if (!raw) return derrors::Fail(raw.error());
  return ipc::DecodeResponse(*raw);
}

}  // namespace

derrors::Result<std::string> ValueReader::Next() {
  for (;;) {
    if (scanned_ < pending_.size()) {
      const auto state = scanner_.Feed(std::string_view(pending_).substr(scanned_));
      scanned_ = pending_.size();
      if (state == ipc::ValueScanner::State::kError) return derrors::Fail(derrors::Error::Plain(scanner_.Error()));
      if (state == ipc::ValueScanner::State::kComplete) {
        const std::size_t end = scanner_.End();
        std::size_t begin = 0;
        while (begin < end && IsSpace(pending_[begin])) ++begin;
        std::string value;
        if (begin == 0 && end == pending_.size()) {
          value = std::move(pending_);
          pending_.clear();
        } else {
          value = pending_.substr(begin, end - begin);
          // What follows the value is the next one's start, not scanned yet.
          pending_.erase(0, end);
        }
        scanned_ = 0;
        scanner_ = ipc::ValueScanner(ipc::kMaxJSONDepth);
        return value;
      }
    }
    char chunk[16384];
    auto got = conn_.Read(chunk, sizeof chunk);
    if (!got) {
      // A number or literal at the top level ends with the input.
      if (derrors::Is(got.error(), ipcendpoint::ErrEOF()) &&
          std::any_of(pending_.begin(), pending_.end(), [](char c) { return !IsSpace(c); }) &&
          scanner_.Finish() == ipc::ValueScanner::State::kComplete) {
        std::string value = pending_.substr(0, scanner_.End());
        pending_.clear();
        scanned_ = 0;
        scanner_ = ipc::ValueScanner(ipc::kMaxJSONDepth);
        value.erase(0, value.find_first_not_of(" \n\r\t"));
        return value;
      }
      return derrors::Fail(got.error());
    }
    pending_.append(chunk, *got);
  }
}

std::string SocketPath() { return ipcendpoint::ClientPath(); }

Client::Client(std::string path, DialFunc dial) : path_(std::move(path)), dial_(std::move(dial)) {}

Client NewClient(std::string path) {
  return Client(std::move(path), [](const ctx::Context& c, const std::string& p, ipcendpoint::DialerSettings s) {
    return ipcendpoint::Dial(c, p, s);
  });
}

Reply Client::SendWithTimeout(ipc::Command command, std::chrono::milliseconds timeout) {
  // The exchange's deadline bounds every step. It is kept as a time point
  // rather than a context with a deadline: that would start the process's
  // deadline timer, which a short command line run has no use for.
  const auto deadline = Clock::now() + timeout;
  auto expired = [&deadline](const derrors::Error& err) {
    return Clock::now() >= deadline || derrors::Is(err, ipcendpoint::ErrDeadline());
  };

  auto request = RequestText(std::move(command));
  if (!request) return Failed(request.error());
  auto conn = dial_(ctx::Context::Background(), path_, DialSettings(timeout));
  if (!conn) {
    if (Clock::now() >= deadline) return Failed(derrors::New(kTimeout, "connection timeout: mivo may be unresponsive"));
    return Failed(derrors::Wrap(conn.error(), kIPCFailed, "failed to connect to mivo (is it running?)"));
  }
  (*conn)->SetReadDeadline(deadline);
  (*conn)->SetWriteDeadline(deadline);
  derrors::MaybeError unsent;
  if (auto sent = (*conn)->Write(*request); !sent) {
    if (expired(sent.error())) return Failed(derrors::New(kTimeout, "send timeout: mivo may be unresponsive"));
    unsent = derrors::Wrap(sent.error(), kIPCFailed, std::string(kSendFailedMessage));
    if (!PeerHungUp(sent.error())) return Failed(*unsent);
  }
  ValueReader reader(**conn);
  auto reply = ReadResponse(reader);
  if (!reply) {
    if (unsent) return Failed(*unsent);
    if (expired(reply.error())) return Failed(derrors::New(kTimeout, "receive timeout: mivo may be unresponsive"));
    return Failed(derrors::Wrap(reply.error(), kIPCFailed, "failed to receive response"));
  }
  Reply out{std::move(*reply), std::nullopt};
  if (auto closed = (*conn)->Close(); !closed) {
    out.error = derrors::Wrap(closed.error(), kIPCFailed, "failed to close connection");
  }
  return out;
}

Reply Client::Stream(ipc::Command command, std::chrono::milliseconds timeout, const LineFunc& on_line) {
  auto request = RequestText(std::move(command));
  if (!request) return Failed(request.error());
  auto conn = dial_(ctx::Context::Background(), path_, DialSettings(timeout));
  if (!conn) return Failed(derrors::Wrap(conn.error(), kIPCFailed, "failed to connect to mivo (is it running?)"));
  const auto deadline = Clock::now() + timeout;
  (*conn)->SetReadDeadline(deadline);
  (*conn)->SetWriteDeadline(deadline);
  derrors::MaybeError unsent;
  if (auto sent = (*conn)->Write(*request); !sent) {
    unsent = derrors::Wrap(sent.error(), kIPCFailed, std::string(kSendFailedMessage));
    if (!PeerHungUp(sent.error())) return Failed(*unsent);
  }
  ValueReader reader(**conn);
  auto first = ReadResponse(reader);
  if (!first) return Failed(unsent ? *unsent : derrors::Wrap(first.error(), kIPCFailed, "failed to receive response"));
  Reply out{std::move(*first), std::nullopt};
  if (!out.response->success) return out;
  // The stream may last indefinitely once it has begun.
  (*conn)->SetReadDeadline(std::nullopt);
  (*conn)->SetWriteDeadline(std::nullopt);
  for (;;) {
    auto line = reader.Next();
    if (!line) {
      if (!ipcendpoint::IsPeerGone(line.error())) {
        out.error = derrors::Wrap(line.error(), kIPCFailed, "failed to read the stream");
      }
      break;
    }
    if (auto handled = on_line(*line); !handled) {
      out.error = handled.error();
      break;
    }
  }
  auto closed = (*conn)->Close();
  if (!out.error && !closed) out.error = derrors::Wrap(closed.error(), kIPCFailed, "failed to close connection");
  return out;
}

bool IsServerRunning() {
  Client client = NewClient(SocketPath());
  ipc::Command ping;
  ping.action = "ping";
  return client.SendWithTimeout(ping, std::chrono::milliseconds(500)).ok();
}

}  // namespace mivo::client
