// Flow actions (sleep, reset, wait_for_mode_exit) and chains of button
// actions performed at one point.
#include <chrono>
#include <cmath>
#include <limits>

#include "internal/app/ipcctrl/actions.hpp"
#include "internal/app/services/action.hpp"
#include "internal/domain/state/app_state.hpp"
#include "internal/strutil/strutil.hpp"
#include "internal/textfmt/textfmt.hpp"

namespace mivo::ipcctrl {
namespace {

// Pause put between the steps of a chain, never before the first: a chain of three steps waits
// twice, 150 ms in all.
constexpr auto kChainPause = std::chrono::milliseconds(75);
// HandleWaitForModeExit looks at the mode once per tick, so a mode exit is noticed about 10 ms
// late at worst, plus scheduling delay.
constexpr auto kWaitTick = std::chrono::milliseconds(10);
// The timeout reply in HandleWaitForModeExit spells this limit out as "5m0s", so the two must be
// changed together.
constexpr auto kWaitLimit = std::chrono::minutes(5);

derrors::Error InvalidSleep(std::string_view text) {
  return derrors::Newf(
      derrors::kInvalidInput,
      "invalid sleep duration %q: expected a number (seconds) or a duration string such as 200ms or 1.5s", text);
}

// A duration string: an optional sign, then numbers (a fraction allowed)
// each with a unit; "0" alone is zero. None when the text is not one, or is
// one too large to hold in nanoseconds.
std::optional<long double> ReadDurationNanos(std::string_view s) {
  // The sign is taken off first and applied to the finished sum, so in "-1m30s" it covers both
  // parts. It is accepted here so that the caller can answer that the duration must be positive,
  // not that the text is malformed.
  bool negative = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s == "0") return 0.0L;
  if (s.empty()) return std::nullopt;
  struct Unit {
    std::string_view name;
    long double nanos;
  };
  // Microseconds have three spellings: "us", and the UTF-8 forms of the micro sign (U+00B5) and of
  // the Greek letter mu (U+03BC), which look alike but differ in bytes.
  static constexpr Unit kUnits[] = {{"ns", 1.0L},          {"us", 1e3L},    {"\xC2\xB5s", 1e3L}, {"\xCE\xBCs", 1e3L},
                                    {"ms", 1e6L},          {"s", 1e9L},     {"m", 60e9L},        {"h", 3600e9L}};
  long double total = 0;
  // Each round takes one number and its unit off the front and adds them to the sum. "1m30s" gives
  // 1 * 60e9, then 30 * 1e9, so 90e9 nanoseconds.
  while (!s.empty()) {
    std::size_t i = 0;
    long double value = 0;
    bool digits = false;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') value = value * 10 + (s[i++] - '0'), digits = true;
    if (i < s.size() && s[i] == '.') {
      ++i;
      long double scale = 0.1L;
      while (i < s.size() && s[i] >= '0' && s[i] <= '9') value += (s[i++] - '0') * scale, scale /= 10, digits = true;
    }
    // Digits may stand on either side of the point, so ".5s" and "5.s" both pass, while a lone "."
    // or a unit with no number does not.
    if (!digits) return std::nullopt;
    s.remove_prefix(i);
    // The unit runs up to the next digit or point and is then compared whole, so "200ms" is never
    // read as 200 "m" with a stray "s". A number with no unit gets an empty unit and is refused,
    // which sends plain "1.5" on to the seconds reading in ParseSleepDuration.
    std::size_t unit_len = 0;
    while (unit_len < s.size() && !(s[unit_len] >= '0' && s[unit_len] <= '9') && s[unit_len] != '.') ++unit_len;
    const std::string_view unit = s.substr(0, unit_len);
    const Unit* found = nullptr;
    for (const Unit& u : kUnits) {
      if (u.name == unit) found = &u;
    }
    if (!found) return std::nullopt;
    total += value * found->nanos;
    s.remove_prefix(unit_len);
  }
  if (total > static_cast<long double>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
  return negative ? -total : total;
}

}  // namespace

derrors::Result<clock::Duration> ParseSleepDuration(std::string_view text) {
  if (text.empty()) return derrors::Fail(derrors::New(derrors::kInvalidInput, "sleep requires a duration (e.g., 0.2s, 200ms)"));
  // Shared last step of both readings: it refuses zero and negatives, and drops any fraction of a
  // nanosecond in the cast. Both callers have checked the upper bound first, since converting a
  // value that does not fit an int64 is undefined.
  const auto positive = [&](long double nanos) -> derrors::Result<clock::Duration> {
    if (nanos <= 0) return derrors::Failf(derrors::kInvalidInput, "sleep duration must be positive, got %s", text);
    return clock::Duration(static_cast<std::int64_t>(nanos));
  };
  // The unit form is tried first. When it yields nothing, "0.2" still succeeds below as seconds,
  // while "5x" fails there too and gets the general message.
  if (const auto nanos = ReadDurationNanos(text)) return positive(*nanos);
  // A plain number of seconds. Not-a-number, infinities and values beyond
  // what a duration holds are refused rather than converted.
  std::string copy(text);
  char* end = nullptr;
  // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
  // otherwise refuse a good number.
  errno = 0;
  const double seconds = std::strtod(copy.c_str(), &end);
  // The whole text must be consumed: "5 s" stops at the space and is refused. Leading blanks need
  // the separate isspace test, because strtod skips them silently.
  const bool whole = end == copy.c_str() + copy.size();
  if (!whole || copy.empty() || std::isspace(static_cast<unsigned char>(copy.front())) || errno == ERANGE ||
      !std::isfinite(seconds)) {
    return derrors::Fail(InvalidSleep(text));
  }
  // strtod also reads hexadecimal numbers and "inf"/"nan" words; only
  // decimal numbers are seconds.
  if (copy.find_first_of("xXpP") != std::string::npos) return derrors::Fail(InvalidSleep(text));
  // Seconds become nanoseconds before the range check: 1e10 seconds would be 1e19, above the int64
  // limit of about 9.22e18, and is refused.
  const long double nanos = static_cast<long double>(seconds) * 1e9L;
  if (nanos > static_cast<long double>(std::numeric_limits<std::int64_t>::max())) {
    return derrors::Fail(InvalidSleep(text));
  }
  // Truncating before the sign test makes anything under one nanosecond count as zero, so "1e-10"
  // is refused as not positive.
  return positive(std::trunc(nanos));
}

Response ActionsHandler::HandleSleep(const ctx::Context& c, std::span<const std::string> args) {
  std::string duration;
  // The first bare argument is used only while no duration is known, whereas a --duration flag
  // replaces whatever came before it. Other arguments starting with "--" are skipped. If nothing
  // supplies a value, the empty string reaches ParseSleepDuration, which answers that a duration
  // is required.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = strutil::TrimSpace(args[i]);
    if (arg.starts_with("--duration=")) {
      duration = std::string(arg.substr(std::string_view("--duration=").size()));
    } else if (arg == "--duration") {
      const ExtractedFlag flag = ExtractStringFlag(args, i, "--duration");
      if (flag.found && !flag.value.empty()) {
        duration = flag.value;
        // Moves past the flag's value, so that the loop does not look at it again as an argument
        // of its own.
        i = flag.index;
      }
    } else if (arg.empty() || arg.starts_with("--") || !duration.empty()) {
      continue;
    } else {
      duration = std::string(arg);
    }
  }
  auto parsed = ParseSleepDuration(duration);
  if (!parsed) return InvalidInput(parsed.error().Text());
  deps_.logger->Debug("Sleep action waiting", logging::Duration("duration", *parsed));
  // A false result is reported as a cancellation. The context's own error is preferred, with
  // ErrCanceled standing in when it has none.
  if (!deps_.clock->Sleep(c, *parsed)) {
    return ActionFailed("sleep canceled: " + FullText(c.Err() ? c.Err() : derrors::MaybeError(derrors::ErrCanceled())));
  }
  return Ok("sleep performed");
}

Response ActionsHandler::HandleReset() {
  if (!deps_.modes) return ModesUnavailable();
  deps_.modes->ResetCurrentMode();
  return Ok("mode reset");
}

Response ActionsHandler::HandleWaitForModeExit(const ctx::Context& c, const ParsedActionArgs& args) {
  if (!deps_.app_state) return ActionFailed("app state not available");
  const clock::TimePoint limit = clock::After(deps_.clock->Now(), kWaitLimit);
  clock::Ticker ticker(deps_.clock, kWaitTick);
  for (;;) {
    // The mode is checked before the deadline, so a call made while already idle returns at once
    // and an exit seen on the last tick still counts.
    if (deps_.app_state->CurrentMode() == domain::Mode::kIdle) {
      const state::ModeExitReason reason = deps_.app_state->ConsumeModeExitReason();
      // Only a caller that asked to bail cares why the mode ended: any reason but kCompleted then
      // gives the chain-bail code. Otherwise every exit is a success.
      if (args.use_bail && reason != state::ModeExitReason::kCompleted) {
        return Refuse("mode exited without selection", ipcwire::kCodeChainBail);
      }
      return Ok("mode exited");
    }
    if (deps_.clock->Now() >= limit) return ActionFailed("wait_for_mode_exit timed out after 5m0s");
    if (!ticker.Wait(c)) {
      return ActionFailed("wait_for_mode_exit canceled: " +
                          FullText(c.Err() ? c.Err() : derrors::MaybeError(derrors::ErrCanceled())));
    }
  }
}

namespace {

// Returns the refusal for the first bad step, or nothing when all steps may run. It goes through
// the entire chain before any step is performed, so a mistake in the third step cannot leave the
// first two already clicked.
std::optional<Response> ValidateActionChain(const std::vector<std::string>& steps) {
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const std::string step(strutil::TrimSpace(steps[i]));
    if (step.empty()) {
      // Positions count from zero: an empty second step is reported as position 1.
      return InvalidInput(textfmt::Sprintf("invalid action at position %d: empty action in comma-separated list", i));
    }
    if (!action::IsKnownName(step)) {
      return InvalidInput(
          textfmt::Sprintf("invalid action: %s. Supported actions: %s", step, action::SupportedNamesString()));
    }
    // Tested ahead of the mouse button rule below so that these names get a message of their own.
    if (action::IsScrollSubAction(step)) {
      return InvalidInput(textfmt::Sprintf("scroll sub-action %q cannot be used in an action chain", step));
    }
    const auto type = action::ToType(step);
    if (!type || !action::MouseButtonPhase(*type)) {
      return InvalidInput(
          textfmt::Sprintf("%q cannot be used in an action chain; only mouse button actions are allowed", step));
    }
  }
  return std::nullopt;
}

}  // namespace

Response ActionsHandler::HandleActionChain(const ctx::Context& c, const Command& command,
                                           const ParsedActionArgs& args) {
  const std::string& chain = command.args.front();
  const std::vector<std::string> steps = SplitCommas(chain);
  // Refusals that depend only on the arguments come before the action point is worked out.
  if (auto refusal = ValidateActionChain(steps)) return *refusal;
  auto modifiers = Modifiers(args);
  if (!modifiers) return modifiers.error();
  if (args.use_selection && args.use_bare) return InvalidInput("--selection and --bare cannot be used together");
  if (!deps_.action_service) return ActionServiceUnavailable();
  // The point is found once and reused, so all steps act at the same place with the same modifiers
  // even if the pointer moves meanwhile.
  auto point = AimAtActionPoint(c, args);
  if (!point) return point.error();
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const std::string step(strutil::TrimSpace(steps[i]));
    if (step.empty()) continue;
    // A plain pause between steps: cancellation does not cut it short.
    if (i > 0) deps_.clock->Sleep(ctx::Context::Background(), kChainPause);
    // The first failure ends the chain. Steps already performed are not undone, and the later ones
    // are not tried.
    if (auto done = deps_.action_service->PerformActionAtPoint(c, step, *point, *modifiers); !done) {
      deps_.logger->Debug("Failed to perform action in chain", logging::Err(done.error()),
                          logging::String("action", step));
      return ActionFailed("failed to perform action in chain: " + done.error().Text());
    }
  }
  return Ok(chain + " performed");
}

}  // namespace mivo::ipcctrl
