#include "internal/config/shell.hpp"

namespace mivo::config {

derrors::MaybeError ValidateShell(const GeneralConfig& general, Warnings* warnings) {
  for (std::string_view os : {kDarwin, kLinux, kWindows}) {
    const std::vector<std::string>& shell = general.shell.ForOS(os);
    if (shell.size() < 2) {
      return derrors::Newf(derrors::kInvalidConfig,
                           "general.shell.%s needs the shell and at least one argument, since "
                           "Mivo appends the step's command string last",
                           os);
    }
    if (os == kDarwin && (shell[0].empty() || shell[0][0] != '/')) {
      return derrors::Newf(derrors::kInvalidConfig,
                           "general.shell.%s must start with an absolute path (got: %q)", os,
                           shell[0]);
    }
  }
  if (general.exec_shell && !general.exec_shell->empty()) {
    if ((*general.exec_shell)[0] != '/') {
      return derrors::Newf(derrors::kInvalidConfig,
                           "general.exec_shell must be an absolute path (got: %q)",
                           *general.exec_shell);
    }
    AddWarning(warnings, "general.exec_shell is deprecated and is removed in v2. Move it to general.shell");
  }
  if (general.exec_shell_args && !general.exec_shell_args->empty()) {
    AddWarning(warnings,
               "general.exec_shell_args is deprecated and is removed in v2. Move it to general.shell");
  }
  return std::nullopt;
}

}  // namespace mivo::config
