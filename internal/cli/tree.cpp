#include <algorithm>
#include <charconv>
#include <map>

#include "client/client.hpp"
#include "internal/cli/tree.hpp"
#include "internal/textfmt/textfmt.hpp"
#include "sorn/unicode/unicode.hpp"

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

// Whether the parser would not hand the word on as given, were it a
// command's argument: a word in brackets, or "++". A word holding the
// stand-ins' marker is shielded too, so that every marker the parser sees
// opens a stand-in. Flags and their "=" values are never shielded.
bool NeedsShield(const std::string& word) {
  if (word.starts_with("-")) return false;
  if (word == "++") return true;
  if (word.size() >= 2 && word.front() == '[' && word.back() == ']') return true;
  return word.find('\0') != std::string::npos;
}

// A stand-in: the marker, the word's number, the marker. No argument of a
// process can hold the marker (NUL), and no command or flag starts with it.
std::string StandIn(std::size_t n) {
  std::string out(1, '\0');
  out += std::to_string(n);
  out.push_back('\0');
  return out;
}

}  // namespace

std::string Env::ResolvedSocketPath() const { return socket_path.empty() ? client::SocketPath() : socket_path; }

derrors::Status Env::RequireDaemon() {
  for (const auto& [what, word] : words) {
    if (!sorn::unicode::ValidUtf8(word)) return derrors::Fail(ipc::NotUTF8Error(what, word));
  }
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

void Tree::Parse(const std::vector<std::string>& args) {
  shielded_.clear();
  std::vector<std::string> reversed;
  reversed.reserve(args.size());
  for (auto it = args.rbegin(); it != args.rend(); ++it) {
    if (NeedsShield(*it)) {
      reversed.push_back(StandIn(shielded_.size()));
      shielded_.push_back(*it);
    } else {
      reversed.push_back(*it);
    }
  }
  if (!shielded_.empty()) {
    // Every value of every option, the positional captures among them,
    // passes this before it is stored.
    for (Command& cmd : commands_) {
      for (CLI::Option* opt : cmd.app->get_options()) {
        opt->transform([this](std::string value) { return Restore(value); });
      }
    }
  }
  app_.parse(reversed);
}

std::string Tree::Restore(std::string_view text) const {
  if (shielded_.empty() || text.find('\0') == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t open = text.find('\0', i);
    if (open == std::string_view::npos) break;
    out.append(text.substr(i, open - i));
    const std::size_t close = text.find('\0', open + 1);
    std::size_t n = shielded_.size();
    if (close != std::string_view::npos && close > open + 1) {
      const std::string_view digits = text.substr(open + 1, close - open - 1);
      auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
      if (ec != std::errc() || end != digits.data() + digits.size()) n = shielded_.size();
    }
    if (n >= shielded_.size()) {
      out.push_back('\0');
      i = open + 1;
      continue;
    }
    out += shielded_[n];
    i = close + 1;
  }
  out.append(text.substr(i));
  return out;
}

std::vector<std::string> Tree::Remaining(const CLI::App* app, bool recurse) const {
  std::vector<std::string> words = app->remaining(recurse);
  for (std::string& word : words) word = Restore(word);
  return words;
}

std::vector<std::pair<std::string, std::string>> Tree::Words(const Command& cmd) const {
  std::vector<std::pair<std::string, std::string>> words;
  for (const Command* c = &cmd; c != nullptr; c = c->parent) {
    for (const CLI::Option* opt : c->app->get_options()) {
      // Positional words are the command's arguments, read below with
      // those given after "--".
      if (opt->get_positional() || opt->check_lname("config")) continue;
      const std::string name = (opt->get_lnames().empty() ? "-" : "--") + opt->get_single_name();
      for (const std::string& value : opt->results()) words.emplace_back(name, value);
    }
    for (const std::string& arg : c->args) words.emplace_back("argument", arg);
    // What the parser leaves over at a command that takes it as it is (the
    // chains of `action`).
    for (std::string& word : Remaining(c->app)) words.emplace_back("argument", std::move(word));
  }
  return words;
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
