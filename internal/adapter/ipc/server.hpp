// The socket server: admits only processes of the same user, reads one
// request per connection, checks protocol and build version, and hands the
// request to the command handler or to a stream handler.
//
// Connections are served by a pool of worker threads that all wait in
// accept: the one the kernel hands a connection to reads its request and
// serves it on its own thread, with no hand-off. A request that has not
// arrived within worker_read_timeout is read on by one reader thread (see
// reader.hpp), which hands it, once read, to a runner thread (at most as
// many as the workers): no client that is slow to send, or sends nothing,
// holds a worker. At most max_connections requests run at once;
// a further request waits its turn (the worker that ends a request takes
// the longest waiting one), and the pool keeps reserved_connections more
// workers for the requests that answer at once (ping, status, health), so
// that a daemon busy with long requests still tells that it is alive. A
// request whose client hangs up, running or waiting, is cancelled: its
// handler's context ends. The pool keeps a few idle workers once the load
// has passed. Handlers run concurrently with each other and must guard
// their own state. Start, Stop and the destructor are for one owning
// thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "internal/adapter/ipc/protocol.hpp"
#include "internal/ctx/ctx.hpp"
#include "internal/derrors/derrors.hpp"
#include "internal/ipcendpoint/conn.hpp"
#include "internal/logging/logging.hpp"

namespace mivo::ipc {

// The key under which handlers find the connection's trace id in their
// context.
inline constexpr const char* kTraceIDKey = "mivo.trace_id";

// A random version-4 UUID in its 36-character lower-case form.
std::string NewTraceID();
// The trace id stored in the context, or "".
std::string TraceIDFrom(const ctx::Context& c);

using CommandHandler = std::function<Response(const ctx::Context&, const Command&)>;
// Writes one item of a stream (a JSON text) as one line.
using SendFunc = std::function<derrors::Status(const std::string& json)>;
using StreamHandler = std::function<derrors::MaybeError(const ctx::Context&, const Command&, const SendFunc&)>;

// Limits; the defaults are the daemon's.
struct ServerOptions {
  // Where to listen; empty means ipcendpoint::DaemonPath().
  std::string socket_path;
  // How long a request may take to arrive.
  std::chrono::milliseconds read_timeout{30000};
  // How long a worker waits for a request to arrive before it hands the
  // reading over to the one reader thread.
  std::chrono::milliseconds worker_read_timeout{10};
  // Requests the reader reads at once; one more cuts the one read longest
  // short.
  std::size_t max_pending_reads = 64;
  std::chrono::milliseconds write_timeout{5000};
  // Requests run at once; a further request waits its turn.
  std::size_t max_connections = 64;
  // Requests that wait their turn; beyond them a request is refused with
  // ERR_BUSY.
  std::size_t max_waiting = 64;
  // Workers beyond max_connections, kept for priority_actions.
  std::size_t reserved_connections = 4;
  // Actions that answer at once and never wait their turn.
  std::set<std::string, std::less<>> priority_actions{"health", "ping", "status"};
  std::size_t max_streams = 16;
  std::chrono::milliseconds listener_close_timeout{2000};
  std::chrono::milliseconds connection_wait_timeout{1000};
};

// The wire code of a stream handler's error: from the first coded error of
// its chain (NOT_SUPPORTED, INVALID_INPUT), else ERR_ACTION_FAILED.
std::string_view ResponseCode(const derrors::MaybeError& err);

class Server {
 public:
  // Listens at once, so an unusable endpoint fails here.
  static derrors::Result<std::unique_ptr<Server>> New(CommandHandler handler, logging::LoggerPtr logger,
                                                      ServerOptions options = {});
  // Serves on a listener the caller made; options.socket_path is ignored.
  static std::unique_ptr<Server> OnListener(CommandHandler handler, logging::LoggerPtr logger, ServerOptions options,
                                            std::unique_ptr<ipcendpoint::Listener> listener);
  // Stops serving and waits for the handlers still running. Workers that
  // wait on a listener whose close was abandoned are left to end with it.
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Registers a stream handler; call before Start.
  void HandleStream(std::string action, StreamHandler handler);
  // Starts serving and returns at once; a second call does nothing. Fails
  // when no worker can be started (INTERNAL "failed to start a task").
  derrors::Status Start();
  // Closes the listener (abandoning a close that takes longer than its
  // bound), closes open streams, waits briefly for the connections being
  // served and removes the socket file. Bounded in time; a second call
  // does nothing.
  derrors::Status Stop();
  // Removes the socket file while it is still this server's, at once and
  // without stopping anything; safe beside any other call, Stop included.
  derrors::Status RemoveSocketFile() const;
  const std::string& SocketPath() const;

  struct Core;

 private:
  explicit Server(std::shared_ptr<Core> core);
  std::shared_ptr<Core> core_;
  bool started_ = false;
  bool stopped_ = false;
};

}  // namespace mivo::ipc
