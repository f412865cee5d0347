#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <span>

#include "client/client.hpp"
#include "internal/adapter/ipc/protocol.hpp"
#include "internal/buildinfo/buildinfo.hpp"
#include "internal/cli/opener.hpp"
#include "internal/cli/tree.hpp"
#include "internal/textfmt/textfmt.hpp"

extern char** environ;

namespace mivo::cli {
namespace {

std::mutex hooks_mu;
LaunchHook launch_hook;
TextLinesHook text_lines_hook;

constexpr const char* kRootLong =
    "Mivo is a keyboard-driven navigation tool: it gives vim-like navigation across applications\n"
    "through the accessibility interfaces, with hints, grids, scrolling and a vim mode.\n"
    "\n"
    "AI agents: run `mivo agent-guide` first.";

constexpr const char* kRootExamples =
    "  mivo launch                           # start the daemon\n"
    "  mivo status                           # is it running, and in which mode\n"
    "  mivo hints --action left_click        # click an element by its label\n"
    "  mivo action scroll_down --steps 3     # scroll at the pointer";

std::string VersionBlock() {
  return textfmt::Sprintf("Mivo version %s\nGit commit: %s\nBuild date: %s\n", buildinfo::Version(),
                          buildinfo::Commit(), buildinfo::Date());
}

// Edit distance for the "did you mean" suggestions of a mistyped command.
std::size_t Distance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diag = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diag = up;
    }
  }
  return row[b.size()];
}

std::string UnknownCommand(Tree& tree, const std::string& word) {
  std::string text = textfmt::Sprintf("unknown command %q for %q", word, "mivo");
  std::vector<std::string> near;
  for (CLI::App* sub : tree.root().app->get_subcommands([](CLI::App*) { return true; })) {
    const std::string& name = sub->get_name();
    if (sub->get_group().empty()) continue;
    if (Distance(word, name) <= 2 || (word.size() >= 2 && name.starts_with(word))) near.push_back(name);
  }
  if (!near.empty()) {
    text += "\n\nDid you mean this?";
    for (const auto& n : near) text += "\n\t" + n;
  }
  return text;
}

// The deepest command the parser entered.
Command& Selected(Tree& tree) {
  CLI::App* app = tree.root().app;
  for (;;) {
    auto subs = app->get_subcommands();
    if (subs.empty()) break;
    app = subs.front();
  }
  Command* cmd = tree.Find(app);
  return cmd != nullptr ? *cmd : tree.root();
}

// Hands an address to the desktop's opener and waits for it to accept it.
derrors::Status OpenURL(const std::string& url) {
  const char* opener = URLOpener();
  std::vector<char*> argv{const_cast<char*>(opener), const_cast<char*>(url.c_str()), nullptr};
  pid_t pid = 0;
  if (int rc = posix_spawnp(&pid, opener, nullptr, nullptr, argv.data(), environ); rc != 0) {
    return derrors::Fail(derrors::Wrapf(derrors::Error::Plain(std::strerror(rc)), derrors::kExecFailed,
                                        "failed to open %s", url));
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return derrors::Failf(derrors::kExecFailed, "failed to open %s: %s exited with status %d", url, opener,
                          WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  }
  return {};
}

void PrintError(Env& env, const derrors::Error& err) {
  if (!cliutil::IsSilent(err)) env.err << err.Text() + '\n';
}

derrors::Status LaunchProgram(Env& env) {
  // A daemon too busy to answer the ping is running all the same.
  if (env.DaemonReachable()) {
    env.out << "Mivo is already running\n";
    return {};
  }
  if (!env.launch) {
    env.err << "Error: Launch function not initialized\n";
    return derrors::Fail(cliutil::SilentError(derrors::New(derrors::kInternal, "launch function not initialized")));
  }
  return env.launch(env.config_path);
}

void AddHelpCommand(Tree& tree) {
  if (!tree.Wants("help")) return;
  Command& help = tree.Add(nullptr, "help [command]", "Help about any command",
                           "Help provides help for any command in the application.\n"
                           "Type mivo help [path to command] for full details.",
                           ArbitraryArgs());
  help.run = [&tree, &help]() -> derrors::Status {
    Command* at = &tree.root();
    for (const std::string& word : help.args) {
      Command* next = nullptr;
      for (Command& c : tree.commands()) {
        if (c.parent == at && (c.Name() == word || c.app->check_name(word))) next = &c;
      }
      if (next == nullptr) {
        return derrors::Fail(derrors::Error::Plain(textfmt::Sprintf("unknown help topic %q", word)));
      }
      at = next;
    }
    tree.env().out << at->Help();
    return {};
  };
}

}  // namespace

void SetLaunchDaemonHook(LaunchHook hook) {
  std::scoped_lock lock(hooks_mu);
  launch_hook = std::move(hook);
}

void SetTextLinesHook(TextLinesHook hook) {
  std::scoped_lock lock(hooks_mu);
  text_lines_hook = std::move(hook);
}

bool IsAppBundlePath(std::string_view exe, std::string_view working_dir) {
  if (exe.empty()) return false;
  std::filesystem::path path{std::string(exe)};
  if (path.is_relative()) {
    std::string rel(exe);
    if (rel.size() > 2 && rel.starts_with("./")) rel.erase(0, 2);
    if (working_dir.empty()) return false;
    path = std::filesystem::path(std::string(working_dir)) / rel;
  }
  std::error_code ec;
  auto resolved = std::filesystem::canonical(path, ec);
  const std::string text = ec ? path.string() : resolved.string();
  return text.find(".app/Contents/MacOS") != std::string::npos;
}

bool IsRunningFromAppBundle() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return false;
  auto cwd = std::filesystem::current_path(ec);
  return IsAppBundlePath(exe.string(), ec ? std::string() : cwd.string());
}

void AddRootCommands(Tree& tree) {
  Env& env = tree.env();
  Command& root = tree.root();
  root.long_help = kRootLong;
  root.example = kRootExamples;
  root.app->add_option("-c,--config", env.config_path, "Path to config file");
  AddIntFlag(root.app, "--timeout", env.timeout, "IPC timeout in seconds");
  root.app->set_version_flag("--version", VersionBlock(), "Print the version and exit");
  root.run = [&env, &root]() -> derrors::Status {
    if (!root.args.empty() || !env.app_bundle || !env.app_bundle()) {
      env.out << root.Help();
      return {};
    }
    return LaunchProgram(env);
  };

  if (tree.Wants("launch")) {
    Command& launch = tree.Add(nullptr, "launch", "Start the Mivo daemon",
                               "Start the Mivo daemon in this process. When a daemon already answers on the\n"
                               "socket, print so and exit.",
                               ArbitraryArgs());
    launch.run = [&env]() { return LaunchProgram(env); };
  }
  if (tree.Wants("read-text-lines")) {
    Command& lines = tree.Add(nullptr, "read-text-lines", "Read the text lines of the image on stdin and exit");
    lines.app->group("");
    lines.run = [&env]() -> derrors::Status {
      if (!env.text_lines) {
        return derrors::Fail(derrors::New(derrors::kNotSupported, "this build cannot read text lines"));
      }
      auto [c, cancel] = ctx::WithCancel(ctx::Context::Background());
      auto st = env.text_lines(c, env.in, env.out);
      cancel();
      return st;
    };
  }
  AddHelpCommand(tree);
}

void BuildTree(Tree& tree) {
  AddRootCommands(tree);
  AddRequestCommands(tree);
  AddModeCommands(tree);
  AddActionCommands(tree);
  AddQueryCommands(tree);
  AddConfigCommands(tree);
  AddSelfDescriptionCommands(tree);
  AddServiceCommands(tree);
  AddRolesCommand(tree);
  AddDoctorCommand(tree);
  AddCompletionCommand(tree);
  tree.root().app->require_subcommand(0, 1);
}

namespace {

// What a tree built for `--version` alone is built for: none of the commands.
constexpr std::string_view kVersionOnly = "--version";

// The top-level command the arguments name, skipping the root's flags (and
// the values of those that take one); "" when a run needs every command: no
// command word (the root's help), or `help`; kVersionOnly when the run only
// asks for the version.
std::string CommandWord(const std::vector<std::string>& args) {
  bool version = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") break;
    if (a == "-c" || a == "--config" || a == "--timeout") {
      ++i;
      continue;
    }
    if (a == "-h" || a.starts_with("--help")) return "";
    if (a == kVersionOnly) version = true;
    if (a.starts_with("-")) continue;
    return a == "help" ? "" : a;
  }
  return version ? std::string(kVersionOnly) : "";
}

// Parses the arguments and runs the command they select; answers the exit
// status. A tree of one top-level command (`only`) answers nothing when it
// cannot tell what the arguments mean, before printing anything: the caller
// then runs them over the whole tree, so that errors, suggestions and help
// read as they always do.
std::optional<int> RunTree(Env& env, const std::vector<std::string>& args, std::string_view only) {
  Tree tree(env, only);
  BuildTree(tree);
  const bool version_only = only == kVersionOnly;
  if (!tree.Complete() && !version_only) return std::nullopt;

  // "--" ends the flags: every word after it is a positional argument of
  // the command. "--name=" gives the flag an empty value.
  std::vector<std::string> head, tail;
  bool after_dashes = false;
  for (const std::string& a : args) {
    if (after_dashes) {
      tail.push_back(a);
    } else if (a == "--") {
      after_dashes = true;
    } else if (a.size() > 3 && a.starts_with("--") && a.ends_with("=")) {
      head.push_back(a.substr(0, a.size() - 1));
      head.emplace_back();
    } else {
      head.push_back(a);
    }
  }
  try {
    tree.Parse(head);
  } catch (const CLI::CallForVersion&) {
    env.out << VersionBlock();
    return 0;
  } catch (const CLI::CallForHelp&) {
    env.out << Selected(tree).Help();
    return 0;
  } catch (const CLI::CallForAllHelp&) {
    env.out << Selected(tree).Help();
    return 0;
  } catch (const CLI::ExtrasError& e) {
    if (tree.Partial()) return std::nullopt;
    Command& at = Selected(tree);
    std::vector<std::string> extras = tree.Remaining(tree.root().app, true);
    if (&at == &tree.root() && !extras.empty() && !extras.front().starts_with("-")) {
      env.err << UnknownCommand(tree, extras.front()) << '\n';
      return 1;
    }
    env.err << (extras.empty() ? tree.Restore(e.what()) : "unknown flag: " + extras.front()) << '\n';
    env.out << at.Help();
    return 1;
  } catch (const CLI::ParseError& e) {
    if (tree.Partial()) return std::nullopt;
    env.err << tree.Restore(e.what()) << '\n';
    env.out << Selected(tree).Help();
    return 1;
  } catch (const std::exception& e) {
    if (tree.Partial()) return std::nullopt;
    env.err << derrors::Wrap(derrors::Error::Plain(tree.Restore(e.what())), derrors::kInternal,
                             "command line parser failed")
                   .Text()
            << '\n';
    return 1;
  }

  if (version_only) return std::nullopt;

  Command& cmd = Selected(tree);
  cmd.args.insert(cmd.args.end(), tail.begin(), tail.end());
  env.words = tree.Words(cmd);
  if (cmd.arg_rule) {
    if (auto ok = cmd.arg_rule(cmd, cmd.args); !ok) {
      PrintError(env, ok.error());
      env.out << cmd.Help();
      return 1;
    }
  }
  if (cmd.pre_run) {
    if (auto ok = cmd.pre_run(); !ok) {
      PrintError(env, ok.error());
      return 1;
    }
  }
  if (!cmd.run) {
    env.out << cmd.Help();
    return 0;
  }
  auto ok = cmd.run();
  env.out.flush();
  if (!ok) {
    PrintError(env, ok.error());
    return 1;
  }
  return 0;
}

// A buffer over one of the process's standard descriptors, written with
// write(2) itself (the C library's stdio is not paged in for it). It keeps
// the error of the first write that failed, so that the report can say why.
class FdBuffer : public std::streambuf {
 public:
  FdBuffer(int fd, std::span<char> storage) : fd_(fd), buf_(storage) { Reset(); }
  int Error() const { return error_; }

 protected:
  int_type overflow(int_type ch) override {
    if (Drain() != 0) return traits_type::eof();
    if (!traits_type::eq_int_type(ch, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(ch);
      pbump(1);
    }
    return traits_type::not_eof(ch);
  }
  int sync() override { return Drain(); }

 private:
  int Drain() {
    const char* p = pbase();
    while (p < pptr()) {
      const ssize_t n = ::write(fd_, p, static_cast<std::size_t>(pptr() - p));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        if (error_ == 0) error_ = errno;
        Reset();
        return -1;
      }
      p += n;
    }
    Reset();
    return 0;
  }
  void Reset() { setp(buf_.data(), buf_.data() + buf_.size()); }

  int fd_;
  std::span<char> buf_;
  int error_ = 0;
};

// Output that never reached its reader is a failure: a listing written into
// a full disk must not end with status 0.
int FinishOutput(Env& env, int status) {
  env.out.flush();
  if (env.out.good() || status != 0) return status;
  std::string text = "cannot write to standard output";
  if (auto* buffer = dynamic_cast<FdBuffer*>(env.out.rdbuf()); buffer != nullptr && buffer->Error() != 0) {
    text += std::string(": ") + std::strerror(buffer->Error());
  }
  PrintError(env, derrors::Error::Plain(text));
  return 1;
}

}  // namespace

int Run(const std::vector<std::string>& args, Options options) {
  Env env{
      .out = options.out != nullptr ? *options.out : std::cout,
      .err = options.err != nullptr ? *options.err : std::cerr,
      .in = options.in != nullptr ? *options.in : std::cin,
      .socket_path = options.socket_path,
      .config = options.config ? options.config : DefaultConfigBackend(),
      .app_bundle = options.app_bundle ? options.app_bundle : IsRunningFromAppBundle,
      .open_url = options.open_url ? options.open_url : OpenURL,
      .launch = {},
      .text_lines = {},
  };
  {
    std::scoped_lock lock(hooks_mu);
    env.launch = launch_hook;
    env.text_lines = text_lines_hook;
  }
  // A lone --version needs no parser (whose answer to it is an exception:
  // the first throw of a process pages in the unwind tables).
  if (args.size() == 1 && args[0] == kVersionOnly) {
    env.out << VersionBlock();
    return FinishOutput(env, 0);
  }
  // A lone command word whose first step is to require the daemon: when
  // none answers, that is the whole run.
  if (args.size() == 1 && FirstNeedsTheDaemon(args[0])) {
    if (auto running = env.RequireDaemon(); !running) {
      PrintError(env, running.error());
      return FinishOutput(env, 1);
    }
  }
  // Most runs need one command: build that one alone, and the whole tree
  // only when it cannot tell.
  std::optional<int> status = RunTree(env, args, CommandWord(args));
  if (!status) status = RunTree(env, args, "");
  return FinishOutput(env, *status);
}

void Execute(int argc, char** argv) {
  if (const std::string version(buildinfo::Version()); !version.empty()) ipc::SetBuildVersion(version);
  std::vector<std::string> args(argv + 1, argv + argc);
  char out_storage[8192];
  FdBuffer out_buffer(STDOUT_FILENO, out_storage);
  std::ostream out(&out_buffer);
  // Errors are written as they come, like an unbuffered stderr's: each
  // output operation is flushed, so a small buffer does.
  char err_storage[1024];
  FdBuffer err_buffer(STDERR_FILENO, err_storage);
  std::ostream err(&err_buffer);
  err.setf(std::ios::unitbuf);
  const int status = Run(args, Options{.out = &out, .err = &err});
  // Everything the process had to say is written; what is left to do is
  // only to destroy static objects, which in a short command costs more
  // than its work (their code is spread over the program), and at the end
  // of a daemon would destroy them under threads that still run.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace mivo::cli
