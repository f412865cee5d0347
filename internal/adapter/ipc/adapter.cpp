/*
 * Puts a running flag and a mutex in front of a server, so that repeated starts and stops succeed
 * without reaching it. The mutex is held during the server's own start and stop, so IsRunning
 * waits for a transition to finish.
 */
#include "internal/adapter/ipc/adapter.hpp"

#include <utility>

namespace mivo::ipc {

Adapter::Adapter(std::unique_ptr<Server> server, logging::LoggerPtr logger)
    : server_(std::move(server)), logger_(logging::OrDiscard(std::move(logger))) {}

std::shared_ptr<Adapter> NewAdapter(std::unique_ptr<Server> server, logging::LoggerPtr logger) {
  return std::make_shared<Adapter>(std::move(server), std::move(logger));
}

bool Adapter::IsRunning() {
  std::scoped_lock lock(mu_);
  return running_;
}

derrors::Result<Response> Adapter::Send(const ctx::Context&, const Command&) {
  return derrors::Fail(derrors::New(derrors::kInternal, "Send not implemented for server adapter"));
}

derrors::Status Adapter::Start(const ctx::Context&) {
  std::scoped_lock lock(mu_);
  if (running_) return {};
  // A failed start leaves running_ false, so a later Start tries again.
  if (auto started = server_->Start(); !started) return started;
  running_ = true;
  return {};
}

derrors::Status Adapter::RemoveSocketFile() { return server_->RemoveSocketFile(); }

derrors::Status Adapter::Stop(const ctx::Context&) {
  std::scoped_lock lock(mu_);
  if (!running_) return {};
  auto stopped = server_->Stop();
  // After a failed stop the adapter still counts as running, and another Stop reaches the server
  // again.
  if (stopped) running_ = false;
  return stopped;
}

}  // namespace mivo::ipc
