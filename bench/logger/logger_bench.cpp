// Cost of one log entry: filtered out by level, encoded for the console, as
// a JSON record, and appended to the rotating file.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <string>

#include "internal/adapter/logger/core.hpp"
#include "internal/adapter/logger/rotating.hpp"

namespace {

using namespace mivo;

// Swallows every record, so only encoding is measured.
class NullWriter : public logger::Writer {
 public:
  // Handing the data pointer to DoNotOptimize makes the encoded record count as used, so the
  // encoding before it cannot be removed as dead work.
  derrors::Status Write(std::string_view data) override {
    benchmark::DoNotOptimize(data.data());
    return {};
  }
};

// Takes over the core by move and wraps it in a logger named twice, so a nested name is part of
// each entry's cost.
logging::LoggerPtr Over(logger::CorePtr core) {
  logger::LoggerOptions options;
  // The fixed offset of one hour, whatever time is passed in, keeps the host's time zone out of
  // the figures.
  options.clock.utc_offset = [](auto) { return std::chrono::seconds(3600); };
  return logger::NewStructuredLogger(std::move(core), options)->Named("app")->Named("bench");
}

void BM_BelowThreshold(benchmark::State& state) {
  auto log =
      Over(logger::NewConsoleCore(logger::Level::kInfo, std::make_shared<NullWriter>(), false));
  // The core starts at kInfo, so this entry is dropped, but the Int field is still built before
  // the call and belongs to the measured cost.
  for (auto _ : state) log->Debug("Hidden", logging::Int("n", 1));
}
BENCHMARK(BM_BelowThreshold);

void BM_ConsoleLine(benchmark::State& state) {
  auto log = Over(logger::NewConsoleCore(logger::Level::kDebug, std::make_shared<NullWriter>(),
                                         state.range(0) != 0));
  for (auto _ : state) {
    log->Info("Mode activated", logging::String("mode", "hints"), logging::Int("elements", 42),
              logging::Duration("took", std::chrono::microseconds(1500)));
  }
}
BENCHMARK(BM_ConsoleLine)->Arg(0)->Arg(1);

void BM_JsonRecord(benchmark::State& state) {
  auto log = Over(logger::NewJsonCore(logger::Level::kDebug, std::make_shared<NullWriter>()));
  for (auto _ : state) {
    // Same message and fields as the console benchmark, so the two results differ by core and not
    // by content.
    log->Info("Mode activated", logging::String("mode", "hints"), logging::Int("elements", 42),
              logging::Duration("took", std::chrono::microseconds(1500)));
  }
}
BENCHMARK(BM_JsonRecord);

void BM_RotatingFileAppend(benchmark::State& state) {
  char tmpl[] = "/tmp/mivo-logger-bench-XXXXXX";
  // mkdtemp replaces the trailing X characters in place, which is why the template is a writable
  // array and not a pointer to a literal.
  const std::string dir = ::mkdtemp(tmpl);
  logger::RotatingOptions options;
  options.filename = dir + "/app.log";
  options.max_size_mb = 4;
  options.max_backups = 2;
  options.compress = true;
  {
    // The inner block destroys the RotatingFile before its directory is deleted below.
    logger::RotatingFile file(options);
    const std::string record(160, 'x');
    for (auto _ : state) benchmark::DoNotOptimize(file.Write(record + "\n"));
    // Each write is 160 characters plus the newline, hence 161 bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 161);
  }
  std::system(("rm -rf '" + dir + "'").c_str());
}
BENCHMARK(BM_RotatingFileAppend);

}  // namespace
