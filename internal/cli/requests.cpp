// Commands that are one request to the daemon: start, stop, the toggles,
// run, macro, status and watch.
#include <algorithm>
#include <ostream>

#include "client/client.hpp"
#include "internal/cli/tree.hpp"
#include "internal/strutil/strutil.hpp"
#include "internal/textfmt/textfmt.hpp"

namespace mivo::cli {
namespace {

// The commands of this file that, given alone, require a running daemon
// before anything else.
constexpr std::string_view kDaemonFirst[] = {
    "start", "stop", "status", "watch", "toggle-cursor-follow-selection", "toggle-screen-share",
    "toggle-scroll-invert",
};

// Defers the check: the closure does nothing while the tree is built, and RunTree calls it as
// pre_run, after the argument rule and before run. It holds env by reference, so env must outlive
// the tree; Run keeps it as a local for that long.
Action RequireDaemon(Env& env) {
  return [&env]() { return env.RequireDaemon(); };
}

// The name does double duty as the word typed on the command line and the action sent to the
// daemon, so renaming one renames the other. Positional words go along as they were typed.
void BuildSimpleCommand(Tree& tree, const std::string& name, const std::string& short_help,
                        const std::string& long_help) {
  if (!tree.Wants(name)) return;
  Env& env = tree.env();
  Command& cmd = tree.Add(nullptr, name, short_help, long_help, ArbitraryArgs());
  cmd.pre_run = RequireDaemon(env);
  // cmd is captured by reference because its args are still empty here; parsing fills them, and
  // RunTree then appends the words after "--". name is copied, since the caller's string is a
  // temporary that is gone by the time this runs.
  cmd.run = [&env, &cmd, name]() { return env.Communicator().SendAndHandle(env.out, name, cmd.args); };
}

// Sends the toggle's name with at most one argument. Without --state the list is empty and the
// daemon picks the default; with `--state on` it is {"--state=on"}.
void BuildToggleCommand(Tree& tree, const std::string& name, const std::string& short_help,
                        const std::string& long_help) {
  if (!tree.Wants(name)) return;
  Env& env = tree.env();
  Command& cmd = tree.Add(nullptr, name, short_help, long_help);
  // The parser writes through this string after the function has returned, and run reads it later
  // still. The copy of the pointer inside run keeps it alive; a plain local would dangle.
  auto state = std::make_shared<std::string>();
  cmd.app->add_option("--state", *state, "State to converge on: on, off, or toggle (default: toggle)");
  cmd.pre_run = RequireDaemon(env);
  cmd.run = [&env, name, state]() -> derrors::Status {
    std::vector<std::string> args;
    // An empty value counts as the flag left out: nothing is checked and nothing is sent.
    if (!state->empty()) {
      // The match is exact, so "On" is refused before any request goes out. This runs after
      // pre_run, so with no daemon the user sees that error and not this one.
      if (*state != "on" && *state != "off" && *state != "toggle") {
        return derrors::Failf(derrors::kInvalidInput, "invalid --state %q: expected on, off, or toggle", *state);
      }
      args.push_back("--state=" + *state);
    }
    return env.Communicator().SendAndHandle(env.out, name, std::move(args));
  };
}

// Runs as the argument rule, ahead of pre_run, so malformed calls are reported even when no daemon
// is up. On failure RunTree prints the message and the command's help and ends with status 1.
derrors::Status ValidateRunArgs(const Command&, const std::vector<std::string>& args) {
  if (args.empty()) {
    return derrors::Failf(derrors::kInvalidInput,
                          "run requires at least one action step (e.g., mivo run 'action left_click' hints)");
  }
  // One blank step, such as ' ', refuses the whole call, so no earlier step has run by then.
  // Trimming serves only this test; steps are sent with their spacing intact.
  for (const auto& a : args) {
    if (strutil::TrimSpace(a).empty()) return derrors::Failf(derrors::kInvalidInput, "run steps cannot be empty");
  }
  return {};
}

// Checks only that a name is present and well formed. Whether the macro exists and takes this many
// arguments is left to the daemon, which holds the running configuration.
derrors::Status ValidateMacroArgs(const Command&, const std::vector<std::string>& args) {
  if (args.empty()) {
    return derrors::Failf(derrors::kInvalidInput, "macro requires a name (e.g., mivo macro window_click)");
  }
  if (!strutil::IsIdentifier(strutil::TrimSpace(args.front()))) {
    return derrors::Failf(derrors::kInvalidInput,
                          "invalid macro name %q: names start with a letter and may contain letters, digits, "
                          "underscores, and dashes",
                          args.front());
  }
  return {};
}

void AddRun(Tree& tree) {
  if (!tree.Wants("run")) return;
  Env& env = tree.env();
  Command& run = tree.Add(nullptr, "run <step> [step...]", "Run a sequence of actions in one call",
                          "Run several steps in one call. Each argument is one step, written as in a hotkey\n"
                          "binding: an action such as \"action left_click\", a mode such as\n"
                          "\"hints --action left_click\", or \"exec\" followed by a shell command. The daemon runs\n"
                          "them in order. A step that asks the sequence to stop (such as\n"
                          "\"action wait_for_mode_exit --bail\" after a cancelled mode) ends it; other failures\n"
                          "are reported and the remaining steps still run. \"--bail-on-error\" on a step, or\n"
                          "--stop-on-error on the call, makes failures fatal. Long sequences need a larger\n"
                          "--timeout.",
                          ValidateRunArgs);
  run.example = "  mivo run 'hints --action left_click' 'action wait_for_mode_exit --bail' 'action scroll_down'";
  auto stop_on_error = std::make_shared<bool>(false);
  run.app->add_flag("--stop-on-error", *stop_on_error,
                    "Stop the sequence at the first failing step, as if every step ended with --bail-on-error");
  run.pre_run = RequireDaemon(env);
  run.run = [&env, &run, stop_on_error]() {
    // A fresh list lets the flag go ahead of the steps without touching run.args. `mivo run
    // --stop-on-error 'action left_click' hints` sends {"--stop-on-error", "action left_click",
    // "hints"}; each step stays one element, inner spaces included.
    std::vector<std::string> args;
    if (*stop_on_error) args.push_back("--stop-on-error");
    args.insert(args.end(), run.args.begin(), run.args.end());
    return env.Communicator().SendAndHandle(env.out, "run", std::move(args));
  };
}

void AddMacro(Tree& tree) {
  if (!tree.Wants("macro")) return;
  Env& env = tree.env();
  Command& macro = tree.Add(nullptr, "macro <name> [arg...]", "Run a named sequence from the [macros] config table",
                            "Run a macro: a named step list under [macros] whose placeholders $1, $2, ... are\n"
                            "filled from the arguments. The daemon runs it exactly as a binding's macro step\n"
                            "would. The number of arguments must match the highest placeholder. Macros that\n"
                            "block (waiting for a mode to end) need a larger --timeout.",
                            ValidateMacroArgs);
  macro.example = "  mivo macro window_click 'Save'";
  macro.pre_run = RequireDaemon(env);
  // The macro's name is simply the first element: `mivo macro window_click 'Save'` sends
  // {"window_click", "Save"}. The reference to macro matters for the same reason as in
  // BuildSimpleCommand.
  macro.run = [&env, &macro]() { return env.Communicator().SendAndHandle(env.out, "macro", macro.args); };
}

void AddStatus(Tree& tree) {
  if (!tree.Wants("status")) return;
  Env& env = tree.env();
  Command& status = tree.Add(nullptr, "status", "Show Mivo daemon status",
                             "Show whether the daemon is running or paused, the active mode and the\n"
                             "configuration in use. --json prints the status object for scripts.");
  auto json = std::make_shared<bool>(false);
  status.app->add_flag("--json", *json, "Print the status as a JSON object");
  status.pre_run = RequireDaemon(env);
  // Uses SendCommand instead of SendAndHandle because a successful reply is formatted here, in one
  // of two ways.
  status.run = [&env, json]() -> derrors::Status {
    auto reply = env.Communicator().SendCommand("status", {});
    // No reply was obtained at all; the next line handles a reply in which the daemon reports
    // failure. reply must not be dereferenced before this test.
    if (!reply) return derrors::Fail(reply.error());
    if (!reply->success) return cliutil::IPCCommunicator::HandleResponse(env.out, *reply);
    // A reply without data prints as null, so a script still receives a JSON value.
    if (*json) return cliutil::PrintJSON(env.out, reply->data.value_or("null"));
    return cliutil::PrintStatus(env.out, reply->data);
  };
}

void AddWatch(Tree& tree) {
  if (!tree.Wants("watch")) return;
  Env& env = tree.env();
  Command& watch = tree.Add(nullptr, "watch", "Stream Mivo's status and events as JSON lines",
                            "Print one JSON object per line: first a snapshot of the status, then every event\n"
                            "(seq, event, and the members that apply to it). --timeout applies to connecting\n"
                            "only; the stream runs until the daemon exits, also while it is stopped.");
  auto events = std::make_shared<std::vector<std::string>>();
  // A vector option would by default also swallow the words that follow it; switching extra
  // arguments off makes each --event take a single value, while repeats still add up.
  watch.app->add_option("--event", *events,
                        "Print only these events, comma-separated, such as mode_enter,mode_exit. Repeat to add more")
      ->allow_extra_args(false);
  watch.pre_run = RequireDaemon(env);
  watch.run = [&env, events]() -> derrors::Status {
    ipc::Command command;
    command.action = "watch";
    // Values are forwarded unsplit: `--event mode_enter,mode_exit --event x` gives
    // {"--event=mode_enter,mode_exit", "--event=x"}. No --event gives an empty list.
    for (const auto& e : *events) command.args.push_back("--event=" + e);
    client::Client c = client::NewClient(env.ResolvedSocketPath());
    auto reply = c.Stream(command, env.Communicator().Timeout(), [&env](std::string_view line) -> derrors::Status {
      env.out << line << '\n';
      // Output is buffered (8192 bytes under Execute), so without a flush per line events would
      // sit unseen until the buffer filled.
      env.out.flush();
      // A failed write leaves the stream in a bad state, which shows only after the flush. The
      // failure is handed to Stream, as there is no longer anyone to print for.
      if (!env.out) return derrors::Fail(derrors::Error::Plain("write to standard output failed"));
      return {};
    });
    // The error must be looked at first: the line below dereferences response, relying on Stream
    // to set it whenever error is empty.
    if (reply.error) return derrors::Fail(*reply.error);
    if (!reply.response->success) return cliutil::IPCCommunicator::HandleResponse(env.out, *reply.response);
    return {};
  };
}

}  // namespace

// Called for every tree, including one built for a single word; each builder asks Wants itself, so
// these calls need no conditions.
void AddRequestCommands(Tree& tree) {
  BuildSimpleCommand(tree, "start", "Resume Mivo after being stopped",
                     "Resume a paused daemon without restarting it: modes, hotkeys and actions work\n"
                     "again. `mivo status` shows which state is in force.");
  BuildSimpleCommand(tree, "stop", "Pause Mivo (daemon stays running)",
                     "Pause the daemon: every mode and action is off while the process keeps running.\n"
                     "`mivo start` resumes it; `mivo status` shows which state is in force.");
  BuildToggleCommand(tree, "toggle-cursor-follow-selection", "Toggle cursor-follow-selection in the active mode",
                     "Toggle whether the pointer follows the selection in the running hints, grid or\n"
                     "recursive-grid session. Fails when no mode is active (status --json then reports\n"
                     "cursor_follow_selection as null).");
  BuildToggleCommand(tree, "toggle-screen-share", "Toggle overlay visibility in screen sharing",
                     "\"on\" hides the overlay from shared screens and \"off\" shows it; status --json\n"
                     "reports the state as hidden_for_screen_share.");
  BuildToggleCommand(tree, "toggle-scroll-invert", "Toggle scroll direction inversion",
                     "Invert the scroll direction at once. The setting is not kept across restarts;\n"
                     "status --json reports it as scroll_inverted.");
  AddRun(tree);
  AddMacro(tree);
  AddStatus(tree);
  AddWatch(tree);
}

// Run asks this for a lone word and, when no daemon answers, ends without building a tree. A
// listed command must therefore have RequireDaemon as its first step and accept an empty argument
// list. `run` and `macro` stay out because alone they must fail on their argument rule first.
bool FirstNeedsTheDaemon(std::string_view word) {
  return std::ranges::find(kDaemonFirst, word) != std::end(kDaemonFirst);
}

}  // namespace mivo::cli
