// Application priming: waits, with a bounded number of short probes, until
// a newly activated application exposes an accessibility tree that looks
// usable: one that holds a web area or a scroll area outside its menus, or
// more elements than a fixed budget. A read-only probe: it sets nothing on
// the application. Runs on its caller's task; waits on the clock and the
// context, never on a lock.
#pragma once

#include <chrono>
#include <string_view>

#include "internal/adapter/accessibility/native/darwin/element.hpp"
#include "internal/clock/clock.hpp"
#include "internal/ctx/ctx.hpp"
#include "internal/logging/logging.hpp"

namespace mivo::accessibility::darwin {

inline constexpr int kPrimingProbes = 10;
inline constexpr std::chrono::milliseconds kPrimingInterval{100};
inline constexpr int kPrimingBudget = 2000;  // children counted per probe
inline constexpr int kPrimingDepthLimit = 10;  // elements this deep are not opened

// True once the application's tree looks usable within the probes; false
// when the application is not running, the probes run out, or the context
// ends. The waits between probes read the clock (the real one when none is
// given).
bool PrimeApplication(const ctx::Context& c, std::string_view bundle_id, const logging::LoggerPtr& logger,
                      clock::ClockPtr clock = nullptr);

// One probe, breadth first from the application; every element it obtains
// but the application is released before it returns.
bool HasUsableAccessibilityTree(const ctx::Context& c, const Element& app, int budget,
                                const logging::LoggerPtr& logger);

}  // namespace mivo::accessibility::darwin
