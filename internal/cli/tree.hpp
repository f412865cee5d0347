// Private to the command line: the command records the tree is built from
// and the environment each command runs in. Only the command line's sources
// include it (CLI11 is a heavy header).
#pragma once

#include <CLI/CLI.hpp>
#include <deque>
#include <functional>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/cli/cli.hpp"
#include "internal/cli/cliutil/cliutil.hpp"

namespace mivo::cli {

// What a running command reads and writes.
struct Env {
  std::ostream& out;
  std::ostream& err;
  std::istream& in;
  std::string socket_path;
  std::shared_ptr<const ConfigBackend> config;
  std::function<bool()> app_bundle;
  std::function<derrors::Status(const std::string&)> open_url;
  LaunchHook launch;
  TextLinesHook text_lines;

  // Persistent flags of the root.
  std::string config_path;
  int timeout = 10;

  // Whether a daemon answered a ping in this run already: it is not asked twice.
  bool daemon_answered = false;

  // The words of the running command that a request may carry: its
  // arguments and flag values (the --config path, which stays on this
  // machine, left out), each with the name a refusal gives it ("argument",
  // "--text"). Set once the command line is parsed.
  std::vector<std::pair<std::string, std::string>> words;

  cliutil::IPCCommunicator Communicator() const { return cliutil::IPCCommunicator(timeout, socket_path); }
  // The check of every command before its first request, the ping
  // included: each of `words` is UTF-8 (a request carries nothing else, so
  // another word would reach the daemon changed), and a daemon answers.
  derrors::Status RequireDaemon();
  // A daemon takes connections: it answers, or is too busy to in time.
  bool DaemonReachable() const { return cliutil::DaemonReachable(ResolvedSocketPath()); }
  std::string ResolvedSocketPath() const;
  // The --config file, else the first file of the search ("": none).
  std::string ConfigPath() const { return config_path.empty() ? config->FindConfigFile() : config_path; }
};

struct Command;
using ArgRule = std::function<derrors::Status(const Command& cmd, const std::vector<std::string>& args)>;
using Action = std::function<derrors::Status()>;

// One command of the tree.
struct Command {
  CLI::App* app = nullptr;
  Command* parent = nullptr;
  std::string use;  // "run <step> [step...]": name, then a usage hint
  std::string long_help;
  std::string example;
  std::vector<std::string> args;  // positional arguments as given
  ArgRule arg_rule;
  Action pre_run;
  Action run;  // none: the command prints its help

  std::string Name() const { return app->get_name(); }
  // "mivo config set".
  std::string Path() const;
  std::string Help() const;
};

// An integer flag whose value must parse. The parser alone would take an
// empty value ("--timeout=") as 0; here it is refused like "soon" is.
CLI::Option* AddIntFlag(CLI::App* app, const std::string& name, int& into, const std::string& help);

// Argument rules; their errors read like the parser's own.
ArgRule NoArgs();
ArgRule ArbitraryArgs();
ArgRule ExactArgs(std::size_t n);

// The tree of one run. Building every command costs more than the rest of a
// short command's run, so a tree may be built for one top-level command
// only: each builder of a top-level command starts with `if
// (!tree.Wants(name)) return;`, and the root with its flags is always there.
class Tree {
 public:
  // `only` names the top-level command (or an alias of it) to build; empty
  // builds them all.
  explicit Tree(Env& env, std::string_view only = {});
  Env& env() { return env_; }
  // Whether the top-level command of this name (or aliases) belongs to this
  // tree; notes that the wanted one was defined.
  bool Wants(std::string_view name, std::initializer_list<std::string_view> aliases = {});
  // Whether this tree holds every command, or the one it was built for.
  bool Complete() const { return only_.empty() || found_; }
  bool Partial() const { return !only_.empty(); }
  Command& root() { return commands_.front(); }
  // Adds a command below the parent (the root when null). Its positional
  // arguments are captured whatever their number; the rule checks them.
  Command& Add(Command* parent, std::string use, std::string short_help, std::string long_help = {},
               ArgRule rule = NoArgs());
  // The command record of an app of this tree.
  Command* Find(const CLI::App* app);
  std::deque<Command>& commands() { return commands_; }

  // Parses the arguments (those after "--" left out: the caller hands them
  // to the command itself) over the whole tree built so far. Every word
  // reaches the commands' arguments, the options' values and the words the
  // parser leaves over exactly as given. The parser alone would not keep
  // some: a word in brackets ("[a,b]") it splits at its commas into several
  // words, recursing into nested brackets (a long nested word costs time
  // and memory that grow with the square of its length), and "++" it takes
  // for the end of a command's words. Such a word reaches the parser as a
  // stand-in that it passes on untouched, and is given back in its place.
  // Throws what the parser throws; read its messages through Restore.
  void Parse(const std::vector<std::string>& args);
  // A text of the parser (a message, a word it left over) with every
  // stand-in replaced by the word it stands for.
  std::string Restore(std::string_view text) const;
  // The words the parser left over at an app, as given.
  std::vector<std::string> Remaining(const CLI::App* app, bool recurse = false) const;
  // The words given to a command and the commands above it (Env::words),
  // once parsed.
  std::vector<std::pair<std::string, std::string>> Words(const Command& cmd) const;

 private:
  Env& env_;
  std::string only_;
  bool found_ = false;
  CLI::App app_;
  std::shared_ptr<CLI::Formatter> formatter_;
  std::deque<Command> commands_;
  // The words standing behind the stand-ins of the last Parse, by number.
  std::vector<std::string> shielded_;
};

// Command groups, each in its own source.
void AddRootCommands(Tree& tree);
void AddRequestCommands(Tree& tree);
void AddConfigCommands(Tree& tree);
void AddSelfDescriptionCommands(Tree& tree);
void AddServiceCommands(Tree& tree);
void AddRolesCommand(Tree& tree);
void AddModeCommands(Tree& tree);
void AddActionCommands(Tree& tree);
void AddQueryCommands(Tree& tree);
void AddDoctorCommand(Tree& tree);
void AddCompletionCommand(Tree& tree);

// Builds the whole tree (used by Run and by the completion scripts).
void BuildTree(Tree& tree);

// Whether `word`, given alone, names a top-level command whose first step is
// to require a running daemon: its flags and arguments are all optional, so
// nothing else can fail before that check. Such a run checks the daemon
// before the tree is built; a command line that has nothing to ask of a
// stopped daemon then ends without building any parser.
bool FirstNeedsTheDaemon(std::string_view word);

}  // namespace mivo::cli
