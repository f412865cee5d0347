// Errors of the vim engine: short lower-case messages without codes. The
// engine depends on nothing of mivo, so it carries its own small error value.
#ifndef SORN_VIM_ERRORS_HPP_
#define SORN_VIM_ERRORS_HPP_

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace sorn::vim {

// An error value: empty (success) or a message. Copies share one message, so
// fixed errors such as ErrNoStep are recognised by identity with Is.
class Error {
 public:
  Error() = default;
  static Error New(std::string message);

  bool Ok() const { return msg_ == nullptr; }
  explicit operator bool() const { return msg_ != nullptr; }
  // The message; empty for success.
  const std::string& Text() const;
  // Identity: true when both are empty or both come from the same New call.
  bool Is(const Error& other) const { return msg_ == other.msg_; }

 private:
  std::shared_ptr<const std::string> msg_;
};

// A value, or the error that kept it from being made.
template <typename T>
using Result = std::expected<T, Error>;

// The error of r, empty when r holds a value: for callers that answer only
// whether an operation worked.
template <typename T>
Error ErrorOf(const Result<T>& r) {
  return r ? Error() : r.error();
}

// Hosts return this from Undo and Redo when there is no step to take.
const Error& ErrNoStep();
// The answer of hosts that have no system clipboard.
const Error& ErrNoClipboard();

// The error of an engine operation whose code has not landed yet; names the
// operation ("normal-mode keys: not built yet").
Error NotBuilt(std::string_view what);

}  // namespace sorn::vim

#endif  // SORN_VIM_ERRORS_HPP_
