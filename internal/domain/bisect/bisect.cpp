/*
 * Narrows a rectangle step by step by halving it towards one of eight directions. ParseCut turns
 * text into a direction, Signs gives it one sign per axis, and CutOnce halves the axes whose sign
 * is not zero. Region holds the current rectangle, the screen rectangle that Reset returns to, and
 * a history that ApplyTimes pushes to and Backtrack pops from.
 */
#include "internal/domain/bisect/bisect.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "internal/strutil/strutil.hpp"
#include "internal/textfmt/textfmt.hpp"

namespace mivo::bisect {
namespace {

struct CutInfo {
  std::string_view name;
  int sx, sy;
};

// An entry's index is the numeric value of its Cut, so this order must match the enum.
constexpr std::array<CutInfo, 8> kCuts = {{
    {"left", -1, 0},
    {"right", 1, 0},
    {"up", 0, -1},
    {"down", 0, 1},
    {"up_left", -1, -1},
    {"up_right", 1, -1},
    {"down_left", -1, 1},
    {"down_right", 1, 1},
}};

// Halves [lo, hi) toward the sign; sides of 3 or less stay whole.
void HalveAxis(int& lo, int& hi, int sign) {
  const int half = static_cast<int>((static_cast<std::int64_t>(hi) - lo) / 2);
  if (half < 2) return;
  // The upper half gets the spare pixel of an odd side: [0, 5) becomes [0, 2) or [2, 5).
  const int middle = lo + half;
  if (sign < 0) {
    hi = middle;
  } else {
    lo = middle;
  }
}

// Rounds to nearest, halves away from zero: 5 / 2 gives 3 and -5 / 2 gives -3. b must not be zero,
// which Remap rules out first.
std::int64_t RoundDiv(std::int64_t a, std::int64_t b) {
  const std::int64_t half = b / 2;
  if ((a >= 0) == (b >= 0)) return (a + half) / b;
  return (a - half) / b;
}

// Widens [lo, hi) to at least 2 pixels inside [min, max).
void MinimumSide(int& lo, int& hi, int min, int max) {
  if (hi - lo >= 2) return;
  hi = lo + 2;
  // Past the far edge the side slides back: [99, 100) in [0, 100) becomes [98, 100).
  if (hi > max) {
    hi = max;
    lo = std::max(hi - 2, min);
  }
}

geom::Rect Remap(geom::Rect r, geom::Rect from, geom::Rect to) {
  if (from.Dx() == 0 || from.Dy() == 0) return to;
  const std::int64_t ow = from.Dx(), oh = from.Dy(), nw = to.Dx(), nh = to.Dy();
  auto x = [&](int e) {
    return static_cast<int>(to.min.x +
                            RoundDiv((e - static_cast<std::int64_t>(from.min.x)) * nw, ow));
  };
  auto y = [&](int e) {
    return static_cast<int>(to.min.y +
                            RoundDiv((e - static_cast<std::int64_t>(from.min.y)) * nh, oh));
  };
  geom::Rect out = geom::R(x(r.min.x), y(r.min.y), x(r.max.x), y(r.max.y));
  MinimumSide(out.min.x, out.max.x, to.min.x, to.max.x);
  MinimumSide(out.min.y, out.max.y, to.min.y, to.max.y);
  return out;
}

}  // namespace

std::string_view String(Cut cut) {
  const auto i = static_cast<std::size_t>(cut);
  return i < kCuts.size() ? kCuts[i].name : "unknown";
}

std::pair<int, int> Signs(Cut cut) {
  const auto i = static_cast<std::size_t>(cut);
  if (i >= kCuts.size()) return {0, 0};
  return {kCuts[i].sx, kCuts[i].sy};
}

derrors::Result<Cut> ParseCut(std::string_view text) {
  std::string word = strutil::ASCIILower(strutil::TrimSpace(text));
  std::replace(word.begin(), word.end(), '-', '_');
  for (std::size_t i = 0; i < kCuts.size(); ++i) {
    if (kCuts[i].name == word) return static_cast<Cut>(i);
  }
  std::string names;
  for (const CutInfo& c : kCuts) {
    if (!names.empty()) names += ", ";
    names += c.name;
  }
  return derrors::Failf(derrors::kInvalidInput, "invalid direction %q (expected one of %s)", text,
                        names);
}

geom::Rect CutOnce(geom::Rect r, Cut cut) {
  const auto [sx, sy] = Signs(cut);
  if (sx != 0) HalveAxis(r.min.x, r.max.x, sx);
  if (sy != 0) HalveAxis(r.min.y, r.max.y, sy);
  return r;
}

geom::Point Region::Center() const {
  // An empty region has no last pixel to clamp to, so its corner is returned.
  if (region_.Empty()) return region_.min;
  return {std::min(region_.min.x + region_.Dx() / 2, region_.max.x - 1),
          std::min(region_.min.y + region_.Dy() / 2, region_.max.y - 1)};
}

// The whole batch makes one history entry, so a single Backtrack undoes it. A large count ends
// early: a width of 100 cut left goes 50, 25, 12, 6, 3 and then stays.
bool Region::ApplyTimes(Cut cut, int count) {
  geom::Rect area = region_;
  while (count > 0) {
    const geom::Rect next = CutOnce(area, cut);
    if (next == area) break;
    area = next;
    --count;
  }
  if (area == region_) return false;
  history_.push_back(region_);
  region_ = area;
  return true;
}

bool Region::Backtrack() {
  if (history_.empty()) return false;
  region_ = history_.back();
  history_.pop_back();
  return true;
}

void Region::Reset() {
  region_ = screen_;
  history_.clear();
}

void Region::RemapToNewBounds(geom::Rect bounds) {
  if (bounds.Empty()) return;
  region_ = Remap(region_, screen_, bounds);
  // History is rescaled too, so Backtrack stays within the new bounds. screen_ must change last,
  // since each Remap measures from the old one.
  for (geom::Rect& r : history_) r = Remap(r, screen_, bounds);
  screen_ = bounds;
}

}  // namespace mivo::bisect
