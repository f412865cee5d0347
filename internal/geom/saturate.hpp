// 64-bit coordinate arithmetic that saturates instead of overflowing, for
// coordinates, offsets and sizes that arrive as any 64-bit integer (from
// commands, the accessibility layer or the text reader) and end as int
// screen coordinates.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

namespace mivo::geom {

inline std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

// The value clamped to [lo, hi] (by default the whole int range) as an int.
constexpr int ClampToInt(std::int64_t v, int lo = std::numeric_limits<int>::min(),
                         int hi = std::numeric_limits<int>::max()) {
  return static_cast<int>(std::clamp<std::int64_t>(v, lo, hi));
}

}  // namespace mivo::geom
