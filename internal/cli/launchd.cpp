/*
 * Manages the per-user agent by running launchctl as a child process and by writing or removing
 * one property list. No state is kept in memory: each operation asks launchd whether the agent is
 * loaded, looks for the plist, or does both, and chooses its verbs from the answers. Every
 * launchctl call passes through LaunchctlOutput to RunCombined, which captures the output and
 * turns a failed start, a non-zero exit or a signal into an error. Order matters: installing
 * writes the plist before loading it, starting clears the disabled mark before loading, and
 * stopping sets that mark before unloading.
 */
#include "internal/cli/launchd.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "internal/config/loader/fsutil.hpp"
#include "internal/strutil/strutil.hpp"
#include "internal/textfmt/textfmt.hpp"

// POSIX leaves this declaration to the program; it is handed to posix_spawnp so that launchctl
// inherits the caller's environment.
extern char** environ;

namespace mivo::cli::launchd {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNotInstalled =
    "no service is installed; run `mivo services install` first";

// The agent's property list around its two paths.
constexpr std::string_view kPlistHead = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
    <key>Label</key>
    <string>com.zarvane.mivo</string>
    <key>ProgramArguments</key>
    <array>
        <string>)";
// Closes the executable's string and adds launch as its argument. RunAtLoad starts the agent as
// soon as it is loaded, which InstallService and StartService rely on after a bootstrap.
// SuccessfulExit false makes launchd restart it after a failing exit but not after an exit with
// status 0.
constexpr std::string_view kPlistMiddle = R"(</string>
        <string>launch</string>
    </array>
    <key>RunAtLoad</key>
    <true/>
    <key>KeepAlive</key>
    <dict>
        <key>SuccessfulExit</key>
        <false/>
    </dict>
    <key>StandardErrorPath</key>
    <string>)";
// PATH is spelled out because an agent started by launchd does not go through the user's shell
// profile. The Aqua session type confines the agent to graphical logins, in line with the gui
// domain used by ServiceDomain.
constexpr std::string_view kPlistTail = R"(</string>
    <key>ProcessType</key>
    <string>Interactive</string>
    <key>LimitLoadToSessionType</key>
    <string>Aqua</string>
    <key>Nice</key>
    <integer>-10</integer>
    <key>ThrottleInterval</key>
    <integer>10</integer>
    <key>EnvironmentVariables</key>
    <dict>
        <key>PATH</key>
        <string>/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin</string>
    </dict>
</dict>
</plist>)";

// Covers text between tags, where quotes need no escaping; it is not enough for attribute values.
// Each input character is looked at once, so an inserted ampersand is not escaped again: a&b<c
// becomes a&amp;b&lt;c.
std::string EscapeXML(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// "<context>: <inner error's text>", keeping the inner error as the cause.
derrors::Error Wrapped(std::string_view context, const derrors::Error& inner) {
  return derrors::Error::Plain(std::string(context) + ": " + inner.Text(), inner);
}

// The error number is a parameter, not read from errno here, so that a caller can save it before
// cleanup calls overwrite it.
derrors::Error SystemError(std::string_view op, std::string_view path, int err) {
  return derrors::Error::Plain(textfmt::Sprintf("%s %s: %s", op, path, std::strerror(err)));
}

// An empty HOME is refused like an unset one. Otherwise ExpandPath would turn
// ~/Library/LaunchAgents into /Library/LaunchAgents, outside the user's own directory.
derrors::Result<std::string> Home() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0')
    return derrors::Fail(derrors::Error::Plain("$HOME is not defined"));
  return std::string(home);
}

// Whether anything sits at the path: a dangling link counts, so that nothing
// is ever written through it.
bool Occupied(const std::string& path) {
  // lstat looks at the link itself instead of its target. Any lstat failure answers false, so this
  // is an early check; the exclusive open in WriteNewFile has the last word.
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Writes a new file; an existing file or link at the path is refused.
derrors::Status WriteNewFile(const std::string& path, std::string_view text, mode_t mode) {
  // O_CREAT with O_EXCL makes the existence test and the creation one step, so a file that appears
  // after Occupied was asked is not overwritten. The process's umask can still clear bits of the
  // mode.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return derrors::Fail(SystemError("open", path, errno));
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    // A signal that arrives before anything is written is no failure; the same bytes are offered
    // again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first because close and unlink may change errno. The unlink removes the partial
      // file, which would otherwise make the next install stop at the existing plist.
      const int err = errno;
      ::close(fd);
      ::unlink(path.c_str());
      return derrors::Fail(SystemError("write", path, err));
    }
    // A write may take fewer bytes than offered: if 700 of 1000 are taken, the next round offers
    // the remaining 300 from offset 700.
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close, so its result counts too.
  if (::close(fd) != 0) return derrors::Fail(SystemError("close", path, errno));
  return {};
}

// Runs the program found on PATH with standard output and standard error
// into one pipe; answers what it wrote, or the reason it failed.
struct RunResult {
  std::string output;
  // Empty when the program exited with status 0. The output above is filled in on failure too,
  // since launchctl's explanation is in it.
  std::optional<derrors::Error> error;
};

// Spawns the program, reads the pipe to its end, then waits for the child and translates its
// status. Blocks until the child has finished, with no time limit.
RunResult RunCombined(const std::string& program, const std::vector<std::string>& args) {
  RunResult result;
  int fds[2];
  // Both ends close on exec, so the child does not keep the original descriptors. The copies made
  // onto 1 and 2 below do not inherit that flag and stay open.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    result.error = derrors::Error::Plain(std::string("pipe: ") + std::strerror(errno));
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input is empty, so the child cannot wait for the terminal or consume input meant for
  // this process.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  // The casts only satisfy the C signature. The pointers refer to strings owned by program and
  // args, which outlive the spawn call, and the list must end in a null pointer.
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp returns the error number instead of setting errno, so rc is what strerror gets
  // below.
  const int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  // Next, the parent gives up its write end. While that stayed open, the read loop would never see
  // the end of input, even after the child had exited.
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    result.error =
        derrors::Error::Plain(textfmt::Sprintf("exec: %q: %s", program, std::strerror(rc)));
    return result;
  }
  // The pipe is drained before waitpid. In the other order, a child with more output than the pipe
  // holds would block on its write while this process waited for it to exit.
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n > 0) {
      result.output.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(fds[0]);
  int status = 0;
  // Also reaps the child, so no zombie is left; an interrupted wait is simply repeated.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      result.error = derrors::Error::Plain(std::string("wait: ") + std::strerror(errno));
      return result;
    }
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
    result.error = derrors::Error::Plain(textfmt::Sprintf("exit status %d", WEXITSTATUS(status)));
  } else if (WIFSIGNALED(status)) {
    result.error =
        derrors::Error::Plain(textfmt::Sprintf("signal: %s", strsignal(WTERMSIG(status))));
  }
  return result;
}

// Runs one verb; a failure reads "<context>: <launchctl's error>".
derrors::Status Launchctl(std::string_view context, const std::vector<std::string>& args) {
  if (auto out = LaunchctlOutput(args); !out) return derrors::Fail(Wrapped(context, out.error()));
  return {};
}

derrors::Error NotInstalled() {
  return derrors::New(derrors::kInvalidInput, std::string(kNotInstalled));
}

}  // namespace

std::string ServiceDomain() { return "gui/" + std::to_string(::getuid()); }
// The label must match the Label string written out in kPlistHead, because launchd registers the
// agent under that one. Here bootstrap and print-disabled take the domain, while the other verbs
// take this target.
std::string ServiceTarget() { return ServiceDomain() + "/" + std::string(kServiceLabel); }

derrors::Result<std::string> ExpandPath(std::string_view path) {
  if (path.empty() || path.front() != '~') return std::string(path);
  auto home = Home();
  if (!home) return home;
  // All slashes after the tilde are dropped and one is put back, unless home already ends in one.
  // With home /Users/u, ~//x gives /Users/u/x; with home /, ~/x gives /x.
  std::string_view rest = path.substr(1);
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  if (rest.empty()) return *home;
  std::string out = *home;
  if (!out.ends_with('/')) out += '/';
  return out + std::string(rest);
}

derrors::Result<std::string> PlistPath() {
  auto path = ExpandPath("~/Library/LaunchAgents/" + std::string(kServiceLabel) + ".plist");
  if (!path) return derrors::Fail(Wrapped("failed to expand plist path", path.error()));
  return path;
}

derrors::Result<std::string> DaemonStderrPath() {
  // The daemon's log directory, ~/Library/Logs/mivo.
  return ExpandPath("~/Library/Logs/mivo/daemon.err.log");
}

// Reported ./bin/mivo with working directory /opt/app becomes /opt/app/bin/mivo before links are
// resolved. An absolute path never needs the working directory, so an empty one is an error only
// for a relative path.
derrors::Result<std::string> ResolveBinaryPath(std::string_view reported,
                                               std::string_view working_dir) {
  if (reported.empty()) return derrors::Fail(derrors::Error::Plain("cannot find executable path"));
  std::string path(reported);
  if (path.front() != '/') {
    if (path.starts_with("./")) path.erase(0, 2);
    if (working_dir.empty())
      return derrors::Fail(derrors::Error::Plain("cannot find the working directory"));
    path = std::string(working_dir) + (working_dir.ends_with('/') ? "" : "/") + path;
  }
  std::error_code ec;
  // canonical needs the file to exist and follows every link, so the plist names the file that a
  // link led to at install time.
  const fs::path resolved = fs::canonical(path, ec);
  if (ec)
    return derrors::Fail(
        derrors::Error::Plain(textfmt::Sprintf("lstat %s: %s", path, ec.message())));
  return resolved.string();
}

derrors::Result<std::string> BinaryPath() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return derrors::Fail(derrors::Error::Plain("cannot find executable path"));
  const fs::path cwd = fs::current_path(ec);
  // A working directory that cannot be read is passed on as empty, leaving ResolveBinaryPath to
  // decide whether it matters.
  return ResolveBinaryPath(exe.string(), ec ? std::string() : cwd.string());
}

std::string RenderPlist(std::string_view binary_path, std::string_view stderr_path) {
  // Built piece by piece rather than by replacing placeholders, so that a
  // path that itself holds a placeholder's name comes through unchanged.
  std::string out;
  out += kPlistHead;
  out += EscapeXML(binary_path);
  out += kPlistMiddle;
  out += EscapeXML(stderr_path);
  out += kPlistTail;
  return out;
}

derrors::Result<std::string> LaunchctlOutput(const std::vector<std::string>& args) {
  RunResult run = RunCombined("launchctl", args);
  if (run.error) {
    // Only the verb goes into the message, followed by the trimmed output; the exit status or
    // signal remains in the wrapped cause. An empty argument list gives an empty verb.
    return derrors::Fail(derrors::Wrapf(*run.error, derrors::kExecFailed, "launchctl %s: %s",
                                        args.empty() ? std::string() : args.front(),
                                        strutil::TrimSpace(run.output)));
  }
  // The explicit move is needed because a member of a local variable is not moved implicitly on
  // return.
  return std::move(run.output);
}

// Any failure reads as not loaded, including a launchctl that cannot be started; the operations
// that go on from there meet the real error at their next verb.
bool IsServiceLoaded() { return LaunchctlOutput({"print", ServiceTarget()}).has_value(); }

bool LaunchdDisabled(std::string_view output) {
  // The quotes are part of the comparison, so a longer label that merely begins with this one does
  // not match.
  const std::string quoted = "\"" + std::string(kServiceLabel) + "\"";
  while (!output.empty()) {
    const std::size_t end = output.find('\n');
    std::string_view line = strutil::TrimSpace(output.substr(0, end));
    output = end == std::string_view::npos ? std::string_view() : output.substr(end + 1);
    const std::size_t arrow = line.find(" => ");
    if (arrow == std::string_view::npos || line.substr(0, arrow) != quoted) continue;
    // Skips the four characters of the arrow with its spaces. For "com.zarvane.mivo" => disabled
    // the arrow is at 18, after 16 label characters and two quotes, and the value starts at 22.
    // Both disabled and true count as disabled; the first line for the label decides, and no such
    // line means not disabled.
    const std::string_view value = line.substr(arrow + 4);
    return value == "disabled" || value == "true";
  }
  return false;
}

bool LaunchdRunning(std::string_view output) {
  std::size_t start = 0;
  while (start <= output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string_view::npos) end = output.size();
    // The whole line must match, with exactly one leading tab, so a state line nested deeper does
    // not count as the agent's own.
    if (output.substr(start, end - start) == "\tstate = running") return true;
    start = end + 1;
  }
  return false;
}

derrors::Status InstallService() {
  // Asked before anything is written, so an agent loaded by another installer is left untouched.
  if (IsServiceLoaded()) {
    return derrors::Fail(
        derrors::Error::Plain("service is already loaded; check for existing installations (e.g., "
                              "nix-darwin, home-manager) and "
                              "uninstall them first"));
  }
  auto binary = BinaryPath();
  if (!binary) return derrors::Fail(Wrapped("failed to get binary path", binary.error()));
  auto stderr_path = DaemonStderrPath();
  if (!stderr_path)
    return derrors::Fail(Wrapped("failed to resolve the log directory", stderr_path.error()));
  // The plist points launchd at a log file in this directory, so the directory is made before the
  // agent is loaded.
  if (auto made = loader::MakeDirs(fs::path(*stderr_path).parent_path().string(), 0750); !made) {
    return derrors::Fail(Wrapped("failed to create the log directory", made.error()));
  }
  const std::string plist = RenderPlist(*binary, *stderr_path);
  auto plist_path = PlistPath();
  if (!plist_path) return derrors::Fail(plist_path.error());
  const std::string& path = *plist_path;
  const std::string dir = fs::path(path).parent_path().string();
  const std::string exists = textfmt::Sprintf(
      "plist file already exists at %s; remove it manually or uninstall first", path);
  if (Occupied(path)) return derrors::Fail(derrors::Error::Plain(exists));
  if (auto made = loader::MakeDirs(dir, 0755); !made) {
    return derrors::Fail(Wrapped("failed to create LaunchAgents directory", made.error()));
  }
  if (auto written = WriteNewFile(path, plist, 0644); !written) {
    if (Occupied(path)) return derrors::Fail(derrors::Error::Plain(exists));  // appeared meanwhile
    return derrors::Fail(Wrapped("failed to write plist", written.error()));
  }
  // launchd refuses to bootstrap a disabled label, and an earlier stop may have left that mark. If
  // this or the bootstrap fails, the plist stays, and StartService can load it later.
  if (auto s = Launchctl("failed to enable service", {"enable", ServiceTarget()}); !s) return s;
  return Launchctl("failed to load service", {"bootstrap", ServiceDomain(), path});
}

derrors::Status UninstallService() {
  auto path = PlistPath();
  if (!path) return derrors::Fail(path.error());
  // launchd may not know the agent; the enable clears a mark `stop` left.
  (void)LaunchctlOutput({"bootout", ServiceTarget()});
  (void)LaunchctlOutput({"enable", ServiceTarget()});
  // A plist that is already gone counts as removed, so uninstalling twice succeeds.
  if (::unlink(path->c_str()) != 0 && errno != ENOENT) {
    return derrors::Fail(Wrapped("failed to remove plist", SystemError("remove", *path, errno)));
  }
  return {};
}

derrors::Status StartService() {
  auto path = PlistPath();
  if (!path) return derrors::Fail(path.error());
  const bool loaded = IsServiceLoaded();
  // A loaded agent passes even without a plist at this path, since something else may have
  // installed it.
  if (!loaded && !Occupied(*path)) return derrors::Fail(NotInstalled());
  if (auto s = Launchctl("failed to enable service", {"enable", ServiceTarget()}); !s) return s;
  // Without -k, kickstart starts a loaded agent that is idle and leaves a running one alone. An
  // agent that is not loaded has to be bootstrapped from its plist instead.
  if (loaded) return Launchctl("failed to start service", {"kickstart", ServiceTarget()});
  return Launchctl("failed to load service", {"bootstrap", ServiceDomain(), *path});
}

derrors::Status StopService() {
  auto path = PlistPath();
  if (!path) return derrors::Fail(path.error());
  const bool loaded = IsServiceLoaded();
  if (!loaded && !Occupied(*path)) return derrors::Fail(NotInstalled());
  // The mark comes before the unload because bootout lasts only for this session; without it,
  // launchd would load the agent again at the next login. An agent that is already unloaded needs
  // only the mark.
  if (auto s = Launchctl("failed to disable service", {"disable", ServiceTarget()}); !s) return s;
  if (loaded) return Launchctl("failed to unload service", {"bootout", ServiceTarget()});
  return {};
}

derrors::Status RestartService() {
  // The -k flag kills the running instance before starting a new one. A stopped service is not
  // started from here; the caller is told to use start.
  if (IsServiceLoaded())
    return Launchctl("failed to restart service", {"kickstart", "-k", ServiceTarget()});
  auto path = PlistPath();
  if (!path || !Occupied(*path)) return derrors::Fail(NotInstalled());
  return derrors::Failf(derrors::kInvalidInput,
                        "the service is stopped; run `mivo services start` to start it");
}

// Asks launchctl two separate questions, the disabled mark and the loaded agent, so a failure of
// one does not hide the other's answer.
ServiceStatus StatusService() {
  ServiceStatus status;
  auto path = PlistPath();
  status.installed = path && Occupied(*path);
  auto disabled = LaunchctlOutput({"print-disabled", ServiceDomain()});
  if (disabled) {
    status.starts_at_login = status.installed && !LaunchdDisabled(*disabled);
  } else {
    status.error = disabled.error().Text();
  }
  // A failure here is the usual answer for an agent that is not loaded, so it shapes the message
  // and is not copied into error.
  auto printed = LaunchctlOutput({"print", ServiceTarget()});
  if (printed) {
    // An agent that launchd knows counts as installed even when the plist is not at the expected
    // path.
    status.installed = true;
    status.running = LaunchdRunning(*printed);
    status.message = "Service loaded";
  } else if (status.installed) {
    status.message = "Service stopped (run `mivo services start` to start it)";
  } else {
    status.starts_at_login = false;
    status.message = "Service not loaded";
  }
  return status;
}

// ordered_json keeps insertion order, so the order of these assignments is the order of the
// output. Empty strings are written too, which gives readers the same members each time.
std::string ServiceStatus::ToJSON() const {
  nlohmann::ordered_json j;
  j["supported"] = supported;
  j["installed"] = installed;
  j["running"] = running;
  j["starts_at_login"] = starts_at_login;
  j["message"] = message;
  j["error"] = error;
  return j.dump();
}

}  // namespace mivo::cli::launchd
