#include "internal/adapter/ipc/server.hpp"

#include <unistd.h>
#include <uuid/uuid.h>

#include <future>

#include "internal/ipcendpoint/endpoint.hpp"
#include "internal/textfmt/textfmt.hpp"

namespace mivo::ipc {
namespace {

using derrors::kIPCFailed;
using ipcendpoint::Clock;
using ipcendpoint::Conn;

// The sentinel by which the reader recognises an oversized request.
const derrors::Error& ErrTooLarge() {
  static const derrors::Error err = derrors::Error::Plain("request too large");
  return err;
}

// Reads one JSON value of at most `limit` bytes from the connection.
derrors::Result<std::string> ReadValue(Conn& conn, std::size_t limit) {
  std::string buf;
  ValueScanner scanner;
  char chunk[4096];
  while (true) {
    if (buf.size() >= limit) return derrors::Fail(ErrTooLarge());
    const std::size_t want = std::min(sizeof chunk, limit - buf.size());
    auto got = conn.Read(chunk, want);
    if (!got) {
      if (derrors::Is(got.error(), ipcendpoint::ErrEOF()) && scanner.Finish() == ValueScanner::State::kComplete) {
        return buf.substr(0, scanner.End());
      }
      if (derrors::Is(got.error(), ipcendpoint::ErrEOF())) {
        return derrors::Fail(derrors::Error::Plain("unexpected end of JSON input"));
      }
      return derrors::Fail(derrors::Error::Plain("read: " + got.error().Text(), got.error()));
    }
    const std::string_view piece(chunk, *got);
    buf.append(piece);
    switch (scanner.Feed(piece)) {
      case ValueScanner::State::kComplete: return buf.substr(0, scanner.End());
      case ValueScanner::State::kError: return derrors::Fail(derrors::Error::Plain(scanner.Error()));
      case ValueScanner::State::kIncomplete: break;
    }
  }
}

}  // namespace

std::string NewTraceID() {
  uuid_t id;
  uuid_generate_random(id);
  char text[37];
  uuid_unparse_lower(id, text);
  return std::string(text, 36);
}

std::string TraceIDFrom(const ctx::Context& c) { return c.Value(kTraceIDKey).value_or(""); }

std::string_view ResponseCode(const derrors::MaybeError& err) {
  if (derrors::IsNotSupported(err)) return kCodeNotSupported;
  if (derrors::IsCode(err, derrors::kInvalidInput)) return kCodeInvalidInput;
  return kCodeActionFailed;
}

derrors::Result<std::unique_ptr<Server>> Server::New(CommandHandler handler, logging::LoggerPtr logger,
                                                     ServerOptions options) {
  auto log = logging::OrDiscard(std::move(logger))->Named("ipc");
  const std::string path = options.socket_path.empty() ? ipcendpoint::DaemonPath() : options.socket_path;
  auto listener = ipcendpoint::Listen(ctx::Context::Background(), path);
  if (!listener) return derrors::Fail(derrors::Wrap(listener.error(), kIPCFailed, "failed to create IPC endpoint"));
  log->Info("IPC server created", logging::String("endpoint", path));
  return std::unique_ptr<Server>(
      new Server(std::move(handler), std::move(log), std::move(options), std::move(*listener), path));
}

Server::Server(CommandHandler handler, logging::LoggerPtr logger, ServerOptions options,
               std::unique_ptr<ipcendpoint::Listener> listener, std::string path)
    : handler_(std::move(handler)),
      logger_(std::move(logger)),
      options_(std::move(options)),
      listener_(std::move(listener)),
      socket_path_(std::move(path)) {}

Server::~Server() {
  StopAccepting();
  if (accept_thread_.joinable()) accept_thread_.join();
  {
    // Wake every connection task so the join below is prompt.
    std::scoped_lock lock(conns_mu_);
    for (const auto& conn : conns_) (void)conn->Close();
  }
  tasks_.Wait();
}

void Server::HandleStream(std::string action, StreamHandler handler) {
  stream_handlers_[std::move(action)] = std::move(handler);
}

void Server::Start() {
  if (accept_thread_.joinable()) return;
  accept_thread_ = std::thread([this] { AcceptLoop(); });
}

void Server::AcceptLoop() {
  for (;;) {
    {
      // At the connection cap, leave further clients waiting in the
      // socket's backlog until a task finishes.
      std::unique_lock lock(conns_mu_);
      conns_cv_.wait(lock, [&] { return running_ < options_.max_connections || accept_stopped_; });
      if (accept_stopped_) break;
    }
    auto accepted = listener_->Accept();
    if (!accepted) {
      if (derrors::Is(accepted.error(), ipcendpoint::ErrClosed())) break;
      logger_->Error("Failed to accept connection", logging::Err(accepted.error()));
      continue;
    }
    std::shared_ptr<Conn> conn = std::move(*accepted);
    {
      std::scoped_lock lock(conns_mu_);
      ++running_;
      conns_.insert(conn);
    }
    tasks_.Go([this, conn] { HandleConnection(conn); });
  }
  logger_->Debug("IPC server listener closed, stopping accept loop");
}

derrors::MaybeError Server::AuthorizePeer(const Conn& conn) {
  auto peer = conn.Peer();
  if (!peer) return derrors::Wrap(peer.error(), kIPCFailed, "cannot read the credentials of the connecting process");
  if (peer->uid != ::getuid()) {
    return derrors::Newf(kIPCFailed, "connecting process belongs to uid %d rather than to this user",
                         static_cast<long long>(peer->uid));
  }
  return std::nullopt;
}

derrors::Status Server::WriteResponse(Conn& conn, Response response) {
  response.protocol = kProtocolVersion;
  conn.SetWriteDeadline(Clock::now() + options_.write_timeout);
  return conn.Write(EncodeResponse(response) + "\n");
}

void Server::LogWriteFailure(const logging::LoggerPtr& log, const derrors::Error& err) {
  if (ipcendpoint::IsPeerGone(err)) {
    log->Debug("Client disconnected before response was sent", logging::Err(err));
  } else {
    log->Error("Failed to encode response", logging::Err(err));
  }
}

void Server::Untrack(const std::shared_ptr<Conn>& conn) {
  std::scoped_lock lock(conns_mu_);
  conns_.erase(conn);
  --running_;
  conns_cv_.notify_all();
}

void Server::HandleConnection(std::shared_ptr<Conn> conn) {
  const std::string trace_id = NewTraceID();
  auto log = logger_->With({logging::String("trace_id", trace_id)});
  const ctx::Context context = ctx::WithValue(ctx::Context::Background(), kTraceIDKey, trace_id);
  struct Finish {
    Server* server;
    std::shared_ptr<Conn> conn;
    logging::LoggerPtr log;
    ~Finish() {
      if (auto closed = conn->Close(); !closed && !derrors::Is(closed.error(), ipcendpoint::ErrClosed())) {
        log->Warn("Failed to close connection", logging::Err(closed.error()));
      }
      server->Untrack(conn);
    }
  } finish{this, conn, log};

  if (auto refused = AuthorizePeer(*conn)) {
    log->Warn("Refused an IPC connection from another user", logging::Err(refused));
    return;
  }
  conn->SetReadDeadline(Clock::now() + options_.read_timeout);
  auto raw = ReadValue(*conn, kMaxCommandBytes);
  derrors::Result<Command> decoded = raw ? DecodeCommand(*raw) : derrors::Result<Command>(derrors::Fail(raw.error()));
  if (!decoded) {
    Response refusal;
    if (derrors::Is(decoded.error(), ErrTooLarge())) {
      log->Debug("Refused an oversized command", logging::Int("limit_bytes", static_cast<std::int64_t>(kMaxCommandBytes)));
      refusal = Refusal(textfmt::Sprintf("command exceeds the %d byte limit", kMaxCommandBytes), kCodeInvalidInput);
    } else {
      log->Debug("Failed to decode command", logging::Err(decoded.error()));
      refusal = Refusal(textfmt::Sprintf("failed to decode command: %v", decoded.error()), kCodeInvalidInput);
    }
    if (auto written = WriteResponse(*conn, refusal); !written) LogWriteFailure(log, written.error());
    return;
  }
  const Command& command = *decoded;
  log->Debug("Received command", logging::String("action", command.action), logging::String("version", command.version));

  const std::string version = BuildVersion();
  Response refusal;
  bool refused = false;
  if (command.protocol < 0) {
    refusal = Refusal(textfmt::Sprintf("protocol must not be negative, got %d", command.protocol), kCodeInvalidInput);
    refused = true;
  } else if (command.protocol >= 2) {
    refusal = Refusal(textfmt::Sprintf("client needs protocol %d, daemon speaks %d", command.protocol, kProtocolVersion),
                      kCodeVersionMismatch);
    refusal.version = version;
    refused = true;
  } else if (!command.version.empty() && command.version != version) {
    log->Debug("Build version mismatch", logging::String("client_version", command.version),
               logging::String("server_version", version));
    refusal = Refusal(textfmt::Sprintf("version mismatch: client=%s, server=%s \u2014 please restart the mivo daemon",
                                       command.version, version),
                      kCodeVersionMismatch);
    refusal.version = version;
    refused = true;
  }
  if (refused) {
    if (auto written = WriteResponse(*conn, refusal); !written) LogWriteFailure(log, written.error());
    return;
  }

  if (auto it = stream_handlers_.find(command.action); it != stream_handlers_.end()) {
    ServeStream(context, conn, it->second, log, command);
    return;
  }
  Response response = handler_(context, command);
  response.version = version;
  if (auto written = WriteResponse(*conn, response); !written) LogWriteFailure(log, written.error());
}

void Server::ServeStream(const ctx::Context& context, const std::shared_ptr<Conn>& conn, const StreamHandler& handler,
                         const logging::LoggerPtr& log, const Command& command) {
  const std::string version = BuildVersion();
  {
    std::scoped_lock lock(streams_mu_);
    Response refusal;
    bool refused = true;
    if (streams_closed_) {
      refusal = Refusal("the daemon is stopping", kCodeActionFailed);
    } else if (streams_.size() >= options_.max_streams) {
      refusal = Refusal(textfmt::Sprintf("at most %d streams can be open at once", options_.max_streams), kCodeBusy);
    } else {
      streams_.insert(conn);
      refused = false;
    }
    if (refused) {
      refusal.version = version;
      if (auto written = WriteResponse(*conn, refusal); !written) LogWriteFailure(log, written.error());
      return;
    }
  }
  struct Remove {
    Server* server;
    const std::shared_ptr<Conn>& conn;
    ~Remove() {
      std::scoped_lock lock(server->streams_mu_);
      server->streams_.erase(conn);
    }
  } remove{this, conn};

  conn->SetReadDeadline(std::nullopt);
  auto [stream_ctx, cancel] = ctx::WithCancel(context);
  // The client ends a stream by closing its end: read and drop until then.
  std::thread reader([conn, cancel = cancel] {
    char sink[512];
    while (conn->Read(sink, sizeof sink)) {
    }
    cancel();
  });

  bool first_written = false;
  const SendFunc send = [&](const std::string& json) -> derrors::Status {
    if (!first_written) {
      Response first = OkResponse("streaming");
      first.version = version;
      if (auto written = WriteResponse(*conn, first); !written) LogWriteFailure(log, written.error());
      first_written = true;
    }
    conn->SetWriteDeadline(Clock::now() + options_.write_timeout);
    return conn->Write(json + "\n");
  };
  const derrors::MaybeError err = handler(stream_ctx, command, send);
  if (!err || ipcendpoint::IsPeerGone(err) || stream_ctx.Done()) {
    log->Debug("Stream ended", logging::String("action", command.action));
  } else if (first_written) {
    log->Debug("Stream ended on a failed write", logging::String("action", command.action), logging::Err(err));
  } else {
    Response refusal = Refusal(err->Text(), ResponseCode(err));
    refusal.version = version;
    if (auto written = WriteResponse(*conn, refusal); !written) LogWriteFailure(log, written.error());
  }
  cancel();
  // The reader ends once the connection is closed.
  (void)conn->Close();
  reader.join();
}

derrors::Status Server::StopAccepting() {
  {
    std::scoped_lock lock(conns_mu_);
    accept_stopped_ = true;
  }
  conns_cv_.notify_all();
  return listener_ ? listener_->Close() : derrors::Status{};
}

derrors::Status Server::Stop() {
  if (stopped_) return {};
  stopped_ = true;
  // Close the listener, giving up on it after a bound.
  auto closing = std::async(std::launch::async, [this] { return StopAccepting(); });
  if (closing.wait_for(options_.listener_close_timeout) == std::future_status::timeout) {
    logger_->Warn("Timed out closing the IPC listener; abandoning it",
                  logging::Duration("waited", options_.listener_close_timeout));
  } else if (auto closed = closing.get(); !closed && !derrors::Is(closed.error(), ipcendpoint::ErrClosed())) {
    return derrors::Fail(derrors::Wrap(closed.error(), kIPCFailed, "failed to close listener"));
  }
  if (accept_thread_.joinable()) accept_thread_.join();
  {
    std::scoped_lock lock(streams_mu_);
    streams_closed_ = true;
    for (const auto& conn : streams_) (void)conn->Close();
  }
  {
    std::unique_lock lock(conns_mu_);
    if (!conns_cv_.wait_for(lock, options_.connection_wait_timeout, [&] { return running_ == 0; })) {
      logger_->Warn("Timed out waiting for IPC connections to close");
    }
  }
  // Closing the listener removed the socket file, provided it is still the
  // one this server created: a successor's socket is never removed.
  return {};
}

}  // namespace mivo::ipc
