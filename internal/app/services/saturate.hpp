// 64-bit coordinate arithmetic that saturates instead of overflowing, for
// coordinates and offsets that arrive from commands as any 64-bit integer.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

namespace mivo::services {

inline std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

// The value clamped to [lo, hi] as an int.
inline int ClampToInt(std::int64_t v, int lo = std::numeric_limits<int>::min(),
                      int hi = std::numeric_limits<int>::max()) {
  return static_cast<int>(std::clamp<std::int64_t>(v, lo, hi));
}

}  // namespace mivo::services
