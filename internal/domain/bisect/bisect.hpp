// Bisect: a screen-local region narrowed by halves (left, right, up, down) or
// quarters (the four corners), each cut undoable, the target being the
// region's centre. No lock: the mode handler uses a region from one task at a
// time.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/derrors/derrors.hpp"
#include "internal/geom/geom.hpp"

namespace mivo::bisect {

enum class Cut : std::uint8_t {
  kLeft = 0,
  kRight = 1,
  kUp = 2,
  kDown = 3,
  kUpLeft = 4,
  kUpRight = 5,
  kDownLeft = 6,
  kDownRight = 7,
};

// "left", "right", "up", "down", "up_left", "up_right", "down_left",
// "down_right"; "unknown" for any other value.
std::string_view String(Cut cut);
// The (x, y) signs of the half kept; (0, 0) for an unknown value.
std::pair<int, int> Signs(Cut cut);
// Trims, lower-cases and reads "-" as "_"; anything else is INVALID_INPUT.
derrors::Result<Cut> ParseCut(std::string_view text);

class Region {
 public:
  explicit Region(geom::Rect screen) : screen_(screen), region_(screen) {}

  geom::Rect Bounds() const { return region_; }
  geom::Rect Screen() const { return screen_; }
  int Depth() const { return static_cast<int>(history_.size()); }
  const std::vector<geom::Rect>& History() const { return history_; }
  // The middle (rounded toward the minimum corner, kept inside); the minimum
  // corner of an empty region.
  geom::Point Center() const;
  bool Apply(Cut cut) { return ApplyTimes(cut, 1); }
  // Cuts up to `count` times, stopping once the area no longer shrinks (sides
  // of 3 pixels or less are never cut). One history entry for the whole call;
  // false, recording nothing, when the area did not change.
  bool ApplyTimes(Cut cut, int count);
  bool Backtrack();
  void Reset();
  // Maps the area and its history onto a new screen rectangle, keeping every
  // side at least 2 pixels long; an empty rectangle is ignored.
  void RemapToNewBounds(geom::Rect bounds);

 private:
  geom::Rect screen_;
  geom::Rect region_;
  std::vector<geom::Rect> history_;
};

// One cut of the rectangle (exposed for tests).
geom::Rect CutOnce(geom::Rect r, Cut cut);

}  // namespace mivo::bisect
