// The self-description commands: describe, schema, agent-guide and docs.
// All work from data built into the executable; none needs a daemon.
#include <ostream>
#include <sstream>

#include "internal/buildinfo/buildinfo.hpp"
#include "internal/cli/selfdesc.hpp"
#include "internal/cli/tree.hpp"
#include "internal/describe/describe.hpp"
#include "internal/ipcschema/ipcschema.hpp"
#include "internal/textfmt/textfmt.hpp"

namespace mivo::cli {
namespace {

// An empty note adds no colon: "x" of kind "event" becomes "x (event)", while a note "n" makes it
// "x (event): n".
std::string WithNote(std::string text, const std::string& kind, const std::string& note) {
  text += " (" + kind + ")";
  if (!note.empty()) text += ": " + note;
  return text;
}

// The page path is joined to this build's version by DocsURL, so the link follows the installed
// release. The opener comes from Env and may be unset, which is tested before the call; that
// failure names the URL so that it can still be opened by hand.
derrors::Status OpenDocsPage(Env& env, std::string_view page) {
  const std::string url = buildinfo::DocsURL(buildinfo::Version(), page);
  if (!env.open_url) return derrors::Failf(derrors::kExecFailed, "cannot open %s: no browser opener", url);
  return env.open_url(url);
}

constexpr const char* kDescribeLong =
    "Describe this executable: its modes, mode flags, actions, configuration options, hook events\n"
    "and hook variables, with the platforms on which each works. It needs no daemon and no\n"
    "configuration; a program that drives Mivo can read it once to learn the accepted names.\n"
    "The daemon answers the same object to the request \"describe\". Without --json it prints a\n"
    "summary and the words that do nothing on this platform.";

constexpr const char* kDescribeExamples =
    "  mivo describe --json | jq -r '.actions[] | select(.here) | .name'";

constexpr const char* kSchemaLong =
    "Print the JSON Schemas this build speaks: the same files the project publishes for this\n"
    "version, without fetching anything.\n"
    "\n"
    "  ipc     requests, replies and watch lines of the socket protocol\n"
    "  config  the configuration file";

constexpr const char* kSchemaExamples =
    "  mivo schema ipc > mivo-ipc.schema.json\n"
    "  mivo schema config | jq '.properties.hints.properties | keys'";

}  // namespace

// The result is grouped by kind in a fixed order: mode flags, actions, events, options. A flag or
// option and its values are tested separately, so a flag f that does nothing here, with a value v
// that does nothing either, gives two entries, "--f (mode flag)" and "--f=v (mode flag)".
std::vector<std::string> Unavailable(const describe::DescribeData& d) {
  std::vector<std::string> out;
  for (const auto& f : d.mode_flags) {
    if (!f.here) out.push_back(WithNote("--" + f.name, "mode flag", f.note));
    // Values are looked at even when the flag itself works, since a working flag can have a single
    // value that does nothing here.
    for (const auto& v : f.values) {
      if (!v.here) out.push_back(WithNote("--" + f.name + "=" + v.value, "mode flag", v.note));
    }
  }
  for (const auto& a : d.actions) {
    if (!a.here) out.push_back(WithNote(a.name, "action", a.note));
  }
  for (const auto& e : d.events) {
    if (!e.here) out.push_back(WithNote(e.name, "event", e.note));
  }
  for (const auto& o : d.options) {
    if (!o.here) out.push_back(WithNote(o.name, "option", o.note));
    for (const auto& v : o.values) {
      if (!v.here) out.push_back(WithNote(o.name + " = " + v.value, "option", v.note));
    }
  }
  return out;
}

std::string FormatDescription(const describe::DescribeData& d) {
  std::string modes;
  // The separator is chosen while the text is still empty for the first mode, so "a" and "b" give
  // "a, b" with no leading comma.
  for (const auto& m : d.modes) modes += (modes.empty() ? "" : ", ") + m;
  std::string text = textfmt::Sprintf("mivo %s, protocol %d, on %s\n\n", d.version, d.protocol, d.platform);
  text += textfmt::Sprintf("Modes:       %s\n", modes);
  text += textfmt::Sprintf("Mode flags:  %d\n", d.mode_flags.size());
  text += textfmt::Sprintf("Actions:     %d\n", d.actions.size());
  text += textfmt::Sprintf("Options:     %d\n", d.options.size());
  text += textfmt::Sprintf("Events:      %d\n", d.events.size());
  // The counts above cover every entry, working here or not; only this list tells them apart. When
  // it is empty, one sentence takes the place of a heading with nothing below it.
  const std::vector<std::string> missing = Unavailable(d);
  if (missing.empty()) {
    text += textfmt::Sprintf("\nEvery word works on %s.\n", d.platform);
  } else {
    text += textfmt::Sprintf("\nDoes nothing on %s:\n", d.platform);
    for (const auto& m : missing) text += "  " + m + "\n";
  }
  return text;
}

namespace {

void AddDescribe(Tree& tree) {
  // Wants is true for every name when the tree is built without a restriction. It also records a
  // match in the tree, so it is more than a test and must run before the early return.
  if (!tree.Wants("describe")) return;
  Env& env = tree.env();
  Command& describe = tree.Add(nullptr, "describe", "List every word Mivo reads, and where each works", kDescribeLong);
  describe.example = kDescribeExamples;
  // The parser writes this bool while parsing and the run closure reads it later, both after this
  // function has returned. The closure's copy of the pointer is what keeps it alive, so it must
  // stay captured for as long as the flag is registered.
  auto json = std::make_shared<bool>(false);
  describe.app->add_flag("--json", *json, "Print the whole description as a JSON object");
  describe.run = [&env, json]() -> derrors::Status {
    const describe::DescribeData d = describe::Manifest();
    if (*json) return cliutil::PrintJSON(env.out, describe::ToJSON(d), cliutil::KeyOrder::kAsGiven);
    env.out << FormatDescription(d);
    return {};
  };
}

void AddSchema(Tree& tree) {
  if (!tree.Wants("schema")) return;
  Env& env = tree.env();
  // The group gets no run of its own; the two children do the printing. Its rule accepts any
  // words, so a word that names neither child is not refused by the argument check.
  Command& schema = tree.Add(nullptr, "schema", "Print the JSON Schemas this build speaks", kSchemaLong,
                             ArbitraryArgs());
  schema.example = kSchemaExamples;
  // The child keeps a pointer to its parent, so the reference returned by Add has to stay valid
  // while further commands are added.
  Command& ipc = tree.Add(&schema, "ipc", "Print the IPC schema",
                          "Print the JSON Schema of the socket protocol: one definition per request, reply\n"
                          "payload and watch line.");
  ipc.run = [&env]() -> derrors::Status {
    // The schema is rendered in full before anything is written, so a failure leaves the output
    // empty.
    auto bytes = ipcschema::Render();
    if (!bytes) return derrors::Fail(bytes.error());
    env.out << *bytes;
    return {};
  };
  Command& config = tree.Add(&schema, "config", "Print the config schema",
                             "Print the JSON Schema of the configuration file. It carries each option's type\n"
                             "and default, so that editors can check a file as it is written.");
  config.run = [&env]() -> derrors::Status {
    // The configuration is reached through env when the command runs, not when the tree is built.
    auto bytes = env.config->RenderSchema();
    if (!bytes) return derrors::Fail(bytes.error());
    env.out << *bytes;
    return {};
  };
}

void AddAgentGuide(Tree& tree) {
  if (!tree.Wants("agent-guide")) return;
  Env& env = tree.env();
  Command& guide = tree.Add(nullptr, "agent-guide", "Print a guide for AI agents driving this build",
                            "Print a short guide for an AI agent or another program that drives Mivo. It is\n"
                            "written for this build, with its version, protocol and documentation link, and\n"
                            "needs no daemon.");
  guide.run = [&env]() -> derrors::Status {
    env.out << RenderAgentGuide(buildinfo::Version());
    return {};
  };
}

void AddDocs(Tree& tree) {
  if (!tree.Wants("docs")) return;
  Env& env = tree.env();
  Command& docs = tree.Add(nullptr, "docs", "Open documentation in the browser",
                           "Open the documentation of the installed version in the browser.\n"
                           "\n"
                           "  cli     the command-line reference\n"
                           "  config  the configuration reference",
                           ArbitraryArgs());
  // With an empty long help, Help keeps the short description. Extra words after the command are
  // accepted and do not change the page that opens.
  Command& cli_docs = tree.Add(&docs, "cli", "Open CLI documentation", {}, ArbitraryArgs());
  cli_docs.run = [&env]() { return OpenDocsPage(env, "docs/reference/cli.md"); };
  Command& config_docs = tree.Add(&docs, "config", "Open configuration documentation", {}, ArbitraryArgs());
  // The alias belongs to the parser only: `mivo docs configuration` reaches this same command,
  // whose own name stays "config".
  config_docs.app->alias("configuration");
  config_docs.run = [&env]() { return OpenDocsPage(env, "docs/reference/configuration.md"); };
}

}  // namespace

// Each helper asks Wants for itself, so a tree restricted to one name gets at most one of these
// commands. The order of the calls does not show in the help, which sorts commands by name.
void AddSelfDescriptionCommands(Tree& tree) {
  AddDescribe(tree);
  AddSchema(tree);
  AddAgentGuide(tree);
  AddDocs(tree);
}

}  // namespace mivo::cli
