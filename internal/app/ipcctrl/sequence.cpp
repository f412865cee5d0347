// `run` and `macro`: step lists and configured macros through the daemon's
// step runner, with its outcome turned into one reply.
#include "internal/app/ipcctrl/internal.hpp"
#include "internal/strutil/strutil.hpp"
#include "internal/textfmt/textfmt.hpp"

namespace mivo::ipcctrl {
namespace {

// Validates the arguments of the two commands, hands them to an injected runner and turns its
// result into a single Response. For `run` the result is an Outcome, and the order of tests
// matters: an error with failed_index 0 belongs to no step, so it is answered as invalid input
// before the texts that name a step. A macro's runner yields only an error, whose code picks the
// reply code. In both handlers an argument mistake is reported before an absent runner.
Response ReplyForOutcome(const Outcome& outcome) {
  if (outcome.failed_index == 0 && outcome.err) {
    return InvalidInput("sequence did not run: " + FullText(outcome.err));
  }
  // A bail and a stop share the text but not the code; when both flags are set the bail code wins.
  if (outcome.bailed || outcome.stopped) {
    return Refuse(textfmt::Sprintf("sequence stopped at step %d (%s): %s", outcome.failed_index, outcome.failed_step,
                                   FullText(outcome.err)),
                  outcome.bailed ? ipcwire::kCodeChainBail : ipcwire::kCodeActionFailed);
  }
  if (outcome.err) {
    // Step numbers start at 1 here, since 0 stands for no step. With failed_index 2 and executed 3
    // the note about later steps is added; with 3 and 3 the last step failed and nothing followed
    // it.
    return ActionFailed(textfmt::Sprintf("step %d (%s) failed%s: %s", outcome.failed_index, outcome.failed_step,
                                         outcome.executed > outcome.failed_index ? ", later steps still ran" : "",
                                         FullText(outcome.err)));
  }
  return Ok(textfmt::Sprintf("ran %d step(s)", outcome.executed));
}

std::string_view MacroFailureCode(const derrors::MaybeError& err) {
  if (derrors::IsCode(err, derrors::kChainBail)) return ipcwire::kCodeChainBail;
  if (derrors::IsCode(err, derrors::kInvalidInput)) return ipcwire::kCodeInvalidInput;
  return ipcwire::kCodeActionFailed;
}

}  // namespace

void RegisterSequenceCommands(Table& table, SequenceRunner run, MacroRunner run_macro, logging::LoggerPtr logger) {
  logger = logging::OrDiscard(std::move(logger));
  table["run"] = [run, logger](const ctx::Context& c, const Command& command) -> Response {
    Policy policy;
    std::vector<std::string> steps;
    // The flag is accepted at any position and blank arguments are dropped, so `run
    // --stop-on-error` alone leaves no steps and is refused below.
    for (const std::string& arg : command.args) {
      const std::string_view trimmed = strutil::TrimSpace(arg);
      if (trimmed == "--stop-on-error") {
        policy.stop_on_error = true;
      } else if (!trimmed.empty()) {
        steps.emplace_back(trimmed);
      }
    }
    if (steps.empty()) {
      return InvalidInput("run requires at least one action step (e.g., mivo run 'action left_click' hints)");
    }
    if (!run) return ActionFailed("action sequences are not available");
    logger->Debug("Running action sequence", logging::Int("step_count", static_cast<std::int64_t>(steps.size())));
    return ReplyForOutcome(run(c, "run", steps, policy));
  };
  table["macro"] = [run_macro, logger](const ctx::Context& c, const Command& command) -> Response {
    if (command.args.empty() || strutil::TrimSpace(command.args.front()).empty()) {
      return InvalidInput("macro requires a name (e.g., mivo macro window_click)");
    }
    if (!run_macro) return ActionFailed("macros are not available");
    // Only the name is trimmed; the remaining arguments reach the macro exactly as given. The
    // check above guarantees a first element, which begin() + 1 relies on.
    const std::string name(strutil::TrimSpace(command.args.front()));
    const std::vector<std::string> args(command.args.begin() + 1, command.args.end());
    logger->Debug("Running macro", logging::Int("arg_count", static_cast<std::int64_t>(args.size())));
    if (auto err = run_macro(c, name, args)) return Refuse(FullText(err), MacroFailureCode(err));
    return Ok(textfmt::Sprintf("ran macro %q", name));
  };
}

}  // namespace mivo::ipcctrl
