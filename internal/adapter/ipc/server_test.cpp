#include "internal/adapter/ipc/server.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <filesystem>
#include <optional>
#include <thread>

#include "client/client.hpp"

namespace mivo::ipc {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A server in a private temporary directory with short limits and a
// handler that answers "pong" (or sleeps for "slow").
class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/mivo-ipc-XXXXXX";
    dir_ = mkdtemp(tmpl);
    log_ = std::make_shared<logging::Capture>();
  }
  void TearDown() override {
    server_.reset();
    fs::remove_all(dir_);
    SetBuildVersion("");
  }

  void StartServer(ServerOptions options = {}) {
    options.socket_path = dir_ + "/run/mivo.sock";
    auto server = Server::New(
        [this](const ctx::Context& c, const Command& cmd) {
          last_trace_id_ = TraceIDFrom(c);
          {
            std::scoped_lock lock(gate_mu_);
            ++calls_[cmd.action];
          }
          if (cmd.action == "slow") std::this_thread::sleep_for(1500ms);
          if (cmd.action == "wait") {
            {
              std::scoped_lock lock(gate_mu_);
              ++blocked_;
              gate_cv_.notify_all();
            }
            c.Wait();  // a sleep or a wait for a mode's end: over when the server stops
            std::scoped_lock lock(gate_mu_);
            ++canceled_;
            gate_cv_.notify_all();
            return Refusal("canceled", kCodeActionFailed);
          }
          if (cmd.action == "block") {
            std::unique_lock lock(gate_mu_);
            ++blocked_;
            gate_cv_.notify_all();
            gate_cv_.wait(lock, [&] { return open_; });
            if (c.Done()) return Refusal("canceled", kCodeActionFailed);
          }
          if (cmd.action == "large") return OkResponse(std::string(4 << 20, 'x'));
          Response r = OkResponse("pong");
          r.protocol = 7;  // the server always sends 1
          return r;
        },
        log_, options);
    ASSERT_TRUE(server) << server.error();
    server_ = std::move(*server);
    server_->HandleStream("watch", [](const ctx::Context& c, const Command& cmd, const SendFunc& send) -> derrors::MaybeError {
      if (!cmd.args.empty() && cmd.args[0] == "bad") return derrors::New(derrors::kInvalidInput, "bad event");
      if (!cmd.args.empty() && cmd.args[0] == "unsupported") return derrors::New(derrors::kNotSupported, "no");
      for (int i = 0; i < 3; ++i) {
        if (auto sent = send(R"({"n":)" + std::to_string(i) + "}"); !sent) return sent.error();
      }
      c.Wait();  // until the client goes or the server stops
      return std::nullopt;
    });
    server_->Start();
  }

  client::Client Client() { return client::NewClient(server_->SocketPath()); }

  // A connection that has sent the bytes and read nothing.
  int SendOnly(const std::string& bytes) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, server_->SocketPath().c_str());
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    std::size_t off = 0;
    while (off < bytes.size()) {
      const ssize_t n = send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
      if (n <= 0) break;
      off += static_cast<std::size_t>(n);
    }
    return fd;
  }

  // Sends raw bytes and reads the whole answer.
  std::string Raw(const std::string& bytes, bool shut_write = true) {
    const int fd = SendOnly(bytes);
    if (shut_write) shutdown(fd, SHUT_WR);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = recv(fd, buf, sizeof buf, 0)) > 0) out.append(buf, static_cast<std::size_t>(n));
    close(fd);
    return out;
  }

  // Waits until n handlers are held at the gate.
  void AwaitBlocked(int n) {
    std::unique_lock lock(gate_mu_);
    gate_cv_.wait(lock, [&] { return blocked_ >= n; });
  }
  // Waits until n "wait" handlers have seen their context end; false when
  // that does not come within a generous bound.
  bool AwaitCanceled(int n) {
    std::unique_lock lock(gate_mu_);
    return gate_cv_.wait_for(lock, 20s, [&] { return canceled_ >= n; });
  }
  // Waits until the server has logged the message n times; false when that
  // does not come within a generous bound.
  bool AwaitLog(std::string_view message, std::size_t n = 1) {
    for (int i = 0; i < 4000; ++i) {
      if (log_->Find(message).size() >= n) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
  // After Stop: a "wait" that ran saw its context end (so Stop did not give
  // up on it), and a request still waiting was closed unanswered, as the
  // daemon is going.
  void ExpectEndedByStop(const client::Reply& ran, const client::Reply& waited) {
    EXPECT_TRUE(log_->Find("Timed out waiting for IPC connections to close").empty());
    ASSERT_TRUE(ran.ok());
    EXPECT_EQ(ran.response->message, "canceled");
    ASSERT_FALSE(waited.ok());
    EXPECT_EQ(waited.error->Message(), "failed to receive response");
  }
  int Calls(const std::string& action) {
    std::scoped_lock lock(gate_mu_);
    return calls_[action];
  }
  void OpenGate() {
    std::scoped_lock lock(gate_mu_);
    open_ = true;
    gate_cv_.notify_all();
  }

  std::string dir_;
  std::shared_ptr<logging::Capture> log_;
  std::unique_ptr<Server> server_;
  std::string last_trace_id_;
  std::mutex gate_mu_;
  std::condition_variable gate_cv_;
  int blocked_ = 0;
  int canceled_ = 0;
  bool open_ = false;
  std::map<std::string, int> calls_;
};

TEST_F(ServerTest, AnswersBareRequestWithVersionAndProtocolOne) {
  StartServer();
  SetBuildVersion("v1.64.0");
  EXPECT_EQ(Raw(R"({"action":"ping"})"),
            R"({"version":"v1.64.0","protocol":1,"success":true,"message":"pong","code":"OK"})" "\n");
  EXPECT_EQ(last_trace_id_.size(), 36u);
  EXPECT_EQ(last_trace_id_[14], '4');
}

TEST_F(ServerTest, RefusesMalformedRequests) {
  StartServer();
  SetBuildVersion("v1.64.0");
  struct Case {
    std::string request;
    std::string want;
  } cases[] = {
      {R"({"action":"ping","extra":1})",
       R"({"protocol":1,"success":false,"message":"failed to decode command: unknown field \"extra\"","code":"ERR_INVALID_INPUT"})"},
      {"{" + std::string(70000, ' '),
       R"({"protocol":1,"success":false,"message":"command exceeds the 65536 byte limit","code":"ERR_INVALID_INPUT"})"},
      {std::string(10000, '['),
       R"({"protocol":1,"success":false,"message":"failed to decode command: nesting exceeds 64 levels","code":"ERR_INVALID_INPUT"})"},
      {"not json",
       R"({"protocol":1,"success":false,"message":"failed to decode command: invalid JSON","code":"ERR_INVALID_INPUT"})"},
      {R"({"action":"ping"}garbage)",
       R"({"protocol":1,"success":false,"message":"failed to decode command: invalid character \"g\" after top-level value","code":"ERR_INVALID_INPUT"})"},
      {R"({"version":"v1.64.0"})",
       R"({"protocol":1,"success":false,"message":"failed to decode command: missing field \"action\"","code":"ERR_INVALID_INPUT"})"},
      {R"({"action":null})",
       R"({"protocol":1,"success":false,"message":"failed to decode command: missing field \"action\"","code":"ERR_INVALID_INPUT"})"},
      {R"({"action":"ping","protocol":-1})",
       R"({"protocol":1,"success":false,"message":"protocol must not be negative, got -1","code":"ERR_INVALID_INPUT"})"},
      {R"({"action":"ping","protocol":2})",
       R"({"version":"v1.64.0","protocol":1,"success":false,"message":"client needs protocol 2, daemon speaks 1","code":"ERR_VERSION_MISMATCH"})"},
      {R"({"version":"v9","action":"watch"})",
       "{\"version\":\"v1.64.0\",\"protocol\":1,\"success\":false,\"message\":\"version mismatch: client=v9, server=v1.64.0 \u2014 please restart the mivo daemon\",\"code\":\"ERR_VERSION_MISMATCH\"}"},
  };
  for (const auto& c : cases) EXPECT_EQ(Raw(c.request), c.want + "\n") << c.request.substr(0, 40);
  // Still serving afterwards.
  EXPECT_TRUE(Client().SendWithTimeout(Command{"", 0, "ping", {}}, 2s).ok());
}

TEST_F(ServerTest, SilentClientIsRefusedAfterReadTimeout) {
  ServerOptions options;
  options.read_timeout = 100ms;
  StartServer(options);
  const std::string got = Raw(R"({"action":"pi)", /*shut_write=*/false);
  EXPECT_NE(got.find("failed to decode command: read: i/o timeout"), std::string::npos) << got;
}

// A client that asks for a reply larger than the socket holds and never
// reads it: the write runs out of time, which is the client's doing.
TEST_F(ServerTest, AReplyTheClientDoesNotReadIsLoggedAsAWriteTimeOut) {
  ServerOptions options;
  options.write_timeout = 100ms;
  StartServer(options);
  const int fd = SendOnly(R"({"action":"large"})" "\n");
  const std::string_view timed_out = "Timed out writing response; the client is not reading it";
  ASSERT_TRUE(AwaitLog(timed_out));
  close(fd);
  const auto entry = log_->Find(timed_out).front();
  EXPECT_EQ(entry.level, logging::Level::kWarn);  // below error: no stack trace
  EXPECT_EQ(entry.FieldText("waited"), "0.1s");
  EXPECT_EQ(entry.FieldText("error"), "i/o timeout");
  EXPECT_TRUE(log_->Find("Failed to encode response").empty());
  // Still serving afterwards.
  EXPECT_TRUE(Client().SendWithTimeout(Command{"", 0, "ping", {}}, 2s).ok());
}

TEST_F(ServerTest, ClientSeesRefusalsAsRepliesAndTransportFailuresAsErrors) {
  StartServer();
  SetBuildVersion("v2");
  auto mismatch = Client().SendWithTimeout(Command{"v1", 0, "ping", {}}, 2s);
  ASSERT_TRUE(mismatch.ok());
  EXPECT_EQ(mismatch.response->code, kCodeVersionMismatch);

  auto nobody = client::NewClient(dir_ + "/none.sock").SendWithTimeout(Command{"", 0, "ping", {}}, 2s);
  ASSERT_FALSE(nobody.ok());
  EXPECT_FALSE(nobody.response);
  EXPECT_EQ(nobody.error->Code(), derrors::kIPCFailed);
  EXPECT_EQ(nobody.error->Message(), "failed to connect to mivo (is it running?)");

  auto slow = Client().SendWithTimeout(Command{"", 0, "slow", {}}, 200ms);
  ASSERT_FALSE(slow.ok());
  EXPECT_EQ(slow.error->Code(), derrors::kTimeout);
  EXPECT_EQ(slow.error->Message(), "receive timeout: mivo may be unresponsive");
}

TEST_F(ServerTest, StreamsWriteFirstReplyThenLinesAndEndWhenClientLeaves) {
  StartServer();
  std::vector<std::string> lines;
  auto first = Client().Stream(Command{"", 0, "watch", {}}, 2s, [&](std::string_view line) -> derrors::Status {
    lines.emplace_back(line);
    if (lines.size() == 3) return derrors::Fail(derrors::Error::Plain("enough"));
    return {};
  });
  ASSERT_FALSE(first.ok());  // the callback's error comes back unchanged, with the first reply
  EXPECT_EQ(first.error->Text(), "enough");
  ASSERT_TRUE(first.response);
  EXPECT_EQ(first.response->message, "streaming");
  EXPECT_EQ(lines, (std::vector<std::string>{R"({"n":0})", R"({"n":1})", R"({"n":2})"}));

  auto bad = Client().Stream(Command{"", 0, "watch", {"bad"}}, 2s, [](std::string_view) { return derrors::Status{}; });
  ASSERT_TRUE(bad.ok());
  EXPECT_FALSE(bad.response->success);
  EXPECT_EQ(bad.response->message, "[INVALID_INPUT] bad event");
  EXPECT_EQ(bad.response->code, kCodeInvalidInput);
  auto unsupported = Client().Stream(Command{"", 0, "watch", {"unsupported"}}, 2s, [](std::string_view) { return derrors::Status{}; });
  ASSERT_TRUE(unsupported.ok());
  EXPECT_EQ(unsupported.response->code, kCodeNotSupported);
}

TEST_F(ServerTest, CapsOpenStreamsAndStopEndsThem) {
  ServerOptions options;
  options.max_streams = 2;
  StartServer(options);
  std::atomic<int> ended = 0;
  std::vector<std::thread> watchers;
  for (int i = 0; i < 2; ++i) {
    watchers.emplace_back([&] {
      auto r = Client().Stream(Command{"", 0, "watch", {}}, 2s, [](std::string_view) { return derrors::Status{}; });
      EXPECT_TRUE(r.ok() && r.response->success);
      ++ended;
    });
  }
  // Wait until both streams are admitted.
  for (int i = 0; i < 200 && log_->Find("Received command").size() < 2; ++i) std::this_thread::sleep_for(5ms);
  std::this_thread::sleep_for(50ms);
  auto busy = Client().Stream(Command{"", 0, "watch", {}}, 2s, [](std::string_view) { return derrors::Status{}; });
  ASSERT_TRUE(busy.ok());
  EXPECT_EQ(busy.response->code, kCodeBusy);
  EXPECT_EQ(busy.response->message, "at most 2 streams can be open at once");

  ASSERT_TRUE(server_->Stop());
  for (auto& t : watchers) t.join();
  EXPECT_EQ(ended, 2);
  EXPECT_FALSE(fs::exists(server_->SocketPath()));
}

TEST_F(ServerTest, StopIsBoundedWhileAHandlerRuns) {
  ServerOptions options;
  options.connection_wait_timeout = 100ms;
  StartServer(options);
  std::thread slow([&] { (void)Client().SendWithTimeout(Command{"", 0, "slow", {}}, 5s); });
  std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(server_->Stop());
  EXPECT_EQ(log_->Find("Timed out waiting for IPC connections to close").size(), 1u);
  EXPECT_FALSE(fs::exists(server_->SocketPath()));
  slow.join();
}

TEST_F(ServerTest, StopEndsTheContextOfRunningHandlers) {
  StartServer();
  client::Reply reply;
  std::thread waiting([&] { reply = Client().SendWithTimeout(Command{"", 0, "wait", {}}, 10s); });
  AwaitBlocked(1);
  ASSERT_TRUE(server_->Stop());
  // The handler saw its context end, so Stop did not have to give up on it.
  EXPECT_TRUE(log_->Find("Timed out waiting for IPC connections to close").empty());
  waiting.join();
  server_.reset();  // nothing left to wait for
}

TEST_F(ServerTest, AnAbandonedRequestIsCanceledAndFreesItsSlot) {
  ServerOptions options;
  options.max_connections = 1;
  StartServer(options);
  const int fd = SendOnly(R"({"action":"wait"})");
  AwaitBlocked(1);
  close(fd);  // the client gives up
  ASSERT_TRUE(AwaitCanceled(1)) << "the handler of a request whose client left kept running";
  // Its slot is free for the next request.
  auto next = Client().SendWithTimeout(Command{"", 0, "other", {}}, 10s);
  ASSERT_TRUE(next.ok()) << *next.error;
  EXPECT_EQ(next.response->message, "pong");
}

// A client that shuts only its writing half is still waiting for its reply.
TEST_F(ServerTest, AHalfClosedClientStillGetsItsReply) {
  StartServer();
  std::string reply;
  std::thread client([&] { reply = Raw(R"({"action":"block"})", /*shut_write=*/true); });
  AwaitBlocked(1);
  OpenGate();
  client.join();
  EXPECT_NE(reply.find(R"("message":"pong")"), std::string::npos) << reply;
}

TEST_F(ServerTest, LivenessChecksAreAnsweredWhileEverySlotIsHeld) {
  ServerOptions options;
  options.max_connections = 2;
  options.max_waiting = 1;
  StartServer(options);
  std::vector<std::thread> held;
  auto hold = [&] {
    held.emplace_back([&] {
      auto r = Client().SendWithTimeout(Command{"", 0, "block", {}}, 30s);
      EXPECT_TRUE(r.ok() && r.response->message == "pong");
    });
  };
  hold();
  AwaitBlocked(1);
  // Below the cap, a slow handler holds up nobody.
  EXPECT_TRUE(Client().SendWithTimeout(Command{"", 0, "other", {}}, 10s).ok());
  hold();
  AwaitBlocked(2);
  // Every slot is held: the liveness checks are still answered at once...
  for (const char* action : {"ping", "status", "health"}) {
    auto r = Client().SendWithTimeout(Command{"", 0, action, {}}, 10s);
    ASSERT_TRUE(r.ok()) << action << ": " << *r.error;
    EXPECT_EQ(r.response->message, "pong");
  }
  // ...another request waits its turn, and beyond the waiting room one is
  // refused rather than left hanging. (The second may have waited a moment
  // too: the slot of "other" is freed just after its reply is sent.)
  const std::size_t waited = log_->Find("Request waits for a free slot").size();
  hold();
  ASSERT_TRUE(AwaitLog("Request waits for a free slot", waited + 1));
  auto busy = Client().SendWithTimeout(Command{"", 0, "block", {}}, 10s);
  ASSERT_TRUE(busy.ok()) << *busy.error;
  EXPECT_EQ(busy.response->code, kCodeBusy);
  EXPECT_EQ(busy.response->message, "the daemon is busy: 2 requests are running and 1 more wait their turn");
  OpenGate();
  for (auto& t : held) t.join();
  EXPECT_EQ(Calls("block"), 3);  // the waiting one ran once a slot was free
}

TEST_F(ServerTest, AWaitingRequestEndsWhenItsClientLeavesOrTheServerStops) {
  ServerOptions options;
  options.max_connections = 1;
  StartServer(options);
  client::Reply held;
  std::thread holder([&] { held = Client().SendWithTimeout(Command{"", 0, "wait", {}}, 30s); });
  AwaitBlocked(1);

  const int fd = SendOnly(R"({"action":"other"})");
  ASSERT_TRUE(AwaitLog("Request waits for a free slot"));
  close(fd);
  ASSERT_TRUE(AwaitLog("Dropped a waiting request whose client has gone"));

  client::Reply waiting;
  std::thread waiter([&] { waiting = Client().SendWithTimeout(Command{"", 0, "other", {}}, 30s); });
  ASSERT_TRUE(AwaitLog("Request waits for a free slot", 2));
  ASSERT_TRUE(server_->Stop());
  holder.join();
  waiter.join();
  ExpectEndedByStop(held, waiting);
  EXPECT_EQ(Calls("other"), 0);
}

// Clients that connect and send nothing hold no worker: the liveness checks
// and other requests are answered while many of them wait.
TEST_F(ServerTest, SilentClientsDoNotDeafenTheServer) {
  StartServer();  // the daemon's limits: 64 requests at once, 4 workers more
  std::vector<int> silent;
  for (int i = 0; i < 100; ++i) silent.push_back(SendOnly(""));
  for (const char* action : {"ping", "status", "health", "other"}) {
    auto r = Client().SendWithTimeout(Command{"", 0, action, {}}, 10s);
    ASSERT_TRUE(r.ok()) << action << ": " << *r.error;
    EXPECT_EQ(r.response->message, "pong");
  }
  for (const int fd : silent) close(fd);
}

// With no wait in the workers every request is read apart: it is checked
// and served like one read at once.
TEST_F(ServerTest, ARequestReadApartIsServedLikeAnyOther) {
  ServerOptions options;
  options.worker_read_timeout = 0ms;
  options.read_timeout = 500ms;
  StartServer(options);
  SetBuildVersion("v1.64.0");
  struct Case {
    std::string request;
    std::string want;
  } cases[] = {
      {R"({"action":"ping"})",
       R"({"version":"v1.64.0","protocol":1,"success":true,"message":"pong","code":"OK"})"},
      {"{" + std::string(70000, ' '),
       R"({"protocol":1,"success":false,"message":"command exceeds the 65536 byte limit","code":"ERR_INVALID_INPUT"})"},
      {R"({"action":"ping","extra":1})",
       R"({"protocol":1,"success":false,"message":"failed to decode command: unknown field \"extra\"","code":"ERR_INVALID_INPUT"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(Raw(c.request), c.want + "\n") << c.request.substr(0, 40);
  // Half a request, then nothing: refused at the read deadline.
  const std::string cut = Raw(R"({"action":"pi)", /*shut_write=*/false);
  EXPECT_NE(cut.find("failed to decode command: read: i/o timeout"), std::string::npos) << cut;
  // A request read apart whose client leaves is canceled like any other.
  const int fd = SendOnly(R"({"action":"wait"})");
  AwaitBlocked(1);
  close(fd);
  EXPECT_TRUE(AwaitCanceled(1));
  EXPECT_GE(log_->Find("Client is slow to send its request; reading it apart").size(), 5u);
}

// Beyond the requests read apart at once, the one read longest is cut
// short; the others go on.
TEST_F(ServerTest, TheReaderCutsTheLongestReadShortWhenFull) {
  ServerOptions options;
  options.worker_read_timeout = 0ms;
  options.max_pending_reads = 2;
  StartServer(options);
  std::vector<int> silent;
  for (int i = 0; i < 3; ++i) {
    silent.push_back(SendOnly(""));
    ASSERT_TRUE(AwaitLog("Client is slow to send its request; reading it apart", silent.size()));
  }
  std::string first;
  char buf[512];
  for (ssize_t n; (n = recv(silent[0], buf, sizeof buf, 0)) > 0;) first.append(buf, static_cast<std::size_t>(n));
  EXPECT_EQ(first,
            R"({"protocol":1,"success":false,"message":"failed to decode command: read: too many clients are slow to send their requests","code":"ERR_INVALID_INPUT"})"
            "\n");
  // The second is still read: it finishes its request and is answered.
  const std::string rest = R"({"action":"ping"})";
  ASSERT_EQ(send(silent[1], rest.data(), rest.size(), MSG_NOSIGNAL), static_cast<ssize_t>(rest.size()));
  std::string second;
  for (ssize_t n; (n = recv(silent[1], buf, sizeof buf, 0)) > 0;) second.append(buf, static_cast<std::size_t>(n));
  EXPECT_NE(second.find(R"("message":"pong")"), std::string::npos) << second;
  for (const int fd : silent) close(fd);
}

// Requests read apart are served by at most as many threads as the workers;
// one more waits for a free one (beyond the waiting room it is refused),
// and the server's stop ends it unanswered, like the requests still being
// read.
TEST_F(ServerTest, RequestsReadApartWaitForAFreeRunner) {
  ServerOptions options;
  options.worker_read_timeout = 0ms;
  options.max_connections = 1;
  options.reserved_connections = 0;
  options.max_waiting = 1;
  StartServer(options);
  const int holder = SendOnly(R"({"action":"wait"})");
  AwaitBlocked(1);
  client::Reply next;
  std::thread waiter([&] { next = Client().SendWithTimeout(Command{"", 0, "ping", {}}, 30s); });
  ASSERT_TRUE(AwaitLog("Request waits for a free runner"));
  close(holder);  // its request ends, and the runner takes up the next
  waiter.join();
  ASSERT_TRUE(next.ok()) << *next.error;
  EXPECT_EQ(next.response->message, "pong");

  client::Reply held, queued;
  std::thread holding([&] { held = Client().SendWithTimeout(Command{"", 0, "wait", {}}, 30s); });
  AwaitBlocked(2);
  // The runner that answered the ping may not have let go yet when the held
  // request came, which then waited its turn too: count from here.
  const std::size_t waited = log_->Find("Request waits for a free runner").size();
  std::thread queuing([&] { queued = Client().SendWithTimeout(Command{"", 0, "ping", {}}, 30s); });
  ASSERT_TRUE(AwaitLog("Request waits for a free runner", waited + 1));
  auto busy = Client().SendWithTimeout(Command{"", 0, "ping", {}}, 30s);
  ASSERT_TRUE(busy.ok()) << *busy.error;
  EXPECT_EQ(busy.response->code, kCodeBusy);
  EXPECT_EQ(busy.response->message, "the daemon is busy: 1 requests are being served and 1 more wait their turn");
  const int reading = SendOnly("");
  ASSERT_TRUE(AwaitLog("Client is slow to send its request; reading it apart", 6));
  ASSERT_TRUE(server_->Stop());
  holding.join();
  queuing.join();
  ExpectEndedByStop(held, queued);
  char byte;
  EXPECT_EQ(recv(reading, &byte, 1, 0), 0);  // likewise
  close(reading);
}

// A listener whose close blocks until the test lets it go on.
class HangingListener : public ipcendpoint::Listener {
 public:
  using Listener::Listener;
  derrors::Status Close() override {
    {
      std::unique_lock lock(mu_);
      entered_ = true;
      cv_.wait(lock, [&] { return released_; });
    }
    return Listener::Close();
  }
  void Release() {
    std::scoped_lock lock(mu_);
    released_ = true;
    cv_.notify_all();
  }
  bool Entered() {
    std::scoped_lock lock(mu_);
    return entered_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool entered_ = false;
  bool released_ = false;
};

TEST_F(ServerTest, StopAbandonsAListenerCloseThatHangs) {
  const std::string path = dir_ + "/hang.sock";
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, path.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(fd, 16), 0);
  struct stat st {};
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  auto owned = std::make_unique<HangingListener>(fd, path, st.st_dev, st.st_ino);
  HangingListener* listener = owned.get();
  ServerOptions options;
  options.listener_close_timeout = 50ms;
  auto server = Server::OnListener([](const ctx::Context&, const Command&) { return OkResponse("pong"); }, log_,
                                   options, std::move(owned));
  server->Start();
  ASSERT_TRUE(client::NewClient(path).SendWithTimeout(Command{"", 0, "ping", {}}, 30s).ok());

  auto stopping = std::async(std::launch::async, [&] { return server->Stop(); });
  // Generous: Stop must return while the close still hangs, not after it.
  ASSERT_EQ(stopping.wait_for(20s), std::future_status::ready);
  EXPECT_TRUE(stopping.get());
  EXPECT_TRUE(listener->Entered());
  EXPECT_EQ(log_->Find("Timed out closing the IPC listener; abandoning it").size(), 1u);
  EXPECT_FALSE(fs::exists(path));  // removed all the same
  listener->Release();
  server.reset();
}

}  // namespace
}  // namespace mivo::ipc
