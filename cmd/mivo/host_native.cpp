#include "cmd/mivo/host_native.hpp"

#include <memory>

#include "macshim/desktop/session.hpp"
#include "macshim/dispatch/dispatch.hpp"
#include "macshim/snapshot/snapshot.hpp"

namespace mivo::host {

void MivoPinMainThread() { macshim::dispatch::PinMainThread(); }

namespace {

// The one desktop session of the process.
std::unique_ptr<macshim::desktop::Session>& DesktopSession() {
  static std::unique_ptr<macshim::desktop::Session> session;
  return session;
}

}  // namespace

std::string MivoStartDesktop() {
  std::unique_ptr<macshim::desktop::Session>& session = DesktopSession();
  if (session) return "";
  auto started = macshim::desktop::StartFromEnvironment();
  if (!started) return started.error();
  session = std::move(*started);
  // Pictures of the screen answer the control socket from the start, with
  // the overlay's panels once it draws.
  macshim::snapshot::InstallControlRequest();
  return "";
}

void MivoEndDesktop() {
  if (auto& session = DesktopSession()) session->EndControlSocket();
}

}  // namespace mivo::host
