// The socket server: admits only processes of the same user, reads one
// request per connection, checks protocol and build version, and hands the
// request to the command handler or to a stream handler.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "internal/adapter/ipc/protocol.hpp"
#include "internal/ctx/ctx.hpp"
#include "internal/derrors/derrors.hpp"
#include "internal/ipcendpoint/conn.hpp"
#include "internal/logging/logging.hpp"
#include "internal/syncutil/syncutil.hpp"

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
  std::chrono::milliseconds read_timeout{30000};
  std::chrono::milliseconds write_timeout{5000};
  // Connections served at once; further clients wait in the backlog.
  std::size_t max_connections = 64;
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
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Registers a stream handler; call before Start.
  void HandleStream(std::string action, StreamHandler handler);
  // Starts the accept task and returns at once.
  void Start();
  // Closes the listener, closes open streams, waits briefly for connection
  // tasks and removes the socket file. Bounded in time.
  derrors::Status Stop();
  const std::string& SocketPath() const { return socket_path_; }

 private:
  Server(CommandHandler handler, logging::LoggerPtr logger, ServerOptions options,
         std::unique_ptr<ipcendpoint::Listener> listener, std::string path);

  void AcceptLoop();
  derrors::Status StopAccepting();
  void HandleConnection(std::shared_ptr<ipcendpoint::Conn> conn);
  derrors::Status WriteResponse(ipcendpoint::Conn& conn, Response response);
  void LogWriteFailure(const logging::LoggerPtr& log, const derrors::Error& err);
  void ServeStream(const ctx::Context& context, const std::shared_ptr<ipcendpoint::Conn>& conn, const StreamHandler& handler,
                   const logging::LoggerPtr& log, const Command& command);
  derrors::MaybeError AuthorizePeer(const ipcendpoint::Conn& conn);
  void Untrack(const std::shared_ptr<ipcendpoint::Conn>& conn);

  CommandHandler handler_;
  logging::LoggerPtr logger_;
  ServerOptions options_;
  std::unique_ptr<ipcendpoint::Listener> listener_;
  std::string socket_path_;
  std::map<std::string, StreamHandler> stream_handlers_;

  std::thread accept_thread_;
  std::mutex conns_mu_;
  std::condition_variable conns_cv_;
  std::set<std::shared_ptr<ipcendpoint::Conn>> conns_;  // open connections
  std::size_t running_ = 0;                             // running connection tasks
  bool accept_stopped_ = false;
  syncutil::TaskGroup tasks_;

  std::mutex streams_mu_;
  std::set<std::shared_ptr<ipcendpoint::Conn>> streams_;
  bool streams_closed_ = false;
  bool stopped_ = false;
};

}  // namespace mivo::ipc
