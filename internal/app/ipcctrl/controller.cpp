/*
 * Builds the command table and sends each incoming command to its handler as one lookup, one check
 * of the on/off switch and one call. The constructor fills both tables before it returns, and the
 * handlers share the application state, the mode control and one set of saved-pointer slots.
 * Configuration updates and late infrastructure are passed on to the info handler, which status,
 * health and the queries read from. The helpers at the top turn errors into refusals, so that
 * commands agree on codes and wording.
 */
#include "internal/app/ipcctrl/controller.hpp"

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string_view>

#include "internal/app/ipcctrl/internal.hpp"
#include "internal/describe/describe.hpp"
#include "internal/domain/element/roles.hpp"
#include "internal/domain/parity/parity.hpp"
#include "internal/domain/state/app_state.hpp"
#include "internal/domain/state/cursor.hpp"

namespace mivo::ipcctrl {

// --- Reply helpers ---

std::string FullText(const derrors::MaybeError& err) { return err ? err->Text() : std::string(); }

namespace {

// The first coded error along the chain (the error, then its causes).
std::optional<derrors::Error> FirstCoded(const derrors::MaybeError& err) {
  // An uncoded wrapper is skipped, so the outermost error that has a code decides, not the root
  // cause.
  for (derrors::MaybeError e = err; e; e = e->Cause()) {
    if (e->IsCoded()) return e;
  }
  return std::nullopt;
}

}  // namespace

// Only the outermost code counts: a kNotSupported error wrapped in kActionFailed gives the
// action-failed code, because the search stops at the wrapper.
std::string_view CodeFor(const derrors::MaybeError& err) {
  const auto coded = FirstCoded(err);
  if (coded && coded->Code() == derrors::kInvalidInput) return ipcwire::kCodeInvalidInput;
  if (coded && coded->Code() == derrors::kNotSupported) return ipcwire::kCodeNotSupported;
  return ipcwire::kCodeActionFailed;
}

// Invalid input is not told apart here, unlike in CodeFor: it comes back as action failed.
std::string_view NotSupportedOrFailed(const derrors::MaybeError& err) {
  return derrors::IsNotSupported(err) ? ipcwire::kCodeNotSupported : ipcwire::kCodeActionFailed;
}

Response RefusalFor(const derrors::MaybeError& err) { return Refuse(derrors::Message(err), CodeFor(err)); }

// Uses the error's full text, where RefusalFor uses its message alone.
Response QueryFailed(std::string_view what, const derrors::MaybeError& err) {
  return Refuse("failed to query " + std::string(what) + ": " + FullText(err), NotSupportedOrFailed(err));
}

// Keeps empty pieces and does not trim: "a,,b" gives "a", "" and "b", "a, b" gives "a" and " b",
// and an empty text gives one empty piece. Callers that refuse empty values rely on seeing them.
std::vector<std::string> SplitCommas(std::string_view text) {
  std::vector<std::string> parts;
  for (std::size_t start = 0;;) {
    const auto comma = text.find(',', start);
    parts.emplace_back(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) return parts;
    start = comma + 1;
  }
}

// An empty role stays empty instead of becoming a bare prefix; "AXButton" becomes "ax:AXButton".
std::string NativeRole(const std::string& role) {
  if (role.empty()) return role;
  return std::string(element::PlatformVocabulary(parity::kDarwin)) + ":" + role;
}

Response ModesUnavailable() { return ActionFailed("modes handler not available"); }
Response ActionServiceUnavailable() { return ActionFailed("action service not available"); }

namespace {

// The commands that still run while the daemon is switched off.
const std::set<std::string, std::less<>>& CommandsAllowedWhileStopped() {
  static const std::set<std::string, std::less<>> allowed = {
      "ping",   "start",      "stop",        "status",        "query-displays",      "query-cursor",
      "query-window", "query-app", "describe", "config",    "reload",              "health",
      "config-set", "toggle-screen-share", "toggle-scroll-invert", "toggle-cursor-follow-selection", "idle",
  };
  return allowed;
}

}  // namespace

Controller::Controller(ControllerDeps deps) : deps_(std::move(deps)) {
  // Handlers use the state without checking it, so a missing one ends the process at start-up, not
  // at the first command.
  if (!deps_.app_state) {
    std::fputs("ipcctrl: appState cannot be nil\n", stderr);
    std::abort();
  }
  logger_ = logging::OrDiscard(deps_.logger)->Named("ipc.controller");
  // Must come before RegisterHandlers, which copies the logger and the clock into the handlers'
  // own dependencies.
  deps_.clock = clock::OrReal(deps_.clock);
  // `watch` lives only in the stream table, so HandleCommand does not know it and the stopped
  // check there does not cover it. The lambda holds `this`, so the controller must outlive its
  // use.
  streams_["watch"] = [this](const ctx::Context& c, const Command& command, const SendFunc& send) {
    return HandleWatch(c, command, send);
  };
  RegisterHandlers();
}

Controller::~Controller() = default;

// When the daemon supplies its own switch, that function does the whole job, leaving the mode
// included. The fallback changes the state and, on switching off, leaves the active mode itself.
void Controller::SetEnabled(bool enabled) {
  if (deps_.set_enabled) {
    deps_.set_enabled(enabled);
    return;
  }
  deps_.app_state->SetEnabledAnnounced(enabled, nullptr);
  if (!enabled && deps_.modes) deps_.modes->ExitMode();
}

void Controller::RegisterHandlers() {
  // Lifecycle.
  handlers_["ping"] = [](const ctx::Context&, const Command&) { return Ok("pong"); };
  handlers_["start"] = [this](const ctx::Context&, const Command&) {
    if (deps_.app_state->IsEnabled()) {
      logger_->Debug("Attempted to start mivo when already running");
      return Refuse("mivo is already running", ipcwire::kCodeAlreadyRunning);
    }
    SetEnabled(true);
    logger_->Info("Mivo started");
    return Ok("mivo started");
  };
  handlers_["stop"] = [this](const ctx::Context&, const Command&) {
    if (!deps_.app_state->IsEnabled()) {
      logger_->Debug("Attempted to stop mivo when already stopped");
      return Refuse("mivo is already stopped", ipcwire::kCodeNotRunning);
    }
    SetEnabled(false);
    logger_->Info("Mivo stopped");
    return Ok("mivo stopped");
  };

  RegisterModeCommands(handlers_, deps_.modes, logger_);

  // Created before the action and info handlers because both get this same object: what
  // save_cursor_pos stores is what status lists.
  slots_ = std::make_shared<state::CursorSlots>();
  slots_->PublishTo(deps_.events);
  handlers_["action"] = NewActionCommand(ActionsDeps{
      .action_service = deps_.action_service,
      .scroll_service = deps_.scroll_service,
      .modes = deps_.modes,
      .app_state = deps_.app_state,
      .key_feed = deps_.key_feed,
      .clipboard = deps_.clipboard,
      .logger = logger_,
      .slots = slots_,
      .clock = deps_.clock,
  });

  info_ = std::make_shared<InfoHandler>(InfoHandler::Deps{
      .config_service = deps_.config_service,
      .app_state = deps_.app_state,
      .config = deps_.config,
      .modes = deps_.modes,
      .hint_service = deps_.hint_service,
      .grid_service = deps_.grid_service,
      .action_service = deps_.action_service,
      .scroll_service = deps_.scroll_service,
      .system = deps_.system,
      .overlay = deps_.overlay,
      .event_tap = deps_.event_tap,
      .ipc_server = deps_.ipc_server,
      .reload_config = deps_.reload_config,
      .slots = slots_,
      .logger = logger_,
      .profile = deps_.profile,
  });
  info_->Register(handlers_);

  RegisterToggles(handlers_, deps_.app_state, deps_.scroll_service, logger_);
  RegisterSequenceCommands(handlers_, deps_.execute_sequence, deps_.execute_macro, logger_);
}

Response Controller::HandleCommand(const ctx::Context& c, const Command& command) {
  logger_->Debug("Handling IPC command", logging::String("action", command.action));
  const auto it = handlers_.find(command.action);
  // An unknown name is refused before the stopped check, so a misspelt command is reported as
  // unknown even while the daemon is off. Names match exactly, with no trimming or case folding.
  if (it == handlers_.end()) {
    return Refuse("unknown command: " + command.action, ipcwire::kCodeUnknownCommand);
  }
  if (!deps_.app_state->IsEnabled() && !CommandsAllowedWhileStopped().contains(command.action)) {
    return Refuse("mivo is stopped; run `mivo start` first", ipcwire::kCodeNotRunning);
  }
  return it->second(c, command);
}

// Only the info handler takes the new configuration; the copy in deps_ keeps the value from
// construction.
void Controller::UpdateConfig(std::shared_ptr<const config::Config> config) { info_->UpdateConfig(std::move(config)); }

void Controller::SetConfigFieldCallback(SetConfigFieldFunc callback) { info_->SetConfigField(std::move(callback)); }

void Controller::SetInfrastructure(std::shared_ptr<ports::EventTapPort> event_tap,
                                   std::shared_ptr<ports::IPCPort> ipc_server) {
  info_->SetInfrastructure(std::move(event_tap), std::move(ipc_server));
}

std::unique_ptr<Controller> New(ControllerDeps deps) { return std::make_unique<Controller>(std::move(deps)); }

// The describe reply is registered with the info commands; its manifest is
// the one `mivo describe` prints.
Response DescribeReply() {
  return ipcwire::OkResponse("description retrieved", describe::ToJSON(describe::Manifest()));
}

}  // namespace mivo::ipcctrl
