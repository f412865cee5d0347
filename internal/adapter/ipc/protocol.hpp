// The JSON form of the per-user socket's protocol: one JSON request per
// connection, one JSON reply followed by a line feed (a stream goes on with one
// JSON line per item). The records themselves are internal/ipcwire's.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "internal/derrors/derrors.hpp"
#include "internal/ipcwire/wire.hpp"

namespace mivo::ipc {

// The wire records, under the names the socket code has always used.
using ipcwire::Command;
using ipcwire::kProtocolVersion;
using ipcwire::OkResponse;
using ipcwire::Refusal;
using ipcwire::Response;
using ipcwire::kCodeActionFailed;
using ipcwire::kCodeAlreadyRunning;
using ipcwire::kCodeBusy;
using ipcwire::kCodeChainBail;
using ipcwire::kCodeInvalidInput;
using ipcwire::kCodeModeDisabled;
using ipcwire::kCodeNotRunning;
using ipcwire::kCodeNotSupported;
using ipcwire::kCodeOK;
using ipcwire::kCodeUnknownCommand;
using ipcwire::kCodeVersionMismatch;

// At most this many bytes are read for one request.
inline constexpr std::size_t kMaxCommandBytes = 65536;
// The refusal of a request longer than that: the server's answer when it
// reads one, and the client's before it would send one.
std::string OversizedCommandMessage();
// Requests nested deeper than this are refused before they are parsed.
inline constexpr int kMaxJSONDepth = 64;

// The process-wide build version; "dev" until one is stored.
using ipcwire::BuildVersion;
using ipcwire::SetBuildVersion;

// Compact JSON with the keys in the order the records list them.
//
// A request is written as it is or not at all: INVALID_INPUT when one of
// its strings is not UTF-8 (JSON carries nothing else, so it would arrive
// with other characters in their place: another file name, another path)
// or when the text is longer than kMaxCommandBytes (the server would read
// no more of it). A reply is only displayed: bytes that are not UTF-8
// become U+FFFD.
derrors::Result<std::string> EncodeCommand(const Command& command);
std::string EncodeResponse(const Response& response);

// INVALID_INPUT "<what> %q is not valid UTF-8: ...": the refusal of a
// request's string, named by `what` ("argument", "--text").
derrors::Error NotUTF8Error(std::string_view what, std::string_view text);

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
