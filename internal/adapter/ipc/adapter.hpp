// The socket server as the daemon's IPC port. Start serves connections (a
// second start does nothing); Stop stops a running server and stays running
// when that fails; Send is the client's half and is refused here. Safe to call
// from any thread: every operation holds the adapter's lock for its whole run,
// except RemoveSocketFile, which must work while a Stop is stuck.
#pragma once

#include <memory>
#include <mutex>

#include "internal/adapter/ipc/server.hpp"
#include "internal/logging/logging.hpp"
#include "internal/ports/ports.hpp"

namespace mivo::ipc {

class Adapter final : public ports::IPCPort, public ports::SocketFileRemover {
 public:
  Adapter(std::unique_ptr<Server> server, logging::LoggerPtr logger);

  bool IsRunning() override;
  // Fails with INTERNAL: a server sends no requests.
  derrors::Result<Response> Send(const ctx::Context& c, const Command& request) override;
  derrors::Status Start(const ctx::Context& c) override;
  derrors::Status Stop(const ctx::Context& c) override;
  derrors::Status RemoveSocketFile() override;
  Server& server() { return *server_; }

 private:
  std::unique_ptr<Server> server_;
  logging::LoggerPtr logger_;
  bool running_ = false;  // guarded by mu_
  std::mutex mu_;
};

std::shared_ptr<Adapter> NewAdapter(std::unique_ptr<Server> server, logging::LoggerPtr logger);

}  // namespace mivo::ipc
