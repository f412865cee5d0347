// Validation of the shell that runs exec steps (general.shell and the two
// older keys exec_shell and exec_shell_args). The argument list itself is
// GeneralConfig::ShellCommand.
#pragma once

#include "internal/config/general.hpp"
#include "internal/config/warnings.hpp"
#include "internal/derrors/derrors.hpp"

namespace mivo::config {

// Refuses a platform shell without at least one argument and a darwin shell
// program that is not an absolute path; refuses a relative exec_shell and
// warns about the deprecated keys. Stops at the first refusal.
derrors::MaybeError ValidateShell(const GeneralConfig& general, Warnings* warnings);

}  // namespace mivo::config
