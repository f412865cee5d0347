// The command controller: the daemon's one interpreter of commands. Socket
// requests and the steps of hotkeys, hooks, macros and `run` all reach it as
// a Command and leave as one Response. It owns the table of command names,
// the stream table (`watch`), the gate that refuses most commands while the
// daemon is switched off, and the saved-pointer slots.
//
// Wiring (the daemon core): build ControllerDeps, call New, install the
// run-time set with SetConfigFieldCallback; once the socket server exists,
// give it HandleCommand as its command handler, register every entry of
// Streams() with it, and call SetInfrastructure with the event tap and the
// server's port. After every reload or run-time set call UpdateConfig.
//
// Threads. HandleCommand and the stream handlers run concurrently on socket
// connection tasks and step-runner tasks. The tables are complete when New
// returns and only read afterwards; each handler guards what it shares.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "internal/app/ipcctrl/modecontrol.hpp"
#include "internal/clock/clock.hpp"
#include "internal/ctx/ctx.hpp"
#include "internal/derrors/derrors.hpp"
#include "internal/domain/event/bus.hpp"
#include "internal/ipcwire/wire.hpp"
#include "internal/logging/logging.hpp"

namespace mivo::config {
struct Config;
}
namespace mivo::loader {
class Service;
}
namespace mivo::ports {
class SystemPort;
class OverlayPort;
class EventTapPort;
class IPCPort;
class KeyFeedPort;
class ClipboardPort;
}  // namespace mivo::ports
namespace mivo::services {
class HintService;
class GridService;
class ActionService;
class ScrollService;
}  // namespace mivo::services
namespace mivo::state {
class AppState;
class CursorSlots;
}  // namespace mivo::state

namespace mivo::ipcctrl {

using ipcwire::Command;
using ipcwire::Response;

// The step runner's policy and outcome.
struct Policy {
  bool stop_on_error = false;
};

struct Outcome {
  derrors::MaybeError err;  // the error that ended the run, or the first step error
  std::string failed_step;  // the trimmed step err belongs to
  int failed_index = 0;     // from 1 over the non-blank steps; 0: the run did not start
  int executed = 0;         // non-blank steps attempted
  bool bailed = false;      // a step bailed (CHAIN_BAIL)
  bool stopped = false;     // the run ended early
};

using SequenceRunner =
    std::function<Outcome(const ctx::Context&, const std::string& source, const std::vector<std::string>& steps,
                          Policy policy)>;
using MacroRunner =
    std::function<derrors::MaybeError(const ctx::Context&, const std::string& name, const std::vector<std::string>&)>;
using ReloadConfigFunc = std::function<derrors::MaybeError(const ctx::Context&, const std::string& path)>;
using SetConfigFieldFunc =
    std::function<derrors::MaybeError(const ctx::Context&, const std::string& key, const std::string& value)>;
using SetEnabledFunc = std::function<void(bool)>;

// Writes one item of a stream (JSON text) as one line.
using SendFunc = std::function<derrors::Status(const std::string& json)>;
using CommandHandler = std::function<Response(const ctx::Context&, const Command&)>;
using StreamHandler = std::function<derrors::MaybeError(const ctx::Context&, const Command&, const SendFunc&)>;

struct ControllerDeps {
  std::shared_ptr<services::HintService> hint_service;
  std::shared_ptr<services::GridService> grid_service;
  std::shared_ptr<services::ActionService> action_service;
  std::shared_ptr<services::ScrollService> scroll_service;
  std::shared_ptr<loader::Service> config_service;
  std::shared_ptr<state::AppState> app_state;  // required
  std::shared_ptr<const config::Config> config;
  std::shared_ptr<ModeControl> modes;
  std::shared_ptr<ports::SystemPort> system;
  std::shared_ptr<ports::OverlayPort> overlay;
  std::shared_ptr<ports::EventTapPort> event_tap;  // usually absent here: SetInfrastructure
  std::shared_ptr<ports::IPCPort> ipc_server;      // likewise
  std::shared_ptr<ports::KeyFeedPort> key_feed;
  std::shared_ptr<ports::ClipboardPort> clipboard;
  ReloadConfigFunc reload_config;
  SequenceRunner execute_sequence;
  MacroRunner execute_macro;
  SetEnabledFunc set_enabled;
  event::BusPtr events;
  logging::LoggerPtr logger;  // absent: nothing is logged
  // The platform profile's (key, text) pairs, as status and health print
  // them; the daemon passes platform::ProfileFor("darwin").Entries().
  std::vector<std::pair<std::string, std::string>> profile;
  // The time source of sleeps and waits; the steady clock when absent.
  clock::ClockPtr clock;
};

class InfoHandler;

class Controller {
 public:
  // Aborts without an application state (a wiring fault).
  explicit Controller(ControllerDeps deps);
  ~Controller();
  Controller(const Controller&) = delete;
  Controller& operator=(const Controller&) = delete;

  Response HandleCommand(const ctx::Context& c, const Command& command);
  // The `watch` stream.
  derrors::MaybeError HandleWatch(const ctx::Context& c, const Command& command, const SendFunc& send);
  // The stream table: action name to handler.
  const std::map<std::string, StreamHandler>& Streams() const { return streams_; }

  void UpdateConfig(std::shared_ptr<const config::Config> config);
  void SetConfigFieldCallback(SetConfigFieldFunc callback);
  void SetInfrastructure(std::shared_ptr<ports::EventTapPort> event_tap, std::shared_ptr<ports::IPCPort> ipc_server);

 private:
  void RegisterHandlers();
  void SetEnabled(bool enabled);

  ControllerDeps deps_;
  logging::LoggerPtr logger_;
  std::shared_ptr<state::CursorSlots> slots_;
  std::shared_ptr<InfoHandler> info_;
  std::map<std::string, CommandHandler> handlers_;
  std::map<std::string, StreamHandler> streams_;
};

std::unique_ptr<Controller> New(ControllerDeps deps);

}  // namespace mivo::ipcctrl
