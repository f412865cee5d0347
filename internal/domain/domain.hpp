// Mode ids, screen directions, grid dimensions and the small records the
// input managers of hints, grid and recursive grid embed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "internal/derrors/derrors.hpp"
#include "internal/logging/logging.hpp"

namespace mivo::domain {

// The active mode. Frames and parsed mode commands carry the number; the
// socket, events, hook variables and the command line carry the name.
enum class Mode : int {
  kIdle = 0,
  kHints = 1,
  kGrid = 2,
  kScroll = 3,
  kRecursiveGrid = 4,
  kBisect = 5,
  kMonitorSelect = 6,
  kMode = 7,  // a user-defined mode; its own name travels separately
  kVim = 8,
};

// The mode's name; "unknown" outside 0-8.
std::string_view ModeString(Mode mode);
inline std::string_view ModeString(int mode) { return ModeString(static_cast<Mode>(mode)); }

// Screen directions. Coordinates grow rightward and downward.
enum class Direction : std::uint8_t { kLeft = 0, kRight = 1, kUp = 2, kDown = 3 };

// "left", "right", "up", "down"; "unknown" for any other value.
std::string_view DirectionString(Direction d);
// The unit step: left (-1,0), right (1,0), up (0,-1), down (0,1); (0,0) otherwise.
std::pair<int, int> Delta(Direction d);
// Trims, lower-cases and parses a direction word; refuses anything else
// with INVALID_INPUT "invalid direction %q (expected left, right, up, or down)".
derrors::Result<Direction> ParseDirection(std::string_view text);

struct GridDimensions {
  int rows = 0;
  int cols = 0;
  int CellCount() const { return rows * cols; }
  bool operator==(const GridDimensions&) const = default;
};

// The keys typed so far in an input manager. No lock of its own: the
// managers that hold it serialise access.
class BaseManager {
 public:
  explicit BaseManager(logging::LoggerPtr logger = nullptr) : logger_(logging::OrDiscard(std::move(logger))) {}
  void SetCurrentInput(std::string input) { current_input_ = std::move(input); }
  const std::string& CurrentInput() const { return current_input_; }
  void Reset() { current_input_.clear(); }
  const logging::LoggerPtr& Logger() const { return logger_; }

 private:
  std::string current_input_;
  logging::LoggerPtr logger_;
};

// The shared part of the hint and grid key routers.
class Router {
 public:
  explicit Router(logging::LoggerPtr logger = nullptr) : logger_(logging::OrDiscard(std::move(logger))) {}
  const logging::LoggerPtr& Logger() const { return logger_; }

 private:
  logging::LoggerPtr logger_;
};

inline Router NewRouter(logging::LoggerPtr logger) { return Router(std::move(logger)); }

}  // namespace mivo::domain
