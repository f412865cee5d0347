// Held repeat: while the key of a binding stays down, its steps run again
// and again. The caller handles the press itself, then runs Run on a task of
// its own and cancels the context on key-up, on mode exit or when the binder
// stops every repeat.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "internal/clock/clock.hpp"
#include "internal/config/pointer.hpp"
#include "internal/ctx/ctx.hpp"

namespace mivo::heldrepeat {

using Steps = std::vector<std::string>;

// Waits initial_delay_ms, then calls fn(steps) every interval_ms until the
// context ends; returns at once when it ends. The first repeat comes one
// interval after the delay. Holds no lock; fn takes what it needs. An
// interval below 1 ms counts as 1 ms, a negative delay as none.
void Run(const ctx::Context& c, const Steps& steps, const std::function<void(const Steps&)>& fn,
         const config::HeldRepeatConfig& settings, clock::ClockPtr clock = nullptr);

}  // namespace mivo::heldrepeat
