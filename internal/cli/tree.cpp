#include <algorithm>
#include <map>

#include "client/client.hpp"
#include "internal/cli/tree.hpp"
#include "internal/textfmt/textfmt.hpp"

namespace mivo::cli {
namespace {

// The name of the positional arguments in the usage line: the first word of
// the usage hint without its brackets.
std::string PositionalName(const std::string& use) {
  auto space = use.find(' ');
  if (space == std::string::npos) return "args";
  std::string word = use.substr(space + 1);
  word = word.substr(0, word.find(' '));
  std::erase_if(word, [](char c) { return c == '<' || c == '>' || c == '[' || c == ']' || c == '.'; });
  return word.empty() ? "args" : word;
}

// Once a command starts parsing, only its own children can be commands:
// words after it that name a command elsewhere in the tree are arguments.
void DisableOtherBranches(CLI::App* app) {
  for (CLI::App* node = app; node->get_parent() != nullptr; node = node->get_parent()) {
    for (CLI::App* sibling : node->get_parent()->get_subcommands([](CLI::App*) { return true; })) {
      if (sibling != node) sibling->disabled();
    }
  }
}

// Help layout: the full command path in the usage line, commands sorted by
// name, hidden positional captures left out.
class HelpFormatter : public CLI::Formatter {
 public:
  void SetUse(const CLI::App* app, std::string use) { uses_[app] = std::move(use); }

  std::string make_usage(const CLI::App* app, std::string) const override {
    std::string path = app->get_name();
    for (const CLI::App* p = app->get_parent(); p != nullptr; p = p->get_parent()) path = p->get_name() + " " + path;
    std::string usage = "\nUsage:\n  " + path + " [flags]";
    if (auto it = uses_.find(app); it != uses_.end() && it->second.find(' ') != std::string::npos) {
      usage += it->second.substr(it->second.find(' '));
    }
    if (!Visible(app).empty()) usage += "\n  " + path + " [command]";
    return usage + "\n";
  }

  std::string make_positionals(const CLI::App*) const override { return ""; }

  std::string make_subcommands(const CLI::App* app, CLI::AppFormatMode) const override {
    std::vector<const CLI::App*> subs = Visible(app);
    if (subs.empty()) return "";
    std::sort(subs.begin(), subs.end(), [](const CLI::App* a, const CLI::App* b) { return a->get_name() < b->get_name(); });
    std::string out = "\nAvailable Commands:\n";
    for (const CLI::App* sub : subs) out += make_subcommand(sub);
    return out;
  }

 private:
  static std::vector<const CLI::App*> Visible(const CLI::App* app) {
    return app->get_subcommands([](const CLI::App* sub) { return !sub->get_group().empty(); });
  }
  std::map<const CLI::App*, std::string> uses_;
};

}  // namespace

std::string Env::ResolvedSocketPath() const { return socket_path.empty() ? client::SocketPath() : socket_path; }

derrors::Status Env::RequireDaemon() {
  if (daemon_answered) return {};
  auto running = cliutil::RequiresRunningInstance(ResolvedSocketPath());
  daemon_answered = running.has_value();
  return running;
}

std::string Command::Path() const {
  std::string path = Name();
  for (const Command* p = parent; p != nullptr; p = p->parent) path = p->Name() + " " + path;
  return path;
}

std::string Command::Help() const {
  const std::string short_help = app->get_description();
  if (!long_help.empty()) app->description(long_help);
  std::string text = app->help();
  app->description(short_help);
  if (parent != nullptr) {
    text += "\nGlobal Flags:\n"
            "  -c,--config TEXT            Path to config file\n"
            "  --timeout INT               IPC timeout in seconds (default 10)\n";
  }
  if (!example.empty()) text += "\nExamples:\n" + example + "\n";
  return text;
}

CLI::Option* AddIntFlag(CLI::App* app, const std::string& name, int& into, const std::string& help) {
  CLI::Option* opt = app->add_option(
      name,
      [&into](const CLI::results_t& values) {
        // The last of repeated flags wins; an empty value is no number.
        return !values.empty() && !values.back().empty() && CLI::detail::lexical_cast(values.back(), into);
      },
      help);
  opt->type_name("INT")->default_str(std::to_string(into));
  return opt;
}

ArgRule NoArgs() {
  return [](const Command& cmd, const std::vector<std::string>& args) -> derrors::Status {
    if (args.empty()) return {};
    return derrors::Fail(
        derrors::Error::Plain(textfmt::Sprintf("unknown command %q for %q", args.front(), cmd.Path())));
  };
}

ArgRule ArbitraryArgs() {
  return [](const Command&, const std::vector<std::string>&) -> derrors::Status { return {}; };
}

ArgRule ExactArgs(std::size_t n) {
  return [n](const Command&, const std::vector<std::string>& args) -> derrors::Status {
    if (args.size() == n) return {};
    return derrors::Fail(
        derrors::Error::Plain(textfmt::Sprintf("accepts %d arg(s), received %d", n, args.size())));
  };
}

Tree::Tree(Env& env, std::string_view only)
    : env_(env), only_(only), app_("Mivo - Keyboard-driven navigation tool", "mivo") {
  Command& root = commands_.emplace_back();
  root.app = &app_;
  root.use = "mivo";
  root.arg_rule = ArbitraryArgs();
  formatter_ = std::make_shared<HelpFormatter>();
  app_.formatter(formatter_);
}

Command& Tree::Add(Command* parent, std::string use, std::string short_help, std::string long_help, ArgRule rule) {
  Command* owner = parent != nullptr ? parent : &root();
  const std::string name = use.substr(0, use.find(' '));
  Command& cmd = commands_.emplace_back();
  cmd.parent = owner;
  cmd.use = std::move(use);
  cmd.long_help = std::move(long_help);
  cmd.arg_rule = std::move(rule);
  cmd.app = owner->app->add_subcommand(name, short_help);
  static_cast<HelpFormatter*>(formatter_.get())->SetUse(cmd.app, cmd.use);
  cmd.app->fallthrough();
  CLI::App* app = cmd.app;
  cmd.app->preparse_callback([app](std::size_t) { DisableOtherBranches(app); });
  auto* positional = cmd.app->add_option(PositionalName(cmd.use), cmd.args)->expected(0, -1);
  if (cmd.use.find(' ') == std::string::npos) positional->group("");
  return cmd;
}

bool Tree::Wants(std::string_view name, std::initializer_list<std::string_view> aliases) {
  if (only_.empty()) return true;
  bool wanted = name == only_;
  for (std::string_view alias : aliases) wanted = wanted || alias == only_;
  found_ = found_ || wanted;
  return wanted;
}

Command* Tree::Find(const CLI::App* app) {
  for (Command& c : commands_) {
    if (c.app == app) return &c;
  }
  return nullptr;
}

}  // namespace mivo::cli
