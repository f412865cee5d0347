// `config` and its six subcommands: init and validate work on the file
// locally; dump, reload, set and reset ask the daemon.
#include <ostream>

#include "internal/buildinfo/buildinfo.hpp"
#include "internal/cli/tree.hpp"
#include "internal/textfmt/textfmt.hpp"

namespace mivo::cli {
namespace {

// Builds the config command tree and the code behind its subcommands. AddConfigCommands registers
// the commands and gives the subcommands run closures over the shared Env, which therefore has to
// outlive them; failures come back as a Status. Local work goes through env.config, the rest
// through the Communicator, with a pre_run that calls RequireDaemon. Flag values live on the heap
// because they are bound during registration and read only when a command runs.
constexpr const char* kConfigLong =
    "Manage the configuration file.\n"
    "\n"
    "  init      write the default configuration file\n"
    "  validate  check a configuration file without a daemon\n"
    "  dump      print the configuration the daemon uses, as JSON\n"
    "  reload    reload the configuration from disk\n"
    "  set       change one value at run time (saved in the override file)\n"
    "  reset     remove one value from the override file";

// RunConfigInit repeats four of these hotkeys in its quick start, so a changed default has to be
// edited in both texts.
constexpr const char* kInitLong =
    "Write the default configuration file to the platform's configuration directory,\n"
    "or to the path that --config names. Every option is written at its default.\n"
    "--force overwrites an existing file.\n"
    "\n"
    "Default hotkeys:\n"
    "  Primary+Shift+C      recursive grid\n"
    "  Primary+Shift+B      bisect\n"
    "  Primary+Shift+Space  hints\n"
    "  Primary+Shift+S      scroll\n"
    "  Primary+Shift+G      grid";

constexpr const char* kSetLong =
    "Set one configuration value in the running daemon and save it in the override file\n"
    "beside the configuration file. Keys are dotted TOML paths. Values may be a string,\n"
    "an integer, a boolean, a float, a colour (#RGB/#RRGGBB/#AARRGGBB), or an array as\n"
    "comma-separated text or JSON.";

// The quotes matter for the colour: a shell takes a word that begins with an unquoted # as the
// start of a comment, and the value would be missing.
constexpr const char* kSetExamples =
    "  mivo config set hints.enabled false\n"
    "  mivo config set hints.hint_characters asdfghjkl\n"
    "  mivo config set hints.ui.background_color '#FF000000'\n"
    "  mivo config set hints.clickable_roles 'AXButton,AXLink'";

constexpr const char* kResetLong =
    "Remove one field from the override file, so the value falls back to the configuration\n"
    "file or to the built-in default. After several resets with --no-reload, run\n"
    "`mivo config reload` once.";

void PrintValidationWarnings(std::ostream& out, const std::vector<std::string>& warnings) {
  if (warnings.empty()) {
    out << "Configuration is valid\n";
    return;
  }
  out << "Configuration is valid, with warnings:\n\n";
  for (const auto& w : warnings) out << "  " << w << '\n';
  out << "\nThese parts of the configuration load. Each one will not take effect or is deprecated, so change it "
         "as its line says.\n";
}

derrors::Status RunConfigInit(Env& env, bool force) {
  std::string path = env.config_path;
  // init asks for the fixed default path and does not search, so a file that exists elsewhere has
  // no influence on where the new one goes.
  if (path.empty()) {
    auto found = env.config->DefaultConfigPath();
    if (!found) return derrors::Fail(found.error());
    path = *found;
  }
  const std::string version(buildinfo::Version());
  // The schema address is made for this build's version. A failure, such as an existing file
  // without force, returns here, so the success text below appears only after a finished write.
  if (auto st = env.config->WriteDefaultConfig(path, force, env.config->SchemaURL(version)); !st) return st;
  env.out << "Created config at " << path << "\n\n"
          << "Quick start:\n"
          << "  1. Start Mivo:          mivo launch\n"
          << "  2. Try Recursive Grid:  Primary+Shift+C\n"
          << "  3. Try Bisect mode:     Primary+Shift+B\n"
          << "  4. Try Hints mode:      Primary+Shift+Space\n"
          << "  5. Try Scroll mode:     Primary+Shift+S\n"
          << "  6. Exit any mode:       Escape\n\n"
          << "Edit the config file to customize hotkeys, colors, and behavior.\n"
          << "Full reference: " << buildinfo::DocsURL(version, "docs/reference/configuration.md") << '\n';
  return {};
}

derrors::Status RunConfigValidate(Env& env) {
  std::string path = env.ConfigPath();
  if (path.empty()) {
    env.out << "No config file found. Mivo will use default configuration.\n\nCreate one with: mivo config init\n";
    return {};
  }
  LoadResult result = env.config->LoadWithValidation(path);
  if (result.validation_error) {
    env.err << "Configuration validation failed:\n\n  " << result.validation_error->Text() << "\n\nConfig file: "
            << result.config_path << '\n';
    // The reason and the file are already on env.err, so the returned error only has to carry the
    // failure.
    return derrors::Fail(cliutil::SilentError(derrors::Error::Plain("config validation failed")));
  }
  PrintValidationWarnings(env.out, result.warnings);
  env.out << "\nConfig file: " << result.config_path << '\n';
  return {};
}

// Steps 4 and 5 of set and reset: print a success message, refuse with
// ACTION_FAILED.
derrors::Status HandleSetReply(Env& env, const ipc::Response& reply) {
  // An empty message prints nothing, not even a blank line; a refusal is turned into an error
  // built from the daemon's reply.
  if (reply.success) {
    if (!reply.message.empty()) env.out << reply.message << '\n';
    return {};
  }
  return derrors::Fail(cliutil::RefusalError(derrors::kActionFailed, reply));
}

}  // namespace

void AddConfigCommands(Tree& tree) {
  // Nothing is built when the tree has no use for this command, which is why the check precedes
  // every Add.
  if (!tree.Wants("config")) return;
  Env& env = tree.env();
  Command& config = tree.Add(nullptr, "config", "Manage Mivo configuration", kConfigLong, ArbitraryArgs());

  Command& init = tree.Add(&config, "init", "Create a default configuration file", kInitLong);
  // A plain local bool would be gone when init runs, after this function has returned; the
  // closure's copy of the pointer keeps the value alive.
  auto force = std::make_shared<bool>(false);
  init.app->add_flag("-f,--force", *force, "Overwrite existing config file");
  init.run = [&env, force]() { return RunConfigInit(env, *force); };

  Command& validate = tree.Add(&config, "validate", "Validate configuration file",
                               "Check the syntax, values and conflicts of a configuration file without a\n"
                               "daemon. The standard locations are searched unless --config names a file.");
  validate.run = [&env]() { return RunConfigValidate(env); };

  Command& dump = tree.Add(&config, "dump", "Print the active configuration as JSON",
                           "Print the configuration as the running daemon resolved it, as indented JSON.");
  dump.pre_run = [&env]() { return env.RequireDaemon(); };
  dump.run = [&env]() -> derrors::Status {
    auto reply = env.Communicator().SendCommand("config", {});
    // No reply means the exchange itself failed; a reply without success is a refusal by the
    // daemon. Both carry kIPCFailed here, whereas set and reset use kActionFailed for a refusal.
    if (!reply) {
      return derrors::Fail(derrors::Wrap(reply.error(), derrors::kIPCFailed, "failed to send config command"));
    }
    if (!reply->success) return derrors::Fail(cliutil::RefusalError(derrors::kIPCFailed, *reply));
    // A successful reply without data still prints valid JSON: null.
    return cliutil::PrintJSON(env.out, reply->data.value_or("null"));
  };

  Command& reload = tree.Add(&config, "reload", "Reload configuration from disk",
                             "Reload the configuration file in the running daemon, without a restart.");
  reload.pre_run = [&env]() { return env.RequireDaemon(); };
  reload.run = [&env]() { return env.Communicator().SendAndHandle(env.out, "reload", {}); };

  Command& set = tree.Add(&config, "set <key> <value>", "Set a config value at runtime", kSetLong, ExactArgs(2));
  set.example = kSetExamples;
  auto set_no_reload = std::make_shared<bool>(false);
  set.app->add_flag("--no-reload", *set_no_reload,
                    "Skip hotkey re-registration. Use when setting multiple fields, then run `mivo config reload` "
                    "to apply.");
  set.pre_run = [&env]() { return env.RequireDaemon(); };
  // Captures the command by reference because its arguments are filled in only at parsing, so Tree
  // has to keep a Command at a fixed address. The two indexes below have no length check and rely
  // on ExactArgs(2).
  set.run = [&env, &set, set_no_reload]() -> derrors::Status {
    const std::string& key = set.args[0];
    const std::string& value = set.args[1];
    // Checked before anything is sent, so a mistyped key or value fails here with the expected
    // type named, and the daemon's configuration stays as it was.
    if (auto bad = env.config->ValidateConfigSetField(key, value)) {
      return derrors::Fail(derrors::Error::Plain(
          textfmt::Sprintf("invalid config path or value: %s\n  Field %q type: %s", bad->Text(), key,
                           env.config->ConfigFieldType(key)),
          *bad));
    }
    // Arguments travel as plain text, with the flag as a last element: hints.enabled false with
    // --no-reload sends [hints.enabled, false, --no-reload].
    std::vector<std::string> args{key, value};
    if (*set_no_reload) args.push_back("--no-reload");
    auto reply = env.Communicator().SendCommand("config-set", std::move(args));
    if (!reply) {
      return derrors::Fail(derrors::Error::Plain(
          textfmt::Sprintf("failed to send config-set command: %s", reply.error().Text()), reply.error()));
    }
    return HandleSetReply(env, *reply);
  };

  Command& reset = tree.Add(&config, "reset <key>", "Reset a config field to its default value", kResetLong,
                            ExactArgs(1));
  auto reset_no_reload = std::make_shared<bool>(false);
  reset.app->add_flag("--no-reload", *reset_no_reload,
                      "Skip reload. Use when resetting multiple fields, then run `mivo config reload` to apply.");
  reset.pre_run = [&env]() { return env.RequireDaemon(); };
  reset.run = [&env, &reset, reset_no_reload]() -> derrors::Status {
    // reset has no request name of its own: it sends config with reset as the first argument,
    // while dump sends config with none. Resetting hints.enabled sends [reset, hints.enabled].
    std::vector<std::string> args{"reset", reset.args[0]};
    if (*reset_no_reload) args.push_back("--no-reload");
    auto reply = env.Communicator().SendCommand("config", std::move(args));
    if (!reply) {
      return derrors::Fail(derrors::Error::Plain(
          textfmt::Sprintf("failed to send config-reset command: %s", reply.error().Text()), reply.error()));
    }
    return HandleSetReply(env, *reply);
  };
}

}  // namespace mivo::cli
