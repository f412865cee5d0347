#include "internal/adapter/platform/open.hpp"

#include "internal/adapter/platform/darwin/command.hpp"

namespace mivo::platform {

std::string OpenArgument(const std::string& target) {
  // A target that starts with "-" ("-a Calculator", "--args") would be read
  // as an option; as "./-a Calculator" it names the same relative path.
  return target.starts_with('-') ? "./" + target : target;
}

derrors::Status OpenExternal(const ctx::Context& c, const std::string& target) {
  auto ran = darwin::RunCommand(c, nullptr, std::nullopt, {kOpenCommand, {OpenArgument(target)}, {}, ""});
  if (!ran) {
    return derrors::Fail(derrors::Wrap(ran.error(), derrors::kExecFailed, "failed to launch the system open handler"));
  }
  return {};
}

}  // namespace mivo::platform
