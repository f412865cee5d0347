#include "internal/memwatch/memwatch.hpp"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace mivo::memwatch {
namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;
// Free memory worth giving back: more than this, and more than a quarter of
// what is in use.
constexpr std::uint64_t kSlack = 8 * kMiB;

std::uint64_t Distance(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : b - a; }

// Two samples this close tell of no work in between.
bool Quiet(const Figures& before, const Figures& now) {
  const auto margin = [](std::uint64_t v) { return std::max<std::uint64_t>(v / 8, kMiB); };
  return Distance(before.in_use, now.in_use) <= margin(before.in_use) &&
         Distance(before.resident, now.resident) <= margin(before.resident);
}

std::uint64_t KiB(std::uint64_t bytes) { return bytes / 1024; }

}  // namespace

Figures Read() {
  Figures f;
  const struct mallinfo2 mi = mallinfo2();
  f.in_use = mi.uordblks + mi.hblkhd;
  // statm: total, resident and file-backed (shared) pages.
  if (std::FILE* statm = std::fopen("/proc/self/statm", "re")) {
    unsigned long long size = 0, resident = 0, shared = 0;
    if (std::fscanf(statm, "%llu %llu %llu", &size, &resident, &shared) == 3 && resident >= shared) {
      f.resident = (resident - shared) * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    }
    std::fclose(statm);
  }
  return f;
}

void ConfigureForDaemon() {
  // One arena. glibc gives memory back from the top of its main heap only
  // (malloc_trim never shrinks a thread's arena), and the daemon's work runs
  // mostly under the mode handler's one lock, so more arenas would buy
  // little and keep memory out of reach.
  mallopt(M_ARENA_MAX, 1);
  // Screen images (a few megabytes, several per read) come from the heap
  // and are reused while the daemon works, instead of being mapped afresh
  // and faulted in for every read; the heap keeps that much free at its top
  // while busy, and the scavenger gives it back once the daemon is quiet.
  // Fixed values also keep glibc from raising its thresholds on its own.
  mallopt(M_MMAP_THRESHOLD, 32 * kMiB);
  mallopt(M_TRIM_THRESHOLD, 64 * kMiB);
}

Scavenger::Scavenger(Options options) : options_(std::move(options)) {
  options_.logger = logging::OrDiscard(options_.logger);
  if (!options_.trim) options_.trim = [] { malloc_trim(0); };
}

bool Scavenger::Tick() {
  const Figures now = options_.read();
  const bool quiet = previous_ && Quiet(*previous_, now);
  previous_ = now;
  if (!quiet) {
    busy_ = true;
    return false;
  }
  if (!busy_) return false;
  busy_ = false;
  const bool worth_it = now.resident > now.in_use && now.resident - now.in_use > std::max(now.in_use / 4, kSlack);
  if (!worth_it) {
    options_.logger->Debug("Memory settled after work", logging::Uint("heap_inuse_kb", KiB(now.in_use)),
                           logging::Uint("resident_kb", KiB(now.resident)), logging::Bool("trimmed", false));
    return false;
  }
  options_.trim();
  const Figures after = options_.read();
  previous_ = after;
  options_.logger->Debug("Memory settled after work", logging::Uint("heap_inuse_kb", KiB(after.in_use)),
                         logging::Uint("resident_kb", KiB(after.resident)), logging::Bool("trimmed", true),
                         logging::Uint("resident_before_kb", KiB(now.resident)));
  return true;
}

void Run(const ctx::Context& c, const clock::ClockPtr& clock, std::chrono::nanoseconds interval, Options options) {
  Scavenger scavenger(std::move(options));
  clock::Ticker ticker(clock::OrReal(clock), interval);
  while (ticker.Wait(c)) scavenger.Tick();
}

}  // namespace mivo::memwatch
