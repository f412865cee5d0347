/*
 * Makes the engine's error values. The two fixed errors are built once, on first use, and later
 * calls return the same object, so Is recognises them; each NotBuilt call makes an error of its
 * own.
 */
#include "sorn/vim/errors.hpp"

namespace sorn::vim {

Error Error::New(std::string message) {
  Error e;
  e.msg_ = std::make_shared<const std::string>(std::move(message));
  return e;
}

const std::string& Error::Text() const {
  static const std::string kEmpty;
  return msg_ ? *msg_ : kEmpty;
}

const Error& ErrNoStep() {
  static const Error e = Error::New("no step to move to");
  return e;
}

const Error& ErrNoClipboard() {
  static const Error e = Error::New("there is no system clipboard");
  return e;
}

Error NotBuilt(std::string_view what) {
  std::string msg(what);
  msg += ": not built yet";
  return Error::New(std::move(msg));
}

}  // namespace sorn::vim
