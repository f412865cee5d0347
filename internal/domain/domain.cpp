/*
 * Maps modes and directions to their fixed words, directions to unit steps, and a typed word back
 * to a direction. The functions keep no state, and the returned views point at string literals, so
 * they stay valid. DirectionString and ParseDirection must use the same four words for a value to
 * survive the round trip.
 */
#include "internal/domain/domain.hpp"

#include <algorithm>
#include <cctype>

#include "internal/strutil/strutil.hpp"

namespace mivo::domain {

std::string_view ModeString(Mode mode) {
  switch (mode) {
    case Mode::kIdle: return "idle";
    case Mode::kHints: return "hints";
    case Mode::kGrid: return "grid";
    case Mode::kScroll: return "scroll";
    case Mode::kRecursiveGrid: return "recursive_grid";
    case Mode::kBisect: return "bisect";
    case Mode::kMonitorSelect: return "monitor_select";
    case Mode::kMode: return "mode";
    case Mode::kVim: return "vim";
  }
  // Reachable because the int overload casts any number to Mode, such as 9 or -1.
  return "unknown";
}

std::string_view DirectionString(Direction d) {
  switch (d) {
    case Direction::kLeft: return "left";
    case Direction::kRight: return "right";
    case Direction::kUp: return "up";
    case Direction::kDown: return "down";
  }
  return "unknown";
}

std::pair<int, int> Delta(Direction d) {
  switch (d) {
    case Direction::kLeft: return {-1, 0};
    case Direction::kRight: return {1, 0};
    case Direction::kUp: return {0, -1};
    case Direction::kDown: return {0, 1};
  }
  return {0, 0};
}

derrors::Result<Direction> ParseDirection(std::string_view text) {
  // Only this copy is normalised; the untouched text is kept for the error message below.
  const std::string lower = strutil::ASCIILower(strutil::TrimSpace(text));
  if (lower == "left") return Direction::kLeft;
  if (lower == "right") return Direction::kRight;
  if (lower == "up") return Direction::kUp;
  if (lower == "down") return Direction::kDown;
  return derrors::Failf(derrors::kInvalidInput, "invalid direction %q (expected left, right, up, or down)", text);
}

}  // namespace mivo::domain
