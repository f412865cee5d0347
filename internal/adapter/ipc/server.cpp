#include "internal/adapter/ipc/server.hpp"

#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>

#include "internal/adapter/ipc/reader.hpp"
#include "internal/ipcendpoint/endpoint.hpp"
#include "internal/ipcendpoint/hangup.hpp"
#include "internal/syncutil/syncutil.hpp"
#include "internal/textfmt/textfmt.hpp"

namespace mivo::ipc {
namespace {

using derrors::kIPCFailed;
using ipcendpoint::Clock;
using ipcendpoint::Conn;

// Idle workers kept once a burst of connections has passed.
constexpr std::size_t kSpareWorkers = 4;

// Random bytes for trace ids, fetched from the system a page at a time.
void RandomBytes(unsigned char* out, std::size_t n) {
  thread_local unsigned char pool[4096];
  thread_local std::size_t left = 0;
  while (n > 0) {
    if (left == 0) {
      std::size_t filled = 0;
      while (filled < sizeof pool) {
        const ssize_t got = ::getrandom(pool + filled, sizeof pool - filled, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
          std::fprintf(stderr, "mivo: cannot obtain random bytes for a trace id: %s\n", std::strerror(errno));
          std::abort();
        }
        filled += static_cast<std::size_t>(got);
      }
      left = sizeof pool;
    }
    const std::size_t take = std::min(n, left);
    std::memcpy(out, pool + sizeof pool - left, take);
    // Bytes handed out are not kept.
    std::memset(pool + sizeof pool - left, 0, take);
    left -= take;
    out += take;
    n -= take;
  }
}

// The worker threads alive. Kept apart from the core: a worker counts itself
// out only after it has let go of the core, so that whoever waits for the
// roster to empty knows the core's last user is gone.
struct Roster {
  std::mutex mu;
  std::condition_variable cv;
  std::size_t threads = 0;

  void Join() {
    std::scoped_lock lock(mu);
    ++threads;
  }
  void Leave() {
    std::scoped_lock lock(mu);
    --threads;
    cv.notify_all();
  }
  template <class Duration>
  void WaitEmpty(Duration bound) {
    std::unique_lock lock(mu);
    cv.wait_for(lock, bound, [&] { return threads == 0; });
  }
};

// The result of a listener close run on a task of its own, which the
// stopping thread may stop waiting for.
struct CloseResult {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<derrors::Status> status;
};

// A request read from its connection and admitted, on its way to a
// handler: now, or once a slot is free.
struct Request {
  std::shared_ptr<Conn> conn;
  logging::LoggerPtr log;
  Command command;
  std::uint64_t serial = 0;
  bool priority = false;  // answered at once, without a slot
  ctx::Context context;   // the handler's; ends when the client hangs up
  ctx::CancelFunc cancel;
  // Declared last, so that it ends before the connection can be closed.
  ipcendpoint::HangUpWatch::Registration watch;
};

// A request the Reader has finished reading, on its way to a runner.
struct ReadJob {
  Reader::Pending pending;
  derrors::Result<std::string> raw;
};

void CloseConn(Conn& conn, const logging::LoggerPtr& log) {
  if (auto closed = conn.Close(); !closed && !derrors::Is(closed.error(), ipcendpoint::ErrClosed())) {
    log->Warn("Failed to close connection", logging::Err(closed.error()));
  }
}

// Ends a request that will not run: its watch, its context, its connection.
void EndUnserved(Request& request) {
  request.watch.Reset();
  request.cancel();
  CloseConn(*request.conn, request.log);
}

void LogDropped(const Request& request) {
  request.log->Debug("Dropped a waiting request whose client has gone",
                     logging::String("action", request.command.action));
}

}  // namespace

std::string NewTraceID() {
  unsigned char b[16];
  RandomBytes(b, sizeof b);
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kHex[b[i] >> 4];
    text += kHex[b[i] & 0x0f];
  }
  return text;
}

std::string TraceIDFrom(const ctx::Context& c) { return c.Value(kTraceIDKey).value_or(""); }

std::string_view ResponseCode(const derrors::MaybeError& err) {
  if (derrors::IsNotSupported(err)) return kCodeNotSupported;
  if (derrors::IsCode(err, derrors::kInvalidInput)) return kCodeInvalidInput;
  return kCodeActionFailed;
}

// Everything the workers use. Each worker holds it by a shared pointer, so
// a worker still waiting on a listener whose close was abandoned keeps it
// alive after the Server is gone; such a worker never serves again.
struct Server::Core {
  CommandHandler handler;
  logging::LoggerPtr logger;
  ServerOptions options;
  std::shared_ptr<ipcendpoint::Listener> listener;
  std::string socket_path;
  std::map<std::string, StreamHandler> stream_handlers;  // written before Start only

  std::mutex mu;
  std::condition_variable cv;              // running or workers went down
  std::set<std::shared_ptr<Conn>> conns;   // open connections, served or waiting
  std::size_t running = 0;                 // connections held by workers
  std::size_t slots = 0;                   // requests running that hold a slot
  std::deque<Request> waiting;             // requests waiting for a slot, oldest first
  std::uint64_t next_serial = 0;
  std::size_t workers = 0;                 // worker threads alive
  std::size_t idle = 0;                    // workers waiting in Accept
  std::deque<ReadJob> ready;               // requests read apart, waiting for a runner
  std::size_t runners = 0;                 // threads serving requests read apart
  bool stopped = false;                    // nothing more is served

  std::mutex streams_mu;
  std::set<std::shared_ptr<Conn>> streams;  // open streams
  bool streams_closed = false;

  std::shared_ptr<Roster> roster = std::make_shared<Roster>();

  // The parent of every request's context, cancelled when the server stops:
  // a handler that waits (a sleep, a wait for a mode to end) ends then, so
  // the wait for running handlers at shutdown is short.
  ctx::Context base;
  ctx::CancelFunc cancel_base;

  // Tells when clients hang up; null when the platform could not make one
  // (requests then run to their end whatever the client does).
  std::unique_ptr<ipcendpoint::HangUpWatch> watch;

  // Reads the requests of slow clients; null when it could not be made
  // (the workers then read every request themselves). Made by Start.
  std::unique_ptr<Reader> reader;
  std::weak_ptr<Core> self;

  // The reader, the waiting requests (which end with their watches) and the
  // watch's callbacks use this core: they go before anything else.
  ~Core();

  // Runs loop(core) on a detached thread the roster counts; the error of a
  // thread that cannot be started.
  static derrors::Status StartCounted(const std::shared_ptr<Core>& core, void (*loop)(std::shared_ptr<Core>));
  // Starts one more worker; mu is held. A worker that cannot be started is
  // counted out again and its error answered.
  static derrors::Status SpawnWorker(const std::shared_ptr<Core>& core);
  // A worker's loop; it returns once the worker leaves the pool.
  static void Work(std::shared_ptr<Core> core);
  // Marks the server stopped; answers whether it was already.
  bool MarkStopped();
  void CloseConnections();
  // Serves a connection the worker has just accepted: reads its request,
  // unless the client is slow to send it (the reader then takes it over),
  // and serves it.
  void ServeConnection(const std::shared_ptr<Conn>& conn);
  // Hands a request that is slow to arrive to the reader.
  void Park(Reader::Pending pending);
  // Called by the reader with a request it has read: a runner serves it.
  void OnRead(Reader::Pending pending, derrors::Result<std::string> raw);
  // A runner's loop: serves requests read apart until none is ready.
  static void ServeReady(std::shared_ptr<Core> core);
  // Ends the requests read apart that no runner has taken up.
  void DropReady();
  // Checks the request read off the connection and serves it, then the
  // waiting requests its slot passes to.
  void ServeRead(const Reader::Pending& pending, derrors::Result<std::string> raw);
  // Checks the request; a refusal is written and the connection closed
  // here.
  std::optional<Request> Admit(const Reader::Pending& pending, derrors::Result<std::string> raw);
  // Whether the request runs now; otherwise it waits its turn or has been
  // refused.
  bool TakeSlot(Request& request);
  void Serve(Request& request);
  // Lets go of a served request; answers the waiting one its slot passes to.
  std::optional<Request> Finish(Request request);
  // Drops the waiting request of a client that hung up.
  void DropWaiting(std::uint64_t serial);
  void DropAllWaiting();
  // Forgets a connection closed by the worker that held it.
  void Release(const std::shared_ptr<Conn>& conn);
  derrors::Status WriteResponse(Conn& conn, Response response) const;
  void WriteAndLog(Conn& conn, const Response& response, const logging::LoggerPtr& log) const;
  void ServeStream(const ctx::Context& context, const std::shared_ptr<Conn>& conn, const StreamHandler& handler,
                   const logging::LoggerPtr& log, const Command& command);
  static derrors::MaybeError AuthorizePeer(const Conn& conn);
};

Server::Core::~Core() {
  if (reader) reader->Stop();
  DropReady();
  DropAllWaiting();
  watch.reset();
}

derrors::Status Server::Core::StartCounted(const std::shared_ptr<Core>& core, void (*loop)(std::shared_ptr<Core>)) {
  core->roster->Join();
  auto thread = syncutil::StartThread([core, loop, roster = core->roster]() mutable {
    loop(std::move(core));  // lets go of the core before counting out
    roster->Leave();
  });
  if (!thread) {
    core->roster->Leave();
    return derrors::Fail(thread.error());
  }
  thread->detach();
  return {};
}

derrors::Status Server::Core::SpawnWorker(const std::shared_ptr<Core>& core) {
  ++core->workers;
  ++core->idle;
  auto started = StartCounted(core, &Work);
  if (!started) {
    --core->workers;
    --core->idle;
  }
  return started;
}

void Server::Core::Work(std::shared_ptr<Core> core) {
  const std::size_t max_workers = core->options.max_connections + core->options.reserved_connections;
  for (;;) {
    auto accepted = core->listener->Accept();
    std::shared_ptr<Conn> conn;
    {
      std::scoped_lock lock(core->mu);
      --core->idle;
      if (!accepted && !derrors::Is(accepted.error(), ipcendpoint::ErrClosed()) && !core->stopped) {
        // The loop never stops on an accept error other than a closed
        // listener.
        ++core->idle;
        core->logger->Error("Failed to accept connection", logging::Err(accepted.error()));
        continue;
      }
      if (!accepted || core->stopped) {
        if (core->workers == 1) core->logger->Debug("IPC server listener closed, stopping accept loop");
        --core->workers;
        core->cv.notify_all();
        return;
      }
      conn = std::move(*accepted);
      ++core->running;
      core->conns.insert(conn);
      // Keep someone waiting in Accept while this connection is served.
      // Without one, this worker takes the next connection once done.
      if (core->idle == 0 && core->workers < max_workers) {
        if (auto spawned = SpawnWorker(core); !spawned) {
          core->logger->Error("Failed to start a connection worker", logging::Err(spawned.error()));
        }
      }
    }
    core->ServeConnection(conn);
    {
      std::scoped_lock lock(core->mu);
      if (core->stopped || core->idle >= kSpareWorkers) {
        --core->workers;
        core->cv.notify_all();
        return;
      }
      ++core->idle;
      core->cv.notify_all();
    }
  }
}

bool Server::Core::MarkStopped() {
  std::scoped_lock lock(mu);
  return std::exchange(stopped, true);
}

void Server::Core::CloseConnections() {
  std::scoped_lock lock(mu);
  for (const auto& conn : conns) (void)conn->Close();
}

derrors::MaybeError Server::Core::AuthorizePeer(const Conn& conn) {
  auto peer = conn.Peer();
  if (!peer) return derrors::Wrap(peer.error(), kIPCFailed, "cannot read the credentials of the connecting process");
  if (peer->uid != ::getuid()) {
    return derrors::Newf(kIPCFailed, "connecting process belongs to uid %d rather than to this user",
                         static_cast<long long>(peer->uid));
  }
  return std::nullopt;
}

derrors::Status Server::Core::WriteResponse(Conn& conn, Response response) const {
  response.protocol = kProtocolVersion;
  conn.SetWriteDeadline(Clock::now() + options.write_timeout);
  return conn.Write(EncodeResponse(response) + "\n");
}

void Server::Core::WriteAndLog(Conn& conn, const Response& response, const logging::LoggerPtr& log) const {
  auto written = WriteResponse(conn, response);
  if (written) return;
  if (ipcendpoint::IsPeerGone(written.error())) {
    log->Debug("Client disconnected before response was sent", logging::Err(written.error()));
  } else if (derrors::Is(written.error(), ipcendpoint::ErrDeadline())) {
    // A client that stops reading is the client's doing, not a fault of
    // the daemon: a warning, without the stack trace of an error.
    log->Warn("Timed out writing response; the client is not reading it",
              logging::Duration("waited", options.write_timeout), logging::Err(written.error()));
  } else {
    log->Error("Failed to encode response", logging::Err(written.error()));
  }
}

void Server::Core::Release(const std::shared_ptr<Conn>& conn) {
  std::scoped_lock lock(mu);
  conns.erase(conn);
  --running;
  cv.notify_all();
}

void Server::Core::ServeConnection(const std::shared_ptr<Conn>& conn) {
  const std::string trace_id = NewTraceID();
  auto log = logger->With({logging::String("trace_id", trace_id)});
  if (auto refused = AuthorizePeer(*conn)) {
    log->Warn("Refused an IPC connection from another user", logging::Err(refused));
    CloseConn(*conn, log);
    Release(conn);
    return;
  }
  const auto now = Clock::now();
  Reader::Pending pending{.conn = conn, .deadline = now + options.read_timeout, .log = log, .trace_id = trace_id};
  // A request that arrives promptly is read here. The reader takes over one
  // that is slow to come, so that no client, even one that sends nothing,
  // holds a worker.
  conn->SetReadDeadline(reader ? std::min(pending.deadline, now + options.worker_read_timeout) : pending.deadline);
  for (;;) {
    auto got = conn->Read(pending.request.Chunk(), pending.request.ChunkSize());
    if (!got && reader && derrors::Is(got.error(), ipcendpoint::ErrDeadline()) && Clock::now() < pending.deadline) {
      Park(std::move(pending));
      return;
    }
    if (auto raw = pending.request.Feed(got)) {
      ServeRead(pending, std::move(*raw));
      return;
    }
  }
}

void Server::Core::Park(Reader::Pending pending) {
  pending.log->Debug("Client is slow to send its request; reading it apart");
  // The worker lets go of the connection; the reader keeps it.
  {
    std::scoped_lock lock(mu);
    conns.erase(pending.conn);
    --running;
    cv.notify_all();
  }
  reader->Add(std::move(pending));
}

void Server::Core::OnRead(Reader::Pending pending, derrors::Result<std::string> raw) {
  const std::shared_ptr<Core> core = self.lock();
  const std::size_t max_runners = options.max_connections + options.reserved_connections;
  std::optional<Response> refusal;
  {
    std::scoped_lock lock(mu);
    if (core && !stopped && runners >= max_runners && ready.size() >= options.max_waiting) {
      refusal = Refusal(textfmt::Sprintf("the daemon is busy: %d requests are being served and %d more wait their turn",
                                         max_runners, options.max_waiting),
                        kCodeBusy);
    } else if (core && !stopped) {
      ++running;
      conns.insert(pending.conn);
      ready.push_back(ReadJob{std::move(pending), std::move(raw)});
      if (runners >= max_runners) {
        ready.back().pending.log->Debug("Request waits for a free runner");
        return;
      }
      ++runners;
      auto started = StartCounted(core, &ServeReady);
      if (started) return;
      --runners;
      logger->Error("Failed to start a thread for a request", logging::Err(started.error()));
      if (runners > 0) return;  // a runner takes it up once free
      // Nobody would take it up: it ends unanswered, like a request dropped
      // at shutdown.
      pending = std::move(ready.back().pending);
      ready.pop_back();
      conns.erase(pending.conn);
      --running;
      cv.notify_all();
    }
  }
  if (refusal) {
    refusal->version = BuildVersion();
    WriteAndLog(*pending.conn, *refusal, pending.log);
  }
  CloseConn(*pending.conn, pending.log);
}

void Server::Core::ServeReady(std::shared_ptr<Core> core) {
  for (;;) {
    std::optional<ReadJob> job;
    {
      std::scoped_lock lock(core->mu);
      // Once stopped, what is left is dropped with the waiting requests.
      if (core->ready.empty() || core->stopped) {
        --core->runners;
        core->cv.notify_all();
        return;
      }
      job = std::move(core->ready.front());
      core->ready.pop_front();
    }
    core->ServeRead(job->pending, std::move(job->raw));
  }
}

void Server::Core::DropReady() {
  std::deque<ReadJob> dropped;
  {
    std::scoped_lock lock(mu);
    dropped.swap(ready);
    for (const ReadJob& job : dropped) {
      conns.erase(job.pending.conn);
      --running;
    }
    cv.notify_all();
  }
  for (ReadJob& job : dropped) CloseConn(*job.pending.conn, job.pending.log);
}

void Server::Core::ServeRead(const Reader::Pending& pending, derrors::Result<std::string> raw) {
  std::optional<Request> request = Admit(pending, std::move(raw));
  if (!request) {
    Release(pending.conn);
    return;
  }
  if (!TakeSlot(*request)) return;
  while (request) {
    Serve(*request);
    request = Finish(std::move(*request));
  }
}

std::optional<Request> Server::Core::Admit(const Reader::Pending& pending, derrors::Result<std::string> raw) {
  const std::shared_ptr<Conn>& conn = pending.conn;
  const logging::LoggerPtr& log = pending.log;
  auto refuse = [&](const Response& refusal) -> std::optional<Request> {
    WriteAndLog(*conn, refusal, log);
    CloseConn(*conn, log);
    return std::nullopt;
  };

  derrors::Result<Command> decoded = raw ? DecodeCommand(*raw) : derrors::Result<Command>(derrors::Fail(raw.error()));
  if (!decoded) {
    if (derrors::Is(decoded.error(), ErrTooLarge())) {
      log->Debug("Refused an oversized command", logging::Int("limit_bytes", static_cast<std::int64_t>(kMaxCommandBytes)));
      return refuse(Refusal(OversizedCommandMessage(), kCodeInvalidInput));
    }
    log->Debug("Failed to decode command", logging::Err(decoded.error()));
    return refuse(Refusal(textfmt::Sprintf("failed to decode command: %v", decoded.error()), kCodeInvalidInput));
  }
  Command& command = *decoded;
  log->Debug("Received command", logging::String("action", command.action), logging::String("version", command.version));

  const std::string version = BuildVersion();
  if (command.protocol < 0) {
    return refuse(Refusal(textfmt::Sprintf("protocol must not be negative, got %d", command.protocol), kCodeInvalidInput));
  }
  if (command.protocol >= 2) {
    Response refusal = Refusal(
        textfmt::Sprintf("client needs protocol %d, daemon speaks %d", command.protocol, kProtocolVersion),
        kCodeVersionMismatch);
    refusal.version = version;
    return refuse(refusal);
  }
  if (!command.version.empty() && command.version != version) {
    log->Debug("Build version mismatch", logging::String("client_version", command.version),
               logging::String("server_version", version));
    Response refusal = Refusal(textfmt::Sprintf("version mismatch: client=%s, server=%s \u2014 please restart the mivo daemon",
                                                command.version, version),
                               kCodeVersionMismatch);
    refusal.version = version;
    return refuse(refusal);
  }

  Request request;
  request.conn = conn;
  request.log = log;
  request.priority = !stream_handlers.contains(command.action) && options.priority_actions.contains(command.action);
  request.command = std::move(command);
  std::tie(request.context, request.cancel) = ctx::WithCancel(ctx::WithValue(base, kTraceIDKey, pending.trace_id));
  {
    std::scoped_lock lock(mu);
    request.serial = ++next_serial;
  }
  if (watch) {
    request.watch = watch->Watch(*conn, [this, serial = request.serial, cancel = request.cancel, log] {
      log->Debug("Client disconnected; canceling its request");
      cancel();
      DropWaiting(serial);
    });
  }
  return request;
}

bool Server::Core::TakeSlot(Request& request) {
  if (request.priority) return true;
  std::optional<Response> refusal;
  {
    std::scoped_lock lock(mu);
    if (slots < options.max_connections) {
      ++slots;
      return true;
    }
    if (stopped) {
      refusal = Refusal("the daemon is stopping", kCodeActionFailed);
    } else if (waiting.size() >= options.max_waiting) {
      refusal = Refusal(textfmt::Sprintf("the daemon is busy: %d requests are running and %d more wait their turn",
                                         options.max_connections, options.max_waiting),
                        kCodeBusy);
    } else if (!request.context.Done()) {  // done: its client has gone already
      request.log->Debug("Request waits for a free slot", logging::String("action", request.command.action));
      // The worker lets go of the connection; the request keeps it.
      --running;
      waiting.push_back(std::move(request));
      cv.notify_all();
      return false;
    }
  }
  if (refusal) {
    refusal->version = BuildVersion();
    WriteAndLog(*request.conn, *refusal, request.log);
  } else {
    LogDropped(request);
  }
  EndUnserved(request);
  Release(request.conn);
  return false;
}

void Server::Core::Serve(Request& request) {
  const Command& command = request.command;
  if (auto it = stream_handlers.find(command.action); it != stream_handlers.end()) {
    // A stream watches its connection itself, by reading it to the end.
    request.watch.Reset();
    ServeStream(request.context, request.conn, it->second, request.log, command);
  } else {
    Response response = handler(request.context, command);
    // The reply is the client's to take: its leaving from here on is no
    // cancellation.
    request.watch.Reset();
    response.version = BuildVersion();
    WriteAndLog(*request.conn, response, request.log);
  }
  CloseConn(*request.conn, request.log);
}

std::optional<Request> Server::Core::Finish(Request request) {
  request.cancel();
  std::optional<Request> next;
  {
    std::scoped_lock lock(mu);
    conns.erase(request.conn);
    if (!request.priority && !stopped && !waiting.empty()) {
      // The slot passes to the longest waiting request, and so does the
      // worker.
      next = std::move(waiting.front());
      waiting.pop_front();
    } else {
      if (!request.priority) --slots;
      --running;
    }
    cv.notify_all();
  }
  return next;
}

void Server::Core::DropWaiting(std::uint64_t serial) {
  std::optional<Request> dropped;
  {
    std::scoped_lock lock(mu);
    auto it = std::find_if(waiting.begin(), waiting.end(), [&](const Request& r) { return r.serial == serial; });
    if (it == waiting.end()) return;
    dropped = std::move(*it);
    waiting.erase(it);
    conns.erase(dropped->conn);
    cv.notify_all();
  }
  LogDropped(*dropped);
  EndUnserved(*dropped);
}

void Server::Core::DropAllWaiting() {
  std::deque<Request> dropped;
  {
    std::scoped_lock lock(mu);
    dropped.swap(waiting);
    for (const Request& r : dropped) conns.erase(r.conn);
    cv.notify_all();
  }
  for (Request& r : dropped) EndUnserved(r);
}

void Server::Core::ServeStream(const ctx::Context& context, const std::shared_ptr<Conn>& conn,
                               const StreamHandler& stream_handler, const logging::LoggerPtr& log,
                               const Command& command) {
  const std::string version = BuildVersion();
  {
    std::scoped_lock lock(streams_mu);
    std::optional<Response> refusal;
    if (streams_closed) {
      refusal = Refusal("the daemon is stopping", kCodeActionFailed);
    } else if (streams.size() >= options.max_streams) {
      refusal = Refusal(textfmt::Sprintf("at most %d streams can be open at once", options.max_streams), kCodeBusy);
    } else {
      streams.insert(conn);
    }
    if (refusal) {
      refusal->version = version;
      WriteAndLog(*conn, *refusal, log);
      return;
    }
  }
  struct Remove {
    Core* core;
    const std::shared_ptr<Conn>& conn;
    ~Remove() {
      std::scoped_lock lock(core->streams_mu);
      core->streams.erase(conn);
    }
  } remove{this, conn};

  conn->SetReadDeadline(std::nullopt);
  auto [stream_ctx, cancel] = ctx::WithCancel(context);
  // The client ends a stream by closing its end: read and drop until then.
  auto reader = syncutil::StartThread([conn, cancel = cancel] {
    char sink[512];
    while (conn->Read(sink, sizeof sink)) {
    }
    cancel();
  });
  if (!reader) {
    Response refusal = Refusal(reader.error().Text(), ResponseCode(reader.error()));
    refusal.version = version;
    WriteAndLog(*conn, refusal, log);
    return;
  }

  bool first_written = false;
  const SendFunc send = [&](const std::string& json) -> derrors::Status {
    if (!first_written) {
      Response first = OkResponse("streaming");
      first.version = version;
      WriteAndLog(*conn, first, log);
      first_written = true;
    }
    conn->SetWriteDeadline(Clock::now() + options.write_timeout);
    return conn->Write(json + "\n");
  };
  const derrors::MaybeError err = stream_handler(stream_ctx, command, send);
  if (!err || ipcendpoint::IsPeerGone(err) || stream_ctx.Done()) {
    log->Debug("Stream ended", logging::String("action", command.action));
  } else if (first_written) {
    log->Debug("Stream ended on a failed write", logging::String("action", command.action), logging::Err(err));
  } else {
    Response refusal = Refusal(err->Text(), ResponseCode(err));
    refusal.version = version;
    WriteAndLog(*conn, refusal, log);
  }
  cancel();
  // The reader ends once the connection is closed.
  (void)conn->Close();
  reader->join();
}

derrors::Result<std::unique_ptr<Server>> Server::New(CommandHandler handler, logging::LoggerPtr logger,
                                                     ServerOptions options) {
  const std::string path = options.socket_path.empty() ? ipcendpoint::DaemonPath() : options.socket_path;
  auto listener = ipcendpoint::Listen(ctx::Context::Background(), path);
  if (!listener) return derrors::Fail(derrors::Wrap(listener.error(), kIPCFailed, "failed to create IPC endpoint"));
  auto server = OnListener(std::move(handler), std::move(logger), std::move(options), std::move(*listener));
  server->core_->logger->Info("IPC server created", logging::String("endpoint", path));
  return server;
}

std::unique_ptr<Server> Server::OnListener(CommandHandler handler, logging::LoggerPtr logger, ServerOptions options,
                                           std::unique_ptr<ipcendpoint::Listener> listener) {
  auto core = std::make_shared<Core>();
  core->self = core;
  std::tie(core->base, core->cancel_base) = ctx::WithCancel(ctx::Context::Background());
  core->handler = std::move(handler);
  core->logger = logging::OrDiscard(std::move(logger))->Named("ipc");
  core->options = std::move(options);
  core->socket_path = listener->Path();
  core->listener = std::move(listener);
  if (auto watch = ipcendpoint::HangUpWatch::New()) {
    core->watch = std::move(*watch);
  } else {
    core->logger->Warn("Cannot watch IPC clients for hang-ups; abandoned requests run to their end",
                       logging::Err(watch.error()));
  }
  return std::unique_ptr<Server>(new Server(std::move(core)));
}

Server::Server(std::shared_ptr<Core> core) : core_(std::move(core)) {}

Server::~Server() {
  if (!core_->MarkStopped()) {
    // Never stopped: close the listener here, without waiting on a close
    // that hangs (unless no task can be started for it).
    const auto close = [listener = core_->listener] { (void)listener->Close(); };
    if (auto closer = syncutil::StartThread(close)) {
      closer->detach();
    } else {
      close();
    }
  }
  {
    std::scoped_lock lock(core_->streams_mu);
    core_->streams_closed = true;
  }
  core_->cancel_base();
  core_->DropAllWaiting();
  if (core_->reader) core_->reader->Stop();
  core_->DropReady();
  core_->CloseConnections();
  // Handlers may use what the server's owner holds: wait for every one.
  {
    std::unique_lock lock(core_->mu);
    core_->cv.wait(lock, [&] { return core_->running == 0; });
  }
  // The workers leave once the listener has closed. One still waiting on a
  // listener whose close hangs needs only the core, which it keeps.
  core_->roster->WaitEmpty(core_->options.listener_close_timeout);
}

const std::string& Server::SocketPath() const { return core_->socket_path; }

derrors::Status Server::RemoveSocketFile() const {
  if (auto removed = core_->listener->RemoveSocketFile(); !removed) {
    return derrors::Fail(derrors::Wrap(removed.error(), kIPCFailed, "failed to clean up IPC endpoint"));
  }
  return {};
}

void Server::HandleStream(std::string action, StreamHandler handler) {
  core_->stream_handlers[std::move(action)] = std::move(handler);
}

derrors::Status Server::Start() {
  if (started_ || stopped_) return {};
  Core* core = core_.get();
  if (!core->reader) {
    auto reader = Reader::New(core->options.max_pending_reads, [core](Reader::Pending pending, derrors::Result<std::string> raw) {
      core->OnRead(std::move(pending), std::move(raw));
    });
    if (reader) {
      core->reader = std::move(*reader);
    } else {
      core->logger->Warn("Cannot read slow requests apart; the workers wait for them", logging::Err(reader.error()));
    }
  }
  std::scoped_lock lock(core_->mu);
  if (auto spawned = Core::SpawnWorker(core_); !spawned) return spawned;
  started_ = true;
  return {};
}

derrors::Status Server::Stop() {
  if (stopped_) return {};
  stopped_ = true;
  core_->MarkStopped();

  // Close the listener on a task of its own, giving up on it after a bound.
  auto result = std::make_shared<CloseResult>();
  const auto close = [listener = core_->listener, result] {
    auto closed = listener->Close();
    std::scoped_lock lock(result->mu);
    result->status = std::move(closed);
    result->cv.notify_all();
  };
  // Without a task of its own the close is waited for here.
  if (auto closer = syncutil::StartThread(close)) {
    closer->detach();
  } else {
    close();
  }
  {
    std::unique_lock lock(result->mu);
    if (!result->cv.wait_for(lock, core_->options.listener_close_timeout, [&] { return result->status.has_value(); })) {
      core_->logger->Warn("Timed out closing the IPC listener; abandoning it",
                          logging::Duration("waited", core_->options.listener_close_timeout));
    } else if (!*result->status && !derrors::Is(result->status->error(), ipcendpoint::ErrClosed())) {
      return derrors::Fail(derrors::Wrap(result->status->error(), kIPCFailed, "failed to close listener"));
    }
  }
  {
    std::scoped_lock lock(core_->streams_mu);
    core_->streams_closed = true;
    for (const auto& conn : core_->streams) (void)conn->Close();
  }
  core_->cancel_base();
  core_->DropAllWaiting();
  if (core_->reader) core_->reader->Stop();
  core_->DropReady();
  {
    std::unique_lock lock(core_->mu);
    if (!core_->cv.wait_for(lock, core_->options.connection_wait_timeout, [&] { return core_->running == 0; })) {
      core_->logger->Warn("Timed out waiting for IPC connections to close");
    }
  }
  // Closing the listener removed the socket file; after an abandoned close
  // it goes here. Either way only while it is still this server's, so a
  // successor's socket is never removed.
  return RemoveSocketFile();
}

}  // namespace mivo::ipc
