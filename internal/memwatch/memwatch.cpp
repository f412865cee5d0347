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
// Arenas beyond the parallel workers' own.
constexpr int kSharedArenas = 2;
// The most free memory an arena keeps at its top.
constexpr int kArenaTopKept = 4 * kMiB;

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

void ConfigureForDaemon(int parallel_workers) {
  // One arena per parallel worker, so that recognition's band threads (the
  // engine allocates hard) do not take turns at one lock, and a few more
  // for the threads that serve requests meanwhile. glibc's default, eight
  // per core, lets a burst of requests spread over dozens of arenas.
  mallopt(M_ARENA_MAX, std::max(parallel_workers, 1) + kSharedArenas);
  // Screen images (a few megabytes, several per read) come from the heaps,
  // whose free chunks are reused while the daemon works, instead of being
  // mapped afresh for every read. Fixed values also keep glibc from raising
  // its thresholds on its own.
  mallopt(M_MMAP_THRESHOLD, 32 * kMiB);
  // malloc_trim gives back the free chunks of every arena, but the free
  // memory at the top of an arena other than the main one goes back only
  // when a free leaves more than this there. So this is the most each of
  // those arenas keeps once quiet: small beside what recognition keeps in
  // use (its warm engines, about 10 MB each). The price is that a larger
  // block freed at an arena's top is faulted in again by the next read.
  mallopt(M_TRIM_THRESHOLD, kArenaTopKept);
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
