#include "internal/adapter/platform/darwin/command.hpp"

#include <thread>

#include "internal/adapter/platform/darwin/command_native.hpp"
#include "internal/syncutil/syncutil.hpp"
#include "internal/textfmt/textfmt.hpp"

namespace mivo::platform::darwin {

derrors::Status RunCommand(const ctx::Context& c, const clock::ClockPtr& clock, std::optional<clock::Duration> timeout,
                           const CommandSpec& spec) {
  if (derrors::MaybeError ended = c.Err()) return derrors::Fail(*ended);  // nothing is started
  MivoCommand command(spec.path, spec.args, spec.env, spec.stdin_text);
  const clock::ClockPtr time = clock::OrReal(clock);
  const clock::TimePoint deadline = timeout ? clock::After(time->Now(), *timeout) : clock::TimePoint::max();
  auto [run, finished] = ctx::WithCancel(c);
  // Watches the caller's context and the time-out while the command runs;
  // the command's end (finished) lets it go.
  // A command nothing could bound is not started.
  auto watchdog = syncutil::StartThread([&, run = run] {
    const bool time_came = timeout ? time->SleepUntil(run, deadline) : (run.Wait(), false);
    if (time_came || c.Done()) command.Cancel();
  });
  if (!watchdog) return derrors::Fail(watchdog.error());
  const MivoCommandOutcome outcome = command.Run();
  finished();
  watchdog->join();
  if (!outcome.started) return derrors::Fail(derrors::Error::Plain(outcome.error));
  if (outcome.killed || outcome.exit_status < 0) return derrors::Fail(derrors::Error::Plain("signal: killed"));
  if (outcome.exit_status != 0) {
    return derrors::Fail(derrors::Error::Plain(textfmt::Sprintf("exit status %d", outcome.exit_status)));
  }
  return {};
}

}  // namespace mivo::platform::darwin
