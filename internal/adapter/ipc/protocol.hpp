// The wire protocol of the per-user socket: one JSON request per connection,
// one JSON reply followed by a line feed (a stream goes on with one JSON line
// per item). The same records carry hotkey, hook and macro steps to the
// command controller inside the daemon.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/derrors/derrors.hpp"

namespace mivo::ipc {

inline constexpr int kProtocolVersion = 1;
// At most this many bytes are read for one request.
inline constexpr std::size_t kMaxCommandBytes = 65536;
// Requests nested deeper than this are refused before they are parsed.
inline constexpr int kMaxJSONDepth = 64;

// Wire codes.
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

Response OkResponse(std::string message, std::optional<std::string> data = std::nullopt);
Response Refusal(std::string message, std::string_view code);

// The process-wide build version; "dev" until one is stored.
std::string BuildVersion();
void SetBuildVersion(std::string version);

// Compact JSON with the keys in the order above.
std::string EncodeCommand(const Command& command);
std::string EncodeResponse(const Response& response);

// Strict: refuses keys the record lacks and values of the wrong type; the
// error is a plain error describing the fault.
derrors::Result<Command> DecodeCommand(std::string_view json);
// Lenient: ignores keys the record lacks.
derrors::Result<Response> DecodeResponse(std::string_view json);

// Finds where one JSON value ends in a byte stream fed piece by piece,
// without parsing it, and refuses nesting deeper than a bound before any
// parser recurses into it.
class ValueScanner {
 public:
  enum class State { kIncomplete, kComplete, kError };
  explicit ValueScanner(int max_depth = kMaxJSONDepth) : max_depth_(max_depth) {}

  // Consumes bytes until the value completes or fails. Answers the state.
  State Feed(std::string_view bytes);
  // Called at end of input: a top-level number or literal ends there.
  State Finish();
  // Total bytes of the value (valid when complete).
  std::size_t End() const { return end_; }
  const std::string& Error() const { return error_; }

 private:
  State Fail(std::string message);
  int max_depth_;
  int depth_ = 0;
  bool started_ = false;
  bool scalar_ = false;
  bool in_string_ = false;
  bool escaped_ = false;
  std::size_t consumed_ = 0;
  std::size_t end_ = 0;
  State state_ = State::kIncomplete;
  std::string error_;
};

}  // namespace mivo::ipc
