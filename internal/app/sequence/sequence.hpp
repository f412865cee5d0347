// The action-sequence executor: runs a list of steps, each a macro call
// ("macro <name> <args>..."), a shell command ("exec <command line>") or an
// in-process command handed to the command controller exactly as if it had
// come over the socket. Every list of steps in the daemon runs here: global
// hotkeys, mode keymaps, hooks, macros and the socket's `run` and `macro`.
//
// A step may end with "--bail-on-error": its failure then ends the list. A
// refusal coded ERR_CHAIN_BAIL ends every enclosing list. Lists nest at most
// five levels deep; the depth travels in the context handed to each step.
//
// The steps' context is a child of the base context (the daemon's) that also
// ends with the caller's context, so a run started by a request ends when
// its requester has gone, while hooks and hotkeys, which run on the base
// context, end only with the daemon. Once the caller's context has ended
// (and the daemon goes on) no further step starts: the run stops with
// CONTEXT_CANCELED.
//
// Threads. The executor is immutable after construction and keeps nothing
// between runs, so any number of runs proceed at once. A run is synchronous
// on its caller's task: each step, an exec step included (up to 30 s),
// finishes before the next begins.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "internal/config/config.hpp"
#include "internal/ctx/ctx.hpp"
#include "internal/derrors/derrors.hpp"
#include "internal/ipcwire/wire.hpp"
#include "internal/logging/logging.hpp"

namespace mivo::sequence {

// Runs one in-process command (the command controller's HandleCommand).
using CommandHandler = std::function<ipcwire::Response(const ctx::Context&, const ipcwire::Command&)>;
using ConfigGetter = std::function<std::shared_ptr<const config::Config>()>;
// Called with the run's source before a step that switches mode.
using SuppressModifiersFunc = std::function<void(const std::string& source)>;
using ContextGetter = std::function<ctx::Context()>;
using EnabledGetter = std::function<bool()>;

// The deepest nesting that still runs: depths 0 to kMaxDepth - 1.
inline constexpr int kMaxDepth = 5;
// How long an exec step may run before it is killed.
inline constexpr std::chrono::seconds kExecTimeout{30};
inline constexpr std::string_view kBailOnError = "--bail-on-error";

struct Policy {
  bool stop_on_error = false;
};

struct Outcome {
  // The error that stopped the run, else the first step's that failed.
  derrors::MaybeError err;
  std::string failed_step;  // trimmed, with a trailing --bail-on-error
  int failed_index = 0;     // 1-based among the non-blank steps
  int executed = 0;         // non-blank steps attempted
  bool bailed = false;      // a step answered the bail code
  bool stopped = false;     // the run ended before its last step
};

class Executor {
 public:
  // Absent getters stand for an empty configuration, a context that never
  // ends and a daemon that is always enabled.
  Executor(CommandHandler commands, ConfigGetter config, SuppressModifiersFunc suppress_modifiers,
           ContextGetter base_context, EnabledGetter enabled, logging::LoggerPtr logger);

  Outcome RunWithPolicy(const ctx::Context& c, const std::string& source, const std::vector<std::string>& steps,
                        Policy policy) const;
  Outcome Run(const ctx::Context& c, const std::string& source, const std::vector<std::string>& steps) const {
    return RunWithPolicy(c, source, steps, {});
  }
  // Runs on the base context with the environment for exec steps and drops
  // the outcome. Returns when the run has finished.
  void RunAndForgetWithEnv(const std::string& source, const std::vector<std::string>& steps,
                           const std::vector<std::string>& env) const;
  void RunAndForget(const std::string& source, const std::vector<std::string>& steps) const {
    RunAndForgetWithEnv(source, steps, {});
  }
  derrors::MaybeError RunMacro(const ctx::Context& c, const std::string& name,
                               const std::vector<std::string>& args) const;

  // Tests shorten the exec limit; the daemon keeps kExecTimeout.
  void SetExecTimeout(std::chrono::milliseconds timeout) { exec_timeout_ = timeout; }

 private:
  derrors::MaybeError step(const ctx::Context& c, const std::string& source, const std::string& text) const;
  derrors::MaybeError execStep(const ctx::Context& c, const std::string& source, std::string_view text) const;
  derrors::MaybeError commandStep(const ctx::Context& c, const std::string& source, const std::string& text) const;
  std::shared_ptr<const config::Config> snapshot() const;
  ctx::Context base() const;

  CommandHandler commands_;
  ConfigGetter config_;
  SuppressModifiersFunc suppress_modifiers_;
  ContextGetter base_context_;
  EnabledGetter enabled_;
  logging::LoggerPtr logger_;
  std::chrono::milliseconds exec_timeout_ = kExecTimeout;
};

std::shared_ptr<Executor> NewExecutor(CommandHandler commands, ConfigGetter config,
                                      SuppressModifiersFunc suppress_modifiers, ContextGetter base_context,
                                      EnabledGetter enabled, logging::LoggerPtr logger);

// Marks a context as a hook run's and attaches the environment entries
// ("NAME=value") its exec steps receive.
ctx::Context WithHook(const ctx::Context& c, const std::vector<std::string>& env);
// The nesting depth a context carries; 0 when none.
int Depth(const ctx::Context& c);
bool IsHook(const ctx::Context& c);
std::vector<std::string> Env(const ctx::Context& c);

// The bail flag split off a trimmed step: the step without it and whether it
// was there, or INVALID_INPUT when the flag is a word other than the last.
struct BailSplit {
  std::string step;
  bool bail = false;
  derrors::MaybeError malformed;
};
BailSplit SplitBailOnError(std::string_view trimmed);

// Runs a program with its arguments, standard streams on the null device,
// the process environment followed by env (a later entry of the same name
// wins), until it exits or the context ends (which kills it and every
// process it started that stayed in its process group). Answers the
// exit status, -1 when it did not exit by itself, and the failure as a plain
// error ("exit status 3", "signal: killed", or why it could not start).
struct ChildResult {
  int exit_code = 0;
  derrors::MaybeError err;
};
ChildResult RunChild(const ctx::Context& c, const std::vector<std::string>& argv,
                     const std::vector<std::string>& env);

// For a process about to end without waiting for its steps (a forced
// shutdown): kills every child RunChild started that still runs, with what
// it started, and from then on RunChild starts none ("the process is
// ending; no child started"). For good; any thread.
void EndChildren();

}  // namespace mivo::sequence
