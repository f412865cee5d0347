// A socket server with a scripted handler, for the protocol test written in
// Python: prints its socket path on the first line, then serves until its
// standard input closes.
//
//   ipc_test_server SOCKET_PATH [READ_TIMEOUT_MS]
//
// "ping" answers "pong"; "slow" answers after one second; "watch" streams
// three lines and then waits for the client to leave.
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "internal/adapter/ipc/server.hpp"

int main(int argc, char** argv) {
  using namespace mivo;
  if (argc < 2) {
    std::fprintf(stderr, "usage: ipc_test_server SOCKET_PATH [READ_TIMEOUT_MS]\n");
    return 2;
  }
  ipc::ServerOptions options;
  options.socket_path = argv[1];
  if (argc > 2) options.read_timeout = std::chrono::milliseconds(std::stoi(argv[2]));
  ipc::SetBuildVersion("v-test");
  auto server = ipc::Server::New(
      [](const ctx::Context&, const ipc::Command& cmd) {
        if (cmd.action == "slow") std::this_thread::sleep_for(std::chrono::seconds(1));
        return ipc::OkResponse(cmd.action == "ping" ? "pong" : "done");
      },
      nullptr, options);
  if (!server) {
    std::fprintf(stderr, "%s\n", server.error().Text().c_str());
    return 1;
  }
  (*server)->HandleStream("watch", [](const ctx::Context& c, const ipc::Command&, const ipc::SendFunc& send) -> derrors::MaybeError {
    for (int i = 0; i < 3; ++i) {
      if (auto sent = send("{\"n\":" + std::to_string(i) + "}"); !sent) return sent.error();
    }
    c.Wait();
    return std::nullopt;
  });
  (*server)->Start();
  std::printf("%s\n", (*server)->SocketPath().c_str());
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return (*server)->Stop() ? 0 : 1;
}
