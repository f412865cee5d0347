// The controller's sub-handlers and the reply helpers they share. Private to
// the package.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/app/ipcctrl/controller.hpp"
#include "internal/ipcwire/payloads.hpp"
#include "internal/ipcwire/record.hpp"

namespace mivo::ipcctrl {

using Table = std::map<std::string, CommandHandler>;

// --- Replies ---

inline Response Ok(std::string message) { return ipcwire::OkResponse(std::move(message)); }
template <class T>
Response OkWith(std::string message, const T& data) {
  return ipcwire::OkResponse(std::move(message), ipcwire::ToJSON(data));
}
inline Response Refuse(std::string message, std::string_view code) {
  return ipcwire::Refusal(std::move(message), code);
}
inline Response InvalidInput(std::string message) { return Refuse(std::move(message), ipcwire::kCodeInvalidInput); }
inline Response ActionFailed(std::string message) { return Refuse(std::move(message), ipcwire::kCodeActionFailed); }

// The full text of an error ("[CODE] message: cause").
std::string FullText(const derrors::MaybeError& err);
// ERR_INVALID_INPUT or ERR_NOT_SUPPORTED after the first coded error of the
// chain, ERR_ACTION_FAILED otherwise.
std::string_view CodeFor(const derrors::MaybeError& err);
// ERR_NOT_SUPPORTED for a NOT_SUPPORTED chain, else ERR_ACTION_FAILED.
std::string_view NotSupportedOrFailed(const derrors::MaybeError& err);
// (false, the first coded error's bare message, CodeFor).
Response RefusalFor(const derrors::MaybeError& err);
// (false, "failed to query <what>: " + full text, NotSupportedOrFailed).
Response QueryFailed(std::string_view what, const derrors::MaybeError& err);

Response ModesUnavailable();
// The describe reply: the manifest `mivo describe` prints.
Response DescribeReply();
Response ActionServiceUnavailable();

// Every piece between commas, empty ones and blanks kept.
std::vector<std::string> SplitCommas(std::string_view text);

// A role as replies write it: the platform's native vocabulary and a colon
// before it ("ax:AXButton"); an empty role stays empty.
std::string NativeRole(const std::string& role);

// --- Sub-handlers ---

void RegisterModeCommands(Table& table, std::shared_ptr<ModeControl> modes, logging::LoggerPtr logger);
void RegisterToggles(Table& table, std::shared_ptr<state::AppState> app_state,
                     std::shared_ptr<services::ScrollService> scroll, logging::LoggerPtr logger);
void RegisterSequenceCommands(Table& table, SequenceRunner run, MacroRunner run_macro, logging::LoggerPtr logger);

struct ActionsDeps {
  std::shared_ptr<services::ActionService> action_service;
  std::shared_ptr<services::ScrollService> scroll_service;
  std::shared_ptr<ModeControl> modes;
  std::shared_ptr<state::AppState> app_state;
  std::shared_ptr<ports::KeyFeedPort> key_feed;
  std::shared_ptr<ports::ClipboardPort> clipboard;
  logging::LoggerPtr logger;
  std::shared_ptr<state::CursorSlots> slots;
  clock::ClockPtr clock;
};
CommandHandler NewActionCommand(ActionsDeps deps);

// The state and configuration commands, health and the queries; it also
// builds the status that watch snapshots carry.
class InfoHandler {
 public:
  struct Deps {
    std::shared_ptr<loader::Service> config_service;
    std::shared_ptr<state::AppState> app_state;
    std::shared_ptr<const config::Config> config;
    std::shared_ptr<ModeControl> modes;
    std::shared_ptr<services::HintService> hint_service;
    std::shared_ptr<services::GridService> grid_service;
    std::shared_ptr<services::ActionService> action_service;
    std::shared_ptr<services::ScrollService> scroll_service;
    std::shared_ptr<ports::SystemPort> system;
    std::shared_ptr<ports::OverlayPort> overlay;
    std::shared_ptr<ports::EventTapPort> event_tap;
    std::shared_ptr<ports::IPCPort> ipc_server;
    ReloadConfigFunc reload_config;
    std::shared_ptr<state::CursorSlots> slots;
    logging::LoggerPtr logger;
    std::vector<std::pair<std::string, std::string>> profile;
  };
  explicit InfoHandler(Deps deps);

  // Enters status, config, reload, health, config-set, the four queries and
  // describe.
  void Register(Table& table);

  void UpdateConfig(std::shared_ptr<const config::Config> config);
  void SetConfigField(SetConfigFieldFunc callback);
  void SetInfrastructure(std::shared_ptr<ports::EventTapPort> event_tap, std::shared_ptr<ports::IPCPort> ipc_server);

  // The status record; none without a configuration.
  std::optional<ipcwire::StatusData> Status();
  // The "config" of status and health: the absolute path of the file the
  // running configuration was loaded from, as the configuration service holds
  // it, also when that file has been deleted since (the disk is not looked
  // at); "using default config" when no file was loaded.
  std::string ResolveConfigPath() const;
  std::map<std::string, std::string> Capabilities() const;
  std::map<std::string, std::string> Profile() const;

 private:
  std::shared_ptr<const config::Config> Snapshot() const;
  Response HandleStatus(const ctx::Context& c, const Command& command);
  Response HandleConfig(const ctx::Context& c, const Command& command);
  Response HandleReload(const ctx::Context& c, const Command& command);
  Response HandleConfigSet(const ctx::Context& c, const std::vector<std::string>& args);
  Response HandleConfigReset(const ctx::Context& c, const std::vector<std::string>& args);
  Response SetNoReload(const std::string& key, const std::string& value);
  Response SetInMemory(const std::string& key, const std::string& value);
  Response HandleHealth(const ctx::Context& c, const Command& command);
  Response HandleQueryDisplays(const ctx::Context& c, const Command& command);
  Response HandleQueryCursor(const ctx::Context& c, const Command& command);
  Response HandleQueryWindow(const ctx::Context& c, const Command& command);
  Response HandleQueryApp(const ctx::Context& c, const Command& command);

  Deps deps_;
  mutable std::shared_mutex mu_;  // guards config, event_tap, ipc_server, set_config_field
  SetConfigFieldFunc set_config_field_;
};

// keyboardLayoutsStatus: the health line of the keyboard layouts.
std::pair<std::string, bool> KeyboardLayoutsStatus(const std::vector<std::string>& names,
                                                   const std::string& reference, bool unmatched,
                                                   const std::string& configured);

}  // namespace mivo::ipcctrl
