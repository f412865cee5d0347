// The command controller as the App wires it: every command from the socket,
// hotkeys, hooks and macros goes to ipcctrl's controller.
#include "internal/adapter/platform/profile.hpp"
#include "internal/app/app.hpp"
#include "internal/app/ipcctrl/controller.hpp"
#include "internal/app/ipcctrl/handler_modecontrol.hpp"

namespace mivo::app {
namespace {

// Adapts ipcctrl's controller, which it owns alone, to the interface the App expects. Calls pass
// straight through; only the stream table has to be rebuilt, because its handler type differs.
class IPCController final : public Controller {
 public:
  explicit IPCController(std::unique_ptr<ipcctrl::Controller> c) : c_(std::move(c)) {}
  ipcwire::Response HandleCommand(const ctx::Context& c, const ipcwire::Command& cmd) override {
    return c_->HandleCommand(c, cmd);
  }
  std::map<std::string, StreamHandler> Streams() override {
    std::map<std::string, StreamHandler> out;
    for (const auto& [name, handler] : c_->Streams()) {
      // The handler is copied into the lambda, so the returned map does not depend on the inner
      // table. The copy still points at the inner controller, as `watch` captures it, so the map
      // must not be used after this object is gone.
      out.emplace(name, [handler](const ctx::Context& c, const ipcwire::Command& cmd, const StreamSend& send) {
        return handler(c, cmd, send);
      });
    }
    return out;
  }
  void SetInfrastructure(std::shared_ptr<ports::EventTapPort> tap, std::shared_ptr<ports::IPCPort> ipc) override {
    c_->SetInfrastructure(std::move(tap), std::move(ipc));
  }
  void UpdateConfig(std::shared_ptr<const config::Config> cfg) override { c_->UpdateConfig(std::move(cfg)); }

 private:
  std::unique_ptr<ipcctrl::Controller> c_;
};

}  // namespace

std::shared_ptr<Controller> NewIPCController(ControllerDeps deps) {
  ipcctrl::ControllerDeps d;
  d.hint_service = deps.hint_service;
  d.grid_service = deps.grid_service;
  d.action_service = deps.action_service;
  d.scroll_service = deps.scroll_service;
  d.config_service = deps.config_service;
  d.app_state = deps.app_state;
  d.config = deps.config;
  // Without a mode handler the field stays null, and the mode commands then answer "modes handler
  // not available".
  if (deps.modes) d.modes = ipcctrl::HandlerModeControl(deps.modes);
  d.system = deps.system;
  d.overlay = deps.overlay;
  d.key_feed = deps.key_feed;
  d.clipboard = deps.clipboard;
  d.reload_config = deps.reload_config;
  d.execute_sequence = [run = deps.run_sequence](const ctx::Context& c, const std::string& source,
                                                 const std::vector<std::string>& steps, ipcctrl::Policy p) {
    // Policy and outcome are separate types on each side. The return below fills Outcome by
    // position, so its values must keep the order in which that struct declares its fields.
    const sequence::Outcome o = run(c, source, steps, sequence::Policy{.stop_on_error = p.stop_on_error});
    return ipcctrl::Outcome{o.err, o.failed_step, o.failed_index, o.executed, o.bailed, o.stopped};
  };
  d.execute_macro = deps.run_macro;
  d.set_enabled = deps.set_enabled;
  d.events = deps.events;
  d.logger = deps.logger;
  d.profile = platform::ProfileFor("darwin").Entries();
  // The event tap and the socket server are still unset here and arrive later through
  // SetInfrastructure. The clock is unset too, so the controller falls back to the real one.
  auto controller = ipcctrl::New(std::move(d));
  controller->SetConfigFieldCallback(deps.set_config_field);
  return std::make_shared<IPCController>(std::move(controller));
}

}  // namespace mivo::app
