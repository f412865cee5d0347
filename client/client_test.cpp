/*
 * Exercises the client over real socket pairs instead of a running daemon. A Peer writes a
 * prepared answer from its own thread, a Dialer hands the other end to the client wrapped in a
 * TestConn, and the test checks the Reply that Send or Stream gives back. A reply can hold a
 * response and an error at once, so many cases check both halves. The later tests use dialers of
 * their own: one that must never be called, and one whose peer has already hung up.
 */
#include "client/client.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace mivo::client {
namespace {

using namespace std::chrono_literals;

// A connection whose reads hand out at most `piece` bytes at a time and
// whose close fails, as a slow daemon and a failing system would.
class TestConn : public ipcendpoint::Conn {
 public:
  TestConn(int fd, std::size_t piece, bool close_fails) : Conn(fd), piece_(piece), close_fails_(close_fails) {}
  derrors::Result<std::size_t> Read(char* buf, std::size_t n) override {
    ++reads_;
    // A short read is legal on a stream socket, so capping the size makes the client join pieces
    // itself. With a piece of 3, a request for 4096 bytes returns at most 3.
    return Conn::Read(buf, std::min(n, piece_));
  }
  derrors::Status Close() override {
    // The real close runs first, so the descriptor is given up even when a failure is then
    // reported.
    auto closed = Conn::Close();
    if (close_fails_) return derrors::Fail(derrors::Error::Plain("input/output error"));
    return closed;
  }
  int reads() const { return reads_; }

 private:
  std::size_t piece_;
  bool close_fails_;
  int reads_ = 0;
};

// The daemon's end of a socket pair: the test writes what it answers
// (from a thread of its own, so that large answers do not block).
class Peer {
 public:
  explicit Peer(std::string answer, bool end_after = true) {
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    client_fd_ = fds[0];
    peer_fd_ = fds[1];
    // The answer is moved into the thread's closure, because the constructor's parameter is gone
    // once the constructor returns.
    writer_ = std::thread([this, answer = std::move(answer), end_after] {
      std::size_t off = 0;
      while (off < answer.size()) {
        // MSG_NOSIGNAL turns a write to a client that has hung up into an error, which ends the
        // loop, instead of a SIGPIPE that would kill the test process.
        const ssize_t n = send(peer_fd_, answer.data() + off, answer.size() - off, MSG_NOSIGNAL);
        if (n <= 0) break;
        off += static_cast<std::size_t>(n);
      }
      // Only the writing side is shut, so the client sees the end of the stream after the last
      // byte but can still send its request.
      if (end_after) shutdown(peer_fd_, SHUT_WR);
    });
  }
  ~Peer() {
    // The thread uses peer_fd_ until it ends, so the join has to come before the close.
    writer_.join();
    close(peer_fd_);
  }
  // Hands out the client's end once.
  int TakeClientFd() { return std::exchange(client_fd_, -1); }

 private:
  int client_fd_ = -1;
  int peer_fd_ = -1;
  std::thread writer_;
};

// Func captures this, so a Dialer must outlive the client that uses it. The tests fill peer and
// piece by position, which makes the order of these two fields matter. The default piece of 1 MiB
// leaves ordinary reads uncapped.
struct Dialer {
  Peer* peer;
  std::size_t piece = 1 << 20;
  bool close_fails = false;
  std::atomic<int> calls{0};
  TestConn* last = nullptr;

  DialFunc Func() {
    return [this](const ctx::Context&, const std::string&, ipcendpoint::DialerSettings)
               -> derrors::Result<std::unique_ptr<ipcendpoint::Conn>> {
      ++calls;
      auto conn = std::make_unique<TestConn>(peer->TakeClientFd(), piece, close_fails);
      last = conn.get();
      return conn;
    };
  }
};

const std::string kPong = R"({"protocol":1,"success":true,"message":"pong","code":"OK"})";

TEST(ClientTest, ACloseErrorAfterAGoodReplyComesBackWithTheReply) {
  Peer peer(kPong + "\n");
  Dialer dialer{&peer};
  dialer.close_fails = true;
  Client client("/unused.sock", dialer.Func());
  Reply reply = client.SendWithTimeout(ipc::Command{.action = "ping"}, 2s);
  ASSERT_TRUE(reply.response);
  EXPECT_EQ(reply.response->message, "pong");
  // The exchange itself succeeded, so the failed close is reported beside the response and does
  // not replace it.
  ASSERT_TRUE(reply.error);
  EXPECT_EQ(reply.error->Code(), derrors::kIPCFailed);
  EXPECT_EQ(reply.error->Text(), "[IPC_FAILED] failed to close connection: input/output error");
}

TEST(ClientTest, RepliesInPiecesAndTheNestingLimit) {
  // The enclosing object counts as the first level, hence depth - 1 brackets: nested(64) is one
  // object around 63 arrays, the deepest reply accepted, and nested(65) is one too deep. These
  // answers carry no message, so the accepted one is expected to have an empty message.
  auto nested = [](int depth) {
    return R"({"protocol":1,"success":true,"data":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
  };
  struct Case {
    std::string name;
    std::string answer;
    std::size_t piece;
    std::string message;  // of the reply; "" when the read must fail
    std::string error;
  } cases[] = {
      {"whole", kPong + "\n", 1 << 16, "pong", ""},
      {"one byte at a time", kPong + "\n", 1, "pong", ""},
      {"leading blank lines", "\n \r\n\t" + kPong, 3, "pong", ""},
      {"a second value is left alone", kPong + "{\"x\":" + "\n", 7, "pong", ""},
      {"64 levels", nested(64), 5, "", ""},
      {"65 levels", nested(65), 5, "", "[IPC_FAILED] failed to receive response: nesting exceeds 64 levels"},
      {"deep nesting beyond any byte count", std::string(200000, '['), 4096, "",
       "[IPC_FAILED] failed to receive response: nesting exceeds 64 levels"},
      {"cut short", R"({"success":true,"message":"po)", 4, "", "[IPC_FAILED] failed to receive response: EOF"},
  };
  // The leading-blank case has no newline after the reply and the second-value case has an
  // unfinished object behind it, so the client must stop at the end of the first complete value.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Peer peer(c.answer);
    Dialer dialer{&peer, c.piece};
    Reply reply = Client("/unused.sock", dialer.Func()).SendWithTimeout(ipc::Command{.action = "ping"}, 2s);
    if (!c.error.empty()) {
      ASSERT_TRUE(reply.error);
      EXPECT_EQ(reply.error->Text(), c.error);
      continue;
    }
    ASSERT_TRUE(reply.ok()) << *reply.error;
    EXPECT_TRUE(reply.response->success);
    EXPECT_EQ(reply.response->message, c.message);
  }
}

TEST(ClientTest, ALargeReplyIsReadWhole) {
  // At 1048576 bytes the text is far beyond the 65536 byte limit on commands, which shows that
  // replies are not held to it. With reads of at most 4096 bytes it takes more than 256 of them.
  const std::string text(1 << 20, 'x');
  Peer peer(R"({"success":true,"message":")" + text + "\"}\n");
  Dialer dialer{&peer, 4096};
  Reply reply = Client("/unused.sock", dialer.Func()).SendWithTimeout(ipc::Command{.action = "status"}, 10s);
  ASSERT_TRUE(reply.ok()) << *reply.error;
  EXPECT_EQ(reply.response->message, text);
}

TEST(ClientTest, StreamDialsThroughTheClientsDialer) {
  // The newlines stand in ordinary literals because a raw string would keep the backslash and the
  // n as two characters.
  Peer peer(R"({"protocol":1,"success":true,"message":"streaming","code":"OK"})" "\n"
            R"({"seq":1})" "\n" R"({"seq":2,"event":"x"})" "\n");
  Dialer dialer{&peer, 5};
  std::vector<std::string> lines;
  Reply reply = Client("/unused.sock", dialer.Func())
                    .Stream(ipc::Command{.action = "watch"}, 2s, [&](std::string_view line) -> derrors::Status {
                      // The line is copied because a string_view does not own its text.
                      lines.emplace_back(line);
                      return {};
                    });
  EXPECT_EQ(dialer.calls, 1);
  ASSERT_TRUE(reply.ok()) << *reply.error;
  EXPECT_EQ(reply.response->message, "streaming");
  // The first reply is not passed to the callback, the lines come without their newline, and the
  // end of the stream is a normal finish rather than an error.
  EXPECT_EQ(lines, (std::vector<std::string>{R"({"seq":1})", R"({"seq":2,"event":"x"})"}));
}

TEST(ClientTest, StreamKeepsTheFirstReplyWhenALineFails) {
  // A hundred open brackets pass the limit of 64 levels, so the second line fails after a good
  // first reply.
  Peer peer(R"({"success":true,"message":"streaming"})" "\n" + std::string(100, '[') + "\n");
  Dialer dialer{&peer};
  int called = 0;
  Reply reply = Client("/unused.sock", dialer.Func())
                    .Stream(ipc::Command{.action = "watch"}, 2s, [&](std::string_view) -> derrors::Status {
                      ++called;
                      return {};
                    });
  ASSERT_TRUE(reply.response);
  EXPECT_EQ(reply.response->message, "streaming");
  ASSERT_TRUE(reply.error);
  EXPECT_EQ(reply.error->Text(), "[IPC_FAILED] failed to read the stream: nesting exceeds 64 levels");
  // The nesting is checked before a line is handed on, so the callback never sees the bad one.
  EXPECT_EQ(called, 0);
}

// One exchange of either kind: a stream whose first reply is all it gets.
Reply Exchange(Client& client, const ipc::Command& command, bool stream) {
  if (!stream) return client.SendWithTimeout(command, 2s);
  return client.Stream(command, 2s, [](std::string_view) -> derrors::Status {
    ADD_FAILURE() << "a line after the first reply";
    return {};
  });
}

// A request that the socket cannot carry as it is never leaves: no
// connection is made, and the refusal names what is wrong with it.
TEST(ClientTest, ARequestTheSocketCannotCarryIsRefusedBeforeDialing) {
  // The first argument is split into two literals since "\xffb" would be read as a single hex
  // escape. In the second case the arguments hold only 60000 bytes of text, under the limit; what
  // surrounds each of the 20000 arguments in the encoded request takes it over.
  const struct {
    ipc::Command command;
    std::string error;
  } cases[] = {
      {{.action = "run", .args = {"exec touch a\xff" "b"}},
       "[INVALID_INPUT] argument \"exec touch a\\xffb\" is not valid UTF-8: a request to the daemon carries only "
       "UTF-8 text, so it would arrive changed"},
      {{.action = "run", .args = std::vector<std::string>(20000, "a b")},
       "[INVALID_INPUT] command exceeds the 65536 byte limit"},
  };
  for (const auto& c : cases) {
    for (const bool stream : {false, true}) {
      SCOPED_TRACE(c.error + (stream ? " (stream)" : ""));
      int dials = 0;
      Client client("/unused.sock", [&dials](const ctx::Context&, const std::string&, ipcendpoint::DialerSettings)
                                        -> derrors::Result<std::unique_ptr<ipcendpoint::Conn>> {
        ++dials;
        // Should a dial happen after all, this text would also show up in place of the expected
        // refusal.
        return derrors::Fail(derrors::Error::Plain("dialled"));
      });
      Reply reply = Exchange(client, c.command, stream);
      EXPECT_EQ(dials, 0);
      EXPECT_FALSE(reply.response);
      ASSERT_TRUE(reply.error);
      EXPECT_EQ(reply.error->Text(), c.error);
    }
  }
}

// A daemon that refuses a request before reading it whole (one beyond its
// limit) hangs up on the rest, and the write breaks the pipe: the refusal
// that waits to be read is the answer. When none waits, the write's failure
// is the error, said once.
TEST(ClientTest, AnAnswerWaitingWhenThePipeBrokeIsTheOutcome) {
  const std::string refusal =
      R"({"protocol":1,"success":false,"message":"command exceeds the 65536 byte limit","code":"ERR_INVALID_INPUT"})";
  const struct {
    std::string answer;
    std::string message;  // of the reply; "" when there is none
    std::string error;
  } cases[] = {
      {refusal + "\n", "command exceeds the 65536 byte limit", ""},
      {"", "", "[IPC_FAILED] failed to send command: Broken pipe"},
      {R"({"success":false,"mess)", "", "[IPC_FAILED] failed to send command: Broken pipe"},
  };
  for (const auto& c : cases) {
    for (const bool stream : {false, true}) {
      SCOPED_TRACE(c.answer + (stream ? " (stream)" : ""));
      int fds[2];
      ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
      // Nobody reads yet, so the answer has to fit in the socket's buffer; it stays readable there
      // after the close below, while any write by the client fails with a broken pipe.
      ASSERT_EQ(send(fds[1], c.answer.data(), c.answer.size(), MSG_NOSIGNAL), static_cast<ssize_t>(c.answer.size()));
      close(fds[1]);
      Client client("/unused.sock", [fd = fds[0]](const ctx::Context&, const std::string&, ipcendpoint::DialerSettings)
                                        -> derrors::Result<std::unique_ptr<ipcendpoint::Conn>> {
        return std::make_unique<ipcendpoint::Conn>(fd);
      });
      Reply reply = Exchange(client, ipc::Command{.action = "run", .args = {"action left_click"}}, stream);
      // An answer cut off in the middle counts as none, so the third case expects the same error
      // as the empty one.
      if (c.message.empty()) {
        EXPECT_FALSE(reply.response);
        ASSERT_TRUE(reply.error);
        EXPECT_EQ(reply.error->Text(), c.error);
        continue;
      }
      // ok() speaks of the exchange and not of the command: a refusal that arrives whole is ok
      // with success false.
      ASSERT_TRUE(reply.ok()) << *reply.error;
      EXPECT_FALSE(reply.response->success);
      EXPECT_EQ(reply.response->message, c.message);
      EXPECT_EQ(reply.response->code, ipc::kCodeInvalidInput);
    }
  }
}

}  // namespace
}  // namespace mivo::client
