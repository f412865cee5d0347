// The daemon launcher: loads and checks the configuration before anything
// else exists, shows the start-up alerts (invalid configuration, first-run
// onboarding, missing Accessibility permission), builds the App and hosts
// it: its run task on one side, the native main loop on the main thread on
// the other, and the clean-up once both have ended.
#pragma once

#include <string>

#include "internal/config/derived.hpp"
#include "internal/config/loader/service.hpp"
#include "internal/derrors/derrors.hpp"

namespace mivo::launch {

// The name of the hidden command with which the program starts itself to
// read text lines.
inline constexpr const char* kLinesHelperCommand = "read-text-lines";

// Runs the daemon with the --config path ("" when none was given) and ends
// the process with the launch's status (0 after a normal stop).
derrors::Status LaunchDaemon(const std::string& config_path);

// The alerts, replaceable for tests. Each answers like the native alert.
struct Alerts {
  std::function<int(const std::string& message, const std::string& path)> validation;
  std::function<int(const std::string& default_path)> onboarding;
  std::function<bool()> trusted;
  std::function<int()> permission;
};
Alerts& PlatformAlerts();

// The onboarding decision: the result to go on with. May end the process
// ("Quit").
config::LoadResult HandleConfigOnboarding(const loader::Service& launcher, config::LoadResult result);

}  // namespace mivo::launch
