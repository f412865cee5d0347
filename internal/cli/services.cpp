// `mivo services`: the launchd agent that starts the daemon at login.
#include <ostream>

#include "internal/cli/launchd.hpp"
#include "internal/cli/tree.hpp"

namespace mivo::cli {
namespace {

constexpr const char* kServicesLong =
    "Manage the system service that starts Mivo at login. On macOS this is a launchd\n"
    "user agent, started once the graphical session is up and restarted after a crash.\n"
    "\n"
    "  install    write the agent's property list and load it\n"
    "  uninstall  unload the agent and remove its property list\n"
    "  start      start the agent (also after `mivo services stop`)\n"
    "  stop       stop the agent and keep it off, across logins too\n"
    "  restart    restart a running agent\n"
    "  status     report whether the agent is installed, loaded and running";

// A subcommand that runs one operation and prints one line on success.
void AddOperation(Tree& tree, Command& group, std::string use, std::string short_help,
                  std::string long_help, derrors::Status (*operation)(), std::string done) {
  // Env is captured by reference and must outlive the command. The operation pointer and the
  // success line are parameters of this function, so the closure holds them by value.
  Env& env = tree.env();
  Command& cmd = tree.Add(&group, std::move(use), std::move(short_help), std::move(long_help));
  cmd.run = [&env, operation, done = std::move(done)]() -> derrors::Status {
    // A failure goes back to the caller unprinted, which keeps the success line off the output.
    if (auto s = operation(); !s) return s;
    env.out << done << '\n';
    return {};
  };
}

}  // namespace

// The five operations take no input and report one fixed line, so they share AddOperation. Status
// stands apart because it prints what it finds and has a flag. When the tree is restricted to
// another name, neither the group nor its children are added.
void AddServiceCommands(Tree& tree) {
  if (!tree.Wants("services")) return;
  Env& env = tree.env();
  Command& group =
      tree.Add(nullptr, "services",
               "Manage the Mivo system service (launchd, systemd, Task Scheduler)", kServicesLong);
  AddOperation(
      tree, group, "install", "Install and load the system service",
      "Write the launchd agent's property list to ~/Library/LaunchAgents and load it, so that\n"
      "Mivo starts at every login. Refuses when an agent with the same label is already\n"
      "loaded or a property list is already there.",
      launchd::InstallService, "Service installed and loaded successfully");
  AddOperation(tree, group, "uninstall", "Unload and remove the system service",
               "Unload the launchd agent and remove its property list. An agent that launchd does\n"
               "not know is no error.",
               launchd::UninstallService, "Service uninstalled successfully");
  AddOperation(
      tree, group, "start", "Start the system service",
      "Start the launchd agent. This also starts an agent that `mivo services stop` stopped,\n"
      "and turns it back on at login.",
      launchd::StartService, "Service started");
  AddOperation(tree, group, "stop", "Stop the system service",
               "Stop the launchd agent and keep it stopped, across logins too, until\n"
               "`mivo services start`.",
               launchd::StopService, "Service stopped");
  AddOperation(tree, group, "restart", "Restart the system service",
               "Restart the running launchd agent. An agent that `mivo services stop` stopped is\n"
               "refused: start it with `mivo services start`.",
               launchd::RestartService, "Service restarted");

  Command& status =
      tree.Add(&group, "status", "Check the status of the system service",
               "Report whether the launchd agent is installed, loaded, running and set to start\n"
               "at login. A machine where it was never installed is reported as such, not as an\n"
               "error.");
  // Parsing fills this bool and run reads it afterwards; the closure's shared copy keeps the
  // storage alive once this function has returned.
  auto json = std::make_shared<bool>(false);
  status.app->add_flag("--json", *json, "Print the status as a JSON object");
  status.run = [&env, json]() -> derrors::Status {
    // StatusService returns a plain value, not a Status, so a launchctl problem does not fail the
    // command; it travels in the error member. The text form prints only the message, so that
    // member is visible only with --json.
    const launchd::ServiceStatus s = launchd::StatusService();
    // Keys are printed in the order ToJSON sets them, starting with "supported" and ending with
    // "error", not sorted by name.
    if (*json) return cliutil::PrintJSON(env.out, s.ToJSON(), cliutil::KeyOrder::kAsGiven);
    env.out << s.message << '\n';
    return {};
  };
}

}  // namespace mivo::cli
