/*
 * Sleeps through the delay, then calls the callback on each tick; both waits take the context, so
 * its end stops either one.
 */
#include "internal/app/heldrepeat/heldrepeat.hpp"

#include <algorithm>
#include <limits>

namespace mivo::heldrepeat {
namespace {

// Milliseconds from settings as a duration that cannot overflow.
clock::Duration Millis(std::int64_t ms, std::int64_t at_least) {
  // Dividing by 1'000'000 leaves room for the conversion to nanoseconds: at most 9223372036854 ms
  // passes, and anything larger is cut to that.
  constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() / 1'000'000;
  return std::chrono::milliseconds(std::clamp(ms, at_least, kLimit));
}

}  // namespace

void Run(const ctx::Context& c, const Steps& steps, const std::function<void(const Steps&)>& fn,
         const config::HeldRepeatConfig& settings, clock::ClockPtr clock) {
  clock = clock::OrReal(std::move(clock));
  if (!clock->Sleep(c, Millis(settings.initial_delay, 0))) return;
  clock::Ticker ticker(clock, Millis(settings.interval, 1));
  while (ticker.Wait(c)) {
    if (fn) fn(steps);
  }
}

}  // namespace mivo::heldrepeat
