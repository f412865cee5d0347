// One request and its reply over the per-user socket (connect, send, answer,
// close), against mivo's server and, in the same run, against a bare echo
// server written with plain system calls, which is what a round trip costs
// at the least. Each benchmark alternates the two, one trip each, and
// reports the medians (mivo_us, echo_us) and their ratio (mivo / echo).
// The client side is the same plain code for both; the "client" row sends
// through mivo's own client instead.
//
// The reply reader's cost against the reply's size is measured apart: it
// must grow linearly.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "client/client.hpp"
#include "internal/adapter/ipc/server.hpp"

namespace mivo::ipc {
namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr std::string_view kRequest = "{\"action\":\"ping\"}\n";

sockaddr_un Address(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return addr;
}

// A bare echo server: one thread, blocking calls; it reads one line and
// writes it back, then closes.
class EchoServer {
 public:
  explicit EchoServer(const std::string& path) : path_(path) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un addr = Address(path);
    unlink(path.c_str());
    if (bind(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || listen(fd_, 128) != 0) std::abort();
    thread_ = std::thread([this] { Serve(); });
  }
  ~EchoServer() {
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    thread_.join();
    close(fd_);
    unlink(path_.c_str());
  }

 private:
  void Serve() {
    char buf[4096];
    while (!stop_) {
      const int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      std::size_t got = 0;
      while (got < sizeof buf) {
        const ssize_t n = read(c, buf + got, sizeof buf - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
        if (std::memchr(buf, '\n', got) != nullptr) break;
      }
      std::size_t off = 0;
      while (off < got) {
        const ssize_t n = send(c, buf + off, got - off, MSG_NOSIGNAL);
        if (n <= 0) break;
        off += static_cast<std::size_t>(n);
      }
      close(c);
    }
  }

  std::string path_;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// One trip with plain calls: connect, send the request, read the reply up
// to its line feed, close. Answers the microseconds it took.
double PlainTrip(const sockaddr_un& addr) {
  const auto start = Clock::now();
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) std::abort();
  if (send(fd, kRequest.data(), kRequest.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(kRequest.size())) std::abort();
  char buf[4096];
  std::size_t got = 0;
  while (got < sizeof buf) {
    const ssize_t n = read(fd, buf + got, sizeof buf - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
    if (buf[got - 1] == '\n') break;
  }
  close(fd);
  if (got == 0) std::abort();
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

double Median(std::vector<double>& v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

struct Servers {
  Servers() {
    char tmpl[] = "/tmp/mivo-ipc-bench-XXXXXX";
    dir = mkdtemp(tmpl);
    echo = std::make_unique<EchoServer>(dir + "/echo.sock");
    ServerOptions options;
    options.socket_path = dir + "/mivo.sock";
    auto made = Server::New([](const ctx::Context&, const Command&) { return OkResponse("pong"); }, nullptr, options);
    if (!made) std::abort();
    mivo = std::move(*made);
    mivo->Start();
  }
  ~Servers() {
    (void)mivo->Stop();
    mivo.reset();
    echo.reset();
    fs::remove_all(dir);
  }
  std::string dir;
  std::unique_ptr<EchoServer> echo;
  std::unique_ptr<Server> mivo;
};

void Report(benchmark::State& state, std::vector<double>& mivo_us, std::vector<double>& echo_us) {
  const double m = Median(mivo_us), e = Median(echo_us);
  state.counters["mivo_us"] = m;
  state.counters["echo_us"] = e;
  state.counters["ratio"] = e > 0 ? m / e : 0;
}

void BM_RoundTrip(benchmark::State& state) {
  Servers servers;
  const sockaddr_un echo = Address(servers.dir + "/echo.sock");
  const sockaddr_un mivo = Address(servers.dir + "/mivo.sock");
  std::vector<double> mivo_us, echo_us;
  for (auto _ : state) {
    echo_us.push_back(PlainTrip(echo));
    mivo_us.push_back(PlainTrip(mivo));
  }
  Report(state, mivo_us, echo_us);
}
BENCHMARK(BM_RoundTrip)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// The same with mivo's client on mivo's side: dial, deadlines, encoding and
// decoding included.
void BM_RoundTripClient(benchmark::State& state) {
  Servers servers;
  const sockaddr_un echo = Address(servers.dir + "/echo.sock");
  client::Client c = client::NewClient(servers.dir + "/mivo.sock");
  std::vector<double> mivo_us, echo_us;
  for (auto _ : state) {
    echo_us.push_back(PlainTrip(echo));
    const auto start = Clock::now();
    auto reply = c.SendWithTimeout(Command{.action = "ping"}, std::chrono::seconds(5));
    mivo_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    if (!reply.ok()) {
      state.SkipWithError(reply.error->Text().c_str());
      return;
    }
  }
  Report(state, mivo_us, echo_us);
}
BENCHMARK(BM_RoundTripClient)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// Several clients at once: the server must not serialise them.
void BM_RoundTripConcurrent(benchmark::State& state) {
  static Servers servers;  // shared by the benchmark's threads
  const sockaddr_un mivo = Address(servers.dir + "/mivo.sock");
  for (auto _ : state) benchmark::DoNotOptimize(PlainTrip(mivo));
}
BENCHMARK(BM_RoundTripConcurrent)->Threads(4)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A connection that hands out the reply from memory in 4 KiB reads.
class MemoryConn : public ipcendpoint::Conn {
 public:
  explicit MemoryConn(const std::string& data) : Conn(-1), data_(data) {}
  derrors::Result<std::size_t> Read(char* buf, std::size_t n) override {
    if (off_ == data_.size()) return derrors::Fail(ipcendpoint::ErrEOF());
    const std::size_t k = std::min({n, std::size_t{4096}, data_.size() - off_});
    std::memcpy(buf, data_.data() + off_, k);
    off_ += k;
    return k;
  }

 private:
  const std::string& data_;
  std::size_t off_ = 0;
};

void BM_ReadReply(benchmark::State& state) {
  std::string reply = R"({"success":true,"data":[)";
  while (reply.size() < static_cast<std::size_t>(state.range(0))) reply += R"({"name":"element","x":12,"y":34},)";
  reply += "0]}\n";
  for (auto _ : state) {
    MemoryConn conn(reply);
    client::ValueReader reader(conn);
    auto value = reader.Next();
    if (!value) std::abort();
    benchmark::DoNotOptimize(value->size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(reply.size()));
}
BENCHMARK(BM_ReadReply)->Arg(64 << 10)->Arg(256 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace mivo::ipc
