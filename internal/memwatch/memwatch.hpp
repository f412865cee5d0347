// Keeps the daemon's resident memory near what it uses. A burst of work
// (many clients at once, large screen images) leaves the allocator holding
// free memory it does not give back by itself; once the daemon has gone
// quiet again, the scavenger returns it to the system, as a collected
// runtime's background scavenger would.
//
// Daemon only: the command line never limits its allocator or runs the
// scavenger. Run blocks its task until the context ends; a Scavenger is
// used by one task.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "internal/clock/clock.hpp"
#include "internal/ctx/ctx.hpp"
#include "internal/logging/logging.hpp"

namespace mivo::memwatch {

// One sample of the process's memory, in bytes.
struct Figures {
  std::uint64_t in_use = 0;    // live allocations (small and mapped blocks, all arenas)
  std::uint64_t resident = 0;  // anonymous memory in RAM: the heaps, stacks, mapped blocks
};

// The process's figures now.
Figures Read();

// Sets the allocator up for a long-running process whose free memory the
// scavenger gives back: arenas enough for parallel_workers threads (the
// most that allocate hard at once: text recognition reads bands on every
// allowed core) plus a few for the rest of the daemon, and fixed
// thresholds that bound what each arena keeps once quiet. Called once,
// early, by the daemon before it starts its threads.
void ConfigureForDaemon(int parallel_workers);

struct Options {
  logging::LoggerPtr logger;
  std::function<Figures()> read = Read;
  // Gives free memory back to the system (by default the free chunks of
  // every arena and the top of the main heap).
  std::function<void()> trim;
};

// Decides from successive samples when the daemon has gone quiet after
// work, and trims then, once per quiet spell.
class Scavenger {
 public:
  explicit Scavenger(Options options);
  // Takes one sample; answers whether it trimmed.
  bool Tick();

 private:
  Options options_;
  std::optional<Figures> previous_;
  bool busy_ = true;  // the start of the process is work too
};

// Samples every interval until the context ends.
void Run(const ctx::Context& c, const clock::ClockPtr& clock, std::chrono::nanoseconds interval,
         Options options);

}  // namespace mivo::memwatch
