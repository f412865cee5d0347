/*
 * Runs a real socket server behind the adapter and checks its life from start to stop. The fixture
 * gives each test a new temporary directory and a server whose handler answers "pong" to whatever
 * it gets, and exposes it only as the port interface. A client then connects to the socket path,
 * so a command passes through the socket to the handler and back.
 */
#include "internal/adapter/ipc/adapter.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "client/client.hpp"

namespace mivo::ipc {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class AdapterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X characters in place, so the template must be a writable array.
    char tmpl[] = "/tmp/mivo-ipcport-XXXXXX";
    dir_ = mkdtemp(tmpl);
    ServerOptions options;
    options.socket_path = dir_ + "/mivo.sock";
    auto server = Server::New([](const ctx::Context&, const Command&) { return OkResponse("pong"); },
                              logging::Discard(), options);
    ASSERT_TRUE(server) << server.error();
    port_ = NewAdapter(std::move(*server), logging::Discard());
  }
  void TearDown() override {
    // The adapter owns the server, so it is released before the directory that holds the socket is
    // deleted.
    port_.reset();
    fs::remove_all(dir_);
  }

  std::string dir_;
  std::shared_ptr<ports::IPCPort> port_;
};

TEST_F(AdapterTest, ServesThroughThePortUntilStoppedAndRemovesTheSocket) {
  const auto c = ctx::Context::Background();
  EXPECT_FALSE(port_->IsRunning());
  ASSERT_TRUE(port_->Start(c));
  EXPECT_TRUE(port_->IsRunning());

  // The timeout turns a server that never answers into a failed test instead of a hang.
  auto reply = client::NewClient(dir_ + "/mivo.sock").SendWithTimeout(Command{.action = "ping"}, 2s);
  ASSERT_TRUE(reply.ok()) << *reply.error;
  EXPECT_EQ(reply.response->message, "pong");

  ASSERT_TRUE(port_->Stop(c));
  EXPECT_FALSE(port_->IsRunning());
  EXPECT_FALSE(fs::exists(dir_ + "/mivo.sock"));
}

TEST(Adapter, StartsOnceStopsWhenRunningAndNeverSends) {
  char tmpl[] = "/tmp/mivo-ipc-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  ServerOptions options;
  options.socket_path = dir + "/mivo.sock";
  auto server = Server::New([](const ctx::Context&, const Command&) { return OkResponse("x"); }, nullptr, options);
  ASSERT_TRUE(server);
  Adapter adapter(std::move(*server), nullptr);
  EXPECT_TRUE(adapter.Stop(ctx::Context::Background()));  // not running: success
  EXPECT_TRUE(adapter.Start(ctx::Context::Background()));
  EXPECT_TRUE(adapter.Start(ctx::Context::Background()));
  EXPECT_TRUE(adapter.IsRunning());
  EXPECT_EQ(adapter.Send(ctx::Context::Background(), Command{}).error().Text(),
            "[INTERNAL] Send not implemented for server adapter");
  EXPECT_TRUE(adapter.Stop(ctx::Context::Background()));
  EXPECT_FALSE(adapter.IsRunning());
  fs::remove_all(dir);
}

}  // namespace
}  // namespace mivo::ipc
