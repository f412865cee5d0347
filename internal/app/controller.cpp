// The daemon's own command controller: the requests the command line and
// step lists need most (ping, status, health, start and stop, the mode
// commands, idle, run, macro, reload, config-set and the toggles). The full
// command controller takes its place through Ports::controller.
#include <set>

#include <nlohmann/json.hpp>

#include "internal/adapter/ipc/protocol.hpp"
#include "internal/adapter/platform/profile.hpp"
#include "internal/app/app.hpp"
#include "internal/domain/modecmd/modecmd.hpp"

namespace mivo::app {
namespace {

using ipcwire::Command;
using ipcwire::Response;

Response Refuse(const derrors::Error& err, std::string_view code = ipcwire::kCodeActionFailed) {
  return ipcwire::Refusal(err.Text(), code);
}

// Answers one command at a time from the functions and ports in deps_. The modes and the system,
// overlay and scroll ports may be null and are checked before use; the application state and the
// function members are used unchecked and must be set.
class BasicController final : public Controller {
 public:
  explicit BasicController(ControllerDeps deps) : deps_(std::move(deps)) {}

  Response HandleCommand(const ctx::Context& c, const Command& cmd) override {
    const std::string& a = cmd.action;
    // The commands that work while the daemon is stopped: those that report on it, switch it on or
    // off, or change its configuration.
    static const std::set<std::string, std::less<>> kWhileStopped = {"ping",   "status", "health", "start",
                                                                      "stop",   "reload", "config-set"};
    if (!deps_.app_state->IsEnabled() && !kWhileStopped.contains(a)) {
      // Only a known command is told that mivo is stopped. While stopped, "run" gets the
      // not-running code, but a mistyped "rnu" falls through to the unknown-command refusal at the
      // end, which is the more useful answer.
      if (known(a)) return ipcwire::Refusal("mivo is stopped; run 'mivo start' first", ipcwire::kCodeNotRunning);
    }
    if (a == "ping") return ipcwire::OkResponse("pong");
    if (a == "status") return ipcwire::OkResponse("status", statusJSON());
    if (a == "health") return health(c);
    if (a == "start" || a == "stop") {
      deps_.set_enabled(a == "start");
      return ipcwire::OkResponse(a == "start" ? "mivo started" : "mivo stopped");
    }
    if (a == "reload") {
      // Without a configuration service the path is empty.
      if (auto err = deps_.reload_config(c, deps_.config_service ? deps_.config_service->Path() : "")) {
        return ipcwire::Refusal("failed to reload config: " + err->Text(), ipcwire::kCodeActionFailed);
      }
      return ipcwire::OkResponse("configuration reloaded");
    }
    if (a == "config-set") return configSet(c, cmd.args);
    if (a == "run") return runSteps(c, cmd.args);
    if (a == "macro") {
      if (cmd.args.empty()) return ipcwire::Refusal("macro requires a name", ipcwire::kCodeInvalidInput);
      // The first argument is the macro's name and the rest are passed to it; the check for empty
      // arguments above makes begin() + 1 valid.
      std::vector<std::string> args(cmd.args.begin() + 1, cmd.args.end());
      if (auto err = deps_.run_macro(c, cmd.args.front(), args)) {
        // A macro that bails out gets a code of its own, so the caller can tell it from one that
        // failed.
        return Refuse(*err, derrors::IsCode(err, derrors::kChainBail) ? ipcwire::kCodeChainBail
                                                                      : ipcwire::kCodeActionFailed);
      }
      return ipcwire::OkResponse("macro completed");
    }
    if (a == "toggle-screen-share" || a == "toggle-scroll-invert") return toggle(a, cmd.args);
    // Comes after the fixed names, so a mode can never take over one of them.
    if (auto mode = modecmd::LookupMode(a)) return modeCommand(*mode, cmd.args);
    return ipcwire::Refusal("unknown command: " + a, ipcwire::kCodeUnknownCommand);
  }

 private:
  static bool known(std::string_view a) {
    return a == "run" || a == "macro" || a.starts_with("toggle-") || modecmd::LookupMode(a).has_value();
  }

  // Builds the status data from one configuration snapshot plus the live state, so the enabled
  // flags of the modes all belong to the same configuration.
  std::string statusJSON() const {
    auto cfg = deps_.config_snapshot();
    nlohmann::json j;
    j["enabled"] = deps_.app_state->IsEnabled();
    j["mode"] = deps_.modes ? deps_.modes->CurrModeString() : std::string(domain::ModeString(domain::Mode::kIdle));
    j["config"] = deps_.config_path();
    j["hints_enabled"] = cfg->hints.enabled;
    j["grid_enabled"] = cfg->grid.enabled;
    j["recursive_grid_enabled"] = cfg->recursive_grid.enabled;
    j["bisect_enabled"] = cfg->bisect.enabled;
    j["hidden_for_screen_share"] = deps_.app_state->IsHiddenForScreenShare();
    j["scroll_inverted"] = deps_.app_state->IsScrollInverted();
    // These two are written as an empty array and an empty object, so a reader finds the keys with
    // the expected types.
    j["sticky_modifiers"] = nlohmann::json::array();
    j["saved_cursor_slots"] = nlohmann::json::object();
    // Three-valued: null when there are no modes or following is not supported, otherwise true or
    // false.
    j["cursor_follow_selection"] = nullptr;
    if (deps_.modes) {
      const modes::CursorFollow follow = deps_.modes->CursorFollowSelection();
      if (follow.supported) j["cursor_follow_selection"] = follow.following;
    }
    j["capabilities"] = {{"platform", "darwin"}};
    nlohmann::json profile = nlohmann::json::object();
    for (const auto& [k, v] : platform::ProfileFor("darwin").Entries()) profile[k] = v;
    j["profile"] = profile;
    return j.dump();
  }

  // Asks each port that is present for its health; an absent port is left out of the components.
  Response health(const ctx::Context& c) const {
    nlohmann::json components = nlohmann::json::object();
    bool ok = true;
    auto check = [&](const char* name, derrors::MaybeError err) {
      components[name] = err ? err->Text() : "ok";
      // A port that does not support the check still shows its error text, but does not make the
      // whole daemon unhealthy.
      if (err && !derrors::IsNotSupported(err)) ok = false;
    };
    if (deps_.system) check("system", derrors::ErrorOf(deps_.system->Health(c)));
    if (deps_.overlay) check("overlay", derrors::ErrorOf(deps_.overlay->Health(c)));
    nlohmann::json j;
    j["version"] = ipc::BuildVersion();
    j["config"] = deps_.config_path();
    j["mode"] = deps_.modes ? deps_.modes->CurrModeString() : "idle";
    j["capabilities"] = {{"platform", "darwin"}};
    j["components"] = components;
    Response r = ok ? ipcwire::OkResponse("healthy", j.dump())
                    : ipcwire::Refusal("one or more components are unhealthy", ipcwire::kCodeActionFailed);
    // The refusal carries the same details as a healthy answer, so the caller can see which
    // component failed.
    if (!ok) r.data = j.dump();
    return r;
  }

  // Takes a key and a value, optionally followed by --no-reload. With two arguments the field is
  // applied to the running daemon and saved; with the flag it is only saved, and the running
  // configuration stays as it is until the next reload. A third argument other than the flag is
  // refused.
  Response configSet(const ctx::Context& c, const std::vector<std::string>& args) {
    if (args.size() < 2 || args.size() > 3 || (args.size() == 3 && args[2] != "--no-reload")) {
      return ipcwire::Refusal("config-set requires a key and a value", ipcwire::kCodeInvalidInput);
    }
    if (args.size() == 3) {
      if (auto saved = deps_.config_service->SaveOverrideField(args[0], args[1]); !saved) {
        return Refuse(saved.error());
      }
      return ipcwire::OkResponse("saved " + args[0] + " (takes effect at the next reload)");
    }
    if (auto err = deps_.set_config_field(c, args[0], args[1])) return Refuse(*err);
    return ipcwire::OkResponse("set " + args[0]);
  }

  Response runSteps(const ctx::Context& c, const std::vector<std::string>& steps) {
    const sequence::Outcome out = deps_.run_sequence(c, "run", steps, {});
    if (!out.err) return ipcwire::OkResponse("steps completed");
    // Bailing out and failing both end in a refusal with the error's text; only the code tells
    // them apart.
    return ipcwire::Refusal(out.err->Text(), out.bailed ? ipcwire::kCodeChainBail : ipcwire::kCodeActionFailed);
  }

  // Without arguments the flag is flipped; otherwise exactly one --state= argument is accepted,
  // and it is checked in full before anything changes.
  Response toggle(const std::string& name, const std::vector<std::string>& args) {
    std::string state = "toggle";
    if (!args.empty()) {
      if (args.size() > 1 || !args[0].starts_with("--state=")) {
        return ipcwire::Refusal("expected --state=on, off or toggle", ipcwire::kCodeInvalidInput);
      }
      // The prefix "--state=" has 8 characters, so "--state=off" leaves "off" and a bare
      // "--state=" leaves an empty text, which is refused below.
      state = args[0].substr(8);
      if (state != "on" && state != "off" && state != "toggle") {
        return ipcwire::Refusal("expected --state=on, off or toggle", ipcwire::kCodeInvalidInput);
      }
    }
    const bool share = name == "toggle-screen-share";
    auto& s = *deps_.app_state;
    bool now;
    if (state == "toggle") {
      // The value after the flip comes from the flip itself, so the scroll service and the reply
      // below agree with what this call did.
      now = share ? s.ToggleHiddenForScreenShare() : s.ToggleScrollInverted();
    } else {
      now = state == "on";
      share ? s.SetHiddenForScreenShare(now) : s.SetScrollInverted(now);
    }
    // Scroll inversion is kept in the state and in the scroll service, and both must be told;
    // screen sharing has only the state.
    if (!share && deps_.scroll_service) deps_.scroll_service->SetInvertScroll(now);
    return ipcwire::OkResponse(std::string(share ? "screen share hiding " : "scroll invert ") + (now ? "on" : "off"));
  }

  Response modeCommand(domain::Mode mode, const std::vector<std::string>& args) {
    if (!deps_.modes) return ipcwire::Refusal("modes are not available", ipcwire::kCodeNotSupported);
    // Idle leaves the current mode and ignores its arguments, so it cannot fail on bad ones.
    if (mode == domain::Mode::kIdle) {
      deps_.modes->ExitMode();
      return ipcwire::OkResponse("mode exited");
    }
    auto activation = modecmd::Parse(mode, args);
    // Parsing and validation errors are the caller's and get the invalid-input code; nothing has
    // been activated at that point.
    if (!activation) return Refuse(activation.error(), ipcwire::kCodeInvalidInput);
    if (auto err = modecmd::Validate(*activation)) return Refuse(*err, ipcwire::kCodeInvalidInput);
    const modes::ActivationResult result = deps_.modes->ActivateEnabledMode(*activation);
    const std::string name(domain::ModeString(mode));
    // Checked before the refusal: a disabled mode was not tried at all, whereas a refusal comes
    // from an enabled mode that could not start.
    if (!result.activated) return ipcwire::Refusal(name + " mode is disabled", ipcwire::kCodeModeDisabled);
    if (result.refusal) return Refuse(*result.refusal);
    return ipcwire::OkResponse(name + " mode activated");
  }

  ControllerDeps deps_;
};

}  // namespace

std::shared_ptr<Controller> NewBasicController(ControllerDeps deps) {
  return std::make_shared<BasicController>(std::move(deps));
}

}  // namespace mivo::app
