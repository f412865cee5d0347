// The records of the per-user socket's protocol: one request (`Command`), one
// reply (`Response`), the protocol number and the reply codes. Plain data with
// no I/O, shared by the ports, the socket server, the client and the command
// controller (which also receives hotkey, hook and macro steps as commands).
// The JSON form lives with the socket code in internal/adapter/ipc.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mivo::ipcwire {

inline constexpr int kProtocolVersion = 1;

// Reply codes.
inline constexpr std::string_view kCodeOK = "OK";
inline constexpr std::string_view kCodeInvalidInput = "ERR_INVALID_INPUT";
inline constexpr std::string_view kCodeVersionMismatch = "ERR_VERSION_MISMATCH";
inline constexpr std::string_view kCodeUnknownCommand = "ERR_UNKNOWN_COMMAND";
inline constexpr std::string_view kCodeNotRunning = "ERR_NOT_RUNNING";
inline constexpr std::string_view kCodeAlreadyRunning = "ERR_ALREADY_RUNNING";
inline constexpr std::string_view kCodeModeDisabled = "ERR_MODE_DISABLED";
inline constexpr std::string_view kCodeActionFailed = "ERR_ACTION_FAILED";
inline constexpr std::string_view kCodeNotSupported = "ERR_NOT_SUPPORTED";
inline constexpr std::string_view kCodeBusy = "ERR_BUSY";
inline constexpr std::string_view kCodeChainBail = "ERR_CHAIN_BAIL";

// One request. Keys: "version" (when non-empty), "protocol" (when
// non-zero), "action" (always), "args" (when non-empty).
struct Command {
  std::string version;
  std::int64_t protocol = 0;
  std::string action;
  std::vector<std::string> args;

  bool operator==(const Command&) const = default;
};

// One reply. `data` holds the payload as JSON text (absent: no "data" key;
// "null" for an absent record).
struct Response {
  std::string version;
  std::int64_t protocol = 0;
  bool success = false;
  std::string message;
  std::string code;
  std::optional<std::string> data;

  bool operator==(const Response&) const = default;
};

// The process-wide build version that replies carry; "dev" until one is
// stored. Safe from any thread.
std::string BuildVersion();
void SetBuildVersion(std::string version);

Response OkResponse(std::string message, std::optional<std::string> data = std::nullopt);
Response Refusal(std::string message, std::string_view code);

}  // namespace mivo::ipcwire
