// Private to the command line: the clickable-roles check that `roles` and
// `doctor` share.
#pragma once

#include <iosfwd>

#include "internal/cli/configbackend.hpp"

namespace mivo::cli {

// The platform every check answers for: this is the macOS build.
inline constexpr std::string_view kPlatform = "darwin";

// How a loaded configuration's hints.clickable_roles resolve here.
struct ClickableRolesCheck {
  int entries = 0;
  int native = 0;   // distinct native roles
  int ignored = 0;  // entries of another platform, or without an equivalent here
  bool usable = false;

  // {"entries":…, "native":…, "ignored":…, "usable":…}
  std::string ToJSON() const;
};

// All zero and not usable for an invalid configuration.
ClickableRolesCheck CheckClickableRoles(const LoadResult& load);

// The doctor's clickable_roles line(s); true when hints would find roles.
bool PrintClickableRolesCheck(std::ostream& out, const LoadResult& load);

}  // namespace mivo::cli
