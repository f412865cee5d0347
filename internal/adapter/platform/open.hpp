// Opening a file path or a web address with the user's default application,
// through the system's open command. The target is always one argument of
// its own, never read as an option, whatever it holds.
#pragma once

#include <string>

#include "internal/ctx/ctx.hpp"
#include "internal/derrors/derrors.hpp"

namespace mivo::platform {

inline constexpr const char* kOpenCommand = "/usr/bin/open";

// Waits for the open command to finish; cancelling the context kills it, and
// an ended context opens nothing. EXEC_FAILED "failed to launch the system
// open handler" (with the run's error as cause) when the command cannot
// start, fails, or is killed.
derrors::Status OpenExternal(const ctx::Context& c, const std::string& target);

// The open command's one argument for a target: the target itself, or, when
// it starts with "-", the same relative path written "./" + target.
std::string OpenArgument(const std::string& target);

}  // namespace mivo::platform
