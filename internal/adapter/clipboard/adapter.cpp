/*
 * Writes text to the clipboard by running the system's copy command with the text on its standard
 * input. WriteText checks the caller's context, strips NUL characters and hands over to runCopier,
 * which runs the command under the time limit and turns its failure into an ACTION_FAILED error.
 */
#include "internal/adapter/clipboard/adapter.hpp"

#include <algorithm>

#include "internal/adapter/platform/darwin/command.hpp"

namespace mivo::clipboard {

Adapter::Adapter(logging::LoggerPtr logger, clock::ClockPtr clock)
    : logger_(logging::OrDiscard(std::move(logger))->Named("clipboard")), clock_(clock::OrReal(std::move(clock))) {}

ports::Status Adapter::WriteText(const ctx::Context& c, const std::string& text) {
  // Checked only before the command starts. A context that ends later kills the running command,
  // and that comes back from runCopier as ACTION_FAILED.
  if (derrors::MaybeError ended = c.Err()) {
    return derrors::Fail(derrors::Wrap(*ended, derrors::kContextCanceled, "operation canceled"));
  }
  std::string clean = text;
  std::erase(clean, '\0');
  logger_->Debug("Writing to the clipboard", logging::Int("length", static_cast<std::int64_t>(clean.size())));
  return runCopier(c, kCopyCommand, {"LANG=en_US.UTF-8"}, clean);
}

ports::Status Adapter::runCopier(const ctx::Context& c, const std::string& command,
                                 const std::vector<std::string>& env, const std::string& text) {
  auto ran = platform::darwin::RunCommand(c, clock_, kCopyTimeout, {command, {}, env, text});
  if (!ran) return derrors::Fail(derrors::Wrapf(ran.error(), derrors::kActionFailed, "%s failed", command));
  return {};
}

std::shared_ptr<Adapter> NewAdapter(logging::LoggerPtr logger, clock::ClockPtr clock) {
  return std::make_shared<Adapter>(std::move(logger), std::move(clock));
}

}  // namespace mivo::clipboard
