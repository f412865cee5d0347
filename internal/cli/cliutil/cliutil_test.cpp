/*
 * Checks the command-line frame from two sides. Its free functions get hand-built replies and
 * errors in tables of input and exact expected text, so a changed label, space or line break in
 * the printers has to be matched here. The communicator runs against a real IPC server on a socket
 * in a temporary directory. That fixture begins without a server, which lets a test look at the
 * unreachable state first and call Serve once it needs answers; teardown stops the server before
 * the directory goes.
 */
#include "internal/cli/cliutil/cliutil.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <sstream>

#include "internal/adapter/ipc/server.hpp"
#include "internal/logging/logging.hpp"

namespace mivo::cliutil {
namespace {

// Leaving out data gives a reply without a payload. The printers read that as the JSON text null,
// so both forms lead to the same output.
ipc::Response Reply(bool success, std::string message, std::string code, std::optional<std::string> data = {}) {
  ipc::Response r;
  r.success = success;
  r.message = std::move(message);
  r.code = std::move(code);
  r.data = std::move(data);
  return r;
}

// A success prints its message even when empty, which gives a lone newline, and its code is
// ignored. A refusal leaves the stream untouched and its code picks the error:
// ERR_VERSION_MISMATCH becomes VERSION_MISMATCH, while ERR_NOT_RUNNING and the empty code both
// become IPC_FAILED.
TEST(HandleResponseTest, SuccessPrintsAndRefusalsBecomeCodedErrors) {
  struct Case {
    ipc::Response reply;
    std::string out;
    std::string error;  // empty: success
  } cases[] = {
      {Reply(true, "mivo started", "OK"), "mivo started\n", ""},
      {Reply(true, "", "OK"), "\n", ""},
      {Reply(false, "mode disabled", ""), "", "[IPC_FAILED] mode disabled"},
      {Reply(false, "daemon stopped", "ERR_NOT_RUNNING"), "", "[IPC_FAILED] daemon stopped (code: ERR_NOT_RUNNING)"},
      {Reply(false, "v1 vs v2", "ERR_VERSION_MISMATCH"), "", "[VERSION_MISMATCH] v1 vs v2 (code: ERR_VERSION_MISMATCH)"},
  };
  for (const auto& c : cases) {
    std::ostringstream out;
    auto st = IPCCommunicator::HandleResponse(out, c.reply);
    EXPECT_EQ(out.str(), c.out) << c.reply.message;
    // A successful status holds no error to read, so it is mapped to the empty string that marks
    // success in the table.
    EXPECT_EQ(st ? "" : st.error().Text(), c.error) << c.reply.message;
  }
}

// Every failure of an exchange reads as a failure to send the command,
// said once; a request the client would not send reads as its refusal.
TEST(SendFailureTest, SaysEachFailureOnce) {
  const derrors::Error broken = derrors::Error::Plain("Broken pipe");
  const struct {
    derrors::Error client;
    std::string text;
  } cases[] = {
      {derrors::Wrap(derrors::Error::Plain("no such file"), derrors::kIPCFailed,
                     "failed to connect to mivo (is it running?)"),
       "[IPC_FAILED] failed to send command: [IPC_FAILED] failed to connect to mivo (is it running?): no such file"},
      {derrors::New(derrors::kTimeout, "receive timeout: mivo may be unresponsive"),
       "[IPC_FAILED] failed to send command: [TIMEOUT] receive timeout: mivo may be unresponsive"},
      {derrors::Wrap(broken, derrors::kIPCFailed, "failed to send command"),
       "[IPC_FAILED] failed to send command: Broken pipe"},
      {derrors::New(derrors::kInvalidInput, "command exceeds the 65536 byte limit"),
       "[INVALID_INPUT] command exceeds the 65536 byte limit"},
  };
  // The first two rows gain an outer IPC_FAILED: one has that code but a different message, the
  // other has the code TIMEOUT. The third already carries the send-failed message and would say it
  // twice if wrapped again, and INVALID_INPUT passes through unchanged.
  for (const auto& c : cases) EXPECT_EQ(SendFailure(c.client).Text(), c.text);
}

TEST(SilentErrorTest, KeepsTextAndCauseAndIsRecognised) {
  auto inner = derrors::New(derrors::kInvalidConfig, "config validation failed");
  auto silent = SilentError(inner);
  EXPECT_EQ(silent.Text(), inner.Text());
  // The silent error has no code of its own; the match is found through its cause.
  EXPECT_TRUE(derrors::IsCode(silent, derrors::kInvalidConfig));
  EXPECT_TRUE(IsSilent(silent));
  // The inner error fails the test because it is coded. The next one is plain and has a cause, but
  // its text "x" differs from the cause's, so the wrapping alone does not make an error silent.
  EXPECT_FALSE(IsSilent(inner));
  EXPECT_FALSE(IsSilent(derrors::Error::Plain("x", inner)));
  EXPECT_FALSE(IsSilent(std::nullopt));
}

TEST(PrintJSONTest, IndentsAndOrders) {
  std::ostringstream sorted, given;
  // Sorting applies at every depth: a moves before b, and within it c before d. The empty array
  // stays on one line.
  ASSERT_TRUE(PrintJSON(sorted, R"({"b":1,"a":{"d":[],"c":null}})"));
  EXPECT_EQ(sorted.str(), "{\n  \"a\": {\n    \"c\": null,\n    \"d\": []\n  },\n  \"b\": 1\n}\n");
  ASSERT_TRUE(PrintJSON(given, R"({"b":1,"a":2})", KeyOrder::kAsGiven));
  EXPECT_EQ(given.str(), "{\n  \"b\": 1,\n  \"a\": 2\n}\n");
  std::ostringstream bad;
  auto st = PrintJSON(bad, "{");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Code(), derrors::kSerializationFailed);
}

// A member's type decides whether its line appears: an empty mode still prints its label, a mode
// of 3 prints nothing, and a null cursor flag is dropped because it is not a boolean. Non-empty
// capabilities without a platform leave a bare label.
TEST(PrintStatusTest, Layouts) {
  struct Case {
    std::optional<std::string> data;
    std::string out;
  } cases[] = {
      {R"({"enabled":true,"mode":"","config":"/c.toml","capabilities":{"platform":"darwin"},
          "profile":{"primary_modifier":"cmd","display_server":"cocoa","accessibility_backend":"ax",
                     "keyboard_capture_backend":"cgevent","keyboard_capture_build_mode":"native",
                     "overlay_build_mode":"cgo"},
          "scroll_inverted":false,"hidden_for_screen_share":true,"cursor_follow_selection":null})",
       "Mivo Status:\n  Status: running\n  Mode: \n  Config: /c.toml\n  Platform: darwin\n  Primary:  cmd\n"
       "  Display:  cocoa\n  Accessibility: ax\n  Keyboard: cgevent (native)\n  Overlay: cgo\n"
       "  Scroll inverted: no\n  Screen share hidden: yes\n"},
      {R"({"enabled":false,"capabilities":{},"profile":{},"mode":3})", "Mivo Status:\n  Status: stopped\n"},
      {R"({"capabilities":{"x":1}})", "Mivo Status:\n  Platform: \n"},
      {R"([1,2])", "Mivo Status:\n[\n    1,\n    2\n  ]\n"},
      {std::nullopt, "Mivo Status:\nnull\n"},
  };
  for (const auto& c : cases) {
    std::ostringstream out;
    ASSERT_TRUE(PrintStatus(out, c.data));
    EXPECT_EQ(out.str(), c.out) << c.data.value_or("(none)");
  }
}

// The summary line and the returned status follow the reply's success flag, while each mark
// follows the component's own text. That is why the first row pairs a healthy summary with a cross
// for "denied". The number 7 is not a string and therefore shows as ok.
TEST(PrintHealthTest, Layouts) {
  // Thirty characters exceed the minimum column of 24, so the column widens: "y" is followed by 29
  // spaces of padding and one separator.
  const std::string long_name(30, 'x');
  struct Case {
    ipc::Response reply;
    std::string out;
    bool ok;
  } cases[] = {
      {Reply(true, "", "OK",
             R"j({"version":"v1","config":"/c","mode":"idle","capabilities":{"platform":"darwin","overlay_detail":"layers"},
                "components":{"b.overlay":"ok (layers)","a.accessibility":"denied","capability.platform":"darwin",
                              "c.tray":"headless","d.other":7}})j"),
       "Daemon status:\n  Version:  v1\n  Config:   /c\n  Mode:     idle\n  Platform: darwin\n"
       "  Overlay backend: layers\n\n  ✅ All components healthy\n\n"
       "  ❌ a.accessibility          denied\n  ✅ b.overlay                ok (layers)\n"
       "  ✅ c.tray                   headless\n  ✅ capability.platform      darwin\n"
       "  ✅ d.other                  ok\n",
       true},
      {Reply(false, "", "ERR_ACTION_FAILED", R"({"components":{")" + long_name + R"(":"broken","y":"ok"}})"),
       "Daemon status:\n\n  ⚠️  Some components are unhealthy\n\n  ❌ " + long_name + " broken\n  ✅ y" +
           std::string(30, ' ') + "ok\n",
       false},
      {Reply(true, "", "OK", R"({})"), "Daemon status:\n\n  ✅ All systems operational\n", true},
      {Reply(false, "", "", R"({})"), "Daemon status:\n\n  ⚠️  Health check returned errors\n", false},
      {Reply(true, "", "OK", "[]"), "✅ All systems operational\n", true},
      {Reply(false, "health failed", "ERR_ACTION_FAILED", "null"),
       "  ⚠️  Health check returned errors: health failed (code: ERR_ACTION_FAILED)\n", false},
      {Reply(false, "", "", std::nullopt), "  ⚠️  Health check returned errors\n", false},
  };
  for (const auto& c : cases) {
    std::ostringstream out;
    auto st = PrintHealth(out, c.reply);
    EXPECT_EQ(out.str(), c.out) << c.reply.data.value_or("(none)");
    EXPECT_EQ(st.has_value(), c.ok);
    if (!st) {
      EXPECT_EQ(st.error().Text(), "unhealthy components detected");
    }
  }
}

// A daemon stand-in on a private socket.
class CommunicatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the template must be a writable array, not a
    // pointer to a literal.
    char tmpl[] = "/tmp/mivo-cli-XXXXXX";
    dir_ = mkdtemp(tmpl);
    path_ = dir_ + "/mivo.sock";
  }
  void TearDown() override {
    // The server is null when a test never called Serve or when creating it failed.
    if (server_) (void)server_->Stop();
    server_.reset();
    std::filesystem::remove_all(dir_);
  }
  void Serve(ipc::CommandHandler handler) {
    ipc::ServerOptions options;
    options.socket_path = path_;
    auto server = ipc::Server::New(std::move(handler), logging::Discard(), options);
    // A failed assertion returns from Serve only, with server_ still null; the calling test body
    // carries on.
    ASSERT_TRUE(server) << server.error();
    server_ = std::move(*server);
    server_->Start();
  }

  std::string dir_;
  std::string path_;
  std::unique_ptr<ipc::Server> server_;
};

TEST_F(CommunicatorTest, SendsActionAndArgumentsAndReportsTransportFailures) {
  // The fresh directory holds no socket yet, so this takes the ENOENT path and never tries a
  // connection.
  EXPECT_EQ(RequiresRunningInstance(path_).error().Text(),
            "[IPC_SERVER_NOT_RUNNING] mivo is not running. Start it first with 'mivo' or 'mivo launch'");
  // The variable does not hide the namespace of the same name: before "::" only namespaces, types
  // and templates are looked up.
  IPCCommunicator ipc(1, path_);
  auto down = ipc.SendCommand("status", {});
  ASSERT_FALSE(down);
  EXPECT_EQ(down.error().Code(), derrors::kIPCFailed);
  EXPECT_TRUE(down.error().Text().starts_with("[IPC_FAILED] failed to send command: [IPC_FAILED] failed to connect"))
      << down.error().Text();

  ipc::Command seen;
  // Each request handled overwrites the captured command, so the checks on it must come before the
  // "stop" request below.
  Serve([&seen](const ctx::Context&, const ipc::Command& c) {
    seen = c;
    if (c.action == "stop") return ipc::Refusal("already stopped", ipc::kCodeNotRunning);
    return ipc::OkResponse("done " + c.action);
  });
  EXPECT_TRUE(RequiresRunningInstance(path_));
  std::ostringstream out;
  ASSERT_TRUE(ipc.SendAndHandle(out, "toggle-screen-share", {"--state=on"}));
  EXPECT_EQ(out.str(), "done toggle-screen-share\n");
  EXPECT_EQ(seen.action, "toggle-screen-share");
  EXPECT_EQ(seen.args, std::vector<std::string>{"--state=on"});
  // SendCommand sets just the action and the arguments, so this checks that the version is filled
  // in elsewhere on the way.
  EXPECT_EQ(seen.version, ipc::BuildVersion());
  auto refused = ipc.SendAndHandle(out, "stop", {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(), "[IPC_FAILED] already stopped (code: ERR_NOT_RUNNING)");
}

}  // namespace
}  // namespace mivo::cliutil
