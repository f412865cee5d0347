/*
 * Implements errors as handles on an immutable, shared Rep, whose optional cause links them into a
 * chain from the outermost error inwards. The wrapping functions put a coded error in front of a
 * cause and pass a missing cause through as no error. Is, IsCode and Message walk the chain with
 * Unwrap, but differ in where they stop.
 */
#include "internal/derrors/derrors.hpp"

#include <ostream>

namespace mivo::derrors {

// Can hold an Error by value because an Error is only a shared pointer to a Rep. Nothing changes
// it after construction, so copies need no lock.
struct Error::Rep {
  bool coded;
  std::string code;
  std::string message;
  std::optional<Error> cause;
};

Error::Error(std::string_view code, std::string message, std::optional<Error> cause)
    : rep_(std::make_shared<const Rep>(Rep{true, std::string(code), std::move(message), std::move(cause)})) {}

Error Error::Plain(std::string text, std::optional<Error> wrapped) {
  return Error(std::make_shared<const Rep>(Rep{false, {}, std::move(text), std::move(wrapped)}));
}

bool Error::IsCoded() const { return rep_->coded; }
std::string_view Error::Code() const { return rep_->code; }
const std::string& Error::Message() const { return rep_->message; }
std::optional<Error> Error::Cause() const { return rep_->cause; }

std::string Error::Text() const {
  // A plain error shows only its own text, even when it wraps another. A coded one appends its
  // cause recursively, as in [INTERNAL] load: context canceled.
  if (!rep_->coded) return rep_->message;
  std::string out = "[" + rep_->code + "] " + rep_->message;
  if (rep_->cause) out += ": " + rep_->cause->Text();
  return out;
}

bool Error::Is(const Error& target) const {
  // Two coded errors match by code alone, whatever their messages. If either is plain, only the
  // same representation matches, so a second Plain with equal text does not.
  if (rep_->coded && target.rep_->coded) return rep_->code == target.rep_->code;
  return rep_ == target.rep_;
}

std::ostream& operator<<(std::ostream& os, const Error& err) { return os << err.Text(); }

// Never destroyed: process-wide contexts still end while the program exits,
// after function-local statics made later than theirs are gone.
const Error& ErrCanceled() {
  // Created once, so each copy shares one representation, which is what Is compares for plain
  // errors.
  static const Error* err = new Error(Error::Plain("context canceled"));
  return *err;
}

const Error& ErrDeadlineExceeded() {
  static const Error* err = new Error(Error::Plain("context deadline exceeded"));
  return *err;
}

Error New(std::string_view code, std::string message) { return Error(code, std::move(message)); }

Error Wrap(const Error& cause, std::string_view code, std::string message) {
  return Error(code, std::move(message), cause);
}

MaybeError Wrap(const MaybeError& cause, std::string_view code, std::string message) {
  if (!cause) return std::nullopt;
  return Error(code, std::move(message), *cause);
}

MaybeError WrapActionFailed(const MaybeError& cause, std::string_view action) {
  // Picks the MaybeError overload of Wrapf, which returns no error for no cause before formatting
  // anything; the three wrappers below do the same.
  return Wrapf(cause, kActionFailed, "failed to perform %s action", action);
}

MaybeError WrapAccessibilityFailed(const MaybeError& cause, std::string_view operation) {
  return Wrapf(cause, kAccessibilityFailed, "accessibility %s failed", operation);
}

MaybeError WrapConfigFailed(const MaybeError& cause, std::string_view operation) {
  return Wrapf(cause, kInvalidConfig, "configuration %s failed", operation);
}

MaybeError WrapInternalFailed(const MaybeError& cause, std::string_view operation) {
  return Wrapf(cause, kInternal, "internal %s failed", operation);
}

MaybeError WrapContextCanceled(const MaybeError& context_err, std::string_view operation) {
  if (!context_err) return std::nullopt;
  std::string message;
  // Searches the whole chain, so a wrapped cancellation is recognised too. For the operation
  // capture the messages are capture canceled and capture timed out; other errors bring their full
  // text.
  if (Is(context_err, ErrCanceled())) {
    message = std::string(operation) + " canceled";
  } else if (Is(context_err, ErrDeadlineExceeded())) {
    message = std::string(operation) + " timed out";
  } else {
    message = textfmt::Sprintf("%s failed: %s", operation, context_err->Text());
  }
  return Error(kContextCanceled, std::move(message), *context_err);
}

bool Is(const MaybeError& err, const Error& target) {
  // Starts with the error itself and then follows the causes; each step copies a handle, not the
  // contents.
  for (MaybeError cur = err; cur; cur = cur->Unwrap()) {
    if (cur->Is(target)) return true;
  }
  return false;
}

namespace {
// Skips plain errors in front, so a plain error wrapping a coded one still yields the coded one.
MaybeError FirstCoded(const MaybeError& err) {
  for (MaybeError cur = err; cur; cur = cur->Unwrap()) {
    if (cur->IsCoded()) return cur;
  }
  return std::nullopt;
}
}  // namespace

bool IsCode(const MaybeError& err, std::string_view code) {
  // Only the first coded error counts: for INTERNAL wrapping NOT_SUPPORTED, asking for
  // NOT_SUPPORTED answers false, whereas Is with a coded target would search on and find it.
  const MaybeError coded = FirstCoded(err);
  return coded && coded->Code() == code;
}

bool IsNotSupported(const MaybeError& err) { return IsCode(err, kNotSupported); }

std::string Message(const MaybeError& err) {
  if (!err) return "";
  if (const MaybeError coded = FirstCoded(err)) return coded->Message();
  // Reached only when the whole chain is plain, so this is the outermost error's own text.
  return err->Text();
}

}  // namespace mivo::derrors
