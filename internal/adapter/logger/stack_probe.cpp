// What logging from many threads at once costs a fresh process, for the
// logger's tests: each run starts with no symbol tables read.
//
//   logger_stack_probe THREADS ERRORS
//
// Starts THREADS threads and releases them together; the first ERRORS of
// them log at error (with a stack trace), the others at warn (without one),
// so that runs with different ERRORS differ only in their traces. Prints
// "grew_kb=N": how much the resident set (VmRSS) grew across the release.
#include <cstdio>
#include <fstream>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "internal/adapter/logger/core.hpp"

namespace {

class DiscardWriter : public mivo::logger::Writer {
 public:
  mivo::derrors::Status Write(std::string_view) override { return {}; }
};

long ResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace mivo;
  if (argc != 3) {
    std::fprintf(stderr, "usage: logger_stack_probe THREADS ERRORS\n");
    return 2;
  }
  const int threads = std::stoi(argv[1]);
  const int errors = std::stoi(argv[2]);
  auto log = logger::NewStructuredLogger(
      logger::NewJsonCore(logger::Level::kDebug, std::make_shared<DiscardWriter>()));

  // Every thread is started and parked before the first measure, so their
  // stacks and the logger's first use are not counted.
  std::latch parked(threads);
  std::latch go(1);
  std::vector<std::thread> pool;
  for (int i = 0; i < threads; ++i) {
    pool.emplace_back([&, i] {
      log->Warn("parked");
      parked.count_down();
      go.wait();
      if (i < errors) {
        log->Error("released");
      } else {
        log->Warn("released");
      }
    });
  }
  parked.wait();
  const long before = ResidentKb();
  go.count_down();
  for (auto& t : pool) t.join();
  const long after = ResidentKb();
  std::printf("grew_kb=%ld\n", after - before);
  return 0;
}
