// Running a system command for as long as the caller allows: until it
// exits, the caller's context ends, or (with a time-out) the time passes on
// the given clock; either ending kills it, and the command's end is waited
// for. No shell is involved: every argument reaches the command as it is.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "internal/clock/clock.hpp"
#include "internal/ctx/ctx.hpp"
#include "internal/derrors/derrors.hpp"

namespace mivo::platform::darwin {

struct CommandSpec {
  std::string path;
  std::vector<std::string> args;
  std::vector<std::string> env;  // "NAME=value", added last
  std::string stdin_text;
};

// Success, or the run's error as a plain error: "exit status 3",
// "signal: killed" (ended by the context or the time-out), or why the
// command could not start. A context that has ended already starts nothing
// and answers its own error; nor is a command whose watch cannot be started
// (INTERNAL "failed to start a task").
derrors::Status RunCommand(const ctx::Context& c, const clock::ClockPtr& clock, std::optional<clock::Duration> timeout,
                           const CommandSpec& spec);

}  // namespace mivo::platform::darwin
