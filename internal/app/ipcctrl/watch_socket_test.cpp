// The watch stream over a real socket: a reader that stops reading while the
// bus publishes far more than its queue holds.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "client/client.hpp"
#include "internal/adapter/ipc/server.hpp"
#include "internal/app/ipcctrl/controller.hpp"
#include "internal/config/derived.hpp"
#include "internal/domain/state/app_state.hpp"

namespace mivo::ipcctrl {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

TEST(WatchSocketTest, AReaderThatStopsReadingIsResynchronisedNotBuffered) {
  char tmpl[] = "/tmp/mivo-watch-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  auto bus = event::NewBus();
  auto app_state = std::make_shared<state::AppState>();
  auto controller = New(ControllerDeps{
      .app_state = app_state,
      .config = std::make_shared<const config::Config>(config::DefaultConfig()),
      .events = bus,
  });
  auto server = ipc::Server::New(
      [&](const ctx::Context& c, const Command& command) { return controller->HandleCommand(c, command); }, nullptr,
      ipc::ServerOptions{.socket_path = dir + "/mivo.sock"});
  ASSERT_TRUE(server) << server.error();
  for (const auto& [name, handler] : controller->Streams()) (*server)->HandleStream(name, handler);
  (*server)->Start();

  constexpr int kPublished = 20000;
  std::vector<json> lines;
  const client::Reply reply = client::NewClient((*server)->SocketPath())
                                  .Stream(Command{.action = "watch"}, 5s, [&](std::string_view text) -> derrors::Status {
                                    lines.push_back(json::parse(text));
                                    // While the first line is in hand nothing more is read.
                                    if (lines.size() == 1) {
                                      for (int i = 0; i < kPublished; ++i) bus->Publish({.name = "screen_change"});
                                    }
                                    if (lines.back()["event"] == "snapshot" && lines.size() > 1) {
                                      return derrors::Fail(derrors::New(derrors::kInternal, "seen"));
                                    }
                                    return {};
                                  });
  ASSERT_TRUE(reply.response);
  EXPECT_EQ(reply.response->message, "streaming");
  ASSERT_GE(lines.size(), 2u);
  const json& resync = lines.back();
  EXPECT_EQ(resync["event"], "snapshot");
  // Every event up to the status line is accounted for: as a line of its
  // own or in the count. What the kernel's socket buffer and the 64-event
  // queue cannot hold is counted, never kept.
  const auto streamed = lines.size() - 2;
  EXPECT_GT(resync["dropped"].get<std::size_t>(), 0u);
  EXPECT_EQ(resync["dropped"].get<std::size_t>() + streamed, resync["seq"].get<std::size_t>());
  EXPECT_LT(streamed, static_cast<std::size_t>(kPublished));

  ASSERT_TRUE((*server)->Stop());
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace mivo::ipcctrl
