// `mivo doctor`: the checks that need no daemon (configuration, clickable
// roles, settings that do nothing here, the socket endpoint), then the
// running daemon's component health.
#include <nlohmann/json.hpp>
#include <ostream>

#include "internal/cli/roles.hpp"
#include "internal/cli/tree.hpp"
#include "internal/textfmt/textfmt.hpp"

namespace mivo::cli {
namespace {

using Json = nlohmann::ordered_json;

// DoctorText and DoctorJSON both have to keep these promises: the inert settings are printed but
// take no part in either verdict, and each function returns an error when the daemon or the roles
// fail.
constexpr const char* kDoctorLong =
    "Check the installation: first on the client side (the configuration file, the\n"
    "clickable roles it yields here, the socket endpoint), then, when the daemon answers,\n"
    "its component health.\n"
    "\n"
    "The platform_support row lists what the configuration writes that does nothing on\n"
    "this platform; it is information and never fails the check. The exit status is 1\n"
    "when something is wrong, with --json too.";

// Three outcomes: a configuration that failed validation is not checked, an empty inert list
// passes, and a filled one is listed without failing anything. Nothing is returned, so the caller
// cannot turn this row into a failure.
void PrintPlatformSupportCheck(std::ostream& out, const LoadResult& load) {
  if (load.validation_error) {
    // The 27-column label replaces a sign, a space and a 24-column label. With a sign two columns
    // wide that is 2+1+24 = 27, so the texts line up.
    out << textfmt::Sprintf("  %-27s %s\n", "  platform_support",
                            "not checked: see mivo config validate");
    return;
  }
  if (load.inert.empty()) {
    out << textfmt::Sprintf("  ✅ %-24s %s\n", "platform_support",
                            "every setting written here applies on " + std::string(kPlatform));
    return;
  }
  out << textfmt::Sprintf(
      "  ⚠️  %-24s %d %s nothing on this %s session (written and ignored; the daemon runs)\n",
      "platform_support", load.inert.size(),
      load.inert.size() == 1 ? "setting does" : "settings do", kPlatform);
  for (const InertSetting& s : load.inert)
    out << textfmt::Sprintf("  %-27s %s — %s\n", "", s.written, s.note);
}

// An empty path means that none could be worked out; the row then says so instead of ending in a
// blank.
std::string ShownPath(const std::string& path) {
  return path.empty() ? "cannot be determined for this user" : path;
}

// For verdicts whose explanation is already on the output: the error carries the failure to the
// caller, and its text is only a short reason.
derrors::Error Silent(std::string text) {
  return cliutil::SilentError(derrors::Error::Plain(std::move(text)));
}

// Prints each row as soon as its check is done, so the client-side rows appear even when the
// daemon cannot be reached. The daemon's failures return first; the roles verdict is held back to
// the end.
derrors::Status DoctorText(Env& env) {
  env.out << "Mivo Doctor — pre-flight checks\n\n";
  const LoadResult load = env.config->LoadWithValidation(env.ConfigPath());
  const bool roles_ok = PrintClickableRolesCheck(env.out, load);
  PrintPlatformSupportCheck(env.out, load);
  const std::string path = env.ResolvedSocketPath();
  // A daemon too busy for the ping gets the whole --timeout for the health
  // request.
  if (!env.DaemonReachable()) {
    env.out << textfmt::Sprintf("  ❌ %-24s %s\n", "ipc_endpoint",
                                "not reachable: " + ShownPath(path))
            << "\nThe mivo daemon does not appear to be running.\nStart it with: mivo launch\n";
    return derrors::Fail(Silent("daemon not running"));
  }
  env.out << textfmt::Sprintf("  ✅ %-24s %s\n", "ipc_endpoint", ShownPath(path))
          << "\nQuerying daemon...\n\n";
  auto reply = env.Communicator().SendCommand("health", {});
  if (!reply) {
    env.out << textfmt::Sprintf("  ❌ %-24s %s\n", "daemon", "unreachable")
            << "\nThe daemon endpoint exists but is not responding.\nTry restarting: mivo launch\n";
    return derrors::Fail(Silent("daemon unreachable"));
  }
  // PrintHealth reports unhealthy components through its error text. That exact wording is matched
  // here, so the two must change together; any other error is passed on as it came.
  if (auto printed = cliutil::PrintHealth(env.out, *reply); !printed) {
    if (printed.error().Text() == "unhealthy components detected") {
      return derrors::Fail(cliutil::SilentError(printed.error()));
    }
    return printed;
  }
  if (!roles_ok) return derrors::Fail(Silent("no clickable roles apply on this platform"));
  return {};
}

derrors::Status DoctorJSON(Env& env) {
  const LoadResult load = env.config->LoadWithValidation(env.ConfigPath());
  const ClickableRolesCheck roles = CheckClickableRoles(load);
  const std::string path = env.ResolvedSocketPath();
  const bool reachable = env.DaemonReachable();

  // Stays null when the daemon is unreachable, gives no reply or replies without data.
  Json daemon = nullptr;
  bool answered_ok = false;
  if (reachable) {
    if (auto reply = env.Communicator().SendCommand("health", {})) {
      answered_ok = reply->success;
      // Parsing without exceptions yields a discarded value for malformed text, and the next line
      // then keeps the raw text as a JSON string. Data {"a":1} becomes an object, while a bare
      // word such as ready becomes "ready".
      if (reply->data) daemon = Json::parse(*reply->data, nullptr, /*allow_exceptions=*/false);
      if (daemon.is_discarded()) daemon = *reply->data;
    }
  }
  // Null says the check was not made because validation failed; {"inert": []} says it was made and
  // found nothing.
  Json platform_support = nullptr;
  if (!load.validation_error) {
    // Created as an array because a default value is null, and an empty list would be dumped as
    // null instead of [].
    Json inert = Json::array();
    for (const InertSetting& s : load.inert)
      inert.push_back(Json{{"written", s.written}, {"note", s.note}});
    platform_support = Json{{"inert", inert}};
  }
  const bool healthy = reachable && answered_ok && roles.usable;
  const Json report{
      {"healthy", healthy},
      {"config",
       Json{{"path", load.config_path},
            {"error", load.validation_error ? load.validation_error->Text() : std::string()}}},
      {"clickable_roles", Json::parse(roles.ToJSON())},
      {"platform_support", platform_support},
      {"ipc_endpoint", Json{{"path", path}, {"reachable", reachable}}},
      {"daemon", daemon},
  };
  // The report is written before the verdict is returned, so a script gets the whole object along
  // with the failing exit status.
  if (auto printed = cliutil::PrintJSON(env.out, report.dump(), cliutil::KeyOrder::kAsGiven);
      !printed) {
    return printed;
  }
  if (!healthy) return derrors::Fail(Silent("unhealthy components detected"));
  return {};
}

}  // namespace

void AddDoctorCommand(Tree& tree) {
  if (!tree.Wants("doctor")) return;
  Env& env = tree.env();
  Command& doctor = tree.Add(nullptr, "doctor", "Run diagnostics", kDoctorLong);
  // Shared because the parser writes the flag after this function has returned; the copy held by
  // the run closure keeps the bool alive until then.
  auto json = std::make_shared<bool>(false);
  doctor.app->add_flag("--json", *json, "Print the checks as a JSON object");
  doctor.run = [&env, json]() { return *json ? DoctorJSON(env) : DoctorText(env); };
}

}  // namespace mivo::cli
