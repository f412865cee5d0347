// Coded errors: every failure in mivo is a value carrying a short code, a
// message for people and, optionally, the error that caused it. Errors are
// returned, never thrown; `Result<T>` carries either a value or an error.
//
// Plain errors (file, socket, parse and context errors of the platform) are
// errors without a code; they carry the platform's own text and may stand
// anywhere in a chain.
#pragma once

#include <expected>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "internal/textfmt/textfmt.hpp"

namespace mivo::derrors {

// The 22 codes. No other code is ever constructed.
inline constexpr std::string_view kInvalidConfig = "INVALID_CONFIG";
inline constexpr std::string_view kInvalidInput = "INVALID_INPUT";
inline constexpr std::string_view kActionFailed = "ACTION_FAILED";
inline constexpr std::string_view kIPCFailed = "IPC_FAILED";
inline constexpr std::string_view kIPCServerNotRunning = "IPC_SERVER_NOT_RUNNING";
inline constexpr std::string_view kInternal = "INTERNAL";
inline constexpr std::string_view kAccessibilityFailed = "ACCESSIBILITY_FAILED";
inline constexpr std::string_view kContextCanceled = "CONTEXT_CANCELED";
inline constexpr std::string_view kNotSupported = "NOT_SUPPORTED";
inline constexpr std::string_view kOverlayFailed = "OVERLAY_FAILED";
inline constexpr std::string_view kConfigIOFailed = "CONFIG_IO_FAILED";
inline constexpr std::string_view kSerializationFailed = "SERIALIZATION_FAILED";
inline constexpr std::string_view kLoggingFailed = "LOGGING_FAILED";
inline constexpr std::string_view kTimeout = "TIMEOUT";
inline constexpr std::string_view kExecFailed = "EXEC_FAILED";
inline constexpr std::string_view kHintGenerationFailed = "HINT_GENERATION_FAILED";
inline constexpr std::string_view kAccessibilityDenied = "ACCESSIBILITY_DENIED";
inline constexpr std::string_view kElementNotFound = "ELEMENT_NOT_FOUND";
inline constexpr std::string_view kSecureInputEnabled = "SECURE_INPUT_ENABLED";
inline constexpr std::string_view kChainBail = "CHAIN_BAIL";
inline constexpr std::string_view kHotkeyRegisterFailed = "HOTKEY_REGISTER_FAILED";
inline constexpr std::string_view kVersionMismatch = "VERSION_MISMATCH";

// An immutable error value; copies share one representation, so copying is
// cheap and errors may be handed between threads freely.
class Error {
 public:
  // A coded error.
  Error(std::string_view code, std::string message, std::optional<Error> cause = std::nullopt);

  // A plain error: no code, the platform's own text, optionally wrapping
  // another error that chain walks follow.
  static Error Plain(std::string text, std::optional<Error> wrapped = std::nullopt);

  bool IsCoded() const;
  // The code; empty for a plain error.
  std::string_view Code() const;
  // The message without code and cause (for a plain error, its text).
  const std::string& Message() const;
  // The cause (or, for a plain error, the error it wraps).
  std::optional<Error> Cause() const;
  std::optional<Error> Unwrap() const { return Cause(); }
  // The full text: "[CODE] message: cause" or "[CODE] message"; a plain
  // error's own text.
  std::string Text() const;
  // True when the target is a coded error with the same code. A plain
  // error is equal only to itself (the same value, not the same text).
  bool Is(const Error& target) const;
  // Whether both handles share one representation.
  bool SameAs(const Error& other) const { return rep_ == other.rep_; }

 private:
  struct Rep;
  explicit Error(std::shared_ptr<const Rep> rep) : rep_(std::move(rep)) {}
  std::shared_ptr<const Rep> rep_;
};

using MaybeError = std::optional<Error>;
template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

std::ostream& operator<<(std::ostream& os, const Error& err);

// The platform's cancellation and deadline errors (plain errors that contexts
// report; compare with Is, never by text).
const Error& ErrCanceled();
const Error& ErrDeadlineExceeded();

// Construction.
Error New(std::string_view code, std::string message);
template <class... A>
Error Newf(std::string_view code, std::string_view format, const A&... args) {
  return Error(code, textfmt::Sprintf(format, args...));
}

// Wrapping. Given an error, each answers a new coded error; given no error it
// answers no error, so a step's result can be handed back wrapped untested.
Error Wrap(const Error& cause, std::string_view code, std::string message);
MaybeError Wrap(const MaybeError& cause, std::string_view code, std::string message);
template <class... A>
Error Wrapf(const Error& cause, std::string_view code, std::string_view format, const A&... args) {
  return Error(code, textfmt::Sprintf(format, args...), cause);
}
template <class... A>
MaybeError Wrapf(const MaybeError& cause, std::string_view code, std::string_view format,
                 const A&... args) {
  if (!cause) return std::nullopt;
  return Wrapf(*cause, code, format, args...);
}

MaybeError WrapActionFailed(const MaybeError& cause, std::string_view action);
MaybeError WrapAccessibilityFailed(const MaybeError& cause, std::string_view operation);
MaybeError WrapConfigFailed(const MaybeError& cause, std::string_view operation);
MaybeError WrapInternalFailed(const MaybeError& cause, std::string_view operation);
// Wraps a context's error (see ctx::Context::Err): "<op> canceled",
// "<op> timed out", or "<op> failed: <text>"; code CONTEXT_CANCELED.
MaybeError WrapContextCanceled(const MaybeError& context_err, std::string_view operation);

// Chain queries; each accepts no error.
bool Is(const MaybeError& err, const Error& target);
// Whether the first coded error of the chain has the code.
bool IsCode(const MaybeError& err, std::string_view code);
bool IsNotSupported(const MaybeError& err);
// "" for no error; the message of the first coded error of the chain; else
// the full text.
std::string Message(const MaybeError& err);

// Shorthand for returning an error from a function that answers Result<T>.
inline std::unexpected<Error> Fail(Error err) { return std::unexpected<Error>(std::move(err)); }
template <class... A>
std::unexpected<Error> Failf(std::string_view code, std::string_view format, const A&... args) {
  return std::unexpected<Error>(Newf(code, format, args...));
}

// The error of a Status as a MaybeError.
inline MaybeError ErrorOf(const Status& status) {
  if (status) return std::nullopt;
  return status.error();
}

}  // namespace mivo::derrors

namespace mivo {
using derrors::Result;
using derrors::Status;
}  // namespace mivo
