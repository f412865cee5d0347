/*
 * Keeps one child-process command in an opaque state whose canceller is shared by Run, which
 * blocks its caller until the process ends, and Cancel, which may come from another thread.
 */
#include "internal/adapter/platform/darwin/command_native.hpp"

#include "macshim/process/process.hpp"

namespace process = macshim::process;

struct MivoCommand::State {
  process::Command command;
};

MivoCommand::MivoCommand(std::string path, std::vector<std::string> args, std::vector<std::string> env,
                         std::string stdin_text)
    : state_(std::make_unique<State>()) {
  // The canceller is created here and not in Run, so a Cancel that comes first is not lost.
  state_->command = process::Command{std::move(path), std::move(args), std::move(env), std::move(stdin_text), {},
                                     std::make_shared<process::Canceller>()};
}

MivoCommand::~MivoCommand() = default;

MivoCommandOutcome MivoCommand::Run() {
  const process::Result r = process::Run(state_->command);
  return MivoCommandOutcome{r.started, r.exit_status, r.killed, r.error};
}

void MivoCommand::Cancel() { state_->command.cancel->Cancel(); }
