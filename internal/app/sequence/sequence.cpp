/*
 * Runs lists of text steps, each of which is a macro call, a shell command or a command for the
 * handler. RunWithPolicy takes the steps in order, splits off the bail marker and hands the rest
 * to step, which picks the route; a macro expands into a nested RunWithPolicy call. Depth, hook
 * flag and extra environment travel as string values in the context, and StepContext carries them
 * from one level to the next. Shell commands end up in RunChild, which blocks until the child ends
 * and enters it in a process-wide set. EndChildren kills everything in that set and bars further
 * starts.
 */
#include "internal/app/sequence/sequence.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string_view>

#include "internal/config/macros.hpp"
#include "internal/domain/action/action.hpp"
#include "internal/domain/domain.hpp"
#include "internal/ports/ports.hpp"
#include "internal/strutil/strutil.hpp"
#include "internal/textfmt/textfmt.hpp"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace mivo::sequence {
namespace {

// Holds the nesting depth as decimal text; Depth reads it back.
constexpr const char* kDepthKey = "mivo.sequence.depth";
// Only the presence of this key counts, not its value.
constexpr const char* kHookKey = "mivo.sequence.hook";
constexpr const char* kEnvKey = "mivo.sequence.env";

// Environment entries travel in one context value, separated by NULs (which
// no entry can contain).
std::string JoinEnv(const std::vector<std::string>& env) {
  // For example, {"A=1", "B=2"} becomes A=1, a NUL, B=2. An empty list gives an empty string,
  // which Env turns back into an empty list.
  std::string out;
  for (std::size_t i = 0; i < env.size(); ++i) {
    if (i > 0) out.push_back('\0');
    out += env[i];
  }
  return out;
}

// The mode names a step may switch to (every mode but idle).
bool IsModeSwitch(std::string_view word) {
  static constexpr domain::Mode kModes[] = {domain::Mode::kHints,  domain::Mode::kGrid,
                                            domain::Mode::kRecursiveGrid, domain::Mode::kBisect,
                                            domain::Mode::kScroll, domain::Mode::kMonitorSelect,
                                            domain::Mode::kMode,   domain::Mode::kVim};
  for (domain::Mode m : kModes) {
    if (domain::ModeString(m) == word) return true;
  }
  return false;
}

// Without any whitespace the search yields npos and the whole step is returned. The warnings about
// failed steps use this for their action field, so that field carries no arguments.
std::string FirstWord(std::string_view step) {
  const std::size_t end = step.find_first_of(" \t\n\r\f\v");
  return std::string(step.substr(0, end));
}

// The context of a run's steps at depth `depth`: a child of the base
// context carrying the depth, the hook flag, the environment and the hotkey
// that started the run, and ending when the caller's context ends too. The
// caller's other values stay behind. Hooks and hotkeys run on the base
// context itself, so for them only the daemon's end counts; a request's run
// ends when its requester has gone, and a nested run with the run that
// started it.
class StepContext {
 public:
  // The new context descends from base, so the caller's values have to be copied over one by one;
  // a further value that nested steps need must be added here. A run at depth 0 gives its steps
  // the value "1", which is what Depth reads when one of them starts a macro.
  StepContext(const ctx::Context& base, const ctx::Context& caller, int depth) {
    auto [scope, cancel] = ctx::WithCancel(base);
    cancel_ = std::move(cancel);
    ctx::Context c = ctx::WithValue(scope, kDepthKey, std::to_string(depth + 1));
    if (IsHook(caller)) c = ctx::WithValue(c, kHookKey, "1");
    if (auto env = caller.Value(kEnvKey)) c = ctx::WithValue(c, kEnvKey, *env);
    if (auto key = ports::HotkeySource(caller)) c = ports::WithHotkeySource(c, *key);
    context_ = std::move(c);
    // Registered last, once the cancel function and the context are both in place.
    follow_ = caller.OnDone(cancel_);
  }
  ~StepContext() {
    // The link to the caller is dropped before the scope is cancelled. The cancel then ends the
    // context of this run, so a step must not count on it after the run has returned.
    follow_.Reset();
    cancel_();
  }
  StepContext(const StepContext&) = delete;
  StepContext& operator=(const StepContext&) = delete;

  const ctx::Context& Get() const { return context_; }

 private:
  ctx::Context context_;
  ctx::CancelFunc cancel_;
  ctx::Registration follow_;
};

// The environment of a child: the process's own, then the extra entries; a
// name given again replaces the earlier entry in place.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> out;
  // Maps a name to its position in out, which is what allows a replacement in place. With PATH=/a
  // and HOME=/h inherited and PATH=/b as an extra entry, the result is PATH=/b, HOME=/h.
  std::map<std::string, std::size_t, std::less<>> index;
  auto add = [&](std::string entry) {
    const std::size_t eq = entry.find('=');
    // An entry without an equals sign counts as a name as a whole, because substr with npos takes
    // everything.
    std::string name = entry.substr(0, eq);
    if (auto it = index.find(name); it != index.end()) {
      out[it->second] = std::move(entry);
      return;
    }
    index.emplace(std::move(name), out.size());
    out.push_back(std::move(entry));
  };
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) add(*e);
  for (const std::string& entry : extra) add(entry);
  return out;
}

// The children RunChild started and has not reaped, each the leader of a
// process group of its own, so that EndChildren can end them all. A pid
// leaves the set before it is reaped, so no recycled process id is ever
// signalled; a start holds the lock from the spawn to its entry here, so
// EndChildren never misses one under way.
struct LiveChildren {
  std::mutex mu;
  std::set<pid_t> leaders;  // guarded by mu
  bool ended = false;       // guarded by mu
};

LiveChildren& Live() {
  static auto* live = new LiveChildren;  // used until the process ends
  return *live;
}

// Kills the child's whole group: the command its shell runs, and what that
// started in turn, ends with it.
void KillGroup(pid_t leader) { ::kill(-leader, SIGKILL); }

}  // namespace

// Setting the flag and killing happen under the same lock that RunChild holds while spawning, so a
// child is either in the set already or is never started. The flag is not cleared again, so this
// is final for the process. It does not wait: each RunChild call still reaps its own child.
void EndChildren() {
  LiveChildren& live = Live();
  std::scoped_lock lock(live.mu);
  live.ended = true;
  for (pid_t leader : live.leaders) KillGroup(leader);
}

// Marks the context so that exec steps run even while the enabled check says no. The given entries
// replace an environment set earlier in the context; they are not merged with it.
ctx::Context WithHook(const ctx::Context& c, const std::vector<std::string>& env) {
  ctx::Context out = ctx::WithValue(c, kHookKey, "1");
  return ctx::WithValue(out, kEnvKey, JoinEnv(env));
}

// A missing value means a run at the top level. Text that stoi rejects, by form or by range,
// counts as 0 too, so this does not throw for a bad value.
int Depth(const ctx::Context& c) {
  auto v = c.Value(kDepthKey);
  if (!v) return 0;
  try {
    return std::stoi(*v);
  } catch (...) {
    return 0;
  }
}

bool IsHook(const ctx::Context& c) { return c.Value(kHookKey).has_value(); }

// The reverse of JoinEnv. For A=1, NUL, B=2 the first NUL is found at 3, giving A=1, and the
// search goes on from 4; no further NUL is found, so the rest, B=2, is the last entry.
std::vector<std::string> Env(const ctx::Context& c) {
  std::vector<std::string> out;
  auto v = c.Value(kEnvKey);
  if (!v || v->empty()) return out;
  std::size_t start = 0;
  while (true) {
    const std::size_t nul = v->find('\0', start);
    out.push_back(v->substr(start, nul == std::string::npos ? std::string::npos : nul - start));
    if (nul == std::string::npos) break;
    start = nul + 1;
  }
  return out;
}

// Separates the bail marker from the step's text. As the last word it is cut off and sets bail; as
// an earlier word it makes the step malformed; otherwise the text comes back unchanged.
BailSplit SplitBailOnError(std::string_view trimmed) {
  BailSplit out{std::string(trimmed), false, std::nullopt};
  // A plain text search spares steps without the marker the splitting into words.
  if (trimmed.find(kBailOnError) == std::string_view::npos) return out;
  const std::vector<std::string> words = config::SplitStepArgs(trimmed);
  // A marker standing alone has no step to apply to, so the text stays as it is.
  if (words.size() < 2) return out;
  if (words.back() == kBailOnError) {
    // The cut is made in the raw text, not in the words, so the raw text has to end in the marker
    // as well. If only the split word matches, the step is left whole.
    if (trimmed.ends_with(kBailOnError)) {
      out.step = std::string(strutil::TrimSpace(trimmed.substr(0, trimmed.size() - kBailOnError.size())));
      out.bail = true;
    }
    return out;
  }
  for (const std::string& w : words) {
    if (w == kBailOnError) {
      out.malformed = derrors::Newf(derrors::kInvalidInput, "%s must come last in a step", kBailOnError);
      return out;
    }
  }
  return out;
}

// Starts the program and blocks until it has ended. The code is the child's own exit status, or -1
// when it was not started or a signal ended it; an error accompanies everything but exit status 0.
ChildResult RunChild(const ctx::Context& c, const std::vector<std::string>& argv,
                     const std::vector<std::string>& env) {
  if (argv.empty()) return {-1, derrors::Error::Plain("no program to run")};
  if (c.Done()) return {-1, c.Err()};

  // The pointer arrays built below point into these strings, so neither vector of strings may
  // change before the spawn call. Both arrays need the closing null pointer.
  std::vector<std::string> environment = ChildEnvironment(env);
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  // A copy, because the spawn call takes non-const char pointers while argv is const.
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (std::string& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd <= 2; ++fd) {
    // Standard input reads as empty and both outputs are discarded, so a command has only its exit
    // status to report through.
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The child starts with the default signal handling and an empty mask,
  // whatever the daemon blocks or catches.
  sigset_t all;
  sigset_t none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  // A group of its own, so that a kill reaches what the shell started too.
  posix_spawnattr_setpgroup(&attr, 0);
  // The attributes set above have no effect unless their flags are given here.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

  pid_t pid = -1;
  int rc = 0;
  LiveChildren& live = Live();
  {
    std::scoped_lock lock(live.mu);
    if (live.ended) {
      // posix_spawnp returns its failures as positive error numbers, so a negative value is free
      // to mean that EndChildren has already run.
      rc = -1;
    } else {
      // A program name without a slash is looked up through PATH. The pid goes into the set before
      // the lock is released.
      rc = posix_spawnp(&pid, argp[0], &actions, &attr, argp.data(), envp.data());
      if (rc == 0) live.leaders.insert(pid);
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc < 0) return {-1, derrors::Error::Plain("the process is ending; no child started")};
  if (rc != 0) {
    return {-1, derrors::Error::Plain(textfmt::Sprintf("fork/exec %s: %s", argv[0], std::strerror(rc)))};
  }

  // The context's end kills the child, but only while it has not been
  // reaped, so a recycled process id is never signalled.
  std::mutex mu;
  bool reaped = false;
  bool killed = false;
  // The callback refers to locals of this function, so the registration has to be dropped before
  // the function returns.
  ctx::Registration kill_on_done = c.OnDone([&] {
    std::scoped_lock lock(mu);
    if (!reaped) {
      killed = true;
      KillGroup(pid);
    }
  });
  siginfo_t info{};
  // WNOWAIT waits for the end but leaves the child unreaped, so its pid stays taken until waitpid
  // below. That gives time to close both ways of signalling it, the context callback and
  // EndChildren. An interrupted wait is repeated.
  while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  {
    std::scoped_lock lock(mu);
    reaped = true;
  }
  {
    // Has to come before waitpid: once the child is reaped the system may give the pid to another
    // process, and EndChildren would kill that one's group.
    std::scoped_lock lock(live.mu);
    live.leaders.erase(pid);
  }
  kill_on_done.Reset();
  int status = 0;
  // The actual reaping, which returns at once because the child has already ended.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // The child's own exit wins: if it ended normally just before the kill arrived, its exit code is
  // reported and the killed flag is not looked at.
  if (WIFEXITED(status)) {
    const int code = WEXITSTATUS(status);
    if (code == 0) return {0, std::nullopt};
    return {code, derrors::Error::Plain(textfmt::Sprintf("exit status %d", code))};
  }
  if (WIFSIGNALED(status)) {
    // A SIGKILL from elsewhere, such as EndChildren, is reported in the same words as one caused
    // by the context's end.
    const bool was_killed = killed || WTERMSIG(status) == SIGKILL;
    return {-1, derrors::Error::Plain(was_killed ? std::string("signal: killed")
                                                 : textfmt::Sprintf("signal: %s", strsignal(WTERMSIG(status))))};
  }
  return {-1, derrors::Error::Plain("child ended abnormally")};
}

// A null logger is replaced by a discarding one, so the methods can log without checking. The
// other functions may be empty, and each place that uses one checks it first.
Executor::Executor(CommandHandler commands, ConfigGetter config, SuppressModifiersFunc suppress_modifiers,
                   ContextGetter base_context, EnabledGetter enabled, logging::LoggerPtr logger)
    : commands_(std::move(commands)),
      config_(std::move(config)),
      suppress_modifiers_(std::move(suppress_modifiers)),
      base_context_(std::move(base_context)),
      enabled_(std::move(enabled)),
      logger_(logger ? logger->Named("sequence") : logging::Discard()) {}

std::shared_ptr<Executor> NewExecutor(CommandHandler commands, ConfigGetter config,
                                      SuppressModifiersFunc suppress_modifiers, ContextGetter base_context,
                                      EnabledGetter enabled, logging::LoggerPtr logger) {
  return std::make_shared<Executor>(std::move(commands), std::move(config), std::move(suppress_modifiers),
                                    std::move(base_context), std::move(enabled), std::move(logger));
}

// Never returns null: without a getter, or when the getter has nothing, callers share one default
// configuration. Holding the returned pointer keeps the maps and lists read from it alive.
std::shared_ptr<const config::Config> Executor::snapshot() const {
  if (config_) {
    if (auto cfg = config_()) return cfg;
  }
  static const auto empty = std::make_shared<const config::Config>(config::Config{});
  return empty;
}

ctx::Context Executor::base() const { return base_context_ ? base_context_() : ctx::Context::Background(); }

// Runs the steps in order and reports how far it got. Blank steps are skipped without being
// counted, so in {"a", "", "b"} a failure of b has index 2. A failure that does not stop the run
// is still reported through out.err.
Outcome Executor::RunWithPolicy(const ctx::Context& c, const std::string& source,
                                const std::vector<std::string>& steps, Policy policy) const {
  Outcome out;
  const int depth = Depth(c);
  // Depth starts at 0, so kMaxDepth nested runs are allowed and the next is refused before any of
  // its steps. This is also what ends a macro that calls itself.
  if (depth >= kMaxDepth) {
    out.stopped = true;
    out.err = derrors::Newf(derrors::kInvalidInput, "action sequence nested deeper than %d levels", kMaxDepth);
    logger_->Warn("Action sequence nested too deeply", logging::String("source", source),
                  logging::Int("depth", depth));
    return out;
  }
  // Fetched once, so the steps' context and the check for a stopping daemon refer to the same
  // base.
  const ctx::Context daemon = base();
  const StepContext scope(daemon, c, depth);
  const ctx::Context& step_ctx = scope.Get();
  for (const std::string& raw : steps) {
    const std::string trimmed(strutil::TrimSpace(raw));
    if (trimmed.empty()) continue;
    if (step_ctx.Done() && !daemon.Done()) {
      // The requester has gone: no further step. (While the daemon stops,
      // the steps go on with their context ended, as hooks expect.)
      out.err = derrors::WrapContextCanceled(step_ctx.Err(), "action sequence");
      out.failed_step = trimmed;
      out.failed_index = out.executed + 1;
      out.stopped = true;
      logger_->Debug("Action sequence canceled", logging::String("source", source),
                     logging::Int("step", out.failed_index));
      return out;
    }
    BailSplit split = SplitBailOnError(trimmed);
    // Counted before it runs, so the number includes a failing step and also a malformed one,
    // which is never passed to step.
    ++out.executed;
    derrors::MaybeError err = split.malformed ? split.malformed : step(step_ctx, source, split.step);
    if (!err) continue;
    const bool bail = derrors::IsCode(err, derrors::kChainBail);
    // A chain bail stops the run whatever the policy says, and so does a misplaced marker. Any
    // other failure stops it only if the step or the policy asks for that.
    if (bail || split.bail || policy.stop_on_error || split.malformed) {
      out.err = err;
      out.failed_step = trimmed;
      out.failed_index = out.executed;
      out.stopped = true;
      out.bailed = bail;
      if (bail) {
        logger_->Debug("Action sequence bailed", logging::String("source", source),
                       logging::Int("step", out.executed));
      } else {
        logger_->Warn("Action sequence stopped at a failed step", logging::String("source", source),
                      logging::String("action", FirstWord(trimmed)), logging::Err(err));
      }
      return out;
    }
    logger_->Warn("Action sequence step failed", logging::String("source", source),
                  logging::String("action", FirstWord(trimmed)), logging::Err(err));
    // Only the first failure is kept for the outcome; later ones appear in the log alone.
    if (!out.err) {
      out.err = err;
      out.failed_step = trimmed;
      out.failed_index = out.executed;
    }
  }
  return out;
}

// The outcome is dropped, so failures show only in the log. The environment is added without the
// hook flag, so exec steps remain subject to the enabled check.
void Executor::RunAndForgetWithEnv(const std::string& source, const std::vector<std::string>& steps,
                                   const std::vector<std::string>& env) const {
  ctx::Context c = base();
  if (!env.empty()) c = ctx::WithValue(c, kEnvKey, JoinEnv(env));
  (void)RunWithPolicy(c, source, steps, {});
}

derrors::MaybeError Executor::step(const ctx::Context& c, const std::string& source, const std::string& text) const {
  if (text.size() >= 5 && text.starts_with("macro")) {
    // Text that merely begins with these letters and does not parse as a macro call falls through
    // to the two other routes.
    if (auto call = config::ParseMacroCall(text)) return RunMacro(c, call->name, call->args);
  }
  if (action::IsExecStep(text)) return execStep(c, source, text);
  return commandStep(c, source, text);
}

derrors::MaybeError Executor::execStep(const ctx::Context& c, const std::string& source,
                                       std::string_view text) const {
  // Hook runs skip this check, so their commands still run when the enabled getter answers false.
  // Without a getter, exec steps are allowed.
  if (!IsHook(c) && enabled_ && !enabled_()) {
    return derrors::New(derrors::kExecFailed, "mivo is stopped; exec step not run");
  }
  // Drops the four letters of "exec": "exec  ls -l" leaves "ls -l".
  const std::string command(strutil::TrimSpace(text.substr(4)));
  if (command.empty()) return derrors::New(derrors::kInvalidInput, "empty command");
  std::vector<std::string> argv = snapshot()->general.ShellCommand("darwin");
  if (argv.empty()) argv = {"/bin/bash", "-lc"};
  // The command goes in as one argument, so quoting, pipes and variables are left to the shell.
  argv.push_back(command);
  // The limit is set on top of the step's context, so the child is killed by whichever ends first,
  // the time or the run.
  auto [limited, cancel] = ctx::WithTimeout(c, exec_timeout_);
  ChildResult result = RunChild(limited, argv, Env(c));
  cancel();
  if (result.err) {
    // A command ending with status 3 is reported with exit code 3, one killed at the time limit
    // with -1.
    return derrors::Wrapf(*result.err, derrors::kInternal, "exec step failed (exit code %d)", result.exit_code);
  }
  logger_->Debug("Exec step completed", logging::String("source", source),
                 logging::Int("cmd_length", static_cast<std::int64_t>(command.size())));
  return std::nullopt;
}

derrors::MaybeError Executor::commandStep(const ctx::Context& c, const std::string& source,
                                          const std::string& text) const {
  std::vector<std::string> words = config::SplitStepArgs(text);
  // Text that yields no words counts as a success and does not reach the handler.
  if (words.empty()) return std::nullopt;
  ipcwire::Command cmd;
  cmd.action = words.front();
  cmd.args.assign(words.begin() + 1, words.end());
  // Comes before the handler is called, so it has already happened when the mode switch is carried
  // out.
  if (suppress_modifiers_ && IsModeSwitch(cmd.action)) suppress_modifiers_(source);
  if (!commands_) return derrors::New(derrors::kInternal, "no command handler");
  const ipcwire::Response reply = commands_(c, cmd);
  if (reply.success) {
    logger_->Debug("Action step executed", logging::String("source", source), logging::String("action", cmd.action));
    return std::nullopt;
  }
  // The bail code has to survive the translation, because RunWithPolicy recognises a chain bail by
  // it; other refusals become a plain IPC failure.
  return derrors::New(reply.code == ipcwire::kCodeChainBail ? derrors::kChainBail : derrors::kIPCFailed,
                      reply.message);
}

// Looks the macro up in the current configuration, fills in its arguments and runs the result as a
// nested sequence. Passing c on is what makes the depth grow and lets the end of the outer run
// reach the macro's steps.
derrors::MaybeError Executor::RunMacro(const ctx::Context& c, const std::string& name,
                                       const std::vector<std::string>& args) const {
  if (name.empty()) {
    return derrors::New(derrors::kInvalidInput, "macro requires a name (e.g. \"macro window_click 100 70\")");
  }
  const auto cfg = snapshot();
  auto it = cfg->macros.find(name);
  if (it == cfg->macros.end()) return derrors::Newf(derrors::kInvalidInput, "no macro named %q", name);
  const std::vector<std::string>& steps = it->second;
  const std::int64_t arity = config::MacroArity(steps);
  // The count has to match exactly: a macro that takes two arguments is refused with one or three,
  // before any step runs.
  if (arity != static_cast<std::int64_t>(args.size())) {
    return derrors::Newf(derrors::kInvalidInput, "macro %q takes %d argument(s), got %d", name, arity,
                         static_cast<std::int64_t>(args.size()));
  }
  const Outcome out = RunWithPolicy(c, "macro " + name, config::ExpandMacroSteps(steps, args), {});
  if (!out.err) return std::nullopt;
  // A bail keeps its code, so each enclosing run stops as well. Any other failure becomes an
  // ordinary failed step, and the enclosing run goes by its own marker and policy.
  return derrors::Wrapf(*out.err, out.bailed ? derrors::kChainBail : derrors::kActionFailed, "macro %q", name);
}

}  // namespace mivo::sequence
