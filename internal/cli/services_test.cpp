/*
 * Tests the launchd agent behind `mivo services` at two levels. The LaunchdTest cases call the
 * helpers directly: property list rendering, the readers of launchctl output, and path handling.
 * The ServicesTest cases run whole command lines through cli::Run and compare exit status, output
 * and the launchctl calls made. The tests and the launchctl they put on PATH share a state
 * directory of small files, so within one test the steps build on what earlier steps left there
 * and cannot be reordered freely.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "internal/cli/cli.hpp"
#include "internal/cli/launchd.hpp"

namespace mivo::cli {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a comparison with expected content
// fails for a missing file too.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(LaunchdTest, PropertyListEscapesBothPaths) {
  const std::string plist =
      launchd::RenderPlist("/Users/a&b/<bin>/mivo", "/Users/a&b/Library/Logs/mivo/daemon.err.log");
  // The match runs on into the next line, so it also pins down that "launch" directly follows the
  // executable as its first argument.
  EXPECT_NE(
      plist.find(
          "<string>/Users/a&amp;b/&lt;bin&gt;/mivo</string>\n        <string>launch</string>"),
      std::string::npos);
  EXPECT_NE(plist.find("<key>StandardErrorPath</key>\n    "
                       "<string>/Users/a&amp;b/Library/Logs/mivo/daemon.err.log"
                       "</string>"),
            std::string::npos);
  // The text ends without a newline, so 34 breaks separate 35 lines; the ends_with check below
  // relies on the same ending.
  EXPECT_EQ(std::count(plist.begin(), plist.end(), '\n'), 34);  // 35 lines
  EXPECT_TRUE(plist.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"));
  EXPECT_TRUE(plist.ends_with("</dict>\n</plist>"));
  EXPECT_EQ(plist.find("StandardOutPath"), std::string::npos);

  // A path naming the other placeholder is written as it is.
  const std::string odd =
      launchd::RenderPlist("/opt/MIVO_STDERR_PATH/mivo", "/logs/MIVO_BINARY_PATH");
  // Filling in one placeholder and then searching the whole result for the other would rewrite
  // text that came from a path. Each path here contains the other's placeholder to catch that.
  EXPECT_NE(odd.find("<string>/opt/MIVO_STDERR_PATH/mivo</string>"), std::string::npos);
  EXPECT_NE(odd.find("<string>/logs/MIVO_BINARY_PATH</string>"), std::string::npos);
}

TEST(LaunchdTest, OutputReaders) {
  struct Case {
    std::string output;
    bool disabled;
  };
  // Both spellings of the value count: "disabled" and "true" mean disabled, "enabled" and "false"
  // do not. A label that merely begins with ours, such as the one ending in ".helper", must not
  // match.
  const Case disabled_cases[] = {
      {"disabled services = {\n\t\"com.zarvane.mivo\" => enabled\n}\n", false},
      {"disabled services = {\n\t\"com.zarvane.mivo\" => disabled\n}\n", true},
      {"disabled services = {\n\t\"com.zarvane.mivo\" => true\n}\n", true},
      {"disabled services = {\n\t\"com.zarvane.mivo\" => false\n}\n", false},
      {"  \"com.zarvane.mivo\" => disabled  \r", true},  // blanks around the line
      {"disabled services = {\n\t\"com.example.other\" => disabled\n}\n", false},
      {"\t\"com.zarvane.mivo.helper\" => disabled\n", false},
      {"\tcom.zarvane.mivo => disabled\n", false},  // the label must be quoted
      {"\t\"com.zarvane.mivo\" => enabled\n\t\"com.zarvane.mivo\" => disabled\n",
       false},  // the first line wins
      {"", false},
  };
  for (const auto& c : disabled_cases)
    EXPECT_EQ(launchd::LaunchdDisabled(c.output), c.disabled) << c.output;

  // This reader is stricter than the one above: the whole line has to be one tab and "state =
  // running". A trailing blank or a second tab, as on a nested entry, makes it false.
  const std::pair<std::string, bool> running_cases[] = {
      {"gui/501/com.zarvane.mivo = {\n\tactive count = 1\n\tstate = running\n}\n", true},
      {"\tstate = running", true},
      {"\tstate = not running\n", false},
      {"        state = running\n", false},  // only a tab counts
      {"\tstate = running \n", false},
      {"\t\tstate = running\n", false},
      {"", false},
  };
  for (const auto& [output, running] : running_cases) {
    EXPECT_EQ(launchd::LaunchdRunning(output), running) << output;
  }
}

TEST(LaunchdTest, PathsAndTheExecutable) {
  const char* saved = getenv("HOME");
  // The value is copied at once because setenv below may invalidate the pointer getenv returned.
  const std::string saved_home = saved ? saved : "";
  setenv("HOME", "/Users/u", 1);
  EXPECT_EQ(launchd::ExpandPath("~/Library/LaunchAgents").value(), "/Users/u/Library/LaunchAgents");
  EXPECT_EQ(launchd::ExpandPath("~").value(), "/Users/u");
  // Only a leading tilde is expanded; one further along the path is an ordinary character.
  EXPECT_EQ(launchd::ExpandPath("/etc/~x").value(), "/etc/~x");
  EXPECT_EQ(launchd::ExpandPath("").value(), "");
  EXPECT_EQ(launchd::PlistPath().value(), "/Users/u/Library/LaunchAgents/com.zarvane.mivo.plist");
  EXPECT_EQ(launchd::DaemonStderrPath().value(), "/Users/u/Library/Logs/mivo/daemon.err.log");
  EXPECT_EQ(launchd::ServiceTarget(), "gui/" + std::to_string(getuid()) + "/com.zarvane.mivo");
  unsetenv("HOME");
  // A missing HOME is an error only for paths that need it: "~/x" fails, while "/abs" below still
  // expands to itself.
  EXPECT_FALSE(launchd::ExpandPath("~/x"));
  EXPECT_EQ(launchd::PlistPath().error().Text(),
            "failed to expand plist path: $HOME is not defined");
  EXPECT_EQ(launchd::ExpandPath("/abs").value(), "/abs");
  setenv("HOME", saved_home.c_str(), 1);

  // mkdtemp replaces the X characters in place, so the template has to be a writable array and not
  // a string literal.
  char tmpl[] = "/tmp/mivo-bin-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  fs::create_directories(dir + "/real");
  // The temporary stream closes at the end of the statement, which leaves an empty file for the
  // link to point to.
  std::ofstream(dir + "/real/mivo") << "";
  fs::create_symlink(dir + "/real/mivo", dir + "/link");
  // A relative name is taken from the directory in the second argument and links are followed to
  // the real file. The next two cases add dot segments with a trailing slash, then an absolute
  // name, for which the directory does not matter.
  EXPECT_EQ(launchd::ResolveBinaryPath("./link", dir).value(), dir + "/real/mivo");
  EXPECT_EQ(launchd::ResolveBinaryPath("real/../link", dir + "/").value(), dir + "/real/mivo");
  EXPECT_EQ(launchd::ResolveBinaryPath(dir + "/link", "/elsewhere").value(), dir + "/real/mivo");
  EXPECT_EQ(launchd::ResolveBinaryPath("", dir).error().Text(), "cannot find executable path");
  EXPECT_FALSE(launchd::ResolveBinaryPath("./missing", dir));
  fs::remove_all(dir);
}

// The commands over a recording launchctl first on PATH, which keeps the
// agent's state as files, in a private home directory.
class ServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/mivo-services-XXXXXX";
    dir_ = mkdtemp(tmpl);
    // The blank, ampersand and angle brackets make each command cope with a home path that needs
    // escaping in the property list.
    home_ = dir_ + "/home dir & <more>";
    state_ = dir_ + "/state";
    // A fixed umask makes the file permissions checked in Lifecycle independent of the shell that
    // runs the tests.
    old_umask_ = ::umask(022);
    fs::create_directories(home_);
    fs::create_directories(state_);
    // The old values must be saved before the setenv calls below, and saved_path reads them from
    // here. An empty optional records that a variable was unset, as distinct from set to an empty
    // string.
    for (const char* name : {"HOME", "PATH", "LAUNCHCTL_STATE"}) {
      const char* v = getenv(name);
      saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    setenv("HOME", home_.c_str(), 1);
    setenv("LAUNCHCTL_STATE", state_.c_str(), 1);
    // The test directory goes first so that its launchctl is found before the system's; the old
    // PATH follows so that other tools can still be found.
    setenv("PATH", (std::string(MIVO_CLI_TESTDATA) + ":" + saved_path()).c_str(), 1);
    plist_ = home_ + "/Library/LaunchAgents/com.zarvane.mivo.plist";
    target_ = launchd::ServiceTarget();
    domain_ = launchd::ServiceDomain();
  }
  void TearDown() override {
    // A variable that was unset before the test is removed again, not left as an empty string.
    for (const auto& [name, value] : saved_)
      value ? setenv(name, value->c_str(), 1) : unsetenv(name);
    fs::remove_all(dir_);
    ::umask(old_umask_);
  }

  std::string saved_path() const {
    for (const auto& [name, value] : saved_) {
      // The names are stored as char pointers, so the view is needed to compare characters instead
      // of addresses.
      if (std::string_view(name) == "PATH" && value) return *value;
    }
    return "/usr/bin:/bin";
  }

  struct Outcome {
    int status = 0;
    std::string out;
    std::string err;
  };
  // Runs the command line inside the test process with its own streams. The socket path names a
  // file that no test creates, so no running daemon is reached.
  Outcome Mivo(std::vector<std::string> args) {
    std::ostringstream out, err;
    std::istringstream in;
    Options o;
    o.out = &out;
    o.err = &err;
    o.in = &in;
    o.socket_path = dir_ + "/none.sock";
    const int status = cli::Run(args, o);
    return {status, out.str(), err.str()};
  }

  // The launchctl calls since the last look, each argument in brackets.
  std::vector<std::string> Calls() {
    // When no call was made the file is absent, which reads as an empty list. Removing it
    // afterwards is what makes the next look start afresh; tests also call this just to discard
    // calls they do not check.
    std::vector<std::string> out;
    std::ifstream in(state_ + "/calls");
    for (std::string line; std::getline(in, line);) out.push_back(line);
    fs::remove(state_ + "/calls");
    return out;
  }
  // A mark named "fail-" plus a launchctl verb makes that verb fail with the text as its message;
  // "loaded" and "running" set the agent's state.
  void Mark(const std::string& name, const std::string& text = "") {
    std::ofstream(state_ + "/" + name) << text;
  }
  bool Marked(const std::string& name) { return fs::exists(state_ + "/" + name); }
  std::string Print() { return "[print][" + target_ + "]"; }
  std::string Verb(const std::string& verb) { return "[" + verb + "][" + target_ + "]"; }
  std::string Bootstrap() { return "[bootstrap][" + domain_ + "][" + plist_ + "]"; }

  std::string dir_, home_, state_, plist_, target_, domain_;
  mode_t old_umask_ = 022;
  // The name pointers refer to string literals in SetUp, so they stay valid until TearDown.
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST_F(ServicesTest, Lifecycle) {
  Outcome o = Mivo({"services", "status"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "Service not loaded\n");
  // Drops the calls made by status, so that the comparison below holds only those of install.
  Calls();

  o = Mivo({"services", "install"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "Service installed and loaded successfully\n");
  // The print finds out whether the agent is already loaded. Enable comes before bootstrap because
  // launchd does not load an agent that is marked disabled.
  EXPECT_EQ(Calls(), (std::vector<std::string>{Print(), Verb("enable"), Bootstrap()}));
  const std::string plist = ReadFile(plist_);
  EXPECT_NE(plist.find("<string>" + dir_ +
                       "/home dir &amp; &lt;more&gt;/Library/Logs/mivo/daemon.err.log</string>"),
            std::string::npos);
  EXPECT_EQ(fs::status(plist_).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
  EXPECT_TRUE(fs::is_directory(home_ + "/Library/Logs/mivo"));
  // A directory made with default permissions under umask 022 would be 0755 and open to others, so
  // this checks that the log directory is restricted on purpose.
  EXPECT_EQ(fs::status(home_ + "/Library/Logs/mivo").permissions() & fs::perms::others_all,
            fs::perms::none);

  EXPECT_EQ(Mivo({"services", "status"}).out, "Service loaded\n");
  // Only the "running" member reflects this mark; the message is "Service loaded" with or without
  // it.
  Mark("running");
  o = Mivo({"services", "status", "--json"});
  EXPECT_EQ(o.out,
            "{\n  \"supported\": true,\n  \"installed\": true,\n  \"running\": true,\n  "
            "\"starts_at_login\": true,\n"
            "  \"message\": \"Service loaded\",\n  \"error\": \"\"\n}\n");
  Calls();

  // Stopped: disabled at login, unloaded; restart refuses, start recovers.
  o = Mivo({"services", "stop"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "Service stopped\n");
  // Disabling comes first, so when it fails the agent is still loaded and nothing has half
  // stopped.
  EXPECT_EQ(Calls(), (std::vector<std::string>{Print(), Verb("disable"), Verb("bootout")}));
  auto status = nlohmann::json::parse(Mivo({"services", "status", "--json"}).out);
  EXPECT_EQ(status["message"], "Service stopped (run `mivo services start` to start it)");
  EXPECT_EQ(status["installed"], true);
  EXPECT_EQ(status["starts_at_login"], false);
  o = Mivo({"services", "restart"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err,
            "[INVALID_INPUT] the service is stopped; run `mivo services start` to start it\n");
  Calls();
  o = Mivo({"services", "start"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "Service started\n");
  EXPECT_EQ(Calls(), (std::vector<std::string>{Print(), Verb("enable"), Bootstrap()}));
  EXPECT_FALSE(Marked("disabled"));

  o = Mivo({"services", "start"});  // already loaded: kicked
  // The print reports a loaded agent this time, so start uses kickstart where it used bootstrap
  // before.
  EXPECT_EQ(Calls(), (std::vector<std::string>{Print(), Verb("enable"), Verb("kickstart")}));
  o = Mivo({"services", "restart"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "Service restarted\n");
  // The -k option makes launchctl kill the running instance before starting it again.
  EXPECT_EQ(Calls(), (std::vector<std::string>{Print(), "[kickstart][-k][" + target_ + "]"}));

  o = Mivo({"services", "uninstall"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "Service uninstalled successfully\n");
  // Uninstall unloads without asking for the state first. The enable afterwards clears a disabled
  // mark, which launchd keeps even when the agent is gone.
  EXPECT_EQ(Calls(), (std::vector<std::string>{Verb("bootout"), Verb("enable")}));
  EXPECT_FALSE(fs::exists(plist_));
  // Nothing left to remove, and launchd knows nothing: still no error.
  EXPECT_EQ(Mivo({"services", "uninstall"}).status, 0);
  status = nlohmann::json::parse(Mivo({"services", "status", "--json"}).out);
  EXPECT_EQ(status["supported"], true);
  EXPECT_EQ(status["installed"], false);
  EXPECT_EQ(status["message"], "Service not loaded");
}

TEST_F(ServicesTest, InstallRefusesWhatIsAlreadyThere) {
  // Loaded by another installer: refused before anything is written.
  Mark("loaded");
  Outcome o = Mivo({"services", "install"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err,
            "service is already loaded; check for existing installations (e.g., nix-darwin, "
            "home-manager) and "
            "uninstall them first\n");
  // Not even the parent directories may appear, which shows that the loaded check comes before any
  // writing.
  EXPECT_FALSE(fs::exists(home_ + "/Library"));
  EXPECT_EQ(Calls(), std::vector<std::string>{Print()});
  // Without this the next install would be refused for being loaded and never reach the check for
  // an existing file.
  fs::remove(state_ + "/loaded");

  // A file of another origin stays as it is.
  fs::create_directories(home_ + "/Library/LaunchAgents");
  std::ofstream(plist_) << "theirs";
  o = Mivo({"services", "install"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err,
            "plist file already exists at " + plist_ + "; remove it manually or uninstall first\n");
  EXPECT_EQ(ReadFile(plist_), "theirs");

  // So does a dangling link: nothing is written through it.
  fs::remove(plist_);
  // The link's target does not exist, so a check that follows links would find nothing there; the
  // link itself has to count as an existing file.
  fs::create_symlink(dir_ + "/elsewhere.plist", plist_);
  o = Mivo({"services", "install"});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("plist file already exists at"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir_ + "/elsewhere.plist"));
  // One print for each of the two refused installs: both stop before enable.
  EXPECT_EQ(Calls(), (std::vector<std::string>{Print(), Print()}));
}

TEST_F(ServicesTest, RefusalsAndLaunchctlFailures) {
  const std::string not_installed =
      "[INVALID_INPUT] no service is installed; run `mivo services install` first\n";
  for (const char* verb : {"start", "stop", "restart"}) {
    Outcome o = Mivo({"services", verb});
    EXPECT_EQ(o.status, 1) << verb;
    EXPECT_EQ(o.err, not_installed) << verb;
  }
  Calls();

  // The blanks and line breaks around the text must be trimmed, since the expected error joins it
  // straight to the exit status.
  Mark("fail-enable", "  Could not enable service: 1: Operation not permitted\n\n");
  Outcome o = Mivo({"services", "install"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err,
            "failed to enable service: [EXEC_FAILED] launchctl enable: Could not enable service: "
            "1: Operation not "
            "permitted: exit status 1\n");
  fs::remove(state_ + "/fail-enable");
  EXPECT_EQ(Calls(), (std::vector<std::string>{Print(), Verb("enable")}));

  // Bootstrap refused (the plist stays for a later start).
  Mark("fail-bootstrap", "Bootstrap failed: 5: Input/output error");
  // The assertion also shows that the property list is written before enable is tried. It has to
  // go because install refuses an existing file.
  ASSERT_TRUE(fs::remove(plist_));
  o = Mivo({"services", "install"});
  EXPECT_EQ(o.err,
            "failed to load service: [EXEC_FAILED] launchctl bootstrap: Bootstrap failed: 5: "
            "Input/output "
            "error: exit status 1\n");
  fs::remove(state_ + "/fail-bootstrap");
  // Works from the property list that the failed bootstrap left behind.
  EXPECT_EQ(Mivo({"services", "start"}).status, 0);
  Calls();

  Mark("fail-disable", "no");
  EXPECT_EQ(Mivo({"services", "stop"}).err,
            "failed to disable service: [EXEC_FAILED] launchctl disable: no: exit status 1\n");
  // The earlier disable failure left the agent loaded, so restart and start both reach kickstart;
  // each puts its own words before the same launchctl error.
  Mark("fail-kickstart", "no");
  EXPECT_EQ(Mivo({"services", "restart"}).err,
            "failed to restart service: [EXEC_FAILED] launchctl kickstart: no: exit status 1\n");
  EXPECT_EQ(Mivo({"services", "start"}).err,
            "failed to start service: [EXEC_FAILED] launchctl kickstart: no: exit status 1\n");

  // Status never fails: a failed print-disabled shows as the error member.
  Mark("fail-print-disabled", "denied");
  o = Mivo({"services", "status", "--json"});
  EXPECT_EQ(o.status, 0);
  auto status = nlohmann::json::parse(o.out);
  EXPECT_EQ(status["error"], "[EXEC_FAILED] launchctl print-disabled: denied: exit status 1");
  // When the disabled state cannot be read, starting at login is reported as false even though the
  // agent is loaded.
  EXPECT_EQ(status["starts_at_login"], false);
  EXPECT_EQ(status["message"], "Service loaded");

  // Without launchctl at all.
  setenv("PATH", (dir_ + "/empty").c_str(), 1);
  o = Mivo({"services", "status"});
  EXPECT_EQ(o.status, 0);
  // With no answer from launchctl the agent counts as not loaded, and because its property list is
  // still there the message is the one for a stopped service.
  EXPECT_EQ(o.out, "Service stopped (run `mivo services start` to start it)\n");
  o = Mivo({"services", "start"});
  EXPECT_EQ(o.status, 1);
  // Looking for the text at position 0 tests only the beginning, because the system's own error
  // wording follows it. The empty place after "launchctl enable:" is where the command's output
  // would stand.
  EXPECT_EQ(
      o.err.rfind(
          "failed to enable service: [EXEC_FAILED] launchctl enable: : exec: \"launchctl\": ", 0),
      0u)
      << o.err;
}

}  // namespace
}  // namespace mivo::cli
